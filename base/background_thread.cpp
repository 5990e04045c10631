#include "base/background_thread.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <utility>

#include "base/thread_signals.h"

namespace tavlo::base {
namespace {

// Room for a signal handler that runs when the thread's own stack is gone.
constexpr std::size_t kAlternateStackBytes = 64 * 1024;

// Less address space than this left under the limit (ulimit -v), and no
// thread starts: the sound libraries that run on our threads fail halfway
// with less (lookups of the C library's own abort under them), where a game
// without its threads keeps its pace in silence.
constexpr std::size_t kAddressSpaceFloor = 16 * 1024 * 1024;

// The address space the process has mapped, from /proc/self/statm (its
// first field, in pages); nothing when it cannot be read. Read without the
// heap, which may be what ran out.
std::optional<std::size_t> AddressSpaceUsed() {
  const int statm = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (statm < 0) return std::nullopt;
  char text[64];
  const ssize_t got = read(statm, text, sizeof text - 1);
  close(statm);
  if (got <= 0) return std::nullopt;
  text[got] = '\0';
  char* end = nullptr;
  const unsigned long long pages = std::strtoull(text, &end, 10);
  if (end == text) return std::nullopt;
  return static_cast<std::size_t>(pages) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

bool RoomForAThread() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
  const std::optional<std::size_t> used = AddressSpaceUsed();
  return !used || *used + kAddressSpaceFloor <= limit.rlim_cur;
}

// The process's default for new threads, so that the threads that libraries
// start get the same stack as ours, whatever the stack limit says.
void UseThreadStackSize() {
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer's thread start refuses a changed process default
  // (EINVAL), so its builds keep the library's default stack size.
  return;
#endif
  static std::once_flag once;
  std::call_once(once, [] {
    pthread_attr_t attributes;
    if (pthread_getattr_default_np(&attributes) != 0) return;
    if (pthread_attr_setstacksize(&attributes, kThreadStackBytes) == 0)
      pthread_setattr_default_np(&attributes);
    pthread_attr_destroy(&attributes);
  });
}

// The calling thread's alternate signal stack for its lifetime, unless it
// has one already (a sanitizer's).
class AlternateSignalStack {
 public:
  // Without the memory for it the thread runs without one: an allocation
  // failure here must not end a thread that has not begun its work.
  AlternateSignalStack() : memory_(new (std::nothrow) char[kAlternateStackBytes]) {
    if (memory_ && !UseAlternateSignalStack(memory_.get(), kAlternateStackBytes)) memory_.reset();
  }
  ~AlternateSignalStack() {
    if (memory_) StopAlternateSignalStack();
  }
  AlternateSignalStack(const AlternateSignalStack&) = delete;
  AlternateSignalStack& operator=(const AlternateSignalStack&) = delete;

 private:
  std::unique_ptr<char[]> memory_;
};

}  // namespace

std::thread StartBackgroundThread(std::function<void()>&& body) {
  if (!RoomForAThread()) throw std::system_error(ENOMEM, std::generic_category(), "address space");
  UseThreadStackSize();
  const AsyncSignalsBlocked blocked;
  return std::thread([body = std::move(body)] {
    const AlternateSignalStack alternateStack;
    prctl(PR_SET_TIMERSLACK, 1UL);
    body();
  });
}

}  // namespace tavlo::base
