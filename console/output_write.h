#pragma once
// Writing the terminal's bytes. Both functions are async-signal-safe, for the
// signal handlers that put the terminal back.
#include <chrono>
#include <cstddef>

namespace tavlo::console {

// Writes every byte, waiting for a slow or stalled reader as long as it
// takes, also on a non-blocking descriptor: what the terminal shows must be
// what the screen drew. Gives up only where nothing more can be written (the
// reader gone, the terminal hung up). Signals interrupt the wait and it goes
// on after their handlers.
void WriteFully(int fd, const char* bytes, std::size_t length);

// Best effort within `budget`: the bytes go through a non-blocking
// descriptor, so a reader that has stalled costs at most the budget. For the
// way out, where ending matters more than the bytes. Returns how many of the
// bytes were written; the rest is the caller's to hand on or drop.
std::size_t WriteWithin(int fd, const char* bytes, std::size_t length,
                        std::chrono::milliseconds budget);

}  // namespace tavlo::console
