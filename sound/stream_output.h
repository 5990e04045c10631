#pragma once
// The sound output over a PCM stream: a writer thread that renders the
// clock's runs into samples and keeps the stream fed only a little ahead of
// the clock, for low latency. The clock's calls just note the change down;
// the device is only ever touched by the writer, so a slow, stuck or broken
// device never holds up the clock or the game.
//
// Keeping the stream fed: a run begins by topping the stream up to kLeadIn
// of silence, and its tick 0 goes there, so the run plays kLeadIn behind the
// clock: the room a late clock step has. The writer then renders what the
// clock has settled, but never more than kAheadTicks past the tick under
// way by the steady clock, every kTopUp and at once after each clock step;
// at each change of segment it waits for the clock's step. So the stream
// holds about the lead-in whatever the device says of its buffer. Between
// runs it keeps kLeadIn of silence ahead of the sound, and after kIdleHold
// of silence it stops the stream until the next run. An underrun is
// recovered; the stream then waits for a lead-in of samples before it plays
// on. A device that fails for good is dropped and the rest is silence.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "sound/pcm_stream.h"
#include "sound/sample_timeline.h"
#include "sound/tone_output.h"

namespace tavlo::sound {

// What the output measured of itself, for the benchmarks.
struct StreamOutputStats {
  unsigned rate = 0;
  std::vector<double> stepToWriteMs;  // a change's clock step to its sample written
  std::vector<double> stepToSoundMs;  // ... and on to leaving the device (by its delay)
  long underruns = 0;
};

class StreamToneOutput : public ToneOutput {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::microseconds kLeadIn{15000};
  static constexpr std::chrono::microseconds kTopUp{10000};
  static constexpr std::chrono::microseconds kIdleHold{2000000};
  static constexpr std::int64_t kAheadTicks = 6;  // about kTopUp

  enum class State { kOpening, kPlaying, kSilent };

  // `open` runs on the writer thread; nothing from it means silence.
  explicit StreamToneOutput(std::function<std::unique_ptr<PcmStream>()> open);
  ~StreamToneOutput() override;
  StreamToneOutput(const StreamToneOutput&) = delete;
  StreamToneOutput& operator=(const StreamToneOutput&) = delete;

  void Begin(Clock::time_point start) override;
  void Switch(std::int64_t tick, int hz) override;
  void Stepped(std::int64_t tick, std::int64_t settledThrough) override;
  void End(std::int64_t tick) override;

  State CurrentState() const;
  // Waits until the device is open or has failed, at most `timeout`.
  State AwaitOpened(std::chrono::milliseconds timeout) const;
  StreamOutputStats Stats() const;

 private:
  struct Event {
    enum class Kind { kBegin, kSwitch, kEnd };
    Kind kind;
    std::int64_t tick;
    int hz;
    Clock::time_point at;  // when the clock reported it
  };
  struct PendingMeasure {
    std::int64_t sample;
    Clock::time_point at;
  };
  static constexpr std::size_t kMaxEvents = 4096;
  static constexpr std::size_t kMaxMeasures = 8192;

  void Push(const Event& event);
  void WriterLoop();
  void RunWriter();
  void Apply(const std::vector<Event>& events, std::int64_t settled);
  // Each false when the device failed for good.
  bool Feed();
  bool Flush();
  bool Recover(long error);
  void Measure(std::int64_t writtenEnd, Clock::time_point now);
  std::int64_t Samples(std::chrono::microseconds time) const;
  std::int64_t Level();
  void FailDevice();

  std::function<std::unique_ptr<PcmStream>()> open_;

  // Shared with the clock; guarded by mutex_.
  mutable std::mutex mutex_;
  mutable std::condition_variable wake_;
  mutable std::condition_variable opened_;
  std::vector<Event> events_;
  std::int64_t settled_ = 0;  // of the latest run
  bool wakeRequested_ = false;
  bool shutdown_ = false;
  State state_ = State::kOpening;
  StreamOutputStats stats_;

  // The writer thread's own.
  std::unique_ptr<PcmStream> stream_;
  std::optional<SampleTimeline> timeline_;
  Clock::time_point runStart_{};  // tick 0 of the run being rendered
  bool streamRunning_ = false;    // fed since it was last dropped
  bool quietNoted_ = false;
  Clock::time_point quietSince_{};
  std::vector<std::int16_t> buffer_;  // rendered, not yet taken by the device
  std::size_t pendingBegin_ = 0;
  std::vector<PendingMeasure> measures_;

  std::thread writer_;  // last, so it starts after the rest
};

}  // namespace tavlo::sound
