#pragma once
// The terminal's signal handlers and the state they share with the Terminal
// (console/terminal.h): every way out puts the terminal back, a stop hands it
// to the shell first, a continue or a resize asks the game thread for a
// redraw. Only the Terminal uses this; one exists at a time.
#include <signal.h>
#include <termios.h>

#include <atomic>
#include <cstddef>

namespace tavlo::console {

// Bytes that put the display in order; far more than the display needs
// (attributes reset, cursor placed and shown).
constexpr std::size_t kRestoreCapacity = 1024;

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
                  std::atomic<std::size_t>::is_always_lock_free,
              "the signal handlers need lock-free atomics");

// Everything the signal handlers touch. Plain fields are written before the
// handlers are installed and only read afterwards.
struct TerminalSignalState {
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

extern TerminalSignalState signalState;

// Whether `fd` is the program's controlling terminal now.
bool IsControlling(int fd);

// Only a foreground process may use its controlling terminal (a background
// one is stopped for trying, or would draw over the shell); fg continues it.
// A terminal that was not the controlling one at the start (the program was
// started without one, by setsid) nothing stops it from using. One that was
// and is no longer (the session's shell exited) belongs to nobody the
// program could draw for: never the foreground again.
bool InForeground(int fd, bool controlling);

// The same for the terminal whose settings the program changes. In the
// background the program changed nothing on the terminal, and the shell's
// settings are not its to set.
bool TerminalIsOurs();

// The end of the program: the restore sequence is written once, by the first
// caller, and the settings go back even when that caller is still waiting for
// a stalled reader (a signal handler then ends the program).
void RestoreOnce();

// The same from a signal handler or another thread: the restore sequence
// within a budget, what the reader did not take left to a late writer.
void RestoreFromHandler();

// Puts the running settings in force when the terminal is the program's.
// On the game thread only: a handler runs with every signal blocked, and
// the terminal lets a process that blocks SIGTTOU change it from the
// background, so that only a change made here learns that it was refused.
void TakeRunningSettings();

// Installs the handlers on the calling thread, the game thread, with its
// alternate signal stack, keeping the actions found; UninstallHandlers puts
// those back.
void InstallHandlers();
void UninstallHandlers();

}  // namespace tavlo::console
