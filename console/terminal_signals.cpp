#include "console/terminal_signals.h"

#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>

#include "base/thread_signals.h"
#include "console/console_timing.h"
#include "console/late_write.h"
#include "console/output_write.h"
#include "console/reserved_signals.h"

namespace tavlo::console {

TerminalSignalState signalState;

namespace {

// Signals whose default action ends the process, besides the real-time ones
// (their numbers are known at run time) and SIGPIPE, which stays ignored so
// that a closed output shows as EPIPE. KILL and STOP cannot be caught; every
// other signal is ignored or stops by default.
constexpr std::array kTerminatingSignals = {
    SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
    SIGFPE,  SIGUSR1, SIGSEGV,   SIGUSR2, SIGALRM, SIGTERM, SIGSTKFLT,
    SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};

using timing::kHandlerWriteBudget;
using timing::kLateWriterStart;

// For the signal handlers: what the reader does not take within the budget
// goes to a child that writes it whenever the reader reads again.
void WriteRestoreBytes() {
  const int index = signalState.restoreIndex.load();
  const char* bytes = signalState.restoreBytes[index];
  const std::size_t length = signalState.restoreLength[index].load();
  const std::size_t written =
      WriteWithin(signalState.outputFd, bytes, length, kHandlerWriteBudget - kLateWriterStart);
  if (written < length) WriteLaterInChild(signalState.outputFd, bytes + written, length - written);
}

void PutBackSettings() {
  if (signalState.runningActive.exchange(false) && TerminalIsOurs())
    tcsetattr(signalState.settingsFd, TCSANOW, &signalState.saved);
}

void WakeGameThread() {
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t ignored = write(signalState.eventFd, &one, sizeof one);
}

void SignalRedraw() {
  signalState.redrawOwed.store(true);
  WakeGameThread();
}

void OnTerminatingSignal(int signal) {
  RestoreFromHandler();
  SetDefaultAction(signal);
  // Blocked while this handler runs, so it arrives as the handler returns,
  // and the process ends with the signal's own status.
  RaiseSignal(signal);
}

// The game thread takes the terminal back when it looks, if it is in the
// foreground: fg continues the program, which may be the terminal's again.
void OnContinue(int) {
  const int savedErrno = errno;
  signalState.refused.store(false);
  signalState.continued.store(true);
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
    signalState.refused.store(true);
  if (!signalState.restored.load() && TerminalIsOurs()) {
    WriteRestoreBytes();
    PutBackSettings();
  }
  StopAsTheDefaultWould(signal);
  // Not stopped (orphaned), or continued: the game thread takes the
  // terminal back if it is in the foreground, and looks again for as long
  // as the shell may still be handing it over. Going on in the foreground,
  // the program draws again where it left off: the restore is not wanted.
  if (TerminalIsOurs()) EndLateWriter();
  signalState.continued.store(true);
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
  if (sigaction(signal, &action, &signalState.previous[signal]) == 0)
    signalState.replaced[signal] = true;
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

}  // namespace

bool IsControlling(int fd) { return tcgetpgrp(fd) != -1; }

bool InForeground(int fd, bool controlling) {
  const pid_t foreground = tcgetpgrp(fd);
  if (foreground == -1) return !controlling;
  return !signalState.refused.load() && foreground == getpgrp();
}

bool TerminalIsOurs() {
  return signalState.settingsFd < 0 ||
         InForeground(signalState.settingsFd, signalState.settingsControlling);
}

void RestoreOnce() {
  if (!signalState.restored.exchange(true) && TerminalIsOurs()) {
    const int index = signalState.restoreIndex.load();
    WriteFully(signalState.outputFd, signalState.restoreBytes[index],
               signalState.restoreLength[index].load());
  }
  PutBackSettings();
}

void RestoreFromHandler() {
  if (!signalState.restored.exchange(true) && TerminalIsOurs()) WriteRestoreBytes();
  PutBackSettings();
}

void TakeRunningSettings() {
  if (signalState.settingsFd < 0 || signalState.restored.load() || !TerminalIsOurs()) return;
  // Marked first: a stop arriving in between must put the settings back.
  signalState.runningActive.store(true);
  if (tcsetattr(signalState.settingsFd, TCSANOW, &signalState.running) != 0)
    signalState.runningActive.store(false);
}

void InstallHandlers() {
  base::UseAlternateSignalStack(gameAlternateStack, sizeof gameAlternateStack);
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
    if (!signalState.replaced[signal]) continue;
    sigaction(signal, &signalState.previous[signal], nullptr);
    signalState.replaced[signal] = false;
  }
}

}  // namespace tavlo::console
