// Keyboard figures in keyboard mode, on a pseudo-terminal this program opens
// itself: the processor time of back-to-back empty PollKey calls, and the
// time from a byte written to the terminal to PollKey returning it.
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "console/keyboard.h"
#include "console/terminal.h"

namespace {

using tavlo::console::KeyClock;
using Micros = std::chrono::duration<double, std::micro>;

class FailingEnd : public tavlo::console::ProgramEnd {
 public:
  void SetEndStep(tavlo::console::EndStep, std::function<void()>) override {}
  [[noreturn]] void EndProgram() override {
    std::fputs("the terminal went away\n", stderr);
    std::_Exit(1);
  }
};

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void EmptyPollCpu(tavlo::console::KeySource& keyboard) {
  const double cpuStart = CpuSeconds();
  const KeyClock::time_point start = KeyClock::now();
  long calls = 0;
  while (KeyClock::now() - start < std::chrono::seconds(3)) {
    if (!keyboard.PollKey().empty()) std::fputs("unexpected key\n", stderr);
    ++calls;
  }
  const double wall = std::chrono::duration<double>(KeyClock::now() - start).count();
  const double cpu = CpuSeconds() - cpuStart;
  std::printf(
      "empty PollKey: %ld calls in %.2f s, %.3f ms each, CPU %.3f%% of a core (goal < 0.5%%)\n",
      calls, wall, wall * 1e3 / static_cast<double>(calls), 100.0 * cpu / wall);
}

// The floor on this machine: the same wait as a bare poll(2), nothing else.
void BarePollCpu(int fd) {
  const double cpuStart = CpuSeconds();
  const KeyClock::time_point start = KeyClock::now();
  while (KeyClock::now() - start < std::chrono::seconds(3)) {
    pollfd input{fd, POLLIN, 0};
    poll(&input, 1, 10);
  }
  const double wall = std::chrono::duration<double>(KeyClock::now() - start).count();
  std::printf("bare poll(2) of 10 ms for comparison: CPU %.3f%% of a core\n",
              100.0 * (CpuSeconds() - cpuStart) / wall);
}

void KeyLatency(tavlo::console::KeySource& keyboard, int master) {
  constexpr int kSamples = 1000;
  std::vector<KeyClock::time_point> sent(kSamples);
  std::vector<KeyClock::time_point> received(kSamples);
  std::thread typist([&] {
    std::mt19937 random(1);
    std::uniform_int_distribution<int> pauseMicros(500, 3000);
    for (int i = 0; i < kSamples; ++i) {
      std::this_thread::sleep_for(std::chrono::microseconds(pauseMicros(random)));
      const char key = static_cast<char>('a' + i % 26);
      sent[i] = KeyClock::now();
      if (write(master, &key, 1) != 1) std::_Exit(1);
    }
  });
  for (int i = 0; i < kSamples;) {
    if (!keyboard.PollKey().empty()) received[i++] = KeyClock::now();
  }
  typist.join();
  std::vector<double> micros;
  micros.reserve(kSamples);
  for (int i = 0; i < kSamples; ++i) micros.push_back(Micros(received[i] - sent[i]).count());
  std::sort(micros.begin(), micros.end());
  std::printf(
      "key latency over %d keys: median %.1f us, p99 %.1f us, max %.1f us (goals < 1000 / < 2000 "
      "us)\n",
      kSamples, micros[kSamples / 2], micros[kSamples * 99 / 100], micros.back());
}

}  // namespace

int main() {
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    std::perror("openpty");
    return 1;
  }
  FailingEnd end;
  {
    tavlo::console::Terminal terminal(slave, slave);
    std::unique_ptr<tavlo::console::KeySource> keyboard =
        tavlo::console::MakeKeyboard(terminal, end);
    EmptyPollCpu(*keyboard);
    BarePollCpu(slave);
    KeyLatency(*keyboard, master);
  }
  close(master);
  close(slave);
}
