#pragma once
// The tone player on the real clock, with the output it owns, for the tests
// and the benchmarks, as the program wires its own.
#include <memory>

#include "base/fatal_error.h"
#include "sound/real_clock.h"
#include "sound/tone_output.h"
#include "sound/tone_player.h"

namespace tavlo::sound {

// The clock and the output that a real-clock player is built on; a base of
// it, so that they exist before the player and go after it.
struct RealClockPlayerParts {
  RealClock clock;
  std::unique_ptr<ToneOutput> output;
};

class RealClockTonePlayer : private RealClockPlayerParts, public TonePlayer {
 public:
  RealClockTonePlayer(base::FatalReporter& fatal, std::unique_ptr<ToneOutput> output);
};

}  // namespace tavlo::sound
