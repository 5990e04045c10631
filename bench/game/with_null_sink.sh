#!/usr/bin/env bash
# Runs a command with a real audio server behind ALSA's default device: a
# private PulseAudio with a null sink, so the game's figures include the work
# of making sound. Stops the server afterwards.
# Usage: with_null_sink.sh COMMAND [ARGUMENTS...]
#   e.g. bench/game/with_null_sink.sh bench/game/game_bench.py build/tavlo cpu
set -uo pipefail
work=$(mktemp -d "${TMPDIR:-/tmp}/tavlo-bench-sound.XXXXXX")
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
  echo "no audio server could start" >&2
  exit 1
fi
pactl set-default-sink tavlo_null
echo "(sound through a PulseAudio null sink)"
"$@"
