#!/usr/bin/env bash
# The tone player through a real audio server: with a private PulseAudio or
# PipeWire null sink, records the sink's monitor while the check program
# plays a pattern through ALSA's default device (pointed at that server by a
# private ALSA configuration), and analyses the recording.
# Skipped (77) where the server cannot start, unless TAVLO_REQUIRE_SOUND_SERVERS=1
# (as the project's CI sets it) says the servers must be there.
# Usage: real_sound_test.sh pulseaudio|pipewire PATH_TO_real_sound_check
set -uo pipefail
server=$1
check=$2
here=$(cd "$(dirname "$0")" && pwd)
# Only a ThreadSanitizer build reads this.
export TSAN_OPTIONS="suppressions=$here/real_sound_tsan.supp ${TSAN_OPTIONS:-}"

if [ "${3:-}" = "--with-server" ]; then
  # The recorder asks PipeWire for its default quantum (1024), to which the
  # graph goes back whenever the game's stream stops for a while: a pad
  # pressed after a pause must still be heard at once.
  recording=$(mktemp "${TMPDIR:-/tmp}/tavlo-recording.XXXXXX")
  recorder=""
  trap '[ -n "$recorder" ] && kill "$recorder" 2>/dev/null; rm -f "$recording"' EXIT
  # An underrun means the machine starved the stream (the output recovers
  # and goes on, but the recording then has a hole), so a run that underran
  # is played again, a few times at most. A sanitizer build runs the stream
  # many times slower: it may underrun on every attempt, or miss a cycle of
  # the server's graph, which leaves a hole of one cycle in the sound that
  # the stream cannot see. There a failed analysis is played again as well,
  # and if every attempt fails so, the run still checks the threads and
  # memory of the real output path; the plain build checks the timing.
  # A plain build whose recording was exact but for a cut tone heard late
  # (status 4: on a loaded machine the writer or the server's graph woke
  # late) plays once more; a lag of the output's own is late every time.
  late_retries=1
  for attempt in 1 2 3; do
    $TAVLO_RECORD_MONITOR >"$recording" &
    recorder=$!
    sleep 0.5
    "$check" play
    played=$?
    sleep 0.3
    kill "$recorder" && wait "$recorder" 2>/dev/null
    recorder=""
    if [ "$played" -eq 3 ]; then
      echo "(attempt $attempt: the stream underran)"
      continue
    fi
    [ "$played" -eq 0 ] || { echo "FAIL: playing the pattern"; exit 1; }
    "$check" analyse "$recording"
    analysed=$?
    [ "$analysed" -eq 0 ] && exit 0
    if [ -z "${TAVLO_SANITIZED_BUILD:-}" ]; then
      if [ "$analysed" -eq 4 ] && [ "$late_retries" -gt 0 ]; then
        late_retries=$((late_retries - 1))
        echo "(attempt $attempt: a cut tone was heard late, as on a loaded machine)"
        # Parallel tests come in bursts: the next attempt waits out this one.
        sleep 3
        continue
      fi
      exit 1
    fi
    echo "(attempt $attempt: the recording missed its timing in a sanitizer build)"
  done
  if [ -n "${TAVLO_SANITIZED_BUILD:-}" ]; then
    echo "NOTE: no attempt of a sanitizer build kept its timing; see above"
    exit 0
  fi
  echo "FAIL: no attempt played without an underrun and in time"
  exit 1
fi

"$here/../../scripts/with-null-sink.sh" --server="$server" "$0" "$server" "$check" --with-server
status=$?
if [ "$status" -eq 77 ]; then
  if [ "${TAVLO_REQUIRE_SOUND_SERVERS:-}" = 1 ]; then
    echo "FAIL: the $server server could not start (TAVLO_REQUIRE_SOUND_SERVERS=1: the real-sound test must run)"
    exit 1
  fi
  echo "SKIP: the $server server could not start"
fi
exit "$status"
