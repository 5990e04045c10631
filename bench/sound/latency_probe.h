#pragma once
// A probe that measures the sound output's latency from outside it: it
// wraps the output, to see the clock's changes of tone and when each is due,
// and the PCM stream under it, to see the samples written, the device's
// delay, the underruns recovered and what a drop discards. For every change
// between sound and silence it takes the time from its tick's deadline to
// its first sample leaving for the device, and on to its sound leaving the
// device by the device's delay report. Used by the benchmarks and the
// real-sound check only; the writer knows nothing of it.
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "sound/pcm_stream.h"
#include "sound/tick.h"
#include "sound/tone_output.h"

namespace tavlo::bench {

class LatencyProbe {
 public:
  using Clock = std::chrono::steady_clock;
  using Opener = std::function<std::unique_ptr<sound::PcmStream>()>;

  struct Figures {
    unsigned rate = 0;
    std::vector<double> dueToWriteMs;
    std::vector<double> dueToSoundMs;
    long underruns = 0;
    std::vector<double> droppedMs;  // what StopMusic dropped from the stream
  };

  // The stream that `open` gives, watched.
  Opener Watching(Opener open) {
    return [this, open = std::move(open)]() -> std::unique_ptr<sound::PcmStream> {
      std::unique_ptr<sound::PcmStream> stream = open();
      if (!stream) return nullptr;
      Opened(stream->Rate());
      return std::make_unique<WatchedPcm>(std::move(stream), *this);
    };
  }
  // The output, watched: the probe must outlive it.
  std::unique_ptr<sound::ToneOutput> Watching(std::unique_ptr<sound::ToneOutput> output) {
    return std::make_unique<WatchedOutput>(std::move(output), *this);
  }

  // How far ahead of the clock the stream is written at `now`: the time
  // until the clock reaches the tick of the last sample written. Within a
  // run only, where samples and ticks keep one pace from the last change
  // written on.
  double WrittenAheadOfClockMs(Clock::time_point now) const {
    const std::lock_guard lock(mutex_);
    if (figures_.rate == 0) return 0;
    const double fromChange =
        1000.0 * static_cast<double>(written_ - lastChange_.sample) / figures_.rate;
    return std::chrono::duration<double, std::milli>(lastChange_.due - now).count() + fromChange;
  }

  // Tick 0 of the latest run, on the steady clock.
  Clock::time_point RunStart() const {
    const std::lock_guard lock(mutex_);
    return runStart_;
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

  class WatchedOutput : public sound::ToneOutput {
   public:
    WatchedOutput(std::unique_ptr<sound::ToneOutput> inner, LatencyProbe& probe)
        : inner_(std::move(inner)), probe_(probe) {}
    void Begin(Clock::time_point start) override {
      start_ = start;
      probe_.RunBegan(start);
      inner_->Begin(start);
    }
    void Switch(sound::Ticks tick, int hz) override {
      Changed(tick, hz != 0);
      inner_->Switch(tick, hz);
    }
    void Stepped(sound::Ticks tick, sound::Ticks settled) override {
      inner_->Stepped(tick, settled);
    }
    void End(sound::Ticks tick) override {
      Changed(tick, false);
      inner_->End(tick);
    }

   private:
    // Only a change between sound and silence shows in the samples.
    void Changed(sound::Ticks tick, bool sounding) {
      if (sounding == sounding_) return;
      sounding_ = sounding;
      probe_.Due(start_ + sound::ToSteady(tick));
    }
    std::unique_ptr<sound::ToneOutput> inner_;
    LatencyProbe& probe_;
    Clock::time_point start_{};
    bool sounding_ = false;
  };

  class WatchedPcm : public sound::PcmStream {
   public:
    WatchedPcm(std::unique_ptr<sound::PcmStream> inner, LatencyProbe& probe)
        : inner_(std::move(inner)), probe_(probe) {}
    unsigned Rate() const override { return inner_->Rate(); }
    long Capacity() const override { return inner_->Capacity(); }
    long Queued() override { return inner_->Queued(); }
    long Write(const std::int16_t* samples, long count) override {
      const long written = inner_->Write(samples, count);
      if (written > 0) probe_.Written(samples, written, inner_->Delay(), Clock::now());
      return written;
    }
    bool Recover(long error) override {
      if (error != -EAGAIN) probe_.Underran();
      return inner_->Recover(error);
    }
    void Drop() override {
      probe_.Dropping(inner_->Delay());
      inner_->Drop();
    }
    long Delay() override { return inner_->Delay(); }

   private:
    std::unique_ptr<sound::PcmStream> inner_;
    LatencyProbe& probe_;
  };

  void RunBegan(Clock::time_point start) {
    const std::lock_guard lock(mutex_);
    runStart_ = start;
  }
  void Opened(unsigned rate) {
    const std::lock_guard lock(mutex_);
    figures_.rate = rate;
  }
  void Due(Clock::time_point due) {
    const std::lock_guard lock(mutex_);
    if (due_.size() < kMaxMeasures) due_.push_back(due);
  }
  // Every sample before written_ has now left for the device, which holds
  // `delay` samples ahead of what it plays (-1 or 0 when it does not tell).
  void Written(const std::int16_t* samples, long count, long delay, Clock::time_point now) {
    const std::lock_guard lock(mutex_);
    for (long i = 0; i < count; ++i, ++written_) {
      const bool sounding = samples[i] != 0;
      if (sounding) lastSounding_ = written_;
      if (sounding == sounding_) continue;
      sounding_ = sounding;
      if (due_.empty()) continue;
      Measure({written_, due_.front()}, count - i, delay, now);
      due_.pop_front();
    }
  }
  // The change's sample is `fromEnd` before the end of what was written.
  void Measure(const Change& change, long fromEnd, long delay, Clock::time_point now) {
    lastChange_ = change;
    const double toWrite = std::chrono::duration<double, std::milli>(now - change.due).count();
    figures_.dueToWriteMs.push_back(toWrite);
    // Just after a write PulseAudio's plugin may say 0 until the server has
    // reported back: that is not told either.
    if (delay > 0 && figures_.rate > 0) {
      const double ahead = static_cast<double>(delay - fromEnd);
      figures_.dueToSoundMs.push_back(toWrite + 1000.0 * ahead / figures_.rate);
    }
  }
  void Underran() {
    const std::lock_guard lock(mutex_);
    ++figures_.underruns;
  }
  // A drop of sound (StopMusic's), not of the silence a hold ends on.
  void Dropping(long delay) {
    const std::lock_guard lock(mutex_);
    if (delay <= 0 || figures_.rate == 0 || lastSounding_ < written_ - delay) return;
    figures_.droppedMs.push_back(1000.0 * static_cast<double>(delay) / figures_.rate);
    // The drop is the cut tone's change to silence: what follows starts there.
    if (sounding_ && !due_.empty()) due_.pop_front();
    sounding_ = false;
  }

  mutable std::mutex mutex_;
  std::deque<Clock::time_point> due_;  // changes the clock made, not yet written
  std::int64_t lastSounding_ = -1;     // the last sample written that sounds
  bool sounding_ = false;
  std::int64_t written_ = 0;
  Change lastChange_{};
  Clock::time_point runStart_{};
  Figures figures_;
};

}  // namespace tavlo::bench
