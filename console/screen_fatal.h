#pragma once
#include <chrono>
#include <functional>
#include <string_view>

#include "console/fatal_error.h"
#include "console/key_source.h"
#include "console/program_end.h"
#include "console/screen.h"

namespace tavlo::console {

// The fatal error on the text screen: the report, a short pause, the keys
// typed so far dropped, one key awaited, then the end of the program.
class ScreenFatalReporter : public FatalReporter {
 public:
  using SleepFunction = std::function<void(std::chrono::milliseconds)>;

  explicit ScreenFatalReporter(ProgramEnd& end,
                               std::chrono::milliseconds pause = std::chrono::milliseconds(500),
                               SleepFunction sleep = nullptr);

  // The screen takes the reporter at its construction, so the reporter
  // learns of the screen and the keys afterwards.
  void Attach(TextScreen& screen, KeySource& keys);

  // Without a screen, or when the report itself fails, the program simply
  // ends.
  [[noreturn]] void FatalError(std::string_view message, std::string_view where) override;

 private:
  [[noreturn]] void End();

  ProgramEnd& end_;
  std::chrono::milliseconds pause_;
  SleepFunction sleep_;
  TextScreen* screen_ = nullptr;
  KeySource* keys_ = nullptr;
  bool reporting_ = false;
};

}  // namespace tavlo::console
