#pragma once
// What the player hears, told from a recording of the sink with no clock
// shared between the two: StopMusic silences at once, so a tone cut
// kCutTicks after its clock step is heard for that long less its latency.
// Shared by the heard-latency benchmark and the real-sound check.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "sound/tick.h"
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

// When a tone whose clock step is tick `onset` of the run that began at
// `runStart` is cut.
inline std::chrono::steady_clock::time_point CutTime(std::chrono::steady_clock::time_point runStart,
                                                     std::int64_t onset) {
  return runStart + sound::ToSteady(sound::Ticks{onset + kCutTicks});
}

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
