/*
 * Tests the terminal check in two halves: looking up whether a terminal name can move the cursor,
 * and turning that answer into a refusal message or none. The message test passes the answer in
 * directly, so it needs no terminfo entries. One lookup test reads the entries already installed,
 * while the last compiles its own and points TERMINFO at them for the whole process until its
 * guard object is destroyed.
 */
#include "console/terminal_fit.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace tavlo::console {
namespace {

TEST(TerminalFit, OnlyATerminalKnownNotToMoveTheCursorIsRefused) {
  EXPECT_EQ(UnfitTerminalMessage("dumb", CursorMoves::kNo),
            "tavlo: this terminal (TERM=dumb) cannot move the cursor; play in one that can\n");
  EXPECT_EQ(UnfitTerminalMessage("vt100", CursorMoves::kYes), std::nullopt);
  // An unknown answer gives no message, so a missing entry alone does not keep a player out.
  EXPECT_EQ(UnfitTerminalMessage("no-such-terminal", CursorMoves::kUnknown), std::nullopt);
  EXPECT_EQ(UnfitTerminalMessage("", CursorMoves::kUnknown), std::nullopt);
}

TEST(TerminalFit, CursorAddressingComesFromTheTerminfoEntry) {
  EXPECT_EQ(LookUpCursorMoves("dumb"), CursorMoves::kNo);
  EXPECT_EQ(LookUpCursorMoves("vt100"), CursorMoves::kYes);
  EXPECT_EQ(LookUpCursorMoves("xterm-256color"), CursorMoves::kYes);
  EXPECT_EQ(LookUpCursorMoves("no-such-terminal"), CursorMoves::kUnknown);
  // Null is what getenv gives when TERM is unset.
  EXPECT_EQ(LookUpCursorMoves(nullptr), CursorMoves::kUnknown);
}

// A terminfo database of its own, compiled from `source`, that the library
// reads instead of the machine's for as long as it lives.
class PrivateTerminfo {
 public:
  explicit PrivateTerminfo(const char* source) {
    // mkdtemp writes the unique name over the six X's, so this must be a writable array.
    char folder[] = "/tmp/tavlo-terminfo.XXXXXX";
    // On failure folder_ stays empty and compiled_ false, so the test skips and the destructor
    // deletes nothing.
    if (mkdtemp(folder) == nullptr) return;
    folder_ = folder;
    // The temporary stream closes at the end of this statement, so the source is on disk before
    // tic reads it.
    std::ofstream(folder_ + "/entries.src") << source;
    const std::string compile =
        "tic -o " + folder_ + " " + folder_ + "/entries.src >/dev/null 2>&1";
    compiled_ = std::system(compile.c_str()) == 0;
    const char* found = std::getenv("TERMINFO");
    // Copied before setenv, which may invalidate the pointer from getenv.
    if (found != nullptr) previous_ = found;
    setenv("TERMINFO", folder_.c_str(), 1);
  }
  ~PrivateTerminfo() {
    if (previous_.empty()) {
      unsetenv("TERMINFO");
    } else {
      setenv("TERMINFO", previous_.c_str(), 1);
    }
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }
  // A copy's destructor would delete the folder and reset TERMINFO while the other object still
  // needs them.
  PrivateTerminfo(const PrivateTerminfo&) = delete;
  PrivateTerminfo& operator=(const PrivateTerminfo&) = delete;

  bool Compiled() const { return compiled_; }

 private:
  std::string folder_;
  std::string previous_;
  bool compiled_ = false;
};

TEST(TerminalFit, HardcopyAndGenericEntriesCannotMoveTheCursorEither) {
  // The library refuses to drive hardcopy and generic terminals, also one
  // that has cursor addressing; that is no missing entry.
  const PrivateTerminfo terminfo(
      "t-hardcopy|a printing terminal,\n\thc, am, cols#80, bel=^G, cr=\\r,\n"
      "t-generic|a generic terminal,\n\tgn, am, cols#80, bel=^G, cr=\\r, cud1=\\n,\n"
      "t-generic-cup|a generic terminal that moves the cursor,\n"
      "\tgn, cols#80, lines#24, clear=\\E[H\\E[J, cup=\\E[%i%p1%d;%p2%dH,\n"
      "t-hardcopy-cup|a printing terminal that moves the cursor,\n"
      "\thc, cols#80, lines#24, clear=\\E[H\\E[J, cup=\\E[%i%p1%d;%p2%dH,\n"
      "t-glass|a glass terminal,\n\tam, cols#80, bel=^G, cr=\\r, cud1=\\n,\n"
      "t-cup|a terminal that moves the cursor,\n"
      "\tcols#80, lines#24, clear=\\E[H\\E[J, cup=\\E[%i%p1%d;%p2%dH,\n");
  if (!terminfo.Compiled()) GTEST_SKIP() << "no terminfo compiler (tic) to make the entries";
  // t-glass is neither hardcopy nor generic and gets kNo for lacking cup; the two "-cup" entries
  // get it despite having cup.
  for (const char* term : {"t-hardcopy", "t-generic", "t-generic-cup", "t-hardcopy-cup", "t-glass"})
    EXPECT_EQ(LookUpCursorMoves(term), CursorMoves::kNo) << term;
  EXPECT_EQ(LookUpCursorMoves("t-cup"), CursorMoves::kYes);
  EXPECT_EQ(LookUpCursorMoves("t-missing"), CursorMoves::kUnknown);
}

}  // namespace
}  // namespace tavlo::console
