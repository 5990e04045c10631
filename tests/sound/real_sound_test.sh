#!/usr/bin/env bash
# The tone player through a real audio server: with a private PulseAudio or
# PipeWire null sink, records the sink's monitor while the check program
# plays a pattern through ALSA's default device (pointed at that server by a
# private ALSA configuration), and analyses the recording.
# Skipped (77) where the server cannot start, except under CI.
# Usage: real_sound_test.sh pulseaudio|pipewire PATH_TO_real_sound_check
set -uo pipefail
server=$1
check=$2
here=$(cd "$(dirname "$0")" && pwd)
# Only a ThreadSanitizer build reads this.
export TSAN_OPTIONS="suppressions=$here/real_sound_tsan.supp ${TSAN_OPTIONS:-}"

if [ "${3:-}" = "--with-server" ]; then
  recording=$(mktemp "${TMPDIR:-/tmp}/tavlo-recording.XXXXXX")
  recorder=""
  trap '[ -n "$recorder" ] && kill "$recorder" 2>/dev/null; rm -f "$recording"' EXIT
  # An underrun means the machine starved the stream (the output recovers
  # and goes on, but the recording then has a hole), so a run that underran
  # is played again, a few times at most.
  for attempt in 1 2 3; do
    $TAVLO_RECORD_MONITOR >"$recording" &
    recorder=$!
    sleep 0.5
    "$check" play
    played=$?
    sleep 0.3
    kill "$recorder" && wait "$recorder" 2>/dev/null
    recorder=""
    [ "$played" -eq 3 ] || break
    echo "(attempt $attempt: the stream underran)"
  done
  # A sanitizer build runs the stream many times slower and may underrun on
  # every attempt; there the run checks the threads and memory of the real
  # output path, and the plain build checks the timing.
  if [ "$played" -eq 3 ] && [ -n "${TAVLO_SANITIZED_BUILD:-}" ]; then
    echo "NOTE: the stream underran in a sanitizer build; recording not analysed"
    exit 0
  fi
  [ "$played" -eq 0 ] || { echo "FAIL: playing the pattern"; exit 1; }
  "$check" analyse "$recording"
  exit
fi

"$here/../../scripts/with-null-sink.sh" --server="$server" "$0" "$server" "$check" --with-server
status=$?
if [ "$status" -eq 77 ]; then
  if [ "${CI:-}" = "true" ]; then
    echo "FAIL: the $server server could not start (CI=true: the real-sound test must run)"
    exit 1
  fi
  echo "SKIP: the $server server could not start"
fi
exit "$status"
