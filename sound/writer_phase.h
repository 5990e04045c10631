#pragma once
// The phases of the sound writer and every transition between them, in one
// place: the phase is all the writer's state that says what it does next.
// The words are those of sound/stream_timing.h; what each phase waits for
// and writes is in StreamWriter::ActionsOf (sound/stream_writer.cpp).
//
//   from                     event              to
//   closed                   opened             priming
//   stopped, priming,
//     run starting           run began          run starting
//   running, ending,
//     playing out            run began          running
//   run starting             run ended          priming
//   running                  run ended          ending
//   run starting             written            running
//   priming                  written            ending
//   run starting, running    stream stopped     run starting
//   priming, ending          stream stopped     priming
//   playing out              stream stopped     stopped
//   priming, ending          all written        playing out
//   any                      device failed      closed (for good: silence)
//
// closed       no stream yet, or it failed for good: the writer throws away
//              what it is told.
// run starting a run began on a stream that is stopped: as running, but
//              nothing has been written since the stop, so the stream's
//              fill says nothing of where it plays.
// running      in a run: renders what is settled, up to kAheadTicks past the
//              tick under way (silence on to the lead past it where nothing
//              more is settled), every kRunTopUpMicroseconds or sooner, and
//              whenever more is queued.
// priming      a stopped stream (a new one, or one that StopMusic cut off)
//              that is to be given the lead of silence: as ending.
// ending       after a run: writes the rest of the run's sound, the lead of
//              silence ahead.
// playing out  all written: the writer looks every
//              kPlayedOutCheckMicroseconds and stops the stream as soon as it
//              has played out the run's sound (or once kPlayOutLimit is
//              over); a run that begins meanwhile on a stream that has
//              played all its sound stops it and starts it again at once.
// stopped      the stream holds nothing and plays nothing; the writer sleeps
//              until a run begins.
namespace tavlo::sound {

enum class WriterPhase {
  kClosed,
  kRunStarting,
  kRunning,
  kPriming,
  kEnding,
  kPlayingOut,
  kStopped,
};

enum class WriterEvent {
  kOpened,
  kRunBegan,
  kRunEnded,  // by the clock, or cut off by StopMusic
  kWritten,   // the stream took samples
  kStreamStopped,
  kAllWritten,
  kDeviceFailed,
};

// Whether the stream has been fed since it was last stopped.
constexpr bool StreamRunsIn(WriterPhase phase) {
  using P = WriterPhase;
  return phase == P::kRunning || phase == P::kEnding || phase == P::kPlayingOut;
}

constexpr WriterPhase NextPhase(WriterPhase phase, WriterEvent event) {
  using P = WriterPhase;
  using E = WriterEvent;
  if (phase == P::kClosed) return event == E::kOpened ? P::kPriming : P::kClosed;
  const bool running = StreamRunsIn(phase);
  const bool inRun = phase == P::kRunStarting || phase == P::kRunning;
  const bool ending = phase == P::kPriming || phase == P::kEnding;
  switch (event) {
    case E::kDeviceFailed:
      return P::kClosed;
    case E::kRunBegan:
      return running ? P::kRunning : P::kRunStarting;
    case E::kRunEnded:
      if (!inRun) return phase;
      return running ? P::kEnding : P::kPriming;
    case E::kWritten:
      if (phase == P::kRunStarting) return P::kRunning;
      return phase == P::kPriming ? P::kEnding : phase;
    case E::kStreamStopped:
      if (inRun) return P::kRunStarting;
      return ending ? P::kPriming : P::kStopped;
    case E::kAllWritten:
      return ending ? P::kPlayingOut : phase;
    case E::kOpened:
      return phase;
  }
  return phase;
}

}  // namespace tavlo::sound
