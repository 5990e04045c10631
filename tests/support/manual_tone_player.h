#pragma once
// The tone player on a manual clock: no thread and no sleeping. Time passes
// only through AdvanceTicks and through PlayMusic's own waits, which move
// the clock on to the next tick that matters and step it inline.
//
// Time model: Now() counts the ticks let pass since construction. Letting a
// tick pass makes Now() one larger and, if the player runs, carries out the
// clock step of that tick. A call made while the player is idle at Now() == T
// starts it, so its first segment begins at the step of tick T + 1. A
// segment of d ticks that begins at tick S sounds through ticks S .. S+d-1;
// the next one begins at S + d.
#include <chrono>
#include <cstdint>
#include <vector>

#include "base/fatal_error.h"
#include "sound/tone_clock.h"
#include "sound/tone_output.h"
#include "sound/tone_player.h"
#include "tests/support/recording_output.h"

namespace tavlo::sound {

// A clock whose ticks pass only when told. Its tick t is the moment t ticks
// after the steady clock's epoch, so that the moments it hands out name
// ticks exactly. For one thread.
class ManualClock : public ToneClock {
 public:
  // Nothing follows it on a thread: PlayMusic's waits and Advance move it.
  bool PassesByItself() const override { return false; }
  std::int64_t Now() const { return now_; }
  void Advance(std::int64_t ticks) { now_ += ticks; }

  std::chrono::steady_clock::time_point BeginRun() override;
  std::chrono::steady_clock::duration SinceRunBegan() const override;
  // Nothing else can move the time, so the sleeper moves it itself.
  void SleepUntil(Lock& lock, Ticks tick) override;
  void SleepUntilWoken(Lock&) override {}
  void Wake() override {}

 private:
  std::int64_t now_ = 0;
  std::int64_t runStart_ = 0;
};

// The clock and the recording that a manual player is built on; a base of
// it, so that they exist before the player and go after it.
struct ManualPlayerParts {
  ManualClock clock;
  RecordingOutput log;
};

class ManualTonePlayer : private ManualPlayerParts, public TonePlayer {
 public:
  explicit ManualTonePlayer(base::FatalReporter& fatal)
      : TonePlayer(fatal, ManualPlayerParts::clock, ManualPlayerParts::log, {}) {}

  std::int64_t Now() const { return clock.Now(); }  // ticks let pass since construction
  // Lets n ticks pass (clock steps run if the player runs).
  void AdvanceTicks(std::int64_t n);
  // Every segment so far, on the manual clock's ticks.
  std::vector<SoundedSegment> Sounded() const { return log.Sounded(); }
};

}  // namespace tavlo::sound
