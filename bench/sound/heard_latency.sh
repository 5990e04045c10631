#!/usr/bin/env bash
# The heard-latency benchmark through each audio server in turn, each with a
# server of its own: what the player hears of the game's sound, recorded at
# the null sink, beside a plain ALSA client measured the same way.
# Usage: bench/sound/heard_latency.sh [BENCH] [TIMES] [pulseaudio|pipewire ...]
#   BENCH defaults to build/heard_latency_bench, TIMES to 10
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bench=${1:-$here/../../build/heard_latency_bench}
times=${2:-10}
shift 2 2>/dev/null || shift $#
servers=("$@")
[ ${#servers[@]} -gt 0 ] || servers=(pulseaudio pipewire)
for server in "${servers[@]}"; do
  "$here/../../scripts/with-null-sink.sh" --server="$server" "$bench" "$times" 2>&1 |
    grep -v "Failed to set fd limit"
done
