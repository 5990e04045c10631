/*
 * Logs what a tone player reports to its output, stamped with the time, and passes each call on to
 * the next output if there is one. Sounded() replays the log to rebuild the segments on ticks
 * counted from a given origin. One mutex guards the log, the start time and the counters, so one
 * thread can wait or read while another records.
 */
#include "tests/support/recording_output.h"

#include <utility>

namespace tavlo::sound {

RecordingOutput::RecordingOutput(std::unique_ptr<ToneOutput> next, std::size_t reserve)
    : next_(std::move(next)) {
  records_.reserve(reserve);
}

void RecordingOutput::Begin(Clock::time_point start) {
  {
    const std::lock_guard lock(mutex_);
    start_ = start;
    Add({Kind::kBegin, 0, 0, start});
  }
  // Forwarded after the lock is released, so a slow next output does not block readers of the log.
  if (next_) next_->Begin(start);
}

void RecordingOutput::Switch(Ticks tick, int hz) {
  // Read before locking, so that waiting for the mutex does not shift the stamp.
  const Clock::time_point now = Clock::now();
  {
    const std::lock_guard lock(mutex_);
    Add({Kind::kSwitch, tick.count(), hz, now});
  }
  if (next_) next_->Switch(tick, hz);
}

void RecordingOutput::Stepped(Ticks tick, Ticks settledThrough) {
  const Clock::time_point now = Clock::now();
  {
    const std::lock_guard lock(mutex_);
    Add({Kind::kStepped, tick.count(), 0, now, settledThrough.count()});
  }
  if (next_) next_->Stepped(tick, settledThrough);
}

void RecordingOutput::End(Ticks tick) {
  const Clock::time_point now = Clock::now();
  {
    const std::lock_guard lock(mutex_);
    Add({Kind::kEnd, tick.count(), 0, now});
  }
  if (next_) next_->End(tick);
}

std::vector<RecordingOutput::Record> RecordingOutput::Records() const {
  const std::lock_guard lock(mutex_);
  return records_;
}

RecordingOutput::Clock::time_point RecordingOutput::Start() const {
  const std::lock_guard lock(mutex_);
  return start_;
}

std::vector<SoundedSegment> RecordingOutput::Sounded(Clock::time_point origin) const {
  const std::lock_guard lock(mutex_);
  std::vector<SoundedSegment> sounded;
  std::int64_t runStart = 0;
  std::size_t runFirst = 0;  // the first segment listed of the run under way
  bool sounding = false;     // the last segment listed belongs to the run under way
  const auto endAt = [&](std::int64_t tick) {
    if (sounding) sounded.back().ticks = runStart + tick - sounded.back().startTick;
  };
  // Segments are told as they are queued, ahead of the clock; an end that
  // comes sooner (StopMusic's) takes back those that had not begun.
  const auto cutAt = [&](std::int64_t tick) {
    // With a run start of 100, switches at 0 and 10 and an end at 4, the segment at 110 is dropped
    // and the one at 100 shrinks from 10 ticks to 4. The runFirst bound protects segments of
    // earlier runs.
    while (sounded.size() > runFirst && sounded.back().startTick >= runStart + tick)
      sounded.pop_back();
    sounding = sounded.size() > runFirst;
    endAt(tick);
  };
  for (const Record& r : records_) {
    switch (r.kind) {
      case Kind::kBegin:
        runStart = std::chrono::floor<Ticks>(r.at - origin).count();
        runFirst = sounded.size();
        sounding = false;
        break;
      case Kind::kSwitch:
        endAt(r.tick);
        sounded.push_back({runStart + r.tick, r.hz, 0});
        sounding = true;
        break;
      case Kind::kStepped:
        // The settled tick is itself included: settled through 7, a segment begun at 0 has 8 ticks
        // so far.
        endAt(r.settled + 1);
        break;
      case Kind::kEnd:
        cutAt(r.tick);
        sounding = false;
        break;
    }
  }
  return sounded;
}

bool RecordingOutput::AwaitEnds(int count, Clock::duration patience) {
  std::unique_lock lock(mutex_);
  // Counts run from construction, so ends already recorded satisfy the wait at once.
  return changed_.wait_for(lock, patience, [&] { return ends_ >= count; });
}

bool RecordingOutput::AwaitSwitch(Clock::duration patience) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, patience, [&] { return switches_ > 0; });
}

// The caller must hold mutex_.
void RecordingOutput::Add(const Record& record) {
  records_.push_back(record);
  if (record.kind == Kind::kEnd) ++ends_;
  if (record.kind == Kind::kSwitch) ++switches_;
  changed_.notify_all();
}

}  // namespace tavlo::sound
