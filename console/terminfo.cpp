// The one place that reads the terminfo database, through ncurses' libtinfo.
// Kept apart from the rest because <term.h> defines a macro for every
// capability name.
#include <term.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "console/colors.h"
#include "console/heap_room.h"

namespace tavlo::console {
namespace {

// Capability names as the library takes them (it wants char*, not const).
char kColorsName[] = "colors";
char kRgbName[] = "RGB";
char kTcName[] = "Tc";

// More than the library takes for an entry, however large (the format caps
// one at 32 KB): it does not check its allocations.
constexpr std::size_t kLookUpHeapBytes = 64 * 1024;

// RGB is a flag in most entries, but a number or a string in some.
bool HasDirectColor() {
  if (tigetflag(kRgbName) > 0 || tigetflag(kTcName) > 0) return true;
  if (tigetnum(kRgbName) > 0) return true;
  // tigetstr answers (char*)-1 for a name that is no string capability.
  const char* rgb = tigetstr(kRgbName);
  return rgb != nullptr && reinterpret_cast<std::intptr_t>(rgb) != -1;
}

}  // namespace

TerminfoColors LookUpTerminfo(const char* term) {
  TerminfoColors entry;
  // Without the room, as if there were no entry: colours by the name.
  if (term == nullptr || *term == '\0' || !HeapHasRoom(kLookUpHeapBytes)) return entry;
  int error = 0;
  // With somewhere to put the error, a missing entry is reported here and
  // nothing is printed; 0 is success (OK of the curses header, not included
  // here for its many macros).
  if (setupterm(term, STDOUT_FILENO, &error) != 0) return entry;
  entry.found = true;
  const int count = tigetnum(kColorsName);
  entry.colorCount = count > 0 ? count : -1;
  entry.direct = HasDirectColor();
  del_curterm(cur_term);
  cur_term = nullptr;
  return entry;
}

}  // namespace tavlo::console
