/*
 * Tells whether a process group is orphaned by comparing the group and session of its members with
 * those of their parents. OrphanCheck sees processes only through the two functions it is given,
 * and remembers a witness between questions to spare the full scan. OwnGroupOrphaned supplies
 * functions based on /proc and system calls, and keeps one check for the life of the process.
 */
#include "console/process_group.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace tavlo::console {
namespace {

// The links of another process, from /proc/PID/stat; nothing when it
// cannot be read (gone).
std::optional<ProcessLinks> LinksFromProc(pid_t pid) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  std::FILE* file = std::fopen(path, "re");
  if (file == nullptr) return std::nullopt;
  // pid (name) state parent group session: the name may hold blanks and
  // parentheses, so the fields are counted from its last parenthesis.
  char line[512];
  const bool read = std::fgets(line, sizeof line, file) != nullptr;
  std::fclose(file);
  if (!read) return std::nullopt;
  const char* afterName = nullptr;
  // In "7 (a) b) S 5 7 5" the last parenthesis is the one after b, which leaves " S 5 7 5": the
  // state is skipped, then parent 5, group 7 and session 5 are read.
  for (const char* c = line; *c != '\0'; ++c)
    if (*c == ')') afterName = c + 1;
  int parent = 0;
  int group = 0;
  int session = 0;
  if (afterName == nullptr ||
      std::sscanf(afterName, " %*c %d %d %d", &parent, &group, &session) != 3)
    return std::nullopt;
  return ProcessLinks{parent, group, session};
}

std::optional<ProcessLinks> LinksOf(pid_t pid) {
  if (pid != getpid()) return LinksFromProc(pid);
  return ProcessLinks{getppid(), getpgrp(), getsid(0)};
}

std::vector<pid_t> ProcessesInProc() {
  std::vector<pid_t> pids;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return pids;
  while (const dirent* entry = readdir(proc)) {
    // Names that do not begin with a number, such as "self", give 0 and are left out.
    const long pid = std::strtol(entry->d_name, nullptr, 10);
    if (pid > 0) pids.push_back(static_cast<pid_t>(pid));
  }
  closedir(proc);
  return pids;
}

}  // namespace

OrphanCheck::OrphanCheck(ProcessLookup lookup, ProcessList processes)
    : lookup_(std::move(lookup)), processes_(std::move(processes)) {}

// For a member in group 7 of session 5, a parent in group 5 of session 5 holds; a parent in group
// 7, or in session 1, does not.
OrphanCheck::Verdict OrphanCheck::Holds(const ProcessLinks& member) const {
  if (member.parent <= 0) return Verdict::kUnknown;
  const std::optional<ProcessLinks> parent = lookup_(member.parent);
  if (!parent) return Verdict::kUnknown;  // gone this moment: the next look tells
  if (parent->group == member.group) return Verdict::kDoesNotHold;
  return parent->session == member.session ? Verdict::kHolds : Verdict::kDoesNotHold;
}

bool OrphanCheck::GroupOrphaned(pid_t self) {
  const std::optional<ProcessLinks> own = lookup_(self);
  if (!own) return false;
  const Verdict verdict = Holds(*own);
  if (verdict != Verdict::kDoesNotHold) return false;
  if (witness_ > 0) {
    const std::optional<ProcessLinks> witness = lookup_(witness_);
    // The group is compared again because the witness may have changed groups, or its number may
    // now belong to another process.
    if (witness && witness->group == own->group && Holds(*witness) == Verdict::kHolds) return false;
    witness_ = 0;
  }
  return NoMemberHolds(*own);
}

bool OrphanCheck::NoMemberHolds(const ProcessLinks& self) {
  // Someone's parent must be outside the group; when no member's is, the
  // look missed something.
  bool parentOutside = false;
  for (const pid_t pid : processes_()) {
    const std::optional<ProcessLinks> member = lookup_(pid);
    if (!member || member->group != self.group) continue;
    switch (Holds(*member)) {
      case Verdict::kHolds:
        witness_ = pid;
        return false;
      case Verdict::kUnknown:
        return false;
      case Verdict::kDoesNotHold: {
        // A parent inside the group and one in another session both give kDoesNotHold; this second
        // lookup tells them apart.
        const std::optional<ProcessLinks> parent = lookup_(member->parent);
        if (parent && parent->group != self.group) parentOutside = true;
        break;
      }
    }
  }
  return parentOutside;
}

bool OwnGroupOrphaned() {
  static OrphanCheck check(LinksOf, ProcessesInProc);
  return check.GroupOrphaned(getpid());
}

}  // namespace tavlo::console
