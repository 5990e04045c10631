/*
 * Holds queued segments in a ring and counts down the one taken last, one tick per Step.
 */
#include "sound/tone_engine.h"

namespace tavlo::sound {

void ToneEngine::Queue(const ToneSegment& segment) {
  // Wraps past the end: head_ 36 with size_ 3 gives slot 39 % 38 = 1.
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

bool ToneEngine::Step() {
  if (!running_) return false;
  // A duration of 3 taken at tick 1 reaches 0 at tick 4, and that same step takes the next
  // segment, leaving no gap.
  if (ticksLeft_ > 0) {
    --ticksLeft_;
    if (ticksLeft_ > 0) return false;
  }
  if (size_ == 0) {
    waitingNotes_ = 0;
    ticksLeft_ = 0;
    running_ = false;
    return true;
  }
  const ToneSegment segment = PopFront();
  if (segment.counted) --waitingNotes_;
  ticksLeft_ = segment.duration;
  return false;
}

void ToneEngine::Stop() {
  head_ = 0;
  size_ = 0;
  ticksLeft_ = 0;
  waitingNotes_ = 0;
  running_ = false;
}

}  // namespace tavlo::sound
