#include "sound/stream_output.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>

#include "base/background_thread.h"
#include "sound/stream_timing.h"

namespace tavlo::sound {
namespace {

using Lock = std::unique_lock<std::mutex>;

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
    : open_(std::move(open)), thread_(base::StartBackgroundThread([this] { WriterLoop(); })) {}

StreamToneOutput::~StreamToneOutput() {
  {
    const Lock lock(mutex_);
    shutdown_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void StreamToneOutput::Push(const Event& event) {
  // A writer stuck in the device must not make this grow without bound; the
  // timeline copes with a run whose start was lost.
  if (events_.size() >= kMaxToldEvents) events_.erase(events_.begin());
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

// The writer thread: opens the device, then sleeps as long as its phase
// allows or until the clock has news, takes what the clock told and feeds
// the stream. A writer without a device, or whose device failed, takes
// what it is told and throws it away.
void StreamToneOutput::WriterLoop() {
  AskForRealTimePriority();
  writer_.Open(open_(), Clock::now());
  std::vector<Event> events;
  for (;;) {
    Ticks settled{0};
    {
      Lock lock(mutex_);
      const auto woken = [this] { return shutdown_ || wakeRequested_; };
      if (const auto wait = writer_.WaitFor(Clock::now())) {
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
    writer_.Feed(Clock::now());
  }
}

void StreamToneOutput::Apply(const std::vector<Event>& events, Ticks settled) {
  for (const Event& event : events) {
    switch (event.kind) {
      case Event::Kind::kBegin:
        writer_.Begin(event.start, Clock::now());
        break;
      case Event::Kind::kSwitch:
        writer_.Switch(event.tick, event.hz);
        break;
      case Event::Kind::kEnd:
        writer_.End(event.tick);
        break;
    }
  }
  writer_.Settled(settled);
}

}  // namespace tavlo::sound
