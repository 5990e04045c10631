#include "console/process_group.h"

#include <gtest/gtest.h>

#include <map>

namespace tavlo::console {
namespace {

using Tree = std::map<pid_t, ProcessLinks>;

// The program is 100, in group 100 of session 10.
constexpr pid_t kSelf = 100;

// A check over `tree`, which the test may change between looks.
OrphanCheck CheckOver(const Tree& tree) {
  return OrphanCheck(
      [&tree](pid_t pid) -> std::optional<ProcessLinks> {
        const auto found = tree.find(pid);
        if (found == tree.end()) return std::nullopt;
        return found->second;
      },
      [&tree] {
        std::vector<pid_t> pids;
        for (const auto& [pid, links] : tree) pids.push_back(pid);
        return pids;
      });
}

bool Orphaned(const Tree& tree) { return CheckOver(tree).GroupOrphaned(kSelf); }

TEST(GroupOrphaned, AMemberWithAParentInAnotherGroupOfTheSessionKeepsTheGroup) {
  struct Case {
    const char* what;
    Tree tree;
    bool orphaned;
  };
  const ProcessLinks init{0, 1, 1};
  const Case cases[] = {
      {"a job of a shell that runs", {{100, {50, 100, 10}}, {50, {10, 50, 10}}}, false},
      {"its shell gone, adopted by init", {{100, {1, 100, 10}}, {1, init}}, true},
      {"adopted by a subreaper of another session", {{100, {7, 100, 10}}, {7, {1, 7, 7}}}, true},
      {"adopted by a subreaper of the same session", {{100, {7, 100, 10}}, {7, {1, 7, 10}}}, false},
      {"run by a script in its group, the shell running",
       {{100, {60, 100, 10}}, {60, {50, 100, 10}}, {50, {10, 50, 10}}},
       false},
      {"run by a script in its group, the shell gone",
       {{100, {60, 100, 10}}, {60, {1, 100, 10}}, {1, init}},
       true},
      // ( (tavlo &); sleep 600 ) &: the program's own parent is gone, but
      // the job's sleep is still the shell's child.
      {"adopted by init, another member the shell's child",
       {{100, {1, 100, 10}}, {1, init}, {101, {50, 100, 10}}, {50, {10, 50, 10}}},
       false},
      {"adopted by init, another member adopted as well",
       {{100, {1, 100, 10}}, {1, init}, {101, {1, 100, 10}}, {50, {10, 50, 10}}},
       true},
      {"a process of another group is no member",
       {{100, {1, 100, 10}}, {1, init}, {102, {50, 102, 10}}, {50, {10, 50, 10}}},
       true},
      {"a script's parent that cannot be read", {{100, {60, 100, 10}}, {60, {0, 100, 10}}}, false},
      {"the parent outside the program's view", {{100, {0, 100, 10}}}, false},
      {"the parent gone between two looks", {{100, {50, 100, 10}}}, false},
      {"nothing known", {}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(Orphaned(c.tree), c.orphaned) << c.what;
}

TEST(GroupOrphaned, AChainOfParentsThatNeverLeavesTheGroupTellsNothing) {
  // Two processes each the other's parent, as pids reused while it climbs.
  EXPECT_FALSE(Orphaned({{100, {60, 100, 10}}, {60, {100, 100, 10}}}));
}

TEST(GroupOrphaned, TheMemberThatKeptTheGroupIsLookedAtAgain) {
  const ProcessLinks init{0, 1, 1};
  Tree tree{{100, {1, 100, 10}}, {1, init}, {101, {50, 100, 10}}, {50, {10, 50, 10}}};
  OrphanCheck check = CheckOver(tree);
  EXPECT_FALSE(check.GroupOrphaned(kSelf));
  tree.erase(50);  // the shell exits: its child is adopted
  tree[101].parent = 1;
  EXPECT_TRUE(check.GroupOrphaned(kSelf));
  tree[101] = {50, 102, 10};  // 101 reused by a process of another group
  tree[50] = {10, 50, 10};
  EXPECT_TRUE(check.GroupOrphaned(kSelf));
}

}  // namespace
}  // namespace tavlo::console
