#!/usr/bin/env bash
# Installs every Debian package that building and testing the game needs,
# or, given package names, just those (skipping what is already installed).
#   scripts/install-deps.sh [PACKAGE...]
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  googletest libgtest-dev libbenchmark-dev
  libasound2-dev libasound2-plugins pulseaudio pulseaudio-utils
  pipewire pipewire-bin wireplumber dbus dbus-bin
  tmux faketime python3 python3-pyte mandoc man-db
  screen libncurses-dev
  clang-format clang-tidy
  dpkg-dev file lintian desktop-file-utils appstream help2man
)
[ $# -eq 0 ] || packages=("$@")
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y "${missing[@]}"
fi

# The real-sound test and the benchmarks also play through PipeWire's ALSA
# plugin, whose package cannot be installed beside PulseAudio. Its plugin is
# unpacked into a folder of its own, where only their private ALSA
# configurations name it; the machine's ALSA default stays as it was.
plugin_dir=/usr/local/lib/tavlo-test/alsa-lib
if ! dpkg-query -W -f='${Status}' pipewire-alsa 2>/dev/null | grep -q "ok installed" &&
  [ ! -f "$plugin_dir/libasound_module_pcm_pipewire.so" ]; then
  unpack=$(mktemp -d)
  chmod 755 "$unpack"  # apt-get download runs as its own user
  (cd "$unpack" && apt-get download pipewire-alsa && dpkg-deb -x pipewire-alsa_*.deb root)
  "${sudo_cmd[@]}" install -D -m 644 -t "$plugin_dir" "$unpack"/root/usr/lib/*/alsa-lib/*.so
  rm -rf "$unpack"
fi
