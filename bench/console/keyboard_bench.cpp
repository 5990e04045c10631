// Keyboard figures in keyboard mode, on a pseudo-terminal this program opens
// itself: how often the thread waiting for a key wakes up and how much
// processor time it takes over 10 s of waiting, and the time from a byte
// written to the terminal to PollKey returning it.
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
#include "tests/support/fakes.h"

namespace {

using tavlo::console::KeyClock;
using Micros = std::chrono::duration<double, std::micro>;

// The calling thread's processor time and context switches so far.
struct ThreadUsage {
  double cpuSeconds = 0;
  long switches = 0;

  static ThreadUsage Now() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    auto seconds = [](const timeval& t) {
      return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return {seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_nvcsw + usage.ru_nivcsw};
  }
};

// The game's key wait, "poll until a key", with the key typed after 10 s.
void KeyWait(tavlo::console::KeySource& keyboard, int master) {
  constexpr auto kWait = std::chrono::seconds(10);
  std::thread typist([master, kWait] {
    std::this_thread::sleep_for(kWait);
    if (write(master, "k", 1) != 1) std::_Exit(1);
  });
  const ThreadUsage before = ThreadUsage::Now();
  const KeyClock::time_point start = KeyClock::now();
  long calls = 1;
  while (keyboard.PollKey().empty()) ++calls;
  const double wall = std::chrono::duration<double>(KeyClock::now() - start).count();
  const ThreadUsage after = ThreadUsage::Now();
  typist.join();
  std::printf(
      "key wait of %.1f s: %ld PollKey calls, %.1f wake-ups/s of the waiting thread (goal <= 1), "
      "CPU %.4f%% of a core (goal < 0.05%%)\n",
      wall, calls, static_cast<double>(after.switches - before.switches) / wall,
      100.0 * (after.cpuSeconds - before.cpuSeconds) / wall);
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
      "key latency over %d keys: median %.1f us, p99 %.1f us, max %.1f us (goal: median < 100 "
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
  tavlo::support::ExitingEnd end;
  {
    tavlo::console::Terminal terminal(slave, slave);
    std::unique_ptr<tavlo::console::KeySource> keyboard =
        tavlo::console::MakeKeyboard(terminal, end, {});
    KeyWait(*keyboard, master);
    KeyLatency(*keyboard, master);
  }
  close(master);
  close(slave);
}
