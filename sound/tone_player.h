#pragma once
// PlayMusic and StopMusic: the tone player's state machine driven by a
// clock and heard through an output, both handed in.
//
// Whoever waits on the clock also steps it: PlayMusic's waits, and, for a
// clock whose time passes by itself, the player's own clock thread, which
// keeps the output told while the game does something else. Every entry
// first carries out the steps the clock owes, so that the player is where
// the tick under way puts it even if no thread has stepped it yet. A player
// whose clock thread cannot start therefore keeps its pace, in silence.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>

#include "base/fatal_error.h"
#include "sound/music.h"
#include "sound/music_string.h"
#include "sound/tone_clock.h"
#include "sound/tone_engine.h"
#include "sound/tone_output.h"

namespace tavlo::sound {

// How the game thread sleeps while PlayMusic waits on a clock that passes by
// itself: until the moment given, or less. The program hands in one that
// keeps the keyboard and the screen served meanwhile.
using BusyWait = std::function<void(std::chrono::steady_clock::time_point)>;

class TonePlayer : public Music {
 public:
  // `clock` and `output` must outlive the player. A clock whose time passes
  // by itself is followed by a thread of the player's own; `busyWait` is for
  // such a clock alone, and without one PlayMusic's waits sleep on the clock.
  TonePlayer(base::FatalReporter& fatal, ToneClock& clock, ToneOutput& output, BusyWait busyWait);
  ~TonePlayer() override;
  TonePlayer(const TonePlayer&) = delete;
  TonePlayer& operator=(const TonePlayer&) = delete;

  // Queues the string's segments (waiting while the queue is full), starts
  // the player if it is idle, then waits by the foreground rule. A string
  // that breaks the rules ends in the fatal error once the segments of the
  // commands before the bad one are queued; they stay queued, not started.
  void PlayMusic(std::string_view music) override;
  // Silences at once: drops the queue, zeroes both counters, goes idle.
  void StopMusic() override;
  bool Idle();

 private:
  using Lock = ToneClock::Lock;

  Lock LockCaughtUp();
  void Start();
  // Tells the output of a segment as it is queued in a run, at the tick at
  // which it will begin: the output may then render it ahead of the clock.
  void Announce(const ToneSegment& segment);
  void TellSettled();
  void AwaitForegroundRule(Lock& lock);
  void AwaitNextStep(Lock& lock);
  // Carries out the steps of the ticks that have begun, and tells the output.
  void StepDueTicks();
  void FollowClock();

  base::FatalReporter& fatal_;
  MusicSettings settings_;  // the game thread's alone
  BusyWait busyWait_;       // the game thread's alone
  ToneClock& clock_;
  SilentOutput silence_;
  ToneOutput* output_;  // the one handed in, or silence_ without a clock thread

  // Everything the clock thread and the game thread share; guarded by mutex_.
  std::mutex mutex_;
  ToneEngine engine_;
  std::int64_t runTick_ = 0;   // the last tick of this run whose step has run
  std::int64_t nextWake_ = 1;  // the next tick at which a step can change something
  std::int64_t queueEnd_ = 1;  // the tick at which what is queued in this run ends
  // Counts the clock steps after which the foreground rule held.
  std::uint64_t foregroundReleases_ = 0;
  bool shutdown_ = false;

  std::thread clockThread_;  // last, so it starts after the rest
};

}  // namespace tavlo::sound
