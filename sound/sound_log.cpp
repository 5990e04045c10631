#include "sound/sound_log.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

#include "base/background_thread.h"

namespace tavlo::sound {

namespace {

// Never destroyed: a sound thread may still log while the program exits.
// Its thread writes each line out as it comes, so hardly any is left then.
// It lives in static storage, not on the heap, so that logging cannot fail
// for want of memory where the game falls back to silence for that reason.
SoundLog& TheLog() {
  alignas(SoundLog) static unsigned char storage[sizeof(SoundLog)];
  static SoundLog& log = *new (storage) SoundLog(std::getenv(kSoundLogVariable));
  return log;
}

}  // namespace

bool SoundLogging() { return TheLog().Open(); }

void LogSound(const char* format, ...) {
  SoundLog& log = TheLog();
  if (!log.Open()) return;
  va_list arguments;
  va_start(arguments, format);
  log.LineV(format, arguments);
  va_end(arguments);
}

SoundLog::SoundLog(const char* path) {
  if (path == nullptr || *path == '\0') return;
  fd_ = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd_ < 0) return;
  try {
    thread_ = base::StartBackgroundThread([this] { WriteOut(); });
  } catch (const std::exception&) {  // no thread (std::system_error), or no memory
    close(fd_);
    fd_ = -1;
  }
}

SoundLog::~SoundLog() {
  if (fd_ < 0) return;
  stopping_.store(true);
  Wake();
  thread_.join();
  close(fd_);
}

void SoundLog::Wake() {
  news_.fetch_add(1, std::memory_order_release);
  news_.notify_one();
}

void SoundLog::Line(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  LineV(format, arguments);
  va_end(arguments);
}

// Copies the line in, or counts it lost: never waits for the log thread,
// nor for another thread's line.
void SoundLog::LineV(const char* format, va_list arguments) {
  if (fd_ < 0) return;
  if (busy_.test_and_set(std::memory_order_acquire)) {
    lost_.fetch_add(1);
    return;
  }
  const std::uint32_t taken = taken_.load(std::memory_order_relaxed);
  if (taken - writtenOut_.load(std::memory_order_acquire) >= kSlots) {
    busy_.clear(std::memory_order_release);
    lost_.fetch_add(1);
    return;
  }
  Slot& slot = slots_[taken % kSlots];
  clock_gettime(CLOCK_REALTIME, &slot.time);
  std::vsnprintf(slot.text.data(), slot.text.size(), format, arguments);
  taken_.store(taken + 1, std::memory_order_release);
  busy_.clear(std::memory_order_release);
  Wake();
}

// The log thread: writes out each line taken, in order, and sleeps until
// the next; at the end, writes out what is left first. Started from the
// sound writer, it would share the writer's real-time priority: a thread
// that waits on a disk has no use for it.
void SoundLog::WriteOut() {
  const sched_param ordinary{};
  pthread_setschedparam(pthread_self(), SCHED_OTHER, &ordinary);
  std::uint32_t done = 0;
  for (;;) {
    // The news first, then the stop, then the lines: a stop asked for after
    // the last line was taken still writes that line out, and one asked for
    // after the news was read wakes the wait below.
    const std::uint32_t seen = news_.load(std::memory_order_acquire);
    const bool stopping = stopping_.load();
    for (const std::uint32_t taken = taken_.load(std::memory_order_acquire); done != taken;) {
      WriteSlot(slots_[done % kSlots]);
      writtenOut_.store(++done, std::memory_order_release);
    }
    if (const std::uint32_t lost = lost_.exchange(0); lost > 0) {
      char text[64];
      const int size =
          std::snprintf(text, sizeof text, "(%u lines lost: the log was full)\n", lost);
      WriteText(text, static_cast<std::size_t>(size));
    }
    if (stopping) return;
    news_.wait(seen, std::memory_order_acquire);
  }
}

void SoundLog::WriteSlot(const Slot& slot) const {
  tm local{};
  localtime_r(&slot.time.tv_sec, &local);
  char line[kLineBytes + 64];
  std::size_t size = std::strftime(line, sizeof line, "%Y-%m-%d %H:%M:%S", &local);
  const int rest = std::snprintf(line + size, sizeof line - size, ".%03ld %s\n",
                                 slot.time.tv_nsec / 1000000, slot.text.data());
  if (rest > 0)
    size += std::min<std::size_t>(static_cast<std::size_t>(rest), sizeof line - size - 1);
  WriteText(line, size);
}

// One write of one line: O_APPEND keeps lines of several programs whole.
void SoundLog::WriteText(const char* text, std::size_t size) const {
  while (size > 0) {
    const ssize_t written = write(fd_, text, size);
    if (written < 0) return;
    text += written;
    size -= static_cast<std::size_t>(written);
  }
}

}  // namespace tavlo::sound
