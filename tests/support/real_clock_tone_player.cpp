#include "tests/support/real_clock_tone_player.h"

#include <utility>

namespace tavlo::sound {

RealClockTonePlayer::RealClockTonePlayer(console::FatalReporter& fatal,
                                         std::unique_ptr<ToneOutput> output,
                                         ThreadStarter startThread)
    : RealClockPlayerParts{{}, std::move(output)},
      TonePlayer(fatal, RealClockPlayerParts::clock, *RealClockPlayerParts::output, startThread) {}

}  // namespace tavlo::sound
