#include "sound/game_output.h"

#include <exception>

#include "sound/alsa_pcm.h"
#include "sound/stream_output.h"

namespace tavlo::sound {

std::unique_ptr<ToneOutput> MakeGameOutput(bool sound) {
  if (!sound) return std::make_unique<SilentOutput>();
  try {
    return std::make_unique<StreamToneOutput>([] { return OpenAlsaPcm(AlsaPcmRequest{}); });
  } catch (const std::exception&) {  // no thread (std::system_error), or no memory
    return std::make_unique<SilentOutput>();
  }
}

}  // namespace tavlo::sound
