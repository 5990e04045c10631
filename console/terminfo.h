#pragma once
// What the terminfo database says of a terminal's colours.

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

}  // namespace tavlo::console
