/*
 * Turns tick numbers into absolute deadlines counted from runStart_, so BeginRun must come before
 * SleepUntil.
 */
#include "sound/real_clock.h"

namespace tavlo::sound {

using std::chrono::steady_clock;

steady_clock::time_point RealClock::BeginRun() {
  runStart_ = steady_clock::now();
  return runStart_;
}

steady_clock::duration RealClock::SinceRunBegan() const { return steady_clock::now() - runStart_; }

void RealClock::SleepUntil(Lock& lock, Ticks tick) {
  // Can return early, after Wake or spuriously, so the caller must check again.
  wake_.wait_until(lock, runStart_ + ToSteady(Ticks{tick}));
}

void RealClock::SleepUntilWoken(Lock& lock) { wake_.wait(lock); }

void RealClock::Wake() { wake_.notify_all(); }

}  // namespace tavlo::sound
