// The writer's one table of phases, walked pair by pair: every (phase,
// event) goes where the stream's state says it must, every phase is
// reached, the writer always comes to rest, and each phase's actions fit
// what its stream holds.
#include "sound/writer_phase.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <deque>
#include <string>

namespace tavlo::sound {
namespace {

using P = WriterPhase;
using E = WriterEvent;

constexpr std::array<P, kWriterPhases> kPhases = {
    P::kClosed, P::kRunStarting, P::kRunning, P::kPriming, P::kEnding, P::kPlayingOut, P::kStopped};
constexpr std::array<E, kWriterEvents> kEvents = {
    E::kOpened,        E::kRunBegan,   E::kRunEnded,    E::kWritten,
    E::kStreamStopped, E::kAllWritten, E::kDeviceFailed};

std::string NameOf(P phase) {
  const char* const names[] = {"closed", "run starting", "running", "priming",
                               "ending", "playing out",  "stopped"};
  return names[static_cast<std::size_t>(phase)];
}

std::string NameOf(E event) {
  const char* const names[] = {"opened",         "run began",   "run ended",    "written",
                               "stream stopped", "all written", "device failed"};
  return names[static_cast<std::size_t>(event)];
}

// Fed since its last stop: the stream's fill tells where it plays.
bool Fed(P phase) { return phase == P::kRunning || phase == P::kEnding || phase == P::kPlayingOut; }
bool InRun(P phase) { return phase == P::kRunStarting || phase == P::kRunning; }

// Each pair goes where the event leaves the stream and the run.
TEST(WriterPhaseTest, EveryPairGoesWhereTheStreamIsLeft) {
  for (const P from : kPhases) {
    for (const E event : kEvents) {
      const P to = NextPhase(from, event);
      const std::string pair = NameOf(from) + " + " + NameOf(event) + " -> " + NameOf(to);
      if (event == E::kDeviceFailed) {
        EXPECT_EQ(to, P::kClosed) << pair;
        continue;
      }
      if (from == P::kClosed) {
        EXPECT_EQ(to, event == E::kOpened ? P::kPriming : P::kClosed) << pair;
        continue;
      }
      switch (event) {
        case E::kOpened:
          EXPECT_EQ(to, from) << pair;
          break;
        case E::kRunBegan:
          EXPECT_TRUE(InRun(to)) << pair;
          EXPECT_EQ(Fed(to), Fed(from)) << pair << ": a run's start changes no stream";
          break;
        case E::kRunEnded:
          EXPECT_FALSE(InRun(to)) << pair;
          EXPECT_EQ(Fed(to), Fed(from)) << pair;
          if (!InRun(from)) {
            EXPECT_EQ(to, from) << pair;
          }
          break;
        case E::kWritten:
          // Only a phase that feeds the stream writes to it.
          if (ActionsOf(from).feed != FeedAction::kNothing) {
            EXPECT_TRUE(Fed(to)) << pair;
          }
          EXPECT_EQ(InRun(to), InRun(from)) << pair;
          break;
        case E::kStreamStopped:
          EXPECT_FALSE(Fed(to)) << pair;
          EXPECT_EQ(InRun(to), InRun(from)) << pair;
          break;
        case E::kAllWritten:
          EXPECT_EQ(to, ActionsOf(from).feed == FeedAction::kEnding ? P::kPlayingOut : from)
              << pair;
          break;
        case E::kDeviceFailed:
          break;
      }
    }
  }
}

// From the opened stream every phase is reached, and from every phase the
// writer can come to rest on a stopped stream without a device failing.
TEST(WriterPhaseTest, EveryPhaseIsReachedAndTheWriterComesToRest) {
  std::array<bool, kWriterPhases> reached{};
  std::deque<P> next = {P::kClosed};
  reached[0] = true;
  while (!next.empty()) {
    const P from = next.front();
    next.pop_front();
    for (const E event : kEvents) {
      const P to = NextPhase(from, event);
      if (!reached[static_cast<std::size_t>(to)]) {
        reached[static_cast<std::size_t>(to)] = true;
        next.push_back(to);
      }
    }
  }
  for (const P phase : kPhases)
    EXPECT_TRUE(reached[static_cast<std::size_t>(phase)]) << NameOf(phase);

  for (const P start : kPhases) {
    if (start == P::kClosed) continue;
    std::array<bool, kWriterPhases> seen{};
    std::deque<P> queue = {start};
    seen[static_cast<std::size_t>(start)] = true;
    while (!queue.empty()) {
      const P from = queue.front();
      queue.pop_front();
      for (const E event : kEvents) {
        if (event == E::kDeviceFailed || event == E::kRunBegan) continue;
        const P to = NextPhase(from, event);
        if (!seen[static_cast<std::size_t>(to)]) {
          seen[static_cast<std::size_t>(to)] = true;
          queue.push_back(to);
        }
      }
    }
    EXPECT_TRUE(seen[static_cast<std::size_t>(P::kStopped)]) << NameOf(start) << " never rests";
  }
}

// What each phase does fits what its stream holds: a run goes on a stopped
// stream from nothing and after a fed one's level; only a fed stream is
// re-anchored on its fill, or loses what a cut run had fed it; the writer
// sleeps until told only where nothing is fed or open.
TEST(WriterPhaseTest, EachPhasesActionsFitItsStream) {
  for (const P phase : kPhases) {
    const PhaseActions actions = ActionsOf(phase);
    const std::string name = NameOf(phase);
    if (phase == P::kClosed) {
      EXPECT_EQ(actions.begin, BeginAction::kIgnored) << name;
      EXPECT_EQ(actions.end, EndAction::kIgnored) << name;
      EXPECT_EQ(actions.feed, FeedAction::kNothing) << name;
      continue;
    }
    EXPECT_EQ(actions.begin == BeginAction::kOnStoppedStream, !Fed(phase)) << name;
    EXPECT_EQ(actions.begin == BeginAction::kAfterPlayOut, actions.feed == FeedAction::kPlayOut)
        << name;
    EXPECT_EQ(actions.end == EndAction::kDropWhatIsCut, Fed(phase) && InRun(phase)) << name;
    if (InRun(phase)) {
      EXPECT_EQ(actions.feed, Fed(phase) ? FeedAction::kRun : FeedAction::kRunFromStop) << name;
      EXPECT_EQ(actions.wait, WaitAction::kInRun) << name;
    }
    EXPECT_EQ(actions.wait == WaitAction::kUntilTold, actions.feed == FeedAction::kNothing) << name;
  }
}

}  // namespace
}  // namespace tavlo::sound
