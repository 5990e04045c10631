/*
 * Builds a tone player on a real clock; the output is moved into the first base and dereferenced
 * there, so it must not be null.
 */
#include "tests/support/real_clock_tone_player.h"

#include <utility>

namespace tavlo::sound {

RealClockTonePlayer::RealClockTonePlayer(base::FatalReporter& fatal,
                                         std::unique_ptr<ToneOutput> output)
    : RealClockPlayerParts{{}, std::move(output)},
      TonePlayer(fatal, RealClockPlayerParts::clock, *RealClockPlayerParts::output, {}) {}

}  // namespace tavlo::sound
