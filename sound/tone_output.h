#pragma once
// What the tone player tells the sound output: each segment as it is queued,
// and the clock's steps. Calls come from the game's thread (PlayMusic
// queueing, or stepping the clock while it waits) and the player's clock
// thread, one at a time with the player's lock held, so an output only notes
// them down and returns at once; it never blocks and never calls back.
//
// Ticks count from the start of a run: a run begins when the player leaves
// idle (tick 0 is that moment) and ends when it goes idle again. Segments are
// told in the order they sound, ahead of the clock, so that an output may
// render them before their ticks come.
#include <chrono>
#include <cstdint>

#include "sound/tick.h"

namespace tavlo::sound {

class ToneOutput {
 public:
  virtual ~ToneOutput() = default;
  // A run begins; its tick 0 is `start`, tick k is start + k ticks.
  virtual void Begin(std::chrono::steady_clock::time_point start) = 0;
  // From the start of `tick` on: a tone of `hz` Hz, or silence for 0. Told
  // when the segment is queued (or the run begins), before its tick comes.
  virtual void Switch(Ticks tick, int hz) = 0;
  // The clock has stepped every tick through `tick`, and what sounds is
  // settled through `settledThrough` (>= tick): all that is queued sounds
  // as told, unless StopMusic cuts it short. Also told, with the same
  // `tick`, when more is queued. The sound outputs need only what is
  // settled (they render ahead of the clock and keep time by it); `tick`
  // is how the player's clock steps are seen from outside it, by the
  // tests that check them against the clock.
  virtual void Stepped(Ticks tick, Ticks settledThrough) = 0;
  // The run ends: silence from the start of `tick` on. The step that finds
  // the queue dry reports this instead of Stepped; after StopMusic, `tick`
  // is the one after the tick that was under way, and whatever was told
  // from there on never sounds.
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
