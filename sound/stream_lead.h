#pragma once
// How far ahead of the sound the stream is kept when a run begins: small,
// for a pad that sounds as soon as it is pressed, but grown after each
// underrun, so that a machine that starved the writer once is given more
// room, and shrunk again slowly while the stream plays without one.
#include <algorithm>
#include <chrono>

#include "sound/pcm_stream.h"

namespace tavlo::sound {

class StreamLead {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::microseconds kLeastMicroseconds = kLeadInMicroseconds;
  static constexpr std::chrono::microseconds kMostMicroseconds{40000};
  // Back down by this much for every kShrinkAfterMicroseconds without an
  // underrun: from the most to the least in about five minutes.
  static constexpr std::chrono::microseconds kShrinkStepMicroseconds{1000};
  static constexpr std::chrono::microseconds kShrinkAfterMicroseconds{10000000};

  // The lead at `now`, after any shrinking due by then.
  std::chrono::microseconds At(Clock::time_point now) {
    if (since_ == Clock::time_point{}) since_ = now;
    while (lead_ > kLeastMicroseconds && now - since_ >= kShrinkAfterMicroseconds) {
      lead_ = std::max(kLeastMicroseconds, lead_ - kShrinkStepMicroseconds);
      since_ += kShrinkAfterMicroseconds;
    }
    if (lead_ == kLeastMicroseconds) since_ = now;
    return lead_;
  }
  // An underrun at `now`: the lead doubles, up to the most.
  void Underran(Clock::time_point now) {
    lead_ = std::min(kMostMicroseconds, 2 * lead_);
    since_ = now;
  }

 private:
  std::chrono::microseconds lead_ = kLeastMicroseconds;
  Clock::time_point since_{};
};

}  // namespace tavlo::sound
