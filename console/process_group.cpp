#include "console/process_group.h"

#include <unistd.h>

#include <cstdio>

namespace tavlo::console {
namespace {

// A chain of parents in one group is short; this only bounds a lookup that
// keeps answering (pids reused while it climbs).
constexpr int kLongestChain = 64;

// The parent of another process, from /proc; 0 when it cannot be read.
pid_t ParentOf(pid_t pid) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  std::FILE* file = std::fopen(path, "re");
  if (file == nullptr) return 0;
  // pid (name) state parent: the name may hold blanks and parentheses, so
  // the fields are counted from its last parenthesis.
  char line[512];
  const bool read = std::fgets(line, sizeof line, file) != nullptr;
  std::fclose(file);
  if (!read) return 0;
  const char* afterName = nullptr;
  for (const char* c = line; *c != '\0'; ++c)
    if (*c == ')') afterName = c + 1;
  int parent = 0;
  if (afterName == nullptr || std::sscanf(afterName, " %*c %d", &parent) != 1) return 0;
  return parent;
}

std::optional<ProcessLinks> LinksOf(pid_t pid) {
  const pid_t group = getpgid(pid);
  const pid_t session = getsid(pid);
  if (group < 0 || session < 0) return std::nullopt;
  const pid_t parent = pid == getpid() ? getppid() : ParentOf(pid);
  return ProcessLinks{parent, group, session};
}

}  // namespace

bool GroupOrphaned(pid_t self, const ProcessLookup& lookup) {
  const std::optional<ProcessLinks> own = lookup(self);
  if (!own) return false;
  ProcessLinks member = *own;
  for (int depth = 0; depth < kLongestChain; ++depth) {
    if (member.parent <= 0) return false;
    const std::optional<ProcessLinks> parent = lookup(member.parent);
    if (!parent) return false;  // gone this moment: the next look tells
    if (parent->group != own->group) return parent->session != own->session;
    member = *parent;
  }
  return false;
}

bool OwnGroupOrphaned() { return GroupOrphaned(getpid(), LinksOf); }

}  // namespace tavlo::console
