/*
 * Starts threads with asynchronous signals blocked: a new thread inherits its creator's mask, so
 * the mask is changed around the creation and then restored.
 */
#include "sound/background_thread.h"

#include <pthread.h>
#include <sys/prctl.h>

#include <utility>

namespace tavlo::sound {

sigset_t AsyncSignalsBlocked::Blocked() {
  sigset_t set;
  sigfillset(&set);
  // Faults stay deliverable, so a handler for them can still run.
  for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) sigdelset(&set, fault);
  return set;
}

AsyncSignalsBlocked::AsyncSignalsBlocked() {
  const sigset_t blocked = Blocked();
  pthread_sigmask(SIG_BLOCK, &blocked, &saved_);
}

AsyncSignalsBlocked::~AsyncSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

std::thread StartBackgroundThread(std::function<void()>&& body) {
  const AsyncSignalsBlocked blocked;
  return std::thread([body = std::move(body)] {
    prctl(PR_SET_TIMERSLACK, 1UL);
    body();
  });
}

}  // namespace tavlo::sound
