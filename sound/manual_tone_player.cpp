/*
 * Counts ticks under the lock and logs each segment a clock step begins; PlayMusic's waits and
 * AdvanceTicks both come down to TickLocked.
 */
#include "sound/manual_tone_player.h"

#include <algorithm>

namespace tavlo::sound {

ManualTonePlayer::ManualTonePlayer(console::FatalReporter& fatal) : TonePlayer(fatal) {}

void ManualTonePlayer::PlayMusic(std::string_view music) { TonePlayer::PlayMusic(music); }

void ManualTonePlayer::StopMusic() { TonePlayer::StopMusic(); }

std::int64_t ManualTonePlayer::Now() const {
  const Lock lock(mutex_);
  return now_;
}

void ManualTonePlayer::AdvanceTicks(std::int64_t n) {
  const Lock lock(mutex_);
  for (std::int64_t i = 0; i < n; ++i) TickLocked();
}

bool ManualTonePlayer::Idle() const {
  const Lock lock(mutex_);
  return !engine_.Running();
}

const std::vector<SoundedSegment>& ManualTonePlayer::Sounded() const { return sounded_; }

std::uint16_t ManualTonePlayer::TicksLeft() const {
  const Lock lock(mutex_);
  return engine_.TicksLeft();
}

std::uint16_t ManualTonePlayer::WaitingNotes() const {
  const Lock lock(mutex_);
  return engine_.WaitingNotes();
}

// The count goes up before the step, so a segment that this step begins is logged under the new
// tick: from 10, it starts at 11.
void ManualTonePlayer::TickLocked() {
  ++now_;
  const StepChange change = StepClock();
  if (change.kind == StepChange::Kind::kSegment) {
    sounded_.push_back({now_, change.segment.pitch, change.segment.duration});
  }
}

// The caller already holds the lock, so this steps directly; AdvanceTicks would take mutex_ again.
void ManualTonePlayer::AwaitClockStep(Lock&) { TickLocked(); }

void ManualTonePlayer::Started(Lock&) {}

void ManualTonePlayer::Stopped(Lock&, bool wasRunning) {
  if (!wasRunning || sounded_.empty()) return;
  SoundedSegment& last = sounded_.back();
  // A segment of 8 ticks begun at 11 and stopped at 13 keeps 2; one already past its end keeps its
  // full length.
  last.ticks = std::min(last.ticks, now_ - last.startTick);
}

}  // namespace tavlo::sound
