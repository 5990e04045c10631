// The threads the program starts take no asynchronous signals, so that only
// the thread that starts them (the game thread) runs the handlers; the fault
// signals stay open to them.
#include "base/background_thread.h"

#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>

#include <gtest/gtest.h>

#include <system_error>
#include <thread>
#include <utility>

#include "tests/support/address_space_room.h"
#include "tests/support/signal_masks.h"

namespace tavlo::base {
namespace {

using support::AsynchronousSignals;
using support::CurrentMask;

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

TEST(BackgroundThread, StartsWithTheAsynchronousSignalsBlocked) {
  const sigset_t callerBefore = CurrentMask();
  sigset_t threadMask;
  sigemptyset(&threadMask);
  StartBackgroundThread([&threadMask] { threadMask = CurrentMask(); }).join();

  for (const int signal : AsynchronousSignals()) {
    EXPECT_EQ(sigismember(&threadMask, signal), 1) << "signal " << signal;
  }
  for (const int signal : kFaultSignals) {
    EXPECT_EQ(sigismember(&threadMask, signal), 0) << "signal " << signal;
  }
  // The starting thread takes its signals as before.
  const sigset_t callerAfter = CurrentMask();
  for (int signal = 1; signal < NSIG; ++signal) {
    EXPECT_EQ(sigismember(&callerAfter, signal), sigismember(&callerBefore, signal))
        << "signal " << signal;
  }
}

// The sound threads keep time: their sleeps end at their deadlines, not
// up to the 50 µs later that a thread's timer slack allows by default.
TEST(BackgroundThread, SleepsWithoutTimerSlack) {
  int slack = -1;
  StartBackgroundThread([&slack] { slack = prctl(PR_GET_TIMERSLACK); }).join();
  EXPECT_EQ(slack, 1);
}

struct ThreadStacks {
  std::size_t size = 0;
  bool alternate = false;
};

ThreadStacks StacksOfThisThread() {
  ThreadStacks stacks;
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
    pthread_attr_getstacksize(&attributes, &stacks.size);
    pthread_attr_destroy(&attributes);
  }
  stack_t alternate{};
  stacks.alternate =
      sigaltstack(nullptr, &alternate) == 0 && (alternate.ss_flags & SS_DISABLE) == 0;
  return stacks;
}

// The stack limit decides neither our threads' stacks nor those of the
// threads that libraries start from them; a fault handler has a stack even
// when the thread's own has overflowed.
TEST(BackgroundThread, HasAStackOfItsOwnSizeAndAnAlternateSignalStack) {
  ThreadStacks ours;
  ThreadStacks started;  // by a library, on our thread
  StartBackgroundThread([&] {
    ours = StacksOfThisThread();
    std::thread([&started] { started.size = StacksOfThisThread().size; }).join();
  }).join();
  EXPECT_TRUE(ours.alternate);
#if !defined(__SANITIZE_THREAD__)  // it keeps the default stack size there
  EXPECT_EQ(ours.size, kThreadStackBytes);
  EXPECT_EQ(started.size, kThreadStackBytes);
#endif
}

// Under an address space limit that leaves too little room for the sound
// libraries, no thread starts (the player then stays silent at its pace);
// with room, one does. In a child process, which alone takes the limit.
TEST(BackgroundThread, StartsNoneWithoutRoomUnderTheAddressSpaceLimit) {
  if (!support::kTightLimitFits) {
    GTEST_SKIP() << "the sanitizers' own mappings do not fit under a tight limit";
  }
  using support::kMegabyte;
  for (const auto& [room, starts] :
       {std::pair{support::kNoRoomForThreads, false}, std::pair{256 * kMegabyte, true}}) {
    SCOPED_TRACE(room / kMegabyte);
    const int status = support::ExitStatusWithRoom(room, [] {
      try {
        StartBackgroundThread([] {}).join();
        return 1;
      } catch (const std::system_error&) {
        return 2;
      }
    });
    ASSERT_NE(status, -1) << "the child did not exit";
    EXPECT_EQ(status, starts ? 1 : 2) << "1: started, 2: refused";
  }
}

}  // namespace
}  // namespace tavlo::base
