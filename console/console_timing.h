#pragma once
// Every timing constant of the console in one table, a line or two each on
// what it is for. The sound output's are in sound/stream_timing.h.
#include <chrono>

namespace tavlo::console::timing {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Keys (console/key_decoder.h, console/keyboard.cpp)
// A sequence start (Esc, or Esc and part of a sequence) that sees no new
// byte for this long is decided on what is there: a lone Esc is the Esc key.
inline constexpr milliseconds kEscTimeout{25};
// Without an edge-triggered watch, how often the busy wait looks for more
// bytes while some wait unread: well inside the Esc timeout.
inline constexpr milliseconds kArrivalSampling{5};

// The terminal (console/terminal.cpp)
// How often a wait looks again in the background, or when no event
// descriptor could be had.
inline constexpr milliseconds kBackgroundCheck{20};
// After a continue: for how long the settings are looked at again (whoever
// hands the terminal over may set it after the continue), and how often.
inline constexpr milliseconds kRecheckAfterContinue{1000};
inline constexpr milliseconds kRecheck{20};

// The way out (console/terminal_signals.cpp, console/late_write.cpp)
// How long a signal handler tries to write the restore sequence: an output
// whose reader has stalled must not keep the program from ending or
// stopping, and the handler blocks every other signal meanwhile.
inline constexpr milliseconds kHandlerWriteBudget{200};
// How long the handler waits at most for the late writer to be ready; part
// of the handler's budget.
inline constexpr milliseconds kLateWriterStart{20};
// How long the late writer waits for its reader before it gives up.
inline constexpr seconds kLateWriterPatience{30};

// The fatal-error report (console/program_end.h)
// How long the report stands before a key can dismiss it: keys typed before
// it could be read do not count.
inline constexpr milliseconds kFatalReportPause{500};

}  // namespace tavlo::console::timing
