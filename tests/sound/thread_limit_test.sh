#!/usr/bin/env bash
# The program on a system that cannot start another thread: it plays a round
# at the game's pace in silence, prints nothing on stderr and ends with
# status 0. Two limits: a huge stack size that no thread stack fits beside a
# bounded address space (every thread fails), and the small address space of
# a report from the field (the second thread fails).
# Then its start under an address-space limit (prlimit --as) near the
# smallest one it plays with, with sound and without: every run that gets
# past the dynamic loader either plays a round (status 0) or says in one
# line that there is not enough memory (status 1). Never a signal, never
# another message. Below the loader's last failure (status 127: a library
# or its own memory cannot be had) the program has not begun.
# Skipped (77) in a sanitizer build, which cannot start under these limits.
# Usage: thread_limit_test.sh PATH_TO_tavlo
set -uo pipefail
tavlo=$1
here=$(cd "$(dirname "$0")" && pwd)
[ -z "${TAVLO_SANITIZED_BUILD:-}" ] || exit 77

work=$(mktemp -d "${TMPDIR:-/tmp}/tavlo-threads.XXXXXX")
trap 'rm -rf "$work"' EXIT
# A device that plays nothing, whatever the machine's default is.
export ALSA_CONFIG_PATH=$here/../alsa_discard.conf
export XDG_RUNTIME_DIR=$work
# A terminfo entry to look up, as on a terminal.
export TERM=xterm-256color

failed=0
for limits in "-s 4000000 -v 1000000" "-v 20000"; do
  start=$(date +%s%N)
  # One key to begin, then the end of the input at the first pad key.
  (ulimit $limits && printf x | "$tavlo" >"$work/out" 2>"$work/err")
  status=$?
  elapsed_ms=$((($(date +%s%N) - start) / 1000000))
  # Round 1 is four rests and a pad, about 0.5 s at the game's pace.
  if [ "$status" -ne 0 ] || [ -s "$work/err" ] || [ "$elapsed_ms" -lt 400 ] ||
    ! grep -q "Sequence: 1" "$work/out"; then
    echo "ulimit $limits: status $status after $elapsed_ms ms; stderr:"
    cat "$work/err"
    failed=1
  else
    echo "ulimit $limits: status 0 after $elapsed_ms ms, stderr empty"
  fi
done

no_memory="tavlo: not enough memory to start"

# One key to begin, then the end of the input at the first pad key. Prints
# "played", "refused", "loader" or what else happened.
run_at() {
  local kb=$1
  shift
  printf x | prlimit --as=$((kb * 1024)) "$tavlo" "$@" >"$work/out" 2>"$work/err"
  local status=$?
  if [ "$status" -eq 0 ] && [ ! -s "$work/err" ] && grep -q "Sequence: 1" "$work/out"; then
    echo played
  elif [ "$status" -eq 1 ] && [ "$(cat "$work/err")" = "$no_memory" ]; then
    echo refused
  elif [ "$status" -eq 127 ]; then
    echo loader
  else
    echo "status $status, stderr: $(head -c 200 "$work/err")"
  fi
}

# The smallest limit in steps of 64 KB that plays, from 4 MB up to 256 MB.
coarse_edge() {
  local kb
  for ((kb = 4096; kb <= 262144; kb += 64)); do
    [ "$(run_at "$kb" "$@")" = played ] && echo "$kb" && return
  done
  echo 0
}

for arguments in "" NOSOUND; do
  # shellcheck disable=SC2086 # no argument at all for the empty one
  edge=$(coarse_edge $arguments)
  if [ "$edge" -eq 0 ]; then
    echo "${arguments:-sound}: plays under no limit up to 256 MB"
    failed=1
    continue
  fi
  smallest=0
  loader_end=0
  bad=""
  for ((kb = edge - 384; kb <= edge + 64; kb += 4)); do
    # shellcheck disable=SC2086
    outcome=$(run_at "$kb" $arguments)
    case $outcome in
      loader) loader_end=$kb bad="" ;;
      played) [ "$smallest" -ne 0 ] || smallest=$kb ;;
      refused) ;;
      *) bad+="  $kb KB: $outcome"$'\n' ;;
    esac
  done
  # What failed below the loader's last failure was the loader's.
  if [ -n "$bad" ]; then
    echo "${arguments:-sound}: above the loader's last failure ($loader_end KB):"
    printf '%s' "$bad"
    failed=1
  else
    echo "${arguments:-sound}: plays from $smallest KB; refused in one line above $loader_end KB"
  fi
done
exit "$failed"
