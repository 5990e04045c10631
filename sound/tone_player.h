#pragma once
// PlayMusic and StopMusic over the tone player's state machine, for any
// clock. The clock is supplied by a subclass: a manual one for tests, a real
// one on its own thread for the game.
#include <cstdint>
#include <mutex>
#include <string_view>

#include "console/fatal_error.h"
#include "sound/music.h"
#include "sound/music_string.h"
#include "sound/tone_engine.h"

namespace tavlo::sound {

class TonePlayer : public Music {
 public:
  explicit TonePlayer(console::FatalReporter& fatal) : fatal_(fatal) {}

  // Queues the string's segments (waiting while the queue is full), starts
  // the player if it is idle, then waits by the foreground rule.
  void PlayMusic(std::string_view music) override;
  // Silences at once: drops the queue, zeroes both counters, goes idle.
  void StopMusic() override;

 protected:
  using Lock = std::unique_lock<std::mutex>;

  // Returns once at least one clock step has run, or spuriously; `lock`
  // holds mutex_ on entry and again on return. Only called while running.
  virtual void AwaitClockStep(Lock& lock) = 0;
  // The player has just gone from idle to running (lock held).
  virtual void Started(Lock& lock) = 0;
  // StopMusic has just run on the state (lock held); `wasRunning` tells
  // whether anything was sounding.
  virtual void Stopped(Lock& lock, bool wasRunning) = 0;

  // One clock step (lock held). Every clock steps through here, so that a
  // step after which the foreground rule holds releases the calls waiting on
  // it, even if they only run after later steps have made it false again.
  StepChange StepClock();

  // Everything the clock and the game thread share; guarded by mutex_.
  mutable std::mutex mutex_;
  ToneEngine engine_;

 private:
  void QueueSegment(const ToneSegment& segment);
  void StartLocked(Lock& lock);

  console::FatalReporter& fatal_;
  MusicSettings settings_;  // the game thread's alone
  // Counts the clock steps after which the foreground rule held.
  std::uint64_t foregroundReleases_ = 0;
};

}  // namespace tavlo::sound
