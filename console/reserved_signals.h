#pragma once
// The signals that the C library keeps for itself (32 and 33 with glibc, the
// two below SIGRTMIN): its sigaction refuses them, yet either one sent from
// outside ends the program by default, with the terminal left as it was set.
// The library installs its own handlers for them before it first sends one
// (thread cancellation, set*id across threads), so until then they may carry
// ours; its own replace ours when it needs them.

namespace tavlo::console {

// Gives each reserved signal that still has the default action the action
// installed for `model`, through the kernel's own call. Does nothing where
// the C library reserves none or the kernel's layout of an action is not
// known here.
void TakeReservedSignals(int model);

// Puts the default action back on those that TakeReservedSignals took.
void PutBackReservedSignals();

// The default action for `signal`, the reserved ones included.
// Async-signal-safe.
void SetDefaultAction(int signal);

// Sends `signal` to the calling thread, the reserved ones included (the C
// library's raise refuses those). Async-signal-safe.
void RaiseSignal(int signal);

}  // namespace tavlo::console
