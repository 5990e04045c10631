#pragma once
#include <memory>
#include <optional>
#include <string>

#include "console/key_decoder.h"
#include "console/key_source.h"
#include "console/program_end.h"
#include "console/terminal.h"

namespace tavlo::console {

// Keys from a terminal in raw mode. PollKey hands out the next key; with
// none there it sleeps in poll(2) until a byte arrives or a redraw event
// (resize, continue) is signalled, and with the start of a sequence held,
// until the Esc timeout decides it. It reads no byte beyond the key it
// decodes, so that keys typed after the last one the program takes stay for
// whatever reads the terminal next. A terminal that goes away (end of file,
// a read error, a hang-up) ends the program.
class TerminalKeyboard : public KeySource {
 public:
  TerminalKeyboard(Terminal& terminal, ProgramEnd& end);
  std::string PollKey() override;
  void DiscardTypeAhead() override;

 private:
  enum class Woken { kTimeout, kInput, kEvent };

  std::string NextKey();
  // Reads one byte into the decoder without waiting; false when none was
  // there. Only after poll(2) found input, or with a sequence unfinished, so
  // that a game in the background is not stopped for reading the terminal
  // while no key waits.
  bool ReadByte();
  // Whether a read of the key descriptor returns at once.
  bool InputWaiting() const;
  // Waits for input or a redraw event; without a timeout, for as long as
  // it takes.
  Woken Wait(std::optional<KeyClock::duration> timeout);

  Terminal& terminal_;
  ProgramEnd& end_;
  KeyDecoder decoder_;
};

// Keys from a file or a pipe: every byte is one key, unchanged; the end of
// the input ends the program.
class StreamKeyboard : public KeySource {
 public:
  StreamKeyboard(int inputFd, ProgramEnd& end);
  std::string PollKey() override;
  // A file or a pipe holds no type-ahead: its bytes are the input itself,
  // and dropping them would only make the next key wait the end of input.
  void DiscardTypeAhead() override {}

 private:
  int inputFd_;
  ProgramEnd& end_;
};

// The keyboard for the terminal's input mode.
std::unique_ptr<KeySource> MakeKeyboard(Terminal& terminal, ProgramEnd& end);

}  // namespace tavlo::console
