#pragma once
// Running out of memory, in one place: the one line that says so, and the
// way out with status 1 from wherever the allocation failed (the start's
// check, the game thread, any other thread).
namespace tavlo::console {

// Keeps standard error as found for the line, before the program sends its
// own standard error elsewhere.
void KeepStandardErrorForTheMemoryLine();

// Writes the line on standard error as found; returns the status to end
// with (1). Async-signal-safe, and it allocates nothing.
int ReportOutOfMemory();

// From here on, an allocation failure that nothing catches, on any thread
// (a library's callback, a function that may not throw), runs `restore`,
// writes the line and ends the process with status 1, where it would abort.
// `restore` puts the terminal back from any thread.
void EndOutOfMemoryWhenUncaught(void (*restore)());

}  // namespace tavlo::console
