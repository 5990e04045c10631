#include "console/key_decoder.h"

#include <algorithm>
#include <array>
#include <vector>

// From terminal bytes to the game's key strings. CSI is Esc [, SS3 is Esc O;
// m is the modifier parameter 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta, taken as
// Alt). The keys with sequences of their own are in the table below, one
// row per sequence; the rest:
//
//   bytes                                key
//   1..255 (not Esc)                     that character (127 -> 8, Backspace)
//   0                                    Ctrl+2: 0,3
//   Esc + letter (either case), digit,   Alt with it: 16..25 30..38 44..50,
//     - or =                               120..131
//   SS3 p..y j..o X M (keypad in         the keypad's character: 0..9 * + , - . / = CR
//     application mode)
//   Esc alone for kEscTimeout            Esc: 27
//   Esc O alone for kEscTimeout          Alt+O: 24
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

// Modifier bits as terminals number them, after subtracting one.
constexpr int kShift = 1;
constexpr int kAlt = 2;
constexpr int kCtrl = 4;
constexpr int kMeta = 8;
constexpr int kNotAModifier = -1;

// How a sequence names its key: CSI or SS3 (or the Linux console's CSI [),
// a number (the first parameter, as in CSI n ~), and the final byte.
enum class Introducer { kCsi, kSs3, kLinuxCsi };
// Number of the letter forms X, 1;m X (CSI) and m X (SS3).
constexpr int kLetterForm = -1;
// Number of a CSI X without any parameter; the letter forms match it too.
constexpr int kBare = -2;

// A key's scan codes alone and with one modifier; 0: not reported. The
// cursor block gives its plain code with Shift, as on the PC keyboard.
struct KeyCodes {
  int plain;
  int shift;
  int ctrl;
  int alt;
};

struct SequenceKey {
  Introducer introducer;
  int number;
  char final;
  int addedModifiers;  // the modifier the sequence itself stands for
  KeyCodes codes;      // of the key it is
};

constexpr Introducer kCsi = Introducer::kCsi;
constexpr Introducer kSs3 = Introducer::kSs3;
constexpr Introducer kLinux = Introducer::kLinuxCsi;

// One row per sequence, with the codes of its key (plain, Shift, Ctrl, Alt).
// The first row that matches wins. CSI n$ and CSI n^ (rxvt) are the CSI n~
// rows with Shift and with Ctrl.
// clang-format off
constexpr std::array kSequenceKeys = std::to_array<SequenceKey>({
    // sequence               added     plain Shift Ctrl Alt   key
    // Cursor keys, Home and End: xterm's normal and application modes.
    {kCsi,  kLetterForm, 'A', 0,      { 72,  72,   0,   0}},  // Up
    {kCsi,  kLetterForm, 'B', 0,      { 80,  80,   0,   0}},  // Down
    {kCsi,  kLetterForm, 'C', 0,      { 77,  77, 116,   0}},  // Right
    {kCsi,  kLetterForm, 'D', 0,      { 75,  75, 115,   0}},  // Left
    {kCsi,  kLetterForm, 'H', 0,      { 71,  71, 119,   0}},  // Home
    {kCsi,  kLetterForm, 'F', 0,      { 79,  79, 117,   0}},  // End
    {kSs3,  kLetterForm, 'A', 0,      { 72,  72,   0,   0}},  // Up
    {kSs3,  kLetterForm, 'B', 0,      { 80,  80,   0,   0}},  // Down
    {kSs3,  kLetterForm, 'C', 0,      { 77,  77, 116,   0}},  // Right
    {kSs3,  kLetterForm, 'D', 0,      { 75,  75, 115,   0}},  // Left
    {kSs3,  kLetterForm, 'H', 0,      { 71,  71, 119,   0}},  // Home
    {kSs3,  kLetterForm, 'F', 0,      { 79,  79, 117,   0}},  // End
    // st's Delete and Insert; its CSI P comes before F1's letter form.
    {kCsi,  kBare,       'P', 0,      { 83,  83,   0,   0}},  // Del
    {kCsi,  4,           'h', 0,      { 82,  82,   0,   0}},  // Ins
    // F1 to F4: SS3 alone, CSI 1;m with modifiers.
    {kSs3,  kLetterForm, 'P', 0,      { 59,  84,  94, 104}},  // F1
    {kSs3,  kLetterForm, 'Q', 0,      { 60,  85,  95, 105}},  // F2
    {kSs3,  kLetterForm, 'R', 0,      { 61,  86,  96, 106}},  // F3
    {kSs3,  kLetterForm, 'S', 0,      { 62,  87,  97, 107}},  // F4
    {kCsi,  kLetterForm, 'P', 0,      { 59,  84,  94, 104}},  // F1
    {kCsi,  kLetterForm, 'Q', 0,      { 60,  85,  95, 105}},  // F2
    {kCsi,  kLetterForm, 'R', 0,      { 61,  86,  96, 106}},  // F3
    {kCsi,  kLetterForm, 'S', 0,      { 62,  87,  97, 107}},  // F4
    {kCsi,  kLetterForm, 'Z', 0,      { 15,  15,   0,   0}},  // ShiftTab
    // rxvt: Shift with the arrows as CSI a..d, Ctrl as SS3 a..d.
    {kCsi,  kBare,       'a', kShift, { 72,  72,   0,   0}},  // Up
    {kCsi,  kBare,       'b', kShift, { 80,  80,   0,   0}},  // Down
    {kCsi,  kBare,       'c', kShift, { 77,  77, 116,   0}},  // Right
    {kCsi,  kBare,       'd', kShift, { 75,  75, 115,   0}},  // Left
    {kSs3,  kLetterForm, 'a', kCtrl,  { 72,  72,   0,   0}},  // Up
    {kSs3,  kLetterForm, 'b', kCtrl,  { 80,  80,   0,   0}},  // Down
    {kSs3,  kLetterForm, 'c', kCtrl,  { 77,  77, 116,   0}},  // Right
    {kSs3,  kLetterForm, 'd', kCtrl,  { 75,  75, 115,   0}},  // Left
    // VT220 numbered keys; 7 and 8 are rxvt's Home and End.
    {kCsi,  1,           '~', 0,      { 71,  71, 119,   0}},  // Home
    {kCsi,  2,           '~', 0,      { 82,  82,   0,   0}},  // Ins
    {kCsi,  3,           '~', 0,      { 83,  83,   0,   0}},  // Del
    {kCsi,  4,           '~', 0,      { 79,  79, 117,   0}},  // End
    {kCsi,  5,           '~', 0,      { 73,  73, 132,   0}},  // PgUp
    {kCsi,  6,           '~', 0,      { 81,  81, 118,   0}},  // PgDn
    {kCsi,  7,           '~', 0,      { 71,  71, 119,   0}},  // Home
    {kCsi,  8,           '~', 0,      { 79,  79, 117,   0}},  // End
    {kCsi,  11,          '~', 0,      { 59,  84,  94, 104}},  // F1
    {kCsi,  12,          '~', 0,      { 60,  85,  95, 105}},  // F2
    {kCsi,  13,          '~', 0,      { 61,  86,  96, 106}},  // F3
    {kCsi,  14,          '~', 0,      { 62,  87,  97, 107}},  // F4
    {kCsi,  15,          '~', 0,      { 63,  88,  98, 108}},  // F5
    {kCsi,  17,          '~', 0,      { 64,  89,  99, 109}},  // F6
    {kCsi,  18,          '~', 0,      { 65,  90, 100, 110}},  // F7
    {kCsi,  19,          '~', 0,      { 66,  91, 101, 111}},  // F8
    {kCsi,  20,          '~', 0,      { 67,  92, 102, 112}},  // F9
    {kCsi,  21,          '~', 0,      { 68,  93, 103, 113}},  // F10
    {kCsi,  23,          '~', 0,      {133, 135, 137, 139}},  // F11
    {kCsi,  24,          '~', 0,      {134, 136, 138, 140}},  // F12
    // F13 to F20, which the Linux console and rxvt send for Shift+F3..F10.
    {kCsi,  25,          '~', kShift, { 61,  86,  96, 106}},  // F3
    {kCsi,  26,          '~', kShift, { 62,  87,  97, 107}},  // F4
    {kCsi,  28,          '~', kShift, { 63,  88,  98, 108}},  // F5
    {kCsi,  29,          '~', kShift, { 64,  89,  99, 109}},  // F6
    {kCsi,  31,          '~', kShift, { 65,  90, 100, 110}},  // F7
    {kCsi,  32,          '~', kShift, { 66,  91, 101, 111}},  // F8
    {kCsi,  33,          '~', kShift, { 67,  92, 102, 112}},  // F9
    {kCsi,  34,          '~', kShift, { 68,  93, 103, 113}},  // F10
    // The Linux console's F1 to F5: CSI [ A..E.
    {kLinux, kLetterForm, 'A', 0,      { 59,  84,  94, 104}},  // F1
    {kLinux, kLetterForm, 'B', 0,      { 60,  85,  95, 105}},  // F2
    {kLinux, kLetterForm, 'C', 0,      { 61,  86,  96, 106}},  // F3
    {kLinux, kLetterForm, 'D', 0,      { 62,  87,  97, 107}},  // F4
    {kLinux, kLetterForm, 'E', 0,      { 63,  88,  98, 108}},  // F5
});
// clang-format on

// Alt with a key of these rows gives the row's first code plus the key's place.
struct AltRow {
  std::string_view keys;
  int firstCode;
};
constexpr std::array kAltRows = std::to_array<AltRow>({
    {"QWERTYUIOP", 16},
    {"ASDFGHJKL", 30},
    {"ZXCVBNM", 44},
    {"1234567890-=", 120},
});

// The numeric keypad in application mode: SS3 j..y give these characters.
constexpr std::string_view kKeypadFrom = "jklmnopqrstuvwxyMX";
constexpr std::string_view kKeypadGives = "*+,-./0123456789\r=";

const SequenceKey* FindSequence(Introducer introducer, int number, char final) {
  const auto* row = std::find_if(kSequenceKeys.begin(), kSequenceKeys.end(), [&](const auto& key) {
    if (key.introducer != introducer || key.final != final) return false;
    if (key.number == kLetterForm) return number == kLetterForm || number == kBare;
    return key.number == number;
  });
  return row == kSequenceKeys.end() ? nullptr : row;
}

KeyEvent CharacterKey(unsigned char c) {
  return {KeyEventKind::kKey, std::string(1, static_cast<char>(c))};
}
KeyEvent ScanKey(int code) {
  return {KeyEventKind::kKey, std::string{'\0', static_cast<char>(code)}};
}
KeyEvent Ignored() { return {KeyEventKind::kIgnored, {}}; }
KeyEvent Report() { return {KeyEventKind::kReport, {}}; }

// The key of a table row with the modifiers the bytes gave, or ignored when
// the game's table has no code for that combination.
KeyEvent SequenceEvent(const SequenceKey* row, int modifiers) {
  if (row == nullptr || modifiers == kNotAModifier) return Ignored();
  modifiers |= row->addedModifiers;
  if (modifiers & kMeta) modifiers = (modifiers & ~kMeta) | kAlt;
  const KeyCodes& codes = row->codes;
  int code = 0;
  switch (modifiers) {
    case 0:
      code = codes.plain;
      break;
    case kShift:
      code = codes.shift;
      break;
    case kCtrl:
      code = codes.ctrl;
      break;
    case kAlt:
      code = codes.alt;
      break;
    default:
      break;
  }
  return code != 0 ? ScanKey(code) : Ignored();
}

KeyEvent PlainByte(unsigned char c) {
  if (c == 0) return ScanKey(3);          // Ctrl+2
  if (c == 0x7f) return CharacterKey(8);  // the Backspace key sends DEL
  return CharacterKey(c);
}

// Alt with a letter, a digit, '-' or '='; every other Alt key is ignored.
KeyEvent AltKey(unsigned char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
  for (const AltRow& row : kAltRows) {
    const std::size_t at = row.keys.find(static_cast<char>(c));
    if (at != std::string_view::npos) return ScanKey(row.firstCode + static_cast<int>(at));
  }
  return Ignored();
}

// What the front of the held bytes is. A decision never depends on bytes
// beyond the ones it takes, so that the same bytes give the same keys
// however they were split across reads.
struct Scan {
  bool complete = false;
  std::size_t length = 0;  // bytes taken when complete
  KeyEvent event;
  // What follows when the sequence reached the size limit unfinished.
  KeyDecoder::Skipping rest = KeyDecoder::Skipping::kNothing;
};

Scan Incomplete() { return {}; }
Scan Complete(std::size_t length, KeyEvent event) {
  return {true, length, std::move(event), KeyDecoder::Skipping::kNothing};
}
// An unfinished sequence at the size limit: ignored, and its rest skipped.
Scan Overlong(KeyDecoder::Skipping rest) {
  return {true, KeyDecoder::kMaxSequence, Ignored(), rest};
}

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

// "CSI X" or "CSI 1;m X": the modifiers, or kNotAModifier for another form.
int LetterFormModifiers(const std::vector<int>& numbers) {
  if (numbers.empty()) return 0;
  if (numbers.size() == 1) return numbers[0] <= 1 ? 0 : kNotAModifier;
  if (numbers.size() == 2 && numbers[0] <= 1) return ModifiersOf(numbers[1]);
  return kNotAModifier;
}

// CSI n ~, and rxvt's CSI n $ (Shift) and CSI n ^ (Ctrl).
KeyEvent NumberedKey(const std::vector<int>& numbers, char final) {
  if (numbers.empty() || numbers.size() > 2) return Ignored();
  if (numbers[0] == 200 || numbers[0] == 201) return Report();  // paste markers
  const SequenceKey* row = FindSequence(kCsi, numbers[0], '~');
  if (final == '^') return numbers.size() == 1 ? SequenceEvent(row, kCtrl) : Ignored();
  if (final == '$') return SequenceEvent(row, kShift);
  return SequenceEvent(row, numbers.size() == 2 ? ModifiersOf(numbers[1]) : 0);
}

// CSI finals that are no key: replies and reports.
KeyEvent OtherCsi(bool bare, char final) {
  switch (final) {
    case 'c':
      return bare ? Ignored() : Report();  // device attributes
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

KeyEvent DecodeCsi(std::string_view params, std::string_view intermediates, char final) {
  if (!intermediates.empty()) return Report();
  if (!params.empty() && params[0] >= 0x3c) return Report();  // private marker < = > ?
  const std::optional<std::vector<int>> parsed = Numbers(params);
  if (!parsed) return Ignored();
  const std::vector<int>& numbers = *parsed;
  if (final == '~' || final == '^' || final == '$') return NumberedKey(numbers, final);
  // A cursor position report looks like F3 with modifiers; a row other than 1 tells it apart.
  if (final == 'R' && numbers.size() == 2 && numbers[0] > 1) return Report();
  if (numbers.empty()) {
    if (const SequenceKey* row = FindSequence(kCsi, kBare, final)) return SequenceEvent(row, 0);
  } else if (numbers.size() <= 2) {
    if (const SequenceKey* row = FindSequence(kCsi, numbers[0], final))
      return SequenceEvent(row, numbers.size() == 2 ? ModifiersOf(numbers[1]) : 0);
  }
  if (const SequenceKey* row = FindSequence(kCsi, kLetterForm, final))
    return SequenceEvent(row, LetterFormModifiers(numbers));
  return OtherCsi(numbers.empty(), final);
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
    if (!IsFinal(f)) return Complete(3, Ignored());
    return Complete(4, SequenceEvent(FindSequence(kLinux, kLetterForm, f), 0));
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
  if (i == KeyDecoder::kMaxSequence) {
    return Overlong(i == intermediateStart ? KeyDecoder::Skipping::kCsiParameters
                                           : KeyDecoder::Skipping::kCsiIntermediates);
  }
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
  if (i == KeyDecoder::kMaxSequence) return Overlong(KeyDecoder::Skipping::kSs3Digits);
  if (i == s.size()) return Incomplete();
  const bool hasModifier = i > 2;
  const char f = s[i];
  if (!IsFinal(f)) return hasModifier ? Complete(i, Ignored()) : Complete(2, AltKey('O'));
  int modifiers = 0;
  if (hasModifier) {
    const std::optional<std::vector<int>> numbers = Numbers(s.substr(2, i - 2));
    modifiers = ModifiersOf(numbers->front());
  }
  if (const SequenceKey* row = FindSequence(kSs3, kLetterForm, f))
    return Complete(i + 1, SequenceEvent(row, modifiers));
  if (const std::size_t at = kKeypadFrom.find(f); !hasModifier && at != std::string_view::npos)
    return Complete(i + 1, CharacterKey(static_cast<unsigned char>(kKeypadGives[at])));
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

void KeyDecoder::Feed(std::string_view bytes, std::optional<KeyClock::time_point> arrived) {
  if (bytes.empty()) return;
  // The rest of an overlong sequence is dropped as it comes, however long.
  if (Empty()) bytes.remove_prefix(Skip(bytes));
  buffer_.append(bytes);
  // Of bytes with no known arrival, the silence counts from the next NextKey.
  freshBytes_ = !arrived;
  if (arrived) waitingSince_ = arrived;
}

std::size_t KeyDecoder::Skip(std::string_view bytes) {
  std::size_t taken = 0;
  while (skipping_ != Skipping::kNothing && taken < bytes.size()) {
    const char c = bytes[taken];
    if (skipping_ == Skipping::kSs3Digits
            ? c >= '0' && c <= '9'
            : skipping_ == Skipping::kCsiParameters && IsParameter(c)) {
      ++taken;
    } else if (skipping_ != Skipping::kSs3Digits && IsIntermediate(c)) {
      skipping_ = Skipping::kCsiIntermediates;
      ++taken;
    } else {
      if (IsFinal(c)) ++taken;
      skipping_ = Skipping::kNothing;
    }
  }
  return taken;
}

KeyEvent KeyDecoder::NextKey(KeyClock::time_point now) {
  if (skipping_ != Skipping::kNothing) {
    Consume(Skip(std::string_view(buffer_).substr(start_)));
    if (skipping_ != Skipping::kNothing) {
      // All held bytes were taken; like a sequence start, the rest of the
      // sequence may come until the input falls silent for the Esc timeout.
      if (!SilentForTimeout(now)) return {};
      skipping_ = Skipping::kNothing;  // it was reported as ignored already
    }
    waitingSince_.reset();
  }
  if (Empty()) {
    waitingSince_.reset();
    return {};
  }
  const std::string_view held(buffer_.data() + start_, buffer_.size() - start_);
  Scan scan = ScanFront(held);
  if (scan.complete) {
    Consume(scan.length);
    waitingSince_.reset();
    skipping_ = scan.rest;
    if (skipping_ != Skipping::kNothing) Consume(Skip(std::string_view(buffer_).substr(start_)));
    return scan.event;
  }
  if (!SilentForTimeout(now)) return {};
  scan = DecideTimedOut(held);
  Consume(scan.length);  // what is left waited just as long
  return scan.event;
}

bool KeyDecoder::SilentForTimeout(KeyClock::time_point now) {
  // The wait restarts whenever new bytes came: the timeout is a silence.
  if (!waitingSince_ || freshBytes_) {
    waitingSince_ = now;
    freshBytes_ = false;
  }
  return now - *waitingSince_ >= kEscTimeout;
}

std::optional<KeyClock::duration> KeyDecoder::TimeUntilDecision(KeyClock::time_point now) const {
  if ((Empty() && skipping_ == Skipping::kNothing) || !waitingSince_) return std::nullopt;
  if (freshBytes_) return kEscTimeout;
  const KeyClock::duration left = *waitingSince_ + kEscTimeout - now;
  return left > KeyClock::duration::zero() ? left : KeyClock::duration::zero();
}

bool KeyDecoder::HoldsUnfinishedKey() const {
  if (skipping_ != Skipping::kNothing) return true;  // its rest belongs to it
  if (Empty()) return false;
  return !ScanFront(std::string_view(buffer_.data() + start_, buffer_.size() - start_)).complete;
}

void KeyDecoder::Clear() {
  buffer_.clear();
  start_ = 0;
  skipping_ = Skipping::kNothing;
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
