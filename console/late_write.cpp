#include "console/late_write.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>

#include "console/console_timing.h"
#include "console/output_write.h"

namespace tavlo::console {
namespace {

// The late writer there is, until it is reaped; 0: none.
std::atomic<pid_t> lateWriter{0};

// The child needs nothing of the program's but the output (and the pipe
// that tells the parent it is ready): a sound server or a pipe's reader
// must see the program's descriptors go with it.
void CloseAllBut(int first, int second) {
  const int low = std::min(first, second);
  const int high = std::max(first, second);
  if (low > 0) close_range(0, static_cast<unsigned>(low) - 1, 0);
  if (high > low + 1)
    close_range(static_cast<unsigned>(low) + 1, static_cast<unsigned>(high) - 1, 0);
  close_range(static_cast<unsigned>(high) + 1, UINT_MAX, 0);
}

// The child runs with every signal blocked, as the handler that made it.
// It ends on its alarm and on the ordinary ways to end a process; a hang-up
// stays blocked, since the write fails then anyway.
void LetTheChildBeEnded() {
  sigset_t ending;
  sigemptyset(&ending);
  for (int signal : {SIGALRM, SIGTERM, SIGINT}) {
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigaction(signal, &byDefault, nullptr);
    sigaddset(&ending, signal);
  }
  sigprocmask(SIG_UNBLOCK, &ending, nullptr);
}

[[noreturn]] void WriteAsTheChild(int fd, const char* bytes, std::size_t length, int ready) {
  LetTheChildBeEnded();
  alarm(static_cast<unsigned>(timing::kLateWriterPatience.count()));
  CloseAllBut(fd, ready >= 0 ? ready : fd);
  if (ready >= 0) {
    const char one = 1;
    [[maybe_unused]] const ssize_t told = write(ready, &one, 1);
  }
  // Waits until the reader takes the bytes. A blocking write to a terminal
  // (the usual kind) holds it meanwhile: nobody else's bytes get in first.
  WriteFully(fd, bytes, length);
  _exit(0);
}

}  // namespace

void WriteLaterInChild(int fd, const char* bytes, std::size_t length) {
  EndLateWriter();
  int ready[2] = {-1, -1};
  const bool told = pipe2(ready, O_CLOEXEC) == 0;
  // _Fork, not fork: no handlers of the C library's run, as a signal
  // handler needs.
  const pid_t child = _Fork();
  if (child == 0) WriteAsTheChild(fd, bytes, length, told ? ready[1] : -1);
  if (child > 0) lateWriter.store(child);
  if (!told) return;
  close(ready[1]);
  if (child > 0) {
    pollfd started{ready[0], POLLIN, 0};
    poll(&started, 1, static_cast<int>(timing::kLateWriterStart.count()));
  }
  close(ready[0]);
}

void EndLateWriter() {
  const pid_t writer = lateWriter.exchange(0);
  if (writer <= 0) return;
  const int savedErrno = errno;
  kill(writer, SIGKILL);
  while (waitpid(writer, nullptr, 0) < 0 && errno == EINTR) {
  }
  errno = savedErrno;
}

void ReapLateWriter() {
  pid_t writer = lateWriter.load();
  if (writer > 0 && waitpid(writer, nullptr, WNOHANG) == writer)
    lateWriter.compare_exchange_strong(writer, 0);
}

}  // namespace tavlo::console
