#pragma once
// The words of the sound output, and every timing constant of its writer in
// one table.
//
// Glossary
//   tick          the tone player's unit of time, 1.7164 ms (sound/tick.h).
//   run           the ticks from the player leaving idle (tick 0) to its going
//                 idle again; within a run every change has its fixed sample,
//                 tick 0's sample plus the tick's.
//   tick under way  the tick the steady clock is in now, counted from the
//                 run's tick 0 (the clock's own steps may lag it a little).
//   settled       what sounds is settled through a tick when no call can
//                 change it any more up to there (all that is queued, which
//                 the player tells as it queues it): the writer may render
//                 it, ahead of the clock.
//   lead          how much silence the stream holds ahead of the clock where
//                 nothing more is settled (between runs, and at a run's end,
//                 where the next change may still come): the room a late
//                 writer has. A change told later than that is heard late by
//                 at most the lead. It grows after an underrun, and a run's
//                 tick 0 then goes what it has grown past what the stream
//                 holds.
//   top-up        one write that brings the stream up to what it should hold:
//                 in a run, what is settled up to kAheadTicks past the tick
//                 under way, or the lead of silence and a little past it;
//                 between runs, the lead of silence and a little.
//   hold          after a run's sound is all written: the writer writes
//                 nothing more and sleeps, and the stream plays what it holds
//                 and runs dry on silence but is not stopped for a while, so
//                 that a pad pressed meanwhile is heard at once; then the
//                 writer stops it, so that a game left waiting for a key
//                 wakes no thread.
//   re-anchor     moving a run's tick 0 while the run is still silent, to
//                 where its stream really plays (a stream that a sound server
//                 started late).
//   dry           a stream that has played (or taken) all it was given; when
//                 all it lacked was silence that is the hold, not an
//                 underrun.
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "sound/tick.h"

namespace tavlo::sound {

// What the stream asks of the device: 48 kHz, periods of 256 samples (a
// power of two, which PipeWire runs its graph at; 240 made it run at 128),
// a buffer of 100 ms that holds the largest lead and one top-up past it.
inline constexpr unsigned kRateHz = 48000;
inline constexpr unsigned kPeriodSamples = 256;
inline constexpr std::chrono::microseconds kBufferMicroseconds{100000};

// The lead: at least this (the stream also waits for this much before it
// starts), doubled after each underrun up to the most, and back down by a
// step for every stretch without one (the most to the least in ~5 minutes).
// A run's tick 0 goes right after what the stream holds, and only what the
// lead has grown past the least further.
inline constexpr std::chrono::microseconds kLeadInMicroseconds{8000};
inline constexpr std::chrono::microseconds kMostLeadMicroseconds{40000};
inline constexpr std::chrono::microseconds kLeadShrinkStepMicroseconds{1000};
inline constexpr std::chrono::microseconds kLeadShrinkAfterMicroseconds{10000000};

// Within a run the writer tops up this often, rendering up to this many
// ticks (41.2 ms) past the tick under way, and sooner where what it has
// written comes within the lead of the clock. Further ahead adds no latency
// (every change has its place) and wakes the writer less often.
inline constexpr std::chrono::microseconds kRunTopUpMicroseconds{40000};
inline constexpr Ticks kAheadTicks{24};

// Between runs, and to retry a device too full for a whole top-up: more
// often and by less, so that a run that begins finds little past the lead
// queued before its first tick.
inline constexpr std::chrono::microseconds kSilenceTopUpMicroseconds{4000};

// How long a stream is held after a run. A stream stopped for a while
// starts late through PipeWire, whose graph has gone back to a larger
// quantum meanwhile (12-43 ms late at 1024); one that ran dry and is
// stopped only as the next run begins starts at once. A server suspends a
// sink left idle for some 5 s; a player pressing pads in a turn stays well
// within the hold. A stream through PulseAudio's plugin is not held
// (PcmStream::HoldAfterRun): it is made anew at every start, which now and
// then takes 40-50 ms and is better done in the pause.
inline constexpr std::chrono::microseconds kHoldMicroseconds{5000000};

// A run still silent is re-anchored once its stream plays this much later
// than thought, in each of the last few readings of its fill. A stream
// through PulseAudio's plugin tells its fill as it was when the server last
// asked for more, now and then some 12 ms more than it holds; in three
// readings in a row only a stream that really plays late lags this much.
inline constexpr std::chrono::microseconds kReanchorAfterLagMicroseconds{12000};
inline constexpr std::size_t kReanchorReadings = 3;

// Each tone rises and falls over this, inside its own samples, against clicks.
inline constexpr std::chrono::microseconds kToneRampMicroseconds{500};

}  // namespace tavlo::sound
