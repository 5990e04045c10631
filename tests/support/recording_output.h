#pragma once
// The one recording output of the tests and the benchmarks: it notes every
// call the tone player makes with the time it came, and passes each on to
// the output behind it, if any. The manual player lists its segments from
// it; the real-clock tests and the clock's benchmark read its steps and
// when each came. Calls may come from the player's clock thread while a
// test reads.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "sound/tick.h"
#include "sound/tone_output.h"

namespace tavlo::sound {

// One segment as it sounded: from `startTick` for `ticks` ticks.
struct SoundedSegment {
  std::int64_t startTick;
  int hz;  // 0 = silence
  std::int64_t ticks;
  friend bool operator==(const SoundedSegment&, const SoundedSegment&) = default;
};

class RecordingOutput : public ToneOutput {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Kind { kBegin, kSwitch, kStepped, kEnd };
  struct Record {
    Kind kind;
    std::int64_t tick;         // from the run's tick 0; a Begin's is 0
    int hz;                    // a Switch's
    Clock::time_point at;      // when the call came; a Begin's is its run's tick 0
    std::int64_t settled = 0;  // a Stepped's
  };

  RecordingOutput() = default;
  // Passes every call on to `next`; room for `reserve` records is taken at
  // once, so that a benchmark's clock does not wait on the memory.
  explicit RecordingOutput(std::unique_ptr<ToneOutput> next, std::size_t reserve = 0);

  void Begin(Clock::time_point start) override;
  void Switch(Ticks tick, int hz) override;
  void Stepped(Ticks tick, Ticks settledThrough) override;
  void End(Ticks tick) override;

  std::vector<Record> Records() const;
  // Tick 0 of the latest run.
  Clock::time_point Start() const;
  // Every tone and silence segment of every run in order, its ticks counted
  // from `origin` (by default the steady clock's epoch, the manual clock's
  // tick 0). A segment is listed with its full length once it is settled;
  // StopMusic cuts the one that sounds to the ticks it had, and takes back
  // those told ahead that had not begun.
  std::vector<SoundedSegment> Sounded(Clock::time_point origin = {}) const;

  // Wait up to `patience` until `count` runs have ended, or a tone or
  // silence has begun.
  bool AwaitEnds(int count, Clock::duration patience);
  bool AwaitSwitch(Clock::duration patience);

 private:
  void Add(const Record& record);

  std::unique_ptr<ToneOutput> next_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Record> records_;
  Clock::time_point start_{};
  int ends_ = 0;
  int switches_ = 0;
};

}  // namespace tavlo::sound
