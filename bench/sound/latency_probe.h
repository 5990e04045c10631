#pragma once
// A probe for the stream output that measures its latency: for every change
// of tone, from its tick's deadline to its sample leaving for the device,
// and on to its sound leaving the device by the device's delay report. Used
// by the benchmarks and the real-sound check only.
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "sound/stream_output.h"

namespace tavlo::bench {

class LatencyProbe : public sound::StreamOutputProbe {
 public:
  struct Figures {
    unsigned rate = 0;
    std::vector<double> dueToWriteMs;
    std::vector<double> dueToSoundMs;
    long underruns = 0;
    std::vector<double> droppedMs;  // what StopMusic dropped from the stream
  };

  void Opened(unsigned rate) override {
    const std::lock_guard lock(mutex_);
    figures_.rate = rate;
  }
  void Placed(std::int64_t sample, Clock::time_point due) override {
    const std::lock_guard lock(mutex_);
    if (placed_.size() < kMaxMeasures) placed_.push_back({sample, due});
    lastPlaced_ = {sample, due};
  }
  void Written(std::int64_t end, long delay, Clock::time_point now) override {
    const std::lock_guard lock(mutex_);
    writtenEnd_ = end;
    while (!placed_.empty() && placed_.front().sample < end) {
      const Change& change = placed_.front();
      const double toWrite = std::chrono::duration<double, std::milli>(now - change.due).count();
      figures_.dueToWriteMs.push_back(toWrite);
      if (delay >= 0 && figures_.rate > 0) {
        // The change's sample is (end - sample) before the last one written.
        const double ahead = static_cast<double>(delay - (end - change.sample));
        figures_.dueToSoundMs.push_back(toWrite + 1000.0 * ahead / figures_.rate);
      }
      placed_.pop_front();
    }
  }
  void Underran() override {
    const std::lock_guard lock(mutex_);
    ++figures_.underruns;
  }

  void Dropped(long delay) override {
    const std::lock_guard lock(mutex_);
    if (delay >= 0 && figures_.rate > 0) {
      figures_.droppedMs.push_back(1000.0 * static_cast<double>(delay) / figures_.rate);
    }
  }

  // How far ahead of the clock the stream is written at `now`: the time
  // until the clock reaches the tick of the last sample written. Within a
  // run only, where samples and ticks keep one pace from the last change
  // placed on.
  double WrittenAheadOfClockMs(Clock::time_point now) const {
    const std::lock_guard lock(mutex_);
    if (figures_.rate == 0) return 0;
    const double fromChange =
        1000.0 * static_cast<double>(writtenEnd_ - lastPlaced_.sample) / figures_.rate;
    return std::chrono::duration<double, std::milli>(lastPlaced_.due - now).count() + fromChange;
  }

  Figures Taken() const {
    const std::lock_guard lock(mutex_);
    return figures_;
  }

 private:
  struct Change {
    std::int64_t sample;
    Clock::time_point due;
  };
  static constexpr std::size_t kMaxMeasures = 8192;

  mutable std::mutex mutex_;
  std::deque<Change> placed_;
  Change lastPlaced_{};
  std::int64_t writtenEnd_ = 0;
  Figures figures_;
};

}  // namespace tavlo::bench
