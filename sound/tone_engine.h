#pragma once
// The tone player's state machine: the segment queue, ticksLeft,
// waitingNotes, running or idle, and one clock step at a time. It knows no
// clock, no thread and no output; the player that owns it supplies those and
// holds one lock around every call.
#include <array>
#include <cstddef>
#include <cstdint>

#include "sound/music_string.h"

namespace tavlo::sound {

class ToneEngine {
 public:
  static constexpr std::size_t kQueueCapacity = 38;

  bool Running() const { return running_; }
  bool QueueFull() const { return size_ == kQueueCapacity; }
  bool QueueEmpty() const { return size_ == 0; }
  std::uint16_t TicksLeft() const { return ticksLeft_; }
  // The segments queued and not yet begun, first to last.
  std::size_t QueueSize() const { return size_; }
  const ToneSegment& QueuedAt(std::size_t index) const {
    return queue_[(head_ + index) % kQueueCapacity];
  }
  // The ticks a segment takes in the run: a step takes the next segment
  // only once the one before has no tick left, so even one of no ticks
  // takes one.
  static std::int64_t TicksTaken(const ToneSegment& segment) {
    return segment.duration > 0 ? segment.duration : 1;
  }

  // Appends a segment; the caller has made sure the queue is not full. A
  // counted segment adds 1 to waitingNotes together with its queueing.
  void Queue(const ToneSegment& segment);
  // Idle to running: the next clock step takes the first segment.
  void Start() { running_ = true; }
  // The foreground rule, on both counters read together.
  bool ForegroundMayReturn() const { return waitingNotes_ <= 1 && ticksLeft_ <= 1; }
  // One tick of the clock while the player runs (nothing happens when
  // idle). True when it found the queue dry: silence, the player is idle.
  bool Step();
  // Drops the queue, zeroes both counters, goes idle.
  void Stop();

 private:
  ToneSegment PopFront();

  std::array<ToneSegment, kQueueCapacity> queue_{};
  std::size_t head_ = 0;
  std::size_t size_ = 0;
  std::uint16_t ticksLeft_ = 0;
  std::uint16_t waitingNotes_ = 0;
  bool running_ = false;
};

}  // namespace tavlo::sound
