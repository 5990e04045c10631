#include "sound/stream_output.h"

#include <algorithm>

#include "sound/alsa_pcm.h"
#include "sound/tick.h"

namespace tavlo::sound {
namespace {

using Lock = std::unique_lock<std::mutex>;

double Milliseconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

StreamToneOutput::StreamToneOutput(std::function<std::unique_ptr<PcmStream>()> open)
    : open_(std::move(open)), writer_([this] { WriterLoop(); }) {}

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
    Push({Event::Kind::kBegin, 0, 0, start});
    settled_ = 0;
    wakeRequested_ = true;
  }
  wake_.notify_one();
}

void StreamToneOutput::Switch(std::int64_t tick, int hz) {
  const Lock lock(mutex_);
  Push({Event::Kind::kSwitch, tick, hz, Clock::now()});
}

void StreamToneOutput::Stepped(std::int64_t, std::int64_t settledThrough) {
  {
    const Lock lock(mutex_);
    settled_ = settledThrough;
    wakeRequested_ = true;
  }
  wake_.notify_one();
}

void StreamToneOutput::End(std::int64_t tick) {
  {
    const Lock lock(mutex_);
    Push({Event::Kind::kEnd, tick, 0, Clock::now()});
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

StreamOutputStats StreamToneOutput::Stats() const {
  const Lock lock(mutex_);
  return stats_;
}

std::int64_t StreamToneOutput::Samples(std::chrono::microseconds time) const {
  return static_cast<std::int64_t>(timeline_->Rate()) * time.count() / 1000000;
}

void StreamToneOutput::WriterLoop() {
  std::unique_ptr<PcmStream> stream = open_();
  {
    const Lock lock(mutex_);
    if (stream) {
      state_ = State::kPlaying;
      stats_.rate = stream->Rate();
    } else {
      state_ = State::kSilent;
      events_.clear();
    }
  }
  opened_.notify_all();
  if (stream) {
    stream_ = std::move(stream);
    timeline_.emplace(stream_->Rate());
    RunWriter();
  }
  Lock lock(mutex_);
  wake_.wait(lock, [this] { return shutdown_; });
}

void StreamToneOutput::RunWriter() {
  std::vector<Event> events;
  for (;;) {
    std::int64_t settled = 0;
    {
      Lock lock(mutex_);
      const auto woken = [this] { return shutdown_ || wakeRequested_; };
      if (timeline_->InRun() || streamRunning_ || !timeline_->Quiet()) {
        wake_.wait_for(lock, kTopUp, woken);
      } else {
        wake_.wait(lock, woken);  // stopped and silent: nothing to do until a run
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

void StreamToneOutput::Apply(const std::vector<Event>& events, std::int64_t settled) {
  SampleTimeline& timeline = *timeline_;
  for (const Event& event : events) {
    switch (event.kind) {
      case Event::Kind::kBegin: {
        // Top the stream up to the lead-in: the run's ticks then play that
        // far behind the clock, which is the room a late clock step has.
        const std::int64_t level = streamRunning_ ? Level() : 0;
        const std::int64_t pending = static_cast<std::int64_t>(buffer_.size() - pendingBegin_);
        timeline.Begin(Samples(kLeadIn) - level - pending);
        runStart_ = event.at;
        break;
      }
      case Event::Kind::kSwitch:
        timeline.Switch(event.tick, event.hz);
        if (timeline.InRun() && measures_.size() < kMaxMeasures) {
          measures_.push_back({timeline.SampleOfTick(event.tick), event.at});
        }
        break;
      case Event::Kind::kEnd:
        timeline.End(event.tick);
        break;
    }
  }
  timeline.Settled(settled);
}

bool StreamToneOutput::Feed() {
  SampleTimeline& timeline = *timeline_;
  const Clock::time_point now = Clock::now();
  if (!Flush()) return false;
  if (pendingBegin_ < buffer_.size()) return true;  // the device is full: the rest next time

  // A run only follows the clock; the device's fill matters between runs.
  const auto topUp = [this] { return std::max<std::int64_t>(0, Samples(kLeadIn) - Level()); };
  if (!timeline.InRun()) {
    const long queued = stream_->Queued();
    if (queued < 0 && !Recover(queued)) return false;
  }

  std::int64_t want = 0;
  if (timeline.InRun()) {
    // What the clock has settled, up to a little past the tick under way.
    const std::int64_t underWay = std::chrono::floor<Ticks>(now - runStart_).count();
    want = timeline.Renderable(underWay + kAheadTicks);
    quietNoted_ = false;
  } else if (!timeline.Quiet()) {
    want = topUp();  // the end of the last run, then silence
    quietNoted_ = false;
  } else if (streamRunning_) {
    if (!quietNoted_) {
      quietNoted_ = true;
      quietSince_ = now;
    }
    if (now - quietSince_ >= kIdleHold) {
      stream_->Drop();
      streamRunning_ = false;
      return true;
    }
    want = topUp();
  }
  want = std::min<std::int64_t>(want, stream_->Capacity());
  if (want <= 0) return true;

  buffer_.resize(static_cast<std::size_t>(want));
  pendingBegin_ = 0;
  timeline.Render(buffer_);
  return Flush();
}

// How far ahead of the sound the stream is: the device's delay where it
// tells one (a sound server's buffer fill is only known coarsely), else
// what is queued.
std::int64_t StreamToneOutput::Level() {
  const long delay = stream_->Delay();
  if (delay >= 0) return delay;
  return std::max(0L, stream_->Queued());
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
    // Everything up to here has now left for the device.
    Measure(timeline_->Written() - static_cast<std::int64_t>(buffer_.size() - pendingBegin_),
            Clock::now());
  }
  buffer_.clear();
  pendingBegin_ = 0;
  return true;
}

bool StreamToneOutput::Recover(long error) {
  if (!stream_->Recover(error)) return false;
  const Lock lock(mutex_);
  ++stats_.underruns;
  return true;
}

void StreamToneOutput::Measure(std::int64_t writtenEnd, Clock::time_point now) {
  if (measures_.empty() || measures_.front().sample >= writtenEnd) return;
  const long delay = stream_->Delay();
  const double rate = timeline_->Rate();
  const Lock lock(mutex_);
  if (stats_.stepToWriteMs.size() >= kMaxMeasures) {
    measures_.clear();
    return;
  }
  auto reached = measures_.begin();
  for (; reached != measures_.end() && reached->sample < writtenEnd; ++reached) {
    const double toWrite = Milliseconds(now - reached->at);
    stats_.stepToWriteMs.push_back(toWrite);
    if (delay >= 0) {
      stats_.stepToSoundMs.push_back(
          toWrite + 1000.0 * static_cast<double>(delay - (writtenEnd - reached->sample)) / rate);
    }
  }
  measures_.erase(measures_.begin(), reached);
}

void StreamToneOutput::FailDevice() {
  stream_.reset();
  const Lock lock(mutex_);
  state_ = State::kSilent;
  events_.clear();
}

}  // namespace tavlo::sound
