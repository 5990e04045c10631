#pragma once
#include <cstdint>

namespace tavlo::console {

// Seconds since local midnight in whole hundredths, as single precision.
float TimeOfDayFrom(int hours, int minutes, int seconds, int hundredths);
// The same from the machine's local wall clock.
float TimeOfDay();

// The game's 24-bit linear congruential generator.
class RandomGenerator {
 public:
  static constexpr std::uint32_t kStartState = 0x050000;
  void SeedRandom(double seed);
  float NextRandom();

 private:
  std::uint32_t randomState_ = kStartState;
};

}  // namespace tavlo::console
