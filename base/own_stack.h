#pragma once
#include <cstddef>

namespace tavlo::base {

// Runs `body` on a thread with a stack of `bytes` and returns its result. The
// main thread's stack is the stack limit (ulimit -s), which can be far too
// small for the libraries the program calls (reading a terminfo entry alone
// takes more than 32 KB). The calling thread waits with the asynchronous
// signals blocked, so that they reach the body's thread, as they would reach
// the main thread. Where no thread can be started, runs `body` here.
int RunOnStackOfItsOwn(int (*body)(int, char**), int argc, char** argv, std::size_t bytes);

}  // namespace tavlo::base
