/*
 * Builds the set of non-fault signals, blocks it for a scope, and sets or disables the calling
 * thread's alternate stack.
 */
#include "base/thread_signals.h"

#include <pthread.h>

#include <initializer_list>

namespace tavlo::base {

sigset_t AsyncSignals() {
  sigset_t set;
  sigfillset(&set);
  for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) sigdelset(&set, fault);
  return set;
}

bool UseAlternateSignalStack(void* memory, std::size_t bytes) {
  stack_t found{};
  // The null first argument only queries; SS_DISABLE missing from the flags means a stack is
  // already set.
  if (sigaltstack(nullptr, &found) != 0 || (found.ss_flags & SS_DISABLE) == 0) return false;
  stack_t own{};
  own.ss_sp = memory;
  own.ss_size = bytes;
  return sigaltstack(&own, nullptr) == 0;
}

void StopAlternateSignalStack() {
  stack_t off{};
  off.ss_flags = SS_DISABLE;
  sigaltstack(&off, nullptr);
}

AsyncSignalsBlocked::AsyncSignalsBlocked() {
  const sigset_t blocked = AsyncSignals();
  pthread_sigmask(SIG_BLOCK, &blocked, &saved_);
}

// Restoring the mask rather than unblocking the set keeps blocked what was blocked before.
AsyncSignalsBlocked::~AsyncSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

}  // namespace tavlo::base
