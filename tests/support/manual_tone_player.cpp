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

void SegmentLog::Begin(steady_clock::time_point start) {
  runStart_ = std::chrono::floor<Ticks>(start.time_since_epoch()).count();
}

void SegmentLog::Switch(Ticks tick, int hz) {
  EndSoundingAt(tick);
  sounded_.push_back({runStart_ + tick.count(), hz, 0});
  sounding_ = true;
}

void SegmentLog::Stepped(Ticks, Ticks settledThrough) {
  if (sounding_)
    sounded_.back().ticks = runStart_ + settledThrough.count() + 1 - sounded_.back().startTick;
}

void SegmentLog::End(Ticks tick) {
  EndSoundingAt(tick);
  sounding_ = false;
}

void SegmentLog::EndSoundingAt(Ticks tick) {
  if (sounding_) sounded_.back().ticks = runStart_ + tick.count() - sounded_.back().startTick;
}

void ManualTonePlayer::AdvanceTicks(std::int64_t n) {
  clock.Advance(n);
  Idle();  // every entry first carries out the steps that have come due
}

}  // namespace tavlo::sound
