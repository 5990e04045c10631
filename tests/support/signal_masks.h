#pragma once
// The signals that the program's own threads block and those they leave
// open, and the calling thread's mask, for the tests of its threads.
#include <pthread.h>
#include <signal.h>

#include <vector>

namespace tavlo::support {

inline const std::vector<int>& AsynchronousSignals() {
  static const std::vector<int> signals = {
      SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGWINCH, SIGCONT,   SIGTSTP,  SIGTTIN,     SIGTTOU,
      SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGCHLD,  SIGVTALRM, SIGPROF,  SIGXCPU,     SIGXFSZ,
      SIGPWR,  SIGTRAP, SIGSYS,  SIGURG,  SIGIO,    SIGRTMIN,  SIGRTMAX, SIGRTMIN + 5};
  return signals;
}

inline sigset_t CurrentMask() {
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return mask;
}

}  // namespace tavlo::support
