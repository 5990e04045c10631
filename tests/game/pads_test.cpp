/*
 * Checks how the pads turn a text into a coloured label on row 2 and a music string, singly and as
 * a sequence. Each test builds a fresh fixture, drives the pads, then reads what was recorded: the
 * screen image, the music calls with row 2 as it stood at each call, or the tones sounded. The
 * player's clock moves by hand, so the tests that read tones advance the ticks first.
 */
#include "game/pads.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_harness.h"

namespace tavlo::game {
namespace {

using testing::FakeProgramEnd;
using testing::GameHarnessRow;
using testing::RecordingDisplay;
using testing::RecordingMusic;
using testing::ThrowingFatal;

using testing::kStartAttribute;
using testing::kWhiteOnBlack;

// The pads over the real screen and the manual tone player, at the game's
// note length.
struct PadsFixture {
  // The note length goes straight to the player and not through music, so the list of recorded
  // calls is still empty when a test starts counting.
  explicit PadsFixture(std::string commandTail = "") : commandLine(std::move(commandTail)) {
    player.PlayMusic("l16");
  }
  std::vector<std::string> MusicStrings() const {
    std::vector<std::string> strings;
    for (const auto& call : music.calls) strings.push_back(call.music);
    return strings;
  }

  // Members are built in this order and several are handed ones above them, so each must stay
  // below whatever it uses: the player needs fatal, the screen needs display and reportEnd, and
  // pads needs the screen, music and commandLine.
  ThrowingFatal fatal;
  sound::ManualTonePlayer player{fatal};
  RecordingDisplay display{[this] { return player.Now(); }};
  FakeProgramEnd reportEnd;
  console::TextScreen screen{display, reportEnd};
  RecordingMusic music{player, screen};
  console::CommandLine commandLine;
  Pads pads{screen, music, commandLine};
};

struct PadCase {
  std::string pad;
  // Counted from 1; this is where the blank before the digit stands, so the digit itself is one
  // further right.
  int column;
  std::uint8_t attribute;  // black on the pad's colour
  std::string note;
  int hz;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PadCase.
void PrintTo(const PadCase& c, std::ostream* os) { *os << "pad " << c.pad; }

class PadLabel : public ::testing::TestWithParam<PadCase> {};

TEST_P(PadLabel, DrawnAtItsPlaceThenSounded) {
  const PadCase& c = GetParam();
  PadsFixture f;
  // Row 2 full of other text shows what the label leaves alone.
  f.screen.MoveCursor(2, 1);
  f.screen.PrintText(std::string(80, 'x'), false);

  f.pads.ShowPad(c.pad);

  const std::string label = " " + c.pad + " ";
  const console::ScreenImage& image = f.screen.Image();
  for (int column = 1; column <= 80; ++column) {
    // The label covers three columns: pad 2 starts at 4 and takes 4 to 6, and column 5 reads
    // label[1], the digit. Outside that range the label is not indexed at all.
    const bool inLabel = column >= c.column && column < c.column + 3;
    const console::Cell& cell = image.At(2, column);
    EXPECT_EQ(cell.ch, inLabel ? static_cast<std::uint8_t>(label[column - c.column]) : 'x')
        << "column " << column;
    EXPECT_EQ(cell.attr, inLabel ? c.attribute : kStartAttribute) << "column " << column;
  }
  EXPECT_EQ(image.cursorRow, 3);
  EXPECT_EQ(image.cursorColumn, 1);
  EXPECT_EQ(f.screen.Foreground(), 15);
  EXPECT_EQ(f.screen.Background(), 0);

  // Stops the test here if no call was recorded, since the next checks index the first one.
  ASSERT_EQ(f.music.calls.size(), 1u);
  EXPECT_EQ(f.music.calls[0].music, c.note);
  // The label was on the screen when the note was handed over.
  EXPECT_EQ(f.music.calls[0].padRowAtCall.substr(c.column - 1, 3), label);

  // 200 ticks is well past the end of one note, which sounds for 64.
  f.player.AdvanceTicks(200);
  ASSERT_FALSE(f.player.Sounded().empty());
  EXPECT_EQ(f.player.Sounded().front().hz, c.hz);
  EXPECT_EQ(f.player.Sounded().front().ticks, 64);
}

// Labels stand side by side, so pad n starts at column 3n - 2: pad 4 at 10. The attribute is n
// times 16, with the background in the high four bits and foreground 0 in the low ones.
INSTANTIATE_TEST_SUITE_P(Pads, PadLabel,
                         ::testing::Values(PadCase{"1", 1, 0x10, "c", 1047},
                                           PadCase{"2", 4, 0x20, "d", 1175},
                                           PadCase{"3", 7, 0x30, "e", 1319},
                                           PadCase{"4", 10, 0x40, "f", 1397}),
                         [](const auto& info) { return "Pad" + info.param.pad; });

TEST(ShowPad, RestDrawsNothingAndEndsWhiteOnBlack) {
  PadsFixture f;
  const console::ScreenImage before = f.screen.Image();

  f.pads.ShowPad("0");

  EXPECT_EQ(f.screen.Image(), before);
  EXPECT_EQ(f.MusicStrings(), std::vector<std::string>{"n0"});
  EXPECT_EQ(f.screen.Foreground(), 15);
  EXPECT_EQ(f.screen.Background(), 0);
  f.player.AdvanceTicks(200);
  // The rest is one entry with frequency 0 that lasts 75 ticks, longer than the 64 a note sounds.
  ASSERT_EQ(f.player.Sounded().size(), 1u);
  EXPECT_EQ(f.player.Sounded()[0].hz, 0);
  EXPECT_EQ(f.player.Sounded()[0].ticks, 75);
}

// A pad is matched by its whole text, with no trimming and no conversion to a number: "01" and "1
// " are not pad 1, and a single zero byte is not pad 0.
TEST(ShowPad, OtherTextsOnlySetTheColours) {
  for (const std::string& text :
       std::vector<std::string>{"", "5", "12", "1 ", " 1", "01", "a", std::string(1, '\0')}) {
    PadsFixture f;
    const console::ScreenImage before = f.screen.Image();

    f.pads.ShowPad(text);

    EXPECT_EQ(f.screen.Image(), before) << "pad '" << text << "'";
    EXPECT_TRUE(f.music.calls.empty()) << "pad '" << text << "'";
    EXPECT_EQ(f.screen.Foreground(), 15) << "pad '" << text << "'";
    EXPECT_EQ(f.screen.Background(), 0) << "pad '" << text << "'";
  }
}

struct TailCase {
  std::string name;
  std::string rawTail;
  bool soundOff;
};

void PrintTo(const TailCase& c, std::ostream* os) { *os << c.name; }

class SoundSwitch : public ::testing::TestWithParam<TailCase> {};

TEST_P(SoundSwitch, NoteOrRestOfTheSameLength) {
  const TailCase& c = GetParam();
  PadsFixture f(c.rawTail);

  f.pads.ShowPad("2");

  // The pad is shown either way.
  EXPECT_EQ(GameHarnessRow(f.screen.Image(), 2, 4, 6), " 2 ");
  EXPECT_EQ(f.MusicStrings(), std::vector<std::string>{c.soundOff ? "n0" : "d"});
}

// Case is ignored and leading blanks are dropped, but a leading tab or a trailing blank spoils the
// match. A carriage return ends the text, so "nosound\rx" still counts as the bare word.
INSTANTIATE_TEST_SUITE_P(Tails, SoundSwitch,
                         ::testing::Values(TailCase{"UpperCase", "NOSOUND", true},
                                           TailCase{"LowerCase", "nosound", true},
                                           TailCase{"MixedCase", "NoSoUnD", true},
                                           TailCase{"LeadingBlanks", "   nOsOuNd", true},
                                           TailCase{"Empty", "", false},
                                           TailCase{"TrailingBlank", "NOSOUND ", false},
                                           TailCase{"MoreText", "NOSOUND x", false},
                                           TailCase{"LeadingTab", "\tNOSOUND", false},
                                           TailCase{"LongerWord", "NOSOUNDS", false},
                                           TailCase{"Shorter", "NOSOUN", false},
                                           TailCase{"CutAtReturn", "nosound\rx", true}),
                         [](const auto& info) { return info.param.name; });

TEST(PlaySequence, EachStepClearsRestsThenShowsItsPad) {
  PadsFixture f;
  f.pads.ShowPad("3");  // a label left from before: the first step clears it
  // Drops the call made for pad 3, so that index 0 below is the first step's rest.
  f.music.calls.clear();

  f.pads.PlaySequence("241", 3);

  const std::string blank(80, ' ');
  const std::string pad2 = "   " + std::string(" 2 ") + std::string(74, ' ');
  const std::string pad4 = std::string(9, ' ') + " 4 " + std::string(68, ' ');
  const std::string pad1 = " 1 " + std::string(77, ' ');
  ASSERT_EQ(f.MusicStrings(), (std::vector<std::string>{"n0", "d", "n0", "f", "n0", "c"}));
  // Two calls per step: the rest sees a cleared row, then the note sees the new label. Each row
  // adds up to 80 characters, as 3 + 3 + 74 for pad 2.
  const std::vector<std::string> rowAtCall = {blank, pad2, blank, pad4, blank, pad1};
  for (std::size_t i = 0; i < rowAtCall.size(); ++i) {
    EXPECT_EQ(f.music.calls[i].padRowAtCall, rowAtCall[i]) << "call " << i;
  }
  // The last pad stays for the caller to clear.
  EXPECT_EQ(GameHarnessRow(f.screen.Image(), 2), pad1);
}

TEST(PlaySequence, PlaysOnlyTheFirstCountSteps) {
  PadsFixture f;
  f.pads.PlaySequence("241", 2);
  EXPECT_EQ(f.MusicStrings(), (std::vector<std::string>{"n0", "d", "n0", "f"}));
}

// Step 1 gives "n0" and "d"; steps 2 and 3 have no character left, so each adds just its "n0", and
// the clearing in step 2 has already removed pad 2.
TEST(PlaySequence, StepsPastTheEndClearAndRestOnly) {
  PadsFixture f;
  f.pads.PlaySequence("2", 3);

  EXPECT_EQ(f.MusicStrings(), (std::vector<std::string>{"n0", "d", "n0", "n0"}));
  EXPECT_EQ(GameHarnessRow(f.screen.Image(), 2), std::string(80, ' '));
}

TEST(PlaySequence, CountOfZeroOrLessDoesNothing) {
  for (const std::int16_t count : {std::int16_t{0}, std::int16_t{-1}, std::int16_t{-32768}}) {
    PadsFixture f;
    // Taken after the fixture is built, so only frames caused by the sequence would count; even
    // the clearing of the row must not happen.
    const std::size_t framesBefore = f.display.frames.size();
    f.pads.PlaySequence("1234", count);
    EXPECT_EQ(f.display.frames.size(), framesBefore) << "count " << count;
    EXPECT_TRUE(f.music.calls.empty()) << "count " << count;
  }
}

}  // namespace
}  // namespace tavlo::game
