#!/usr/bin/env bash
# Checks the layout (clang-format) and the code (clang-tidy) of every C++
# source in the project, and that the folders include one another only the
# one way. Runs them all and exits non-zero if any finds anything.
#
#   scripts/lint.sh            all three checks
#   scripts/lint.sh format     clang-format only
#   scripts/lint.sh tidy       clang-tidy only
#   scripts/lint.sh arrows [TREE]  the includes between folders only, of the
#                              project or of the tree TREE laid out as it is
#   scripts/lint.sh fix        rewrite the files in place with clang-format
#
# clang-tidy reads the compile commands of a build folder: LINT_BUILD_DIR, by
# default build-lint, configured here with clang and the fuzz targets, tests
# and benchmarks on so that every source has a compile command (LINT_BUILD_DIR
# may name any configured build folder instead). Only configured, never built.
set -euo pipefail
called_from=$PWD
cd "$(dirname "$0")/.."

mode=${1:-all}
build=${LINT_BUILD_DIR:-build-lint}
folders=(base console sound game app tests bench fuzz)

sources() {
  find "${folders[@]}" -type f \( -name '*.cpp' -o -name '*.h' \) 2>/dev/null | sort
}

check_format() {
  echo "== clang-format"
  sources | xargs -r clang-format --dry-run --Werror
}

fix_format() {
  sources | xargs -r clang-format -i
}

check_tidy() {
  echo "== clang-tidy ($build)"
  # Configured every time, so that new sources get their compile commands.
  if [ -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" >/dev/null || return 1
  else
    CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DTAVLO_FUZZ=ON -DTAVLO_TESTS=ON \
      -DTAVLO_BENCH=ON >/dev/null || return 1
  fi
  # Headers are checked through the sources that include them.
  local units=()
  mapfile -t units < <(sources | grep '\.cpp$')
  [ ${#units[@]} -gt 0 ] || return 0
  local status=0
  printf '%s\n' "${units[@]}" |
    xargs -r -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet >"$build/clang-tidy.log" 2>&1 ||
    status=$?
  # Drop clang-tidy's own chatter; what is left is findings and errors.
  grep -v -E '^[0-9]+ warnings? generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter' \
    "$build/clang-tidy.log" || true
  [ "$status" -eq 0 ] && ! grep -q -E ': (warning|error):' "$build/clang-tidy.log"
}

# Which folders the code of each library folder may include besides its
# own: base/ at the bottom, console/ and sound/ on it and apart, game/ on
# those, app/ on everything. tests/, bench/ and fuzz/ may include anything.
declare -A may_include=(
  [base]=""
  [console]="base"
  [sound]="base"
  [game]="base console sound"
  [app]="base console sound game"
)
library_folders=(base console sound game app)

# The project file an include names, as the compiler finds it (a quoted name
# next to the including file first, then from the top of the tree, the only
# include folder), relative to the top; nothing for a system header.
resolve_include() {
  local file=$1 quote=$2 name=$3
  if [ "$quote" = '"' ] && [ -f "$(dirname "$file")/$name" ]; then
    realpath -m --relative-to=. "$(dirname "$file")/$name"
  elif [ -f "$name" ]; then
    realpath -m --relative-to=. "$name"
  fi
}

check_arrows() {
  echo "== include arrows${arrows_tree:+ ($arrows_tree)}"
  (
    cd "${arrows_tree:-.}" || exit 1
    found=0
    for folder in "${library_folders[@]}"; do
      [ -d "$folder" ] || continue
      allowed="$folder ${may_include[$folder]}"
      while IFS= read -r hit; do
        file=${hit%%:*}
        rest=${hit#*:}
        line=${rest%%:*}
        directive=${rest#*:}
        [[ $directive =~ \#[[:space:]]*include[[:space:]]*([\"\<])([^\">]+) ]] || continue
        target=$(resolve_include "$file" "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}")
        [ -n "$target" ] || continue
        case " $allowed " in *" ${target%%/*} "*) continue ;; esac
        if [ -n "${may_include[$folder]}" ]; then
          rule="$folder/ includes only $(printf '%s/ ' ${may_include[$folder]} | sed 's/ $//; s/ /, /g') and itself"
        else
          rule="$folder/ includes nothing of the project's but itself"
        fi
        named=${BASH_REMATCH[2]}
        [ "$named" = "$target" ] || named="$named ($target)"
        echo "$file:$line: includes $named: $rule"
        found=1
      done < <(find "$folder" -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z |
        xargs -0 -r grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]')
    done
    exit "$found"
  )
}

arrows_tree=
case $mode in
  all) checks=(check_format check_tidy check_arrows) ;;
  format) checks=(check_format) ;;
  tidy) checks=(check_tidy) ;;
  arrows)
    checks=(check_arrows)
    [ -z "${2:-}" ] || arrows_tree=$(cd "$called_from" && realpath "$2")
    ;;
  fix) fix_format; exit 0 ;;
  *) echo "usage: $0 [all|format|tidy|arrows [TREE]|fix]" >&2; exit 2 ;;
esac
failed=0
for check in "${checks[@]}"; do
  "$check" || failed=1
done
[ "$failed" -eq 0 ] || { echo "lint: findings above" >&2; exit 1; }
echo "lint clean"
