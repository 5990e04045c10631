#pragma once
// The ALSA PCM behind PcmStream.
#include <memory>

#include "sound/pcm_stream.h"
#include "sound/stream_timing.h"

namespace tavlo::sound {

// What the game asks of ALSA's default device: the sizes of
// sound/stream_timing.h, the period set before the buffer so that it stays
// the power of two the servers schedule the stream by
// (sound/sound_servers.h). The device's name and the start threshold are
// also the benchmarks' plain reference's, which starts at its first
// sample, and the sound log's test's, which opens a device that does not
// exist.
struct AlsaPcmRequest {
  const char* device = "default";
  // The stream starts (and starts again after an underrun) once this many
  // microseconds of sound are queued.
  unsigned startMicroseconds = static_cast<unsigned>(kStartThresholdMicroseconds.count());
};

// Opens and sets up the PCM: mono, S16, the rate or the nearest the device
// has, non-blocking. Nothing when there is no such device or it is busy or
// refuses the format. What was opened, or why not, goes to the sound log,
// and so do ALSA's own messages from its first use on (sound/sound_log.h).
std::unique_ptr<PcmStream> OpenAlsaPcm(const AlsaPcmRequest& request);

}  // namespace tavlo::sound
