#pragma once
#include <string_view>

namespace tavlo::base {

// Reports a fatal error ("Illegal function call" and where it happened) on
// the screen, waits for a key and ends the program. Never returns.
class FatalReporter {
 public:
  virtual ~FatalReporter() = default;
  [[noreturn]] virtual void FatalError(std::string_view message, std::string_view where) = 0;
};

inline constexpr std::string_view kIllegalFunctionCall = "Illegal function call";

}  // namespace tavlo::base
