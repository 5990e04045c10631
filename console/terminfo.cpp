// The one place that reads the terminfo database, through ncurses' libtinfo.
// Kept apart from the rest because <term.h> defines a macro for every
// capability name.
#include <term.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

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

void UnloadEntry() {
  if (cur_term != nullptr) del_curterm(cur_term);
  cur_term = nullptr;
}

// Where the library looks for entries, in its order: TERMINFO, the home
// folder's, TERMINFO_DIRS (an empty member standing for the system's), then
// the system's own folders.
constexpr const char* kSystemFolders[] = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};

bool FolderHolds(std::string_view folder, const char* term) {
  if (folder.empty()) {
    for (const char* system : kSystemFolders)
      if (FolderHolds(system, term)) return true;
    return false;
  }
  // An entry lives under its first letter, or that letter's code in hex.
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(term[0]));
  for (const std::string& initial : {std::string(1, term[0]), std::string(hex)}) {
    const std::string path = std::string(folder) + "/" + initial + "/" + term;
    if (access(path.c_str(), R_OK) == 0) return true;
  }
  return false;
}

// Whether the database holds an entry for `term` at all, whatever the
// library makes of it: it answers alike for no entry and for one too
// generic to use.
bool EntryExists(const char* term) {
  if (std::strchr(term, '/') != nullptr) return false;
  if (const char* folder = std::getenv("TERMINFO"); folder != nullptr && FolderHolds(folder, term))
    return true;
  if (const char* home = std::getenv("HOME");
      home != nullptr && FolderHolds(std::string(home) + "/.terminfo", term))
    return true;
  if (const char* list = std::getenv("TERMINFO_DIRS")) {
    for (std::string_view rest = list;;) {
      const std::size_t colon = rest.find(':');
      if (FolderHolds(rest.substr(0, colon), term)) return true;
      if (colon == std::string_view::npos) return false;
      rest.remove_prefix(colon + 1);
    }
  }
  return FolderHolds("", term);
}

enum class Entry {
  kLoaded,   // in the library's current terminal
  kRefused,  // there, but for a terminal the library will not drive
  kMissing,  // none, or no heap room to read it in (then as if there were none)
};

// Reads the entry for `term` into the library's current terminal. The
// library refuses a hardcopy terminal and a generic one (hc, gn), which
// cannot place the cursor either. With somewhere to put the error, nothing
// is printed; 0 is success (OK of the curses header, not included here for
// its many macros), and an error of 1 says that the entry was found.
Entry LoadEntry(const char* term) {
  if (term == nullptr || *term == '\0' || !HeapHasRoom(kLookUpHeapBytes)) return Entry::kMissing;
  int error = 0;
  if (setupterm(term, STDOUT_FILENO, &error) == 0) return Entry::kLoaded;
  UnloadEntry();
  return error == 1 || EntryExists(term) ? Entry::kRefused : Entry::kMissing;
}

}  // namespace

TerminfoColors LookUpTerminfo(const char* term) {
  TerminfoColors entry;
  if (LoadEntry(term) != Entry::kLoaded) return entry;
  entry.found = true;
  const int count = tigetnum(kColorsName);
  entry.colorCount = count > 0 ? count : -1;
  entry.direct = HasDirectColor();
  UnloadEntry();
  return entry;
}

CursorMoves LookUpCursorMoves(const char* term) {
  const Entry loaded = LoadEntry(term);
  if (loaded == Entry::kMissing) return CursorMoves::kUnknown;
  if (loaded == Entry::kRefused) return CursorMoves::kNo;
  const bool moves = HasString(kCursorAddressName);
  UnloadEntry();
  return moves ? CursorMoves::kYes : CursorMoves::kNo;
}

}  // namespace tavlo::console
