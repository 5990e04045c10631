#pragma once
// A machine under load for the sound benchmarks: two busy threads per core,
// in a child process (so that the benchmark's own processor time stays its
// own), running until the object goes. Make it before any other thread.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace tavlo::bench {

class BusyLoad {
 public:
  explicit BusyLoad(bool on) {
    if (!on) return;
    threads_ = 2 * std::max(1u, std::thread::hardware_concurrency());
    child_ = fork();
    if (child_ != 0) return;
    std::vector<std::thread> busy;
    for (unsigned i = 0; i < threads_; ++i) {
      busy.emplace_back([] {
        volatile unsigned long spin = 0;
        for (;;) spin = spin + 1;
      });
    }
    for (std::thread& t : busy) t.join();  // never: the parent ends the child
  }
  ~BusyLoad() {
    if (child_ <= 0) return;
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
  }
  BusyLoad(const BusyLoad&) = delete;
  BusyLoad& operator=(const BusyLoad&) = delete;

  unsigned Threads() const { return threads_; }

 private:
  pid_t child_ = -1;
  unsigned threads_ = 0;
};

}  // namespace tavlo::bench
