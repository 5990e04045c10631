#include "game/game.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game_harness.h"

namespace tavlo::game {
namespace {

using testing::ExpectedPads;
using testing::Frame;
using testing::GameHarness;
using testing::GameHarnessRow;
using testing::MusicCall;
using testing::Outcome;
using testing::StatusLine;
using testing::WrongPad;

using testing::kStartAttribute;
using testing::kWhiteOnBlack;
const std::string kEsc = "\x1b";

std::string Padded(std::string text) {
  text.resize(80, ' ');
  return text;
}

std::string NoteOf(char pad) { return std::string(1, "cdef"[pad - '1']); }
int HzOf(char pad) { return std::vector<int>{1047, 1175, 1319, 1397}[pad - '1']; }

bool IsNote(const std::string& music) {
  return music == "c" || music == "d" || music == "e" || music == "f";
}

// The notes of the playback from call `from` on: each comes after a rest
// handed over on a cleared screen.
std::vector<std::string> PlaybackNotes(const std::vector<MusicCall>& calls, std::size_t from = 0) {
  std::vector<std::string> notes;
  for (std::size_t i = std::max<std::size_t>(from, 1); i < calls.size(); ++i) {
    if (IsNote(calls[i].music) && calls[i - 1].music == "n0" &&
        calls[i - 1].padRowAtCall == Padded("")) {
      notes.push_back(calls[i].music);
    }
  }
  return notes;
}

// The index of the first frame whose row 1 reads the given text, or -1.
int FirstFrameWithRow1(const std::vector<Frame>& frames, const std::string& row1,
                       std::size_t from = 0) {
  for (std::size_t i = from; i < frames.size(); ++i) {
    if (GameHarnessRow(frames[i].image, 1) == Padded(row1)) return static_cast<int>(i);
  }
  return -1;
}

void ExpectGameOverScreen(const GameHarness& h, int score, int sequenceLength) {
  EXPECT_EQ(h.RowText(1), Padded(StatusLine(score, sequenceLength)));
  EXPECT_EQ(h.RowText(2), Padded("*BLECH*"));
  EXPECT_EQ(h.RowText(3), Padded("Play again?"));
  for (int row = 4; row <= 25; ++row) EXPECT_EQ(h.RowText(row), Padded("")) << "row " << row;
  EXPECT_EQ(h.screen.Image().cursorRow, 4);
  EXPECT_EQ(h.screen.Image().cursorColumn, 1);
  EXPECT_EQ(h.screen.Image().At(1, 1).attr, kWhiteOnBlack);
  EXPECT_EQ(h.screen.Image().At(2, 1).attr, kWhiteOnBlack);
}

TEST(Title, WrittenInStartColoursThenFirstStatusLine) {
  GameHarness h;
  h.keys.Type("x");
  ASSERT_EQ(h.Run(), Outcome::kScriptExhausted);

  // The screen as the title key was polled.
  ASSERT_FALSE(h.keys.taken.empty());
  const auto titleFrame =
      std::find_if(h.display.frames.begin(), h.display.frames.end(), [](const Frame& f) {
        return GameHarnessRow(f.image, 5) == Padded("Press a key to begin...");
      });
  ASSERT_NE(titleFrame, h.display.frames.end());
  const console::ScreenImage& title = titleFrame->image;
  EXPECT_EQ(GameHarnessRow(title, 1),
            Padded("TAVLO thingie... quick game I threw together one night."));
  EXPECT_EQ(GameHarnessRow(title, 2), Padded("By Brisvane"));
  EXPECT_EQ(GameHarnessRow(title, 3), Padded(""));
  EXPECT_EQ(GameHarnessRow(title, 4), Padded(""));
  EXPECT_EQ(title.At(1, 1).attr, kStartAttribute);
  EXPECT_EQ(title.At(5, 23).attr, kStartAttribute);
  EXPECT_EQ(title.cursorRow, 6);
  EXPECT_EQ(title.cursorColumn, 1);

  // The game now waits in its first turn: score 0, sequence length 1.
  const console::ScreenImage& now = h.screen.Image();
  EXPECT_EQ(GameHarnessRow(now, 1, 1, 23), "Score: 0   Sequence: 1 ");
  EXPECT_EQ(GameHarnessRow(now, 1), Padded("Score: 0   Sequence: 1 "));
  for (int column = 1; column <= 23; ++column)
    EXPECT_EQ(now.At(1, column).attr, kWhiteOnBlack) << column;
  for (int row = 2; row <= 25; ++row)
    EXPECT_EQ(GameHarnessRow(now, row), Padded("")) << "row " << row;
  EXPECT_EQ(now.cursorRow, 2);
  EXPECT_EQ(now.cursorColumn, 1);
}

TEST(Title, AnyKeyBeginsAndIsThrownAway) {
  for (const std::string& key : std::vector<std::string>{"x", kEsc, std::string("\0H", 2),
                                                         std::string("\r"), std::string("1")}) {
    GameHarness h;
    h.keys.Type(key);
    ASSERT_EQ(h.Run(), Outcome::kScriptExhausted) << "key " << int(key[0]);
    // Waiting at the first step; even "1" was not taken as a pad.
    EXPECT_EQ(h.RowText(1), Padded(StatusLine(0, 1))) << "key " << int(key[0]);
    EXPECT_EQ(h.RowText(2), Padded("")) << "key " << int(key[0]);
  }
}

TEST(Seeding, FirstPadComesFromTheTimeOfDay) {
  // 43,200 s (noon) gives the state 0x58E500, whose next value 0.55 is pad 3;
  // 0 gives 0.76, pad 4.
  for (const auto& [timeOfDay, note] : {std::pair{43200.0f, "e"}, std::pair{0.0f, "f"}}) {
    GameHarness h("", timeOfDay);
    h.keys.Type("x");
    ASSERT_EQ(h.Run(), Outcome::kScriptExhausted);
    EXPECT_EQ(h.timeOfDayCalls, 1);
    const auto firstNote = std::find_if(h.music.calls.begin(), h.music.calls.end(),
                                        [](const MusicCall& call) { return IsNote(call.music); });
    ASSERT_NE(firstNote, h.music.calls.end());
    EXPECT_EQ(firstNote->music, note) << "time of day " << timeOfDay;
  }
  EXPECT_EQ(ExpectedPads(GameHarness::kNoon, 3), "331");
}

struct Failure {
  int round;  // n
  int step;   // k
};
void PrintTo(const Failure& f, std::ostream* os) {
  *os << "round " << f.round << " step " << f.step;
}

class ScoreFormula : public ::testing::TestWithParam<Failure> {};

TEST_P(ScoreFormula, FailingAtStepKOfRoundNScores) {
  const auto [round, step] = GetParam();
  const std::string pads = ExpectedPads(GameHarness::kNoon, round);
  GameHarness h;
  h.keys.Type("x");
  h.TypeRightRounds(pads, round - 1);
  for (int i = 0; i < step - 1; ++i) h.keys.Type(std::string(1, pads[i]));
  h.keys.Type(WrongPad(pads[step - 1]));
  h.keys.Type("n");

  ASSERT_EQ(h.Run(), Outcome::kEnded);
  ExpectGameOverScreen(h, round * (round - 1) / 2 + step - 1, round);
}

INSTANTIATE_TEST_SUITE_P(Rounds, ScoreFormula,
                         ::testing::Values(Failure{1, 1}, Failure{2, 1}, Failure{2, 2},
                                           Failure{3, 2}, Failure{4, 4}, Failure{7, 3}),
                         [](const auto& info) {
                           return "Round" + std::to_string(info.param.round) + "Step" +
                                  std::to_string(info.param.step);
                         });

TEST(GameOver, WrongPadShownSoundedAndRestedBeforeTheGameOverScreen) {
  const std::string pads = ExpectedPads(GameHarness::kNoon, 1);
  const std::string wrong = WrongPad(pads[0]);
  constexpr std::int64_t kPressed = 1000;  // long after the playback's sounds
  GameHarness h;
  h.keys.Type("x");
  h.keys.Type(wrong, kPressed);
  ASSERT_EQ(h.Run(), Outcome::kScriptExhausted);

  // The wrong pad's label went up as it was pressed, its note and then one
  // rest were handed over.
  ASSERT_GE(h.music.calls.size(), 2u);
  const MusicCall& note = h.music.calls[h.music.calls.size() - 2];
  const MusicCall& rest = h.music.calls.back();
  EXPECT_EQ(note.music, NoteOf(wrong[0]));
  EXPECT_EQ(note.calledAt, kPressed);
  EXPECT_EQ(note.padRowAtCall.substr(3 * (wrong[0] - '0') - 3, 3), " " + wrong + " ");
  EXPECT_EQ(rest.music, "n0");

  // The note sounds in full, then its gap and the rest.
  const auto& sounded = h.player.Sounded();
  const auto tone =
      std::find_if(sounded.begin(), sounded.end(),
                   [&](const sound::SoundedSegment& s) { return s.startTick > kPressed; });
  ASSERT_NE(tone, sounded.end());
  EXPECT_EQ(tone->hz, HzOf(wrong[0]));
  EXPECT_EQ(tone->startTick, kPressed + 1);
  EXPECT_EQ(tone->ticks, 64);
  const std::vector<sound::SoundedSegment> after(tone + 1, sounded.end());
  EXPECT_EQ(after,
            (std::vector<sound::SoundedSegment>{{kPressed + 65, 0, 9}, {kPressed + 74, 0, 75}}));

  // The label stays up until the game-over screen clears it, as the wrong
  // note ends and before the rest has sounded.
  const auto& frames = h.display.frames;
  const std::string label = " " + wrong + " ";
  const int column = 3 * (wrong[0] - '0') - 2;
  const auto drawn = std::find_if(frames.begin(), frames.end(), [&](const Frame& f) {
    return f.tick >= kPressed && GameHarnessRow(f.image, 2, column, column + 2) == label;
  });
  ASSERT_NE(drawn, frames.end());
  EXPECT_EQ(drawn->tick, kPressed);
  const auto cleared = std::find_if(drawn, frames.end(), [&](const Frame& f) {
    return GameHarnessRow(f.image, 2, column, column + 2) != label;
  });
  ASSERT_NE(cleared, frames.end());
  EXPECT_EQ(GameHarnessRow(cleared->image, 1), Padded(""));
  EXPECT_EQ(cleared->tick, tone->startTick + tone->ticks - 1);
  EXPECT_EQ(rest.returnedAt, cleared->tick);
  const auto blech = std::find_if(cleared, frames.end(), [](const Frame& f) {
    return GameHarnessRow(f.image, 2) == Padded("*BLECH*");
  });
  ASSERT_NE(blech, frames.end());
  EXPECT_EQ(blech->tick, cleared->tick);
  ExpectGameOverScreen(h, 0, 1);
}

class PlayAgainYes : public ::testing::TestWithParam<std::string> {};

TEST_P(PlayAgainYes, NewGameAtOnceWithoutTitleOrReseeding) {
  // A time of day whose series starts with different pads, so that a new
  // game that reseeded or kept the old sequence would play another pad.
  constexpr float kMidnight = 0.0f;
  const std::string series = ExpectedPads(kMidnight, 3);
  ASSERT_NE(series[0], series[1]);
  GameHarness h("", kMidnight);
  h.keys.Type("x");
  h.keys.Type(WrongPad(series[0]));
  h.keys.Type(GetParam());
  // The second game goes on with the series: round 1 right, round 2 wrong.
  h.keys.Type(std::string(1, series[1]));
  h.keys.Type(std::string(1, series[1]));
  h.keys.Type(WrongPad(series[2]));
  h.keys.Type("n");
  ASSERT_EQ(h.Run(), Outcome::kEnded);

  EXPECT_EQ(h.timeOfDayCalls, 1);
  // The title was drawn once, before the first status line.
  const int firstStatus = FirstFrameWithRow1(h.display.frames, StatusLine(0, 1));
  ASSERT_GE(firstStatus, 0);
  for (std::size_t i = static_cast<std::size_t>(firstStatus); i < h.display.frames.size(); ++i) {
    EXPECT_NE(GameHarnessRow(h.display.frames[i].image, 1, 1, 5), "TAVLO") << "frame " << i;
  }
  // "l16" starts each game, and the second game starts at score 0.
  std::vector<std::size_t> lengthCalls;
  for (std::size_t i = 0; i < h.music.calls.size(); ++i) {
    if (h.music.calls[i].music == "l16") lengthCalls.push_back(i);
  }
  ASSERT_EQ(lengthCalls.size(), 2u);
  const std::int64_t answeredAt = h.keys.taken[2].tick;
  EXPECT_EQ(h.music.calls[lengthCalls[1]].calledAt, answeredAt);
  const auto secondGameStatus =
      std::find_if(h.display.frames.begin(), h.display.frames.end(), [&](const Frame& f) {
        return f.tick >= answeredAt && GameHarnessRow(f.image, 1) == Padded(StatusLine(0, 1));
      });
  EXPECT_NE(secondGameStatus, h.display.frames.end());
  EXPECT_EQ(PlaybackNotes(h.music.calls, lengthCalls[1]),
            (std::vector<std::string>{NoteOf(series[1]), NoteOf(series[1]), NoteOf(series[2])}));
  ExpectGameOverScreen(h, 2, 2);
}

INSTANTIATE_TEST_SUITE_P(Answers, PlayAgainYes, ::testing::Values("Y", "y"),
                         [](const auto& info) { return info.param == "Y" ? "Upper" : "Lower"; });

struct EndingAnswers {
  std::string name;
  std::vector<std::string> keys;
};
void PrintTo(const EndingAnswers& a, std::ostream* os) { *os << a.name; }

class PlayAgainNo : public ::testing::TestWithParam<EndingAnswers> {};

TEST_P(PlayAgainNo, EndsLeavingTheGameOverScreen) {
  const std::string pads = ExpectedPads(GameHarness::kNoon, 1);
  GameHarness h;
  h.keys.Type("x");
  h.keys.Type(WrongPad(pads[0]));
  for (const std::string& key : GetParam().keys) h.keys.Type(key, 2000);
  ASSERT_EQ(h.Run(), Outcome::kEnded);

  EXPECT_EQ(h.keys.taken.back().key, GetParam().keys.back());
  ExpectGameOverScreen(h, 0, 1);
  // Nothing was drawn or sounded after the question.
  EXPECT_LT(h.display.frames.back().tick, 2000);
  EXPECT_LT(h.music.calls.back().calledAt, 2000);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, PlayAgainNo,
    ::testing::Values(EndingAnswers{"Upper", {"N"}}, EndingAnswers{"Lower", {"n"}},
                      EndingAnswers{"OthersIgnored",
                                    {kEsc, "q", "1", std::string("\0H", 2), " ", "\r", "n"}}),
    [](const auto& info) { return info.param.name; });

TEST(Esc, DuringTheTurnEndsAtOnce) {
  const std::string pads = ExpectedPads(GameHarness::kNoon, 2);
  struct Case {
    int round;
    int rightKeysInRound;
    int scoreShown;
  };
  for (const Case c : {Case{1, 0, 0}, Case{2, 1, 2}}) {
    GameHarness h;
    h.keys.Type("x");
    h.TypeRightRounds(pads, c.round - 1);
    for (int i = 0; i < c.rightKeysInRound; ++i) h.keys.Type(std::string(1, pads[i]));
    h.keys.Type(kEsc, 3000);
    ASSERT_EQ(h.Run(), Outcome::kEnded) << "round " << c.round;

    // No game-over screen, no message: the status line stays as it was.
    EXPECT_EQ(h.RowText(1), Padded(StatusLine(c.scoreShown, c.round))) << "round " << c.round;
    for (int row = 2; row <= 25; ++row) EXPECT_EQ(h.RowText(row), Padded("")) << "row " << row;
    EXPECT_LT(h.display.frames.back().tick, 3000) << "round " << c.round;
    EXPECT_LT(h.music.calls.back().calledAt, 3000) << "round " << c.round;
  }
}

struct IgnoredKey {
  std::string name;
  std::string key;
};
void PrintTo(const IgnoredKey& k, std::ostream* os) { *os << k.name; }

class IgnoredDuringTurn : public ::testing::TestWithParam<IgnoredKey> {};

TEST_P(IgnoredDuringTurn, DroppedWithoutASign) {
  constexpr std::int64_t kIgnoredAt = 500;
  constexpr std::int64_t kRightAt = 600;
  const std::string pads = ExpectedPads(GameHarness::kNoon, 1);
  GameHarness h;
  h.keys.Type("x");
  h.keys.Type(GetParam().key, kIgnoredAt);
  h.keys.Type(std::string(1, pads[0]), kRightAt);
  ASSERT_EQ(h.Run(), Outcome::kScriptExhausted);

  // Between the two keys nothing was drawn or sounded, and the right key
  // that followed was taken as the pad.
  for (const Frame& f : h.display.frames)
    EXPECT_FALSE(f.tick > 300 && f.tick < kRightAt) << "frame at " << f.tick;
  const auto label =
      std::find_if(h.display.frames.begin(), h.display.frames.end(), [&](const Frame& f) {
        return f.tick >= kRightAt && GameHarnessRow(f.image, 2) != Padded("");
      });
  ASSERT_NE(label, h.display.frames.end());
  EXPECT_EQ(label->tick, kRightAt);
  EXPECT_EQ(GameHarnessRow(label->image, 2, 3 * (pads[0] - '0') - 2, 3 * (pads[0] - '0')),
            " " + pads.substr(0, 1) + " ");
  for (const MusicCall& call : h.music.calls)
    EXPECT_FALSE(call.calledAt > 300 && call.calledAt < kRightAt);
  const auto lastBefore = std::find_if(h.display.frames.rbegin(), h.display.frames.rend(),
                                       [](const Frame& f) { return f.tick < kRightAt; });
  ASSERT_NE(lastBefore, h.display.frames.rend());
  EXPECT_EQ(GameHarnessRow(lastBefore->image, 1), Padded(StatusLine(0, 1)));
  EXPECT_EQ(GameHarnessRow(lastBefore->image, 2), Padded(""));
  // Round 2 goes on with the one right key counted.
  EXPECT_EQ(h.RowText(1), Padded(StatusLine(1, 2)));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, IgnoredDuringTurn,
    ::testing::Values(
        IgnoredKey{"Digit0", "0"}, IgnoredKey{"Digit5", "5"}, IgnoredKey{"Digit6", "6"},
        IgnoredKey{"Digit7", "7"}, IgnoredKey{"Digit8", "8"}, IgnoredKey{"Digit9", "9"},
        IgnoredKey{"LetterA", "a"}, IgnoredKey{"LetterZ", "Z"}, IgnoredKey{"Space", " "},
        IgnoredKey{"Slash", "/"}, IgnoredKey{"Colon", ":"}, IgnoredKey{"CtrlC", "\x03"},
        IgnoredKey{"Enter", "\r"}, IgnoredKey{"Backspace", "\x08"}, IgnoredKey{"Tab", "\t"},
        IgnoredKey{"Delete127", "\x7f"}, IgnoredKey{"Code130", "\x82"},
        IgnoredKey{"Code255", "\xff"}, IgnoredKey{"Nul", std::string(1, '\0')},
        IgnoredKey{"Up", std::string("\0H", 2)}, IgnoredKey{"F1", std::string("\0;", 2)},
        IgnoredKey{"AltOne", std::string("\0x", 2)},
        IgnoredKey{"CtrlTwo", std::string("\0\x03", 2)}),
    [](const auto& info) { return info.param.name; });

TEST(TypeAhead, KeysTypedDuringPlaybackAreTakenAsTheyCome) {
  const std::string pads = ExpectedPads(GameHarness::kNoon, 3);
  GameHarness h;
  h.keys.Type("x");
  // Everything typed during round 1's rests, before its turn.
  h.TypeRightRounds(pads, 2, 100);
  h.keys.Type(WrongPad(pads[0]), 100);
  h.keys.Type("n", 100);
  ASSERT_EQ(h.Run(), Outcome::kEnded);

  // Each key was taken by the first poll of its step, with no tick between
  // the status line and the pad.
  ASSERT_EQ(h.keys.taken.size(), 6u);
  for (std::size_t i = 1; i < h.keys.taken.size() - 1; ++i) {
    const std::int64_t tick = h.keys.taken[i].tick;
    const auto statusFrame =
        std::find_if(h.display.frames.begin(), h.display.frames.end(), [&](const Frame& f) {
          return f.tick == tick && GameHarnessRow(f.image, 1, 1, 6) == "Score:" &&
                 f.image.cursorRow == 2;
        });
    EXPECT_NE(statusFrame, h.display.frames.end()) << "key " << i;
  }
  EXPECT_EQ(h.keys.taken[1].tick, 300);
  // "n" was waiting when the question came and answered it at once.
  EXPECT_EQ(h.keys.taken.back().tick, h.display.frames.back().tick);
  ExpectGameOverScreen(h, 3, 3);
}

class NoSound : public ::testing::TestWithParam<std::string> {};

TEST_P(NoSound, EveryNoteBecomesARestAtTheSamePace) {
  const std::string pads = ExpectedPads(GameHarness::kNoon, 2);
  GameHarness h(GetParam());
  h.keys.Type("x");
  h.TypeRightRounds(pads, 1);
  h.keys.Type(std::string(1, pads[0]));
  h.keys.Type(WrongPad(pads[1]));
  h.keys.Type("n", 5000);
  ASSERT_EQ(h.Run(), Outcome::kEnded);

  for (const MusicCall& call : h.music.calls)
    EXPECT_TRUE(call.music == "l16" || call.music == "n0") << call.music;
  for (const auto& segment : h.player.Sounded())
    EXPECT_EQ(segment.hz, 0) << "at tick " << segment.startTick;
  // Every pad was still shown: the three of the playback with their rests
  // on a cleared screen, and the three keys, each up during its rest too.
  const auto shown = std::count_if(
      h.music.calls.begin(), h.music.calls.end(),
      [](const MusicCall& call) { return call.music == "n0" && call.padRowAtCall != Padded(""); });
  EXPECT_EQ(shown, 3 + 3 * 2);
  // A rest and a pad together take 150 ticks: each call returns 75 ticks
  // after the one before it from the second rest of round 1 on.
  for (std::size_t i = 3; i < h.music.calls.size(); ++i) {
    if (h.music.calls[i].calledAt != h.music.calls[i - 1].returnedAt)
      continue;  // a wait for a key came between
    EXPECT_EQ(h.music.calls[i].returnedAt - h.music.calls[i - 1].returnedAt, 75) << "call " << i;
  }
  ExpectGameOverScreen(h, 2, 2);
}

INSTANTIATE_TEST_SUITE_P(Tails, NoSound,
                         ::testing::Values("NOSOUND", "nosound", "NoSoUnD", "  nOsOuNd"),
                         [](const auto& info) { return "Tail" + std::to_string(info.index); });

TEST(Sound, OtherTailsLeaveItOn) {
  for (const std::string& tail :
       std::vector<std::string>{"", "NOSOUND ", "NOSOUND x", "\tNOSOUND", "NO SOUND"}) {
    GameHarness h(tail);
    h.keys.Type("x");
    ASSERT_EQ(h.Run(), Outcome::kScriptExhausted) << "tail '" << tail << "'";
    const auto notes = std::count_if(h.music.calls.begin(), h.music.calls.end(),
                                     [](const MusicCall& call) { return IsNote(call.music); });
    EXPECT_EQ(notes, 1) << "tail '" << tail << "'";
  }
}

// One round's screen and sound against the tick clock: every label goes up
// during the rest before its note and comes down as the note begins.
TEST(RoundTiming, LabelsRunOneSoundAheadOfTheSpeaker) {
  const std::string pads = ExpectedPads(GameHarness::kNoon, 3);
  GameHarness h;
  h.keys.Type("x");
  h.TypeRightRounds(pads, 2);
  ASSERT_EQ(h.Run(), Outcome::kScriptExhausted);  // waiting in round 3's turn

  // Round 1: from the first rest to the start of the turn is 300 ticks.
  const auto firstRest = std::find_if(h.music.calls.begin(), h.music.calls.end(),
                                      [](const MusicCall& call) { return call.music == "n0"; });
  ASSERT_NE(firstRest, h.music.calls.end());
  const int firstStatus = FirstFrameWithRow1(h.display.frames, StatusLine(0, 1));
  ASSERT_GE(firstStatus, 0);
  EXPECT_EQ(h.display.frames[firstStatus].tick - firstRest->calledAt, 300);

  const auto& sounded = h.player.Sounded();
  int playbackNotes = 0;
  for (std::size_t i = 0; i < h.music.calls.size(); ++i) {
    const MusicCall& call = h.music.calls[i];
    // Playback notes follow a rest call made on a cleared screen.
    if (!IsNote(call.music) || i == 0 || h.music.calls[i - 1].music != "n0" ||
        h.music.calls[i - 1].padRowAtCall != Padded("")) {
      continue;
    }
    ++playbackNotes;
    const std::int64_t drawn = call.calledAt;
    const auto note = std::find_if(
        sounded.begin(), sounded.end(),
        [&](const sound::SoundedSegment& s) { return s.startTick > drawn && s.hz != 0; });
    ASSERT_NE(note, sounded.end());
    ASSERT_NE(note, sounded.begin());
    const auto rest = note - 1;
    EXPECT_EQ(rest->hz, 0) << "call " << i;
    EXPECT_EQ(rest->ticks, 75) << "call " << i;
    // Drawn as the sound before the rest ends (the rest before, or the tone
    // of the note before, whose short gap follows), up for all the rest.
    ASSERT_NE(rest, sounded.begin());
    auto before = rest - 1;
    if (before->hz == 0 && before->ticks == 9 && before != sounded.begin()) --before;
    EXPECT_EQ(drawn, before->startTick + before->ticks - 1) << "call " << i;
    // Taken off by the next clear as the note begins.
    const auto& frames = h.display.frames;
    const auto labelFrame = std::find_if(frames.begin(), frames.end(), [&](const Frame& f) {
      return f.tick == drawn && GameHarnessRow(f.image, 2) == call.padRowAtCall;
    });
    ASSERT_NE(labelFrame, frames.end()) << "call " << i;
    const auto cleared = std::find_if(labelFrame, frames.end(), [&](const Frame& f) {
      return GameHarnessRow(f.image, 2) == Padded("");
    });
    ASSERT_NE(cleared, h.display.frames.end());
    EXPECT_EQ(cleared->tick, note->startTick - 1) << "call " << i;
    EXPECT_EQ(note->hz, HzOf(static_cast<char>('1' + call.padRowAtCall.find_first_not_of(' ') / 3)))
        << "call " << i;
  }
  EXPECT_EQ(playbackNotes, 1 + 2 + 3);
  // Every round plays the sequence back from its first step.
  const std::vector<std::string> expected = {NoteOf(pads[0]), NoteOf(pads[0]), NoteOf(pads[1]),
                                             NoteOf(pads[0]), NoteOf(pads[1]), NoteOf(pads[2])};
  EXPECT_EQ(PlaybackNotes(h.music.calls), expected);
}

}  // namespace
}  // namespace tavlo::game
