#pragma once
// The ALSA PCM behind PcmStream.
#include <memory>

#include "sound/pcm_stream.h"

namespace tavlo::sound {

// The sizes asked for by default, for low latency through a sound server.
// The period is what a server schedules the stream by (PipeWire runs its
// graph at the period its clients ask for, PulseAudio asks for data in
// periods), so it bounds what the server adds. The buffer only has to hold
// the writer's lead and one top-up; more room lets a lead grown after an
// underrun really be queued.
struct AlsaPcmRequest {
  const char* device = "default";
  unsigned rate = 48000;
  unsigned bufferMicroseconds = 20000;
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
