/*
 * Passes a call to a new thread through a struct on the waiting caller's stack, which also carries
 * the signal mask in and the result back.
 */
#include "base/own_stack.h"

#include <pthread.h>

#include <csignal>

#include "base/thread_signals.h"

namespace tavlo::base {
namespace {

struct Call {
  int (*body)(int, char**);
  int argc;
  char** argv;
  sigset_t mask;  // the caller's, for the body's thread
  int result;
};

void* RunCall(void* argument) {
  auto* call = static_cast<Call*>(argument);
  pthread_sigmask(SIG_SETMASK, &call->mask, nullptr);
  call->result = call->body(call->argc, call->argv);
  return nullptr;
}

}  // namespace

int RunOnStackOfItsOwn(int (*body)(int, char**), int argc, char** argv, std::size_t bytes) {
  Call call{body, argc, argv, {}, 0};
  const sigset_t waiting = AsyncSignals();
  // Blocked before the thread exists, so a signal arriving during the start stays pending until
  // RunCall puts the saved mask back.
  pthread_sigmask(SIG_BLOCK, &waiting, &call.mask);
  pthread_attr_t attributes;
  pthread_t thread{};
  bool started = false;
  if (pthread_attr_init(&attributes) == 0) {
    started = pthread_attr_setstacksize(&attributes, bytes) == 0 &&
              pthread_create(&thread, &attributes, RunCall, &call) == 0;
    pthread_attr_destroy(&attributes);
  }
  // Nothing has run yet here, so the body still runs just once, with the caller's mask back first.
  if (!started) {
    pthread_sigmask(SIG_SETMASK, &call.mask, nullptr);
    return body(argc, argv);
  }
  pthread_join(thread, nullptr);
  return call.result;
}

}  // namespace tavlo::base
