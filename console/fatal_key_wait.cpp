#include "console/fatal_key_wait.h"

#include <cstdlib>
#include <thread>

namespace tavlo::console {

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
