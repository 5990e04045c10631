// The one place that reads the terminfo database, through ncurses' libtinfo.
// Kept apart from the rest because <term.h> defines a macro for every
// capability name.
#include <term.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "console/heap_room.h"
#include "console/terminfo.h"

namespace tavlo::console {
namespace {

// Capability names as the library takes them (it wants char*, not const).
char kColorsName[] = "colors";
char kRgbName[] = "RGB";
char kTcName[] = "Tc";
char kCursorAddressName[] = "cup";

// Whether the entry has the string capability. tigetstr answers nothing
// for an absent one, (char*)-1 for a name that is no string capability.
bool HasString(char* name) {
  const char* value = tigetstr(name);
  return value != nullptr && reinterpret_cast<std::intptr_t>(value) != -1;
}

// More than the library takes for an entry, however large (the format caps
// one at 32 KB): it does not check its allocations.
constexpr std::size_t kLookUpHeapBytes = 64 * 1024;

// RGB is a flag in most entries, but a number or a string in some.
bool HasDirectColor() {
  if (tigetflag(kRgbName) > 0 || tigetflag(kTcName) > 0) return true;
  return tigetnum(kRgbName) > 0 || HasString(kRgbName);
}

// Reads the entry for `term` into the library's current terminal; false
// when there is none, or no heap room to read it in (then as if there were
// no entry: the colours follow the name). With somewhere to put the error,
// a missing entry is reported here and nothing is printed; 0 is success (OK
// of the curses header, not included here for its many macros).
bool LoadEntry(const char* term) {
  if (term == nullptr || *term == '\0' || !HeapHasRoom(kLookUpHeapBytes)) return false;
  int error = 0;
  return setupterm(term, STDOUT_FILENO, &error) == 0;
}

void UnloadEntry() {
  del_curterm(cur_term);
  cur_term = nullptr;
}

}  // namespace

TerminfoColors LookUpTerminfo(const char* term) {
  TerminfoColors entry;
  if (!LoadEntry(term)) return entry;
  entry.found = true;
  const int count = tigetnum(kColorsName);
  entry.colorCount = count > 0 ? count : -1;
  entry.direct = HasDirectColor();
  UnloadEntry();
  return entry;
}

CursorMoves LookUpCursorMoves(const char* term) {
  if (!LoadEntry(term)) return CursorMoves::kUnknown;
  const bool moves = HasString(kCursorAddressName);
  UnloadEntry();
  return moves ? CursorMoves::kYes : CursorMoves::kNo;
}

}  // namespace tavlo::console
