#include "sound/game_output.h"

#include <system_error>

#include "sound/alsa_pcm.h"
#include "sound/stream_output.h"

namespace tavlo::sound {

std::unique_ptr<ToneOutput> MakeGameOutput(bool sound) {
  if (!sound) return std::make_unique<SilentOutput>();
  try {
    return std::make_unique<StreamToneOutput>([] { return OpenAlsaPcm(AlsaPcmRequest{}); });
  } catch (const std::system_error&) {
    return std::make_unique<SilentOutput>();
  }
}

}  // namespace tavlo::sound
