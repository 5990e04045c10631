#include "console/random.h"

#include <bit>
#include <ctime>

namespace tavlo::console {

float TimeOfDayFrom(int hours, int minutes, int seconds, int hundredths) {
  const long whole = ((hours * 60L + minutes) * 60L + seconds) * 100L + hundredths;
  // The quotient in double precision is close enough to the exact one that
  // rounding it to single precision gives the nearest single-precision number.
  return static_cast<float>(static_cast<double>(whole) / 100.0);
}

float TimeOfDay() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const time_t seconds = now.tv_sec;
  tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return 0.0f;
  // A leap second would reach 86,400; it counts as the second before.
  const int second = local.tm_sec > 59 ? 59 : local.tm_sec;
  return TimeOfDayFrom(local.tm_hour, local.tm_min, second,
                       static_cast<int>(now.tv_nsec / 10'000'000));
}

void RandomGenerator::SeedRandom(double seed) {
  const std::uint64_t pattern = std::bit_cast<std::uint64_t>(seed);
  const std::uint32_t a = static_cast<std::uint32_t>(pattern >> 32) & 0xFFFFu;
  const std::uint32_t b = static_cast<std::uint32_t>(pattern >> 48) & 0xFFFFu;
  randomState_ = (randomState_ & 0xFFu) | ((a ^ b) << 8);
}

float RandomGenerator::NextRandom() {
  constexpr std::uint64_t kMultiplier = 0xFD43FD;
  constexpr std::uint64_t kIncrement = 0xC39EC3;
  randomState_ = static_cast<std::uint32_t>((randomState_ * kMultiplier + kIncrement) & 0xFFFFFFu);
  // Exact: the state has 24 bits and the divisor is a power of two.
  return static_cast<float>(randomState_) / 16777216.0f;
}

}  // namespace tavlo::console
