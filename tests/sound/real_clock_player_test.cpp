// The tone player on the real clock and its output, in real time. These
// tests check order and tolerance only: the ticks and segments must be
// exactly those of the manual clock, every step comes at or after its
// deadline, and a generous bound on lateness catches a clock that stalls.
#include "tests/support/real_clock_tone_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "real_clock_expectations.h"
#include "sound/game_output.h"
#include "sound/tick.h"
#include "tests/support/address_space_room.h"
#include "tests/support/fakes.h"
#include "tests/support/manual_tone_player.h"
#include "tests/support/recording_output.h"

namespace tavlo::sound {
namespace {

using support::ThrowingFatal;
using testing::Clock;
using testing::DeadlineOf;
using testing::Expected;
using testing::ExpectReturnsOnTime;
using testing::kPatience;
using testing::kPlayback;
using testing::kTolerance;
using testing::OnTheManualClock;
using testing::PlayAll;
using namespace std::chrono_literals;

TEST(RealClock, PlaybackKeepsTheManualClocksTicks) {
  ThrowingFatal fatal;
  auto output = std::make_unique<RecordingOutput>();
  RecordingOutput& recording = *output;
  RealClockTonePlayer player(fatal, std::move(output));
  const Expected expected = OnTheManualClock(kPlayback);

  const auto returns = PlayAll(player, kPlayback);
  ASSERT_TRUE(recording.AwaitEnds(1, kPatience));
  EXPECT_TRUE(player.Idle());
  const auto records = recording.Records();
  const Clock::time_point start = recording.Start();

  EXPECT_EQ(recording.Sounded(start), expected.sounded);
  ExpectReturnsOnTime(returns, expected, start);

  // One run: Begin, then the clock's wake-ups in tick order, each at or
  // after its deadline and reported on time. The segments are told as they
  // are queued, ahead of the clock, and every report settles at least the
  // segment under way.
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.front().kind, RecordingOutput::Kind::kBegin);
  const auto segmentEnd = [&](std::int64_t tick) {
    for (const auto& s : expected.sounded) {
      if (tick < s.startTick + s.ticks) return s.startTick + s.ticks;
    }
    return expected.sounded.back().startTick + expected.sounded.back().ticks;
  };
  std::vector<RecordingOutput::Record> wakes;
  std::int64_t lastStepped = 0;
  std::int64_t lastSettled = 0;
  for (const auto& r : records) {
    if (r.kind == RecordingOutput::Kind::kBegin || r.kind == RecordingOutput::Kind::kSwitch)
      continue;
    if (r.kind == RecordingOutput::Kind::kStepped) {
      ASSERT_GE(r.settled, lastSettled);
      ASSERT_GE(r.settled + 1, segmentEnd(r.tick)) << "tick " << r.tick;
      lastSettled = r.settled;
      if (r.tick <= lastStepped) continue;  // told as more was queued, no step
    }
    ASSERT_GE(r.at, DeadlineOf(start, r.tick)) << "tick " << r.tick;
    ASSERT_LT(r.at, DeadlineOf(start, r.tick) + kTolerance) << "tick " << r.tick;
    if (r.kind != RecordingOutput::Kind::kStepped) continue;
    lastStepped = r.tick;
    wakes.push_back(r);
  }
  // The clock wakes where each segment begins, settling it to its end, and
  // where it has one tick left, for the foreground rule. A wake-up that comes
  // late on a loaded machine carries out the ticks it owes at once, so a
  // tick counts as seen when a wake-up within the tolerance stepped it.
  const auto steppedInTime = [&](std::int64_t tick) {
    return std::any_of(wakes.begin(), wakes.end(), [&](const RecordingOutput::Record& w) {
      return w.tick >= tick && w.at < DeadlineOf(start, tick) + kTolerance;
    });
  };
  for (const auto& s : expected.sounded) {
    EXPECT_TRUE(steppedInTime(s.startTick)) << "segment at " << s.startTick;
    EXPECT_TRUE(steppedInTime(s.startTick + s.ticks - 1))
        << "last tick of the segment at " << s.startTick;
  }
  // The step that finds the queue dry ends the run, where all that was
  // queued was settled to end.
  const SoundedSegment& last = expected.sounded.back();
  EXPECT_EQ(lastSettled + 1, last.startTick + last.ticks);
  EXPECT_EQ(lastStepped + 1, last.startTick + last.ticks);
  EXPECT_EQ(records.back().kind, RecordingOutput::Kind::kEnd);
  EXPECT_EQ(records.back().tick, last.startTick + last.ticks);
}

// Holds the clock up as the first segment begins, for longer than that
// segment and the one after it, as a wake-up does that comes late on a
// loaded machine.
class LateClockOutput : public RecordingOutput {
 public:
  void Stepped(Ticks tick, Ticks settledThrough) override {
    RecordingOutput::Stepped(tick, settledThrough);
    if (!heldUp_ && tick >= Ticks{1}) {
      heldUp_ = true;
      std::this_thread::sleep_for(60ms);
    }
  }

 private:
  bool heldUp_ = false;
};

// The rule holds for single ticks at the end of the short note. The held-up
// clock steps them together with the start of the long note; the waiting
// call must still return then, not a whole long note later.
TEST(RealClock, LateClockStillReleasesTheWaitingCall) {
  ThrowingFatal fatal;
  auto output = std::make_unique<LateClockOutput>();
  RecordingOutput& recording = *output;
  RealClockTonePlayer player(fatal, std::move(output));
  const std::vector<std::string> calls = {"l64 c", "l8 c"};
  const Expected expected = OnTheManualClock(calls);
  ASSERT_EQ(expected.sounded.size(), 4u);
  const SoundedSegment& longTone = expected.sounded[2];
  ASSERT_LT(ToSteady(Ticks{longTone.startTick}), 60ms);
  ASSERT_GT(longTone.ticks, 100);

  PlayAll(player, calls);
  const auto atReturn = recording.Records();
  for (const auto& r : atReturn) {
    if (r.kind != RecordingOutput::Kind::kStepped) continue;
    EXPECT_LT(r.tick, longTone.startTick + longTone.ticks - 1)
        << "the call waited for the long note's end";
  }
  ASSERT_TRUE(recording.AwaitEnds(1, kPatience));
  EXPECT_EQ(recording.Sounded(recording.Start()), expected.sounded);
}

TEST(RealClock, FullQueueWaitsForTheClock) {
  ThrowingFatal fatal;
  auto output = std::make_unique<RecordingOutput>();
  RecordingOutput& recording = *output;
  RealClockTonePlayer player(fatal, std::move(output));
  const std::vector<std::string> calls = {"l64" + std::string(40, 'c') + "d"};
  const Expected expected = OnTheManualClock(calls);

  const auto returns = PlayAll(player, calls);
  ASSERT_TRUE(recording.AwaitEnds(1, kPatience));
  EXPECT_EQ(recording.Sounded(recording.Start()), expected.sounded);
  ExpectReturnsOnTime(returns, expected, recording.Start());
}

TEST(RealClock, StopMusicSilencesAtOnceAndStopsTheClock) {
  ThrowingFatal fatal;
  auto output = std::make_unique<RecordingOutput>();
  RecordingOutput& recording = *output;
  RealClockTonePlayer player(fatal, std::move(output));

  player.PlayMusic("l16 c n0");
  ASSERT_TRUE(recording.AwaitSwitch(kPatience));
  player.StopMusic();
  EXPECT_TRUE(player.Idle());
  player.PlayMusic("d");  // starts a new run from idle

  ASSERT_TRUE(recording.AwaitEnds(2, kPatience));
  const auto records = recording.Records();
  // Begin, steps, End at the tick after the one under way at the call
  // (the clock sleeps through the tone); then no step until the next Begin,
  // whose ticks count from 1 again.
  std::size_t end = 0;
  while (records[end].kind != RecordingOutput::Kind::kEnd) ++end;
  std::int64_t lastStepped = 0;
  for (std::size_t i = 0; i < end; ++i) {
    if (records[i].kind == RecordingOutput::Kind::kStepped) lastStepped = records[i].tick;
  }
  const Clock::time_point start = records.front().at;
  EXPECT_GT(records[end].tick, lastStepped);
  EXPECT_GE(records[end].at, DeadlineOf(start, records[end].tick - 1));
  EXPECT_LT(records[end].at, DeadlineOf(start, records[end].tick) + kTolerance);
  ASSERT_LT(end + 2, records.size());
  EXPECT_EQ(records[end + 1].kind, RecordingOutput::Kind::kBegin);
  EXPECT_EQ(records[end + 2].kind, RecordingOutput::Kind::kSwitch);
  EXPECT_EQ(records[end + 2].tick, 1);
  EXPECT_EQ(records[end + 2].hz, 1175);
}

void KeepsThePace(bool tryAlsa) {
  ThrowingFatal fatal;
  const std::vector<std::string> calls = {"l64", "n0", "c", "n0"};
  const Expected expected = OnTheManualClock(calls);
  auto player = std::make_unique<RealClockTonePlayer>(fatal, MakeGameOutput(tryAlsa));
  const Clock::time_point before = Clock::now();
  const auto returns = PlayAll(*player, calls);
  // The run starts at the call that finds the player idle, just after before.
  ExpectReturnsOnTime(returns, expected, before);
  player->StopMusic();
}

// On a system that cannot start another thread (a child process with no
// room for one under its address space limit), whose failures it prints;
// true when it passed.
bool PassesWithoutThreads(const std::function<void()>& test) {
  const int status = support::ExitStatusWithRoom(support::kNoRoomForThreads, [&test] {
    test();
    return ::testing::Test::HasFailure() ? 1 : 0;
  });
  return status == 0;
}

TEST(RealClock, SystemPlayerWithoutSoundKeepsThePace) {
  for (const bool noThreads : {false, true}) {
    if (noThreads && !support::kTightLimitFits) continue;
    for (const bool tryAlsa : {false, true}) {
      SCOPED_TRACE(std::string(tryAlsa ? "ALSA or silence" : "silence") +
                   (noThreads ? ", no threads" : ""));
      if (noThreads) {
        EXPECT_TRUE(PassesWithoutThreads([tryAlsa] { KeepsThePace(tryAlsa); }));
      } else {
        KeepsThePace(tryAlsa);
      }
    }
  }
}

// Without its clock thread the player steps the clock in its own waits: each
// game keeps the manual clock's pace, also after the sound has run out
// while nobody called (the game waiting for a key), and the output, which
// nobody would keep told meanwhile, hears nothing.
void PlaysTwoGamesInSilence() {
  ThrowingFatal fatal;
  auto output = std::make_unique<RecordingOutput>();
  RecordingOutput& recording = *output;
  RealClockTonePlayer player(fatal, std::move(output));
  const Expected expected = OnTheManualClock(kPlayback);
  for (int game = 0; game < 2; ++game) {
    SCOPED_TRACE("game " + std::to_string(game));
    const Clock::time_point before = Clock::now();
    ExpectReturnsOnTime(PlayAll(player, kPlayback), expected, before);
    EXPECT_FALSE(player.Idle());
    std::this_thread::sleep_for(300ms);  // the last sounds end meanwhile
  }
  EXPECT_TRUE(player.Idle());
  EXPECT_TRUE(recording.Records().empty());
}

TEST(RealClock, PlayerWhoseThreadCannotStartKeepsThePaceInSilence) {
  if (!support::kTightLimitFits)
    GTEST_SKIP() << "the sanitizers' own mappings do not fit under a tight limit";
  EXPECT_TRUE(PassesWithoutThreads(PlaysTwoGamesInSilence));
}

}  // namespace
}  // namespace tavlo::sound
