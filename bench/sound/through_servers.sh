#!/usr/bin/env bash
# The tone clock benchmark with sound through each audio server in turn,
# with the server's own view of the stream's latency while it plays:
# PulseAudio's buffer and sink latency of the stream (less what the stream
# was written ahead of the clock), PipeWire's latency that the stream's node
# asks for and the quantum the graph runs at.
# Usage: bench/sound/through_servers.sh [BENCH] [pulseaudio|pipewire ...]
#   BENCH defaults to build/tone_clock_bench
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bench=${1:-$here/../../build/tone_clock_bench}
shift || true
servers=("$@")
[ ${#servers[@]} -gt 0 ] || servers=(pulseaudio pipewire)

# PipeWire's view: the latency the stream's node asks for (pw-dump), and
# the quantum the graph runs at and the stream's own (pw-top, which wants a
# terminal, so it runs under script for two seconds).
pipewire_view() {
  local asked quanta
  asked=$(pw-dump 2>/dev/null | python3 -c '
import json, sys
for o in json.load(sys.stdin):
    props = o.get("info", {}).get("props", {}) if o.get("type", "").endswith(":Node") else {}
    if props.get("media.class") == "Stream/Output/Audio":
        print(props.get("node.latency"))
')
  quanta=$(script -qfc "timeout 2 pw-top" /dev/null 2>/dev/null | python3 -c '
import re, sys
text = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]|\x1b[()][A-Z0-9]", "", sys.stdin.read())
rows = {}
for node_id, quantum, name in re.findall(r"R\s+(\d+)\s+(\d+)\s+48000.*?(tavlo_nul|ALSA P)", text):
    rows[name] = quantum
print("graph quantum %s, stream quantum %s" % (rows.get("tavlo_nul", "?"), rows.get("ALSA P", "?")))
')
  echo "node.latency $asked  $quanta (samples at 48 kHz)"
}

# PulseAudio's view: the stream's buffer and sink latency in ms, as two
# numbers for the benchmark, which looks once a second and sets them
# against how far ahead of the clock it had written the stream.
pulseaudio_view='pactl list sink-inputs | awk -F": " "
  /Buffer Latency/ { buffer = \$2 / 1000 } /Sink Latency/ { sink = \$2 / 1000 }
  END { print buffer, sink }"'

# Runs inside the server's environment: the benchmark, and for PipeWire a
# look at the server every few seconds while the playback pattern plays.
if [ "${TAVLO_THROUGH_SERVERS_INNER:-}" = 1 ]; then
  if [ "$TAVLO_SOUND_SERVER" = pulseaudio ]; then
    exec "$bench" --alsa --server-view "$pulseaudio_view"
  fi
  "$bench" --alsa &
  played=$!
  views=()
  for at in 10 15 20 25; do
    sleep 5
    [ "$at" -gt 10 ] || continue
    views+=("$(pipewire_view)")
  done
  wait "$played"
  status=$?
  echo "Server's view while playing ($TAVLO_SOUND_SERVER):"
  printf '  %s\n' "${views[@]}"
  exit "$status"
fi

for server in "${servers[@]}"; do
  echo "=== $server"
  TAVLO_THROUGH_SERVERS_INNER=1 "$here/../../scripts/with-null-sink.sh" --server="$server" \
    "$0" "$bench" 2>&1 | grep -v "Failed to set fd limit"
done
