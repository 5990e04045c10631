#!/usr/bin/env bash
# The program on a system that cannot start another thread: it plays a round
# at the game's pace in silence, prints nothing on stderr and ends with
# status 0. Two limits: a huge stack size that no thread stack fits beside a
# bounded address space (every thread fails), and the small address space of
# a report from the field (the second thread fails).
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
exit "$failed"
