#include "console/random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>

namespace tavlo::console {
namespace {

// The generator's state, read from the value it gives next: a step
// multiplies the state by an odd number, which has an inverse modulo 2^24.
std::uint32_t StateOf(RandomGenerator generator) {
  constexpr std::uint32_t kMultiplier = 0xFD43FD;
  constexpr std::uint32_t kIncrement = 0xC39EC3;
  // Newton's iteration: each round doubles the low bits that are right,
  // from the 3 of an odd number's own square.
  std::uint32_t inverse = kMultiplier;
  for (int round = 0; round < 4; ++round) inverse *= 2 - kMultiplier * inverse;
  const auto next = static_cast<std::uint32_t>(generator.NextRandom() * 16777216.0f);
  return ((next - kIncrement) * inverse) & 0xFFFFFFu;
}

TEST(TimeOfDay, IsHundredthsSinceMidnightInSinglePrecision) {
  EXPECT_EQ(TimeOfDayFrom(0, 0, 0, 0), 0.0f);
  EXPECT_EQ(TimeOfDayFrom(12, 0, 0, 0), 43200.0f);
  // Near 45296 floats are 1/256 apart, so .78 rounds to 200/256 = .78125.
  EXPECT_EQ(TimeOfDayFrom(12, 34, 56, 78), 45296.78125f);
  EXPECT_EQ(TimeOfDayFrom(23, 59, 59, 99), 86399.9921875f);
  EXPECT_EQ(TimeOfDayFrom(0, 0, 0, 1), 0.01f);
}

TEST(TimeOfDay, ReadsTheLocalWallClock) {
  // A zone three hours east of UTC, so that local time and UTC differ.
  const char* const oldZone = std::getenv("TZ");
  const std::string saved = oldZone ? oldZone : "";
  // POSIX counts offsets west of UTC as positive, so -3 means three hours east.
  setenv("TZ", "XYZ-3", 1);
  tzset();
  const long expected = (static_cast<long>(std::time(nullptr)) + 3L * 3600L) % 86400L;
  const float now = TimeOfDay();
  if (oldZone)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();

  EXPECT_GE(now, 0.0f);
  EXPECT_LT(now, 86400.0f);
  double apart = std::abs(static_cast<double>(now) - static_cast<double>(expected));
  // 86399.5 against 0.5 differs by 86399, which folds to 1 second.
  if (apart > 43200.0) apart = 86400.0 - apart;  // read across midnight
  EXPECT_LT(apart, 2.0);
}

TEST(Random, StartsAtItsStartState) {
  RandomGenerator random;
  EXPECT_EQ(StateOf(random), 0x050000u);
  EXPECT_EQ(random.NextRandom(), 0.7055475115776062f);
  EXPECT_EQ(StateOf(random), 11837123u);
}

TEST(Random, SeedAtNoonGivesTheKnownSequence) {
  RandomGenerator random;
  random.SeedRandom(43200.0);
  EXPECT_EQ(StateOf(random), 0x58E500u);
  const struct {
    float value;
    std::uint32_t state;
  } expected[] = {{0.5505334734916687f, 0x8CEFC3},
                  {0.5140911340713501f, 0x839B7A},
                  {0.09064227342605591f, 0x173455}};
  for (const auto& step : expected) {
    EXPECT_EQ(random.NextRandom(), step.value);
    EXPECT_EQ(StateOf(random), step.state);
  }
}

TEST(Random, SeedingReplacesBits8To23Only) {
  RandomGenerator random;
  random.SeedRandom(0.0);
  EXPECT_EQ(StateOf(random), 0u);
  EXPECT_EQ(random.NextRandom(), 12820163.0f / 16777216.0f);

  random.SeedRandom(1.0);  // pattern 3FF0000000000000: low byte of the state stays
  EXPECT_EQ(StateOf(random), 0x3FF000u | (12820163u & 0xFFu));
  random.SeedRandom(-43200.0);  // the sign bit reaches the seed
  EXPECT_EQ(StateOf(random) >> 8, 0x58E5u ^ 0x8000u);
}

TEST(Random, ValuesAreExactMultiplesBelowOne) {
  RandomGenerator random;
  for (int i = 0; i < 1000; ++i) {
    const float value = random.NextRandom();
    ASSERT_LT(value, 1.0f);
    ASSERT_EQ(static_cast<std::uint32_t>(value * 16777216.0f), StateOf(random));
    ASSERT_EQ(static_cast<std::uint32_t>(value * 4.0f), StateOf(random) >> 22);
  }
}

}  // namespace
}  // namespace tavlo::console
