#pragma once
// What the sound servers behind ALSA's default device do to a stream, and
// what the writer does about each, in one place. The writer treats every
// stream alike; which server is behind one is told only in the sound log.
//
//   - A new stream may take samples for a while before it plays (PipeWire
//     links it late): the writer starts it on silence as soon as it is
//     open, and a run still silent is re-anchored where its stream really
//     plays.
//   - The fill is read coarsely. PulseAudio's plugin tells it as it was
//     when the server last asked for more, up to a request
//     (kFillOverstatedByMicroseconds) more than the stream holds, which
//     makes the stream seem to play later than it does: a run is
//     re-anchored only on a lag past that, seen in several readings in a
//     row. PipeWire's plugin tells up to a quantum less, what its graph has
//     not taken yet; that errs late by at most the quantum and needs
//     nothing.
//   - Right after a start PulseAudio's delay report falls short of what the
//     stream holds, by some 20 ms: the level is the more of the delay and
//     the fill, so that silence does not pile up ahead of the sound.
//   - A server takes what the stream holds a whole period ahead, tells its
//     fill in whole periods, and so runs dry a period before it has played
//     out: dry before a run's first tone costs only silence and is no
//     underrun. It may also have a period of the last sound's tail left to
//     play when a run begins soon after; the new run's sound follows it.
//   - Both schedule the stream by its period (PulseAudio asks for data in
//     periods, PipeWire's plugin asks for a quantum of one period, rounded
//     down to a power of two): the period is a power of two, set before
//     the buffer so that it stays one, and small enough that what either
//     server adds stays at a few milliseconds (kPeriodSamples).
//   - A run's stream is stopped as soon as it has played out, so that a
//     game waiting for a key wakes no thread. PulseAudio's plugin makes a
//     new server stream at every start, which can take 40-50 ms and is
//     better done in the pause after a run than when a pad is pressed.
//     PipeWire's plugin keeps a stopped stream on its driver only when it
//     was opened with node.always-process (sound/pipewire_alsa.h); without
//     it the graph goes back to the quantum of the other streams on the
//     sink, and the next start waits for one of those longer cycles.

namespace tavlo::sound {

// The server behind a PCM, as its ALSA plugin describes itself.
enum class SoundServer {
  kNone,        // a device of its own, or one that cannot be told
  kPulseAudio,  // PulseAudio's ALSA plugin (also PipeWire's PulseAudio server)
  kPipeWire,    // PipeWire's ALSA plugin
};

}  // namespace tavlo::sound
