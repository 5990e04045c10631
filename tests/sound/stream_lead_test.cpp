// The stream's lead: doubled by each underrun up to its most, and given
// back one step for every quiet stretch without one, down to its least.
#include "sound/stream_lead.h"

#include <gtest/gtest.h>

namespace tavlo::sound {
namespace {

using namespace std::chrono_literals;
using Clock = StreamLead::Clock;

const Clock::time_point kStart = Clock::time_point{} + 1000s;

TEST(StreamLead, UnderrunsDoubleTheLeadUpToTheMost) {
  StreamLead lead;
  EXPECT_EQ(lead.At(kStart), kLeadInMicroseconds);
  std::chrono::microseconds expected = kLeadInMicroseconds;
  for (int underrun = 1; underrun <= 5; ++underrun) {
    lead.Underran(kStart);
    expected = std::min(2 * expected, kMostLeadMicroseconds);
    EXPECT_EQ(lead.At(kStart), expected) << "after underrun " << underrun;
  }
  EXPECT_EQ(lead.At(kStart), kMostLeadMicroseconds);
}

TEST(StreamLead, ShrinksOneStepPerQuietStretchDownToTheLeast) {
  StreamLead lead;
  lead.At(kStart);
  lead.Underran(kStart);
  const auto grown = 2 * kLeadInMicroseconds;
  const auto stretch = kLeadShrinkAfterMicroseconds;
  const auto step = kLeadShrinkStepMicroseconds;
  struct Case {
    Clock::duration after;
    std::chrono::microseconds lead;
  };
  // Asked in time order, as the writer does.
  const Case cases[] = {
      {stretch - 1ms, grown},
      {stretch, grown - step},
      {3 * stretch + 1ms, grown - 3 * step},
      {1000 * stretch, kLeadInMicroseconds},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lead.At(kStart + c.after), c.lead)
        << std::chrono::duration_cast<std::chrono::milliseconds>(c.after).count() << " ms after";
  }
}

TEST(StreamLead, AnUnderrunStartsTheQuietStretchAgain) {
  StreamLead lead;
  lead.At(kStart);
  lead.Underran(kStart);
  const auto stretch = kLeadShrinkAfterMicroseconds;
  const auto shrunk = lead.At(kStart + stretch);
  lead.Underran(kStart + stretch + stretch / 2);
  EXPECT_EQ(lead.At(kStart + 2 * stretch + stretch / 4), 2 * shrunk);
  EXPECT_EQ(lead.At(kStart + 2 * stretch + stretch / 2), 2 * shrunk - kLeadShrinkStepMicroseconds);
}

// Time passing at the least lead is no credit against a later underrun.
TEST(StreamLead, TimeAtTheLeastIsNoCredit) {
  StreamLead lead;
  lead.At(kStart);
  lead.At(kStart + 100 * kLeadShrinkAfterMicroseconds);
  lead.Underran(kStart + 100 * kLeadShrinkAfterMicroseconds);
  EXPECT_EQ(lead.At(kStart + 100 * kLeadShrinkAfterMicroseconds + 1s), 2 * kLeadInMicroseconds);
}

}  // namespace
}  // namespace tavlo::sound
