#include "sound/tone_player.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include "base/background_thread.h"
#include "sound/tick.h"

namespace tavlo::sound {

TonePlayer::TonePlayer(base::FatalReporter& fatal, ToneClock& clock, ToneOutput& output,
                       BusyWait busyWait)
    : fatal_(fatal), busyWait_(std::move(busyWait)), clock_(clock), output_(&output) {
  // A clock that moves only when its owner says needs no thread: the waits
  // alone step it.
  if (!clock_.PassesByItself()) return;
  try {
    clockThread_ = base::StartBackgroundThread([this] { FollowClock(); });
  } catch (const std::exception&) {  // std::system_error, or std::bad_alloc
    // Without its thread nobody would tell the output of the steps while
    // the game waits for a key; the waits still step the clock, so the
    // game keeps its pace in silence, as on a machine without sound.
    output_ = &silence_;
  }
}

TonePlayer::~TonePlayer() {
  if (!clockThread_.joinable()) return;
  {
    const Lock lock(mutex_);
    shutdown_ = true;
    clock_.Wake();
  }
  clockThread_.join();
}

TonePlayer::Lock TonePlayer::LockCaughtUp() {
  Lock lock(mutex_);
  StepDueTicks();
  return lock;
}

void TonePlayer::PlayMusic(std::string_view music) {
  const ParsedMusic parsed = ParseMusicString(music, settings_);
  Lock lock = LockCaughtUp();
  for (const ToneSegment& segment : parsed.segments) {
    while (engine_.QueueFull()) {
      if (!engine_.Running()) Start();
      AwaitNextStep(lock);
    }
    engine_.Queue(segment);
    if (engine_.Running()) {
      Announce(segment);
      TellSettled();
    }
  }
  if (parsed.illegal) {
    // Reported after the segments before the bad command are queued, and
    // not under the lock: the report ends the program, whose end stops the
    // music.
    lock.unlock();
    fatal_.FatalError(base::kIllegalFunctionCall, kPlayMusicWhere);
  }
  // Whatever this call queued starts the player. Testing the queue rather
  // than this call's own segments also picks up segments that a string
  // ending in a fatal error left behind, which would otherwise never drain.
  if (!engine_.Running() && !engine_.QueueEmpty()) Start();
  if (settings_.foreground) AwaitForegroundRule(lock);
}

// The rule may hold for a single tick. A clock that wakes late steps
// several ticks at once, and this thread may get the lock only after the
// next step; so a step at which the rule held releases the call as well.
void TonePlayer::AwaitForegroundRule(Lock& lock) {
  const std::uint64_t releasesBefore = foregroundReleases_;
  while (!engine_.ForegroundMayReturn() && foregroundReleases_ == releasesBefore) {
    AwaitNextStep(lock);
  }
}

void TonePlayer::StopMusic() {
  const Lock lock = LockCaughtUp();
  if (!engine_.Running()) return;
  engine_.Stop();
  // Silence from the first tick boundary from now on: the tick under way
  // sounds to its end, as every change of the output falls on a boundary.
  output_->End(std::chrono::ceil<Ticks>(clock_.SinceRunBegan()));
  clock_.Wake();
}

bool TonePlayer::Idle() {
  const Lock lock = LockCaughtUp();
  return !engine_.Running();
}

// The first step, at tick 1, takes the first segment queued.
void TonePlayer::Start() {
  engine_.Start();
  runTick_ = 0;
  nextWake_ = 1;
  queueEnd_ = 1;
  output_->Begin(clock_.BeginRun());
  for (std::size_t i = 0; i < engine_.QueueSize(); ++i) Announce(engine_.QueuedAt(i));
  TellSettled();
  clock_.Wake();
}

void TonePlayer::Announce(const ToneSegment& segment) {
  output_->Switch(Ticks{queueEnd_}, segment.pitch);
  queueEnd_ += ToneEngine::TicksTaken(segment);
}

// Everything queued sounds, unless StopMusic cuts it: settled through the
// last tick of the queue.
void TonePlayer::TellSettled() { output_->Stepped(Ticks{runTick_}, Ticks{queueEnd_ - 1}); }

void TonePlayer::AwaitNextStep(Lock& lock) {
  if (busyWait_) {
    // The clock thread steps the player meanwhile, as it does while the
    // game thread sleeps on the clock.
    const auto until =
        std::chrono::steady_clock::now() + ToSteady(Ticks{nextWake_}) - clock_.SinceRunBegan();
    lock.unlock();
    busyWait_(until);
    lock.lock();
  } else {
    clock_.SleepUntil(lock, Ticks{nextWake_});
  }
  StepDueTicks();
}

// Once the next tick at which a step can change something has begun, every
// tick through the one under way is stepped now, in order: a late wake-up
// catches up at once and the next deadline is still start + k ticks, so
// lateness never adds up. The ticks before that tick change only ticksLeft,
// so the output hears of each stretch of them once.
void TonePlayer::StepDueTicks() {
  if (!engine_.Running()) return;
  const std::int64_t underWay = std::chrono::floor<Ticks>(clock_.SinceRunBegan()).count();
  if (underWay < nextWake_) return;
  while (runTick_ < underWay) {
    ++runTick_;
    const bool ranDry = engine_.Step();
    if (engine_.ForegroundMayReturn()) ++foregroundReleases_;
    if (ranDry) {
      output_->End(Ticks{runTick_});
      return;
    }
  }
  // With t ticks left, the next steps that matter are the one that leaves
  // one tick (the foreground rule) and the one that ends the segment; a
  // queued segment changes neither.
  const std::int64_t left = engine_.TicksLeft();
  nextWake_ = runTick_ + std::max<std::int64_t>(1, left - 1);
  TellSettled();
}

// The clock thread: sleeps to the next tick at which a step can change
// something, or until a run begins, and carries out what is due.
void TonePlayer::FollowClock() {
  Lock lock(mutex_);
  while (!shutdown_) {
    if (engine_.Running()) {
      clock_.SleepUntil(lock, Ticks{nextWake_});
    } else {
      clock_.SleepUntilWoken(lock);
    }
    StepDueTicks();
  }
}

}  // namespace tavlo::sound
