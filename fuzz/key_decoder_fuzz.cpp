// Fuzzes the key decoder with arbitrary bytes, splits and times, and with
// streams built from well-formed keys and sequences. Checked:
//  - every key is a key string: one character 1..255, or code 0 and a scan
//    code of the game's table;
//  - the same bytes give the same keys however they are split, as long as
//    no gap between two reads reaches the Esc timeout;
//  - no byte of an escape sequence ever comes out as a key of its own, also
//    past the decoder's size limit: a stream of plain characters and
//    sequences decodes to exactly what each piece decodes to alone, and a
//    sequence alone gives at most one thing;
//  - every call makes progress (no hang) and nothing crashes.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/key_decoder.h"

namespace {

using std::chrono::milliseconds;
using tavlo::console::KeyClock;
using tavlo::console::KeyDecoder;
using tavlo::console::KeyEvent;
using tavlo::console::KeyEventKind;

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

// Reads the fuzz input as a sequence of choices; zeros once it runs out.
class Choices {
 public:
  Choices(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Empty() const { return at_ >= size_; }
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::size_t Below(std::size_t limit) { return limit == 0 ? 0 : Byte() % limit; }
  std::string Bytes(std::size_t count) {
    std::string bytes;
    while (count-- > 0 && !Empty()) bytes += static_cast<char>(Byte());
    return bytes;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

bool IsReportedScanCode(int code) {
  return code == 3 || code == 15 || (code >= 16 && code <= 25) || (code >= 30 && code <= 38) ||
         (code >= 44 && code <= 50) || (code >= 59 && code <= 68) || (code >= 71 && code <= 73) ||
         code == 75 || code == 77 || (code >= 79 && code <= 140);
}

void CheckWellFormed(const KeyEvent& event) {
  if (event.kind != KeyEventKind::kKey) {
    Check(event.key.empty(), "only keys carry a string");
    return;
  }
  if (event.key.size() == 1) {
    Check(event.key[0] != '\0', "a one-character key is never NUL");
  } else {
    Check(event.key.size() == 2 && event.key[0] == '\0',
          "a key is one character or code 0 and a scan code");
    Check(IsReportedScanCode(static_cast<unsigned char>(event.key[1])), "scan code of the table");
  }
}

using Events = std::vector<KeyEvent>;

void Drain(KeyDecoder& decoder, KeyClock::time_point now, std::size_t held, Events& events) {
  // Every event takes at least one byte, so more calls than bytes is a hang.
  for (std::size_t calls = 0;; ++calls) {
    Check(calls <= held + 1, "progress");
    KeyEvent event = decoder.NextKey(now);
    if (event.kind == KeyEventKind::kNone) {
      // What the keyboard asks before it reads a byte more than a key needs.
      Check(decoder.Empty() || decoder.HoldsUnfinishedKey(),
            "bytes held only for an unfinished key");
      return;
    }
    CheckWellFormed(event);
    events.push_back(std::move(event));
  }
}

struct Piece {
  std::string bytes;
  bool waitAfter = false;  // the Esc timeout passes after this piece
};

// Feeds the pieces cut into chunks the fuzz input chooses, with gaps below
// the timeout unless a piece asks for a wait, and lets the timeout pass at the end.
Events DecodeSplit(const std::vector<Piece>& pieces, Choices& choices) {
  KeyDecoder decoder;
  KeyClock::time_point now{};
  Events events;
  std::size_t held = 0;
  for (const Piece& piece : pieces) {
    for (std::size_t at = 0; at < piece.bytes.size();) {
      const std::size_t chunk = 1 + choices.Below(piece.bytes.size() - at);
      decoder.Feed(std::string_view(piece.bytes).substr(at, chunk));
      held += chunk;
      at += chunk;
      Drain(decoder, now, held, events);
      now += milliseconds(choices.Below(KeyDecoder::kEscTimeout.count()));
    }
    if (piece.waitAfter) {
      now += KeyDecoder::kEscTimeout;
      Drain(decoder, now, held, events);
    }
  }
  now += KeyDecoder::kEscTimeout;
  Drain(decoder, now, held, events);
  Check(decoder.Empty(), "nothing held after the timeout");
  return events;
}

Events DecodeWhole(const std::string& bytes) {
  Choices none(nullptr, 0);
  return DecodeSplit({{bytes, false}}, none);
}

// Arbitrary bytes, arbitrary splits, arbitrary gaps (past the timeout too),
// then the same bytes without long gaps must agree with feeding them whole.
void FuzzRawBytes(Choices& choices) {
  const std::string bytes = choices.Bytes(choices.Below(256));
  KeyDecoder decoder;
  KeyClock::time_point now{};
  Events events;
  std::size_t held = 0;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t chunk = 1 + choices.Below(bytes.size() - at);
    decoder.Feed(std::string_view(bytes).substr(at, chunk));
    held += chunk;
    at += chunk;
    Drain(decoder, now, held, events);
    now += milliseconds(choices.Below(60));
  }
  Drain(decoder, now + KeyDecoder::kEscTimeout, held, events);
  Check(decoder.Empty(), "nothing held after the timeout");

  Check(DecodeSplit({{bytes, false}}, choices) == DecodeWhole(bytes), "splits change nothing");
}

// One well-formed piece: a plain character, a sequence the decoder knows, or
// a sequence of the terminal grammar with random parameters.
Piece MakePiece(Choices& choices) {
  static const char* const kKnown[] = {
      "\x1b[A",       "\x1bOB",      "\x1b[1;5D",   "\x1b[6;5~",      "\x1b[24;3~", "\x1b[[C",
      "\x1b[Z",       "\x1b[23$",    "\x1b[7^",     "\x1bOd",         "\x1b[200~",  "\x1b[I",
      "\x1b[<0;3;4m", "\x1b[12;40R", "\x1b]11;?\a", "\x1b[?2004;1$y", "\x1bO5P"};
  const std::string esc = "\x1b";
  switch (choices.Below(8)) {
    case 0: {  // a plain character: any byte but Esc
      char c = static_cast<char>(choices.Byte());
      return {std::string(1, c == '\x1b' ? 'e' : c)};
    }
    case 1:
      return {kKnown[choices.Below(std::size(kKnown))]};
    case 2: {  // CSI: private marker, parameters, intermediates, final
      std::string params;
      if (choices.Below(4) == 0) params += static_cast<char>('<' + choices.Below(4));
      // Now and then past the decoder's size limit, which it must still take whole.
      const std::size_t count =
          choices.Below(8) == 0 ? KeyDecoder::kMaxSequence + choices.Below(200) : choices.Below(12);
      for (std::size_t n = count; n > 0; --n) params += "0123456789;"[choices.Below(11)];
      std::string intermediates;
      for (std::size_t n = choices.Below(3); n > 0; --n)
        intermediates += static_cast<char>(0x20 + choices.Below(16));
      char final = static_cast<char>(0x40 + choices.Below(0x3f));
      bool digitsOnly =
          !params.empty() && params.find_first_not_of("0123456789") == std::string::npos;
      // Forms with a grammar of their own: CSI [ x, CSI M xyz, rxvt's CSI n$.
      if (params.empty() && intermediates.empty() && (final == '[' || final == 'M')) final = 'A';
      if (digitsOnly && !intermediates.empty() && intermediates[0] == '$') intermediates[0] = ' ';
      return {esc + "[" + params + intermediates + final};
    }
    case 3: {  // SS3 with an optional modifier
      std::string digits;
      const std::size_t count =
          choices.Below(8) == 0 ? KeyDecoder::kMaxSequence + choices.Below(200) : choices.Below(3);
      for (std::size_t n = count; n > 0; --n) digits += static_cast<char>('0' + choices.Below(10));
      return {esc + "O" + digits + static_cast<char>(0x40 + choices.Below(0x3f))};
    }
    case 4: {  // OSC string
      std::string body;
      for (std::size_t n = choices.Below(40); n > 0; --n) {
        char c = static_cast<char>(choices.Byte());
        body += (c == '\a' || c == '\x1b') ? 'x' : c;
      }
      return {esc + "]" + body + (choices.Below(2) ? "\a" : "\x1b\\")};
    }
    case 5: {  // Alt with a character that starts no sequence
      char c = static_cast<char>(choices.Byte());
      if (c == '[' || c == 'O' || c == ']' || c == '\x1b') c = 'n';
      return {esc + c};
    }
    case 6: {  // mouse report, byte form
      std::string xyz = choices.Bytes(3);
      xyz.resize(3, ' ');
      return {esc + "[M" + xyz};
    }
    default:
      return {esc, true};  // a lone Esc: the timeout passes before the next piece
  }
}

bool IsKeypadCharacter(const Piece& piece) {
  return piece.bytes.size() == 3 && piece.bytes[1] == 'O' &&
         ((piece.bytes[2] >= 'j' && piece.bytes[2] <= 'y') || piece.bytes[2] == 'M' ||
          piece.bytes[2] == 'X');
}

void FuzzPieces(Choices& choices) {
  std::vector<Piece> pieces;
  Events expected;
  for (std::size_t n = choices.Below(24); n > 0; --n) {
    Piece piece = MakePiece(choices);
    const Events alone = DecodeWhole(piece.bytes);
    if (piece.bytes[0] == '\x1b') {
      Check(alone.size() <= 1, "a sequence is at most one thing");
      if (!alone.empty() && alone[0].kind == KeyEventKind::kKey && alone[0].key.size() == 1) {
        Check((piece.waitAfter && alone[0].key == "\x1b") || IsKeypadCharacter(piece),
              "a sequence's only character keys are Esc itself and the keypad's");
      }
    } else {
      Check(alone.size() == 1 && alone[0].kind == KeyEventKind::kKey,
            "a plain character is one key");
    }
    expected.insert(expected.end(), alone.begin(), alone.end());
    pieces.push_back(std::move(piece));
  }
  Check(DecodeSplit(pieces, choices) == expected, "a stream decodes to its pieces");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Choices choices(data, size);
  if (choices.Byte() % 2 == 0) {
    FuzzRawBytes(choices);
  } else {
    FuzzPieces(choices);
  }
  return 0;
}
