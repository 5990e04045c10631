#pragma once
// The bytes of the way out that a stalled reader did not take in time.
#include <cstddef>

namespace tavlo::console {

// Hands `bytes` to a child process that writes them to `fd` once its reader
// reads again, so that the program itself can end now: a terminal that
// resumes reading later still gets its cursor, wrap and colours back. The
// child's write is under way before this returns, so whatever the shell
// writes next comes after it. The child gives up when the reader is gone or
// after timing::kLateWriterPatience (console/console_timing.h). There is one such child at most: a
// new one supersedes the one before, which is ended first. Async-signal-safe; without a process to
// be had, the bytes are dropped.
void WriteLaterInChild(int fd, const char* bytes, std::size_t length);

// Ends the late writer, if there is one still writing, and reaps it: for a
// program that goes on drawing, whose own bytes must not be cut into by a
// restore that is no longer wanted. Async-signal-safe.
void EndLateWriter();

// Reaps the late writer once it has finished; it goes on if not.
void ReapLateWriter();

}  // namespace tavlo::console
