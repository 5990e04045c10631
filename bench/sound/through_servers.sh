#!/ usr / bin / env bash
#The tone clock benchmark with sound through each audio server in turn,
#with the server 's own view of the stream' s latency while it plays:
#PulseAudio 's buffer and sink latency of the stream, PipeWire' s latency that
#the stream's node asks for and the quantum the graph runs at.
#Usage : bench / sound / through_servers.sh[BENCH][pulseaudio | pipewire...]
#BENCH defaults to build / tone_clock_bench
set - uo pipefail here = $(cd "$(dirname " $0 ")" && pwd) bench =
${1 : -$here /../../ build / tone_clock_bench} shift || true servers =
    ("$@")[$ { #servers[@] } - gt 0] || servers = (pulseaudio pipewire)

#Runs inside the server's environment: the benchmark, and a look at the
#server every few seconds while the benchmark's playback pattern plays.
        if["${TAVLO_THROUGH_SERVERS_INNER:-}" = 1]; then
  "$bench" --alsa &
  played=$!
  views=()
  for at in 10 15 20 25;
do
    sleep 5
    [ "$at" -gt 10 ] || continue
    case $TAVLO_SOUND_SERVER in
      pulseaudio)
        views+=("$(pactl list sink-inputs | awk -F': ' '/Buffer Latency|Sink Latency/ {
          printf "%s %.2f ms  ", $1, $2 / 1000
}')") ;;
      pipewire)
        views+=("$(pw-dump 2>/dev/null | python3 -c '
import json, sys
nodes = [o for o in json.load(sys.stdin) if o.get("type", "").endswith(":Node")]
for node in nodes:
    props = node["info"]["props"]
    if props.get("media.class") == "Stream/Output/Audio":
        print("node.latency", props.get("node.latency"), end="  ")
    if props.get("node.name") == "tavlo_null":
        params = node["info"].get("params", {})
        print("driver", props.get("node.name"), end="  ")
')  quantum $(pw-metadata -n settings 0 clock.force-quantum 2>/dev/null | grep -o "value:'[0-9]*'")") ;;
    esac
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
