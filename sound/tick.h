#pragma once
// The tone player's unit of time: one tick is 1.7164 ms (582.61 per second).
#include <chrono>
#include <cstdint>

namespace tavlo::sound {

using Ticks = std::chrono::duration<std::int64_t, std::ratio<17164, 10000000>>;

// A whole number of ticks on the steady clock's own scale. Exact for a
// nanosecond clock: one tick is 1,716,400 ns.
inline std::chrono::steady_clock::duration ToSteady(Ticks ticks) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(ticks);
}

// The samples that `time` takes at `rate` samples per second, rounded down,
// and the time that `samples` take, rounded down.
inline std::int64_t TimeToSamples(std::chrono::microseconds time, std::int64_t rate) {
  return rate * time.count() / 1000000;
}
inline std::chrono::microseconds SamplesToTime(std::int64_t samples, std::int64_t rate) {
  return std::chrono::microseconds(samples * 1000000 / rate);
}

// The sample at which `tick` begins in a stream of `rate` samples per
// second that starts at tick 0, rounded to the nearest sample.
inline std::int64_t TickToSample(Ticks tick, std::int64_t rate) {
  constexpr std::int64_t kNum = Ticks::period::num;
  constexpr std::int64_t kDen = Ticks::period::den;
  return (tick.count() * kNum * rate + kDen / 2) / kDen;
}

}  // namespace tavlo::sound
