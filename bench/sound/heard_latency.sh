#!/usr/bin/env bash
# The heard-latency benchmark through each audio server in turn, each with a
# server of its own: what the player hears of the game's sound, recorded at
# the null sink, beside a plain ALSA client measured the same way.
# PipeWire's ALSA plugin is measured twice: beside the recorder at its
# quantum of 1024 (as a desktop's graph often is), and with the recorder
# asking for the game's own quantum of 256; then PipeWire through its
# PulseAudio server. A plain stream stopped for a while and started again in
# a graph at a larger quantum plays only once the graph has changed to its
# own, 12-43 ms later: the reference "after a pause" shows it, and the
# game's stream, which stays on its driver when stopped, does not meet it.
# With TIMES 10 each server takes some 10 minutes.
# Usage: bench/sound/heard_latency.sh [BENCH] [TIMES] [pulseaudio|pipewire|pipewire-256|pipewire-pulse ...]
#   BENCH defaults to build/heard_latency_bench, TIMES to 10
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bench=${1:-$here/../../build/heard_latency_bench}
times=${2:-10}
shift 2 2>/dev/null || shift $#
servers=("$@")
[ ${#servers[@]} -gt 0 ] || servers=(pulseaudio pipewire pipewire-256 pipewire-pulse)

if [ "${TAVLO_HEARD_INNER:-}" = 256 ]; then
  export TAVLO_RECORD_MONITOR="env PIPEWIRE_LATENCY=256/48000 $TAVLO_RECORD_MONITOR"
  echo "(the recorder asks for a quantum of 256)"
  exec "$bench" "$times"
fi

for server in "${servers[@]}"; do
  if [ "$server" = pipewire-256 ]; then
    TAVLO_HEARD_INNER=256 "$here/../../scripts/with-null-sink.sh" --server=pipewire "$0" "$bench" "$times"
  else
    "$here/../../scripts/with-null-sink.sh" --server="$server" "$bench" "$times"
  fi 2>&1 | grep -v -e "Failed to set fd limit" -e "Reloaded configuration"
done
