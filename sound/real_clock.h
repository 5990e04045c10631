#pragma once
// The tone player's real clock: ticks of 1.7164 ms from absolute deadlines
// on the steady clock, which the player's own thread follows.
//
// That thread sleeps to the next tick at which something can change: the
// one at which the sounding segment has one tick left (the foreground rule
// may then hold) or the one at which it ends. A queued segment changes
// neither. At that deadline it carries out every step it owes, in order,
// just as after a late wake-up, so each tick keeps its length and place.
#include <chrono>
#include <condition_variable>

#include "sound/tick.h"
#include "sound/tone_clock.h"

namespace tavlo::sound {

class RealClock : public ToneClock {
 public:
  bool PassesByItself() const override { return true; }
  std::chrono::steady_clock::time_point BeginRun() override;
  std::chrono::steady_clock::duration SinceRunBegan() const override;
  void SleepUntil(Lock& lock, Ticks tick) override;
  void SleepUntilWoken(Lock& lock) override;
  void Wake() override;

 private:
  std::chrono::steady_clock::time_point runStart_{};
  std::condition_variable wake_;
};

}  // namespace tavlo::sound
