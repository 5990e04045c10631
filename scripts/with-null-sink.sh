#!/usr/bin/env bash
# Runs a command with a real audio server behind ALSA's default device: a
# private PulseAudio with a null sink named tavlo_null, in a private runtime
# folder. Stops the server afterwards and exits with the command's status,
# or with 77 when no server could start.
# Usage: with-null-sink.sh COMMAND [ARGUMENTS...]
#   e.g. scripts/with-null-sink.sh bench/game/game_bench.py build/tavlo cpu
set -uo pipefail
for tool in pulseaudio pactl; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 77; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tavlo-sound.XXXXXX")
export XDG_RUNTIME_DIR=$work/run HOME=$work/home
mkdir -p "$XDG_RUNTIME_DIR" "$HOME"
chmod 700 "$XDG_RUNTIME_DIR"
export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pulse/native
unset PULSE_SINK PULSE_SOURCE

server=""
cleanup() {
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
  tail -n 5 "$work/pulse.log" >&2 2>/dev/null
  echo "no audio server could start" >&2
  exit 77
fi
pactl set-default-sink tavlo_null || { echo "cannot set the default sink" >&2; exit 1; }
echo "(sound through a PulseAudio null sink)"
"$@"
