#pragma once
// Whether the program's process group is orphaned: no member has a parent
// in another group of the same session, so no shell of that session can
// bring it to the foreground or continue it. A job left in the background of
// a shell that has exited is one: its members' parents are gone, and they
// now belong to whoever adopts orphans, outside the session.
#include <sys/types.h>

#include <functional>
#include <optional>

namespace tavlo::console {

// What decides orphaning about one process.
struct ProcessLinks {
  pid_t parent = 0;  // 0: not known (outside the program's view)
  pid_t group = 0;
  pid_t session = 0;
};

// The links of a process; nothing when it cannot be looked at (gone).
using ProcessLookup = std::function<std::optional<ProcessLinks>(pid_t)>;

// Follows the parents from `self` as long as they are members of its group
// (a script that runs the program, say); the first parent outside the group
// decides: in the same session the group is not orphaned. Anything that
// cannot be told counts as not orphaned.
bool GroupOrphaned(pid_t self, const ProcessLookup& lookup);

// The same for this process, from the kernel's account.
bool OwnGroupOrphaned();

}  // namespace tavlo::console
