#pragma once
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "console/key_decoder.h"
#include "console/key_source.h"
#include "console/program_end.h"
#include "console/terminal.h"

namespace tavlo::console {

// Draws the whole screen again; the keyboards call it on the game thread
// whenever the terminal asks for it (a resize, a continue, settings lost).
using Redraw = std::function<void()>;

// When each byte still unread in the terminal arrived, oldest first, as far
// as the keyboard saw them come while the program was busy. A full terminal
// holds back whatever else is typed until the program reads: a byte that
// comes in then may have been typed at any time since, and after the last
// byte that the full terminal held no silence is known. Their times are
// unknown, and such a byte counts as arriving when it is read.
class ArrivalLog {
 public:
  // The most raw input a terminal holds: Linux keeps it in a ring of 4,096
  // bytes, one of them always free.
  static constexpr std::size_t kFullInput = 4095;

  // The terminal holds `waiting` bytes at `now`: those beyond the ones noted
  // came since. Fewer than noted: bytes went unread (a flush), and the
  // oldest times go with them.
  void Note(std::size_t waiting, KeyClock::time_point now);
  // The arrival of the next byte a read would return, when it is known.
  std::optional<KeyClock::time_point> Next() const;
  // Takes that time out, as the byte is read.
  std::optional<KeyClock::time_point> Take();
  void Clear();

 private:
  std::deque<std::optional<KeyClock::time_point>> times_;
  // The terminal was seen full since the oldest byte noted: bytes may have
  // been held back.
  bool heldBack_ = false;
};

// Keys from a terminal in raw mode. PollKey hands out the next key; with
// none there it sleeps in poll(2) until a byte arrives or a redraw event
// (resize, continue) is signalled, and with the start of a sequence held,
// until the Esc timeout decides it. It reads no byte beyond the key it
// decodes, so that keys typed after the last one the program takes stay for
// whatever reads the terminal next. A terminal that goes away (end of file,
// a read error, a hang-up) ends the program. In the background it reads
// nothing: the keys typed then are the shell's. Left in the background by a
// shell that has exited (its process group orphaned), it ends the program.
class TerminalKeyboard : public KeySource {
 public:
  TerminalKeyboard(Terminal& terminal, ProgramEnd& end, Redraw redraw);
  ~TerminalKeyboard() override;
  TerminalKeyboard(const TerminalKeyboard&) = delete;
  TerminalKeyboard& operator=(const TerminalKeyboard&) = delete;

  std::string PollKey() override;
  void DiscardTypeAhead() override;
  // Notes the arrival of every byte typed meanwhile without reading it, so
  // that it stays in the terminal for whatever reads it when the program
  // ends here, and services the redraw events.
  void AwaitWhileBusy(KeyClock::time_point until) override;

 private:
  // kNothing: the wait timed out or a signal cut it short; the caller looks again.
  enum class Woken { kNothing, kInput, kEvent };

  std::string NextKey();
  // Reads one byte into the decoder without waiting; false when none was
  // there. Only after poll(2) found input, or with a sequence unfinished, so
  // that a game in the background is not stopped for reading the terminal
  // while no key waits.
  bool ReadByte();
  // Reads the rest of an unfinished sequence that is already in the input,
  // before the decoder's timeout can split it; a byte that arrived after the
  // timeout stays unread.
  void ReadRestOfSequence();
  // Whether a read of the key descriptor returns at once.
  bool InputWaiting() const;
  // Waits for input or a redraw event; without a timeout, for as long as
  // it takes.
  Woken Wait(std::optional<KeyClock::duration> timeout);
  // Redraws if the terminal asks for it; true when it did.
  bool Service();
  void NoteArrivals(KeyClock::time_point now);
  // One sleep of AwaitWhileBusy, to `timeoutMs` at most.
  void WatchOnce(int timeoutMs);

  Terminal& terminal_;
  ProgramEnd& end_;
  Redraw redraw_;
  KeyDecoder decoder_;
  ArrivalLog arrivals_;
  // Wakes once per arrival of new bytes (edge-triggered), and for events;
  // -1 when it could not be made: the busy wait then looks now and then.
  int watchFd_ = -1;
  // The busy wait without the watch saw the terminal hang up.
  bool keysHungUp_ = false;
};

// Keys from a file or a pipe: every byte is one key, unchanged; the end of
// the input ends the program. The screen may still be on a terminal: its
// redraw events are serviced here as well, and in its background an
// orphaned process group ends the program, as for the terminal keyboard.
class StreamKeyboard : public KeySource {
 public:
  // Reads the terminal's input, which is no terminal; the terminal is the
  // one the screen is on, whose events call for a redraw.
  StreamKeyboard(Terminal& terminal, ProgramEnd& end, Redraw redraw);
  std::string PollKey() override;
  // A file or a pipe holds no type-ahead: its bytes are the input itself,
  // and dropping them would only make the next key wait the end of input.
  void DiscardTypeAhead() override {}
  void AwaitWhileBusy(KeyClock::time_point until) override;

 private:
  void Service();

  // Waits for the input (when `input`) or an event, to `timeout` at most.
  // True when the input can be read.
  bool Wait(bool input, std::optional<KeyClock::duration> timeout);

  Terminal& terminal_;
  ProgramEnd& end_;
  Redraw redraw_;
};

// The keyboard for the terminal's input mode; an empty `redraw` draws nothing.
std::unique_ptr<KeySource> MakeKeyboard(Terminal& terminal, ProgramEnd& end, Redraw redraw);

}  // namespace tavlo::console
