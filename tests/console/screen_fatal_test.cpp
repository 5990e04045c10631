/*
 * Runs the whole fatal-error path of a TextScreen, from an illegal call through the report and the
 * wait for a key to the end of the program. The fakes for sleeping, keys and program end write
 * into one shared log, so a test can compare the order of steps as well as the text on the screen.
 * The end step throws, which lets a test go on after a call that never returns.
 */
#include "console/program_end.h"
#include "console/screen.h"

#include "tests/support/fakes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tavlo::console {
namespace {

struct ProgramEnded {};

// Everything the report does, in order.
using Log = std::vector<std::string>;

class RecordingEnd : public ProgramEnd {
 public:
  explicit RecordingEnd(Log& log) : log_(log) {}
  void SetEndStep(EndStep, std::function<void()>) override {}
  // The function may not return, so it leaves by an exception; the "end" entry is logged first and
  // stays visible to the test.
  [[noreturn]] void EndProgram() override {
    log_.push_back("end");
    throw ProgramEnded{};
  }

 private:
  Log& log_;
};

std::string RowText(const ScreenImage& image, int row) {
  std::string text;
  for (int column = 1; column <= image.columns; ++column)
    text += static_cast<char>(image.At(row, column).ch);
  return text;
}

class ScreenFatalTest : public ::testing::Test {
 protected:
  Log log_;
  RecordingEnd end_{log_};
  // Two empty polls, then the key x, typed after each discard of the
  // type-ahead; every poll and discard is logged, and a test may do more
  // while polling.
  support::ScriptedKeys keys_ = [this] {
    support::ScriptedKeys keys;
    keys.onPoll = [this] {
      log_.push_back("poll");
      // The call goes through a copy, because a hook may clear whilePolling_ while it is still
      // running, which would otherwise destroy the function being executed.
      const std::function<void()> hook = whilePolling_;
      if (hook) hook();
    };
    keys.onDiscard = [this] {
      log_.push_back("discard");
      // Types into the member keys_, not the local object of the initializer, which no longer
      // exists when a discard comes.
      for (const char* key : {"", "", "x"}) keys_.Type(key);
    };
    return keys;
  }();
  std::function<void()> whilePolling_;
  // The pause is a callback that only logs its length, so the 500 ms take no test time.
  FatalKeyWait keyWait_{end_, keys_, std::chrono::milliseconds(500),
                        [this](std::chrono::milliseconds pause) {
                          log_.push_back("sleep " + std::to_string(pause.count()));
                        }};
  support::RecordingDisplay display_;
  TextScreen screen_{display_, keyWait_};
};

TEST_F(ScreenFatalTest, ReportPauseDiscardKeyWaitThenEnd) {
  screen_.MoveCursor(3, 7);
  screen_.PrintText("abc", false);
  EXPECT_THROW(screen_.MoveCursor(0, 1), ProgramEnded);
  // Three polls: two find nothing, the third gets x.
  EXPECT_EQ(log_, (Log{"sleep 500", "discard", "poll", "poll", "poll", "end"}));
  const ScreenImage& image = screen_.Image();
  EXPECT_EQ(RowText(image, 3).substr(0, 9), "      abc");
  EXPECT_EQ(RowText(image, 4).substr(0, 36), "Illegal function call in MoveCursor ");
  EXPECT_EQ(RowText(image, 5), std::string(80, ' '));
  EXPECT_EQ(RowText(image, 6).substr(0, 32), "Hit any key to return to system ");
  EXPECT_EQ(image.cursorRow, 7) << "the line is ended after the key";
  EXPECT_EQ(image.cursorColumn, 1);
}

TEST_F(ScreenFatalTest, SetColorsNamesItself) {
  EXPECT_THROW(screen_.SetColors(32, 0), ProgramEnded);
  EXPECT_EQ(RowText(screen_.Image(), 1).substr(0, 34), "Illegal function call in SetColors");
}

TEST_F(ScreenFatalTest, AFatalErrorInsideTheReportEndsAtOnce) {
  // The hook clears itself first, so it fires on the first poll only and raises the second error
  // while the first report still waits for its key.
  whilePolling_ = [this] {
    whilePolling_ = nullptr;
    screen_.FatalError(base::kIllegalFunctionCall, "in the report");
  };
  EXPECT_THROW(screen_.FatalError(base::kIllegalFunctionCall, "first"), ProgramEnded);
  EXPECT_EQ(log_, (Log{"sleep 500", "discard", "poll", "end"}));
  EXPECT_EQ(RowText(screen_.Image(), 1).substr(0, 27), "Illegal function call first");
  // The first report fills rows 1 to 3, so a second one would start on row 4.
  EXPECT_EQ(RowText(screen_.Image(), 4), std::string(80, ' ')) << "no second report";

  // The key wait keeps nothing of the report: a new screen on it reports in
  // full (the one that reported never does again, as it never returns).
  log_.clear();
  TextScreen again{display_, keyWait_};
  EXPECT_THROW(again.FatalError(base::kIllegalFunctionCall, "again"), ProgramEnded);
  EXPECT_EQ(log_.front(), "sleep 500");
  EXPECT_EQ(log_.back(), "end");
}

}  // namespace
}  // namespace tavlo::console
