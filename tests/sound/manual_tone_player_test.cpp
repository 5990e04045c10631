#include "tests/support/manual_tone_player.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "tests/support/fakes.h"
#include "tests/support/recording_output.h"

namespace tavlo::sound {
namespace {

using support::FatalRaised;
using support::ThrowingFatal;

// One thing the game thread does to the player.
struct Action {
  enum class Kind { kPlay, kAdvance, kStop };
  Kind kind;
  std::string music;
  std::int64_t ticks = 0;
};
Action Play(std::string music) { return {Action::Kind::kPlay, std::move(music)}; }
Action Advance(std::int64_t ticks) { return {Action::Kind::kAdvance, {}, ticks}; }
Action Stop() { return {Action::Kind::kStop, {}}; }

struct Outcome {
  std::vector<std::int64_t> returns;  // the tick at which each PlayMusic returned
  std::vector<SoundedSegment> sounded;
};

constexpr std::int64_t kDrainLimit = 100000;

// Runs the actions on a fresh player from tick 0, then lets the queue drain.
Outcome RunActions(const std::vector<Action>& actions) {
  ThrowingFatal fatal;
  ManualTonePlayer player(fatal);
  Outcome outcome;
  for (const Action& action : actions) {
    switch (action.kind) {
      case Action::Kind::kPlay:
        player.PlayMusic(action.music);
        outcome.returns.push_back(player.Now());
        break;
      case Action::Kind::kAdvance:
        player.AdvanceTicks(action.ticks);
        break;
      case Action::Kind::kStop:
        player.StopMusic();
        break;
    }
  }
  for (std::int64_t i = 0; i < kDrainLimit && !player.Idle(); ++i) player.AdvanceTicks(1);
  EXPECT_TRUE(player.Idle()) << "the queue never drained";
  outcome.sounded = player.Sounded();
  return outcome;
}

}  // namespace

void PrintTo(const SoundedSegment& s, std::ostream* os) {
  *os << "{" << s.startTick << ", " << s.hz << " Hz, " << s.ticks << "}";
}

namespace {

struct SequenceCase {
  std::string name;
  std::vector<Action> actions;
  std::vector<std::int64_t> returns;
  std::vector<SoundedSegment> sounded;  // {start tick, Hz, ticks}
};

void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }

class CallSequence : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(CallSequence, ReturnsAndSounds) {
  const SequenceCase& c = GetParam();
  const Outcome outcome = RunActions(c.actions);
  EXPECT_EQ(outcome.returns, c.returns);
  EXPECT_EQ(outcome.sounded, c.sounded);
}

// Ticks: a note at length 16 is 64 ticks of tone and 9 of gap, a rest 75. A
// call on an idle player at tick T returns at T and its sound begins at T+1.
INSTANTIATE_TEST_SUITE_P(
    Manual, CallSequence,
    ::testing::Values(
        SequenceCase{
            "LengthOnIdlePlayer", {Play("l16"), Advance(10), Play("n0")}, {0, 10}, {{11, 0, 75}}},
        SequenceCase{"StartUpLengthIsFour",
                     {Play("n0"), Play("c")},
                     {0, 300},
                     {{1, 0, 300}, {301, 1047, 262}, {563, 0, 37}}},
        SequenceCase{"OneNote", {Play("l16"), Play("c")}, {0, 0}, {{1, 1047, 64}, {65, 0, 9}}},
        SequenceCase{"ThreeRests",
                     {Play("l16"), Play("n0"), Play("n0"), Play("n0")},
                     {0, 0, 75, 150},
                     {{1, 0, 75}, {76, 0, 75}, {151, 0, 75}}},
        // Returns when the tone part has one tick left, 63 ticks after it began.
        SequenceCase{"NoteThenRest",
                     {Play("l16"), Play("c"), Play("n0")},
                     {0, 0, 64},
                     {{1, 1047, 64}, {65, 0, 9}, {74, 0, 75}}},
        SequenceCase{"RestThenNote",
                     {Play("l16"), Play("n0"), Play("c")},
                     {0, 0, 75},
                     {{1, 0, 75}, {76, 1047, 64}, {140, 0, 9}}},
        // A call during a note's gap with nothing queued returns as the gap
        // has one tick left.
        SequenceCase{"CallDuringTheGap",
                     {Play("l16"), Play("c"), Advance(68), Play("n0")},
                     {0, 0, 73},
                     {{1, 1047, 64}, {65, 0, 9}, {74, 0, 75}}},
        // The game's playback: 64 ticks from a rest's return to the note's,
        // 84 from a note's return to the next rest's.
        SequenceCase{"PlaybackPattern",
                     {Play("l16"), Play("n0"), Play("c"), Play("n0"), Play("e"), Play("n0"),
                      Play("d"), Play("n0"), Play("f")},
                     {0, 0, 75, 139, 223, 287, 371, 435, 519},
                     {{1, 0, 75},
                      {76, 1047, 64},
                      {140, 0, 9},
                      {149, 0, 75},
                      {224, 1319, 64},
                      {288, 0, 9},
                      {297, 0, 75},
                      {372, 1175, 64},
                      {436, 0, 9},
                      {445, 0, 75},
                      {520, 1397, 64},
                      {584, 0, 9}}},
        // With the sound off every pad is a rest: 150 ticks per rest and pad.
        SequenceCase{"NoSoundPattern",
                     {Play("l16"), Play("n0"), Play("n0"), Play("n0"), Play("n0"), Play("n0")},
                     {0, 0, 75, 150, 225, 300},
                     {{1, 0, 75}, {76, 0, 75}, {151, 0, 75}, {226, 0, 75}, {301, 0, 75}}},
        // Several sounds in one string: returns when the last but one has a
        // tick left.
        SequenceCase{"ThreeSoundsInOneString",
                     {Play("l16 n0 c n0")},
                     {139},
                     {{1, 0, 75}, {76, 1047, 64}, {140, 0, 9}, {149, 0, 75}}},
        // 39 rests: 38 fill the queue, the 39th starts the player and waits
        // for the first to leave; the call returns as the 38th has a tick left.
        SequenceCase{"FullQueueOfRests",
                     {Play("l16" +
                           [] {
                             std::string s;
                             for (int i = 0; i < 39; ++i) s += "n0";
                             return s;
                           }())},
                     {1 + 37 * 75 + 74},
                     [] {
                       std::vector<SoundedSegment> v(39);
                       for (int i = 0; i < 39; ++i) v[i] = {1 + 75 * i, 0, 75};
                       return v;
                     }()},
        // 40 notes are 80 segments: the call blocks while the queue is full
        // and returns as the 39th tone has a tick left.
        SequenceCase{"FullQueueOfNotes",
                     {Play("l16" + std::string(40, 'c')), Play("d")},
                     {1 + 38 * 73 + 63, 1 + 39 * 73 + 63},
                     [] {
                       std::vector<SoundedSegment> v;
                       for (int i = 0; i < 40; ++i) {
                         v.push_back({1 + 73 * i, 1047, 64});
                         v.push_back({65 + 73 * i, 0, 9});
                       }
                       v.push_back({1 + 73 * 40, 1175, 64});
                       v.push_back({65 + 73 * 40, 0, 9});
                       return v;
                     }()},
        // StopMusic cuts the tone at once and drops what is queued; the next
        // call starts from idle.
        SequenceCase{
            "StopWhileANoteSounds",
            {Play("l16"), Play("c"), Play("n0"), Advance(6), Stop(), Advance(20), Play("d")},
            {0, 0, 64, 90},
            {{1, 1047, 64}, {65, 0, 5}, {91, 1175, 64}, {155, 0, 9}}},
        SequenceCase{"StopInTheMiddleOfATone",
                     {Play("l16"), Play("c"), Advance(10), Stop(), Play("e")},
                     {0, 0, 10},
                     {{1, 1047, 9}, {11, 1319, 64}, {75, 0, 9}}},
        SequenceCase{"StopWhileIdleChangesNothing",
                     {Play("l16"), Stop(), Play("n0")},
                     {0, 0},
                     {{1, 0, 75}}}),
    [](const auto& info) { return info.param.name; });

// The game's strings in upper case and with blanks and tabs anywhere queue
// exactly what the plain ones queue.
TEST(CallSequenceSpelling, SameAsTheGamesStrings) {
  const std::vector<std::string> plain = {"l16", "n0", "c", "n0", "c", "c", "n0"};
  const std::map<std::string, std::vector<std::string>> spellings = {
      {"l16", {"L16", "l1 6", "\tl 1\t6 ", " L\t16"}},
      {"n0", {"N0", " n0", "n 0", "\tN\t0\t"}},
      {"c", {"C", " c ", "\tc", "C\t"}},
  };
  std::vector<Action> reference;
  reference.reserve(plain.size());
  for (const auto& s : plain) reference.push_back(Play(s));
  const Outcome expected = RunActions(reference);
  for (std::size_t variant = 0; variant < 4; ++variant) {
    std::vector<Action> actions;
    std::string written;
    for (const auto& s : plain) {
      actions.push_back(Play(spellings.at(s)[variant]));
      written += "'" + actions.back().music + "' ";
    }
    const Outcome outcome = RunActions(actions);
    EXPECT_EQ(outcome.returns, expected.returns) << written;
    EXPECT_EQ(outcome.sounded, expected.sounded) << written;
  }
}

// While the clock runs, the player follows the algorithm tick by tick, as
// its output hears it: a note waits for the next step, its tone sounds for
// its length and its gap after it, and the player goes idle when the queue
// runs dry.
TEST(ManualTonePlayer, StepsAndIdle) {
  ThrowingFatal fatal;
  ManualTonePlayer player(fatal);
  EXPECT_TRUE(player.Idle());
  player.PlayMusic("l16");
  EXPECT_TRUE(player.Idle());
  EXPECT_EQ(player.Now(), 0);

  player.PlayMusic("c");
  EXPECT_FALSE(player.Idle());
  // The output is told the note as it is queued; it begins at the next step.
  const std::vector<SoundedSegment> note = {{1, 1047, 64}, {65, 0, 9}};
  EXPECT_EQ(player.Sounded(), note);
  EXPECT_EQ(player.Now(), 0);
  player.AdvanceTicks(73);
  EXPECT_EQ(player.Sounded(), note);
  EXPECT_FALSE(player.Idle());
  player.AdvanceTicks(1);  // the queue is dry
  EXPECT_TRUE(player.Idle());
  EXPECT_EQ(player.Now(), 74);

  // Time passes while idle, but nothing sounds.
  player.AdvanceTicks(100);
  EXPECT_EQ(player.Now(), 174);
  EXPECT_EQ(player.Sounded().size(), 2u);
}

// StopMusic drops the queue: nothing of it sounds later, and the next call
// plays only its own notes.
TEST(ManualTonePlayer, StopDropsTheQueue) {
  ThrowingFatal fatal;
  ManualTonePlayer player(fatal);
  player.PlayMusic("l16 c n0 n0");
  EXPECT_FALSE(player.Idle());
  player.StopMusic();
  EXPECT_TRUE(player.Idle());
  const auto soundedAtStop = player.Sounded();
  player.AdvanceTicks(1000);
  EXPECT_EQ(player.Sounded(), soundedAtStop);

  player.PlayMusic("d");
  while (!player.Idle()) player.AdvanceTicks(1);
  const auto sounded = player.Sounded();
  const std::vector<SoundedSegment> after(
      sounded.begin() + static_cast<std::ptrdiff_t>(soundedAtStop.size()), sounded.end());
  const std::int64_t start = after.empty() ? 0 : after.front().startTick;
  EXPECT_EQ(after, (std::vector<SoundedSegment>{{start, 1175, 64}, {start + 64, 0, 9}}));
}

// Plays a string that must end in the player's fatal error.
void PlayBadString(ManualTonePlayer& player, const std::string& music) {
  try {
    player.PlayMusic(music);
    ADD_FAILURE() << "no fatal error for " << music;
  } catch (const FatalRaised& raised) {
    EXPECT_EQ(raised.message, "Illegal function call");
    EXPECT_EQ(raised.where, "PlayMusic");
  }
}

// A string that ends in the fatal error after queueing leaves segments
// behind; the next call plays them rather than waiting for ever.
TEST(ManualTonePlayer, SegmentsLeftByAFatalStringDrain) {
  ThrowingFatal fatal;
  ManualTonePlayer player(fatal);
  PlayBadString(player, "l16 n0 n0 n0 q");
  EXPECT_TRUE(player.Idle());
  player.PlayMusic("");
  EXPECT_EQ(player.Now(), 150);  // as three rests in one string would
  EXPECT_FALSE(player.Idle());
}

// More than a queue's worth before the bad command: the segments before it
// are all queued, waiting while the queue is full, before the error is
// reported, and all of them sound.
TEST(ManualTonePlayer, FatalStringQueuesAllBeforeTheError) {
  ThrowingFatal fatal;
  ManualTonePlayer player(fatal);
  PlayBadString(player, "l16" + std::string(40, 'c') + "q");
  // The 80th segment found room as the 42nd (note 21's gap) began.
  EXPECT_EQ(player.Now(), 65 + 20 * 73);
  EXPECT_FALSE(player.Idle());
  while (!player.Idle()) player.AdvanceTicks(1);
  const auto sounded = player.Sounded();
  ASSERT_EQ(sounded.size(), 80u);
  EXPECT_EQ(sounded.back(), (SoundedSegment{65 + 39 * 73, 0, 9}));
}

// The game's report of the error ends the program, and the program's end
// stops the music: the report comes without the player's lock held.
TEST(ManualTonePlayer, FatalErrorMayStopTheMusic) {
  struct StoppingFatal : base::FatalReporter {
    [[noreturn]] void FatalError(std::string_view message, std::string_view where) override {
      player->StopMusic();
      throw FatalRaised{std::string(message), std::string(where)};
    }
    Music* player = nullptr;
  } fatal;
  ManualTonePlayer player(fatal);
  fatal.player = &player;
  PlayBadString(player, "l16" + std::string(40, 'c') + "q");
  EXPECT_TRUE(player.Idle());
  const std::size_t soundedAtStop = player.Sounded().size();
  player.AdvanceTicks(1000);
  EXPECT_EQ(player.Sounded().size(), soundedAtStop);
}

// However often the clock is looked at, the output hears of it only when a
// run begins and at the ticks at which a step can change something: where
// a segment begins and where it has one tick left.
TEST(TonePlayerOnAManualClock, OutputHearsOnlyOfTheTicksThatMatter) {
  ThrowingFatal fatal;
  ManualClock clock;
  RecordingOutput output;
  // No clock thread follows a manual clock: one would hold the player's lock
  // and spin, since nothing there ever sleeps.
  TonePlayer player(fatal, clock, output, {});
  player.PlayMusic("l16");
  player.PlayMusic("c");  // tone through ticks 1..64, gap 65..73
  for (int i = 0; i < 80; ++i) {
    clock.Advance(1);
    // Looking at the player carries out the steps that have come due.
    EXPECT_EQ(player.Idle(), clock.Now() >= 74) << "tick " << clock.Now();
  }
  std::vector<std::int64_t> stepped;
  for (const auto& r : output.Records()) {
    if (r.kind == RecordingOutput::Kind::kStepped) stepped.push_back(r.tick);
  }
  EXPECT_EQ(stepped, (std::vector<std::int64_t>{0, 1, 64, 65, 73}));
}

}  // namespace
}  // namespace tavlo::sound
