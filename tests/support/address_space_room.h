#pragma once
// A child process with little room under its address space limit, where no
// thread of the program's starts. The sanitizers' own mappings do not fit
// under such a limit: their builds skip the tests that use it.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <functional>

namespace tavlo::support {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kTightLimitFits = false;
#else
inline constexpr bool kTightLimitFits = true;
#endif

inline constexpr std::size_t kMegabyte = 1 << 20;
// Below the room that a thread of the program's needs: none starts.
inline constexpr std::size_t kNoRoomForThreads = 4 * kMegabyte;

// Runs `body` in a child whose address space limit leaves `room` bytes above
// what it had mapped at the start, and returns the child's exit status,
// which is what `body` returned; -1 when the child did not exit.
inline int ExitStatusWithRoom(std::size_t room, const std::function<int()>& body) {
  std::fflush(nullptr);  // nothing buffered is written twice
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    const rlim_t limit = pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) + room;
    const rlimit tight{limit, limit};
    setrlimit(RLIMIT_AS, &tight);
    const int status = body();
    std::fflush(nullptr);
    _exit(status);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace tavlo::support
