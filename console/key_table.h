#pragma once
#include <optional>

// Which key the bytes a terminal sends stand for. CSI is Esc [, SS3 is Esc O;
// m is the modifier parameter 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta, taken as
// Alt). The keys with sequences of their own are in the table in
// key_table.cpp, one row per sequence; the rest:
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
//
// The key decoder (key_decoder.cpp) finds where a sequence ends and what it
// is; this table says which key it is.

namespace tavlo::console::keys {

// Modifier bits as terminals number them, after subtracting one.
constexpr int kShift = 1;
constexpr int kAlt = 2;
constexpr int kCtrl = 4;
constexpr int kMeta = 8;

// How a sequence names its key: CSI or SS3 (or the Linux console's CSI [),
// a number (the first parameter, as in CSI n ~), and the final byte.
enum class Introducer { kCsi, kSs3, kLinuxCsi };
constexpr Introducer kCsi = Introducer::kCsi;
constexpr Introducer kSs3 = Introducer::kSs3;
constexpr Introducer kLinux = Introducer::kLinuxCsi;
// Number of the letter forms X, 1;m X (CSI) and m X (SS3).
constexpr int kLetterForm = -1;
// Number of a CSI X without any parameter; the letter forms match it too.
constexpr int kBare = -2;

// A row of the table: one sequence and the key it is.
struct SequenceKey;

// The first row that matches the sequence; nullptr when none does.
const SequenceKey* FindSequence(Introducer introducer, int number, char final);
// The scan code of the row's key with the modifier bits the bytes gave (the
// row may add one of its own); 0 when the game's table has no code for that
// combination.
int ScanCode(const SequenceKey& row, int modifiers);
// The scan code of Alt with a letter (either case), a digit, '-' or '=';
// 0 for any other key.
int AltScanCode(char key);
// The character of the numeric keypad in application mode that SS3 `final`
// stands for, when it is one.
std::optional<char> KeypadCharacter(char final);

}  // namespace tavlo::console::keys
