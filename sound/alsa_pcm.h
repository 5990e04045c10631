#pragma once
// The ALSA PCM behind PcmStream.
#include <memory>

#include "sound/pcm_stream.h"

namespace tavlo::sound {

// The sizes asked for by default. The period is what a sound server
// schedules the stream by: PipeWire runs its graph in periods of this
// client (240 samples), PulseAudio asks for data in them. 5 ms keeps what
// the server adds to a few milliseconds; 2.5 ms took off about 2 ms more
// through PipeWire but doubled the wake-ups of its client thread in the
// game's process (4.5% of a core while playing instead of 2.5%). The
// latency itself is the writer's lead, not the buffer: the buffer only has
// to hold the largest lead (after underruns) and one top-up past it, and
// its size changed neither the latency nor the processor time.
struct AlsaPcmRequest {
  const char* device = "default";
  unsigned rate = 48000;
  unsigned bufferMicroseconds = 50000;
  unsigned periodMicroseconds = 5000;
  // The stream starts (and starts again after an underrun) once this many
  // microseconds of sound are queued.
  unsigned startMicroseconds = static_cast<unsigned>(kLeadInMicroseconds.count());
};

// Opens and sets up the PCM: mono, S16, the rate or the nearest the device
// has, non-blocking. Nothing when there is no such device or it is busy or
// refuses the format. ALSA's own messages are silenced before its first use.
std::unique_ptr<PcmStream> OpenAlsaPcm(const AlsaPcmRequest& request);

}  // namespace tavlo::sound
