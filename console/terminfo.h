#pragma once
// What the terminfo database says of a terminal: its colours and whether it
// can move the cursor.

namespace tavlo::console {

// What a terminal's terminfo entry says about its colours.
struct TerminfoColors {
  bool found = false;   // false: no entry for the name (nothing else is known)
  int colorCount = -1;  // the `colors` number; -1 when the entry has none
  bool direct = false;  // the RGB or Tc extended capability: 24-bit colour
  friend bool operator==(const TerminfoColors&, const TerminfoColors&) = default;
};

// The entry's colour capabilities, read through the system's terminfo
// library; nothing is written anywhere when there is none.
TerminfoColors LookUpTerminfo(const char* term);

// What a terminal's terminfo entry says about moving the cursor.
enum class CursorMoves {
  kUnknown,  // no entry for the name, or no name
  kYes,
  kNo,  // no cursor addressing, or a hardcopy or generic terminal
};

// The entry's cursor addressing, read through the system's terminfo library.
CursorMoves LookUpCursorMoves(const char* term);

}  // namespace tavlo::console
