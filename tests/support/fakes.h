#pragma once
// Stand-ins for the console's services that the tests, the benchmarks and
// the fuzz targets share: a fatal-error reporter and a program end that
// unwind back to the caller, their counterparts that stop the process with
// a message, and a display that keeps what it was shown.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

#include "console/fatal_error.h"
#include "console/program_end.h"
#include "console/screen.h"

namespace tavlo::support {

struct FatalRaised {
  std::string message;
  std::string where;
};

// Unwinds out of the failing operation so that the caller can look at the call.
class ThrowingFatal : public console::FatalReporter {
 public:
  [[noreturn]] void FatalError(std::string_view message, std::string_view where) override {
    throw FatalRaised{std::string(message), std::string(where)};
  }
};

struct ProgramEnded {};

// Counts the ends and unwinds back to the caller instead of ending the
// process; after a fatal-error report it ends at once, without a key.
class ThrowingEnd : public console::ProgramEnd, public console::FatalReportEnd {
 public:
  void SetEndStep(console::EndStep, std::function<void()>) override {}
  [[noreturn]] void EndProgram() override {
    ++ends;
    throw ProgramEnded{};
  }
  [[noreturn]] void AwaitKeyAndEnd(const std::function<void()>&) override {
    ThrowingEnd::EndProgram();
  }
  [[noreturn]] void EndNow() override { ThrowingEnd::EndProgram(); }
  int ends = 0;
};

// Where nothing may end the program (a benchmark), an end is a failure: the
// process stops with status 1 and says why.
class ExitingFatal : public console::FatalReporter {
 public:
  [[noreturn]] void FatalError(std::string_view message, std::string_view where) override {
    std::fprintf(stderr, "fatal error: %.*s %.*s\n", static_cast<int>(message.size()),
                 message.data(), static_cast<int>(where.size()), where.data());
    std::_Exit(1);
  }
};

class ExitingEnd : public console::ProgramEnd, public console::FatalReportEnd {
 public:
  void SetEndStep(console::EndStep, std::function<void()>) override {}
  [[noreturn]] void EndProgram() override {
    std::fputs("the program ended early\n", stderr);
    std::_Exit(1);
  }
  [[noreturn]] void AwaitKeyAndEnd(const std::function<void()>&) override {
    ExitingEnd::EndProgram();
  }
  [[noreturn]] void EndNow() override { ExitingEnd::EndProgram(); }
};

// Counts the images it is shown and keeps the last.
class RecordingDisplay : public console::Display {
 public:
  void Show(const console::ScreenImage& image) override {
    ++shows;
    last = image;
  }
  int shows = 0;
  console::ScreenImage last;
};

}  // namespace tavlo::support
