#pragma once
// The ALSA PCM behind PcmStream.
#include <memory>

#include "sound/pcm_stream.h"

namespace tavlo::sound {

struct AlsaPcmRequest {
  const char* device = "default";
  unsigned rate = 48000;
  unsigned bufferMicroseconds = 50000;
  unsigned periodMicroseconds = 5000;
  // The stream starts (and starts again after an underrun) once this many
  // microseconds of sound are queued.
  unsigned startMicroseconds = 15000;
};

// Opens and sets up the PCM: mono, S16, the rate or the nearest the device
// has, non-blocking. Nothing when there is no such device or it is busy or
// refuses the format. ALSA's own messages are silenced before its first use.
std::unique_ptr<PcmStream> OpenAlsaPcm(const AlsaPcmRequest& request);

}  // namespace tavlo::sound
