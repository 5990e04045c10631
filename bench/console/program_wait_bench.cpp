// The whole program at its key waits: the title, the player's turn and
// "Play again?". The program runs on a pseudo-terminal this benchmark opens;
// at each wait it counts the wake-ups (context switches) of all the
// program's threads and their processor time, from /proc: over 10 s from
// 1 s in, and, through a sound server, soon after the last sound (1-4 s
// in) and later (6-16 s in), with the server's own wake-ups beside them.
// Once with NOSOUND and once with sound into ALSA's null device (the tests'
// own configuration, a device without a server, so that the machine's own
// sound setup plays no part); run under scripts/with-null-sink.sh, once more
// through that server.
// TAVLO=path measures another build of the program instead.
#include <dirent.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kMeasured = std::chrono::seconds(10);

// Wake-ups and processor time of every thread of a process, so far.
struct ProcessUsage {
  long switches = 0;
  double cpuMs = 0;

  static long Field(const std::string& text, const std::string& name) {
    const std::size_t at = text.find(name);
    if (at == std::string::npos) return 0;
    return std::strtol(text.c_str() + text.find(':', at) + 1, nullptr, 10);
  }

  static ProcessUsage Of(pid_t pid) {
    ProcessUsage usage;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr) return usage;
    while (const dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      const std::string task = tasks + "/" + entry->d_name;
      std::stringstream status;
      status << std::ifstream(task + "/status").rdbuf();
      usage.switches += Field(status.str(), "voluntary_ctxt_switches") +
                        Field(status.str(), "nonvoluntary_ctxt_switches");
      std::stringstream sched;
      sched << std::ifstream(task + "/sched").rdbuf();
      const std::string text = sched.str();
      const std::size_t at = text.find("se.sum_exec_runtime");
      if (at != std::string::npos)
        usage.cpuMs += std::strtod(text.c_str() + text.find(':', at) + 1, nullptr);
    }
    closedir(dir);
    return usage;
  }
};

class ProgramRun {
 public:
  ProgramRun(const char* word, const std::string& alsaConfig) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) std::exit(1);
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      dup2(slave_, 0);
      dup2(slave_, 1);
      dup2(slave_, 2);
      close(master_);
      close(slave_);
      setenv("TERM", "xterm-256color", 1);
      setenv("ALSA_CONFIG_PATH", alsaConfig.c_str(), 1);
      // TAVLO may name another build of the program to compare with.
      const char* program = std::getenv("TAVLO") != nullptr ? std::getenv("TAVLO") : TAVLO_PROGRAM;
      execl(program, program, word, static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~ProgramRun() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    close(master_);
    close(slave_);
  }

  void Type(const char* keys) {
    if (write(master_, keys, std::char_traits<char>::length(keys)) < 0) std::exit(1);
  }

  // Reads the output until it holds the text after `from`; types `keys`
  // every half second meanwhile when given.
  bool WaitFor(const std::string& text, std::size_t from, const char* keys = nullptr) {
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
    Clock::time_point nextKeys = Clock::now();
    while (output_.find(text, from) == std::string::npos) {
      if (Clock::now() > deadline) return false;
      if (keys != nullptr && Clock::now() >= nextKeys) {
        Type(keys);
        nextKeys += std::chrono::milliseconds(500);
      }
      Collect(20);
    }
    return true;
  }

  // The wake-ups and processor time of the wait the program is in: over
  // 10 s from 1 s in, or soon after the sound and later.
  void Measure(const char* word, const char* wait, bool soonAndLater) {
    const Clock::time_point waiting = Clock::now();
    if (!soonAndLater) {
      Window(word, wait, waiting + std::chrono::seconds(1), kMeasured, "");
      return;
    }
    Window(word, wait, waiting + std::chrono::seconds(1), std::chrono::seconds(3), " 1-4 s in");
    Window(word, wait, waiting + std::chrono::seconds(6), kMeasured, " 6-16 s in");
  }

  std::size_t Size() const { return output_.size(); }

 private:
  void Window(const char* word, const char* wait, Clock::time_point from, Clock::duration length,
              const char* which) {
    std::this_thread::sleep_until(from);
    Collect(0);
    const ProcessUsage before = ProcessUsage::Of(pid_);
    const ProcessUsage serverBefore = ServerUsage();
    const Clock::time_point start = Clock::now();
    std::this_thread::sleep_for(length);
    const ProcessUsage after = ProcessUsage::Of(pid_);
    const ProcessUsage serverAfter = ServerUsage();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf(
        "%-8s %-24s %7.1f wake-ups/s of all threads (goal <= 1), CPU %.4f%% of a core "
        "(goal < 0.05%%)",
        word, (std::string(wait) + which).c_str(),
        static_cast<double>(after.switches - before.switches) / seconds,
        100.0 * (after.cpuMs - before.cpuMs) / 1e3 / seconds);
    if (std::getenv("TAVLO_SOUND_SERVER_PIDS") != nullptr) {
      std::printf("; server %.1f wake-ups/s, CPU %.3f%%",
                  static_cast<double>(serverAfter.switches - serverBefore.switches) / seconds,
                  100.0 * (serverAfter.cpuMs - serverBefore.cpuMs) / 1e3 / seconds);
    }
    std::printf("\n");
  }

  // The sound server's processes together (scripts/with-null-sink.sh names
  // them), or nothing without one.
  static ProcessUsage ServerUsage() {
    ProcessUsage total;
    const char* pids = std::getenv("TAVLO_SOUND_SERVER_PIDS");
    if (pids == nullptr) return total;
    std::istringstream list(pids);
    for (pid_t pid = 0; list >> pid;) {
      const ProcessUsage each = ProcessUsage::Of(pid);
      total.switches += each.switches;
      total.cpuMs += each.cpuMs;
    }
    return total;
  }

  void Collect(int timeoutMs) {
    pollfd out{master_, POLLIN, 0};
    while (poll(&out, 1, timeoutMs) > 0 && (out.revents & POLLIN)) {
      char bytes[4096];
      const ssize_t got = read(master_, bytes, sizeof bytes);
      if (got <= 0) return;
      output_.append(bytes, static_cast<std::size_t>(got));
      timeoutMs = 0;
    }
  }

  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  std::string output_;
};

void MeasureWaits(const char* word, const std::string& alsaConfig, bool soonAndLater = false) {
  ProgramRun run(word, alsaConfig);
  if (!run.WaitFor("begin...", 0)) std::exit(1);
  run.Measure(word, "title", soonAndLater);
  std::size_t from = run.Size();
  run.Type("1");
  if (!run.WaitFor("Score:", from)) std::exit(1);
  run.Measure(word, "turn", soonAndLater);
  // The same pad every time: a wrong one comes soon.
  from = run.Size();
  if (!run.WaitFor("again?", from, "1")) std::exit(1);
  run.Measure(word, "play again", soonAndLater);
}

}  // namespace

int main() {
  // The tests' own ALSA default, which takes the sound and discards it.
  MeasureWaits("NOSOUND", TAVLO_ALSA_DISCARD_CONFIG);
  MeasureWaits("", TAVLO_ALSA_DISCARD_CONFIG);
  const char* server = std::getenv("TAVLO_SOUND_SERVER");
  const char* config = std::getenv("ALSA_CONFIG_PATH");
  if (server != nullptr && config != nullptr) {
    std::printf("through %s:\n", server);
    MeasureWaits("", config, true);
  }
}
