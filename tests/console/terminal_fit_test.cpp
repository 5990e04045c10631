#include "console/terminal_fit.h"

#include <gtest/gtest.h>

namespace tavlo::console {
namespace {

TEST(TerminalFit, OnlyATerminalKnownNotToMoveTheCursorIsRefused) {
  EXPECT_EQ(UnfitTerminalMessage("dumb", CursorMoves::kNo),
            "tavlo: this terminal (TERM=dumb) cannot move the cursor; play in one that can\n");
  EXPECT_EQ(UnfitTerminalMessage("vt100", CursorMoves::kYes), std::nullopt);
  EXPECT_EQ(UnfitTerminalMessage("no-such-terminal", CursorMoves::kUnknown), std::nullopt);
  EXPECT_EQ(UnfitTerminalMessage("", CursorMoves::kUnknown), std::nullopt);
}

TEST(TerminalFit, CursorAddressingComesFromTheTerminfoEntry) {
  EXPECT_EQ(LookUpCursorMoves("dumb"), CursorMoves::kNo);
  EXPECT_EQ(LookUpCursorMoves("vt100"), CursorMoves::kYes);
  EXPECT_EQ(LookUpCursorMoves("xterm-256color"), CursorMoves::kYes);
  EXPECT_EQ(LookUpCursorMoves("no-such-terminal"), CursorMoves::kUnknown);
  EXPECT_EQ(LookUpCursorMoves(nullptr), CursorMoves::kUnknown);
}

}  // namespace
}  // namespace tavlo::console
