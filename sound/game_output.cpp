/*
 * Picks the streaming output, or the silent one when sound is off or starting the stream throws.
 */
#include "sound/game_output.h"

#include <exception>

#include "sound/alsa_pcm.h"
#include "sound/sound_log.h"
#include "sound/stream_output.h"

namespace tavlo::sound {

std::unique_ptr<ToneOutput> MakeGameOutput(bool sound) {
  if (!sound) {
    LogSound("sound: off, as the command line asked");
    return std::make_unique<SilentOutput>();
  }
  try {
    // A failed open gives nullptr, not an exception, so the catch below does not see it.
    return std::make_unique<StreamToneOutput>([] { return OpenAlsaPcm(AlsaPcmRequest{}); });
  } catch (const std::exception& error) {  // no thread (std::system_error), or no memory
    LogSound("sound: could not start (%s): the game plays in silence", error.what());
    return std::make_unique<SilentOutput>();
  }
}

}  // namespace tavlo::sound
