#pragma once
#include <array>
#include <functional>

#include "console/program_end.h"

namespace tavlo::console {

// Ends the real process: runs the end steps in the order sound, screen,
// keyboard, then exits with status 0 at once.
class ProcessEnd : public ProgramEnd {
 public:
  void SetEndStep(EndStep step, std::function<void()> action) override;
  // Each step runs at most once. A step that throws is left behind, and an
  // EndProgram called from inside a step (a write that fails, a key wait that
  // finds the input gone) skips the steps already started and ends.
  [[noreturn]] void EndProgram() override;

 private:
  enum class StepState { kWaiting, kStarted };
  std::array<std::function<void()>, 3> steps_;
  std::array<StepState, 3> states_{};
};

}  // namespace tavlo::console
