#include "console/screen_fatal.h"

#include <cstdlib>
#include <thread>

namespace tavlo::console {

ScreenFatalReporter::ScreenFatalReporter(ProgramEnd& end, std::chrono::milliseconds pause,
                                         SleepFunction sleep)
    : end_(end), pause_(pause), sleep_(std::move(sleep)) {
  if (!sleep_) sleep_ = [](std::chrono::milliseconds time) { std::this_thread::sleep_for(time); };
}

void ScreenFatalReporter::Attach(TextScreen& screen, KeySource& keys) {
  screen_ = &screen;
  keys_ = &keys;
}

void ScreenFatalReporter::FatalError(std::string_view message, std::string_view where) {
  if (reporting_ || screen_ == nullptr || keys_ == nullptr) End();
  reporting_ = true;
  try {
    screen_->WriteFatalReport(message, where);
    sleep_(pause_);
    // Keys pressed before the report could be read must not dismiss it.
    keys_->DiscardTypeAhead();
    while (keys_->PollKey().empty()) {
    }
    screen_->NewLine();
    End();
  } catch (...) {
    // A program end that unwinds (as in tests) leaves the reporter ready.
    reporting_ = false;
    throw;
  }
}

void ScreenFatalReporter::End() {
  end_.EndProgram();
  std::abort();  // a program end that came back would break the promise never to return
}

}  // namespace tavlo::console
