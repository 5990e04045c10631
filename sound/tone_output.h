#pragma once
// What the tone player tells the sound output as its clock steps. Calls come
// from whichever thread steps the clock (the player's clock thread, or the
// game's while PlayMusic waits), one at a time with the player's lock held,
// so an output only notes them down and returns at once; it never blocks and
// never calls back.
//
// Ticks count from the start of a run: a run begins when the player leaves
// idle (tick 0 is that moment) and ends when it goes idle again. Within a run
// the calls come in tick order.
#include <chrono>
#include <cstdint>

#include "sound/tick.h"

namespace tavlo::sound {

class ToneOutput {
 public:
  virtual ~ToneOutput() = default;
  // A run begins; its tick 0 is `start`, tick k is start + k ticks.
  virtual void Begin(std::chrono::steady_clock::time_point start) = 0;
  // From the start of `tick` on: a tone of `hz` Hz, or silence for 0.
  virtual void Switch(Ticks tick, int hz) = 0;
  // The clock has stepped every tick through `tick`, and what sounds is
  // settled through `settledThrough` (>= tick): the segment that sounds goes
  // on at least that long, whatever is queued meanwhile. Only StopMusic can
  // cut it short.
  virtual void Stepped(Ticks tick, Ticks settledThrough) = 0;
  // The run ends: silence from the start of `tick` on. The step that finds
  // the queue dry reports this instead of Stepped; after StopMusic, `tick`
  // is the one after the tick that was under way.
  virtual void End(Ticks tick) = 0;
};

// For machines without a sound device.
class SilentOutput : public ToneOutput {
 public:
  void Begin(std::chrono::steady_clock::time_point) override {}
  void Switch(Ticks, int) override {}
  void Stepped(Ticks, Ticks) override {}
  void End(Ticks) override {}
};

}  // namespace tavlo::sound
