/*
 * Checks how ProcessEnd shuts a program down, by letting it really exit in a child process. Steps
 * registered for sound, screen and keyboard write words to stderr, and the pattern given to
 * EXPECT_EXIT, anchored at both ends, proves their order and that none ran twice. The exit code
 * must be 0 in each case.
 */
#include "console/program_end.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>

namespace tavlo::console {
namespace {

void Say(const char* text) {
  std::fputs(text, stderr);
  std::fflush(stderr);
}

TEST(ProcessEndDeathTest, RunsTheStepsInOrderAndExitsWithZero) {
  // This style runs the test binary afresh for the child instead of continuing from a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ProcessEnd end;
        // Registered out of order: the order of running is fixed.
        end.SetEndStep(EndStep::kKeyboard, [] { Say("keyboard."); });
        end.SetEndStep(EndStep::kSound, [] { Say("sound,"); });
        end.SetEndStep(EndStep::kScreen, [] { Say("screen,"); });
        end.EndProgram();
      },
      testing::ExitedWithCode(0), "^sound,screen,keyboard\\.$");
}

TEST(ProcessEndDeathTest, AStepThatFailsDoesNotStopTheOthers) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ProcessEnd end;
        end.SetEndStep(EndStep::kSound, [] { throw std::runtime_error("no sound"); });
        end.SetEndStep(EndStep::kKeyboard, [] { Say("keyboard."); });
        end.EndProgram();
      },
      testing::ExitedWithCode(0), "^keyboard\\.$");
}

TEST(ProcessEndDeathTest, EndingFromInsideAStepRunsEachStepOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ProcessEnd end;
        end.SetEndStep(EndStep::kSound, [] { Say("sound,"); });
        end.SetEndStep(EndStep::kScreen, [&end] {
          Say("screen,");
          // The nested call carries on with the steps not yet begun: starting over would print
          // "sound," twice, and returning to the outer run must not repeat "keyboard.".
          end.EndProgram();  // as when the screen's last write finds the terminal gone
        });
        end.SetEndStep(EndStep::kKeyboard, [] { Say("keyboard."); });
        end.EndProgram();
      },
      testing::ExitedWithCode(0), "^sound,screen,keyboard\\.$");
}

}  // namespace
}  // namespace tavlo::console
