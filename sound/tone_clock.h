#pragma once
// The time a tone player runs on, counted in ticks from the start of a run:
// a run begins when the player leaves idle (its tick 0 is that moment) and
// ends when it goes idle again; tick k begins k ticks after tick 0. Every
// call comes with the player's lock held; the sleeps release it meanwhile.
#include <chrono>
#include <cstdint>

#include <mutex>
#include "sound/tick.h"

namespace tavlo::sound {

class ToneClock {
 public:
  using Lock = std::unique_lock<std::mutex>;

  virtual ~ToneClock() = default;
  // True for a clock whose time passes by itself, which the player then
  // follows on a thread of its own; false for one that moves only when its
  // owner says.
  virtual bool PassesByItself() const = 0;
  // A run begins now. Returns the moment of its tick 0 on the steady clock,
  // from which the output schedules the run's sound.
  virtual std::chrono::steady_clock::time_point BeginRun() = 0;
  // How long ago the run began.
  virtual std::chrono::steady_clock::duration SinceRunBegan() const = 0;
  // Releases `lock` until tick `tick` of the run has begun or Wake is
  // called; may return earlier.
  virtual void SleepUntil(Lock& lock, Ticks tick) = 0;
  // Releases `lock` until Wake is called; may return earlier.
  virtual void SleepUntilWoken(Lock& lock) = 0;
  // Ends every sleep under way.
  virtual void Wake() = 0;
};

}  // namespace tavlo::sound
