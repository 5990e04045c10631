#include "sound/stream_writer.h"

#include <algorithm>
#include <cerrno>

#include "sound/sound_log.h"

namespace tavlo::sound {
namespace {

// An error of the stream in the sound log's words.
const char* WhatWentWrong(long error) {
  switch (error) {
    case -EPIPE:
      return "underrun";
    case -ESTRPIPE:
      return "the device was suspended";
    case -ENODEV:
      return "the device is gone";
    default:
      return "the device failed";
  }
}

}  // namespace

void StreamWriter::Open(std::unique_ptr<PcmStream> stream, Clock::time_point now) {
  if (!stream) {
    LogSound("sound: no device opened: the game plays in silence");
    return;
  }
  stream_ = std::move(stream);
  timeline_.emplace(stream_->Rate());
  Enter(WriterEvent::kOpened);
  Feed(now);
}

StreamWriter::Wait StreamWriter::WaitFor(Clock::time_point now) const {
  switch (ActionsOf(phase_).wait) {
    case WaitAction::kInRun:
      return WaitInRun(now);
    case WaitAction::kToTopUp:
      return kSilenceTopUpEveryMicroseconds;
    case WaitAction::kToPlayOut:
      return kPlayedOutCheckMicroseconds;
    case WaitAction::kUntilTold:
      break;
  }
  return std::nullopt;
}

// What the phase asks for, once what the device would not take before is
// in: a device still too full for that gets the rest first.
void StreamWriter::Feed(Clock::time_point now) {
  if (phase_ == WriterPhase::kClosed) return;
  const bool fed = Flush(now) && (Pending() > 0 || FeedAsAsked(ActionsOf(phase_).feed, now));
  if (!fed) FailDevice();
}

bool StreamWriter::FeedAsAsked(FeedAction action, Clock::time_point now) {
  switch (action) {
    case FeedAction::kRunFromStop:
      return FeedRun(now);
    case FeedAction::kRun:
      if (timeline_->RunSilentSoFar()) Reanchor(now);
      return FeedRun(now);
    case FeedAction::kEnding:
      return FeedEnding(now);
    case FeedAction::kPlayOut:
      return StopIfPlayedOut(now);
    case FeedAction::kNothing:
      break;
  }
  return true;
}

void StreamWriter::FailDevice() {
  LogSound("sound: the device failed for good: the game plays on in silence");
  Enter(WriterEvent::kDeviceFailed);
  stream_.reset();
  DropPending();
}

void StreamWriter::DropPending() {
  buffer_.clear();
  pendingBegin_ = 0;
}

// A device too full for a whole top-up gets the rest sooner, and so does a
// stream whose written sound comes within the lead of the clock.
StreamWriter::Wait StreamWriter::WaitInRun(Clock::time_point now) const {
  if (Pending() > 0) return kFullDeviceRetryMicroseconds;
  return std::clamp(WrittenAhead(now) - runLead_, kRunShortestWaitMicroseconds,
                    kRunTopUpMicroseconds);
}

std::int64_t StreamWriter::Samples(std::chrono::microseconds time) const {
  return TimeToSamples(time, timeline_->Rate());
}

// Rendered, not yet taken by the device.
std::int64_t StreamWriter::Pending() const {
  return static_cast<std::int64_t>(buffer_.size() - pendingBegin_);
}

// The run's tick 0 goes right after what the stream holds: the player tells
// every segment as it is queued, so the writer renders ahead of the clock
// and a run needs no room for late clock steps. Only after an underrun does
// tick 0 go further, by what the lead has grown.
void StreamWriter::Begin(Clock::time_point start, Clock::time_point now) {
  const BeginAction action = ActionsOf(phase_).begin;
  if (action == BeginAction::kIgnored) return;
  const std::int64_t level = LevelAtBegin(action);
  runLead_ = lead_.At(now);
  timeline_->Begin(Samples(LeadIn()) - level - Pending());
  runStart_ = start;
  readingsTaken_ = 0;
  Enter(WriterEvent::kRunBegan);
}

// What a stopped stream holds is nothing. A stream fed since its stop that
// ran dry when all it lacked was silence is stopped first, and so is one
// playing out that has played all its sound, whether it has run dry yet or
// not: stopped now, it plays the next run's first sample at once, not after
// its silence, and is not written to while dry without a stop.
std::int64_t StreamWriter::LevelAtBegin(BeginAction action) {
  if (action == BeginAction::kOnStoppedStream) return 0;
  const long queued = stream_->Queued();
  if (queued < 0) {
    if (StopIfDryOnSilence(queued)) return 0;
  } else if (action == BeginAction::kAfterPlayOut && PlayedAllSound(queued)) {
    StopStream();
    return 0;
  }
  return SamplesInStream();
}

void StreamWriter::Switch(Ticks tick, int hz) {
  if (phase_ != WriterPhase::kClosed) timeline_->Switch(tick, hz);
}

void StreamWriter::Settled(Ticks settledThrough) {
  if (phase_ != WriterPhase::kClosed) timeline_->Settled(settledThrough);
}

std::chrono::microseconds StreamWriter::LeadIn() const { return runLead_ - kLeadInMicroseconds; }

// Only StopMusic ends a run before sound already rendered (what is queued
// is rendered ahead, and only silence past it): the sound it cut off is
// dropped from the stream, not played out.
void StreamWriter::End(Ticks tick) {
  const EndAction action = ActionsOf(phase_).end;
  if (action == EndAction::kIgnored) return;
  const bool cutsRendered =
      timeline_->InRun() && timeline_->SampleOfTick(tick) < timeline_->SoundedThrough();
  timeline_->End(tick);
  if (cutsRendered && action == EndAction::kDropWhatIsCut) {
    StopStream();
    DropPending();
  }
  Enter(WriterEvent::kRunEnded);
}

// What is settled, up to a little past the tick under way; where that ends
// in silence, silence on to the lead and a little past it, as between runs,
// so that the stream never runs dry waiting for the run's end or a segment
// queued late.
bool StreamWriter::FeedRun(Clock::time_point now) {
  const Ticks underWay = std::chrono::floor<Ticks>(now - runStart_);
  const Ticks silentUntil =
      underWay + std::chrono::ceil<Ticks>(runLead_ + kRunSilencePastLeadMicroseconds);
  return Render(timeline_->Renderable(underWay + kAheadTicks, silentUntil), now);
}

// How far ahead of the clock what is written plays, as the run placed it.
std::chrono::microseconds StreamWriter::WrittenAhead(Clock::time_point now) const {
  const std::int64_t fromTickZero = timeline_->Written() - timeline_->SampleOfTick(Ticks{0});
  return std::chrono::duration_cast<std::chrono::microseconds>(
      runStart_ + SamplesToTime(fromTickZero, timeline_->Rate()) - now);
}

// The end of the last run, then silence, the lead ahead of the sound; the
// device's fill matters here, where a run only follows the clock. Once the
// last of the run's sound is written, the stream is played out.
bool StreamWriter::FeedEnding(Clock::time_point now) {
  const long queued = stream_->Queued();
  if (queued < 0 && !Recover(queued, now)) return false;
  if (!Render(TopUp(now), now)) return false;
  if (timeline_->Quiet()) {
    Enter(WriterEvent::kAllWritten);
    playOutEnds_ = now + kPlayOutLimitMicroseconds;
  }
  return true;
}

// A stream that takes samples but plays late (a new stream that a sound
// server has not linked yet) holds more than the run began with, less what
// it has played since. While the run is still silent, its tick 0 moves to
// where the stream really plays, so that the run is not behind the clock
// by the wait. The fill is read coarsely (sound/sound_servers.h), so of the last
// few readings the one that puts tick 0 latest is taken, and only a lag
// that it shows too counts.
void StreamWriter::Reanchor(Clock::time_point now) {
  const long queued = stream_->Queued();
  if (queued < 0) return;
  const std::int64_t playing = PlayingSample(queued);
  const std::int64_t sinceStart =
      Samples(std::chrono::duration_cast<std::chrono::microseconds>(now - runStart_));
  std::rotate(tickZeroReadings_.begin(), tickZeroReadings_.begin() + 1, tickZeroReadings_.end());
  tickZeroReadings_.back() = playing + Samples(LeadIn()) - sinceStart;
  if (++readingsTaken_ < tickZeroReadings_.size()) return;
  const std::int64_t wanted = *std::max_element(tickZeroReadings_.begin(), tickZeroReadings_.end());
  if (timeline_->SampleOfTick(Ticks{0}) - wanted > Samples(kFillOverstatedByMicroseconds))
    timeline_->Reanchor(wanted);
}

// Stopped as soon as it has played out the run's sound, so that a game
// left waiting for a key wakes no thread; a stream that says nothing of
// its fill, or never plays out, is stopped all the same.
bool StreamWriter::StopIfPlayedOut(Clock::time_point now) {
  const long queued = stream_->Queued();
  if (now >= playOutEnds_ || queued < 0 || PlayedAllSound(queued)) StopStream();
  return true;
}

// Whether a stream that holds `queued` samples has played past the last
// sound rendered.
bool StreamWriter::PlayedAllSound(long queued) const {
  return timeline_->Silent() && PlayingSample(queued) >= timeline_->SoundedThrough();
}

// The sample a stream that holds `queued` samples plays now.
std::int64_t StreamWriter::PlayingSample(long queued) const {
  return timeline_->Written() - Pending() - queued;
}

void StreamWriter::StopStream() {
  stream_->Drop();
  Enter(WriterEvent::kStreamStopped);
}

// A stream that ran dry when all it lacked was silence (playing out, or,
// on a server that runs dry a period early, before a run's first tone) has
// lost nothing. That is no underrun.
bool StreamWriter::DryCostsOnlySilence() const {
  const bool pendingSilent =
      std::all_of(buffer_.begin() + static_cast<std::ptrdiff_t>(pendingBegin_), buffer_.end(),
                  [](std::int16_t v) { return v == 0; });
  return pendingSilent && timeline_->Silent() &&
         (!timeline_->InRun() || timeline_->RunSilentSoFar());
}

// Between runs the stream is kept between the lead and one top-up more
// ahead of the sound: never less than the lead, and a run that begins finds
// little more queued before its first tick.
std::int64_t StreamWriter::TopUp(Clock::time_point now) {
  return std::max<std::int64_t>(
      0, Samples(lead_.At(now) + kSilenceTopUpMicroseconds) - SamplesInStream());
}

bool StreamWriter::Render(std::int64_t count, Clock::time_point now) {
  count = std::min<std::int64_t>(count, stream_->Capacity());
  if (count <= 0) return true;
  buffer_.resize(static_cast<std::size_t>(count));
  pendingBegin_ = 0;
  timeline_->Render(buffer_);
  return Flush(now);
}

// How far ahead of the sound the stream is: its delay, and, where that may
// fall short, the more of it and what the stream holds queued.
std::int64_t StreamWriter::SamplesInStream() {
  return std::max({0L, stream_->Delay(), stream_->Queued()});
}

bool StreamWriter::Flush(Clock::time_point now) {
  bool recovered = false;
  while (pendingBegin_ < buffer_.size()) {
    const long written = stream_->Write(buffer_.data() + pendingBegin_,
                                        static_cast<long>(buffer_.size() - pendingBegin_));
    if (written == 0) return true;  // full for now: the rest goes next time
    if (written < 0) {
      // One recovery per call; a device that keeps failing is gone.
      if (recovered) LogSound("sound: %s again at once", WhatWentWrong(written));
      if (recovered || !Recover(written, now)) return false;
      recovered = true;
      continue;
    }
    pendingBegin_ += static_cast<std::size_t>(written);
    Enter(WriterEvent::kWritten);
  }
  DropPending();
  return true;
}

bool StreamWriter::StopIfDryOnSilence(long error) {
  if (error != -EPIPE || !DryCostsOnlySilence()) return false;
  StopStream();
  return true;
}

bool StreamWriter::Recover(long error, Clock::time_point now) {
  if (StopIfDryOnSilence(error)) return true;
  if (!stream_->Recover(error)) return false;
  lead_.Underran(now);
  LogSound("sound: %s, recovered; the lead is now %lld ms", WhatWentWrong(error),
           static_cast<long long>(lead_.At(now).count() / 1000));
  return true;
}

}  // namespace tavlo::sound
