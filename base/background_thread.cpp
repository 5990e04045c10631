#include "base/background_thread.h"

#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <mutex>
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

bool RoomForAThread() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  if (!(statm >> pages)) return true;
  const std::size_t used = pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return used + kAddressSpaceFloor <= limit.rlim_cur;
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
  AlternateSignalStack() : memory_(std::make_unique<char[]>(kAlternateStackBytes)) {
    if (!UseAlternateSignalStack(memory_.get(), kAlternateStackBytes)) memory_.reset();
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
