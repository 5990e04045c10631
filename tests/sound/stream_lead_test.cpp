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
  EXPECT_EQ(lead.At(kStart), StreamLead::kLeastMicroseconds);
  std::chrono::microseconds expected = StreamLead::kLeastMicroseconds;
  for (int underrun = 1; underrun <= 5; ++underrun) {
    lead.Underran(kStart);
    expected = std::min(2 * expected, StreamLead::kMostMicroseconds);
    EXPECT_EQ(lead.At(kStart), expected) << "after underrun " << underrun;
  }
  EXPECT_EQ(lead.At(kStart), StreamLead::kMostMicroseconds);
}

TEST(StreamLead, ShrinksOneStepPerQuietStretchDownToTheLeast) {
  StreamLead lead;
  lead.At(kStart);
  lead.Underran(kStart);
  const auto grown = 2 * StreamLead::kLeastMicroseconds;
  const auto stretch = StreamLead::kShrinkAfterMicroseconds;
  const auto step = StreamLead::kShrinkStepMicroseconds;
  struct Case {
    Clock::duration after;
    std::chrono::microseconds lead;
  };
  // Asked in time order, as the writer does.
  const Case cases[] = {
      {stretch - 1ms, grown},
      {stretch, grown - step},
      {3 * stretch + 1ms, grown - 3 * step},
      {1000 * stretch, StreamLead::kLeastMicroseconds},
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
  const auto stretch = StreamLead::kShrinkAfterMicroseconds;
  const auto shrunk = lead.At(kStart + stretch);
  lead.Underran(kStart + stretch + stretch / 2);
  EXPECT_EQ(lead.At(kStart + 2 * stretch + stretch / 4), 2 * shrunk);
  EXPECT_EQ(lead.At(kStart + 2 * stretch + stretch / 2),
            2 * shrunk - StreamLead::kShrinkStepMicroseconds);
}

// Time passing at the least lead is no credit against a later underrun.
TEST(StreamLead, TimeAtTheLeastIsNoCredit) {
  StreamLead lead;
  lead.At(kStart);
  lead.At(kStart + 100 * StreamLead::kShrinkAfterMicroseconds);
  lead.Underran(kStart + 100 * StreamLead::kShrinkAfterMicroseconds);
  EXPECT_EQ(lead.At(kStart + 100 * StreamLead::kShrinkAfterMicroseconds + 1s),
            2 * StreamLead::kLeastMicroseconds);
}

}  // namespace
}  // namespace tavlo::sound
