#include "tests/support/manual_tone_player.h"

#include <algorithm>

#include "sound/tick.h"

namespace tavlo::sound {

using std::chrono::steady_clock;

steady_clock::time_point ManualClock::BeginRun() {
  runStart_ = now_;
  return steady_clock::time_point{} + ToSteady(Ticks{now_});
}

steady_clock::duration ManualClock::SinceRunBegan() const {
  return ToSteady(Ticks{now_ - runStart_});
}

void ManualClock::SleepUntil(Lock&, Ticks tick) { now_ = std::max(now_, runStart_ + tick.count()); }

void ManualTonePlayer::AdvanceTicks(std::int64_t n) {
  clock.Advance(n);
  Idle();  // every entry first carries out the steps that have come due
}

}  // namespace tavlo::sound
