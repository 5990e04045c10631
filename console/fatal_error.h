#pragma once
#include <functional>
#include <string_view>

namespace tavlo::console {

// Reports a fatal error ("Illegal function call" and where it happened) on
// the screen, waits for a key and ends the program. Never returns.
class FatalReporter {
 public:
  virtual ~FatalReporter() = default;
  [[noreturn]] virtual void FatalError(std::string_view message, std::string_view where) = 0;
};

// What follows the fatal-error report once the screen has written it: the
// wait for the key that dismisses it, and the end of the program.
class FatalReportEnd {
 public:
  virtual ~FatalReportEnd() = default;
  // Waits for the key, runs `dismissed` (the screen ends the report's line)
  // and ends the program.
  [[noreturn]] virtual void AwaitKeyAndEnd(const std::function<void()>& dismissed) = 0;
  // Ends the program without waiting: no report could be shown.
  [[noreturn]] virtual void EndNow() = 0;
};

inline constexpr std::string_view kIllegalFunctionCall = "Illegal function call";

}  // namespace tavlo::console
