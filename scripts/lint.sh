#!/usr/bin/env bash
# Checks the layout (clang-format) and the code (clang-tidy) of every C++
# source in the project. Runs both and exits non-zero if either finds anything.
#
#   scripts/lint.sh            both checks
#   scripts/lint.sh format     clang-format only
#   scripts/lint.sh tidy       clang-tidy only
#   scripts/lint.sh fix        rewrite the files in place with clang-format
#
# clang-tidy reads the compile commands of a build folder: LINT_BUILD_DIR, by
# default build-lint, configured here with clang and the fuzz targets, tests
# and benchmarks on so that every source has a compile command (LINT_BUILD_DIR
# may name any configured build folder instead). Only configured, never built.
set -euo pipefail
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

case $mode in
  all) checks=(check_format check_tidy) ;;
  format) checks=(check_format) ;;
  tidy) checks=(check_tidy) ;;
  fix) fix_format; exit 0 ;;
  *) echo "usage: $0 [all|format|tidy|fix]" >&2; exit 2 ;;
esac
failed=0
for check in "${checks[@]}"; do
  "$check" || failed=1
done
[ "$failed" -eq 0 ] || { echo "lint: findings above" >&2; exit 1; }
echo "lint clean"
