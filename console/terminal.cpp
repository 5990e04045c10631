#include "console/terminal.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <stdexcept>

#include "console/output_write.h"
#include "console/reserved_signals.h"

namespace tavlo::console {
namespace {

// Bytes that put the display in order; far more than the display needs
// (attributes reset, cursor placed and shown).
constexpr std::size_t kRestoreCapacity = 1024;

// Signals whose default action ends the process, besides the real-time ones
// (their numbers are known at run time) and SIGPIPE, which stays ignored so
// that a closed output shows as EPIPE. KILL and STOP cannot be caught; every
// other signal is ignored or stops by default.
constexpr std::array kTerminatingSignals = {
    SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
    SIGFPE,  SIGUSR1, SIGSEGV,   SIGUSR2, SIGALRM, SIGTERM, SIGSTKFLT,
    SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
                  std::atomic<std::size_t>::is_always_lock_free,
              "the signal handlers need lock-free atomics");

// Everything the signal handlers touch. Plain fields are written before the
// handlers are installed and only read afterwards.
struct SharedState {
  std::atomic<bool> inUse{false};
  int outputFd = -1;
  // The terminal whose settings the program changes (-1: none): the input
  // terminal in keyboard mode, switched to raw input; in stream mode the
  // output terminal, with its echo turned off.
  int settingsFd = -1;
  termios saved{};
  termios running{};
  std::atomic<bool> runningActive{false};  // the running settings are in force
  std::atomic<bool> restored{false};       // the end restore ran: nothing changes again
  // The restore sequence, double-buffered so that a handler never reads a
  // buffer being written: the new bytes go to the other buffer, then the
  // index flips.
  char restoreBytes[2][kRestoreCapacity]{};
  std::atomic<std::size_t> restoreLength[2]{};
  std::atomic<int> restoreIndex{0};
  // A byte in this pipe is a redraw owed; the pipe is the only record of it,
  // so a signal at any moment is either drained with the others or wakes the
  // next wait.
  int eventRead = -1;
  int eventWrite = -1;
  // The actions found at start, by signal number; only the replaced ones
  // are put back.
  struct sigaction previous[_NSIG] {};
  bool replaced[_NSIG]{};
};

SharedState shared;

// How long a signal handler tries to write the restore sequence: an output
// whose reader has stalled must not keep the program from ending or
// stopping, and the handler blocks every other signal meanwhile.
constexpr std::chrono::milliseconds kHandlerWriteBudget{200};

// For the signal handlers: best effort within the budget.
void WriteRestoreBytes() {
  const int index = shared.restoreIndex.load();
  WriteWithin(shared.outputFd, shared.restoreBytes[index], shared.restoreLength[index].load(),
              kHandlerWriteBudget);
}

void PutBackSettings() {
  if (shared.runningActive.exchange(false)) tcsetattr(shared.settingsFd, TCSANOW, &shared.saved);
}

// The end of the program: the restore sequence is written once, by the first
// caller, and the settings go back even when that caller is still waiting for
// a stalled reader (a signal handler then ends the program).
void RestoreOnce() {
  if (!shared.restored.exchange(true)) {
    const int index = shared.restoreIndex.load();
    WriteFully(shared.outputFd, shared.restoreBytes[index], shared.restoreLength[index].load());
  }
  PutBackSettings();
}

void RestoreFromHandler() {
  if (!shared.restored.exchange(true)) WriteRestoreBytes();
  PutBackSettings();
}

void SignalRedraw() {
  const char byte = 'r';
  [[maybe_unused]] ssize_t ignored = write(shared.eventWrite, &byte, 1);  // full pipe: already owed
}

void OnTerminatingSignal(int signal) {
  RestoreFromHandler();
  SetDefaultAction(signal);
  // Blocked while this handler runs, so it arrives as the handler returns,
  // and the process ends with the signal's own status.
  RaiseSignal(signal);
}

void OnStop(int) {
  const int savedErrno = errno;
  if (!shared.restored.load()) {
    WriteRestoreBytes();
    PutBackSettings();
  }
  raise(SIGSTOP);  // SIGCONT's handler runs once this one returns
  errno = savedErrno;
}

// Only a foreground process may set the terminal (a background one would be
// stopped for trying); it waits for the next continue, which fg sends.
// -1: not our controlling terminal, which nothing stops us from setting.
bool InForeground(int fd) {
  const pid_t foreground = tcgetpgrp(fd);
  return foreground == -1 || foreground == getpgrp();
}

void TakeRunningSettings() {
  if (shared.settingsFd < 0 || shared.restored.load() || !InForeground(shared.settingsFd)) return;
  // Marked first: a stop arriving in between must put the settings back.
  shared.runningActive.store(true);
  if (tcsetattr(shared.settingsFd, TCSANOW, &shared.running) != 0)
    shared.runningActive.store(false);
}

void OnContinue(int) {
  const int savedErrno = errno;
  TakeRunningSettings();
  SignalRedraw();
  errno = savedErrno;
}

void OnResize(int) {
  const int savedErrno = errno;
  SignalRedraw();
  errno = savedErrno;
}

// The main thread's alternate signal stack, for the handlers of a fault that
// came from its stack overflowing; the threads the program starts have their
// own.
alignas(16) char mainAlternateStack[64 * 1024];

void UseAlternateSignalStack() {
  stack_t found{};
  // One set up already (a sanitizer's) stays.
  if (sigaltstack(nullptr, &found) != 0 || (found.ss_flags & SS_DISABLE) == 0) return;
  stack_t own{};
  own.ss_sp = mainAlternateStack;
  own.ss_size = sizeof mainAlternateStack;
  sigaltstack(&own, nullptr);
}

// Replaces the action for the signal, keeping the one found for the end.
void Install(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  // Nothing interrupts a handler of ours. A fault handler runs also when the
  // thread's own stack is what overflowed.
  sigfillset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_ONSTACK;
  if (sigaction(signal, &action, &shared.previous[signal]) == 0) shared.replaced[signal] = true;
}

// A signal ignored at start (nohup, trap '' in the shell) stays ignored.
void InstallUnlessIgnored(int signal, void (*handler)(int)) {
  struct sigaction found {};
  if (sigaction(signal, nullptr, &found) != 0 || found.sa_handler == SIG_IGN) return;
  Install(signal, handler);
}

void InstallHandlers() {
  for (int signal : kTerminatingSignals) InstallUnlessIgnored(signal, OnTerminatingSignal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
    InstallUnlessIgnored(signal, OnTerminatingSignal);
  TakeReservedSignals(SIGTERM);
  Install(SIGTSTP, OnStop);
  Install(SIGCONT, OnContinue);
  Install(SIGWINCH, OnResize);
  Install(SIGPIPE, SIG_IGN);
}

void UninstallHandlers() {
  PutBackReservedSignals();
  for (int signal = 1; signal < _NSIG; ++signal) {
    if (!shared.replaced[signal]) continue;
    sigaction(signal, &shared.previous[signal], nullptr);
    shared.replaced[signal] = false;
  }
}

// Output processing that would change the bytes the display sends: lower
// case shown as upper (OLCUC), CR taken for a new line (OCRNL), CR dropped
// in the first column (ONOCR), a new line taken for CR as well (ONLRET),
// tabs expanded, fill characters and delays. NL to CR NL stays as found:
// the display writes CR and LF itself, so it changes nothing we send, and
// whatever else reaches the terminal stays readable.
constexpr tcflag_t kManglingOutput =
    OLCUC | OCRNL | ONOCR | ONLRET | OFILL | OFDEL | NLDLY | CRDLY | TABDLY | BSDLY | VTDLY | FFDLY;

// Raw input for the game: every key as it is pressed, unchanged.
termios RawSettings(const termios& found) {
  termios raw = found;
  // No signal keys (Ctrl+C, Ctrl+Z and Ctrl+\ arrive as 3, 26 and 28), no
  // line editing or echo, no Ctrl+V literal-next.
  raw.c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON | ECHO | ECHONL | IEXTEN);
  // No flow control (Ctrl+S and Ctrl+Q are keys), Enter stays CR, all eight
  // bits kept. A break (the line's Ctrl+Break) is neither an interrupt nor
  // the NUL byte it would otherwise read as: it is consumed without a trace.
  raw.c_iflag &=
      ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
  raw.c_iflag |= IGNBRK;
  // Output processing stays on, but without what would change our bytes.
  raw.c_oflag &= ~kManglingOutput;
  // Reads return once one byte is there; the keyboard reads without
  // blocking, so 0 means end of file.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

// Stream mode with the screen on a terminal: keys typed there must not
// land on the screen. Ctrl+C still ends the run.
termios NoEchoSettings(const termios& found) {
  termios quiet = found;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  quiet.c_oflag &= ~kManglingOutput;
  return quiet;
}

// A descriptor of our own on the terminal device behind `fd`, non-blocking;
// -1 when the device cannot be opened again.
int OpenNonBlocking(int fd) {
  char name[PATH_MAX];
  if (ttyname_r(fd, name, sizeof name) != 0) return -1;
  return open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

}  // namespace

void OpenMissingStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor: this one, since those below it are open.
    const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

Terminal::Terminal() : Terminal(STDIN_FILENO, STDOUT_FILENO) {}

Terminal::Terminal(int inputFd, int outputFd) : inputFd_(inputFd), outputFd_(outputFd) {
  if (shared.inUse.exchange(true)) throw std::logic_error("only one Terminal may exist at a time");
  shared.outputFd = outputFd;
  shared.restoreLength[0].store(0);
  shared.restoreLength[1].store(0);
  shared.restored.store(false);
  int pipeFds[2];
  if (pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) == 0) {
    shared.eventRead = pipeFds[0];
    shared.eventWrite = pipeFds[1];
  }
  shared.settingsFd = -1;
  termios found{};
  if (isatty(inputFd) == 1 && tcgetattr(inputFd, &found) == 0) {
    keyboard_ = true;
    shared.settingsFd = inputFd;
    shared.running = RawSettings(found);
    keyFd_ = OpenNonBlocking(inputFd);
    ownKeyFd_ = keyFd_ >= 0;
    if (!ownKeyFd_) keyFd_ = inputFd;
  } else if (isatty(outputFd) == 1 && tcgetattr(outputFd, &found) == 0) {
    shared.settingsFd = outputFd;
    shared.running = NoEchoSettings(found);
  }
  shared.saved = found;
  UseAlternateSignalStack();
  InstallHandlers();
  // TCSANOW: keys typed before the start stay in the queue for the game.
  // The input is not read here either.
  TakeRunningSettings();
}

Terminal::~Terminal() {
  Restore();
  UninstallHandlers();
  if (ownKeyFd_) close(keyFd_);
  if (shared.eventRead >= 0) close(shared.eventRead);
  if (shared.eventWrite >= 0) close(shared.eventWrite);
  shared.eventRead = shared.eventWrite = -1;
  shared.inUse.store(false);
}

int Terminal::EventFd() const { return shared.eventRead; }

void Terminal::WriteAll(std::string_view bytes) {
  WriteFully(outputFd_, bytes.data(), bytes.size());
}

TerminalSize Terminal::Size() const {
  winsize size{};
  if (ioctl(outputFd_, TIOCGWINSZ, &size) != 0 && ioctl(inputFd_, TIOCGWINSZ, &size) != 0)
    return {};
  if (size.ws_row == 0 || size.ws_col == 0) return {};
  return {size.ws_row, size.ws_col};
}

void Terminal::SetRestoreSequence(std::string_view bytes) {
  const std::size_t length = bytes.size() < kRestoreCapacity ? bytes.size() : kRestoreCapacity;
  const int next = 1 - shared.restoreIndex.load();
  std::memcpy(shared.restoreBytes[next], bytes.data(), length);
  shared.restoreLength[next].store(length);
  shared.restoreIndex.store(next);
}

void Terminal::SetRedrawHandler(std::function<void()> handler) {
  redrawHandler_ = std::move(handler);
}

void Terminal::ServiceEvents() {
  bool owed = false;
  char drain[64];
  while (read(shared.eventRead, drain, sizeof drain) > 0) owed = true;
  if (owed && redrawHandler_) redrawHandler_();
}

void Terminal::Restore() { RestoreOnce(); }

}  // namespace tavlo::console
