#!/usr/bin/env bash
# Runs a command with a real audio server behind ALSA's default device: a
# private PulseAudio or PipeWire with a null sink named tavlo_null as the
# default sink, in a private runtime folder, and a private ALSA configuration
# whose default device goes to that server whatever the machine's own
# configuration says. pipewire-pulse is PipeWire reached through its
# PulseAudio server and PulseAudio's ALSA plugin. Stops the server afterwards
# and exits with the command's status, or with 77 when the server could not
# start.
# Usage: with-null-sink.sh [--server=pulseaudio|pipewire|pipewire-pulse] COMMAND [ARGUMENTS...]
#   e.g. scripts/with-null-sink.sh --server=pipewire build/tone_clock_bench --alsa
# The command sees TAVLO_SOUND_SERVER (the server's kind),
# TAVLO_SOUND_SERVER_PIDS (the server's processes) and TAVLO_RECORD_MONITOR,
# a command that writes the sink's monitor to standard output as raw mono
# s16le at 48 kHz until it is stopped.
set -uo pipefail
server_kind=pulseaudio
server_pids=
case "${1:-}" in
  --server=pulseaudio | --server=pipewire | --server=pipewire-pulse)
    server_kind=${1#--server=}
    shift
    ;;
  --server=*) echo "unknown server ${1#--server=}" >&2; exit 2 ;;
esac
rate=48000
# PipeWire's session manager wants a session bus: a private one, for the
# whole run.
if [ "$server_kind" != pulseaudio ] && [ -z "${TAVLO_PRIVATE_BUS:-}" ]; then
  command -v dbus-run-session >/dev/null || { echo "dbus-run-session is not installed" >&2; exit 77; }
  TAVLO_PRIVATE_BUS=1 exec dbus-run-session -- "$0" --server="$server_kind" "$@"
fi
unset TAVLO_PRIVATE_BUS

work=$(mktemp -d "${TMPDIR:-/tmp}/tavlo-sound.XXXXXX")
# The servers, their clients and the command keep their runtime, state and
# temporary files in the private folder, which goes at the end: nothing is
# left in /tmp or the user's home.
export XDG_RUNTIME_DIR=$work/run HOME=$work/home TMPDIR=$work/tmp
export XDG_CONFIG_HOME=$HOME/.config XDG_STATE_HOME=$HOME/.local/state XDG_CACHE_HOME=$HOME/.cache
mkdir -p "$XDG_RUNTIME_DIR" "$HOME" "$TMPDIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset PULSE_SERVER PULSE_SINK PULSE_SOURCE PIPEWIRE_REMOTE PIPEWIRE_CONFIG_DIR
export ALSA_CONFIG_PATH=$work/asound.conf
export TAVLO_SOUND_SERVER=$server_kind

pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

no_server() {
  tail -n 5 "$work"/*.log >&2 2>/dev/null
  echo "no audio server could start: $*" >&2
  exit 77
}

await() {  # await DESCRIPTION COMMAND...: polls for up to 10 s
  local what=$1
  shift
  for _ in $(seq 100); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  no_server "$what"
}

start_pulseaudio() {
  for tool in pulseaudio pactl parec; do
    command -v "$tool" >/dev/null || no_server "$tool is not installed"
  done
  export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pulse/native
  # norewinds=1: without it, new streams on the null sink stall and lose
  # their first milliseconds. --enable-memfd=no: with memfd, a player's
  # block passed on to the monitor's recorder now and then makes the server
  # abort on an assertion of its own ("Cannot send block reference with
  # non-registered memfd ID"); POSIX shared memory is passed on safely.
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --enable-memfd=no \
    --log-target=file:"$work/pulse.log" \
    --load="module-null-sink sink_name=tavlo_null rate=$rate channels=1 format=s16le norewinds=1" \
    --load="module-native-protocol-unix" &
  pids+=($!)
  server_pids=$!
  await "PulseAudio does not answer" pactl info
  pactl set-default-sink tavlo_null || { echo "cannot set the default sink" >&2; exit 1; }
  cat >"$ALSA_CONFIG_PATH" <<EOF
pcm.!default { type pulse }
ctl.!default { type pulse }
EOF
  TAVLO_RECORD_MONITOR="parec -d tavlo_null.monitor --format=s16le --rate=$rate --channels=1"
  echo "(sound through a PulseAudio null sink)"
}

# The ALSA plugin for PipeWire: installed, or unpacked from its package by
# scripts/install-deps.sh where it cannot be installed beside PulseAudio.
pipewire_alsa_plugin() {
  local dir
  for dir in /usr/lib/*/alsa-lib /usr/local/lib/tavlo-test/alsa-lib; do
    [ -f "$dir/libasound_module_pcm_pipewire.so" ] && {
      echo "$dir/libasound_module_pcm_pipewire.so"
      return
    }
  done
}

# The packaged minimal configuration, without its hardware nodes and with
# the null sink as the only sink. The quantum may go down to what a client
# asks for (minimal.conf raises its floor to 1024 in a virtual machine).
pipewire_config() {
  python3 - "$1" "$rate" <<'EOF'
import re, sys
text = open(sys.argv[1]).read()
text = re.sub(r"\n    vm\.overrides = \{.*?\n    \}", "", text, flags=re.S)
text = re.sub(r"\n    \{ factory = adapter\n.*?\n    \}(?=\n)", "", text, flags=re.S)
sink = """
    { factory = adapter
        args = {
            factory.name     = support.null-audio-sink
            node.name        = tavlo_null
            node.description = "TAVLO null sink"
            media.class      = Audio/Sink
            audio.rate       = %s
            audio.channels   = 1
            audio.position   = [ MONO ]
            object.linger    = true
            priority.driver  = 30000
            priority.session = 30000
        }
    }
""" % sys.argv[2]
start = text.index("context.objects = [")
end = text.index("\n]", start)
text = text[:end] + sink + text[end:]
text = text.replace("context.properties = {",
                    "context.properties = {\n    default.clock.rate = %s\n    default.clock.min-quantum = 16"
                    % sys.argv[2], 1)
print(text)
EOF
}

start_pipewire() {
  for tool in pipewire wireplumber pw-cli pw-metadata pw-record python3; do
    command -v "$tool" >/dev/null || no_server "$tool is not installed"
  done
  local minimal=/usr/share/pipewire/minimal.conf plugin
  [ -f "$minimal" ] || no_server "$minimal is missing"
  plugin=$(pipewire_alsa_plugin)
  [ -n "$plugin" ] || no_server "the ALSA plugin for PipeWire is missing"
  pipewire_config "$minimal" >"$work/pipewire.conf" || no_server "cannot write its configuration"
  pipewire -c "$work/pipewire.conf" >"$work/pipewire.log" 2>&1 &
  pids+=($!)
  server_pids=$!
  await "PipeWire does not answer" pw-cli info 0
  # The session manager links the game's stream to the default sink.
  wireplumber >"$work/wireplumber.log" 2>&1 &
  pids+=($!)
  await "WirePlumber does not choose the null sink" pipewire_default_is_null_sink
  cat >"$ALSA_CONFIG_PATH" <<EOF
pcm_type.pipewire { lib "$plugin" }
ctl_type.pipewire { lib "${plugin/pcm_pipewire/ctl_pipewire}" }
pcm.!default { type pipewire playback_node "-1" capture_node "-1" }
ctl.!default { type pipewire }
EOF
  # pw-record handles its buffers on its main thread: where the user may
  # have real-time scheduling, it gets it, so that a busy machine does not
  # make it lose buffers of the recording.
  TAVLO_RECORD_MONITOR="pw-record --target tavlo_null -P stream.capture.sink=true --format=s16 --rate=$rate --channels=1 -"
  if chrt -f 10 true 2>/dev/null; then TAVLO_RECORD_MONITOR="chrt -f 10 $TAVLO_RECORD_MONITOR"; fi
  echo "(sound through a PipeWire null sink)"
}

# PipeWire as above, reached through its own PulseAudio server.
start_pipewire_pulse() {
  command -v pipewire-pulse >/dev/null || no_server "pipewire-pulse is not installed"
  command -v pactl >/dev/null || no_server "pactl is not installed"
  start_pipewire >/dev/null
  export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pulse/native
  pipewire-pulse >"$work/pipewire-pulse.log" 2>&1 &
  pids+=($!)
  server_pids="$server_pids $!"
  await "PipeWire's PulseAudio server does not answer" pactl info
  cat >"$ALSA_CONFIG_PATH" <<EOF
pcm.!default { type pulse }
ctl.!default { type pulse }
EOF
  echo "(sound through a PipeWire null sink, by way of its PulseAudio server)"
}

pipewire_default_is_null_sink() {
  pw-metadata 0 default.audio.sink 2>/dev/null | grep -q '"tavlo_null"'
}

case $server_kind in
  pulseaudio) start_pulseaudio ;;
  pipewire) start_pipewire ;;
  pipewire-pulse) start_pipewire_pulse ;;
esac
export TAVLO_RECORD_MONITOR
export TAVLO_SOUND_SERVER_PIDS=$server_pids
"$@"
