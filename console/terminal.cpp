#include "console/terminal.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "base/thread_signals.h"
#include "console/late_write.h"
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
  // The settings terminal was the controlling terminal at the start.
  bool settingsControlling = false;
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
  // A redraw is owed (a resize, a continue, output held back in the
  // background). The game thread takes it with an exchange, so a signal at
  // any moment is either taken with the others or left for the next look.
  std::atomic<bool> redrawOwed{false};
  // The program was continued since the game thread last looked: whoever
  // handed the terminal over may still set it after our handler ran.
  std::atomic<bool> continued{false};
  // The terminal refused a change of ours with SIGTTOU or SIGTTIN: the
  // program is in the background whatever the process-group calls answer
  // (in a PID namespace of its own both say 0), until it is continued.
  std::atomic<bool> refused{false};
  // Readable while something was signalled, so that a wait wakes for it: one
  // descriptor, so that it can still be had with only four allowed.
  int eventFd = -1;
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

// Whether `fd` is the program's controlling terminal now.
bool IsControlling(int fd) { return tcgetpgrp(fd) != -1; }

// Only a foreground process may use its controlling terminal (a background
// one is stopped for trying, or would draw over the shell); fg continues it.
// A terminal that was not the controlling one at the start (the program was
// started without one, by setsid) nothing stops it from using. One that was
// and is no longer (the session's shell exited) belongs to nobody the
// program could draw for: never the foreground again.
bool InForeground(int fd, bool controlling) {
  const pid_t foreground = tcgetpgrp(fd);
  if (foreground == -1) return !controlling;
  return !shared.refused.load() && foreground == getpgrp();
}

// In the background the program changed nothing on the terminal, and the
// shell's settings are not its to set.
bool TerminalIsOurs() {
  return shared.settingsFd < 0 || InForeground(shared.settingsFd, shared.settingsControlling);
}

// For the signal handlers: what the reader does not take within the budget
// goes to a child that writes it whenever the reader reads again.
void WriteRestoreBytes() {
  const int index = shared.restoreIndex.load();
  const char* bytes = shared.restoreBytes[index];
  const std::size_t length = shared.restoreLength[index].load();
  const std::size_t written =
      WriteWithin(shared.outputFd, bytes, length, kHandlerWriteBudget - kLateWriterStart);
  if (written < length) WriteLaterInChild(shared.outputFd, bytes + written, length - written);
}

void PutBackSettings() {
  if (shared.runningActive.exchange(false) && TerminalIsOurs())
    tcsetattr(shared.settingsFd, TCSANOW, &shared.saved);
}

// The end of the program: the restore sequence is written once, by the first
// caller, and the settings go back even when that caller is still waiting for
// a stalled reader (a signal handler then ends the program).
void RestoreOnce() {
  if (!shared.restored.exchange(true) && TerminalIsOurs()) {
    const int index = shared.restoreIndex.load();
    WriteFully(shared.outputFd, shared.restoreBytes[index], shared.restoreLength[index].load());
  }
  PutBackSettings();
}

void RestoreFromHandler() {
  if (!shared.restored.exchange(true) && TerminalIsOurs()) WriteRestoreBytes();
  PutBackSettings();
}

void WakeGameThread() {
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t ignored = write(shared.eventFd, &one, sizeof one);
}

void SignalRedraw() {
  shared.redrawOwed.store(true);
  WakeGameThread();
}

void OnTerminatingSignal(int signal) {
  RestoreFromHandler();
  SetDefaultAction(signal);
  // Blocked while this handler runs, so it arrives as the handler returns,
  // and the process ends with the signal's own status.
  RaiseSignal(signal);
}

// On the game thread only: a handler runs with every signal blocked, and
// the terminal lets a process that blocks SIGTTOU change it from the
// background, so that only a change made here learns that it was refused.
void TakeRunningSettings() {
  if (shared.settingsFd < 0 || shared.restored.load() || !TerminalIsOurs()) return;
  // Marked first: a stop arriving in between must put the settings back.
  shared.runningActive.store(true);
  if (tcsetattr(shared.settingsFd, TCSANOW, &shared.running) != 0)
    shared.runningActive.store(false);
}

// The game thread takes the terminal back when it looks, if it is in the
// foreground: fg continues the program, which may be the terminal's again.
void OnContinue(int) {
  const int savedErrno = errno;
  shared.refused.store(false);
  shared.continued.store(true);
  SignalRedraw();
  errno = savedErrno;
}

// Nothing interrupts a handler of ours. A fault handler runs also when the
// thread's own stack is what overflowed.
struct sigaction HandlerAction(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigfillset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_ONSTACK;
  return action;
}

void OnStop(int signal, siginfo_t* info, void*);

// The stop signals' handler tells who sent the signal. A terminal call
// that the terminal refused is not restarted after it: it fails (EINTR),
// where a restart would only be refused again, and again.
struct sigaction StopAction() {
  struct sigaction action = HandlerAction(nullptr);
  action.sa_sigaction = OnStop;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  return action;
}

// The signal's own default action, as the kernel applies it: a stop, or
// nothing at all in an orphaned process group, where nobody could continue
// the program. Every signal stays blocked meanwhile but this one, so that
// SIGCONT's handler runs once the stop handler returns.
void StopAsTheDefaultWould(int signal) {
  SetDefaultAction(signal);
  raise(signal);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);  // stops here, or the kernel drops it
  sigprocmask(SIG_BLOCK, &only, nullptr);
  const struct sigaction mine = StopAction();
  sigaction(signal, &mine, nullptr);
}

// SIGTSTP, and SIGTTIN/SIGTTOU, which stop the program as it touches the
// terminal from the background or when sent by hand: the terminal goes back
// to the shell first. Sent by the terminal (the kernel), SIGTTIN/SIGTTOU say
// that the program is in the background, and the terminal is not its own.
void OnStop(int signal, siginfo_t* info, void*) {
  const int savedErrno = errno;
  if ((signal == SIGTTOU || signal == SIGTTIN) && info != nullptr && info->si_code == SI_KERNEL)
    shared.refused.store(true);
  if (!shared.restored.load() && TerminalIsOurs()) {
    WriteRestoreBytes();
    PutBackSettings();
  }
  StopAsTheDefaultWould(signal);
  // Not stopped (orphaned), or continued: the game thread takes the
  // terminal back if it is in the foreground, and looks again for as long
  // as the shell may still be handing it over. Going on in the foreground,
  // the program draws again where it left off: the restore is not wanted.
  if (TerminalIsOurs()) EndLateWriter();
  shared.continued.store(true);
  SignalRedraw();
  errno = savedErrno;
}

void OnResize(int) {
  const int savedErrno = errno;
  SignalRedraw();
  errno = savedErrno;
}

// The game thread's alternate signal stack, for the handlers of a fault that
// came from its stack overflowing; the threads the program starts have their
// own.
alignas(16) char gameAlternateStack[64 * 1024];

// Replaces the action for the signal, keeping the one found for the end.
void Install(int signal, const struct sigaction& action) {
  if (sigaction(signal, &action, &shared.previous[signal]) == 0) shared.replaced[signal] = true;
}

void Install(int signal, void (*handler)(int)) { Install(signal, HandlerAction(handler)); }

// A signal ignored at start (nohup, trap '' in the shell) stays ignored.
bool IgnoredAtStart(int signal) {
  struct sigaction found {};
  return sigaction(signal, nullptr, &found) != 0 || found.sa_handler == SIG_IGN;
}

void InstallUnlessIgnored(int signal, void (*handler)(int)) {
  if (!IgnoredAtStart(signal)) Install(signal, handler);
}

void InstallHandlers() {
  for (int signal : kTerminatingSignals) InstallUnlessIgnored(signal, OnTerminatingSignal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
    InstallUnlessIgnored(signal, OnTerminatingSignal);
  TakeReservedSignals(SIGTERM);
  for (int signal : {SIGTSTP, SIGTTIN, SIGTTOU})
    if (!IgnoredAtStart(signal)) Install(signal, StopAction());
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

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace

ClosedAtStart OpenMissingStandardDescriptors() {
  ClosedAtStart closed;
  bool* const closedFlags[] = {&closed.input, &closed.output, &closed.error};
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    *closedFlags[fd] = true;
    // The lowest free descriptor: this one, since those below it are open.
    const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
  return closed;
}

void RestoreTheTerminalFromAnyThread() {
  if (shared.inUse.load()) RestoreFromHandler();
}

Terminal::Terminal(int inputFd, int outputFd) : inputFd_(inputFd), outputFd_(outputFd) {
  if (shared.inUse.exchange(true)) throw std::logic_error("only one Terminal may exist at a time");
  shared.outputFd = outputFd;
  shared.restoreLength[0].store(0);
  shared.restoreLength[1].store(0);
  shared.restored.store(false);
  shared.redrawOwed.store(false);
  shared.continued.store(false);
  shared.refused.store(false);
  // Before the key descriptor, which the keyboard can do without.
  shared.eventFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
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
  shared.settingsControlling = shared.settingsFd >= 0 && IsControlling(shared.settingsFd);
  base::UseAlternateSignalStack(gameAlternateStack, sizeof gameAlternateStack);
  InstallHandlers();
  // TCSANOW: keys typed before the start stay in the queue for the game.
  // The input is not read here either.
  TakeRunningSettings();
  if (shared.runningActive.load()) {
    ReadBackSettings();
  } else {
    runningAsRead_ = shared.running;
  }
  outputIsTerminal_ = isatty(outputFd) == 1;
  outputControlling_ = outputIsTerminal_ && IsControlling(outputFd);
  // Started in the background: look for the foreground until it comes.
  background_ = !InForeground();
}

Terminal::~Terminal() {
  Restore();
  UninstallHandlers();
  if (ownKeyFd_) close(keyFd_);
  if (shared.eventFd >= 0) close(shared.eventFd);
  shared.eventFd = -1;
  shared.inUse.store(false);
}

int Terminal::EventFd() const { return shared.eventFd; }

bool Terminal::InForeground() const { return TerminalIsOurs(); }

void Terminal::WriteAll(std::string_view bytes) {
  // In the background the screen stays the shell's: the display's model
  // keeps what would have been drawn, and fg draws it whole.
  if (outputIsTerminal_ && !console::InForeground(outputFd_, outputControlling_)) {
    shared.redrawOwed.store(true);
    return;
  }
  EndLateWriter();  // its restore would land inside what is drawn now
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

bool Terminal::TakeRedraw(Clock::time_point now) {
  std::uint64_t count = 0;
  while (read(shared.eventFd, &count, sizeof count) > 0) {
  }
  ReapLateWriter();
  const bool continued = shared.continued.exchange(false);
  if (continued) recheckUntil_ = now + kRecheckAfterContinue;
  background_ = !InForeground();
  lost_ = shared.settingsControlling && !IsControlling(shared.settingsFd);
  if (background_ || shared.restored.load()) return false;
  // After a continue the settings are set again even when they look right:
  // only the terminal can say for sure whether the program is in the
  // foreground now, by refusing the change.
  if (continued || SettingsLost()) {
    TakeRunningSettings();
    background_ = !InForeground();
    if (background_) return false;
    ReadBackSettings();
    shared.redrawOwed.store(true);  // whoever set them may have shown the cursor too
  }
  return shared.redrawOwed.exchange(false);
}

std::optional<Terminal::Clock::duration> Terminal::TimeUntilCheck(Clock::time_point now) const {
  // Nothing would wake a wait for an event: look now and then instead.
  if (background_ || shared.eventFd < 0) return kBackgroundCheck;
  if (now < recheckUntil_) return std::min<Clock::duration>(kRecheck, recheckUntil_ - now);
  return std::nullopt;
}

bool Terminal::SettingsLost() const {
  if (shared.settingsFd < 0) return false;
  termios now{};
  if (tcgetattr(shared.settingsFd, &now) != 0) return false;
  return !shared.runningActive.load() || !SameSettings(now, runningAsRead_);
}

void Terminal::ReadBackSettings() {
  // The terminal's own account of the settings, which may differ in bits
  // that it cannot change from what was asked.
  if (shared.settingsFd >= 0) tcgetattr(shared.settingsFd, &runningAsRead_);
}

void Terminal::Restore() { RestoreOnce(); }

}  // namespace tavlo::console
