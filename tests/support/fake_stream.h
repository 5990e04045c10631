#pragma once
// A PCM stream that plays in time from its first write, keeps every
// sample, and can be made to hang, to underrun, to die, to start moving
// late or to run dry as ALSA's plugins for the sound servers do. Its time
// is the steady clock's unless a test hands in its own; the stream output's
// tests play on it in real time, the writer's tests on a manual clock.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "sound/pcm_stream.h"
#include "sound/stream_timing.h"

namespace tavlo::sound {

struct FakeDevice {
  using Clock = std::chrono::steady_clock;
  static constexpr auto kPatience = std::chrono::seconds(20);

  std::function<Clock::time_point()> now = [] { return Clock::now(); };
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::int16_t> samples;
  Clock::time_point firstWrite{};  // when sample 0 plays (or would have)
  // As ALSA's: a stream stopped (new, dropped, recovered) plays only once
  // it holds this many samples.
  long startThreshold = static_cast<long>(kRateHz * kStartThresholdMicroseconds.count() / 1000000);
  bool started = false;
  std::size_t playedBeforeStart = 0;
  int writes = 0;
  bool gateOpen = true;  // false: Write hangs until opened
  int failAtWrite = 0;   // the write (1, 2, ...) that fails; 0 never
  long failWith = 0;
  bool failForGood = false;  // every write from failAtWrite on fails, and recovery too
  int recoveries = 0;
  bool delayShort = false;  // the delay report says nothing is queued
  int drops = 0;
  bool closed = false;  // the writer let go of the stream
  long capacity = 4800;
  // Writes that found the device had played all it held, not counting one
  // after a drop, which leaves the device empty on purpose.
  int dryWrites = 0;
  bool droppedSinceWrite = false;
  // As a stream through a sound server: it takes what it holds a whole
  // quantum at a time, ahead of playing it, and tells only what it has not
  // taken; once it has taken all it holds, it is in XRUN (Queued and Write
  // fail with -EPIPE until Recover or Drop) while the rest still plays.
  bool dryIsXrun = false;
  long quantum = 1;
  // As a stream through PulseAudio's plugin: the server asks for more a
  // request of this many samples at a time, and the stream tells its fill
  // as it was when the server last asked, up to a request more than it
  // holds.
  long request = 1;
  // The first start plays only after this long: a new stream that the
  // server has not linked yet. Until then it takes no more than it holds.
  Clock::duration movesLateBy{};
  // As a device whose writer is never late: while the last quantum it holds
  // has sound in it, its time stands still before it would run dry, so that
  // a writer thread scheduled late on a loaded machine underruns nothing.
  // Once what it holds ends in silence (a run's end), it runs dry in its own
  // time.
  bool waitsForSound = false;

  void OpenGate();
  bool AwaitSamples(std::size_t count);
  bool AwaitWrites(int count);
};

class FakeStream : public PcmStream {
 public:
  using Clock = FakeDevice::Clock;
  static constexpr unsigned kRate = 48000;
  explicit FakeStream(std::shared_ptr<FakeDevice> device) : device_(std::move(device)) {}
  ~FakeStream() override;
  FakeStream(const FakeStream&) = delete;
  FakeStream& operator=(const FakeStream&) = delete;

  unsigned Rate() const override { return kRate; }
  long Capacity() const override { return device_->capacity; }
  long Queued() override;
  long Write(const std::int16_t* samples, long count) override;
  bool Recover(long) override;
  void Drop() override;
  long Delay() override;
  // What the device holds, as it is rather than as it tells.
  long QueuedNow();

 private:
  long PlayedLocked() const;
  void HoldForSoundLocked();
  bool EndsInSoundLocked() const;
  long QueuedLocked() const;
  bool DryLocked() const;
  void RestartLocked();
  static std::chrono::microseconds SamplesTime(std::size_t count);

  std::shared_ptr<FakeDevice> device_;
};

// Runs of sounding samples as [first, end) positions.
std::vector<std::pair<std::int64_t, std::int64_t>> Sounding(
    const std::vector<std::int16_t>& samples);

// Tells when a stream output has opened its device, and whether it could:
// the open function handed to the output, watched. Must outlive the
// function it hands out.
class OpenWatch {
 public:
  using Open = std::function<std::unique_ptr<PcmStream>()>;
  Open Watching(Open open);
  // Waits at most `timeout` for the open to finish: whether a stream came
  // of it, or nothing yet.
  std::optional<bool> AwaitAnswer(std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable answered_;
  std::optional<bool> opened_;
};

}  // namespace tavlo::sound
