#pragma once
#include <chrono>
#include <functional>

#include "console/fatal_error.h"
#include "console/key_source.h"
#include "console/program_end.h"

namespace tavlo::console {

// After the fatal-error report: a short pause, the keys typed so far
// dropped, one key awaited, then the end of the program.
class FatalKeyWait : public FatalReportEnd {
 public:
  using SleepFunction = std::function<void(std::chrono::milliseconds)>;

  FatalKeyWait(ProgramEnd& end, KeySource& keys,
               std::chrono::milliseconds pause = std::chrono::milliseconds(500),
               SleepFunction sleep = nullptr);

  [[noreturn]] void AwaitKeyAndEnd(const std::function<void()>& dismissed) override;
  [[noreturn]] void EndNow() override;

 private:
  [[noreturn]] void End();

  ProgramEnd& end_;
  KeySource& keys_;
  std::chrono::milliseconds pause_;
  SleepFunction sleep_;
};

}  // namespace tavlo::console
