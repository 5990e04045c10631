#pragma once
// The phases of the sound writer, what it does in each and every transition
// between them, in one place: the phase is all the writer's state that says
// what it does next. The words are those of sound/stream_timing.h; the
// actions are carried out in sound/stream_writer.cpp. The table below is
// kNextPhase, the actions are kPhaseActions; tests/sound/writer_phase_test.cpp
// walks every (phase, event) pair.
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
//              has played out the run's sound (or once
//              kPlayOutLimitMicroseconds is over); a run that begins
//              meanwhile on a stream that has played all its sound stops it
//              and starts it again at once.
// stopped      the stream holds nothing and plays nothing; the writer sleeps
//              until a run begins.
#include <cstddef>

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
inline constexpr std::size_t kWriterPhases = 7;

enum class WriterEvent {
  kOpened,
  kRunBegan,
  kRunEnded,  // by the clock, or cut off by StopMusic
  kWritten,   // the stream took samples
  kStreamStopped,
  kAllWritten,  // the last of the run's sound, and the lead of silence
  kDeviceFailed,
};
inline constexpr std::size_t kWriterEvents = 7;

// How long the writer may sleep before its next feed.
enum class WaitAction {
  kUntilTold,  // until the clock has news
  kInRun,      // kRunTopUpMicroseconds, or sooner near the lead
  kToTopUp,    // kSilenceTopUpEveryMicroseconds
  kToPlayOut,  // kPlayedOutCheckMicroseconds
};

// What a feed writes, once what the device would not take before is in.
enum class FeedAction {
  kNothing,
  kRunFromStop,  // the run's settled sound; the fill says nothing yet
  kRun,          // the same, re-anchoring a run still silent on the fill
  kEnding,       // the rest of the run and the lead of silence
  kPlayOut,      // nothing: stops the stream once it has played out
};

// Where a run that begins goes: right after what the stream holds.
enum class BeginAction {
  kIgnored,          // no stream
  kOnStoppedStream,  // it holds nothing
  kAfterFill,        // after its level; a stream dry on silence is stopped first
  kAfterPlayOut,     // the same, and one that has played all its sound too
};

// What a run's end does to the stream.
enum class EndAction {
  kIgnored,        // no stream
  kEndRun,         // nothing: what was rendered of the run plays
  kDropWhatIsCut,  // a run cut off before sound already fed is dropped
};

struct PhaseActions {
  WaitAction wait;
  FeedAction feed;
  BeginAction begin;
  EndAction end;
};

namespace phase_table {
using P = WriterPhase;
using W = WaitAction;
using F = FeedAction;
using B = BeginAction;
using E = EndAction;

// Indexed by WriterPhase.
inline constexpr PhaseActions kPhaseActions[kWriterPhases] = {
    /* closed       */ {W::kUntilTold, F::kNothing, B::kIgnored, E::kIgnored},
    /* run starting */ {W::kInRun, F::kRunFromStop, B::kOnStoppedStream, E::kEndRun},
    /* running      */ {W::kInRun, F::kRun, B::kAfterFill, E::kDropWhatIsCut},
    /* priming      */ {W::kToTopUp, F::kEnding, B::kOnStoppedStream, E::kEndRun},
    /* ending       */ {W::kToTopUp, F::kEnding, B::kAfterFill, E::kEndRun},
    /* playing out  */ {W::kToPlayOut, F::kPlayOut, B::kAfterPlayOut, E::kEndRun},
    /* stopped      */ {W::kUntilTold, F::kNothing, B::kOnStoppedStream, E::kEndRun},
};

// Indexed by WriterPhase, then WriterEvent: opened, run began, run ended,
// written, stream stopped, all written, device failed.
inline constexpr WriterPhase kNextPhase[kWriterPhases][kWriterEvents] = {
    /* closed       */ {P::kPriming, P::kClosed, P::kClosed, P::kClosed, P::kClosed, P::kClosed,
                        P::kClosed},
    /* run starting */
    {P::kRunStarting, P::kRunStarting, P::kPriming, P::kRunning, P::kRunStarting, P::kRunStarting,
     P::kClosed},
    /* running      */
    {P::kRunning, P::kRunning, P::kEnding, P::kRunning, P::kRunStarting, P::kRunning, P::kClosed},
    /* priming      */
    {P::kPriming, P::kRunStarting, P::kPriming, P::kEnding, P::kPriming, P::kPlayingOut,
     P::kClosed},
    /* ending       */
    {P::kEnding, P::kRunning, P::kEnding, P::kEnding, P::kPriming, P::kPlayingOut, P::kClosed},
    /* playing out  */
    {P::kPlayingOut, P::kRunning, P::kPlayingOut, P::kPlayingOut, P::kStopped, P::kPlayingOut,
     P::kClosed},
    /* stopped      */
    {P::kStopped, P::kRunStarting, P::kStopped, P::kStopped, P::kStopped, P::kStopped, P::kClosed},
};
}  // namespace phase_table

constexpr const PhaseActions& ActionsOf(WriterPhase phase) {
  return phase_table::kPhaseActions[static_cast<std::size_t>(phase)];
}

constexpr WriterPhase NextPhase(WriterPhase phase, WriterEvent event) {
  return phase_table::kNextPhase[static_cast<std::size_t>(phase)][static_cast<std::size_t>(event)];
}

}  // namespace tavlo::sound
