#pragma once
// How far ahead of the sound the stream is kept when a run begins: small,
// for a pad that sounds as soon as it is pressed, but grown after each
// underrun, so that a machine that starved the writer once is given more
// room, and shrunk again slowly while the stream plays without one.
#include <algorithm>
#include <chrono>

#include "sound/stream_timing.h"

namespace tavlo::sound {

class StreamLead {
 public:
  using Clock = std::chrono::steady_clock;
  // The lead at `now`, after any shrinking due by then.
  std::chrono::microseconds At(Clock::time_point now) {
    if (since_ == Clock::time_point{}) since_ = now;
    while (lead_ > kLeadInMicroseconds && now - since_ >= kLeadShrinkAfterMicroseconds) {
      lead_ = std::max(kLeadInMicroseconds, lead_ - kLeadShrinkStepMicroseconds);
      since_ += kLeadShrinkAfterMicroseconds;
    }
    if (lead_ == kLeadInMicroseconds) since_ = now;
    return lead_;
  }
  // An underrun at `now`: the lead doubles, up to the most.
  void Underran(Clock::time_point now) {
    lead_ = std::min(kMostLeadMicroseconds, 2 * lead_);
    since_ = now;
  }

 private:
  std::chrono::microseconds lead_ = kLeadInMicroseconds;
  Clock::time_point since_{};
};

}  // namespace tavlo::sound
