#pragma once
#include <functional>
#include <string_view>

#include "console/terminal_io.h"

namespace tavlo::console {

// The POSIX edge of the console: standard input and output. At construction
// it decides the input mode (keyboard when the input is a terminal), in
// keyboard mode saves the terminal settings and switches to raw input, and
// installs the signal handlers that put the terminal back on any way out.
// Only one Terminal may exist at a time: the signal handlers share its state.
class Terminal : public TerminalIo {
 public:
  Terminal();
  Terminal(int inputFd, int outputFd);
  ~Terminal() override;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool IsKeyboard() const { return keyboard_; }
  int InputFd() const { return inputFd_; }
  // Readable when a signal asked for a redraw; ServiceEvents empties it.
  int EventFd() const;

  void WriteAll(std::string_view bytes) override;
  TerminalSize Size() const override;
  void SetRestoreSequence(std::string_view bytes) override;

  // Called on the main thread by ServiceEvents after a resize or a continue.
  void SetRedrawHandler(std::function<void()> handler);
  void ServiceEvents();

  // Writes the restore sequence and puts the saved settings back. Only the
  // first call does anything.
  void Restore();

 private:
  int inputFd_;
  int outputFd_;
  bool keyboard_ = false;
  std::function<void()> redrawHandler_;
};

}  // namespace tavlo::console
