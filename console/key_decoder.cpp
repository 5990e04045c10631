#include "console/key_decoder.h"

#include <vector>

#include "console/key_table.h"

// Finds where each thing the terminal sends ends and what it is: a key, an
// ignored key or a report. Which key a sequence is, and the list of what is
// ignored or a report, is in console/key_table.h.

namespace tavlo::console {
namespace {

constexpr char kEsc = '\x1b';

// What a modifier parameter that names no modifiers gives: no key of the table.
constexpr int kNotAModifier = -1;

using keys::kBare;
using keys::kCsi;
using keys::kCtrl;
using keys::kLetterForm;
using keys::kLinux;
using keys::kShift;
using keys::kSs3;
using keys::SequenceKey;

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
  const int code = keys::ScanCode(*row, modifiers);
  return code != 0 ? ScanKey(code) : Ignored();
}

KeyEvent PlainByte(unsigned char c) {
  if (c == 0) return ScanKey(3);          // Ctrl+2
  if (c == 0x7f) return CharacterKey(8);  // the Backspace key sends DEL
  return CharacterKey(c);
}

// Alt with a letter, a digit, '-' or '='; every other Alt key is ignored.
KeyEvent AltKey(unsigned char c) {
  const int code = keys::AltScanCode(static_cast<char>(c));
  return code != 0 ? ScanKey(code) : Ignored();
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
  const SequenceKey* row = keys::FindSequence(kCsi, numbers[0], '~');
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
    if (const SequenceKey* row = keys::FindSequence(kCsi, kBare, final))
      return SequenceEvent(row, 0);
  } else if (numbers.size() <= 2) {
    if (const SequenceKey* row = keys::FindSequence(kCsi, numbers[0], final))
      return SequenceEvent(row, numbers.size() == 2 ? ModifiersOf(numbers[1]) : 0);
  }
  if (const SequenceKey* row = keys::FindSequence(kCsi, kLetterForm, final))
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
    return Complete(4, SequenceEvent(keys::FindSequence(kLinux, kLetterForm, f), 0));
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
  if (const SequenceKey* row = keys::FindSequence(kSs3, kLetterForm, f))
    return Complete(i + 1, SequenceEvent(row, modifiers));
  if (const std::optional<char> keypad = keys::KeypadCharacter(f); !hasModifier && keypad)
    return Complete(i + 1, CharacterKey(static_cast<unsigned char>(*keypad)));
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
