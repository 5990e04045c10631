#pragma once
// The tone player on a manual clock: no thread and no sleeping. Time passes
// only through AdvanceTicks and through PlayMusic's own waits, which step
// the clock inline until the call may return.
//
// Time model: Now() counts the ticks let pass since construction. Letting a
// tick pass makes Now() one larger and, if the player runs, carries out the
// clock step of that tick. A call made while the player is idle at Now() == T
// starts it, so its first segment begins at the step of tick T + 1. A
// segment of d ticks that begins at tick S sounds through ticks S .. S+d-1;
// the next one begins at S + d.
#include <cstdint>
#include <string_view>
#include <vector>

#include "console/fatal_error.h"
#include "sound/tone_player.h"

namespace tavlo::sound {

// One segment as it sounded: from `startTick` for `ticks` ticks.
struct SoundedSegment {
  std::int64_t startTick;
  int hz;  // 0 = silence
  std::int64_t ticks;
  friend bool operator==(const SoundedSegment&, const SoundedSegment&) = default;
};

class ManualTonePlayer : public TonePlayer {
 public:
  explicit ManualTonePlayer(console::FatalReporter& fatal);
  void PlayMusic(std::string_view music) override;  // waits by stepping the clock inline
  void StopMusic() override;
  std::int64_t Now() const;           // ticks stepped so far since construction
  void AdvanceTicks(std::int64_t n);  // lets n ticks pass (clock steps run if the player runs)
  bool Idle() const;
  // Every tone and silence segment taken from the queue, in order. A segment
  // is listed with its full length from the step that begins it; StopMusic
  // cuts the one that sounds to the ticks it had.
  const std::vector<SoundedSegment>& Sounded() const;
  // The player's counters, for tests of the state machine.
  std::uint16_t TicksLeft() const;
  std::uint16_t WaitingNotes() const;

 protected:
  void AwaitClockStep(Lock& lock) override;
  void Started(Lock& lock) override;
  void Stopped(Lock& lock, bool wasRunning) override;

 private:
  void TickLocked();

  std::int64_t now_ = 0;
  std::vector<SoundedSegment> sounded_;
};

}  // namespace tavlo::sound
