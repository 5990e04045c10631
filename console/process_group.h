#pragma once
// Whether the program's process group is orphaned: no member has a parent
// in another group of the same session, so no shell of that session can
// bring it to the foreground or continue it. A job left in the background of
// a shell that has exited is one: its members' parents are gone, and they
// now belong to whoever adopts orphans, outside the session. One member whose
// parent is that shell, or another process of the session outside the
// group, is enough to keep the group its own: the program's own parent
// alone does not tell.
#include <sys/types.h>

#include <functional>
#include <optional>
#include <vector>

namespace tavlo::console {

// What decides orphaning about one process.
struct ProcessLinks {
  pid_t parent = 0;  // 0: not known (outside the program's view)
  pid_t group = 0;
  pid_t session = 0;
};

// The links of a process; nothing when it cannot be looked at (gone).
using ProcessLookup = std::function<std::optional<ProcessLinks>(pid_t)>;
// Every process there is to look at.
using ProcessList = std::function<std::vector<pid_t>()>;

// Decides for the group of one process. Its own parent is looked at first,
// then the member that held the group last time, and only when neither
// does, every process: that look is costly, and the question is asked
// again and again while the program is in the background. Anything that
// cannot be told (a member's parent outside the program's view or gone this
// moment, no member with a parent outside the group) counts as not
// orphaned.
class OrphanCheck {
 public:
  OrphanCheck(ProcessLookup lookup, ProcessList processes);
  bool GroupOrphaned(pid_t self);

 private:
  enum class Verdict { kHolds, kDoesNotHold, kUnknown };
  // Whether `member` has a parent in another group of its session.
  Verdict Holds(const ProcessLinks& member) const;
  bool NoMemberHolds(const ProcessLinks& self);

  ProcessLookup lookup_;
  ProcessList processes_;
  pid_t witness_ = 0;  // the member that held the group at the last look
};

// The same for this process, from the kernel's account.
bool OwnGroupOrphaned();

}  // namespace tavlo::console
