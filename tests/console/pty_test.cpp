// The console services in a real pseudo-terminal: the driver program runs
// as the session leader of a new terminal, the test types on the master
// side and checks that every way out leaves the settings as they were found
// and the cursor shown.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr auto kPatience = std::chrono::seconds(10);
constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// One run of the driver on a fresh pseudo-terminal.
class DriverRun {
 public:
  explicit DriverRun(const char* mode, std::string_view typedBeforeStart = {}) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) return;
    tcgetattr(slave_, &found_);
    if (!typedBeforeStart.empty()) {
      [[maybe_unused]] ssize_t written =
          write(master_, typedBeforeStart.data(), typedBeforeStart.size());
      // The echo shows that the terminal holds the keys.
      WaitForOutput(typedBeforeStart);
    }
    child_ = fork();
    if (child_ == 0) {
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      dup2(slave_, 0);
      dup2(slave_, 1);
      dup2(slave_, 2);
      close(master_);
      close(slave_);
      execl(TAVLO_TERMINAL_DRIVER, TAVLO_TERMINAL_DRIVER, mode, static_cast<char*>(nullptr));
      _exit(127);
    }
  }

  ~DriverRun() {
    if (child_ > 0 && !exited_) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }

  bool Started() const { return child_ > 0; }

  // Closes the master side: the terminal goes away under the program.
  void HangUp() {
    close(master_);
    master_ = -1;
  }

  void Type(std::string_view bytes) {
    [[maybe_unused]] ssize_t written = write(master_, bytes.data(), bytes.size());
  }

  // Collects the terminal's output until it holds the text after `from`,
  // or the patience runs out.
  bool WaitForOutput(std::string_view text, std::size_t from = 0) {
    return WaitUntil([&] { return output_.find(text, from) != std::string::npos; });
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
    const bool ended = WaitUntil(
        [&] {
          const pid_t got = waitpid(child_, &status, WNOHANG | options);
          if (got == child_ && !WIFSTOPPED(status)) exited_ = true;
          return got == child_;
        },
        meanwhile);
    for (std::size_t size = output_.size() + 1; size != output_.size();) {
      size = output_.size();
      Collect(50);
    }
    return ended;
  }

  termios Settings() const {
    termios now{};
    tcgetattr(slave_, &now);
    return now;
  }

  pid_t Child() const { return child_; }
  const termios& Found() const { return found_; }
  const std::string& Output() const { return output_; }

  // The cursor was hidden and the last word on it since `from` shows it.
  bool CursorShownAtTheEnd(std::size_t from = 0) const {
    const std::size_t hidden = output_.rfind(kHideCursor);
    const std::size_t shown = output_.rfind(kShowCursor);
    return hidden != std::string::npos && hidden >= from && shown != std::string::npos &&
           shown > hidden;
  }

 private:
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
  bool exited_ = false;
  termios found_{};
  std::string output_;
};

TEST(PtyDriver, NormalEndKeepsEarlyKeysAndTakesCtrlCAsAKey) {
  DriverRun run("keys", "7");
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
  for (int signal : {SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGSEGV}) {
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
  DriverRun run("crash");
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.WaitForOutput("READY")) << run.Output();
  run.Type("x");
  int status = 0;
  ASSERT_TRUE(run.WaitForChild(status));
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
  EXPECT_TRUE(SameSettings(run.Settings(), run.Found()));
  EXPECT_TRUE(run.CursorShownAtTheEnd());
}

TEST(PtyDriver, StopRestoresAndContinueTakesRawModeBackAndRedraws) {
  DriverRun run("wait");
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.WaitForOutput("READY")) << run.Output();
  kill(run.Child(), SIGTSTP);
  int status = 0;
  ASSERT_TRUE(run.WaitForChild(status, WUNTRACED));
  ASSERT_TRUE(WIFSTOPPED(status)) << status;
  EXPECT_TRUE(SameSettings(run.Settings(), run.Found()));
  ASSERT_TRUE(run.WaitUntil([&run] { return run.CursorShownAtTheEnd(); }));

  const std::size_t beforeContinue = run.Output().size();
  kill(run.Child(), SIGCONT);
  EXPECT_TRUE(run.WaitUntil([&run] { return (run.Settings().c_lflag & ICANON) == 0; }))
      << "raw mode again";
  EXPECT_TRUE(run.WaitForOutput("READY", beforeContinue)) << "redrawn";
  EXPECT_NE(run.Output().find(kHideCursor, beforeContinue), std::string::npos);

  kill(run.Child(), SIGTERM);
  ASSERT_TRUE(run.WaitForChild(status));
  EXPECT_TRUE(SameSettings(run.Settings(), run.Found()));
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

}  // namespace
