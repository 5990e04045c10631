// The stream output behind the real clock, on a fake PCM stream that plays
// in real time: every tone on the samples of its ticks, and a device that
// hangs, underruns, dies or is missing never changes the game's pace.
#include "sound/stream_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "real_clock_expectations.h"
#include "sound/stream_timing.h"
#include "sound/tick.h"
#include "tests/support/fake_stream.h"
#include "tests/support/fakes.h"
#include "tests/support/real_clock_tone_player.h"

namespace tavlo::sound {
namespace {

using support::ThrowingFatal;
using testing::Clock;
using testing::DeadlineOf;
using testing::Expected;
using testing::ExpectReturnsOnTime;
using testing::kPatience;
using testing::kPlayback;
using testing::OnTheManualClock;
using testing::PlayAll;
using namespace std::chrono_literals;

// A real-clock player on the fake device. Each test sets the device up as
// it wants it, then starts the player.
class StreamOutputTest : public ::testing::Test {
 protected:
  ~StreamOutputTest() override {
    device_->OpenGate();  // a hung writer must let go before it is joined
    player_.reset();
  }

  void StartPlayer() {
    StartWith([device = device_] { return std::make_unique<FakeStream>(device); });
  }
  void StartWithoutDevice() {
    StartWith([] { return std::unique_ptr<PcmStream>(); });
  }

  // The calls keep their pace on the real clock, whatever the device does.
  void ExpectPlaybackOnTime() {
    const Expected expected = OnTheManualClock(kPlayback);
    const Clock::time_point before = Clock::now();
    ExpectReturnsOnTime(PlayAll(*player_, kPlayback), expected, before);
    EXPECT_TRUE(AwaitIdle());
  }

  int WritesSoFar() const {
    const std::lock_guard lock(device_->mutex);
    return device_->writes;
  }

  // Underruns the output recovered from.
  int Recoveries() const {
    const std::lock_guard lock(device_->mutex);
    return device_->recoveries;
  }

  int DropsSoFar() const {
    const std::lock_guard lock(device_->mutex);
    return device_->drops;
  }

  bool AwaitIdle() const {
    const auto limit = Clock::now() + kPatience;
    while (!player_->Idle()) {
      if (Clock::now() > limit) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  std::vector<std::int16_t> Samples() const {
    const std::lock_guard lock(device_->mutex);
    return device_->samples;
  }

  // The output let go of the stream: its device failed for good.
  bool DeviceClosed() const {
    const std::lock_guard lock(device_->mutex);
    return device_->closed;
  }

  ThrowingFatal fatal_;
  std::shared_ptr<FakeDevice> device_ = std::make_shared<FakeDevice>();
  OpenWatch opening_;
  std::unique_ptr<RealClockTonePlayer> player_;

 private:
  void StartWith(OpenWatch::Open open) {
    player_ = std::make_unique<RealClockTonePlayer>(
        fatal_, std::make_unique<StreamToneOutput>(opening_.Watching(std::move(open))));
  }
};

// The device got the first expected segment, a tone, whole and alone.
void ExpectOneWholeTone(const std::vector<std::int16_t>& samples, const Expected& expected) {
  const auto runs = Sounding(samples);
  ASSERT_EQ(runs.size(), 1u);
  const SoundedSegment& tone = expected.sounded.front();
  EXPECT_EQ(runs[0].second - runs[0].first,
            TickToSample(Ticks{tone.startTick + tone.ticks}, FakeStream::kRate) -
                TickToSample(Ticks{tone.startTick}, FakeStream::kRate));
}

// Whatever the threads do, each tone lands on the samples of its ticks.
TEST_F(StreamOutputTest, EveryToneOnTheSamplesOfItsTicks) {
  StartPlayer();
  ASSERT_EQ(opening_.AwaitAnswer(5s), true);
  const Expected expected = OnTheManualClock(kPlayback);
  PlayAll(*player_, kPlayback);
  ASSERT_TRUE(AwaitIdle());
  const SoundedSegment& last = expected.sounded.back();
  ASSERT_TRUE(device_->AwaitSamples(static_cast<std::size_t>(
      TickToSample(Ticks{last.startTick + last.ticks + 3}, FakeStream::kRate))));

  std::vector<std::pair<std::int64_t, std::int64_t>> tones;
  for (const auto& s : expected.sounded) {
    if (s.hz != 0)
      tones.emplace_back(TickToSample(Ticks{s.startTick}, FakeStream::kRate),
                         TickToSample(Ticks{s.startTick + s.ticks}, FakeStream::kRate));
  }
  const auto runs = Sounding(Samples());
  ASSERT_EQ(runs.size(), tones.size());
  // The run's tick 0 is wherever the lead-in put it; from there every edge
  // is exact.
  const std::int64_t tickZero = runs[0].first - tones[0].first;
  EXPECT_GE(tickZero, 0);
  for (std::size_t i = 0; i < tones.size(); ++i) {
    EXPECT_EQ(runs[i].first, tickZero + tones[i].first) << "tone " << i;
    EXPECT_EQ(runs[i].second, tickZero + tones[i].second) << "tone " << i;
  }
  EXPECT_EQ(Recoveries(), 0);
}

// After a run the stream is stopped as soon as it has played out the run's
// sound, all of it, and the writer writes nothing more: a game waiting for
// a key wakes no thread.
TEST_F(StreamOutputTest, StreamStopsOnceItHasPlayedOut) {
  StartPlayer();
  ASSERT_EQ(opening_.AwaitAnswer(5s), true);
  const Expected expected = OnTheManualClock({"l16 c"});
  player_->PlayMusic("l16 c");
  ASSERT_TRUE(AwaitIdle());
  const int dropsAtTheEnd = DropsSoFar();
  std::this_thread::sleep_for(200ms);  // far more than the lead to play out

  EXPECT_EQ(DropsSoFar(), dropsAtTheEnd + 1);
  const int writesAfterTheStop = WritesSoFar();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(WritesSoFar(), writesAfterTheStop);
  ExpectOneWholeTone(Samples(), expected);
}

// A stream that has run dry after a run, and does not say so, is stopped
// before the next run writes to it: one written to again without a stop
// played some 50 ms late now and then through PulseAudio.
TEST_F(StreamOutputTest, RunAfterTheStreamRanDryStopsItFirst) {
  StartPlayer();
  ASSERT_EQ(opening_.AwaitAnswer(5s), true);
  player_->PlayMusic("l64 c");
  ASSERT_TRUE(AwaitIdle());
  const int dropsBefore = DropsSoFar();
  std::this_thread::sleep_for(300ms);  // dry long since
  int dryWritesBefore = 0;
  {
    const std::lock_guard lock(device_->mutex);
    dryWritesBefore = device_->dryWrites;
  }
  player_->PlayMusic("l64 d");
  ASSERT_TRUE(AwaitIdle());

  EXPECT_GE(DropsSoFar(), dropsBefore + 1) << "not stopped between the runs";
  const std::lock_guard lock(device_->mutex);
  EXPECT_EQ(device_->dryWrites, dryWritesBefore) << "written to while dry, without a stop";
  EXPECT_EQ(device_->recoveries, 0);
}

// A sound server's delay report can fall short of what it holds; the
// silence between runs must still not pile up ahead of the sound.
TEST_F(StreamOutputTest, ShortDelayReportDoesNotPileUpSilence) {
  device_->delayShort = true;
  StartPlayer();
  ASSERT_EQ(opening_.AwaitAnswer(5s), true);
  player_->PlayMusic("l64 c");
  ASSERT_TRUE(AwaitIdle());
  std::this_thread::sleep_for(100ms);
  const std::chrono::microseconds most = kLeadInMicroseconds + kSilenceTopUpMicroseconds + 1ms;
  const long mostSamples = static_cast<long>(FakeStream::kRate * most.count() / 1000000);
  EXPECT_LE(FakeStream(device_).QueuedNow(), mostSamples);
}

// StopMusic silences at once: the tone rendered ahead of the clock and
// queued in the device is dropped, not played out to its end.
TEST_F(StreamOutputTest, StopMusicDropsWhatIsQueued) {
  StartPlayer();
  ASSERT_EQ(opening_.AwaitAnswer(5s), true);
  std::this_thread::sleep_for(50ms);  // the silence the stream starts on
  player_->PlayMusic("l4 c");
  std::this_thread::sleep_for(200ms);
  const int dropsBefore = DropsSoFar();
  Clock::time_point firstWrite;
  {
    // Where the tone plays from; a write after the stop starts again.
    const std::lock_guard lock(device_->mutex);
    firstWrite = device_->firstWrite;
  }
  player_->StopMusic();
  const Clock::time_point stopped = Clock::now();
  std::this_thread::sleep_for(100ms);

  const auto runs = Sounding(Samples());
  ASSERT_EQ(runs.size(), 1u);
  // The stop drops the tone; the silence written after it may have been
  // played out and stopped since, a drop of its own.
  EXPECT_GE(DropsSoFar(), dropsBefore + 1);
  // Where the device was playing when StopMusic ran; without the drop the
  // tone would go on for the lead and more.
  const auto playedAtStop =
      std::chrono::duration_cast<std::chrono::microseconds>(stopped - firstWrite).count() *
      FakeStream::kRate / 1000000;
  EXPECT_LT(runs[0].second,
            playedAtStop + FakeStream::kRate * (kLeadInMicroseconds / 2).count() / 1000000);
}

// The writer renders well ahead within a run and wakes seldom; a device
// whose buffer holds less than that must still be fed before it runs dry.
TEST_F(StreamOutputTest, SmallDeviceBufferNeverRunsDryInALongTone) {
  device_->capacity = FakeStream::kRate / 50;  // 20 ms
  StartPlayer();
  ASSERT_EQ(opening_.AwaitAnswer(5s), true);
  player_->PlayMusic("l2 c");
  ASSERT_TRUE(AwaitIdle());
  const std::lock_guard lock(device_->mutex);
  EXPECT_GT(device_->writes, 20);
  EXPECT_EQ(device_->dryWrites, 0);
}

// A stream through a sound server runs dry after every run, playing out,
// as it takes its last quantum ahead. That costs nothing but silence, so it is
// no underrun, and no later run gets a longer lead for it, whenever the
// next run begins. The device waits for sound, so that only a run's end
// runs it dry, not a late writer.
TEST_F(StreamOutputTest, StreamThatRunsDryAfterARunIsNoUnderrun) {
  device_->dryIsXrun = true;
  device_->quantum = 256;
  device_->waitsForSound = true;
  StartPlayer();
  ASSERT_EQ(opening_.AwaitAnswer(5s), true);
  std::this_thread::sleep_for(100ms);  // the silence the stream starts on
  constexpr int kRuns = 30;
  for (int pause = 0; pause < kRuns; ++pause) {
    player_->PlayMusic("l64 c");
    ASSERT_TRUE(AwaitIdle());
    std::this_thread::sleep_for(std::chrono::milliseconds(pause));
  }
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(Recoveries(), 0);
  const auto runs = Sounding(Samples());
  ASSERT_EQ(runs.size(), static_cast<std::size_t>(kRuns));
  for (const auto& [first, end] : runs)
    EXPECT_EQ(end - first, runs[0].second - runs[0].first) << "a tone cut by a restart";
}

// How long after its clock step the first tone of a typed-ahead game is
// heard: it comes after three rests and one more, some 500 ms in.
Clock::duration TypedAheadToneHeardAfterStep(RealClockTonePlayer& player, FakeDevice& device) {
  const std::vector<std::string> calls = {"l16", "n0", "n0", "n0", "n0", "c"};
  const Expected expected = OnTheManualClock(calls);
  const Clock::time_point before = Clock::now();
  PlayAll(player, calls);
  const auto limit = Clock::now() + kPatience;
  while (!player.Idle() && Clock::now() < limit) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(player.Idle()) << "the player never went idle";
  std::this_thread::sleep_for(200ms);

  const std::lock_guard lock(device.mutex);
  const auto runs = Sounding(device.samples);
  EXPECT_EQ(runs.size(), 1u);
  const auto tone = std::find_if(expected.sounded.begin(), expected.sounded.end(),
                                 [](const SoundedSegment& s) { return s.hz != 0; });
  if (runs.empty() || tone == expected.sounded.end()) return Clock::duration::max();
  const Clock::time_point heard =
      device.firstWrite + std::chrono::microseconds(runs[0].first * 1000000 / FakeStream::kRate);
  return heard - DeadlineOf(before, tone->startTick);
}

// A new stream through PipeWire may not play at all until the server has
// linked it, while it already takes the first run's silence. The run must
// not lag the clock by that: while it is still silent, its tick 0 goes
// where the stream really plays.
TEST_F(StreamOutputTest, StreamThatStartsLateDoesNotPutTheRunBehind) {
  device_->movesLateBy = 150ms;
  StartPlayer();
  ASSERT_EQ(opening_.AwaitAnswer(5s), true);
  const Clock::duration late = TypedAheadToneHeardAfterStep(*player_, *device_);
  EXPECT_LT(late, kLeadInMicroseconds + 5ms);
  EXPECT_GT(late, 0ms);
}

// A fill told in whole requests makes a stream seem to play later than it
// does, by up to a request, now and then: the run must not be moved ahead
// of the clock by that (one such reading moved it a whole request, 14 ms).
TEST_F(StreamOutputTest, FillToldInWholeRequestsDoesNotPutTheRunAhead) {
  device_->movesLateBy = 40ms;
  device_->request = FakeStream::kRate * 14 / 1000;
  StartPlayer();
  ASSERT_EQ(opening_.AwaitAnswer(5s), true);
  const Clock::duration late = TypedAheadToneHeardAfterStep(*player_, *device_);
  EXPECT_LT(late, kLeadInMicroseconds + 5ms);
  EXPECT_GT(late, -4ms);
}

TEST_F(StreamOutputTest, HungDeviceDoesNotHoldUpTheGame) {
  device_->gateOpen = false;
  StartPlayer();
  ExpectPlaybackOnTime();
}

TEST_F(StreamOutputTest, DeadDeviceFallsBackToSilence) {
  device_->failAtWrite = 3;
  device_->failWith = -ENODEV;
  device_->failForGood = true;
  StartPlayer();
  ExpectPlaybackOnTime();
  EXPECT_TRUE(DeviceClosed());
  // The game goes on after the device is gone.
  player_->PlayMusic("c");
  player_->StopMusic();
}

TEST_F(StreamOutputTest, UnderrunIsRecoveredAndTheStreamGoesOn) {
  device_->failAtWrite = 4;  // in the middle of the first tone
  device_->failWith = -EPIPE;
  StartPlayer();
  PlayAll(*player_, {"l4", "c", "e"});
  ASSERT_TRUE(AwaitIdle());
  ASSERT_TRUE(device_->AwaitWrites(12));
  EXPECT_FALSE(DeviceClosed());
  EXPECT_EQ(Recoveries(), 1);
}

TEST_F(StreamOutputTest, NoDeviceIsSilence) {
  StartWithoutDevice();
  EXPECT_EQ(opening_.AwaitAnswer(5s), false);
  ExpectPlaybackOnTime();
}

}  // namespace
}  // namespace tavlo::sound
