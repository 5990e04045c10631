#pragma once
// The words of the sound output, and every constant of its writer and its
// samples in one table, one name for each role. What differs between sound
// servers, and what the writer does about it, is in sound/sound_servers.h.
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
//   play-out      after a run's sound is all written: the writer writes
//                 nothing more, and stops the stream as soon as it has played
//                 the sound out, so that a game left waiting for a key wakes
//                 no thread.
//   re-anchor     moving a run's tick 0 while the run is still silent, to
//                 where its stream really plays (a stream that a sound server
//                 started late).
//   dry           a stream that has played (or taken) all it was given; when
//                 all it lacked was silence that is the play-out, not an
//                 underrun.
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "sound/tick.h"

namespace tavlo::sound {

// What the stream asks of the device: 48 kHz, periods of 256 samples (5.3
// ms: a power of two, as the servers schedule the stream by it, see
// sound/sound_servers.h), a buffer of 100 ms that holds the largest lead
// and one top-up past it. The latency itself is the lead, not the buffer.
inline constexpr unsigned kRateHz = 48000;
inline constexpr unsigned kPeriodSamples = 256;
inline constexpr std::chrono::microseconds kBufferMicroseconds{100000};

// The lead: at least this, doubled after each underrun up to the most, and
// back down by a step for every stretch without one (the most to the least
// in ~5 minutes). A run's tick 0 goes right after what the stream holds,
// and only what the lead has grown past the least further.
inline constexpr std::chrono::microseconds kLeadInMicroseconds{8000};
inline constexpr std::chrono::microseconds kMostLeadMicroseconds{40000};
inline constexpr std::chrono::microseconds kLeadShrinkStepMicroseconds{1000};
inline constexpr std::chrono::microseconds kLeadShrinkAfterMicroseconds{10000000};

// A stopped stream starts (and starts again after an underrun) once it
// holds this much: the least lead, the silence it is given between runs.
inline constexpr std::chrono::microseconds kStartThresholdMicroseconds = kLeadInMicroseconds;

// Within a run the writer tops up this often, rendering up to this many
// ticks (41.2 ms) past the tick under way, and sooner where what it has
// written comes within the lead of the clock, though never sooner than the
// shortest wait. Further ahead adds no latency (every change has its place)
// and wakes the writer less often.
inline constexpr std::chrono::microseconds kRunTopUpMicroseconds{40000};
inline constexpr std::chrono::microseconds kRunShortestWaitMicroseconds{4000};
inline constexpr Ticks kAheadTicks{24};
// Where what is settled in a run ends in silence, silence is rendered on
// to the lead and this much past it, as between runs.
inline constexpr std::chrono::microseconds kRunSilencePastLeadMicroseconds{4000};

// Between runs the stream is topped up this often, to the lead of silence
// and this much past it: more often and by less than in a run, so that a
// run that begins finds little past the lead queued before its first tick.
inline constexpr std::chrono::microseconds kSilenceTopUpEveryMicroseconds{4000};
inline constexpr std::chrono::microseconds kSilenceTopUpMicroseconds{4000};

// A device too full for a whole top-up is given the rest this soon.
inline constexpr std::chrono::microseconds kFullDeviceRetryMicroseconds{4000};

// After a run the stream is looked at this often until it has played out,
// and stopped then; one that has not played out in the limit (a server
// that stopped taking its samples) is stopped all the same, so that a game
// left waiting for a key wakes no thread.
inline constexpr std::chrono::microseconds kPlayedOutCheckMicroseconds{4000};
inline constexpr std::chrono::microseconds kPlayOutLimitMicroseconds{5000000};

// A run still silent is re-anchored once its stream plays later than
// thought by more than a reading of the fill may tell more than the stream
// holds (a request of PulseAudio's plugin, sound/sound_servers.h), in each
// of this many readings in a row: only a stream that really plays late
// lags that much in all of them.
inline constexpr std::chrono::microseconds kFillOverstatedByMicroseconds{12000};
inline constexpr std::size_t kReanchorReadings = 3;

// Each tone rises and falls over this, inside its own samples, against
// clicks, at this height of the square wave (about -12 dBFS).
inline constexpr std::chrono::microseconds kToneRampMicroseconds{500};
inline constexpr std::int16_t kAmplitude = 8231;

// The most changes kept for the writer between two of its wake-ups, the
// oldest let go first: a writer stuck in the device must not make them
// grow without bound.
inline constexpr std::size_t kMaxToldEvents = 4096;

// The writer's priority under the real-time policy where the user may have
// it: a machine busy with other work then starves the sound less often.
inline constexpr int kWriterRealTimePriority = 10;

}  // namespace tavlo::sound
