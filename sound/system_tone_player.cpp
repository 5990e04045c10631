#include "sound/system_tone_player.h"

#include "sound/real_clock_player.h"
#include "sound/stream_output.h"

namespace tavlo::sound {

std::unique_ptr<Music> MakeSystemTonePlayer(console::FatalReporter& fatal, bool tryAlsa) {
  std::unique_ptr<ToneOutput> output;
  if (tryAlsa) {
    output = MakeAlsaOutput();
  } else {
    output = std::make_unique<SilentOutput>();
  }
  return std::make_unique<RealClockTonePlayer>(fatal, std::move(output));
}

}  // namespace tavlo::sound
