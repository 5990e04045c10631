/*
 * Checks the path from a terminal's environment to the colour codes sent to it. ChooseColorMode
 * picks a mode from environment variables and a terminfo entry, LookUpTerminfo reads such an entry
 * by terminal name, and ColorParameters spells a game colour in a given mode. The first and the
 * last are tested with tables of plain values; the lookup runs against the system's entries and
 * then against entries compiled into a temporary folder. That second part changes TERMINFO for the
 * whole process, so the test puts the variable back before it ends.
 */
#include "console/colors.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "console/terminfo.h"

namespace tavlo::console {
namespace {

// Terminfo answers, as LookUpTerminfo gives them.
constexpr TerminfoColors kNoEntry{};
// An entry that was found, which the leading true sets apart from kNoEntry. The two must not be
// mixed up: Entry(-1) was found and has no colours, so it leads to kNoColor, while kNoEntry still
// gets kBasic16 or better.
constexpr TerminfoColors Entry(int colors, bool direct = false) { return {true, colors, direct}; }

// The rows matter most where two sources disagree. With COLORTERM truecolor, TERM screen and
// Entry(8), the mode is kBasic16 when STY is set but kTrueColor when TMUX alone is set; with both
// set, STY wins and it is kBasic16 again.
TEST(ColorModeTest, ChosenFromTheEnvironmentAndTheTerminfoEntry) {
  const char* const kScreenSty = "1234.pts-0.host";
  const char* const kTmuxSocket = "/tmp/tmux-0/default,99,0";
  const struct {
    const char* what;
    // Members left off the end of a row's braces are unset: {"truecolor"} has no TERM, and a row
    // with TMUX alone needs nullptr in the place of STY.
    ColorEnvironment environment;  // COLORTERM, TERM, STY, TMUX
    TerminfoColors entry;
    ColorMode mode;
  } cases[] = {
      // Desktop emulators: COLORTERM is believed over a smaller entry.
      {"xfce4-terminal", {"truecolor", "xterm-256color"}, Entry(256), ColorMode::kTrueColor},
      {"24bit", {"24bit", "xterm-256color"}, Entry(256), ColorMode::kTrueColor},
      {"xterm without COLORTERM", {nullptr, "xterm-256color"}, Entry(256), ColorMode::kPalette256},
      {"an entry with RGB",
       {nullptr, "xterm-direct"},
       Entry(16777216, true),
       ColorMode::kTrueColor},
      {"an unknown COLORTERM", {"yes", "xterm-256color"}, Entry(256), ColorMode::kPalette256},
      {"xterm-16color", {nullptr, "xterm-16color"}, Entry(16), ColorMode::kBasic16},
      {"88 colours", {nullptr, "rxvt-88color"}, Entry(88), ColorMode::kBasic16},
      {"kitty without its entry", {"truecolor", "xterm-kitty"}, kNoEntry, ColorMode::kTrueColor},
      {"no entry, 256 by name", {nullptr, "foo-256color"}, kNoEntry, ColorMode::kPalette256},
      {"no entry", {nullptr, "foo"}, kNoEntry, ColorMode::kBasic16},
      // The Linux console and the other 8-colour entries.
      {"linux", {nullptr, "linux"}, Entry(8), ColorMode::kBasic8},
      {"xterm: 8 in its entry, 16 in fact", {nullptr, "xterm"}, Entry(8), ColorMode::kBasic16},
      {"a linux variant", {nullptr, "linux-m1"}, Entry(8), ColorMode::kBasic8},
      {"linuxish is no linux", {nullptr, "linuxish"}, Entry(8), ColorMode::kBasic16},
      // No colours in the entry: none, whatever COLORTERM says.
      {"vt100", {nullptr, "vt100"}, Entry(-1), ColorMode::kNoColor},
      {"vt100 in a truecolor desktop", {"truecolor", "vt100"}, Entry(-1), ColorMode::kNoColor},
      {"dumb", {nullptr, "dumb"}, Entry(-1), ColorMode::kNoColor},
      {"no TERM", {}, kNoEntry, ColorMode::kBasic16},
      {"no TERM, truecolor", {"truecolor"}, kNoEntry, ColorMode::kTrueColor},
      // GNU screen: its entry counts, an inherited COLORTERM does not.
      {"screen", {"truecolor", "screen", kScreenSty}, Entry(8), ColorMode::kBasic16},
      {"screen, 256",
       {"truecolor", "screen-256color", kScreenSty},
       Entry(256),
       ColorMode::kPalette256},
      {"screen.xterm-256color",
       {"truecolor", "screen.xterm-256color", kScreenSty},
       Entry(256),
       ColorMode::kPalette256},
      {"screen, without COLORTERM", {nullptr, "screen", kScreenSty}, Entry(8), ColorMode::kBasic16},
      {"screen over ssh (no STY)",
       {"truecolor", "screen-256color"},
       Entry(256),
       ColorMode::kPalette256},
      {"screen inside tmux",
       {"truecolor", "screen", kScreenSty, kTmuxSocket},
       Entry(8),
       ColorMode::kBasic16},
      {"a screen entry with RGB",
       {nullptr, "screen-direct", kScreenSty},
       Entry(256, true),
       ColorMode::kTrueColor},
      {"no entry inside screen",
       {"truecolor", "screen-foo", kScreenSty},
       kNoEntry,
       ColorMode::kBasic16},
      {"screenfoo is no screen", {"truecolor", "screenfoo"}, Entry(8), ColorMode::kTrueColor},
      // tmux: its panes keep the screen names, and it takes 24-bit colour.
      {"tmux, screen names",
       {"truecolor", "screen", nullptr, kTmuxSocket},
       Entry(8),
       ColorMode::kTrueColor},
      {"tmux",
       {"truecolor", "tmux-256color", nullptr, kTmuxSocket},
       Entry(256),
       ColorMode::kTrueColor},
      {"tmux without COLORTERM",
       {nullptr, "tmux-256color", nullptr, kTmuxSocket},
       Entry(256),
       ColorMode::kPalette256},
      {"tmux, screen without COLORTERM",
       {nullptr, "screen", nullptr, kTmuxSocket},
       Entry(8),
       ColorMode::kBasic16},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChooseColorMode(c.environment, c.entry), c.mode) << c.what;
  }
}

// A terminfo folder of the test's own, compiled from source with tic.
class TerminfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the name must be a writable array, not a
    // pointer to a literal.
    char pattern[] = "/tmp/tavlo-terminfo-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    const std::string source = folder_ + "/entries.src";
    // The stream is a temporary that ends with this statement, which flushes and closes the file
    // before tic reads it.
    std::ofstream(source) << "tavlo-rgb|direct colour as a flag,\n\tcolors#0x1000000, RGB,\n"
                             "tavlo-rgbnum|direct colour as a number,\n\tcolors#256, RGB#8,\n"
                             "tavlo-tc|direct colour as Tc,\n\tcolors#256, Tc,\n"
                             "tavlo-88|88 colours,\n\tcolors#88,\n"
                             "tavlo-mono|no colours,\n\tbold=\\E[1m,\n";
    // With -x tic keeps capabilities outside the standard set. RGB and Tc are such, so without it
    // the entries would lose their direct colour.
    const std::string command = "tic -x -o " + folder_ + " " + source + " 2>&1";
    // A missing tic fails here too, as the shell then returns a status other than 0.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string folder_;
};

TEST_F(TerminfoTest, ColoursReadFromTheEntry) {
  // The system's own entries (ncurses-base) before the test's folder is used.
  EXPECT_EQ(LookUpTerminfo("linux"), Entry(8));
  // Minus one stands for an entry that names no number of colours, as tavlo-mono does below.
  EXPECT_EQ(LookUpTerminfo("vt100"), Entry(-1));
  EXPECT_EQ(LookUpTerminfo("dumb"), Entry(-1));
  EXPECT_EQ(LookUpTerminfo("tmux-256color"), Entry(256));
  EXPECT_EQ(LookUpTerminfo("no-such-terminal"), kNoEntry);
  EXPECT_EQ(LookUpTerminfo(""), kNoEntry);
  // getenv gives null for an unset TERM, so null has to be answered like an unknown name.
  EXPECT_EQ(LookUpTerminfo(nullptr), kNoEntry);

  const char* const old = std::getenv("TERMINFO");
  // Copied because setenv may invalidate the text getenv pointed to. From then on old is only
  // compared with null.
  const std::string kept = old != nullptr ? old : "";
  // The tavlo names exist in this folder alone, so finding them also shows that TERMINFO is
  // honoured after earlier lookups have been made.
  setenv("TERMINFO", folder_.c_str(), 1);
  const struct {
    const char* term;
    TerminfoColors entry;
  } cases[] = {
      {"tavlo-rgb", Entry(0x1000000, true)},
      {"tavlo-rgbnum", Entry(256, true)},
      {"tavlo-tc", Entry(256, true)},
      {"tavlo-88", Entry(88)},
      {"tavlo-mono", Entry(-1)},
  };
  // EXPECT rather than ASSERT: a mismatch must not return before TERMINFO is restored below.
  for (const auto& c : cases) EXPECT_EQ(LookUpTerminfo(c.term), c.entry) << c.term;
  // An unset variable and an empty one are different states, so each is put back in its own way.
  if (old != nullptr) {
    setenv("TERMINFO", kept.c_str(), 1);
  } else {
    unsetenv("TERMINFO");
  }
}

// Game colours count blue as 1, green as 2, red as 4 and bright as 8, while the terminal's basic
// codes count red as 1 and blue as 4. Colour 1 is therefore 34 and colour 4 is 31.
TEST(ColorModeTest, GameColoursInEachMode) {
  constexpr ColorLayer kFg = ColorLayer::kForeground;
  constexpr ColorLayer kBg = ColorLayer::kBackground;
  const struct {
    ColorLayer layer;
    int colour;
    const char* trueColor;
    const char* palette;
    const char* basic;
    const char* basic8;  // the Linux console's 8 colours and bold
    const char* none;    // reverse video for a colour behind
  } cases[] = {
      {kFg, 0, "38;2;0;0;0", "38;5;16", "30", "22;30", ""},
      {kFg, 1, "38;2;0;0;170", "38;5;19", "34", "22;34", ""},
      {kFg, 2, "38;2;0;170;0", "38;5;34", "32", "22;32", ""},
      {kFg, 3, "38;2;0;170;170", "38;5;37", "36", "22;36", ""},
      {kFg, 4, "38;2;170;0;0", "38;5;124", "31", "22;31", ""},
      {kFg, 6, "38;2;170;85;0", "38;5;130", "33", "22;33", ""},
      {kFg, 7, "38;2;170;170;170", "38;5;248", "37", "22;37", ""},
      {kFg, 8, "38;2;85;85;85", "38;5;240", "90", "1;30", ""},
      {kFg, 9, "38;2;85;85;255", "38;5;63", "94", "1;34", ""},
      {kFg, 12, "38;2;255;85;85", "38;5;203", "91", "1;31", ""},
      {kFg, 15, "38;2;255;255;255", "38;5;231", "97", "1;37", ""},
      {kBg, 0, "48;2;0;0;0", "48;5;16", "40", "40", "27"},
      {kBg, 1, "48;2;0;0;170", "48;5;19", "44", "44", "7"},
      {kBg, 2, "48;2;0;170;0", "48;5;34", "42", "42", "7"},
      {kBg, 3, "48;2;0;170;170", "48;5;37", "46", "46", "7"},
      {kBg, 4, "48;2;170;0;0", "48;5;124", "41", "41", "7"},
      {kBg, 7, "48;2;170;170;170", "48;5;248", "47", "47", "7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << (c.layer == kFg ? "foreground " : "background ") << c.colour);
    EXPECT_EQ(ColorParameters(c.colour, ColorMode::kTrueColor, c.layer), c.trueColor);
    // The 256-colour number is the nearest entry of the 6x6x6 cube or the grey ramp. Colour 6 is
    // 170,85,0, nearest to the cube levels 3,1,0, so 16 + 36*3 + 6*1 + 0 = 130; colour 7 is nearer
    // to grey 168, number 248, than to the cube's 175.
    EXPECT_EQ(ColorParameters(c.colour, ColorMode::kPalette256, c.layer), c.palette);
    EXPECT_EQ(ColorParameters(c.colour, ColorMode::kBasic16, c.layer), c.basic);
    // The bright half is made with bold, so a dark foreground has to start with 22, bold off, or
    // it would stay bright after a bright one: colour 4 is 22;31 and colour 12 is 1;31.
    EXPECT_EQ(ColorParameters(c.colour, ColorMode::kBasic8, c.layer), c.basic8);
    EXPECT_EQ(ColorParameters(c.colour, ColorMode::kNoColor, c.layer), c.none);
  }
}

}  // namespace
}  // namespace tavlo::console
