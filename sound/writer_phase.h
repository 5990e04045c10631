#pragma once
// The phases of the sound writer and every transition between them, in one
// place. The words are those of sound/stream_timing.h.
//
//   from          event           to
//   closed        opened          ending
//   any but closed run began      running
//   running       run ended       ending
//   ending        all written     playing out
//   playing out   played out      stopped
//   any           device failed   closed (for good: silence)
//
// closed       no stream yet, or it failed for good.
// running      in a run: renders what the clock has settled, up to kAheadTicks
//              past the tick under way, every kRunTopUpMicroseconds and after
//              each clock step that settles more.
// ending       after a run (and for a new stream, which starts on silence):
//              writes the rest of the run's sound, the lead of silence ahead.
// playing out  all written: waits for the stream to play what it holds, then
//              stops it.
// stopped      the stream holds nothing and plays nothing; the writer sleeps
//              until a run begins.
namespace tavlo::sound {

enum class WriterPhase { kClosed, kRunning, kEnding, kPlayingOut, kStopped };

enum class WriterEvent {
  kOpened,
  kRunBegan,
  kRunEnded,  // by the clock, or cut off by StopMusic
  kAllWritten,
  kPlayedOut,
  kDeviceFailed,
};

constexpr WriterPhase NextPhase(WriterPhase phase, WriterEvent event) {
  using P = WriterPhase;
  using E = WriterEvent;
  if (phase == P::kClosed) return event == E::kOpened ? P::kEnding : P::kClosed;
  switch (event) {
    case E::kDeviceFailed:
      return P::kClosed;
    case E::kRunBegan:
      return P::kRunning;
    case E::kRunEnded:
      return phase == P::kRunning ? P::kEnding : phase;
    case E::kAllWritten:
      return phase == P::kEnding ? P::kPlayingOut : phase;
    case E::kPlayedOut:
      return phase == P::kPlayingOut ? P::kStopped : phase;
    case E::kOpened:
      return phase;
  }
  return phase;
}

}  // namespace tavlo::sound
