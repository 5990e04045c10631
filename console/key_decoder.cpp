#include "console/key_decoder.h"

#include <array>
#include <cstdint>
#include <vector>

// From terminal bytes to the game's key strings. CSI is Esc [, SS3 is Esc O;
// m is the modifier parameter 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta, taken as Alt).
//
//   bytes                                key                       code
//   1..255 (not Esc)                     that character            (127 -> 8, Backspace)
//   0                                    Ctrl+2                    0,3
//   CSI A B C D  / SS3 A B C D           Up Down Right Left        72 80 77 75
//   CSI H F / SS3 H F / CSI 1~ 4~ 7~ 8~  Home End                  71 79
//   CSI 2~ 3~ 5~ 6~                      Ins Del PgUp PgDn         82 83 73 81
//   CSI 1;m X, CSI n;m ~                 the same with modifiers   Shift: unshifted code,
//                                          Ctrl+Left Right End PgDn Home PgUp 115..119 132
//   CSI a b c d (rxvt)                   Shift+Up Down Right Left  as unshifted
//   CSI n$ / CSI n^ (rxvt)               Shift / Ctrl with CSI n~
//   SS3 a b c d (rxvt)                   Ctrl+Up Down Right Left   -, -, 116, 115
//   SS3 P Q R S, CSI 11~..15~,           F1..F5                    59..63
//     CSI [A..[E (Linux console)
//   CSI 17~..21~                         F6..F10                   64..68
//   CSI 23~ 24~                          F11 F12                   133 134
//   SS3 mP, CSI 1;mP..S, CSI n;m~        F keys with modifiers     Shift 84..93 135 136,
//                                          Ctrl 94..103 137 138, Alt 104..113 139 140
//   CSI 25~ 26~ 28~ 29~ 31~..34~         Shift+F3..F10 (F13..F20)  86..93
//   CSI Z                                Shift+Tab                 15
//   Esc + letter (either case)           Alt+letter                16..25 30..38 44..50
//   Esc + 1..9 0 - =                     Alt+digit, -, =           120..131
//   SS3 p..y j..o X M (keypad in         the keypad's character    0..9 * + , - . / = CR
//     application mode)
//   Esc alone for kEscTimeout            Esc                       27
//   Esc O alone for kEscTimeout          Alt+O                     24
//
// Consumed whole and ignored (no key): Esc with any other byte (Alt+Enter,
// Alt+Backspace), Esc Esc + CSI/SS3 (Alt with a key that sends one), any other
// combination of modifiers (Ctrl+Up, Alt+Left), keypad centre, unknown CSI and
// SS3 sequences. Consumed as reports (no key, not even an ignored one): CSI 200~
// and 201~ (paste markers), CSI M and three bytes and CSI < ... M/m (mouse),
// CSI I / CSI O (focus), CSI row;col R (cursor position), anything with a
// private marker (< = > ?) or an intermediate byte (device replies), and
// OSC strings (Esc ] ... BEL or Esc \). Esc P and Esc X stay Alt+P and Alt+X:
// the game sends no query that a device control string would answer.

namespace tavlo::console {
namespace {

constexpr char kEsc = '\x1b';

enum class NamedKey {
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12,
  kHome,
  kUp,
  kPgUp,
  kLeft,
  kRight,
  kEnd,
  kDown,
  kPgDn,
  kIns,
  kDel,
  kShiftTab,
};

// Modifier bits as terminals number them, after subtracting one.
constexpr int kShift = 1;
constexpr int kAlt = 2;
constexpr int kCtrl = 4;
constexpr int kMeta = 8;
constexpr int kNotAModifier = -1;

std::optional<int> ScanCode(NamedKey key, int modifiers) {
  if (modifiers & kMeta) modifiers = (modifiers & ~kMeta) | kAlt;
  const int index = static_cast<int>(key);
  if (key <= NamedKey::kF10) {
    switch (modifiers) {
      case 0:
        return 59 + index;
      case kShift:
        return 84 + index;
      case kCtrl:
        return 94 + index;
      case kAlt:
        return 104 + index;
      default:
        return std::nullopt;
    }
  }
  if (key <= NamedKey::kF12) {
    const int offset = index - static_cast<int>(NamedKey::kF11);
    switch (modifiers) {
      case 0:
        return 133 + offset;
      case kShift:
        return 135 + offset;
      case kCtrl:
        return 137 + offset;
      case kAlt:
        return 139 + offset;
      default:
        return std::nullopt;
    }
  }
  if (key == NamedKey::kShiftTab) {
    return (modifiers == 0 || modifiers == kShift) ? std::optional<int>(15) : std::nullopt;
  }
  // The cursor block: Shift gives the plain code, as on the PC keyboard.
  struct CursorCodes {
    int plain;
    int ctrl;  // 0: Ctrl with this key is not reported
  };
  static constexpr std::array<CursorCodes, 10> kCursor = {{
      {71, 119},  // Home
      {72, 0},    // Up
      {73, 132},  // PgUp
      {75, 115},  // Left
      {77, 116},  // Right
      {79, 117},  // End
      {80, 0},    // Down
      {81, 118},  // PgDn
      {82, 0},    // Ins
      {83, 0},    // Del
  }};
  const CursorCodes& codes = kCursor[index - static_cast<int>(NamedKey::kHome)];
  if (modifiers == 0 || modifiers == kShift) return codes.plain;
  if (modifiers == kCtrl && codes.ctrl != 0) return codes.ctrl;
  return std::nullopt;
}

KeyEvent CharacterKey(unsigned char c) {
  return {KeyEventKind::kKey, std::string(1, static_cast<char>(c))};
}
KeyEvent ScanKey(int code) {
  return {KeyEventKind::kKey, std::string{'\0', static_cast<char>(code)}};
}
KeyEvent Ignored() { return {KeyEventKind::kIgnored, {}}; }
KeyEvent Report() { return {KeyEventKind::kReport, {}}; }

KeyEvent Named(NamedKey key, int modifiers) {
  if (modifiers == kNotAModifier) return Ignored();
  const std::optional<int> code = ScanCode(key, modifiers);
  return code ? ScanKey(*code) : Ignored();
}

KeyEvent PlainByte(unsigned char c) {
  if (c == 0) return ScanKey(3);          // Ctrl+2
  if (c == 0x7f) return CharacterKey(8);  // the Backspace key sends DEL
  return CharacterKey(c);
}

// Alt with a letter, a digit, '-' or '='; every other Alt key is ignored.
KeyEvent AltKey(unsigned char c) {
  static constexpr std::string_view kRows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  static constexpr int kRowStart[] = {16, 30, 44};
  if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
  for (int row = 0; row < 3; ++row) {
    const std::size_t at = kRows[row].find(static_cast<char>(c));
    if (at != std::string_view::npos) return ScanKey(kRowStart[row] + static_cast<int>(at));
  }
  if (c >= '1' && c <= '9') return ScanKey(120 + (c - '1'));
  if (c == '0') return ScanKey(129);
  if (c == '-') return ScanKey(130);
  if (c == '=') return ScanKey(131);
  return Ignored();
}

// What the front of the held bytes is. A decision never depends on bytes
// beyond the ones it takes, so that the same bytes give the same keys
// however they were split across reads.
struct Scan {
  bool complete = false;
  std::size_t length = 0;  // bytes taken when complete
  KeyEvent event;
};

Scan Incomplete() { return {}; }
Scan Complete(std::size_t length, KeyEvent event) { return {true, length, std::move(event)}; }

bool IsParameter(char c) { return c >= 0x30 && c <= 0x3f; }
bool IsIntermediate(char c) { return c >= 0x20 && c <= 0x2f; }
bool IsFinal(char c) { return c >= 0x40 && c <= 0x7e; }

// Numeric parameters; an empty one is 0, a sub-parameter (':') makes the
// whole list unusable.
std::optional<std::vector<int>> Numbers(std::string_view params) {
  std::vector<int> numbers;
  if (params.empty()) return numbers;
  int value = 0;
  for (char c : params) {
    if (c == ';') {
      numbers.push_back(value);
      value = 0;
    } else if (c >= '0' && c <= '9') {
      value = value < 100000 ? value * 10 + (c - '0') : value;
    } else {
      return std::nullopt;
    }
  }
  numbers.push_back(value);
  return numbers;
}

// The modifier bits of a modifier parameter (1 + bits; 0 is the default 1).
int ModifiersOf(int parameter) {
  if (parameter <= 1) return 0;
  if (parameter > 16) return kNotAModifier;
  return parameter - 1;
}

// The keys that end in '~' (and rxvt's '$' and '^'), by number.
KeyEvent NumberedKey(int number, int modifiers) {
  if (modifiers == kNotAModifier) return Ignored();
  switch (number) {
    case 1:
    case 7:
      return Named(NamedKey::kHome, modifiers);
    case 2:
      return Named(NamedKey::kIns, modifiers);
    case 3:
      return Named(NamedKey::kDel, modifiers);
    case 4:
    case 8:
      return Named(NamedKey::kEnd, modifiers);
    case 5:
      return Named(NamedKey::kPgUp, modifiers);
    case 6:
      return Named(NamedKey::kPgDn, modifiers);
    case 23:
      return Named(NamedKey::kF11, modifiers);
    case 24:
      return Named(NamedKey::kF12, modifiers);
    case 200:
    case 201:
      return Report();
    default:
      break;
  }
  if (number >= 11 && number <= 15) return Named(static_cast<NamedKey>(number - 11), modifiers);
  if (number >= 17 && number <= 21) return Named(static_cast<NamedKey>(number - 12), modifiers);
  // F13..F20, which the Linux console and rxvt send for Shift+F3..Shift+F10.
  static constexpr std::array<int, 8> kShifted = {25, 26, 28, 29, 31, 32, 33, 34};
  for (std::size_t i = 0; i < kShifted.size(); ++i) {
    if (kShifted[i] == number) return Named(static_cast<NamedKey>(2 + i), modifiers | kShift);
  }
  return Ignored();
}

// "CSI X" or "CSI 1;m X": the modifiers, or kNotAModifier for another form.
int LetterFormModifiers(const std::vector<int>& numbers) {
  if (numbers.empty()) return 0;
  if (numbers.size() == 1) return numbers[0] <= 1 ? 0 : kNotAModifier;
  if (numbers.size() == 2 && numbers[0] <= 1) return ModifiersOf(numbers[1]);
  return kNotAModifier;
}

std::optional<NamedKey> CursorLetter(char final) {
  switch (final) {
    case 'A':
      return NamedKey::kUp;
    case 'B':
      return NamedKey::kDown;
    case 'C':
      return NamedKey::kRight;
    case 'D':
      return NamedKey::kLeft;
    case 'H':
      return NamedKey::kHome;
    case 'F':
      return NamedKey::kEnd;
    case 'P':
      return NamedKey::kF1;
    case 'Q':
      return NamedKey::kF2;
    case 'R':
      return NamedKey::kF3;
    case 'S':
      return NamedKey::kF4;
    case 'Z':
      return NamedKey::kShiftTab;
    default:
      return std::nullopt;
  }
}

KeyEvent DecodeCsi(std::string_view params, std::string_view intermediates, char final) {
  if (!intermediates.empty()) return Report();
  if (!params.empty() && params[0] >= 0x3c) return Report();  // private marker < = > ?
  const std::optional<std::vector<int>> parsed = Numbers(params);
  if (!parsed) return Ignored();
  const std::vector<int>& numbers = *parsed;
  const bool bare = numbers.empty();

  if (final == '~' || final == '^' || final == '$') {
    if (bare || numbers.size() > 2) return Ignored();
    if (final == '^') return numbers.size() == 1 ? NumberedKey(numbers[0], kCtrl) : Ignored();
    if (final == '$') return NumberedKey(numbers[0], kShift);
    return NumberedKey(numbers[0], numbers.size() == 2 ? ModifiersOf(numbers[1]) : 0);
  }
  // A cursor position report looks like F3 with modifiers; a row other than 1 tells it apart.
  if (final == 'R' && numbers.size() == 2 && numbers[0] > 1) return Report();
  if (const std::optional<NamedKey> key = CursorLetter(final))
    return Named(*key, LetterFormModifiers(numbers));
  switch (final) {
    case 'a':
      return bare ? Named(NamedKey::kUp, kShift) : Ignored();
    case 'b':
      return bare ? Named(NamedKey::kDown, kShift) : Ignored();
    case 'c':
      return bare ? Named(NamedKey::kRight, kShift) : Report();  // else device attributes
    case 'd':
      return bare ? Named(NamedKey::kLeft, kShift) : Ignored();
    case 'I':
    case 'O':
      return bare ? Report() : Ignored();  // focus in and out
    case 'M':
    case 'm':
      return Report();  // mouse, decimal form
    case 'n':
    case 't':
    case 'y':
    case 'x':
      return Report();  // status and window replies
    default:
      return Ignored();
  }
}

// rxvt ends its shifted keys with '$', which is otherwise an intermediate byte.
bool IsRxvtShifted(std::string_view params) {
  if (params.empty()) return false;
  for (char c : params) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

Scan ScanCsi(std::string_view s) {
  std::size_t i = 2;
  if (i == s.size()) return Incomplete();
  if (s[i] == '[') {  // Linux console F1..F5: CSI [ A..E
    if (s.size() < 4) return Incomplete();
    const char f = s[3];
    if (f >= 'A' && f <= 'E') return Complete(4, Named(static_cast<NamedKey>(f - 'A'), 0));
    return IsFinal(f) ? Complete(4, Ignored()) : Complete(3, Ignored());
  }
  if (s[i] == 'M') {  // mouse, byte form: CSI M and three bytes of any value
    return s.size() < 6 ? Incomplete() : Complete(6, Report());
  }
  // A sequence that reaches the limit unfinished is no key: it goes whole.
  const std::size_t end = s.size() < KeyDecoder::kMaxSequence ? s.size() : KeyDecoder::kMaxSequence;
  const std::size_t paramStart = i;
  while (i < end && IsParameter(s[i])) ++i;
  const std::string_view params = s.substr(paramStart, i - paramStart);
  if (i < end && s[i] == '$' && IsRxvtShifted(params))
    return Complete(i + 1, DecodeCsi(params, {}, '$'));
  const std::size_t intermediateStart = i;
  while (i < end && IsIntermediate(s[i])) ++i;
  if (i == KeyDecoder::kMaxSequence) return Complete(i, Ignored());
  if (i == s.size()) return Incomplete();
  // A control or non-ASCII byte breaks the sequence off; that byte is decoded on its own.
  if (!IsFinal(s[i])) return Complete(i, Ignored());
  return Complete(i + 1,
                  DecodeCsi(params, s.substr(intermediateStart, i - intermediateStart), s[i]));
}

Scan ScanSs3(std::string_view s) {
  std::size_t i = 2;
  const std::size_t end = s.size() < KeyDecoder::kMaxSequence ? s.size() : KeyDecoder::kMaxSequence;
  while (i < end && s[i] >= '0' && s[i] <= '9') ++i;
  if (i == KeyDecoder::kMaxSequence) return Complete(i, Ignored());
  if (i == s.size()) return Incomplete();
  const bool hasModifier = i > 2;
  const char f = s[i];
  if (!IsFinal(f)) return hasModifier ? Complete(i, Ignored()) : Complete(2, AltKey('O'));
  int modifiers = 0;
  if (hasModifier) {
    const std::optional<std::vector<int>> numbers = Numbers(s.substr(2, i - 2));
    modifiers = ModifiersOf(numbers->front());
  }
  if (const std::optional<NamedKey> key = CursorLetter(f); key && f != 'Z') {
    return Complete(i + 1, Named(*key, modifiers));
  }
  if (f >= 'a' && f <= 'd') {  // rxvt Ctrl+arrows
    static constexpr NamedKey kArrows[] = {NamedKey::kUp, NamedKey::kDown, NamedKey::kRight,
                                           NamedKey::kLeft};
    return Complete(
        i + 1, Named(kArrows[f - 'a'], modifiers == kNotAModifier ? modifiers : modifiers | kCtrl));
  }
  // The numeric keypad in application mode gives its characters.
  static constexpr std::string_view kKeypad = "*+,-./0123456789";
  if (!hasModifier && f >= 'j' && f <= 'y') return Complete(i + 1, CharacterKey(kKeypad[f - 'j']));
  if (!hasModifier && f == 'M') return Complete(i + 1, CharacterKey('\r'));
  if (!hasModifier && f == 'X') return Complete(i + 1, CharacterKey('='));
  return Complete(i + 1, Ignored());
}

// OSC: up to BEL or ST (Esc \). An Esc that starts anything else ends it early.
Scan ScanOsc(std::string_view s) {
  const std::size_t limit = KeyDecoder::kMaxStringSequence;
  for (std::size_t i = 2; i < s.size() && i < limit; ++i) {
    if (s[i] == '\a') return Complete(i + 1, Report());
    if (s[i] == kEsc) {
      if (i + 1 == s.size()) return Incomplete();
      return s[i + 1] == '\\' ? Complete(i + 2, Report()) : Complete(i, Report());
    }
  }
  return s.size() >= limit ? Complete(limit, Report()) : Incomplete();
}

Scan ScanFront(std::string_view s) {
  if (s[0] != kEsc) return Complete(1, PlainByte(static_cast<unsigned char>(s[0])));
  if (s.size() == 1) return Incomplete();
  switch (s[1]) {
    case '[':
      return ScanCsi(s);
    case 'O':
      return ScanSs3(s);
    case ']':
      return ScanOsc(s);
    case kEsc: {
      if (s.size() == 2) return Incomplete();
      if (s[2] != '[' && s[2] != 'O') return Complete(1, CharacterKey(27));
      // Alt with a key that sends a sequence of its own.
      Scan inner = ScanFront(s.substr(1));
      return inner.complete ? Complete(inner.length + 1, Ignored()) : Incomplete();
    }
    default:
      return Complete(2, AltKey(static_cast<unsigned char>(s[1])));
  }
}

// The Esc timeout passed with an incomplete sequence at the front.
Scan DecideTimedOut(std::string_view s) {
  if (s.size() == 1 || (s.size() == 2 && s[1] == kEsc)) return Complete(1, CharacterKey(27));
  if (s.size() == 2 && s[1] == 'O') return Complete(2, AltKey('O'));
  return Complete(s.size(), Ignored());
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes) {
  if (bytes.empty()) return;
  buffer_.append(bytes);
  freshBytes_ = true;
}

KeyEvent KeyDecoder::NextKey(KeyClock::time_point now) {
  if (Empty()) {
    waitingSince_.reset();
    return {};
  }
  const std::string_view held(buffer_.data() + start_, buffer_.size() - start_);
  Scan scan = ScanFront(held);
  if (scan.complete) {
    Consume(scan.length);
    waitingSince_.reset();
    return scan.event;
  }
  // The wait restarts whenever new bytes came: the timeout is a silence.
  if (!waitingSince_ || freshBytes_) {
    waitingSince_ = now;
    freshBytes_ = false;
  }
  if (now - *waitingSince_ < kEscTimeout) return {};
  scan = DecideTimedOut(held);
  Consume(scan.length);  // what is left waited just as long
  return scan.event;
}

std::optional<KeyClock::duration> KeyDecoder::TimeUntilDecision(KeyClock::time_point now) const {
  if (Empty() || !waitingSince_) return std::nullopt;
  if (freshBytes_) return kEscTimeout;
  const KeyClock::duration left = *waitingSince_ + kEscTimeout - now;
  return left > KeyClock::duration::zero() ? left : KeyClock::duration::zero();
}

bool KeyDecoder::HoldsUnfinishedKey() const {
  if (Empty()) return false;
  return !ScanFront(std::string_view(buffer_.data() + start_, buffer_.size() - start_)).complete;
}

void KeyDecoder::Clear() {
  buffer_.clear();
  start_ = 0;
  freshBytes_ = false;
  waitingSince_.reset();
}

void KeyDecoder::Consume(std::size_t length) {
  start_ += length;
  if (start_ >= buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  } else if (start_ > 4096) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
}

}  // namespace tavlo::console
