#pragma once
#include <array>
#include <functional>

namespace tavlo::console {

// The three steps run at the end of the program, in this order.
enum class EndStep { kSound = 0, kScreen = 1, kKeyboard = 2 };

// Ends the program. The real one runs the end steps and exits with status 0;
// tests use one that records the end and unwinds back to the test.
class ProgramEnd {
 public:
  virtual ~ProgramEnd() = default;
  virtual void SetEndStep(EndStep step, std::function<void()> action) = 0;
  [[noreturn]] virtual void EndProgram() = 0;
};

}  // namespace tavlo::console
