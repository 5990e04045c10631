/*
 * Turns an allocation failure that nothing caught into one fixed line on the kept standard error
 * and exit status 1, by way of a terminate handler that reads the shared atomics.
 */
#include "console/out_of_memory.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <new>
#include <string_view>

namespace tavlo::console {
namespace {

constexpr std::string_view kNoMemory = "tavlo: not enough memory to start\n";

// Standard error as the program found it; -1 until kept.
std::atomic<int> foundStderr{-1};
std::atomic<void (*)()> restoreTerminal{nullptr};

bool UncaughtIsAnAllocationFailure() {
  try {
    if (const std::exception_ptr uncaught = std::current_exception())
      std::rethrow_exception(uncaught);
  } catch (const std::bad_alloc&) {
    return true;
  } catch (...) {
  }
  return false;
}

[[noreturn]] void OnTerminate() {
  if (!UncaughtIsAnAllocationFailure()) std::abort();
  if (void (*restore)() = restoreTerminal.load()) restore();
  std::_Exit(ReportOutOfMemory());
}

}  // namespace

void KeepStandardErrorForTheMemoryLine() {
  // The copy gets descriptor 3 or higher, clear of the standard three; a failed copy stores -1, so
  // ReportOutOfMemory falls back to the current standard error.
  if (foundStderr.load() < 0) foundStderr.store(fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3));
}

int ReportOutOfMemory() {
  const int kept = foundStderr.load();
  [[maybe_unused]] const ssize_t written =
      write(kept >= 0 ? kept : STDERR_FILENO, kNoMemory.data(), kNoMemory.size());
  return 1;
}

void EndOutOfMemoryWhenUncaught(void (*restore)()) {
  // Stored before the handler is installed, so that OnTerminate cannot run before the pointer is
  // there.
  restoreTerminal.store(restore);
  std::set_terminate(OnTerminate);
}

}  // namespace tavlo::console
