#include "console/key_table.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace tavlo::console::keys {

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

namespace {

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

}  // namespace

const SequenceKey* FindSequence(Introducer introducer, int number, char final) {
  const auto* row = std::find_if(kSequenceKeys.begin(), kSequenceKeys.end(), [&](const auto& key) {
    if (key.introducer != introducer || key.final != final) return false;
    if (key.number == kLetterForm) return number == kLetterForm || number == kBare;
    return key.number == number;
  });
  return row == kSequenceKeys.end() ? nullptr : row;
}

int ScanCode(const SequenceKey& row, int modifiers) {
  modifiers |= row.addedModifiers;
  if (modifiers & kMeta) modifiers = (modifiers & ~kMeta) | kAlt;
  switch (modifiers) {
    case 0:
      return row.codes.plain;
    case kShift:
      return row.codes.shift;
    case kCtrl:
      return row.codes.ctrl;
    case kAlt:
      return row.codes.alt;
    default:
      return 0;
  }
}

int AltScanCode(char key) {
  if (key >= 'a' && key <= 'z') key = static_cast<char>(key - 'a' + 'A');
  for (const AltRow& row : kAltRows) {
    const std::size_t at = row.keys.find(key);
    if (at != std::string_view::npos) return row.firstCode + static_cast<int>(at);
  }
  return 0;
}

std::optional<char> KeypadCharacter(char final) {
  const std::size_t at = kKeypadFrom.find(final);
  if (at == std::string_view::npos) return std::nullopt;
  return kKeypadGives[at];
}

}  // namespace tavlo::console::keys
