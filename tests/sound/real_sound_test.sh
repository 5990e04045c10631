#!/usr/bin/env bash
# The tone player through a real audio server: starts PulseAudio with a null
# sink in a private runtime folder, records the sink's monitor while the
# check program plays a pattern through ALSA's default device, and analyses
# the recording. Skipped (77) where no server can start, except under CI.
# Usage: real_sound_test.sh PATH_TO_real_sound_check
set -uo pipefail
check=$1
here=$(cd "$(dirname "$0")" && pwd)
# Only a ThreadSanitizer build reads this.
export TSAN_OPTIONS="suppressions=$here/real_sound_tsan.supp ${TSAN_OPTIONS:-}"

skip() {
  if [ "${CI:-}" = "true" ]; then
    echo "FAIL: $* (CI=true: the real-sound test must run)"
    exit 1
  fi
  echo "SKIP: $*"
  exit 77
}

for tool in pulseaudio pactl parec; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tavlo-sound.XXXXXX")
export XDG_RUNTIME_DIR=$work/run HOME=$work/home
mkdir -p "$XDG_RUNTIME_DIR" "$HOME"
chmod 700 "$XDG_RUNTIME_DIR"
export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pulse/native
unset PULSE_SINK PULSE_SOURCE

server=""
recorder=""
cleanup() {
  [ -n "$recorder" ] && kill "$recorder" 2>/dev/null && wait "$recorder" 2>/dev/null
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# norewinds=1: without it, new streams on the null sink stall and lose their
# first milliseconds.
pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
  --log-target=file:"$work/pulse.log" \
  --load="module-null-sink sink_name=tavlo_null rate=48000 channels=1 format=s16le norewinds=1" \
  --load="module-native-protocol-unix" &
server=$!

for _ in $(seq 100); do
  pactl info >/dev/null 2>&1 && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
if ! pactl info >/dev/null 2>&1; then
  cat "$work/pulse.log" 2>/dev/null | tail -n 5
  skip "no audio server could start"
fi
pactl set-default-sink tavlo_null || { echo "FAIL: cannot set the default sink"; exit 1; }

parec -d tavlo_null.monitor --format=s16le --rate=48000 --channels=1 >"$work/recording.raw" &
recorder=$!
sleep 0.5

"$check" play || { echo "FAIL: playing the pattern"; exit 1; }
sleep 0.3
kill "$recorder" && wait "$recorder" 2>/dev/null
recorder=""

"$check" analyse "$work/recording.raw"
