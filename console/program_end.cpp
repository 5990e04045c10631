#include "console/program_end.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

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

FatalKeyWait::FatalKeyWait(ProgramEnd& end, KeySource& keys, std::chrono::milliseconds pause,
                           SleepFunction sleep)
    : end_(end), keys_(keys), pause_(pause), sleep_(std::move(sleep)) {
  if (!sleep_) sleep_ = [](std::chrono::milliseconds time) { std::this_thread::sleep_for(time); };
}

void FatalKeyWait::AwaitKeyAndEnd(const std::function<void()>& dismissed) {
  sleep_(pause_);
  // Keys pressed before the report could be read must not dismiss it.
  keys_.DiscardTypeAhead();
  while (keys_.PollKey().empty()) {
  }
  dismissed();
  End();
}

void FatalKeyWait::EndNow() { End(); }

void FatalKeyWait::End() {
  end_.EndProgram();
  std::abort();  // a program end that came back would break the promise never to return
}

}  // namespace tavlo::console
