#pragma once
// The tone player on the real clock: ticks of 1.7164 ms from absolute
// deadlines on the steady clock, followed by the player's own thread, with
// every change passed on to a sound output.
//
// The thread sleeps to the next tick at which something can change: the
// one at which the sounding segment has one tick left (the foreground rule
// may then hold) or the one at which it ends. A queued segment changes
// neither. At that deadline it carries out every step it owes, in order,
// just as after a late wake-up, so each tick keeps its length and place.
#include <chrono>
#include <condition_variable>
#include <memory>

#include "base/fatal_error.h"
#include "sound/tone_clock.h"
#include "sound/tone_output.h"
#include "sound/tone_player.h"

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

// The clock and the output that a real-clock player is built on; a base of
// it, so that they exist before the player and go after it.
struct RealClockPlayerParts {
  RealClock clock;
  std::unique_ptr<ToneOutput> output;
};

class RealClockTonePlayer : private RealClockPlayerParts, public TonePlayer {
 public:
  RealClockTonePlayer(base::FatalReporter& fatal, std::unique_ptr<ToneOutput> output);
};

}  // namespace tavlo::sound
