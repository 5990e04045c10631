#include "sound/real_clock_player.h"

#include <algorithm>

#include "sound/tick.h"

namespace tavlo::sound {

using std::chrono::steady_clock;

RealClockTonePlayer::RealClockTonePlayer(console::FatalReporter& fatal,
                                         std::unique_ptr<ToneOutput> output)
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
  nextWake_ = 1;
  output_->Begin(runStart_);
  wakeClock_.notify_one();
}

void RealClockTonePlayer::Stopped(Lock&, bool wasRunning) {
  if (!wasRunning) return;
  // Silence from the next tick boundary: the one after the tick under way,
  // which may be past runTick_ while the clock sleeps through a segment.
  const std::int64_t underWay = std::chrono::floor<Ticks>(steady_clock::now() - runStart_).count();
  output_->End(std::max(runTick_, underWay) + 1);
  wakeClock_.notify_one();
}

steady_clock::time_point RealClockTonePlayer::Deadline(std::int64_t tick) const {
  return runStart_ + ToSteady(Ticks{tick});
}

// Every tick whose deadline has passed is stepped now, in order: a late
// wake-up catches up at once and the next deadline is still start + k ticks,
// so lateness never adds up.
void RealClockTonePlayer::StepOwedTicks(steady_clock::time_point now) {
  bool ended = false;
  while (engine_.Running() && Deadline(runTick_ + 1) <= now) {
    ++runTick_;
    const StepChange change = StepClock();
    if (change.kind == StepChange::Kind::kIdle) {
      output_->End(runTick_);
      ended = true;
      break;
    }
    if (change.kind == StepChange::Kind::kSegment) output_->Switch(runTick_, change.segment.pitch);
  }
  if (!ended) {
    // With t ticks left, the next steps that matter are the one that leaves
    // one tick (the foreground rule) and the one that ends the segment.
    const std::int64_t left = engine_.TicksLeft();
    nextWake_ = runTick_ + std::max<std::int64_t>(1, left - 1);
    output_->Stepped(runTick_, runTick_ + std::max<std::int64_t>(0, left - 1));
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
    const steady_clock::time_point deadline = Deadline(nextWake_);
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
