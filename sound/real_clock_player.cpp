#include "sound/real_clock_player.h"

#include "sound/tick.h"

namespace tavlo::sound {

using std::chrono::steady_clock;

RealClockTonePlayer::RealClockTonePlayer(console::FatalReporter& fatal, std::unique_ptr<ToneOutput> output)
    : TonePlayer(fatal), output_(std::move(output)), clock_([this] { ClockLoop(); }) {}

RealClockTonePlayer::~RealClockTonePlayer() {
  {
    const Lock lock(mutex_);
    shutdown_ = true;
  }
  wakeClock_.notify_one();
  clock_.join();
}

bool RealClockTonePlayer::Idle() const {
  const Lock lock(mutex_);
  return !engine_.Running();
}

void RealClockTonePlayer::AwaitClockStep(Lock& lock) { stepped_.wait(lock); }

void RealClockTonePlayer::Started(Lock&) {
  runStart_ = steady_clock::now();
  runTick_ = 0;
  output_->Begin(runStart_);
  wakeClock_.notify_one();
}

void RealClockTonePlayer::Stopped(Lock&, bool wasRunning) {
  if (!wasRunning) return;
  // The output has heard of every tick up to runTick_; the next boundary is
  // the earliest at which it can still fall silent exactly.
  output_->End(runTick_ + 1);
  wakeClock_.notify_one();
}

steady_clock::time_point RealClockTonePlayer::Deadline(std::int64_t tick) const {
  return runStart_ + ToSteady(Ticks{tick});
}

// Every tick whose deadline has passed is stepped now, in order: a late
// wake-up catches up at once and the next deadline is still start + k ticks,
// so lateness never adds up.
void RealClockTonePlayer::StepOwedTicks(steady_clock::time_point now) {
  while (engine_.Running() && Deadline(runTick_ + 1) <= now) {
    ++runTick_;
    const StepChange change = engine_.Step();
    if (change.kind == StepChange::Kind::kIdle) {
      output_->End(runTick_);
      break;
    }
    if (change.kind == StepChange::Kind::kSegment) output_->Switch(runTick_, change.segment.pitch);
    output_->Stepped(runTick_);
  }
  stepped_.notify_all();
}

void RealClockTonePlayer::ClockLoop() {
  Lock lock(mutex_);
  while (!shutdown_) {
    if (!engine_.Running()) {
      wakeClock_.wait(lock);
      continue;
    }
    const steady_clock::time_point deadline = Deadline(runTick_ + 1);
    const steady_clock::time_point now = steady_clock::now();
    if (now < deadline) {
      // Woken early by PlayMusic or StopMusic, or spuriously: look again.
      wakeClock_.wait_until(lock, deadline);
      continue;
    }
    StepOwedTicks(now);
  }
}

}  // namespace tavlo::sound
