#include "sound/tone_player.h"

namespace tavlo::sound {

void TonePlayer::StartLocked(Lock& lock) {
  engine_.Start();
  Started(lock);
}

void TonePlayer::QueueSegment(const ToneSegment& segment) {
  Lock lock(mutex_);
  while (engine_.QueueFull()) {
    if (!engine_.Running()) StartLocked(lock);
    AwaitClockStep(lock);
  }
  engine_.Queue(segment);
}

void TonePlayer::PlayMusic(std::string_view music) {
  RunMusicString(music, settings_, fatal_, [this](const ToneSegment& s) { QueueSegment(s); });
  Lock lock(mutex_);
  // Whatever this call queued starts the player. Testing the queue rather
  // than this call's own segments also picks up segments that a string
  // ending in a fatal error left behind, which would otherwise never drain.
  if (!engine_.Running() && !engine_.QueueEmpty()) StartLocked(lock);
  if (!settings_.foreground) return;
  // The rule may hold for a single tick. A clock that wakes late steps
  // several ticks at once, and this thread may get the lock only after the
  // next step; so a step at which the rule held releases the call as well.
  const std::uint64_t releasesBefore = foregroundReleases_;
  while (!engine_.ForegroundMayReturn() && foregroundReleases_ == releasesBefore) {
    AwaitClockStep(lock);
  }
}

StepChange TonePlayer::StepClock() {
  const StepChange change = engine_.Step();
  if (engine_.ForegroundMayReturn()) ++foregroundReleases_;
  return change;
}

void TonePlayer::StopMusic() {
  Lock lock(mutex_);
  const bool wasRunning = engine_.Running();
  engine_.Stop();
  Stopped(lock, wasRunning);
}

}  // namespace tavlo::sound
