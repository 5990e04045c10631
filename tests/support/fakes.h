#pragma once
// Stand-ins for the console's services that the tests, the benchmarks and
// the fuzz targets share: a fatal-error reporter and a program end that
// unwind back to the caller, their counterparts that stop the process with
// a message, a display that keeps what it was shown, scripted keys and the
// terminal side of a display.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/fatal_error.h"
#include "console/key_source.h"
#include "console/program_end.h"
#include "console/screen.h"
#include "console/terminal_io.h"

namespace tavlo::support {

struct FatalRaised {
  std::string message;
  std::string where;
};

// Unwinds out of the failing operation so that the caller can look at the call.
class ThrowingFatal : public base::FatalReporter {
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
class ExitingFatal : public base::FatalReporter {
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

// Keeps every image it is shown, each stamped with the time of a clock the
// test may give (0 without one).
class RecordingDisplay : public console::Display {
 public:
  struct Frame {
    std::int64_t tick;
    console::ScreenImage image;
  };
  RecordingDisplay() = default;
  explicit RecordingDisplay(std::function<std::int64_t()> clock) : clock_(std::move(clock)) {}
  void Show(const console::ScreenImage& image) override {
    frames.push_back({clock_ ? clock_() : 0, image});
  }
  int Shows() const { return static_cast<int>(frames.size()); }
  const console::ScreenImage& Last() const { return frames.back().image; }
  std::vector<Frame> frames;

 private:
  std::function<std::int64_t()> clock_;
};

// Hands out the keys typed into it, in order, each once the clock the test
// may give has reached the key's tick; an empty key is a poll that finds
// nothing. The hooks let a test log the calls or move its clock on.
class ScriptedKeys : public console::KeySource {
 public:
  struct Taken {
    std::string key;
    std::int64_t tick;
  };
  ScriptedKeys() = default;
  explicit ScriptedKeys(std::function<std::int64_t()> clock) : clock_(std::move(clock)) {}

  void Type(std::string key, std::int64_t atTick = 0) {
    script_.push_back({std::move(key), atTick});
  }
  bool ScriptUsedUp() const { return script_.empty(); }

  std::string PollKey() override {
    if (onPoll) onPoll();
    const std::int64_t now = clock_ ? clock_() : 0;
    if (!script_.empty() && script_.front().tick <= now) {
      std::string key = std::move(script_.front().key);
      script_.pop_front();
      taken.push_back({key, now});
      return key;
    }
    if (onNoKey) onNoKey();
    return {};
  }
  void DiscardTypeAhead() override {
    script_.clear();
    if (onDiscard) onDiscard();
  }
  // Its keys come when their tick does, whatever was busy: it only sleeps.
  void AwaitWhileBusy(std::chrono::steady_clock::time_point until) override {
    std::this_thread::sleep_until(until);
  }

  std::function<void()> onPoll;     // at every poll, first
  std::function<void()> onNoKey;    // at a poll that finds no key due
  std::function<void()> onDiscard;  // when the type-ahead is discarded
  std::vector<Taken> taken;         // the keys handed out, with their ticks

 private:
  std::function<std::int64_t()> clock_;
  std::deque<Taken> script_;
};

// The terminal side of a display: counts the writes and their bytes, keeps
// them unless told not to (a benchmark only counts), keeps the restore
// sequence it is given, and reports the size the test sets.
class RecordingTerminalIo : public console::TerminalIo {
 public:
  void WriteAll(std::string_view bytes) override {
    if (keepWrites) writes.emplace_back(bytes);
    ++writeCount;
    writtenBytes += bytes.size();
  }
  console::TerminalSize Size() const override { return size; }
  void SetRestoreSequence(std::string_view bytes) override {
    restore = bytes;
    ++restoreSets;
  }
  // Forgets what was written so far; what is measured next starts at zero.
  void ClearWrites() {
    writes.clear();
    writeCount = 0;
    writtenBytes = 0;
  }
  bool keepWrites = true;
  std::vector<std::string> writes;
  std::size_t writeCount = 0;
  std::size_t writtenBytes = 0;
  console::TerminalSize size{25, 80};
  std::string restore;
  int restoreSets = 0;
};

}  // namespace tavlo::support
