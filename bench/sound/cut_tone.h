#pragma once
// What the player hears, told from a recording of the sink with no clock
// shared between the two: StopMusic silences at once, so a tone cut
// kCutTicks after its clock step is heard for that long less its latency.
// Shared by the heard-latency benchmark and the real-sound check.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sound/tick.h"
#include "sound/tone_output.h"
#include "tests/support/fakes.h"
#include "tests/support/manual_tone_player.h"

namespace tavlo::bench {

// 63 ticks: 108.1 ms, as a wrong pad and "n" typed at once after it.
inline constexpr std::int64_t kCutTicks = 63;

inline double CutMs() {
  return std::chrono::duration<double, std::milli>(sound::Ticks{kCutTicks}).count();
}

// The latency of a cut tone recorded `heardSamples` long at `rate`.
inline double CutToneLatencyMs(std::int64_t heardSamples, unsigned rate) {
  return CutMs() - static_cast<double>(heardSamples) * 1000.0 / rate;
}

// The output, passed through, with the start of the latest run noted: the
// clock step of its tick 0.
class RunStartTap : public sound::ToneOutput {
 public:
  using Clock = std::chrono::steady_clock;
  explicit RunStartTap(std::unique_ptr<sound::ToneOutput> inner) : inner_(std::move(inner)) {}
  void Begin(Clock::time_point start) override {
    start_.store(start.time_since_epoch().count());
    inner_->Begin(start);
  }
  void Switch(std::int64_t tick, int hz) override { inner_->Switch(tick, hz); }
  void Stepped(std::int64_t tick, std::int64_t settled) override { inner_->Stepped(tick, settled); }
  void End(std::int64_t tick) override { inner_->End(tick); }
  Clock::time_point Start() const { return Clock::time_point(Clock::duration(start_.load())); }
  // When a tone whose clock step is tick `onset` of the current run is cut.
  Clock::time_point CutTime(std::int64_t onset) const {
    return Start() + sound::ToSteady(sound::Ticks{onset + kCutTicks});
  }

 private:
  std::unique_ptr<sound::ToneOutput> inner_;
  std::atomic<Clock::rep> start_{0};
};

// The tick at which the `index`th tone of these calls begins, by the manual
// clock.
inline std::int64_t OnsetTick(const std::vector<std::string>& calls, std::size_t index) {
  support::ThrowingFatal fatal;
  sound::ManualTonePlayer ideal(fatal);
  for (const auto& call : calls) ideal.PlayMusic(call);
  while (!ideal.Idle()) ideal.AdvanceTicks(1);
  std::size_t seen = 0;
  for (const auto& segment : ideal.Sounded()) {
    if (segment.hz == 0) continue;
    if (seen++ == index) return segment.startTick;
  }
  std::abort();  // fewer tones than asked for: a broken measurement
}

}  // namespace tavlo::bench
