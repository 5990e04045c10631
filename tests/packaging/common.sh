# Helpers shared by the packaging checks (sourced, not run).

# ALSA's default device for the programs these checks run: one of the tests'
# own that discards the sound. The machine's default may lead to a sound
# server's client, which leaves its runtime folder in /tmp.
export ALSA_CONFIG_PATH
ALSA_CONFIG_PATH=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/alsa_discard.conf

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# require TOOL...: skips the check (77), with the reason, where a tool it
# runs is not installed, as in a distribution's package build.
require() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || {
      echo "SKIP: $tool is not installed"
      exit 77
    }
  done
}

# Runs an installed game once with standard input from a pipe: the one byte
# leaves the title screen, the first round plays (through ALSA's device
# that discards it), and the end of the input ends the
# program at the player's turn. The exit status must be 0
# and the screen must have shown the title and the status line.
check_stream_run() {
  local binary=$1 out=$2
  [ -x "$binary" ] || fail "$binary is not an executable file"
  local status=0
  printf 'x' | timeout 60 "$binary" >"$out" 2>"$out.err" || status=$?
  [ "$status" -eq 0 ] || fail "$binary exited with status $status: $(head -c 2000 "$out.err")"
  grep -q 'TAVLO' "$out" || fail "$binary did not show the title screen"
  grep -q 'Sequence:' "$out" || fail "$binary did not reach the player's turn"
}

# The manual page must format without a single warning.
check_manual_page() {
  local page=$1
  [ -f "$page" ] || fail "no manual page at $page"
  local report
  report=$(mandoc -T lint -W warning "$page" 2>&1) || fail "mandoc: $report"
  [ -z "$report" ] || fail "mandoc: $report"
  report=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man: $report"
  [ -z "$report" ] || fail "man: $report"
}

# build_package SOURCE_DIR FOLDER [CMAKE_OPTION...]: configures, builds and
# packs as a packager would, in FOLDER/build, the package in FOLDER/out.
build_package() {
  local source_dir=$1 folder=$2
  shift 2
  local log=$folder/build.log
  mkdir -p "$folder"
  {
    cmake -S "$source_dir" -B "$folder/build" -G Ninja -DTAVLO_PROGRAM_DIR=games "$@" &&
      cmake --build "$folder/build" -j 4 &&
      (cd "$folder/build" && cpack -G DEB -B "$folder/out")
  } >"$log" 2>&1 || fail "package build failed: $(tail -n 40 "$log")"
}
