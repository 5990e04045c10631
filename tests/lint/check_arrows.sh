#!/usr/bin/env bash
# The lint step's include arrows: the project's tree as it is passes, and an
# include planted against the arrows fails, with the file, the include and
# the rule named; tests may include anything.
# Usage: check_arrows.sh SOURCE_DIR
set -euo pipefail
source=$(realpath "$1")
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
cp -r "$source"/{base,console,sound,game,app,tests} "$tree"/
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

arrows() { "$source/scripts/lint.sh" arrows "$tree" 2>&1; }

if ! out=$(arrows); then
  fail "the tree as it is does not pass:"$'\n'"$out"
fi

# plant FILE INCLUDE [EXPECTED]: appends the include to a copy of FILE;
# with EXPECTED (the rule's words), the check must fail and name the file
# with its line, the include and the rule; without, it must pass.
plant() {
  local file=$1 include=$2 expected=${3:-}
  cp "$tree/$file" "$tree/$file.kept"
  echo "#include $include" >>"$tree/$file"
  local line status=0
  line=$(wc -l <"$tree/$file")
  out=$(arrows) || status=$?
  if [ -z "$expected" ]; then
    [ "$status" -eq 0 ] || fail "$file with $include: an allowed include failed:"$'\n'"$out"
  elif [ "$status" -eq 0 ]; then
    fail "$file with $include: passed"
  else
    local name=${include:1:-1}
    grep -qF "$file:$line: includes $name" <<<"$out" ||
      fail "$file with $include: the finding does not name the file, line and include:"$'\n'"$out"
    grep -qF "$expected" <<<"$out" || fail "$file with $include: no rule '$expected' in:"$'\n'"$out"
  fi
  mv "$tree/$file.kept" "$tree/$file"
}

plant sound/music.h '"console/keyboard.h"' "sound/ includes only base/ and itself"
plant console/screen.cpp '"sound/tick.h"' "console/ includes only base/ and itself"
plant console/screen.cpp '"../game/game.h"' "console/ includes only base/ and itself"
plant base/fatal_error.h '<console/screen.h>' "base/ includes nothing of the project's but itself"
plant game/game.cpp '"tests/support/fakes.h"' "game/ includes only base/, console/, sound/ and itself"
plant game/game.cpp '"sound/tick.h"'
plant app/main.cpp '"game/game.h"'
plant tests/support/fakes.h '"app/main.cpp"'
plant console/screen.cpp '<vector>'

[ "$failures" -eq 0 ] || exit 1
echo "include arrows: as allowed, and every planted one found"
