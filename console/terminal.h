#pragma once
#include <termios.h>

#include <chrono>
#include <optional>
#include <string_view>

#include "console/terminal_io.h"

namespace tavlo::console {

// Puts the terminal back as a signal handler does (the restore sequence
// within a budget, the settings), from any thread, while a Terminal exists.
void RestoreTheTerminalFromAnyThread();

// The POSIX edge of the console: the input and output descriptors it is
// given (the game's standard input and output, the keyboard benchmark's
// pseudo-terminal). At construction it decides the input mode (keyboard
// when the input is a terminal), in keyboard mode saves the terminal
// settings and switches to raw input; in stream mode with the output on a
// terminal it turns off that terminal's echo. It installs the signal
// handlers that put the terminal back on any way out and when the program
// is stopped. Only one Terminal may exist at a time: the signal handlers
// share its state.
//
// The terminal is the program's only while it is in the foreground: in the
// background (continued by bg, or started with &) it sets no mode and writes
// nothing, and once in the foreground again it takes its settings back and
// redraws. Whoever hands the terminal over may set it after our continue
// handler ran, so the settings are checked again on every look and, for a
// while after a continue, at short intervals.
class Terminal : public TerminalIo {
 public:
  Terminal(int inputFd, int outputFd);
  ~Terminal() override;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool IsKeyboard() const { return keyboard_; }
  int InputFd() const { return inputFd_; }
  // Where the keyboard reads its keys in keyboard mode: a non-blocking
  // descriptor of its own on the input terminal, so that a read never waits
  // (not even after being stopped in the background and continued) and the
  // descriptor the program was given keeps its flags.
  int KeyFd() const { return keyFd_; }
  using Clock = std::chrono::steady_clock;

  // Readable when a signal asked for a redraw or a look; TakeRedraw empties
  // it. -1 when no descriptor could be had: TimeUntilCheck then bounds the waits.
  int EventFd() const;
  // Whether the program was in the background when TakeRedraw last looked
  // (it asks the kernel each time): keys typed now are the shell's.
  bool InBackground() const { return background_; }
  // As TakeRedraw last found it: the terminal was the controlling one and no
  // longer is (the session's shell exited), so it can never be the
  // program's again.
  bool ControlLost() const { return lost_; }

  void WriteAll(std::string_view bytes) override;
  TerminalSize Size() const override;
  void SetRestoreSequence(std::string_view bytes) override;

  // On the game thread, after any wait: empties the event descriptor and,
  // in the foreground, takes the program's settings back where they were
  // lost. True when the screen is to be drawn again now (after a resize, a
  // continue, settings lost, output held back in the background).
  bool TakeRedraw(Clock::time_point now);
  // How long a wait may sleep before TakeRedraw should look again although
  // nothing woke it; nothing: until something happens.
  std::optional<Clock::duration> TimeUntilCheck(Clock::time_point now) const;

  // Writes the restore sequence and puts the saved settings back. Only the
  // first call does anything.
  void Restore();

 private:
  int inputFd_;
  int outputFd_;
  int keyFd_ = -1;
  bool ownKeyFd_ = false;
  bool keyboard_ = false;
  bool outputIsTerminal_ = false;
  bool outputControlling_ = false;
  bool background_ = false;
  bool lost_ = false;
  Clock::time_point recheckUntil_{};
  // The running settings as the terminal reported them once taken.
  termios runningAsRead_{};

  // Asks the kernel whether the terminal is the program's now (always,
  // without job control); TakeRedraw keeps the answer for InBackground.
  bool ForegroundNow() const;
  bool SettingsLost() const;
  void ReadBackSettings();
};

}  // namespace tavlo::console
