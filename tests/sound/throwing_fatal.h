#pragma once
// A fatal-error reporter for tests: throws instead of ending the program.
#include <string>
#include <string_view>

#include "console/fatal_error.h"

namespace tavlo::sound::testing {

struct FatalRaised {
  std::string message;
  std::string where;
};

class ThrowingFatal : public console::FatalReporter {
 public:
  [[noreturn]] void FatalError(std::string_view message, std::string_view where) override {
    throw FatalRaised{std::string(message), std::string(where)};
  }
};

}  // namespace tavlo::sound::testing
