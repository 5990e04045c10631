#pragma once
// The phases of the sound writer and every transition between them, in one
// place. The words are those of sound/stream_timing.h.
//
//   from          event           to
//   closed        opened          ending
//   any but closed run began      running
//   running       run ended       ending
//   ending        all written     holding
//   holding       hold ended      stopped
//   any           device failed   closed (for good: silence)
//
// closed       no stream yet, or it failed for good.
// running      in a run: renders what is settled, up to kAheadTicks past the
//              tick under way (silence on to the lead past it where nothing
//              more is settled), every kRunTopUpMicroseconds or sooner, and
//              whenever more is queued.
// ending       after a run (and for a new stream, which starts on silence):
//              writes the rest of the run's sound, the lead of silence ahead.
// holding      all written: the stream plays what it holds and then runs dry
//              on silence, still with the sound server; a run that begins
//              meanwhile stops it and starts it again at once. The writer
//              sleeps through the hold, then stops the stream.
// stopped      the stream holds nothing and plays nothing; the writer sleeps
//              until a run begins.
namespace tavlo::sound {

enum class WriterPhase { kClosed, kRunning, kEnding, kHolding, kStopped };

enum class WriterEvent {
  kOpened,
  kRunBegan,
  kRunEnded,  // by the clock, or cut off by StopMusic
  kAllWritten,
  kHoldEnded,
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
      return phase == P::kEnding ? P::kHolding : phase;
    case E::kHoldEnded:
      return phase == P::kHolding ? P::kStopped : phase;
    case E::kOpened:
      return phase;
  }
  return phase;
}

}  // namespace tavlo::sound
