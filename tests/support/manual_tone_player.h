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
#include <functional>
#include <thread>
#include <vector>

#include "console/fatal_error.h"
#include "sound/tone_clock.h"
#include "sound/tone_output.h"
#include "sound/tone_player.h"

namespace tavlo::sound {

// A clock whose ticks pass only when told. Its tick t is the moment t ticks
// after the steady clock's epoch, so that the moments it hands out name
// ticks exactly. For one thread.
class ManualClock : public ToneClock {
 public:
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

// One segment as it sounded: from `startTick` for `ticks` ticks.
struct SoundedSegment {
  std::int64_t startTick;
  int hz;  // 0 = silence
  std::int64_t ticks;
  friend bool operator==(const SoundedSegment&, const SoundedSegment&) = default;
};

// An output that lists every tone and silence segment in order, on the
// manual clock's ticks. A segment is listed with its full length from the
// step that begins it; StopMusic cuts the one that sounds to the ticks it had.
class SegmentLog : public ToneOutput {
 public:
  const std::vector<SoundedSegment>& Sounded() const { return sounded_; }

  void Begin(std::chrono::steady_clock::time_point start) override;
  void Switch(Ticks tick, int hz) override;
  void Stepped(Ticks tick, Ticks settledThrough) override;
  void End(Ticks tick) override;

 private:
  void EndSoundingAt(Ticks tick);

  std::vector<SoundedSegment> sounded_;
  std::int64_t runStart_ = 0;
  bool sounding_ = false;  // the last segment listed belongs to the run under way
};

// The clock and the log that a manual player is built on; a base of it, so
// that they exist before the player and go after it.
struct ManualPlayerParts {
  ManualClock clock;
  SegmentLog log;
};

// The manual clock moves only when its owner says, so nothing follows it on
// a thread of its own: PlayMusic's waits and AdvanceTicks step it.
inline std::thread NoClockThread(std::function<void()>&&) { return {}; }

class ManualTonePlayer : private ManualPlayerParts, public TonePlayer {
 public:
  explicit ManualTonePlayer(console::FatalReporter& fatal)
      : TonePlayer(fatal, ManualPlayerParts::clock, ManualPlayerParts::log, NoClockThread) {}

  std::int64_t Now() const { return clock.Now(); }  // ticks let pass since construction
  // Lets n ticks pass (clock steps run if the player runs).
  void AdvanceTicks(std::int64_t n);
  const std::vector<SoundedSegment>& Sounded() const { return log.Sounded(); }
};

}  // namespace tavlo::sound
