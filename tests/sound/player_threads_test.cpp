// Every thread of the game's player, and every thread the sound library
// starts from them, leaves the asynchronous signals to the main thread.
#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "sound/game_output.h"
#include "tests/support/fakes.h"
#include "tests/support/real_clock_tone_player.h"
#include "tests/support/signal_masks.h"

namespace tavlo::sound {
namespace {

using support::AsynchronousSignals;
using support::CurrentMask;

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
