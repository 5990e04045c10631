#pragma once
// What the real-clock tests hold a player to: the ticks and returns of the
// same calls on the manual clock, with a generous bound on lateness.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "sound/music.h"
#include "sound/tick.h"
#include "tests/support/fakes.h"
#include "tests/support/manual_tone_player.h"

namespace tavlo::sound::testing {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Far above any honest lateness, even under a sanitizer on a busy machine.
constexpr Clock::duration kTolerance = 150ms;
constexpr auto kPatience = 20s;

struct Expected {
  std::vector<std::int64_t> returnTicks;
  std::vector<SoundedSegment> sounded;
};

inline Expected OnTheManualClock(const std::vector<std::string>& calls) {
  support::ThrowingFatal fatal;
  ManualTonePlayer manual(fatal);
  Expected expected;
  for (const auto& music : calls) {
    manual.PlayMusic(music);
    expected.returnTicks.push_back(manual.Now());
  }
  while (!manual.Idle()) manual.AdvanceTicks(1);
  expected.sounded = manual.Sounded();
  return expected;
}

// Plays the calls on a real-clock player and returns when each call returned.
inline std::vector<Clock::time_point> PlayAll(Music& player,
                                              const std::vector<std::string>& calls) {
  std::vector<Clock::time_point> returns;
  for (const auto& music : calls) {
    player.PlayMusic(music);
    returns.push_back(Clock::now());
  }
  return returns;
}

inline Clock::time_point DeadlineOf(Clock::time_point start, std::int64_t tick) {
  return start + ToSteady(Ticks{tick});
}

// Every call returns after the step of its tick on the manual clock, and
// not much later.
inline void ExpectReturnsOnTime(const std::vector<Clock::time_point>& returns,
                                const Expected& expected, Clock::time_point start) {
  ASSERT_EQ(returns.size(), expected.returnTicks.size());
  for (std::size_t i = 0; i < returns.size(); ++i) {
    const Clock::time_point ideal = DeadlineOf(start, expected.returnTicks[i]);
    if (expected.returnTicks[i] > 0) {
      EXPECT_GE(returns[i], ideal) << "call " << i;
    }
    EXPECT_LT(returns[i], ideal + kTolerance) << "call " << i;
  }
}

// The game's playback: rests and pads alternating.
inline const std::vector<std::string> kPlayback = {"l16", "n0", "c", "n0", "e", "n0",
                                                   "d",   "n0", "f", "n0", "c"};

}  // namespace tavlo::sound::testing
