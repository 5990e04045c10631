/*
 * Plays queued segments from a ring buffer, one tick per Step, until the queue runs dry or Stop
 * empties it.
 */
#include "sound/tone_engine.h"

namespace tavlo::sound {

void ToneEngine::Queue(const ToneSegment& segment) {
  queue_[(head_ + size_) % kQueueCapacity] = segment;
  ++size_;
  if (segment.counted) ++waitingNotes_;
}

ToneSegment ToneEngine::PopFront() {
  const ToneSegment segment = queue_[head_];
  head_ = (head_ + 1) % kQueueCapacity;
  --size_;
  return segment;
}

StepChange ToneEngine::Step() {
  if (!running_) return {};
  // A segment of 3 ticks begun at tick 0 goes on through ticks 1 and 2; at tick 3 the count
  // reaches 0 and the same step takes the next.
  if (ticksLeft_ > 0) {
    --ticksLeft_;
    if (ticksLeft_ > 0) return {};
  }
  if (size_ == 0) {
    waitingNotes_ = 0;
    ticksLeft_ = 0;
    running_ = false;
    return {StepChange::Kind::kIdle, {}};
  }
  const ToneSegment segment = PopFront();
  if (segment.counted) --waitingNotes_;
  ticksLeft_ = segment.duration;
  return {StepChange::Kind::kSegment, segment};
}

void ToneEngine::Stop() {
  head_ = 0;
  size_ = 0;
  ticksLeft_ = 0;
  waitingNotes_ = 0;
  running_ = false;
}

}  // namespace tavlo::sound
