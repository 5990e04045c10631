// The threads the sound starts take no asynchronous signals, so that only
// the main thread runs the handlers; the fault signals stay open to them.
#include "sound/background_thread.h"

#include <dirent.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "sound/game_output.h"
#include "tests/support/fakes.h"
#include "tests/support/real_clock_tone_player.h"

namespace tavlo::sound {
namespace {

const std::vector<int>& AsynchronousSignals() {
  static const std::vector<int> signals = {
      SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGWINCH, SIGCONT,   SIGTSTP,  SIGTTIN,     SIGTTOU,
      SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGCHLD,  SIGVTALRM, SIGPROF,  SIGXCPU,     SIGXFSZ,
      SIGPWR,  SIGTRAP, SIGSYS,  SIGURG,  SIGIO,    SIGRTMIN,  SIGRTMAX, SIGRTMIN + 5};
  return signals;
}
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

sigset_t CurrentMask() {
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return mask;
}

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
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' own mappings do not fit under a tight limit";
#endif
  constexpr std::size_t kMegabyte = 1 << 20;
  for (const auto& [room, starts] :
       {std::pair{4 * kMegabyte, false}, std::pair{256 * kMegabyte, true}}) {
    SCOPED_TRACE(room / kMegabyte);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::ifstream statm("/proc/self/statm");
      std::size_t pages = 0;
      statm >> pages;
      const rlim_t limit = pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) + room;
      const rlimit tight{limit, limit};
      setrlimit(RLIMIT_AS, &tight);
      try {
        StartBackgroundThread([] {}).join();
        _exit(1);
      } catch (const std::system_error&) {
        _exit(2);
      }
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), starts ? 1 : 2) << "1: started, 2: refused";
  }
}

// The mask a thread of this process blocks, from the kernel's own view.
std::uint64_t BlockedOf(const std::string& task) {
  std::ifstream status("/proc/self/task/" + task + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigBlk:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
  }
  ADD_FAILURE() << "no SigBlk for task " << task;
  return 0;
}

std::vector<std::string> OtherThreads() {
  const std::string self = std::to_string(syscall(SYS_gettid));
  std::vector<std::string> tasks;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return tasks;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != ".." && name != self) tasks.push_back(name);
  }
  closedir(dir);
  return tasks;
}

// Every thread the game's player starts (its clock, the stream's writer and
// whatever the sound library starts from there) leaves the signals to the
// main thread.
TEST(BackgroundThread, EveryThreadOfTheGamesPlayerBlocksThem) {
  support::ThrowingFatal fatal;
  const sigset_t callerBefore = CurrentMask();
  const auto player = std::make_unique<RealClockTonePlayer>(fatal, MakeGameOutput(true));
  player->PlayMusic("l64 c");
  const std::vector<std::string> threads = OtherThreads();
  ASSERT_GE(threads.size(), 2u) << "the clock and the stream writer";
  for (const std::string& task : threads) {
    const std::uint64_t blocked = BlockedOf(task);
    for (const int signal : AsynchronousSignals()) {
      EXPECT_NE(blocked & (std::uint64_t{1} << (signal - 1)), 0u)
          << "task " << task << ", signal " << signal;
    }
  }
  const sigset_t callerAfter = CurrentMask();
  for (const int signal : AsynchronousSignals()) {
    EXPECT_EQ(sigismember(&callerAfter, signal), sigismember(&callerBefore, signal))
        << "signal " << signal;
  }
  player->StopMusic();
}

}  // namespace
}  // namespace tavlo::sound
