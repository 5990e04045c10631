#pragma once
#include <functional>
#include <string_view>

#include "console/terminal_io.h"

namespace tavlo::console {

// Opens /dev/null on any of standard input, output and error that is closed,
// so that no descriptor the program opens later can take their place (a
// closed input is then an empty one). Call it before anything else opens a
// descriptor.
void OpenMissingStandardDescriptors();

// The POSIX edge of the console: standard input and output. At construction
// it decides the input mode (keyboard when the input is a terminal), in
// keyboard mode saves the terminal settings and switches to raw input; in
// stream mode with the output on a terminal it turns off that terminal's
// echo. It installs the signal handlers that put the terminal back on any
// way out. Only one Terminal may exist at a time: the signal handlers share
// its state.
class Terminal : public TerminalIo {
 public:
  Terminal();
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
  // Readable when a signal asked for a redraw; ServiceEvents empties it.
  int EventFd() const;

  void WriteAll(std::string_view bytes) override;
  TerminalSize Size() const override;
  void SetRestoreSequence(std::string_view bytes) override;

  // Called on the main thread by ServiceEvents after a resize or a continue.
  void SetRedrawHandler(std::function<void()> handler);
  // Empties the event pipe and redraws once if it held anything.
  void ServiceEvents();

  // Writes the restore sequence and puts the saved settings back. Only the
  // first call does anything.
  void Restore();

 private:
  int inputFd_;
  int outputFd_;
  int keyFd_ = -1;
  bool ownKeyFd_ = false;
  bool keyboard_ = false;
  std::function<void()> redrawHandler_;
};

}  // namespace tavlo::console
