#include "console/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

namespace tavlo::console {
namespace {

// Bytes that put the display in order; far more than the display needs
// (attributes reset, cursor placed and shown).
constexpr std::size_t kRestoreCapacity = 1024;

constexpr std::array kFatalSignals = {SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGSEGV,
                                      SIGABRT, SIGBUS, SIGFPE,  SIGILL};
constexpr std::array kOtherSignals = {SIGTSTP, SIGCONT, SIGWINCH, SIGPIPE};

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
                  std::atomic<std::size_t>::is_always_lock_free,
              "the signal handlers need lock-free atomics");

// Everything the signal handlers touch. Plain fields are written before the
// handlers are installed and only read afterwards.
struct SharedState {
  std::atomic<bool> inUse{false};
  int inputFd = -1;
  int outputFd = -1;
  bool keyboard = false;
  termios saved{};
  termios raw{};
  std::atomic<bool> rawActive{false};  // the raw settings are in force
  std::atomic<bool> restored{false};   // the end restore ran: nothing goes raw again
  // The restore sequence, double-buffered so that a handler never reads a
  // buffer being written: the new bytes go to the other buffer, then the
  // index flips.
  char restoreBytes[2][kRestoreCapacity]{};
  std::atomic<std::size_t> restoreLength[2]{};
  std::atomic<int> restoreIndex{0};
  int eventRead = -1;
  int eventWrite = -1;
  std::atomic<bool> redrawPending{false};
  struct sigaction previousFatal[kFatalSignals.size()]{};
  struct sigaction previousOther[kOtherSignals.size()]{};
};

SharedState shared;

// write(2) until done; async-signal-safe, gives up on anything but EINTR/EAGAIN.
void WriteFully(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t written = write(fd, bytes, length);
    if (written > 0) {
      bytes += written;
      length -= static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd out{fd, POLLOUT, 0};
      if (poll(&out, 1, 1000) <= 0) return;
    } else {
      return;
    }
  }
}

void WriteRestoreBytes() {
  const int index = shared.restoreIndex.load();
  WriteFully(shared.outputFd, shared.restoreBytes[index], shared.restoreLength[index].load());
}

void PutBackSettings() {
  if (shared.rawActive.exchange(false)) tcsetattr(shared.inputFd, TCSANOW, &shared.saved);
}

// Only the first caller restores, whichever thread or handler it is.
void RestoreOnce() {
  if (shared.restored.exchange(true)) return;
  WriteRestoreBytes();
  PutBackSettings();
}

void SignalRedraw() {
  shared.redrawPending.store(true);
  const char byte = 'r';
  [[maybe_unused]] ssize_t ignored =
      write(shared.eventWrite, &byte, 1);  // full pipe: already pending
}

void OnFatalSignal(int signal) {
  RestoreOnce();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  // Blocked while this handler runs, so it arrives as the handler returns,
  // and the process ends with the signal's own status.
  raise(signal);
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

void OnContinue(int) {
  const int savedErrno = errno;
  // Only a foreground process may set the terminal; a background one waits
  // for the next continue (fg sends one). -1: not our controlling terminal.
  const pid_t foreground = tcgetpgrp(shared.inputFd);
  if (shared.keyboard && !shared.restored.load() && (foreground == -1 || foreground == getpgrp())) {
    if (tcsetattr(shared.inputFd, TCSANOW, &shared.raw) == 0) shared.rawActive.store(true);
  }
  SignalRedraw();
  errno = savedErrno;
}

void OnResize(int) {
  const int savedErrno = errno;
  SignalRedraw();
  errno = savedErrno;
}

void Install(int signal, void (*handler)(int), struct sigaction* previous) {
  struct sigaction action {};
  action.sa_handler = handler;
  // Nothing of ours interrupts a handler of ours.
  sigemptyset(&action.sa_mask);
  for (int s : kFatalSignals) sigaddset(&action.sa_mask, s);
  for (int s : kOtherSignals) sigaddset(&action.sa_mask, s);
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, previous);
}

void InstallHandlers() {
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
    Install(kFatalSignals[i], OnFatalSignal, &shared.previousFatal[i]);
  }
  Install(SIGTSTP, OnStop, &shared.previousOther[0]);
  Install(SIGCONT, OnContinue, &shared.previousOther[1]);
  Install(SIGWINCH, OnResize, &shared.previousOther[2]);
  Install(SIGPIPE, SIG_IGN, &shared.previousOther[3]);  // a closed output shows as EPIPE
}

void UninstallHandlers() {
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i)
    sigaction(kFatalSignals[i], &shared.previousFatal[i], nullptr);
  for (std::size_t i = 0; i < kOtherSignals.size(); ++i)
    sigaction(kOtherSignals[i], &shared.previousOther[i], nullptr);
}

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
  // Output processing stays as found: the display addresses the cursor and
  // writes CR and LF itself, so it changes nothing we send, and whatever else
  // reaches the terminal (a crash report on stderr) stays readable.
  // Reads return once one byte is there; the keyboard only reads after
  // poll(2) said there is one, so a read never blocks and 0 means end of file.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

}  // namespace

Terminal::Terminal() : Terminal(STDIN_FILENO, STDOUT_FILENO) {}

Terminal::Terminal(int inputFd, int outputFd) : inputFd_(inputFd), outputFd_(outputFd) {
  if (shared.inUse.exchange(true)) throw std::logic_error("only one Terminal may exist at a time");
  shared.inputFd = inputFd;
  shared.outputFd = outputFd;
  shared.restoreLength[0].store(0);
  shared.restoreLength[1].store(0);
  shared.restored.store(false);
  shared.redrawPending.store(false);
  int pipeFds[2];
  if (pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) == 0) {
    shared.eventRead = pipeFds[0];
    shared.eventWrite = pipeFds[1];
  }
  keyboard_ = isatty(inputFd) == 1;
  shared.keyboard = keyboard_;
  if (keyboard_ && tcgetattr(inputFd, &shared.saved) == 0) {
    shared.raw = RawSettings(shared.saved);
  } else {
    shared.keyboard = false;
  }
  InstallHandlers();
  if (shared.keyboard) {
    // TCSANOW: keys typed before the start stay in the queue for the game.
    // The input is not read here either.
    shared.rawActive.store(true);
    if (tcsetattr(inputFd, TCSANOW, &shared.raw) != 0) shared.rawActive.store(false);
  }
}

Terminal::~Terminal() {
  Restore();
  UninstallHandlers();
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
  if (!shared.redrawPending.exchange(false)) return;
  char drain[64];
  while (read(shared.eventRead, drain, sizeof drain) > 0) {
  }
  if (redrawHandler_) redrawHandler_();
}

void Terminal::Restore() { RestoreOnce(); }

}  // namespace tavlo::console
