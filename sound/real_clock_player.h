#pragma once
// The tone player on the real clock: a thread that takes ticks of 1.7164 ms
// from absolute deadlines on the steady clock and passes every change on to
// a sound output.
//
// The thread sleeps to the next tick at which something can change: the
// one at which the sounding segment has one tick left (the foreground rule
// may then hold) or the one at which it ends. A queued segment changes
// neither. At that deadline it carries out every step it owes, in order,
// just as after a late wake-up, so each tick keeps its length and place.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <thread>

#include "console/fatal_error.h"
#include "sound/tone_output.h"
#include "sound/tone_player.h"

namespace tavlo::sound {

class RealClockTonePlayer : public TonePlayer {
 public:
  RealClockTonePlayer(console::FatalReporter& fatal, std::unique_ptr<ToneOutput> output);
  ~RealClockTonePlayer() override;
  RealClockTonePlayer(const RealClockTonePlayer&) = delete;
  RealClockTonePlayer& operator=(const RealClockTonePlayer&) = delete;

  bool Idle() const;

 protected:
  void AwaitClockStep(Lock& lock) override;
  void Started(Lock& lock) override;
  void Stopped(Lock& lock, bool wasRunning) override;

 private:
  void ClockLoop();
  std::chrono::steady_clock::time_point Deadline(std::int64_t tick) const;
  void StepOwedTicks(std::chrono::steady_clock::time_point now);

  std::unique_ptr<ToneOutput> output_;
  // Guarded by mutex_ like the engine.
  std::chrono::steady_clock::time_point runStart_{};
  std::int64_t runTick_ = 0;   // the last tick of this run whose step has run
  std::int64_t nextWake_ = 1;  // the next tick at which something can change
  bool shutdown_ = false;
  std::condition_variable wakeClock_;  // PlayMusic, StopMusic and shutdown
  std::condition_variable stepped_;    // every batch of clock steps
  std::thread clock_;                  // last, so it starts after the rest
};

}  // namespace tavlo::sound
