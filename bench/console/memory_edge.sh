#!/usr/bin/env bash
# Scans the address-space limits (prlimit --as) around the least the program
# can start with, in steps of a few KB, with each malloc pad setting, and
# prints what each stretch of limits ends in:
#   loader  the system's loader could not even map the program (status 127,
#           or killed by SIGSEGV), before the program's first instruction
#   line    status 1 with the one line "tavlo: not enough memory to start"
#   plays   status 0 with the title drawn
#   FAULT   anything else (an abort, status 0 without the title, a second
#           line), with its status
# and the number of FAULT runs at the end. Exits with status 1 when there was
# one.
# Usage: memory_edge.sh PROGRAM [FROM_KB [TO_KB [STEP_KB]]] [-- GAME ARGUMENTS]
#   e.g. bench/console/memory_edge.sh build/tavlo 6900 9000 4 -- NOSOUND
# With sound, run it under scripts/with-null-sink.sh. INPUT (default x) is
# what the game reads: x leaves the title and plays the first round.
set -uo pipefail
program=$1
shift
from=${1:-6900}
to=${2:-9000}
step=${3:-4}
while [ $# -gt 0 ] && [ "$1" != -- ]; do shift; done
[ $# -gt 0 ] && shift
game_args=("$@")
input=${INPUT-x}
line='tavlo: not enough memory to start'
work=$(mktemp -d "${TMPDIR:-/tmp}/tavlo-edge.XXXXXX")
trap 'rm -rf "$work"' EXIT

# One run under the limit: prints its outcome.
outcome() {
  local kb=$1 status
  shift
  printf '%s' "$input" | env "$@" prlimit --as=$((kb * 1024)) "$program" "${game_args[@]}" \
    >"$work/out.$kb" 2>"$work/err.$kb"
  status=$?
  local err
  err=$(cat "$work/err.$kb")
  if [ $status -eq 1 ] && [ "$err" = "$line" ]; then
    echo line
  elif [ $status -eq 0 ] && [ -z "$err" ] && grep -q TAVLO "$work/out.$kb"; then
    echo plays
  elif { [ $status -eq 127 ] || [ $status -eq 139 ]; } && [ ! -s "$work/out.$kb" ]; then
    echo loader
  else
    echo "FAULT(status $status${err:+, stderr: ${err//$'\n'/ }})"
  fi
  rm -f "$work/out.$kb" "$work/err.$kb"
}

faults=0
scan() {
  local name=$1 last='' start=$from kb result counts=''
  shift
  echo "== $name (${game_args[*]:-with sound})"
  for ((kb = from; kb <= to; kb += step)); do
    result=$(outcome "$kb" "$@")
    case $result in FAULT*) faults=$((faults + 1)) ;; esac
    if [ "$result" != "$last" ]; then
      [ -n "$last" ] && echo "  $start-$((kb - step)) KB: $last"
      last=$result
      start=$kb
    fi
  done
  echo "  $start-$to KB: $last"
}

scan "default pad"
scan "MALLOC_TOP_PAD_=0" MALLOC_TOP_PAD_=0
scan "MALLOC_TOP_PAD_=4096" MALLOC_TOP_PAD_=4096
scan "GLIBC_TUNABLES=glibc.malloc.top_pad=0" GLIBC_TUNABLES=glibc.malloc.top_pad=0
echo "faults: $faults"
[ $faults -eq 0 ]
