/*
 * Builds the tone player over an output picked once, at creation: ALSA when it is wanted and sets
 * up without a std::system_error, otherwise silence.
 */
#include "sound/system_tone_player.h"

#include <system_error>

#include "sound/alsa_pcm.h"
#include "sound/real_clock_player.h"
#include "sound/stream_output.h"

namespace tavlo::sound {

std::unique_ptr<StreamToneOutput> MakeAlsaOutput() {
  return std::make_unique<StreamToneOutput>([] { return OpenAlsaPcm(AlsaPcmRequest{}); });
}

namespace {

std::unique_ptr<ToneOutput> MakeOutput(bool tryAlsa) {
  if (!tryAlsa) return std::make_unique<SilentOutput>();
  // Only std::system_error ends in silence; another exception, such as std::bad_alloc, goes on to
  // the caller.
  try {
    return MakeAlsaOutput();
  } catch (const std::system_error&) {
    return std::make_unique<SilentOutput>();
  }
}

}  // namespace

std::unique_ptr<TonePlayer> MakeSystemTonePlayer(console::FatalReporter& fatal, bool tryAlsa,
                                                 ThreadStarter startThread) {
  return std::make_unique<RealClockTonePlayer>(fatal, MakeOutput(tryAlsa), startThread);
}

}  // namespace tavlo::sound
