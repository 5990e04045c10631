#include "console/process_end.h"

#include <cstdio>
#include <cstdlib>

namespace tavlo::console {

void ProcessEnd::SetEndStep(EndStep step, std::function<void()> action) {
  steps_[static_cast<std::size_t>(step)] = std::move(action);
}

void ProcessEnd::EndProgram() {
  for (std::size_t i = 0; i < steps_.size(); ++i) {
    if (states_[i] != StepState::kWaiting) continue;
    states_[i] = StepState::kStarted;
    if (!steps_[i]) continue;
    try {
      steps_[i]();
    } catch (...) {
      // The remaining steps still run: the terminal must be put back.
    }
  }
  std::fflush(nullptr);
  // _Exit: no static destructors, since the tone player's thread may still
  // be running and use what they would destroy.
  std::_Exit(0);
}

}  // namespace tavlo::console
