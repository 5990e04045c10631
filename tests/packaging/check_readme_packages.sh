#!/usr/bin/env bash
# The README's two commands install exactly the packages its requirements
# name: the first command those for building and playing, the test command
# those and the ones the tests need as well.
# Usage: check_readme_packages.sh SOURCE_DIR
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$1"

# The commands: the first block of the README, a line that ends in "&&"
# joined to the next, as the shell reads them.
commands=$(awk '/^```/ { if (open) exit; open = 1; next }
  open { line = line $0; if (line ~ /&& *$/) { sub(/ *$/, " ", line); next } print line; line = "" }
  ' README.md | sed 's/&&  */\&\& /g')
first=$(sed -n 1p <<<"$commands")
[[ $first == "scripts/install-deps.sh && "* ]] ||
  fail "the first command does not begin with scripts/install-deps.sh: $first"
[ "$(sed -n 2p <<<"$commands")" = scripts/test.sh ] || fail "the second command is not scripts/test.sh"
grep -q '^scripts/install-deps.sh --tests$' scripts/test.sh ||
  fail "scripts/test.sh does not install with --tests"

# named LABEL: the package names in backquotes in the requirement that begins
# "- LABEL", up to the next item, in name order (a path there is no package).
named() {
  awk -v label="- $1" 'index($0, label) == 1 { open = 1 } open && /^$|^- / && index($0, label) != 1 { exit }
    open { print }' README.md | grep -o '`[^`]*`' | tr -d '`' | grep -E '^[a-z0-9][a-z0-9+.-]+$' |
    sort
}
check() {  # check LABEL PACKAGES
  local listed
  listed=$(named "$1")
  [ -n "$listed" ] || fail "the README has no requirement '- $1'"
  [ "$listed" = "$2" ] ||
    fail "'$1' names:"$'\n'"$listed"$'\n'"but the command installs:"$'\n'"$2"
}
play=$(scripts/install-deps.sh --list | sort)
all=$(scripts/install-deps.sh --list --tests | sort)
check "To build and play" "$play"
check "To run the tests" "$(comm -13 <(echo "$play") <(echo "$all"))"
echo "README's packages are the installed ones"
