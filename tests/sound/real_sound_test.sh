#!/usr/bin/env bash
# The tone player through a real audio server: with a private PulseAudio
# null sink, records the sink's monitor while the check program plays a
# pattern through ALSA's default device, and analyses the recording.
# Skipped (77) where no server can start, except under CI.
# Usage: real_sound_test.sh PATH_TO_real_sound_check
set -uo pipefail
check=$1
here=$(cd "$(dirname "$0")" && pwd)
# Only a ThreadSanitizer build reads this.
export TSAN_OPTIONS="suppressions=$here/real_sound_tsan.supp ${TSAN_OPTIONS:-}"

if [ "${2:-}" = "--with-server" ]; then
  command -v parec >/dev/null || { echo "FAIL: parec is not installed"; exit 1; }
  recording=$(mktemp "${TMPDIR:-/tmp}/tavlo-recording.XXXXXX")
  parec -d tavlo_null.monitor --format=s16le --rate=48000 --channels=1 >"$recording" &
  recorder=$!
  trap 'kill "$recorder" 2>/dev/null; rm -f "$recording"' EXIT
  sleep 0.5
  "$check" play || { echo "FAIL: playing the pattern"; exit 1; }
  sleep 0.3
  kill "$recorder" && wait "$recorder" 2>/dev/null
  "$check" analyse "$recording"
  exit
fi

"$here/../../scripts/with-null-sink.sh" "$0" "$check" --with-server
status=$?
if [ "$status" -eq 77 ]; then
  if [ "${CI:-}" = "true" ]; then
    echo "FAIL: no audio server could start (CI=true: the real-sound test must run)"
    exit 1
  fi
  echo "SKIP: no audio server could start"
fi
exit "$status"
