/*
 * Models a sound device by arithmetic: no thread plays anything, and the position is worked out
 * from the device's clock and its start time. Queued, Write, Recover, Drop and Delay take the
 * device's mutex, let a device that waits for sound move its start on, and only then read the
 * position. Recover and Drop cut off what has not played and stop the device, until writes reach
 * the start threshold again. Tests wait on the same mutex and condition variable for samples or
 * writes to arrive.
 */
#include "tests/support/fake_stream.h"

#include <algorithm>
#include <cerrno>

namespace tavlo::sound {

void FakeDevice::OpenGate() {
  const std::lock_guard lock(mutex);
  gateOpen = true;
  changed.notify_all();
}

bool FakeDevice::AwaitSamples(std::size_t count) {
  std::unique_lock lock(mutex);
  return changed.wait_for(lock, kPatience, [&] { return samples.size() >= count; });
}

bool FakeDevice::AwaitWrites(int count) {
  std::unique_lock lock(mutex);
  return changed.wait_for(lock, kPatience, [&] { return writes >= count; });
}

FakeStream::~FakeStream() {
  const std::lock_guard lock(device_->mutex);
  device_->closed = true;
}

long FakeStream::Queued() {
  const std::lock_guard lock(device_->mutex);
  HoldForSoundLocked();
  if (DryLocked()) return -EPIPE;
  // With a quantum of 1, a request of 480, 1000 samples played and 2000 left, this tells 2000 +
  // 1000 % 480 = 2040.
  const long queued = QueuedLocked() / device_->quantum * device_->quantum;
  const long sinceAsked = PlayedLocked() % device_->request;
  return std::min(Capacity(), queued + sinceAsked);
}

long FakeStream::Write(const std::int16_t* samples, long count) {
  std::unique_lock lock(device_->mutex);
  // The wait lets go of the mutex, so OpenGate can get in; it has no time limit.
  device_->changed.wait(lock, [&] { return device_->gateOpen; });
  HoldForSoundLocked();
  ++device_->writes;
  // Failing writes count too. The mutex stays held until the return, so a woken waiter already
  // sees the samples added below.
  device_->changed.notify_all();
  const bool failing =
      device_->failAtWrite != 0 && (device_->failForGood ? device_->writes >= device_->failAtWrite
                                                         : device_->writes == device_->failAtWrite);
  if (failing) return device_->failWith;
  if (DryLocked()) return -EPIPE;
  if (!device_->droppedSinceWrite && PlayedLocked() > static_cast<long>(device_->samples.size()))
    ++device_->dryWrites;
  device_->droppedSinceWrite = false;
  // Takes only what fits: with a capacity of 4800 and 4500 queued, 300 of 480 samples go in.
  const long taken = std::min(count, Capacity() - QueuedLocked());
  device_->samples.insert(device_->samples.end(), samples, samples + taken);
  if (!device_->started &&
      static_cast<long>(device_->samples.size() - device_->playedBeforeStart) >=
          device_->startThreshold) {
    device_->started = true;
    // Set back by what played earlier, so that the position carries on: after 48000 samples the
    // start lies one second before now.
    device_->firstWrite =
        device_->now() + device_->movesLateBy - SamplesTime(device_->playedBeforeStart);
    device_->movesLateBy = {};  // once linked, it plays from its start
  }
  return taken;
}

bool FakeStream::Recover(long) {
  const std::lock_guard lock(device_->mutex);
  HoldForSoundLocked();
  ++device_->recoveries;
  RestartLocked();
  return !device_->failForGood;
}

void FakeStream::Drop() {
  const std::lock_guard lock(device_->mutex);
  HoldForSoundLocked();
  ++device_->drops;
  RestartLocked();
}

long FakeStream::Delay() {
  const std::lock_guard lock(device_->mutex);
  HoldForSoundLocked();
  return device_->delayShort ? 0 : QueuedLocked();
}

long FakeStream::QueuedNow() {
  const std::lock_guard lock(device_->mutex);
  return QueuedLocked();
}

// Samples the device has played, had it had them, since it was started.
long FakeStream::PlayedLocked() const {
  if (!device_->started) return static_cast<long>(device_->playedBeforeStart);
  const auto played =
      std::chrono::duration_cast<std::chrono::microseconds>(device_->now() - device_->firstWrite);
  return std::max(0L, static_cast<long>(played.count() * kRate / 1000000));
}

// A device that waits for sound moves its start on by the time it would
// have played past the last quantum it holds, when that ends in sound.
void FakeStream::HoldForSoundLocked() {
  if (!device_->waitsForSound || !device_->started || !EndsInSoundLocked()) return;
  const long most = static_cast<long>(device_->samples.size()) - device_->quantum;
  const long excess = PlayedLocked() - most;
  if (excess <= 0) return;
  // Rounded up, since a shift too short would leave the position past the limit: one sample too
  // many moves the start by 21 microseconds, not 20.
  device_->firstWrite += std::chrono::microseconds((excess * 1000000 + kRate - 1) / kRate);
}

// Sound in the last quantum written (at least the last millisecond): what
// a restart of the stream would throw away once it has run dry.
bool FakeStream::EndsInSoundLocked() const {
  const auto& samples = device_->samples;
  // At least 48 samples, so that with a quantum of 1 a single zero inside a wave does not pass for
  // silence.
  const std::size_t tail =
      std::min<std::size_t>(samples.size(), std::max<std::size_t>(kRate / 1000, device_->quantum));
  return std::any_of(samples.end() - static_cast<std::ptrdiff_t>(tail), samples.end(),
                     [](std::int16_t v) { return v != 0; });
}

long FakeStream::QueuedLocked() const {
  if (device_->samples.empty()) return 0;
  return std::max(0L, static_cast<long>(device_->samples.size()) - PlayedLocked());
}

bool FakeStream::DryLocked() const {
  return device_->dryIsXrun && device_->started && !device_->droppedSinceWrite &&
         QueuedLocked() < device_->quantum;
}

// Forgets what is not played yet; what follows plays on from now.
void FakeStream::RestartLocked() {
  device_->droppedSinceWrite = true;
  // The cut must come before started is cleared: once stopped, the position falls back to the old
  // playedBeforeStart, and samples played since then would be cut too.
  device_->samples.resize(device_->samples.size() - static_cast<std::size_t>(QueuedLocked()));
  device_->started = false;
  device_->playedBeforeStart = device_->samples.size();
}

std::chrono::microseconds FakeStream::SamplesTime(std::size_t count) {
  return std::chrono::microseconds(static_cast<long>(count) * 1000000 / kRate);
}

// Runs of sounding samples as [first, end) positions.
std::vector<std::pair<std::int64_t, std::int64_t>> Sounding(
    const std::vector<std::int16_t>& samples) {
  std::vector<std::pair<std::int64_t, std::int64_t>> runs;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (samples[i] == 0) continue;
    const auto at = static_cast<std::int64_t>(i);
    // A sample right after the last run lengthens it: 0, 5, 7, 0, 3 gives [1, 3) and [4, 5).
    if (!runs.empty() && runs.back().second == at) {
      ++runs.back().second;
    } else {
      runs.emplace_back(at, at + 1);
    }
  }
  return runs;
}

OpenWatch::Open OpenWatch::Watching(Open open) {
  return [this, open = std::move(open)] {
    // Opens without the mutex, so that AwaitAnswer can still time out while an open hangs.
    std::unique_ptr<PcmStream> stream = open();
    {
      const std::lock_guard lock(mutex_);
      opened_ = stream != nullptr;
    }
    answered_.notify_all();
    return stream;
  };
}

std::optional<bool> OpenWatch::AwaitAnswer(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The answer is kept, so a later call returns at once.
  answered_.wait_for(lock, timeout, [this] { return opened_.has_value(); });
  return opened_;
}

}  // namespace tavlo::sound
