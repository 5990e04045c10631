#pragma once
// The threads that the program starts beside the game's. Asynchronous signals
// (interrupt, resize, continue, hang-up and the like) must reach the game
// thread alone: its handlers restore the terminal and its key wait notices
// the redraw they ask for. A handler run on a sound thread could race the
// game thread's own handling, so every thread starts with them blocked. The
// synchronous fault signals stay open: a fault on a sound thread must still
// be reported where it happens.
#include <cstddef>
#include <functional>
#include <thread>

namespace tavlo::base {

// The stack of every thread the program starts, its own and those that the
// sound libraries start from them. The C library's default is the stack
// limit (ulimit -s), which can be far too small for the sound libraries.
inline constexpr std::size_t kThreadStackBytes = 512 * 1024;

// Starts `body` on a new thread with the asynchronous signals blocked, a
// stack of kThreadStackBytes, an alternate signal stack (so that the fault
// handler still runs, and restores the terminal, when the thread's own stack
// has overflowed) and the least timer slack: the sound threads keep time,
// and the default slack lets a sleep end up to 50 µs after its deadline.
// Throws std::system_error when the system cannot start another thread,
// or when the address space limit leaves too little room for what the sound
// libraries will map; std::bad_alloc when there was not even the memory to
// say so.
std::thread StartBackgroundThread(std::function<void()>&& body);

}  // namespace tavlo::base
