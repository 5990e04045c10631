#pragma once
// The end of the program, in one place: the steps that put the sound, the
// screen and the keyboard back, the end itself, and what follows the report
// of a fatal error (a key awaited, then the end).
#include <array>
#include <chrono>
#include <functional>

#include "console/console_timing.h"
#include "console/key_source.h"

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

// What follows the fatal-error report once the screen has written it: the
// wait for the key that dismisses it, and the end of the program.
class FatalReportEnd {
 public:
  virtual ~FatalReportEnd() = default;
  // Waits for the key, runs `dismissed` (the screen ends the report's line)
  // and ends the program.
  [[noreturn]] virtual void AwaitKeyAndEnd(const std::function<void()>& dismissed) = 0;
  // Ends the program without waiting: no report could be shown.
  [[noreturn]] virtual void EndNow() = 0;
};

// The real one: a short pause, the keys typed so far dropped, one key
// awaited, then the end of the program.
class FatalKeyWait : public FatalReportEnd {
 public:
  using SleepFunction = std::function<void(std::chrono::milliseconds)>;

  // `pause` is how long the report stands before a key counts; `sleep`
  // takes it, the thread's own sleep when none is given. Both are
  // parameters for the tests: one that checks the report's order passes a
  // sleep that only records the pause, since a test never sleeps for a
  // timing rule, and the pseudo-terminal driver shortens the pause.
  FatalKeyWait(ProgramEnd& end, KeySource& keys,
               std::chrono::milliseconds pause = timing::kFatalReportPause,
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
