// The console services in a real pseudo-terminal: the driver program runs
// as the session leader of a new terminal, the test types on the master
// side and checks that every way out leaves the settings as they were found
// and the cursor shown.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr auto kPatience = std::chrono::seconds(10);
// How long a program is given to do what it must not (draw, stop, read).
constexpr auto kGrace = milliseconds(300);
constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";

// Puts every signal back to its default and unblocks them all, whatever the
// test runner passed on: build tools (make, ninja) start it with some
// ignored, the two below the real-time ones included, and an ignore that a
// program inherits it rightly keeps. The C library refuses to touch those two
// itself, so the kernel is asked directly: an all-zero action is the default
// handler, with no flags and an empty mask, on every layout of it.
void ResetSignalsToDefault() {
  for (int signal = 1; signal <= SIGRTMAX; ++signal) {
    if (signal == SIGKILL || signal == SIGSTOP) continue;
    const unsigned long action[8] = {};
    syscall(SYS_rt_sigaction, signal, action, nullptr, sizeof(unsigned long));
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// A field of /proc/PID/stat, counted from 1 as in proc(5), from the state
// (3) on; -1 when it cannot be read.
long StatField(pid_t pid, int field) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  FILE* file = std::fopen(path, "r");
  if (file == nullptr) return -1;
  char line[1024];
  const bool read = std::fgets(line, sizeof line, file) != nullptr;
  std::fclose(file);
  const char* at = read ? std::strrchr(line, ')') : nullptr;
  if (at == nullptr) return -1;
  for (int counted = 2; counted < field && at != nullptr; ++counted) at = std::strchr(at + 1, ' ');
  return at != nullptr ? std::strtol(at + 1, nullptr, 10) : -1;
}

// The processes whose parent is `parent`, zombies among them.
std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> children;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return children;
  while (const dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid > 0 && StatField(pid, 4) == parent) children.push_back(pid);
  }
  closedir(proc);
  return children;
}

// The processor time the process has used, in clock ticks.
long CpuTicks(pid_t pid) { return StatField(pid, 14) + StatField(pid, 15); }

bool PidNamespacesCanBeHad() {
  const pid_t child = fork();
  if (child == 0) _exit(unshare(CLONE_NEWPID) == 0 ? 0 : 1);
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// How the driver is started besides on the terminal.
struct RunSetup {
  std::string_view typedBeforeStart;
  std::vector<int> closedDescriptors;  // closed when the driver starts
  int standardInput = -1;              // instead of the terminal
  int standardOutput = -1;             // instead of the terminal
  tcflag_t outputFlags = 0;            // set on the terminal before the start
  std::vector<int> ignoredSignals;     // ignored when the driver starts
  // The driver runs as a job of a small job-control shell, the session
  // leader, which puts it into the background and the foreground on Shell().
  bool asJob = false;
  // That shell is an inner one, started by the session leader as a second
  // shell is by the first, so that it can exit and leave its job behind.
  bool innerShell = false;
  // The job runs the driver as the first process of a PID namespace of its
  // own, where the process-group calls answer 0 and nothing from inside
  // stops it; it starts in the background, as with & in a shell.
  bool pidNamespace = false;
  // The job starts the driver from a subshell that exits at once, while the
  // job's first process stays the shell's child, as ( (driver &); sleep 600 ) &
  // does: the driver's parent is then outside the session, the group is not.
  bool fromASubshell = false;
  rlim_t fileLimit = 0;  // the most descriptors it may have open; 0: as found

  RunSetup& TypedBeforeStart(std::string_view keys) {
    typedBeforeStart = keys;
    return *this;
  }
  RunSetup& Closed(std::vector<int> fds) {
    closedDescriptors = std::move(fds);
    return *this;
  }
  RunSetup& Input(int fd) {
    standardInput = fd;
    return *this;
  }
  RunSetup& Output(int fd) {
    standardOutput = fd;
    return *this;
  }
  RunSetup& OutputFlags(tcflag_t flags) {
    outputFlags = flags;
    return *this;
  }
  RunSetup& Ignored(std::vector<int> signals) {
    ignoredSignals = std::move(signals);
    return *this;
  }
  RunSetup& AsJob() {
    asJob = true;
    return *this;
  }
  RunSetup& AsJobOfAnInnerShell() {
    asJob = true;
    innerShell = true;
    return *this;
  }
  RunSetup& AsBackgroundJobInAPidNamespaceOfItsOwn() {
    asJob = true;
    pidNamespace = true;
    return *this;
  }
  RunSetup& AsJobStartedFromASubshell() {
    asJob = true;
    fromASubshell = true;
    return *this;
  }
  RunSetup& FileLimit(rlim_t limit) {
    fileLimit = limit;
    return *this;
  }
};

// One run of the driver on a fresh pseudo-terminal.
class DriverRun {
 public:
  explicit DriverRun(const char* mode, const RunSetup& setup = {}) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) return;
    tcgetattr(slave_, &found_);
    if (setup.outputFlags != 0) {
      found_.c_oflag |= setup.outputFlags;
      tcsetattr(slave_, TCSANOW, &found_);
    }
    if (!setup.typedBeforeStart.empty()) {
      [[maybe_unused]] ssize_t written =
          write(master_, setup.typedBeforeStart.data(), setup.typedBeforeStart.size());
      // The echo shows that the terminal holds the keys.
      WaitForOutput(setup.typedBeforeStart);
    }
    int commands[2] = {-1, -1};
    int reports[2] = {-1, -1};
    if (setup.asJob && (pipe(commands) != 0 || pipe(reports) != 0)) return;
    child_ = fork();
    if (child_ == 0) {
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      dup2(setup.standardInput >= 0 ? setup.standardInput : slave_, 0);
      dup2(setup.standardOutput >= 0 ? setup.standardOutput : slave_, 1);
      dup2(slave_, 2);
      close(master_);
      close(slave_);
      ResetSignalsToDefault();
      for (int signal : setup.ignoredSignals) std::signal(signal, SIG_IGN);
      if (setup.asJob) {
        close(commands[1]);
        close(reports[0]);
        if (setup.innerShell) StartInnerShell(commands[0]);
        RunShell(mode, commands[0], reports[1], setup);
      }
      for (int fd : setup.closedDescriptors) close(fd);
      if (setup.fileLimit > 0) {
        closefrom(3);  // whatever the test runner left open counts as well
        const rlimit limit{setup.fileLimit, setup.fileLimit};
        setrlimit(RLIMIT_NOFILE, &limit);
      }
      Exec(mode);
    }
    if (setup.asJob) {
      close(commands[0]);
      close(reports[1]);
      shellCommands_ = commands[1];
      shellReports_ = reports[0];
      if (read(shellReports_, &job_, sizeof job_) != sizeof job_) job_ = -1;
    }
  }

  ~DriverRun() {
    if (jobLeft_ && !jobEnded_) {
      kill(job_, SIGKILL);
      waitpid(job_, nullptr, 0);
    }
    if (shellCommands_ >= 0) {
      close(shellCommands_);  // the shell ends its job and itself
      close(shellReports_);
      WaitUntil([this] { return waitpid(child_, nullptr, WNOHANG) == child_; });
      exited_ = true;
    }
    if (child_ > 0 && !exited_) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }

  // The job-control shell's commands: 'b' puts the job into the background
  // and continues it (bg), 'f' into the foreground and continues it (fg),
  // 'F' does fg the other way round, as a shell may: it continues the job,
  // then hands it the terminal and sets the terminal's modes as they were
  // found; 'r' reads what was typed, as a shell reads its command line;
  // 'x' exits, leaving the job to whoever adopts orphans (the session's own
  // shell takes the terminal's control with it). Returns once the shell has done it.
  bool Shell(char command) {
    char done = 0;
    if (command == 'x') jobLeft_ = true;
    return write(shellCommands_, &command, 1) == 1 && read(shellReports_, &done, 1) == 1;
  }

  // The driver's state letter in /proc: 'T' when stopped.
  char JobState() const {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(Child()));
    FILE* file = std::fopen(path, "r");
    if (file == nullptr) return '?';
    char state = '?';
    // pid (name) state: the name holds no blank or parenthesis here.
    if (std::fscanf(file, "%*d %*s %c", &state) != 1) state = '?';
    std::fclose(file);
    return state;
  }

  bool Started() const { return child_ > 0; }

  // Closes the master side: the terminal goes away under the program.
  void HangUp() {
    close(master_);
    master_ = -1;
  }

  // True when the terminal took all of it.
  bool Type(std::string_view bytes) {
    return write(master_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }

  // Collects the terminal's output until it holds the text after `from`,
  // or the patience runs out.
  bool WaitForOutput(std::string_view text, std::size_t from = 0) {
    return WaitUntil([&] { return output_.find(text, from) != std::string::npos; });
  }

  // Collects the output for a while, to see what the program does meanwhile.
  void CollectFor(Clock::duration time) {
    const Clock::time_point end = Clock::now() + time;
    while (Clock::now() < end) Collect(20);
  }

  bool WaitUntil(const std::function<bool()>& done,
                 const std::function<void()>& meanwhile = nullptr) {
    const Clock::time_point deadline = Clock::now() + kPatience;
    while (!done()) {
      if (Clock::now() > deadline) return false;
      if (meanwhile) meanwhile();
      Collect(20);
    }
    return true;
  }

  // Waits for the child's end (or stop); false when it did not come in time.
  // What it wrote last is then collected as well.
  bool WaitForChild(int& status, int options = 0,
                    const std::function<void()>& meanwhile = nullptr) {
    return WaitFor(child_, exited_, status, options, meanwhile);
  }

  // The same for the job that an inner shell left behind, once the test
  // adopted it.
  bool WaitForLeftJob(int& status) { return WaitFor(job_, jobEnded_, status, 0, nullptr); }

  // Waits, reading nothing, until the driver sleeps with its output waiting
  // in `reader` (the terminal's master side by default): it is then blocked
  // on an output that nobody reads, since it does nothing else.
  bool WaitUntilBlockedOnOutput(int reader = -1) const {
    if (reader < 0) reader = master_;
    int sleepingInARow = 0;
    for (const Clock::time_point deadline = Clock::now() + kPatience; sleepingInARow < 3;) {
      if (Clock::now() > deadline) return false;
      poll(nullptr, 0, 20);
      int queued = 0;
      const bool blocked = JobState() == 'S' && ioctl(reader, FIONREAD, &queued) == 0 && queued > 0;
      sleepingInARow = blocked ? sleepingInARow + 1 : 0;
    }
    return true;
  }

  // Waits for the child's end without reading its output; false when it did
  // not end in time.
  bool WaitForEndUnread(int& status) {
    for (const Clock::time_point deadline = Clock::now() + kPatience;;) {
      if (waitpid(child_, &status, WNOHANG) == child_) return exited_ = true;
      if (Clock::now() > deadline) return false;
      poll(nullptr, 0, 10);
    }
  }

  termios Settings() const {
    termios now{};
    tcgetattr(slave_, &now);
    return now;
  }

  // What the terminal still holds for the next program to read.
  std::string ReadLeftInput() const {
    termios reading = Settings();
    reading.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    reading.c_cc[VMIN] = 0;
    reading.c_cc[VTIME] = 2;  // tenths of a second
    tcsetattr(slave_, TCSANOW, &reading);
    std::string left;
    char bytes[256];
    for (ssize_t got; (got = read(slave_, bytes, sizeof bytes)) > 0;)
      left.append(bytes, static_cast<std::size_t>(got));
    return left;
  }

  pid_t Child() const { return job_ > 0 ? job_ : child_; }
  const termios& Found() const { return found_; }
  const std::string& Output() const { return output_; }

  bool Raw() const { return (Settings().c_lflag & ICANON) == 0; }
  bool Wrote(std::string_view text, std::size_t from) const {
    return output_.find(text, from) != std::string::npos;
  }

  // The cursor was hidden and the last word on it since `from` shows it.
  bool CursorShownAtTheEnd(std::size_t from = 0) const {
    const std::size_t hidden = output_.rfind(kHideCursor);
    const std::size_t shown = output_.rfind(kShowCursor);
    return hidden != std::string::npos && hidden >= from && shown != std::string::npos &&
           shown > hidden;
  }

 private:
  bool WaitFor(pid_t pid, bool& ended, int& status, int options,
               const std::function<void()>& meanwhile) {
    const bool changed = WaitUntil(
        [&] {
          const pid_t got = waitpid(pid, &status, WNOHANG | options);
          if (got == pid && !WIFSTOPPED(status)) ended = true;
          return got == pid;
        },
        meanwhile);
    for (std::size_t size = output_.size() + 1; size != output_.size();) {
      size = output_.size();
      Collect(50);
    }
    return changed;
  }

  [[noreturn]] static void Exec(const char* mode) {
    execl(TAVLO_TERMINAL_DRIVER, TAVLO_TERMINAL_DRIVER, mode, static_cast<char*>(nullptr));
    _exit(127);
  }

  // Starts the driver as the first process of a new PID namespace and waits
  // for it, as unshare(1) does with --fork.
  [[noreturn]] static void ExecInAPidNamespace(const char* mode) {
    if (unshare(CLONE_NEWPID) != 0) _exit(126);
    const pid_t first = fork();
    if (first == 0) Exec(mode);
    int status = 0;
    while (waitpid(first, &status, 0) < 0 && errno == EINTR) {
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128);
  }

  // Starts the driver from a subshell that exits at once, and stays.
  [[noreturn]] static void StartFromASubshell(const char* mode) {
    const pid_t subshell = fork();
    if (subshell == 0) {
      if (fork() == 0) Exec(mode);
      _exit(0);
    }
    waitpid(subshell, nullptr, 0);
    for (;;) pause();
  }

  // Runs in the session leader: the inner shell goes on in a child, in a
  // group of its own, while the leader keeps the session, and so the
  // terminal, until the test closes its end of the commands.
  static void StartInnerShell(int commands) {
    const pid_t inner = fork();
    if (inner == 0) {
      setpgid(0, 0);
      return;
    }
    setpgid(inner, inner);
    // Only the hang-up: the commands are the inner shell's to read.
    pollfd closed{commands, 0, 0};
    while (poll(&closed, 1, -1) < 0 || !(closed.revents & POLLHUP)) {
    }
    waitpid(inner, nullptr, 0);
    _exit(0);
  }

  // Runs in the child, the session leader on the terminal (or in the inner
  // shell): starts the driver in a process group of its own, in the
  // foreground, and follows the test's commands until their pipe closes.
  // The terminal is its standard output: the input may be a pipe.
  [[noreturn]] static void RunShell(const char* mode, int commands, int reports,
                                    const RunSetup& setup) {
    const bool pidNamespace = setup.pidNamespace;
    std::signal(SIGTTOU, SIG_IGN);  // a shell sets the terminal from the background
    termios modes{};
    tcgetattr(1, &modes);
    const pid_t job = fork();
    if (job == 0) {
      close(commands);
      close(reports);
      setpgid(0, 0);
      if (!pidNamespace) tcsetpgrp(1, getpgrp());
      std::signal(SIGTTOU, SIG_DFL);
      if (pidNamespace) ExecInAPidNamespace(mode);
      if (setup.fromASubshell) StartFromASubshell(mode);
      Exec(mode);
    }
    setpgid(job, job);
    if (!pidNamespace) tcsetpgrp(1, job);
    [[maybe_unused]] ssize_t written = write(reports, &job, sizeof job);
    char command = 0;
    while (read(commands, &command, 1) == 1) {
      if (command == 'b' || command == 'f') {
        tcsetpgrp(1, command == 'f' ? job : getpgrp());
        kill(-job, SIGCONT);
      } else if (command == 'F') {
        kill(-job, SIGCONT);
        std::this_thread::sleep_for(milliseconds(50));  // the job handles it meanwhile
        tcsetpgrp(1, job);
        tcsetattr(1, TCSANOW, &modes);
      } else if (command == 'r') {
        tcflush(1, TCIFLUSH);
      }
      written = write(reports, &command, 1);
      if (command == 'x') _exit(0);
    }
    kill(-job, SIGKILL);
    waitpid(job, nullptr, 0);
    _exit(0);
  }

  void Collect(int timeoutMs) {
    pollfd out{master_, POLLIN, 0};  // after a hang-up (fd -1) this only waits
    if (poll(&out, 1, timeoutMs) <= 0 || !(out.revents & POLLIN)) return;
    char bytes[4096];
    const ssize_t got = read(master_, bytes, sizeof bytes);
    if (got > 0) output_.append(bytes, static_cast<std::size_t>(got));
  }

  int master_ = -1;
  int slave_ = -1;
  pid_t child_ = -1;
  pid_t job_ = -1;
  int shellCommands_ = -1;
  int shellReports_ = -1;
  bool exited_ = false;
  bool jobLeft_ = false;   // an inner shell exited without it
  bool jobEnded_ = false;  // and the test saw it end
  termios found_{};
  std::string output_;
};

TEST(PtyDriver, NormalEndKeepsEarlyKeysAndTakesCtrlCAsAKey) {
  DriverRun run("keys", RunSetup().TypedBeforeStart("7"));
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.WaitForOutput("READY")) << run.Output();
  ASSERT_TRUE(run.WaitForOutput("K37")) << "the key typed before the start";
  run.Type("\x03");
  ASSERT_TRUE(run.WaitForOutput("K03")) << "Ctrl+C as the key 3";
  run.Type("\x1b[A");
  ASSERT_TRUE(run.WaitForOutput("K0048")) << "Up";
  run.Type("q");
  int status = 0;
  ASSERT_TRUE(run.WaitForChild(status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(SameSettings(run.Settings(), run.Found()));
  EXPECT_TRUE(run.CursorShownAtTheEnd());
}

TEST(PtyDriver, AControlSequenceOfAnyLengthIsNoKeys) {
  DriverRun run("keys");
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.WaitForOutput("READY")) << run.Output();
  std::string flood = "\x1b[";
  while (flood.size() < 10000) flood += "1234";
  run.Type(flood + "~x");
  ASSERT_TRUE(run.WaitForOutput("K78")) << "the key after the sequence";
  run.Type("q");
  int status = 0;
  ASSERT_TRUE(run.WaitForChild(status));
  EXPECT_EQ(run.Output().find("K3"), std::string::npos) << "a digit of the sequence as a key";
}

TEST(PtyDriver, FatalErrorReportsWaitsForAKeyAndRestores) {
  DriverRun run("fatal");
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.WaitForOutput("READY")) << run.Output();
  run.Type("x");
  ASSERT_TRUE(run.WaitForOutput("Hit any key to return to system")) << run.Output();
  EXPECT_NE(run.Output().find("Illegal function call"), std::string::npos);
  int status = 0;
  // Keys typed during the pause are dropped, so keep typing until it ends.
  ASSERT_TRUE(run.WaitForChild(status, 0, [&run] { run.Type("k"); }));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(SameSettings(run.Settings(), run.Found()));
  EXPECT_TRUE(run.CursorShownAtTheEnd());
}

TEST(PtyDriver, SignalsFromOutsideRestoreTheTerminal) {
  // Every signal whose default ends the process, a sample of the real-time
  // ones included, and the two below them that the C library keeps for itself.
  for (int signal :
       {SIGTERM,   SIGHUP,   SIGQUIT,      SIGINT,   SIGSEGV, SIGUSR1, SIGUSR2, SIGALRM,
        SIGVTALRM, SIGPROF,  SIGXCPU,      SIGXFSZ,  SIGSYS,  SIGTRAP, SIGPWR,  SIGSTKFLT,
        SIGIO,     SIGRTMIN, SIGRTMIN + 5, SIGRTMAX, 32,      33}) {
    SCOPED_TRACE(strsignal(signal));
    DriverRun run("wait");
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitForOutput("READY")) << run.Output();
    ASSERT_FALSE(SameSettings(run.Settings(), run.Found())) << "raw mode while it runs";
    kill(run.Child(), signal);
    int status = 0;
    ASSERT_TRUE(run.WaitForChild(status));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_TRUE(SameSettings(run.Settings(), run.Found()));
    EXPECT_TRUE(run.CursorShownAtTheEnd());
  }
}

TEST(PtyDriver, CrashRestoresTheTerminal) {
  // An abort, and a stack that overflowed, whose fault handler needs a stack
  // of its own.
  for (const auto& [mode, signal] : {std::pair{"crash", SIGABRT}, std::pair{"overflow", SIGSEGV}}) {
    SCOPED_TRACE(mode);
    DriverRun run(mode);
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitForOutput("READY")) << run.Output();
    run.Type("x");
    int status = 0;
    ASSERT_TRUE(run.WaitForChild(status));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_TRUE(SameSettings(run.Settings(), run.Found()));
    EXPECT_TRUE(run.CursorShownAtTheEnd());
  }
}

TEST(PtyDriver, StopRestoresAndContinueTakesRawModeBackAndRedraws) {
  // Ctrl+Z's signal, and those that stop a job touching the terminal from
  // the background, here sent by hand in the foreground.
  for (int signal : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    SCOPED_TRACE(strsignal(signal));
    DriverRun run("wait", RunSetup().AsJob());
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitForOutput("READY")) << run.Output();
    kill(run.Child(), signal);
    ASSERT_TRUE(run.WaitUntil([&run] { return run.JobState() == 'T'; })) << "not stopped";
    EXPECT_TRUE(SameSettings(run.Settings(), run.Found()));
    ASSERT_TRUE(run.WaitUntil([&run] { return run.CursorShownAtTheEnd(); }));

    const std::size_t beforeContinue = run.Output().size();
    kill(run.Child(), SIGCONT);
    EXPECT_TRUE(run.WaitUntil([&run] { return run.Raw(); })) << "raw mode again";
    EXPECT_TRUE(run.WaitForOutput("READY", beforeContinue)) << "redrawn";
    EXPECT_TRUE(run.Wrote(kHideCursor, beforeContinue));
  }
}

TEST(PtyDriver, StopsTheShellAskedToIgnoreOrNobodyCouldContinueDoNotStop) {
  struct Case {
    const char* what;
    RunSetup setup;
  };
  // Without the shell, the program leads a session of its own: its process
  // group is orphaned.
  for (const Case& c :
       {Case{"ignored", RunSetup().AsJob().Ignored({SIGTSTP})}, Case{"orphaned", RunSetup()}}) {
    SCOPED_TRACE(c.what);
    DriverRun run("keys", c.setup);
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitForOutput("READY")) << run.Output();
    kill(run.Child(), SIGTSTP);
    run.Type("x");
    EXPECT_TRUE(run.WaitForOutput("K78")) << "stopped";
    EXPECT_NE(run.JobState(), 'T');
    EXPECT_TRUE(run.WaitUntil([&run] { return run.Raw(); }));
  }
}

TEST(PtyDriver, BackgroundLeavesTheTerminalAloneAndForegroundRedrawsWithoutAKey) {
  DriverRun run("wait", RunSetup().AsJob());
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.WaitForOutput("READY")) << run.Output();
  kill(run.Child(), SIGTSTP);
  ASSERT_TRUE(run.WaitUntil([&run] { return run.JobState() == 'T'; }));
  ASSERT_TRUE(run.WaitUntil([&run] { return run.CursorShownAtTheEnd(); }));
  std::size_t before = run.Output().size();
  ASSERT_TRUE(run.Shell('b'));
  ASSERT_TRUE(run.WaitUntil([&run] { return run.JobState() != 'T'; }));
  // A line typed at the shell is the shell's: the game neither reads it
  // (which would stop it) nor draws or sets anything meanwhile.
  run.Type("x\n");
  run.CollectFor(kGrace);
  EXPECT_NE(run.JobState(), 'T') << "stopped for reading the terminal";
  EXPECT_TRUE(SameSettings(run.Settings(), run.Found()));
  EXPECT_FALSE(run.Wrote(kHideCursor, before)) << "cursor hidden in the background";
  EXPECT_FALSE(run.Wrote("READY", before)) << "redrawn in the background";
  ASSERT_TRUE(run.Shell('r'));
  before = run.Output().size();
  ASSERT_TRUE(run.Shell('f'));
  EXPECT_TRUE(run.WaitForOutput("READY", before)) << "no redraw";
  EXPECT_TRUE(run.Wrote(kHideCursor, before));
  EXPECT_TRUE(run.WaitUntil([&run] { return run.Raw(); })) << "raw mode again";
}

// The pid of the driver inside the job's PID namespace, once it is there.
pid_t FirstInThePidNamespace(DriverRun& run) {
  std::vector<pid_t> inside;
  run.WaitUntil([&] { return (inside = ChildrenOf(run.Child())).size() == 1; });
  return inside.size() == 1 ? inside.front() : -1;
}

// Whether the driver, for a second, uses next to no processor time and
// writes nothing: it sleeps as any background game does, where one that
// tries its terminal again and again uses the whole second.
void ExpectSleepingInTheBackground(DriverRun& run, pid_t game) {
  const std::size_t before = run.Output().size();
  const long ticksBefore = CpuTicks(game);
  run.CollectFor(std::chrono::seconds(1));
  EXPECT_LT(CpuTicks(game) - ticksBefore, sysconf(_SC_CLK_TCK) / 10) << "busy in the background";
  EXPECT_EQ(run.Output().size(), before) << "drew in the background";
}

TEST(PtyDriver, InAPidNamespaceOfItsOwnABackgroundGameSleepsAndLeavesTheTerminalAlone) {
  if (!PidNamespacesCanBeHad()) GTEST_SKIP() << "no PID namespace to be had here";
  DriverRun run("wait", RunSetup().AsBackgroundJobInAPidNamespaceOfItsOwn());
  ASSERT_TRUE(run.Started());
  const pid_t game = FirstInThePidNamespace(run);
  ASSERT_GT(game, 0);
  run.CollectFor(kGrace);
  EXPECT_FALSE(run.Wrote("READY", 0)) << "drew in the background";
  ExpectSleepingInTheBackground(run, game);
  EXPECT_TRUE(SameSettings(run.Settings(), run.Found())) << "set the shell's terminal";

  ASSERT_TRUE(run.Shell('f'));
  EXPECT_TRUE(run.WaitForOutput("READY")) << "no drawing in the foreground";
  EXPECT_TRUE(run.WaitUntil([&run] { return run.Raw(); })) << "not raw in the foreground";
  // Sent to the background again, it looks once and keeps to itself.
  ASSERT_TRUE(run.Shell('b'));
  const std::size_t before = run.Output().size();
  run.CollectFor(kGrace);
  EXPECT_EQ(run.Output().size(), before) << "drew in the background";
  ExpectSleepingInTheBackground(run, game);
  ASSERT_TRUE(run.Shell('f'));
  EXPECT_TRUE(run.WaitForOutput("READY", before)) << "no redraw in the foreground";
}

// Takes in the orphans of the processes it starts while it lives, as a
// service manager does, so that a test can see how they end.
class AdoptingOrphans {
 public:
  AdoptingOrphans() { prctl(PR_SET_CHILD_SUBREAPER, 1); }
  ~AdoptingOrphans() { prctl(PR_SET_CHILD_SUBREAPER, 0); }
  AdoptingOrphans(const AdoptingOrphans&) = delete;
  AdoptingOrphans& operator=(const AdoptingOrphans&) = delete;
};

TEST(PtyDriver, ABackgroundJobWhoseShellExitsEndsAndLeavesTheTerminalAlone) {
  // An inner shell leaves the session its terminal; the session's own shell
  // takes the terminal with it, and the job's terminal is then nobody's
  // controlling terminal.
  for (const auto& [keyboard, innerShell] :
       {std::pair{true, true}, {false, true}, {true, false}, {false, false}}) {
    SCOPED_TRACE(keyboard ? "keyboard" : "stream, keys from a pipe");
    SCOPED_TRACE(innerShell ? "an inner shell exits" : "the session's shell exits");
    int keys[2];
    ASSERT_EQ(pipe2(keys, O_CLOEXEC), 0);
    const AdoptingOrphans adopting;
    RunSetup setup = innerShell ? RunSetup().AsJobOfAnInnerShell() : RunSetup().AsJob();
    if (!keyboard) setup.Input(keys[0]);
    DriverRun run("wait", setup);
    close(keys[0]);
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitForOutput("READY")) << run.Output();
    kill(run.Child(), SIGTSTP);
    ASSERT_TRUE(run.WaitUntil([&run] { return run.JobState() == 'T'; }));
    ASSERT_TRUE(run.WaitUntil([&run] { return run.CursorShownAtTheEnd(); }));
    ASSERT_TRUE(run.Shell('b'));
    ASSERT_TRUE(run.WaitUntil([&run] { return run.JobState() != 'T'; }));
    run.CollectFor(kGrace);
    EXPECT_NE(run.JobState(), 'Z') << "a job in the background of a running shell stays";
    const std::size_t before = run.Output().size();
    ASSERT_TRUE(run.Shell('x'));
    int status = 0;
    ASSERT_TRUE(run.WaitForLeftJob(status)) << "lives on, orphaned";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(run.Output().size(), before) << "wrote on the terminal: " << run.Output();
    EXPECT_TRUE(SameSettings(run.Settings(), run.Found()));
    close(keys[1]);
  }
}

TEST(PtyDriver, AJobWithAMemberThatIsStillTheShellsChildIsNotOrphaned) {
  const AdoptingOrphans adopting;
  DriverRun run("wait", RunSetup().AsJobStartedFromASubshell());
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.WaitForOutput("READY")) << run.Output();
  // The driver is this process's child now, adopted from the subshell.
  const std::vector<pid_t> adopted = ChildrenOf(getpid());
  const auto driver = std::find_if(adopted.begin(), adopted.end(),
                                   [&run](pid_t pid) { return StatField(pid, 5) == run.Child(); });
  ASSERT_NE(driver, adopted.end());
  ASSERT_TRUE(run.Shell('b'));
  run.CollectFor(kGrace);
  int status = 0;
  EXPECT_EQ(waitpid(*driver, &status, WNOHANG), 0) << "ended as if orphaned: " << status;
  const std::size_t before = run.Output().size();
  ASSERT_TRUE(run.Shell('f'));
  EXPECT_TRUE(run.WaitForOutput("READY", before)) << "no redraw in the foreground";
  kill(*driver, SIGKILL);
  waitpid(*driver, nullptr, 0);
}

TEST(PtyDriver, ForegroundHandedOverAfterTheContinueStillTakesTheTerminal) {
  DriverRun run("keys", RunSetup().AsJob());
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.WaitForOutput("READY")) << run.Output();
  kill(run.Child(), SIGTSTP);
  ASSERT_TRUE(run.WaitUntil([&run] { return run.JobState() == 'T'; }));
  ASSERT_TRUE(run.Shell('b'));
  ASSERT_TRUE(run.WaitUntil([&run] { return run.JobState() != 'T'; }));
  const std::size_t before = run.Output().size();
  // Continued while still in the background, then handed the terminal in
  // the shell's own modes.
  ASSERT_TRUE(run.Shell('F'));
  EXPECT_TRUE(run.WaitUntil([&run] { return run.Raw(); })) << "left in the shell's modes";
  EXPECT_TRUE(run.WaitForOutput("READY", before)) << "no redraw";
  run.Type("2");
  EXPECT_TRUE(run.WaitForOutput("K32", before)) << "deaf";
}

TEST(PtyDriver, HangUpEndsTheProgram) {
  DriverRun run("wait");
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.WaitForOutput("READY")) << run.Output();
  run.HangUp();
  int status = 0;
  ASSERT_TRUE(run.WaitForChild(status)) << "left polling a dead terminal";
  // Killed by the hang-up signal, or, should the input report the end
  // first, ended through the end steps.
  EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) ||
              (WIFEXITED(status) && WEXITSTATUS(status) == 0))
      << status;
}

TEST(PtyDriver, SignalsIgnoredAtTheStartStayIgnored) {
  // As nohup and a shell's trap '' leave them.
  DriverRun run("wait", RunSetup().Ignored({SIGHUP, SIGUSR1, SIGRTMIN}));
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.WaitForOutput("READY")) << run.Output();
  for (int signal : {SIGHUP, SIGUSR1, SIGRTMIN}) kill(run.Child(), signal);
  kill(run.Child(), SIGTERM);  // comes after the others
  int status = 0;
  ASSERT_TRUE(run.WaitForChild(status));
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_TRUE(SameSettings(run.Settings(), run.Found()));
}

TEST(PtyDriver, ClosedStandardDescriptorsAreAnEmptyInput) {
  for (const std::vector<int>& closed : {std::vector<int>{0}, {0, 1}, {0, 1, 2}}) {
    SCOPED_TRACE(closed.size());
    DriverRun run("keys", RunSetup().Closed(closed));
    ASSERT_TRUE(run.Started());
    int status = 0;
    ASSERT_TRUE(run.WaitForChild(status)) << "still running";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

TEST(PtyDriver, KeysTypedAfterTheLastKeyStayForTheNextProgram) {
  DriverRun run("keys");
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.WaitForOutput("READY")) << run.Output();
  run.Type("qecho KEPT\r");  // the last key and the next command in one go
  int status = 0;
  ASSERT_TRUE(run.WaitForChild(status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(SameSettings(run.Settings(), run.Found()));
  EXPECT_EQ(run.ReadLeftInput(), "echo KEPT\r");
}

TEST(PtyDriver, RedrawsWithOnlyFourDescriptorsAllowed) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' own checks open descriptors (a pipe to probe memory)";
#endif
  DriverRun run("keys", RunSetup().FileLimit(4));
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.WaitForOutput("READY")) << run.Output();
  const std::size_t before = run.Output().size();
  kill(run.Child(), SIGWINCH);
  EXPECT_TRUE(run.WaitForOutput("READY", before)) << "no redraw";
  run.Type("a");
  EXPECT_TRUE(run.WaitForOutput("K61", before));
  run.Type("q");
  int status = 0;
  ASSERT_TRUE(run.WaitForChild(status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(PtyDriver, KeysTypedDuringTheMusicCountAsTypedThen) {
  struct Case {
    const char* what;
    std::string first;
    milliseconds gap;
    std::string second;
    std::string shown;  // the keys shown once the music is over, up to an Esc
    std::string left;   // what the terminal holds for the next program
  };
  const Case cases[] = {
      {"Esc, then a pad far later", "\x1b", milliseconds(400), "4", "", "4"},
      {"Esc and a digit together", "\x1b", milliseconds(5), "1", "K0078", ""},
      {"Alt+digit",
       "\x1b"
       "1",
       milliseconds(0), "", "K0078", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DriverRun run("play");
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitForOutput("READY")) << run.Output();
    run.Type(c.first);
    std::this_thread::sleep_for(c.gap);  // the player's pace
    run.Type(c.second);
    ASSERT_TRUE(run.WaitForOutput("TURN")) << run.Output();
    if (!c.shown.empty()) {
      EXPECT_TRUE(run.WaitForOutput("TURN" + c.shown)) << run.Output();
      run.Type("\x1b");
    }
    int status = 0;
    ASSERT_TRUE(run.WaitForChild(status)) << "the Esc did not end it";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(run.Output().find('K', run.Output().find("TURN") + 4 + c.shown.size()),
              std::string::npos)
        << "more keys: " << run.Output();
    EXPECT_EQ(run.ReadLeftInput(), c.left);
  }
}

// A paste longer than the terminal's input holds (4,095 bytes): the rest
// comes in only as the program reads, so the gap before it is no pause of
// the typist, and the sequence cut there stays one key. Each round of the
// driver takes one key; the paste is its keys between runs of ignored
// Alt+Up sequences, one of them cut by the end of the first full input.
TEST(PtyDriver, APasteLongerThanTheInputKeepsItsSequencesWhole) {
  constexpr std::size_t kFullInput = 4095;
  constexpr std::string_view kIgnored = "\x1b[1;3A";
  struct Case {
    const char* what;
    const char* typedAt;         // the output it is typed after
    std::size_t readBeforeFull;  // keys read as it comes, before the input fills
    std::size_t cutAt;           // the byte of kIgnored that is the last held
  };
  const Case cases[] = {
      {"during the playback, cut after the Esc", "PLAY", 0, 0},
      {"during the playback, cut after the bracket", "PLAY", 0, 1},
      {"during the playback, cut after a parameter", "PLAY", 0, 3},
      {"in the turn, cut after the Esc", "TURN", 1, 0},
      {"in the turn, cut after the bracket", "TURN", 1, 1},
      {"in the turn, cut after a parameter", "TURN", 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One key for the round whose turn reads it before the input fills, and
    // one for the round that reads the rest of the first full input.
    const std::string lead = c.readBeforeFull == 0 ? "1" : "12";
    const std::size_t lastHeld = kFullInput - 1 + c.readBeforeFull;
    // An ignored CSI E of a few digits puts the cut where the case wants it.
    const std::size_t digits = (lastHeld - lead.size() - 3 - c.cutAt) % kIgnored.size();
    std::string paste = lead + "\x1b[" + std::string(digits, '1') + "E";
    while (paste.size() < 10000) paste += kIgnored;
    ASSERT_EQ(paste.substr(lastHeld - c.cutAt, kIgnored.size()), kIgnored);
    paste += "4";  // no byte of kIgnored: a key cut out of it cannot pass for it

    DriverRun run("rounds");
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitForOutput(c.typedAt)) << run.Output();
    ASSERT_TRUE(run.Type(paste));
    std::string shown;
    for (char key : lead + "4") shown += "K3" + std::string(1, key) + " PLAYTURN";
    ASSERT_TRUE(run.WaitForOutput(shown)) << run.Output();
    run.Type("\x1b");
    int status = 0;
    ASSERT_TRUE(run.WaitForChild(status)) << "the Esc did not end it";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(run.ReadLeftInput(), "");
  }
}

TEST(PtyDriver, StreamModeRedrawsAfterAResizeAndAContinue) {
  int keys[2];
  ASSERT_EQ(pipe2(keys, O_CLOEXEC), 0);
  DriverRun run("keys", RunSetup().Input(keys[0]).AsJob());
  close(keys[0]);
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.WaitForOutput("READY")) << run.Output();
  std::size_t before = run.Output().size();
  kill(run.Child(), SIGWINCH);
  EXPECT_TRUE(run.WaitForOutput("READY", before)) << "no redraw after a resize";
  kill(run.Child(), SIGTSTP);
  ASSERT_TRUE(run.WaitUntil([&run] { return run.JobState() == 'T'; }));
  ASSERT_TRUE(run.WaitUntil([&run] { return run.CursorShownAtTheEnd(); }));
  before = run.Output().size();
  ASSERT_TRUE(run.Shell('f'));
  EXPECT_TRUE(run.WaitForOutput("READY", before)) << "no redraw after a continue";
  EXPECT_TRUE(run.Wrote(kHideCursor, before));
  close(keys[1]);
}

// Starts the "flood" driver with its output on the terminal, whose reader
// stops reading, or on a pipe that nobody reads (`reader` is its read end,
// the caller's to close), and waits until the driver is blocked there.
bool StartStalledFlood(std::optional<DriverRun>& run, bool toPipe, int& reader,
                       RunSetup setup = {}) {
  int output[2];
  if (pipe2(output, O_CLOEXEC) != 0) return false;
  run.emplace("flood", toPipe ? setup.Output(output[1]) : setup);
  close(output[1]);
  reader = output[0];
  return run->Started() && run->WaitUntilBlockedOnOutput(toPipe ? reader : -1);
}

TEST(PtyDriver, SignalWhileTheOutputIsStalledStillEndsAndRestores) {
  // The handler must not wait for the reader.
  for (const bool toPipe : {false, true}) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1}) {
      SCOPED_TRACE(std::string(toPipe ? "pipe, " : "terminal, ") + strsignal(signal));
      std::optional<DriverRun> stalled;
      int reader = -1;
      ASSERT_TRUE(StartStalledFlood(stalled, toPipe, reader));
      DriverRun& run = *stalled;
      ASSERT_FALSE(SameSettings(run.Settings(), run.Found())) << "raw mode while it runs";
      kill(run.Child(), signal);
      int status = 0;
      ASSERT_TRUE(run.WaitForEndUnread(status)) << "left unkillable";
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
      EXPECT_TRUE(SameSettings(run.Settings(), run.Found()));
      close(reader);
    }
  }
}

// Whether `output` ends with the display's restore sequence: attributes
// reset, wrap on, cursor placed and shown.
bool EndsWithTheRestore(const std::string& output) {
  constexpr std::string_view kBegin = "\x1b[0m\x1b[?7h\x1b[";
  constexpr std::string_view kEnd = "H\x1b[?25h";
  const std::size_t begin = output.rfind(kBegin);
  if (begin == std::string::npos || !output.ends_with(kEnd)) return false;
  const std::size_t position = begin + kBegin.size();
  if (position > output.size() - kEnd.size()) return false;
  const std::string_view place(output.data() + position, output.size() - kEnd.size() - position);
  return place.find_first_not_of("0123456789;") == std::string_view::npos;
}

std::string Ending(const std::string& output) {
  return output.substr(output.size() - std::min<std::size_t>(output.size(), 80));
}

TEST(PtyDriver, RestoreReachesAReaderThatReadsAgainAfterTheProgramEnded) {
  // The program ends within its budget; the terminal (or the pipe) gets the
  // rest of the restore sequence when it reads again a second later.
  for (const bool toPipe : {false, true}) {
    SCOPED_TRACE(toPipe ? "pipe" : "terminal");
    std::optional<DriverRun> stalled;
    int reader = -1;
    ASSERT_TRUE(StartStalledFlood(stalled, toPipe, reader));
    DriverRun& run = *stalled;
    const Clock::time_point signalled = Clock::now();
    kill(run.Child(), SIGTERM);
    int status = 0;
    ASSERT_TRUE(run.WaitForEndUnread(status)) << "left unkillable";
    EXPECT_LT(Clock::now() - signalled, milliseconds(1000)) << "kept alive past its budget";
    std::this_thread::sleep_for(std::chrono::seconds(1));
    if (toPipe) {
      std::string written;
      char bytes[4096];
      for (ssize_t got; (got = read(reader, bytes, sizeof bytes)) > 0;)
        written.append(bytes, static_cast<std::size_t>(got));
      EXPECT_TRUE(EndsWithTheRestore(written)) << Ending(written);
    } else {
      EXPECT_TRUE(run.WaitUntil([&] { return EndsWithTheRestore(run.Output()); }))
          << Ending(run.Output());
    }
    close(reader);
  }
}

TEST(PtyDriver, RestoreReachesATerminalThatReadsAgainAfterAStop) {
  // Stopped as a job while nobody reads: the shell that takes the terminal
  // back finds it restored once the terminal reads again.
  std::optional<DriverRun> stalled;
  int reader = -1;
  ASSERT_TRUE(StartStalledFlood(stalled, false, reader, RunSetup().AsJob()));
  close(reader);
  DriverRun& run = *stalled;
  const Clock::time_point signalled = Clock::now();
  kill(run.Child(), SIGTSTP);
  while (run.JobState() != 'T' && Clock::now() < signalled + kPatience) poll(nullptr, 0, 10);
  ASSERT_EQ(run.JobState(), 'T') << "not stopped";
  EXPECT_LT(Clock::now() - signalled, milliseconds(1000)) << "stopped past its budget";
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_TRUE(run.WaitUntil([&] { return EndsWithTheRestore(run.Output()); }))
      << Ending(run.Output());
}

TEST(PtyDriver, LateWritersAreOneAtATimeReapedAndEndedBeforeTheGameDrawsAgain) {
  // As the terminal's own command, where a stop does not stop it, the
  // program goes on drawing after each stop while nobody reads.
  {
    SCOPED_TRACE("stops that do not stop");
    std::optional<DriverRun> stalled;
    int reader = -1;
    ASSERT_TRUE(StartStalledFlood(stalled, false, reader));
    close(reader);
    DriverRun& run = *stalled;
    std::size_t most = 0;
    for (int stop = 0; stop < 20; ++stop) {
      kill(run.Child(), SIGTSTP);
      ASSERT_TRUE(run.WaitUntilBlockedOnOutput());
      most = std::max(most, ChildrenOf(run.Child()).size());
    }
    EXPECT_LE(most, 1u) << "late writers at once";
    // Drawing again, the program has no late writer whose restore could land
    // in the middle of what it draws.
    EXPECT_TRUE(ChildrenOf(run.Child()).empty());
  }
  {
    SCOPED_TRACE("a stop, then the foreground again");
    std::optional<DriverRun> stalled;
    int reader = -1;
    ASSERT_TRUE(StartStalledFlood(stalled, false, reader, RunSetup().AsJob()));
    close(reader);
    DriverRun& run = *stalled;
    kill(run.Child(), SIGTSTP);
    ASSERT_TRUE(run.WaitUntil([&run] { return run.JobState() == 'T'; }));
    ASSERT_TRUE(run.WaitUntil([&] { return EndsWithTheRestore(run.Output()); }));
    kill(run.Child(), SIGCONT);
    EXPECT_TRUE(run.WaitUntil([&] { return ChildrenOf(run.Child()).empty(); }))
        << "the late writer left unreaped";
  }
}

// What the driver's "lines" mode writes to a non-blocking pipe, read at once
// or after a stall that outlasts any writer in a hurry.
std::string LinesWrittenToNonBlockingPipe(bool stall) {
  int output[2];
  if (pipe2(output, O_CLOEXEC) != 0) return "no pipe";
  fcntl(output[1], F_SETFL, O_NONBLOCK);
  DriverRun run("lines", RunSetup().Output(output[1]));
  close(output[1]);
  if (stall) {
    EXPECT_TRUE(run.WaitUntilBlockedOnOutput(output[0]));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  }
  std::string shown;
  char bytes[4096];
  for (ssize_t got; (got = read(output[0], bytes, sizeof bytes)) > 0;)
    shown.append(bytes, static_cast<std::size_t>(got));
  close(output[0]);
  int status = 0;
  EXPECT_TRUE(run.WaitForChild(status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return shown;
}

TEST(PtyDriver, NonBlockingOutputLosesNothingWhileItsReaderStalls) {
  const std::string flowing = LinesWrittenToNonBlockingPipe(false);
  ASSERT_NE(flowing.find("DONE"), std::string::npos);
  const std::string stalled = LinesWrittenToNonBlockingPipe(true);
  EXPECT_EQ(stalled.size(), flowing.size());
  EXPECT_TRUE(stalled == flowing) << "the bytes differ";
}

TEST(PtyDriver, OutputFlagsThatChangeTheBytesAreOffWhileItRunsAndComeBack) {
  // As stty olcuc ocrnl onlret leaves the terminal: the cursor's sequences end
  // in lower case letters, which OLCUC would turn into others.
  constexpr tcflag_t kMangling = OLCUC | OCRNL | ONLRET;
  for (const bool keyboard : {true, false}) {
    SCOPED_TRACE(keyboard ? "keyboard" : "stream, empty input");
    const int empty = open("/dev/null", O_RDONLY | O_CLOEXEC);
    RunSetup setup = RunSetup().OutputFlags(kMangling);
    if (!keyboard) setup.Input(empty);
    DriverRun run("keys", setup);
    close(empty);
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitForOutput("READY")) << run.Output();
    if (keyboard) {
      EXPECT_EQ(run.Settings().c_oflag & kMangling, 0U);
      run.Type("q");
    }
    int status = 0;
    ASSERT_TRUE(run.WaitForChild(status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(run.CursorShownAtTheEnd()) << "sent as they were";
    EXPECT_TRUE(SameSettings(run.Settings(), run.Found()));
  }
}

TEST(PtyDriver, StreamModeTurnsOffOnlyTheEchoOfTheScreensTerminal) {
  for (const bool endWithCtrlC : {false, true}) {
    SCOPED_TRACE(endWithCtrlC ? "Ctrl+C" : "end of the keys");
    int keys[2];
    ASSERT_EQ(pipe2(keys, O_CLOEXEC), 0);
    DriverRun run("keys", RunSetup().Input(keys[0]));
    close(keys[0]);
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitForOutput("READY")) << run.Output();
    termios quiet = run.Found();
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    EXPECT_TRUE(SameSettings(run.Settings(), quiet));
    run.Type("zz");
    ASSERT_EQ(write(keys[1], "A", 1), 1);
    ASSERT_TRUE(run.WaitForOutput("K41")) << run.Output();
    EXPECT_EQ(run.Output().find("zz"), std::string::npos) << "echoed";
    if (endWithCtrlC) {
      run.Type("\x03");  // the only way out of an endless pipe
    } else {
      close(keys[1]);
      keys[1] = -1;
    }
    int status = 0;
    ASSERT_TRUE(run.WaitForChild(status));
    if (endWithCtrlC) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_TRUE(SameSettings(run.Settings(), run.Found()));
    if (keys[1] >= 0) close(keys[1]);
  }
}

}  // namespace
