#pragma once
#include <memory>
#include <string>

#include "console/key_decoder.h"
#include "console/key_source.h"
#include "console/program_end.h"
#include "console/terminal.h"

namespace tavlo::console {

// Keys from a terminal in raw mode. PollKey takes what has arrived and hands
// out the next key; with nothing there it waits in poll(2) for a few
// milliseconds, so that the game's back-to-back polls do not spin a core,
// and returns the moment a byte arrives. A terminal that goes away (end of
// file, a read error, a hang-up) ends the program.
class TerminalKeyboard : public KeySource {
 public:
  static constexpr std::chrono::milliseconds kEmptyPollWait{10};

  TerminalKeyboard(Terminal& terminal, ProgramEnd& end);
  std::string PollKey() override;
  void DiscardTypeAhead() override;

 private:
  enum class Woken { kTimeout, kInput, kEvent };

  std::string NextKey();
  // Waits up to the timeout for input or a redraw event and reads what the
  // input holds.
  Woken WaitAndRead(KeyClock::duration timeout);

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
