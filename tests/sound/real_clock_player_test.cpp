// The tone player on the real clock and its output, in real time. These
// tests check order and tolerance only: the ticks and segments must be
// exactly those of the manual clock, every step comes at or after its
// deadline, and a generous bound on lateness catches a clock that stalls.
#include "sound/real_clock_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sound/manual_tone_player.h"
#include "sound/stream_output.h"
#include "sound/system_tone_player.h"
#include "sound/tick.h"
#include "tests/support/fakes.h"

namespace tavlo::sound {
namespace {

using Clock = std::chrono::steady_clock;
using support::ThrowingFatal;
using namespace std::chrono_literals;

// Far above any honest lateness, even under a sanitizer on a busy machine.
constexpr Clock::duration kTolerance = 150ms;
constexpr auto kPatience = 20s;

// Records every call of the clock with the time it came.
class RecordingOutput : public ToneOutput {
 public:
  enum class Kind { kBegin, kSwitch, kStepped, kEnd };
  struct Record {
    Kind kind;
    std::int64_t tick;
    int hz;
    Clock::time_point at;
    std::int64_t settled = 0;
  };

  void Begin(Clock::time_point start) override {
    const std::lock_guard lock(mutex_);
    start_ = start;
    Add({Kind::kBegin, 0, 0, start});  // a Begin's time is its run's tick 0
  }
  void Switch(std::int64_t tick, int hz) override {
    const std::lock_guard lock(mutex_);
    Add({Kind::kSwitch, tick, hz, Clock::now()});
  }
  void Stepped(std::int64_t tick, std::int64_t settled) override {
    const std::lock_guard lock(mutex_);
    Add({Kind::kStepped, tick, 0, Clock::now(), settled});
  }
  void End(std::int64_t tick) override {
    const std::lock_guard lock(mutex_);
    Add({Kind::kEnd, tick, 0, Clock::now()});
  }

  // Waits until `count` runs have ended.
  bool AwaitEnds(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return ends_ >= count; });
  }
  bool AwaitSwitch() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return switches_ > 0; });
  }
  std::vector<Record> Records() const {
    const std::lock_guard lock(mutex_);
    return records_;
  }
  Clock::time_point Start() const {
    const std::lock_guard lock(mutex_);
    return start_;
  }

 private:
  void Add(const Record& record) {
    records_.push_back(record);
    if (record.kind == Kind::kEnd) ++ends_;
    if (record.kind == Kind::kSwitch) ++switches_;
    changed_.notify_all();
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Record> records_;
  Clock::time_point start_{};
  int ends_ = 0;
  int switches_ = 0;
};

// The segments of the first run, as the manual player lists them.
std::vector<SoundedSegment> SegmentsOf(const std::vector<RecordingOutput::Record>& records) {
  std::vector<SoundedSegment> segments;
  for (const auto& r : records) {
    if (r.kind == RecordingOutput::Kind::kSwitch || r.kind == RecordingOutput::Kind::kEnd) {
      if (!segments.empty()) segments.back().ticks = r.tick - segments.back().startTick;
      if (r.kind == RecordingOutput::Kind::kEnd) break;
      segments.push_back({r.tick, r.hz, 0});
    }
  }
  return segments;
}

struct Expected {
  std::vector<std::int64_t> returnTicks;
  std::vector<SoundedSegment> sounded;
};

Expected OnTheManualClock(const std::vector<std::string>& calls) {
  ThrowingFatal fatal;
  ManualTonePlayer manual(fatal);
  Expected expected;
  for (const auto& music : calls) {
    manual.PlayMusic(music);
    expected.returnTicks.push_back(manual.Now());
  }
  while (!manual.Idle()) manual.AdvanceTicks(1);
  expected.sounded = manual.Sounded();
  return expected;
}

// Plays the calls on a real-clock player and returns when each call returned.
std::vector<Clock::time_point> PlayAll(Music& player, const std::vector<std::string>& calls) {
  std::vector<Clock::time_point> returns;
  for (const auto& music : calls) {
    player.PlayMusic(music);
    returns.push_back(Clock::now());
  }
  return returns;
}

Clock::time_point DeadlineOf(Clock::time_point start, std::int64_t tick) {
  return start + ToSteady(Ticks{tick});
}

// Every call returns after the step of its tick on the manual clock, and
// not much later.
void ExpectReturnsOnTime(const std::vector<Clock::time_point>& returns, const Expected& expected,
                         Clock::time_point start) {
  ASSERT_EQ(returns.size(), expected.returnTicks.size());
  for (std::size_t i = 0; i < returns.size(); ++i) {
    const Clock::time_point ideal = DeadlineOf(start, expected.returnTicks[i]);
    if (expected.returnTicks[i] > 0) {
      EXPECT_GE(returns[i], ideal) << "call " << i;
    }
    EXPECT_LT(returns[i], ideal + kTolerance) << "call " << i;
  }
}

const std::vector<std::string> kPlayback = {"l16", "n0", "c", "n0", "e", "n0",
                                            "d",   "n0", "f", "n0", "c"};

TEST(RealClock, PlaybackKeepsTheManualClocksTicks) {
  ThrowingFatal fatal;
  auto output = std::make_unique<RecordingOutput>();
  RecordingOutput& recording = *output;
  RealClockTonePlayer player(fatal, std::move(output));
  const Expected expected = OnTheManualClock(kPlayback);

  const auto returns = PlayAll(player, kPlayback);
  ASSERT_TRUE(recording.AwaitEnds(1));
  EXPECT_TRUE(player.Idle());
  const auto records = recording.Records();
  const Clock::time_point start = recording.Start();

  EXPECT_EQ(SegmentsOf(records), expected.sounded);
  ExpectReturnsOnTime(returns, expected, start);

  // One run: Begin, then the clock's wake-ups in tick order, each at or
  // after its deadline; a change only at a wake-up, reported on time.
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.front().kind, RecordingOutput::Kind::kBegin);
  std::vector<RecordingOutput::Record> wakes;
  std::int64_t lastStepped = 0;
  for (const auto& r : records) {
    if (r.kind == RecordingOutput::Kind::kBegin) continue;
    ASSERT_GE(r.at, DeadlineOf(start, r.tick)) << "tick " << r.tick;
    ASSERT_LT(r.at, DeadlineOf(start, r.tick) + kTolerance) << "tick " << r.tick;
    if (r.kind != RecordingOutput::Kind::kStepped) continue;
    ASSERT_GT(r.tick, lastStepped);
    ASSERT_GE(r.settled, r.tick);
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
  for (const auto& r : records) {
    if (r.kind == RecordingOutput::Kind::kStepped && r.tick == 1) {
      EXPECT_EQ(r.settled, expected.sounded.front().ticks);
    }
  }
  // The step that finds the queue dry ends the run.
  const SoundedSegment& last = expected.sounded.back();
  EXPECT_EQ(lastStepped + 1, last.startTick + last.ticks);
  EXPECT_EQ(records.back().kind, RecordingOutput::Kind::kEnd);
  EXPECT_EQ(records.back().tick, last.startTick + last.ticks);
}

// Holds the clock up as the first segment begins, for longer than that
// segment and the one after it, as a wake-up does that comes late on a
// loaded machine.
class LateClockOutput : public RecordingOutput {
 public:
  void Switch(std::int64_t tick, int hz) override {
    RecordingOutput::Switch(tick, hz);
    if (!heldUp_) {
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
  ASSERT_TRUE(recording.AwaitEnds(1));
  EXPECT_EQ(SegmentsOf(recording.Records()), expected.sounded);
}

TEST(RealClock, FullQueueWaitsForTheClock) {
  ThrowingFatal fatal;
  auto output = std::make_unique<RecordingOutput>();
  RecordingOutput& recording = *output;
  RealClockTonePlayer player(fatal, std::move(output));
  const std::vector<std::string> calls = {"l64" + std::string(40, 'c') + "d"};
  const Expected expected = OnTheManualClock(calls);

  const auto returns = PlayAll(player, calls);
  ASSERT_TRUE(recording.AwaitEnds(1));
  EXPECT_EQ(SegmentsOf(recording.Records()), expected.sounded);
  ExpectReturnsOnTime(returns, expected, recording.Start());
}

TEST(RealClock, StopMusicSilencesAtOnceAndStopsTheClock) {
  ThrowingFatal fatal;
  auto output = std::make_unique<RecordingOutput>();
  RecordingOutput& recording = *output;
  RealClockTonePlayer player(fatal, std::move(output));

  player.PlayMusic("l16 c n0");
  ASSERT_TRUE(recording.AwaitSwitch());
  player.StopMusic();
  EXPECT_TRUE(player.Idle());
  player.PlayMusic("d");  // starts a new run from idle

  ASSERT_TRUE(recording.AwaitEnds(2));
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

TEST(RealClock, SystemPlayerWithoutSoundKeepsThePace) {
  ThrowingFatal fatal;
  const std::vector<std::string> calls = {"l64", "n0", "c", "n0"};
  const Expected expected = OnTheManualClock(calls);
  for (const bool tryAlsa : {false, true}) {
    SCOPED_TRACE(tryAlsa ? "ALSA or silence" : "silence");
    auto player = MakeSystemTonePlayer(fatal, tryAlsa);
    const Clock::time_point before = Clock::now();
    const auto returns = PlayAll(*player, calls);
    // The run starts at the call that finds the player idle, just after before.
    ExpectReturnsOnTime(returns, expected, before);
    player->StopMusic();
  }
}

// A PCM stream that plays in real time from its first write, keeps every
// sample, and can be made to hang, to underrun or to die.
struct FakeDevice {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::int16_t> samples;
  Clock::time_point firstWrite{};
  int writes = 0;
  bool gateOpen = true;  // false: Write hangs until opened
  int failAtWrite = 0;   // the write (1, 2, ...) that fails; 0 never
  long failWith = 0;
  bool failForGood = false;  // every write from failAtWrite on fails, and recovery too
  int recoveries = 0;

  void OpenGate() {
    const std::lock_guard lock(mutex);
    gateOpen = true;
    changed.notify_all();
  }
  bool AwaitSamples(std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, kPatience, [&] { return samples.size() >= count; });
  }
  bool AwaitWrites(int count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, kPatience, [&] { return writes >= count; });
  }
};

class FakeStream : public PcmStream {
 public:
  static constexpr unsigned kRate = 48000;
  explicit FakeStream(std::shared_ptr<FakeDevice> device) : device_(std::move(device)) {}
  unsigned Rate() const override { return kRate; }
  long Capacity() const override { return 4800; }
  long Queued() override {
    const std::lock_guard lock(device_->mutex);
    return QueuedLocked();
  }
  long Write(const std::int16_t* samples, long count) override {
    std::unique_lock lock(device_->mutex);
    device_->changed.wait(lock, [&] { return device_->gateOpen; });
    ++device_->writes;
    device_->changed.notify_all();
    const bool failing = device_->failAtWrite != 0 &&
                         (device_->failForGood ? device_->writes >= device_->failAtWrite
                                               : device_->writes == device_->failAtWrite);
    if (failing) return device_->failWith;
    if (device_->samples.empty()) device_->firstWrite = Clock::now();
    const long taken = std::min(count, Capacity() - QueuedLocked());
    device_->samples.insert(device_->samples.end(), samples, samples + taken);
    return taken;
  }
  bool Recover(long) override {
    const std::lock_guard lock(device_->mutex);
    ++device_->recoveries;
    return !device_->failForGood;
  }
  void Drop() override {}
  long Delay() override { return Queued(); }

 private:
  long QueuedLocked() const {
    if (device_->samples.empty()) return 0;
    const auto played =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - device_->firstWrite);
    const long consumed = static_cast<long>(played.count() * kRate / 1000000);
    return std::max(0L, static_cast<long>(device_->samples.size()) - consumed);
  }
  std::shared_ptr<FakeDevice> device_;
};

struct PlayerOnFakeDevice {
  explicit PlayerOnFakeDevice(std::shared_ptr<FakeDevice> d) : device(std::move(d)) {
    auto made =
        std::make_unique<StreamToneOutput>([this] { return std::make_unique<FakeStream>(device); });
    output = made.get();
    player = std::make_unique<RealClockTonePlayer>(fatal, std::move(made));
  }
  ~PlayerOnFakeDevice() {
    device->OpenGate();  // a hung writer must let go before it is joined
    player.reset();
  }
  bool AwaitIdle() const {
    const auto limit = Clock::now() + kPatience;
    while (!player->Idle()) {
      if (Clock::now() > limit) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
  ThrowingFatal fatal;
  std::shared_ptr<FakeDevice> device;
  StreamToneOutput* output = nullptr;
  std::unique_ptr<RealClockTonePlayer> player;
};

// Runs of sounding samples as [first, end) positions.
std::vector<std::pair<std::int64_t, std::int64_t>> Sounding(
    const std::vector<std::int16_t>& samples) {
  std::vector<std::pair<std::int64_t, std::int64_t>> runs;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (samples[i] == 0) continue;
    const auto at = static_cast<std::int64_t>(i);
    if (!runs.empty() && runs.back().second == at) {
      ++runs.back().second;
    } else {
      runs.emplace_back(at, at + 1);
    }
  }
  return runs;
}

// Whatever the threads do, each tone lands on the samples of its ticks.
TEST(StreamOutput, EveryToneOnTheSamplesOfItsTicks) {
  PlayerOnFakeDevice f(std::make_shared<FakeDevice>());
  ASSERT_EQ(f.output->AwaitOpened(5s), StreamToneOutput::State::kPlaying);
  const Expected expected = OnTheManualClock(kPlayback);
  PlayAll(*f.player, kPlayback);
  ASSERT_TRUE(f.AwaitIdle());
  const SoundedSegment& last = expected.sounded.back();
  ASSERT_TRUE(f.device->AwaitSamples(
      static_cast<std::size_t>(TickToSample(last.startTick + last.ticks + 20, 48000))));

  std::vector<std::int16_t> samples;
  {
    const std::lock_guard lock(f.device->mutex);
    samples = f.device->samples;
  }
  std::vector<std::pair<std::int64_t, std::int64_t>> tones;
  for (const auto& s : expected.sounded) {
    if (s.hz != 0)
      tones.emplace_back(TickToSample(s.startTick, 48000),
                         TickToSample(s.startTick + s.ticks, 48000));
  }
  const auto runs = Sounding(samples);
  ASSERT_EQ(runs.size(), tones.size());
  // The run's tick 0 is wherever the lead-in put it; from there every edge
  // is exact.
  const std::int64_t tickZero = runs[0].first - tones[0].first;
  EXPECT_GE(tickZero, 0);
  for (std::size_t i = 0; i < tones.size(); ++i) {
    EXPECT_EQ(runs[i].first, tickZero + tones[i].first) << "tone " << i;
    EXPECT_EQ(runs[i].second, tickZero + tones[i].second) << "tone " << i;
  }
  const auto stats = f.output->Stats();
  EXPECT_EQ(stats.underruns, 0);
  EXPECT_EQ(stats.stepToWriteMs.size(), expected.sounded.size());
}

TEST(StreamOutput, HungDeviceDoesNotHoldUpTheGame) {
  auto device = std::make_shared<FakeDevice>();
  device->gateOpen = false;
  PlayerOnFakeDevice f(device);
  const Expected expected = OnTheManualClock(kPlayback);
  const Clock::time_point before = Clock::now();
  const auto returns = PlayAll(*f.player, kPlayback);
  ExpectReturnsOnTime(returns, expected, before);
  EXPECT_TRUE(f.AwaitIdle());
}

TEST(StreamOutput, DeadDeviceFallsBackToSilence) {
  auto device = std::make_shared<FakeDevice>();
  device->failAtWrite = 3;
  device->failWith = -ENODEV;
  device->failForGood = true;
  PlayerOnFakeDevice f(device);
  const Expected expected = OnTheManualClock(kPlayback);
  const Clock::time_point before = Clock::now();
  const auto returns = PlayAll(*f.player, kPlayback);
  ExpectReturnsOnTime(returns, expected, before);
  ASSERT_TRUE(f.AwaitIdle());
  EXPECT_EQ(f.output->CurrentState(), StreamToneOutput::State::kSilent);
  // The game goes on after the device is gone.
  f.player->PlayMusic("c");
  f.player->StopMusic();
}

TEST(StreamOutput, UnderrunIsRecoveredAndTheStreamGoesOn) {
  auto device = std::make_shared<FakeDevice>();
  device->failAtWrite = 4;
  device->failWith = -EPIPE;
  PlayerOnFakeDevice f(device);
  PlayAll(*f.player, kPlayback);
  ASSERT_TRUE(f.AwaitIdle());
  ASSERT_TRUE(device->AwaitWrites(12));
  EXPECT_EQ(f.output->CurrentState(), StreamToneOutput::State::kPlaying);
  EXPECT_EQ(f.output->Stats().underruns, 1);
  const std::lock_guard lock(device->mutex);
  EXPECT_EQ(device->recoveries, 1);
}

TEST(StreamOutput, NoDeviceIsSilence) {
  ThrowingFatal fatal;
  auto made = std::make_unique<StreamToneOutput>([] { return std::unique_ptr<PcmStream>(); });
  StreamToneOutput* output = made.get();
  RealClockTonePlayer player(fatal, std::move(made));
  EXPECT_EQ(output->AwaitOpened(5s), StreamToneOutput::State::kSilent);
  const Expected expected = OnTheManualClock({"l64", "c", "n0"});
  const Clock::time_point before = Clock::now();
  ExpectReturnsOnTime(PlayAll(player, {"l64", "c", "n0"}), expected, before);
}

}  // namespace
}  // namespace tavlo::sound
