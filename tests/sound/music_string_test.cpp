/*
 * Checks the parser that turns a music string into tone segments, along with the two helpers that
 * work out a pitch and a duration. The parser reads and updates a settings object owned by the
 * caller, so a length set by one string carries over to the next, and tests that need a known
 * length begin with a fresh object. Legal strings go through a helper that also expects no illegal
 * flag, while tests of bad strings call the parser directly to look at the flag and the segments
 * kept.
 */
#include "sound/music_string.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tavlo::sound {
namespace {

// The segments of a string that keeps the rules.
std::vector<ToneSegment> Segments(std::string_view music, MusicSettings& settings) {
  // Settings are changed in place, so calls that share an object build on each other.
  ParsedMusic parsed = ParseMusicString(music, settings);
  EXPECT_FALSE(parsed.illegal) << music;
  // A member of a local is not moved implicitly; without the move the vector would be copied.
  return std::move(parsed.segments);
}

// Each octave below six halves the pitch: semitone 0 in octave 4 is 4186 / 4 = 1046.5, which goes
// up to 1047.
TEST(NotePitch, OctaveSixDividedWithHalvesGoingUp) {
  const struct {
    int semitone, octave, hz;
  } cases[] = {
      {0, 4, 1047}, {2, 4, 1175}, {4, 4, 1319}, {5, 4, 1397},              // the game's four pads
      {0, 6, 4186}, {5, 6, 5588}, {9, 2, 440},  {9, 6, 7040}, {0, 0, 65},  // 4186 / 64 = 65.41
      {4, 5, 2637},                                                        // 5274 / 2 exactly
      {11, 3, 988},                                                        // 7902 / 8 = 987.75
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NotePitch(c.semitone, c.octave), c.hz)
        << "semitone " << c.semitone << " octave " << c.octave;
  }
}

// The half is cut off, so 43 gives 64.5 and then 64. 43690 reaches 65535 exactly, and 43691 is the
// first value the cap changes.
TEST(PartTicks, HalfAgainCappedAt65535) {
  EXPECT_EQ(PartTicks(1), 1);
  EXPECT_EQ(PartTicks(43), 64);
  EXPECT_EQ(PartTicks(6), 9);
  EXPECT_EQ(PartTicks(50), 75);
  EXPECT_EQ(PartTicks(43690), 65535);
  EXPECT_EQ(PartTicks(43691), 65535);
  EXPECT_EQ(PartTicks(100000), 65535);
}

// Tone part, gap and rest at each length, with the start-up tempo 120.
TEST(ParseMusicString, DurationsAtEachLength) {
  // Tone and gap are rounded separately, so together they can fall short of a rest: at length 16,
  // 64 + 9 = 73 against 75.
  const struct {
    int length;
    std::uint16_t tone, gap, rest;  // ticks; gap 0 means none is queued
  } cases[] = {
      {1, 1050, 150, 1200}, {3, 348, 49, 399}, {4, 262, 37, 300}, {16, 64, 9, 75}, {64, 15, 1, 18},
  };
  for (const auto& c : cases) {
    MusicSettings settings;
    const auto segments = Segments("l" + std::to_string(c.length) + "c n0", settings);
    // The flag is true for a tone or a rest and false for the gap that follows a tone.
    const std::vector<ToneSegment> expected = {
        {1047, c.tone, true}, {0, c.gap, false}, {0, c.rest, true}};
    EXPECT_EQ(segments, expected) << "length " << c.length;
    EXPECT_EQ(settings.noteLength, c.length);
  }
}

TEST(ParseMusicString, StartUpSettingsAndTheGamesStrings) {
  MusicSettings settings;
  EXPECT_EQ(settings.tempo, 120);
  EXPECT_EQ(settings.noteLength, 4);
  EXPECT_EQ(settings.octave, 4);
  EXPECT_TRUE(settings.foreground);

  // "l16" queues nothing; later strings use its length.
  EXPECT_TRUE(Segments("l16", settings).empty());
  // 75 ticks shows that the length 16 was kept; the start-up length 4 would give 300.
  EXPECT_EQ(Segments("n0", settings), (std::vector<ToneSegment>{{0, 75, true}}));
  const struct {
    const char* music;
    int hz;
  } notes[] = {{"c", 1047}, {"d", 1175}, {"e", 1319}, {"f", 1397}};
  for (const auto& n : notes) {
    EXPECT_EQ(Segments(n.music, settings),
              (std::vector<ToneSegment>{{n.hz, 64, true}, {0, 9, false}}))
        << n.music;
  }
}

TEST(ParseMusicString, CaseBlanksAndTabsDoNotMatter) {
  // Blanks may even split a number, and leading zeros don't count.
  for (const char* spelling : {"L16", "l1 6", " \tl\t1 6 ", "L 1\t6", "l016"}) {
    MusicSettings settings;
    EXPECT_TRUE(Segments(spelling, settings).empty()) << spelling;
    EXPECT_EQ(settings.noteLength, 16) << spelling;
  }
  for (const char* spelling : {"N0", " n 0 ", "\tN\t0", "n00"}) {
    MusicSettings settings{.noteLength = 16};
    EXPECT_EQ(Segments(spelling, settings), (std::vector<ToneSegment>{{0, 75, true}})) << spelling;
  }
  for (const char* spelling : {"C", " c", "c\t", "\t C \t"}) {
    MusicSettings settings{.noteLength = 16};
    EXPECT_EQ(Segments(spelling, settings),
              (std::vector<ToneSegment>{{1047, 64, true}, {0, 9, false}}))
        << spelling;
  }
  MusicSettings settings;
  // A string without commands is legal and yields nothing.
  EXPECT_TRUE(Segments("", settings).empty());
  EXPECT_TRUE(Segments(" \t ", settings).empty());
}

// Strings outside the language are illegal; they stop at the bad command,
// with the segments of the commands before it.
TEST(ParseMusicString, BadStringsStopAtTheBadCommand) {
  const struct {
    // A std::string, because a plain C string would end at the zero byte and that case would
    // become the legal empty string.
    std::string music;
    // A note counts as two segments, so "c#" leaves 2: the c is complete before the bad character
    // is met. Numbers too large must not wrap: 256 cut to a byte would turn "n256" into the legal
    // "n0".
    std::size_t segmentsBefore;
  } cases[] = {
      {"l", 0},     {"L", 0},
      {"l ", 0},    {"l0", 0},
      {"l00", 0},   {"l65", 0},
      {"l99", 0},   {"l255", 0},
      {"l256", 0},  {"l99999999999999999999", 0},
      {"l=", 0},    {"lc", 0},
      {"l-1", 0},   {"n", 0},
      {"N", 0},     {"n1", 0},
      {"n84", 0},   {"n85", 0},
      {"n255", 0},  {"n256", 0},
      {"nc", 0},    {"a", 0},
      {"b", 0},     {"g", 0},
      {"o4", 0},    {"t120", 0},
      {"p4", 0},    {"mn", 0},
      {"ms", 0},    {"x", 0},
      {">", 0},     {"<", 0},
      {"#", 0},     {"+", 0},
      {"-", 0},     {".", 0},
      {"=", 0},     {";", 0},
      {"1", 0},     {"c#", 2},
      {"c+", 2},    {"c-", 2},
      {"c.", 2},    {"c8", 2},
      {"n0.", 1},   {"c\n", 2},
      {"\r", 0},    {std::string(1, '\0'), 0},
      {"\x80", 0},  {"\xff", 0},
      {"c d q", 4}, {"l16 n0 l65", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.music));
    MusicSettings settings;
    const ParsedMusic parsed = ParseMusicString(c.music, settings);
    EXPECT_TRUE(parsed.illegal);
    EXPECT_EQ(parsed.segments.size(), c.segmentsBefore);
  }
}

// Each command reads the settings that the commands before it left, and a
// bad command leaves them as they were before it.
TEST(ParseMusicString, SettingsTakeEffectInOrder) {
  MusicSettings settings;
  // The note uses length 16 and the rest length 8, hence 64 and 9 but then 150 ticks. The final
  // "l0" is refused, so 8 stays.
  const ParsedMusic parsed = ParseMusicString("l16 c l8 n0 l0", settings);
  EXPECT_TRUE(parsed.illegal);
  EXPECT_EQ(parsed.segments,
            (std::vector<ToneSegment>{{1047, 64, true}, {0, 9, false}, {0, 150, true}}));
  EXPECT_EQ(settings.noteLength, 8);
}

}  // namespace
}  // namespace tavlo::sound
