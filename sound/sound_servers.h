#pragma once
// How the sound server behind a stream behaves, in one place: what the
// writer does differently for it, and why. The device says which server it
// is (sound/alsa_pcm.cpp); the writer reads the traits by name.
//
// What both servers do, and so every stream the writer cannot tell apart:
//   - A new stream may not play for a while, though it takes samples
//     (PipeWire links it late): the writer starts it on silence as soon as
//     it is open, and a run still silent is re-anchored where its stream
//     really plays.
//   - The fill is read coarsely. PulseAudio's plugin tells it as it was when
//     the server last asked for more, now and then some 12 ms (a request)
//     more than the stream holds, which makes the stream seem to play later
//     than it does; a run is re-anchored only on a lag past that. PipeWire's
//     plugin tells up to a quantum less, what its graph has not taken yet;
//     that errs the other way, late by at most the quantum, 5.3 ms, and
//     needs nothing.
//   - Right after the stream starts again, PulseAudio's delay report is
//     some 20 ms short: topping up by it alone piled up 50 ms of sound. The
//     level is the more of the delay and the fill.
//   - A server takes what the stream holds a whole period ahead, tells its
//     fill in whole periods, and so runs dry a period before it has played
//     out: dry before a run's first tone costs only silence, no underrun.
//     (It may also have a period of the last sound's tail left to play when
//     a run begins soon after; the new run's sound follows at once.)
//   - The stream is stopped as soon as a run has played out. PulseAudio's
//     plugin makes a new server stream whenever the stream starts again,
//     which now and then takes 40-50 ms and is better done in the pause
//     after a run than when a pad is pressed. PipeWire's plugin opens the
//     stream with node.always-process (sound/pipewire_alsa.h): stopped, it
//     stays on its driver, so the graph keeps the stream's quantum and a
//     start after any pause is heard within one of its cycles.
#include <chrono>

namespace tavlo::sound {

enum class StreamServer {
  kNone,        // a device of its own, or one that cannot be told
  kPulseAudio,  // PulseAudio's ALSA plugin
  kPipeWire,    // PipeWire's ALSA plugin
};

struct StreamTraits {
  // The most that a reading of the fill may tell more than the stream
  // holds: a still silent run is re-anchored only on a lag past this.
  std::chrono::microseconds fillOverstatedBy{12000};
  // The delay report may fall short right after a restart.
  bool delayShortAfterRestart = true;
  // Runs dry a period before it has played out all it was given.
  bool runsDryAPeriodEarly = true;
};

constexpr StreamTraits TraitsOf(StreamServer) { return StreamTraits{}; }

}  // namespace tavlo::sound
