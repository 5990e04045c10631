#include "console/output_write.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace tavlo::console {
namespace {

bool WouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK; }

timespec Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

int MillisecondsBetween(const timespec& from, const timespec& to) {
  const long long nanoseconds =
      (static_cast<long long>(to.tv_sec) - from.tv_sec) * 1'000'000'000LL +
      (to.tv_nsec - from.tv_nsec);
  return nanoseconds <= 0 ? 0 : static_cast<int>((nanoseconds + 999'999) / 1'000'000);
}

// "/proc/self/fd/N", built by hand: snprintf is not async-signal-safe.
void DescriptorPath(int fd, char (&path)[32]) {
  constexpr char kPrefix[] = "/proc/self/fd/";
  std::size_t at = 0;
  for (; kPrefix[at] != '\0'; ++at) path[at] = kPrefix[at];
  char digits[12];
  std::size_t count = 0;
  for (unsigned value = static_cast<unsigned>(fd); count == 0 || value > 0; value /= 10)
    digits[count++] = static_cast<char>('0' + value % 10);
  while (count > 0) path[at++] = digits[--count];
  path[at] = '\0';
}

// A non-blocking descriptor of our own on the pipe or terminal behind `fd`:
// the open file that the program shares with its parent keeps its flags.
// -1 for anything else (a file never blocks; a socket cannot be opened
// again) or when none can be opened (no /proc, no descriptor left, a FIFO
// whose reader is gone).
int OpenNonBlockingTwin(int fd) {
  struct stat found {};
  if (fstat(fd, &found) != 0 || !(S_ISFIFO(found.st_mode) || S_ISCHR(found.st_mode))) return -1;
  char path[32];
  DescriptorPath(fd, path);
  return open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

}  // namespace

void WriteFully(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t written = write(fd, bytes, length);
    if (written > 0) {
      bytes += written;
      length -= static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && WouldBlock()) {
      // However long the reader takes; a hang-up or a closed pipe shows in
      // the next write.
      pollfd out{fd, POLLOUT, 0};
      poll(&out, 1, -1);
    } else {
      return;
    }
  }
}

std::size_t WriteWithin(int fd, const char* bytes, std::size_t length,
                        std::chrono::milliseconds budget) {
  timespec deadline = Now();
  deadline.tv_sec += static_cast<time_t>(budget.count() / 1000);
  deadline.tv_nsec += static_cast<long>(budget.count() % 1000) * 1'000'000L;
  if (deadline.tv_nsec >= 1'000'000'000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1'000'000'000L;
  }
  const int twin = OpenNonBlockingTwin(fd);
  const int target = twin >= 0 ? twin : fd;
  // Without a descriptor of our own, the shared one turns non-blocking for
  // these bytes alone.
  int flagsToPutBack = -1;
  if (twin < 0) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK) == 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0)
      flagsToPutBack = flags;
  }
  std::size_t done = 0;
  while (done < length) {
    const ssize_t written = write(target, bytes + done, length - done);
    if (written > 0) {
      done += static_cast<std::size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && WouldBlock()) {
      const int left = MillisecondsBetween(Now(), deadline);
      if (left <= 0) break;
      pollfd out{target, POLLOUT, 0};
      poll(&out, 1, left);
      continue;
    }
    break;
  }
  if (twin >= 0) close(twin);
  if (flagsToPutBack >= 0) fcntl(fd, F_SETFL, flagsToPutBack);
  return done;
}

}  // namespace tavlo::console
