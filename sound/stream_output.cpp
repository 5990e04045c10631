#include "sound/stream_output.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>

#include "base/background_thread.h"
#include "sound/tick.h"

namespace tavlo::sound {
namespace {

using Lock = std::unique_lock<std::mutex>;

// The writer's priority under the real-time policy where the user may have
// it: a machine busy with other work then starves the sound less often.
constexpr int kWriterRealTimePriority = 10;

// Asks for real-time scheduling of the calling thread only as far as the
// user's limit allows; never needs privileges, and without them nothing
// changes.
void AskForRealTimePriority() {
  rlimit limit{};
  if (getrlimit(RLIMIT_RTPRIO, &limit) != 0 || limit.rlim_cur == 0) return;
  sched_param param{};
  param.sched_priority =
      static_cast<int>(std::min<rlim_t>(limit.rlim_cur, kWriterRealTimePriority));
  pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}

}  // namespace

StreamToneOutput::StreamToneOutput(std::function<std::unique_ptr<PcmStream>()> open)
    : open_(std::move(open)), writer_(base::StartBackgroundThread([this] { WriterLoop(); })) {}

StreamToneOutput::~StreamToneOutput() {
  {
    const Lock lock(mutex_);
    shutdown_ = true;
  }
  wake_.notify_all();
  writer_.join();
}

void StreamToneOutput::Push(const Event& event) {
  if (state_ == State::kSilent) return;
  // A writer stuck in the device must not make this grow without bound; the
  // timeline copes with a run whose start was lost.
  if (events_.size() >= kMaxEvents) events_.erase(events_.begin());
  events_.push_back(event);
}

void StreamToneOutput::Begin(Clock::time_point start) {
  {
    const Lock lock(mutex_);
    Push({Event::Kind::kBegin, Ticks{0}, 0, start});
    settled_ = Ticks{0};
    wakeRequested_ = true;
  }
  wake_.notify_one();
}

void StreamToneOutput::Switch(Ticks tick, int hz) {
  const Lock lock(mutex_);
  Push({Event::Kind::kSwitch, tick, hz, {}});
}

// Only a step that settles more wakes the writer: until then it has all it
// may render, and its own top-ups follow the steady clock. A step that only
// leaves a segment's last tick to go (which the clock takes for the
// foreground rule) settles nothing new.
void StreamToneOutput::Stepped(Ticks, Ticks settledThrough) {
  {
    const Lock lock(mutex_);
    if (settledThrough <= settled_) return;
    settled_ = settledThrough;
    wakeRequested_ = true;
  }
  wake_.notify_one();
}

void StreamToneOutput::End(Ticks tick) {
  {
    const Lock lock(mutex_);
    Push({Event::Kind::kEnd, tick, 0, {}});
    wakeRequested_ = true;
  }
  wake_.notify_one();
}

StreamToneOutput::State StreamToneOutput::CurrentState() const {
  const Lock lock(mutex_);
  return state_;
}

StreamToneOutput::State StreamToneOutput::AwaitOpened(std::chrono::milliseconds timeout) const {
  Lock lock(mutex_);
  opened_.wait_for(lock, timeout, [this] { return state_ != State::kOpening; });
  return state_;
}

std::int64_t StreamToneOutput::Samples(std::chrono::microseconds time) const {
  return TimeToSamples(time, timeline_->Rate());
}

// Rendered, not yet taken by the device.
std::int64_t StreamToneOutput::Pending() const {
  return static_cast<std::int64_t>(buffer_.size() - pendingBegin_);
}

void StreamToneOutput::Enter(WriterEvent event) { phase_ = NextPhase(phase_, event); }

void StreamToneOutput::WriterLoop() {
  AskForRealTimePriority();
  std::unique_ptr<PcmStream> stream = open_();
  {
    const Lock lock(mutex_);
    if (stream) {
      state_ = State::kPlaying;
    } else {
      state_ = State::kSilent;
      events_.clear();
    }
  }
  opened_.notify_all();
  if (stream) {
    stream_ = std::move(stream);
    timeline_.emplace(stream_->Rate());
    // A sound server may take a while to play a new stream at all; started
    // on silence now, it has done so before the first run.
    Enter(WriterEvent::kOpened);
    if (Feed()) {
      RunWriter();
    } else {
      FailDevice();
    }
  }
  Lock lock(mutex_);
  wake_.wait(lock, [this] { return shutdown_; });
}

std::optional<std::chrono::microseconds> StreamToneOutput::Wait() const {
  switch (phase_) {
    case WriterPhase::kRunning:
      // A device too full for a whole top-up gets the rest sooner, and so
      // does a stream whose written sound comes within the lead of the clock.
      if (Pending() > 0) return kSilenceTopUpMicroseconds;
      return std::clamp(WrittenAhead(Clock::now()) - runLead_, kSilenceTopUpMicroseconds,
                        kRunTopUpMicroseconds);
    case WriterPhase::kEnding:
      return kSilenceTopUpMicroseconds;
    case WriterPhase::kHolding:
      // A stream not held is looked at until it has played out.
      if (!stream_->HoldAfterRun()) return kSilenceTopUpMicroseconds;
      return std::max(std::chrono::microseconds{0},
                      std::chrono::ceil<std::chrono::microseconds>(holdEnds_ - Clock::now()));
    case WriterPhase::kStopped:
    case WriterPhase::kClosed:
      break;
  }
  return std::nullopt;  // nothing to do until a run
}

void StreamToneOutput::RunWriter() {
  std::vector<Event> events;
  for (;;) {
    Ticks settled{0};
    {
      Lock lock(mutex_);
      const auto woken = [this] { return shutdown_ || wakeRequested_; };
      if (const auto wait = Wait()) {
        wake_.wait_for(lock, *wait, woken);
      } else {
        wake_.wait(lock, woken);
      }
      if (shutdown_) return;
      wakeRequested_ = false;
      events.swap(events_);
      settled = settled_;
    }
    Apply(events, settled);
    events.clear();
    if (!Feed()) {
      FailDevice();
      return;
    }
  }
}

void StreamToneOutput::Apply(const std::vector<Event>& events, Ticks settled) {
  SampleTimeline& timeline = *timeline_;
  for (const Event& event : events) {
    switch (event.kind) {
      case Event::Kind::kBegin:
        BeginRun(event.start);
        Enter(WriterEvent::kRunBegan);
        break;
      case Event::Kind::kSwitch:
        timeline.Switch(event.tick, event.hz);
        break;
      case Event::Kind::kEnd:
        EndRun(event.tick);
        Enter(WriterEvent::kRunEnded);
        break;
    }
  }
  timeline.Settled(settled);
}

// The run's tick 0 goes right after what the stream holds: the player tells
// every segment as it is queued, so the writer renders ahead of the clock
// and a run needs no room for late clock steps. Only after an underrun does
// tick 0 go further, by what the lead has grown. A stream held on silence
// is stopped only now, and starts again with this run.
void StreamToneOutput::BeginRun(Clock::time_point start) {
  if (streamRunning_) StopIfOnlySilenceLeft();
  runLead_ = lead_.At(Clock::now());
  const std::int64_t level = streamRunning_ ? Level() : 0;
  timeline_->Begin(Samples(LeadIn()) - level - Pending());
  runStart_ = start;
  readingsTaken_ = 0;
}

std::chrono::microseconds StreamToneOutput::LeadIn() const {
  return runLead_ - kLeadInMicroseconds;
}

// Only StopMusic ends a run before sound already rendered (what is queued
// is rendered ahead, and only silence past it): the sound it cut off is
// dropped from the stream, not played out.
void StreamToneOutput::EndRun(Ticks tick) {
  const bool cutsRendered =
      timeline_->InRun() && timeline_->SampleOfTick(tick) < timeline_->SoundedThrough();
  timeline_->End(tick);
  if (!cutsRendered || !streamRunning_) return;
  StopStream();
  buffer_.clear();
  pendingBegin_ = 0;
}

// What the phase asks for, once what the device would not take before is in.
bool StreamToneOutput::Feed() {
  const Clock::time_point now = Clock::now();
  if (!Flush()) return false;
  if (Pending() > 0) return true;  // the device is full: the rest next time
  switch (phase_) {
    case WriterPhase::kRunning:
      return FeedRun(now);
    case WriterPhase::kEnding:
      return FeedEnding(now);
    case WriterPhase::kHolding:
      EndHoldIfOver(now);
      return true;
    case WriterPhase::kStopped:
    case WriterPhase::kClosed:
      break;
  }
  return true;
}

// What is settled, up to a little past the tick under way; where that ends
// in silence, silence on to the lead and a top-up past it, as between runs,
// so that the stream never runs dry waiting for the run's end or a segment
// queued late.
bool StreamToneOutput::FeedRun(Clock::time_point now) {
  if (timeline_->RunSilentSoFar() && streamRunning_) Reanchor(now);
  const Ticks underWay = std::chrono::floor<Ticks>(now - runStart_);
  const Ticks silentUntil =
      underWay + std::chrono::ceil<Ticks>(runLead_ + kSilenceTopUpMicroseconds);
  return Render(timeline_->Renderable(underWay + kAheadTicks, silentUntil));
}

// How far ahead of the clock what is written plays, as the run placed it.
std::chrono::microseconds StreamToneOutput::WrittenAhead(Clock::time_point now) const {
  const std::int64_t fromTickZero = timeline_->Written() - timeline_->SampleOfTick(Ticks{0});
  return std::chrono::duration_cast<std::chrono::microseconds>(
      runStart_ + SamplesToTime(fromTickZero, timeline_->Rate()) - now);
}

// The end of the last run, then silence, the lead ahead of the sound; the
// device's fill matters here, where a run only follows the clock. Once the
// last of the run's sound is written, the stream is held.
bool StreamToneOutput::FeedEnding(Clock::time_point now) {
  const long queued = stream_->Queued();
  if (queued < 0 && !Recover(queued)) return false;
  if (!Render(TopUp(now))) return false;
  if (timeline_->Quiet()) {
    Enter(WriterEvent::kAllWritten);
    holdEnds_ = now + kHoldMicroseconds;
  }
  return true;
}

// A stream that takes samples but plays late (a new stream that a sound
// server has not linked yet) holds more than the run began with, less what
// it has played since. While the run is still silent, its tick 0 moves to
// where the stream really plays, so that the run is not behind the clock
// by the wait. The fill is read coarsely: PulseAudio's plugin may tell up
// to a request more than the stream holds, which makes it seem to play
// later than it does. So of the last few readings the one that puts tick
// 0 latest is taken, and only a lag that it shows too counts. (PipeWire's
// plugin tells up to a quantum less, what its graph has taken; that errs
// the other way, late by at most the quantum, 5.3 ms.)
void StreamToneOutput::Reanchor(Clock::time_point now) {
  const long queued = stream_->Queued();
  if (queued < 0) return;
  const std::int64_t playing = PlayingSample(queued);
  const std::int64_t sinceStart =
      Samples(std::chrono::duration_cast<std::chrono::microseconds>(now - runStart_));
  std::rotate(tickZeroReadings_.begin(), tickZeroReadings_.begin() + 1, tickZeroReadings_.end());
  tickZeroReadings_.back() = playing + Samples(LeadIn()) - sinceStart;
  if (++readingsTaken_ < tickZeroReadings_.size()) return;
  const std::int64_t wanted = *std::max_element(tickZeroReadings_.begin(), tickZeroReadings_.end());
  if (timeline_->SampleOfTick(Ticks{0}) - wanted > Samples(kReanchorAfterLagMicroseconds))
    timeline_->Reanchor(wanted);
}

// Silence only, and written: the stream plays what it holds and runs dry,
// and stays with the sound server until the hold is over. Nothing is
// written meanwhile, so the writer sleeps until a run begins or the hold
// ends; then the stream stops, and a game left waiting for a key wakes no
// thread.
void StreamToneOutput::EndHoldIfOver(Clock::time_point now) {
  bool over = now >= holdEnds_;
  if (!over && !stream_->HoldAfterRun()) {
    // Not held: stopped as soon as it has played out the run's sound.
    const long queued = stream_->Queued();
    over = queued < 0 || PlayedAllSound(queued);
  }
  if (!over) return;
  if (streamRunning_) StopStream();
  Enter(WriterEvent::kHoldEnded);
}

// A held stream plays only silence once it has played past the last sound
// rendered, whether it has run dry yet or not: stopped now, it plays the next
// run's first sample at once, not after its silence. A stream that ran dry
// without saying so is stopped as well, rather than written to while dry.
// (A server that tells its fill in whole periods may have a period of the
// last sound's tail left to play when a run begins that soon; the new run's
// sound follows at once.)
void StreamToneOutput::StopIfOnlySilenceLeft() {
  const long queued = stream_->Queued();
  if (queued < 0) {
    StopIfDryOnSilence(queued);
    return;
  }
  if (phase_ == WriterPhase::kHolding && PlayedAllSound(queued)) StopStream();
}

// Whether a stream that holds `queued` samples has played past the last
// sound rendered.
bool StreamToneOutput::PlayedAllSound(long queued) const {
  return timeline_->Silent() && PlayingSample(queued) >= timeline_->SoundedThrough();
}

// The sample a stream that holds `queued` samples plays now.
std::int64_t StreamToneOutput::PlayingSample(long queued) const {
  return timeline_->Written() - Pending() - queued;
}

void StreamToneOutput::StopStream() {
  stream_->Drop();
  streamRunning_ = false;
}

// A stream that ran dry when all it lacked was silence (in its hold, or
// before a run's first tone; a server's stream tells its fill in whole
// periods and so runs dry a period early) has lost nothing. That is no
// underrun.
bool StreamToneOutput::DryCostsOnlySilence() const {
  const bool pendingSilent =
      std::all_of(buffer_.begin() + static_cast<std::ptrdiff_t>(pendingBegin_), buffer_.end(),
                  [](std::int16_t v) { return v == 0; });
  return pendingSilent && timeline_->Silent() &&
         (!timeline_->InRun() || timeline_->RunSilentSoFar());
}

// Between runs the stream is kept between the lead and one top-up more
// ahead of the sound: never less than the lead, and a run that begins finds
// little more queued before its first tick.
std::int64_t StreamToneOutput::TopUp(Clock::time_point now) {
  return std::max<std::int64_t>(0, Samples(lead_.At(now) + kSilenceTopUpMicroseconds) - Level());
}

bool StreamToneOutput::Render(std::int64_t count) {
  count = std::min<std::int64_t>(count, stream_->Capacity());
  if (count <= 0) return true;
  buffer_.resize(static_cast<std::size_t>(count));
  pendingBegin_ = 0;
  timeline_->Render(buffer_);
  return Flush();
}

// How far ahead of the sound the stream is: the more of the device's delay
// and what it holds queued. Either alone can fall short: a sound server
// knows its buffer fill only coarsely, and right after the stream starts
// again PulseAudio's delay report is some 20 ms short, so that topping up by
// it piled up 50 ms of sound.
std::int64_t StreamToneOutput::Level() {
  return std::max({0L, stream_->Delay(), stream_->Queued()});
}

bool StreamToneOutput::Flush() {
  bool recovered = false;
  while (pendingBegin_ < buffer_.size()) {
    const long written = stream_->Write(buffer_.data() + pendingBegin_,
                                        static_cast<long>(buffer_.size() - pendingBegin_));
    if (written == 0) return true;  // full for now: the rest goes next time
    if (written < 0) {
      // One recovery per call; a device that keeps failing is gone.
      if (recovered || !Recover(written)) return false;
      recovered = true;
      continue;
    }
    pendingBegin_ += static_cast<std::size_t>(written);
    streamRunning_ = true;
  }
  buffer_.clear();
  pendingBegin_ = 0;
  return true;
}

bool StreamToneOutput::StopIfDryOnSilence(long error) {
  if (error != -EPIPE || !DryCostsOnlySilence()) return false;
  StopStream();
  return true;
}

bool StreamToneOutput::Recover(long error) {
  if (StopIfDryOnSilence(error)) return true;
  if (!stream_->Recover(error)) return false;
  lead_.Underran(Clock::now());
  return true;
}

void StreamToneOutput::FailDevice() {
  Enter(WriterEvent::kDeviceFailed);
  stream_.reset();
  const Lock lock(mutex_);
  state_ = State::kSilent;
  events_.clear();
}

}  // namespace tavlo::sound
