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
  while (!engine_.ForegroundMayReturn()) AwaitClockStep(lock);
}

void TonePlayer::StopMusic() {
  Lock lock(mutex_);
  const bool wasRunning = engine_.Running();
  engine_.Stop();
  Stopped(lock, wasRunning);
}

}  // namespace tavlo::sound
