#pragma once
// The ALSA PCM behind PcmStream.
#include <memory>

#include "sound/pcm_stream.h"
#include "sound/stream_timing.h"

namespace tavlo::sound {

// The sizes asked for by default (sound/stream_timing.h). The period is what
// a sound server schedules the stream by: PulseAudio asks for data in
// periods, and PipeWire's ALSA plugin asks for a quantum of one period,
// which PipeWire rounds down to a power of two. So the period is a power of
// two, and is set before the buffer so that it stays one: 256 samples
// (5.3 ms at 48 kHz) keeps what either server adds to a few milliseconds,
// where 5 ms (240 samples) got a quantum of 128 and woke PipeWire's thread
// in the game's process 375 times a second, twice as often for the same
// latency; 2.5 ms doubled that again, and 10 ms made PulseAudio underrun.
// The latency itself is the writer's lead, not the buffer.
struct AlsaPcmRequest {
  const char* device = "default";
  unsigned rate = kRateHz;
  unsigned periodSamples = kPeriodSamples;
  unsigned bufferMicroseconds = static_cast<unsigned>(kBufferMicroseconds.count());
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
