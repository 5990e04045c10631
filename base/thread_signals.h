#pragma once
// What every thread of the program does with signals. The asynchronous ones
// (interrupt, resize, continue, hang-up and the like) belong to one thread,
// whose handlers restore the terminal; the others block them. The fault
// signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL) stay with the thread that made
// the fault, and its handler needs an alternate stack when the fault was its
// stack overflowing.
#include <signal.h>

#include <cstddef>

namespace tavlo::base {

// All signals but the faults.
sigset_t AsyncSignals();

// Makes `memory` the calling thread's alternate signal stack, unless the
// thread has one already (a sanitizer's, which stays). True when it did.
bool UseAlternateSignalStack(void* memory, std::size_t bytes);

// Takes the calling thread's alternate signal stack away again.
void StopAlternateSignalStack();

// Blocks the asynchronous signals in the calling thread for its lifetime, so
// that every thread started meanwhile inherits the block; puts the calling
// thread's mask back at the end. Signals that arrive meanwhile wait.
class AsyncSignalsBlocked {
 public:
  AsyncSignalsBlocked();
  ~AsyncSignalsBlocked();
  AsyncSignalsBlocked(const AsyncSignalsBlocked&) = delete;
  AsyncSignalsBlocked& operator=(const AsyncSignalsBlocked&) = delete;

 private:
  sigset_t saved_{};
};

}  // namespace tavlo::base
