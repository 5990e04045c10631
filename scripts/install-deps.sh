#!/usr/bin/env bash
# Installs the Debian packages the game needs, skipping what is already
# installed:
#   scripts/install-deps.sh                 what building and playing need
#   scripts/install-deps.sh --tests         that, and what the tests, the
#                                           benchmarks, fuzzing and lint need
#   scripts/install-deps.sh --list [--tests]  prints those names, installs nothing
#   scripts/install-deps.sh PACKAGE...      just these
set -euo pipefail

# Building and playing: a compiler, the build tools, the sound library and
# the terminfo library.
# The README's requirements name exactly these (a test compares them).
play_packages=(
  g++ cmake ninja-build pkg-config
  libasound2-dev libncurses-dev
)

# Tests, benchmarks, fuzzing and lint, on top of the above.
test_packages=(
  googletest libgtest-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format clang-tidy
  libasound2-plugins pulseaudio pulseaudio-utils
  pipewire pipewire-bin wireplumber dbus dbus-bin
  tmux faketime python3 python3-pyte mandoc man-db
  screen
  git dpkg-dev debhelper file lintian desktop-file-utils appstream help2man
)

packages=("${play_packages[@]}")
list_only=false
tests=false
while [ $# -gt 0 ]; do
  case $1 in
    --list) list_only=true ;;
    --tests) tests=true ;;
    -*) echo "install-deps.sh: unknown option $1" >&2 && exit 2 ;;
    *) break ;;
  esac
  shift
done
if [ $# -gt 0 ]; then
  packages=("$@")
elif $tests; then
  packages+=("${test_packages[@]}")
fi
if $list_only; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
# sudo resets the environment: the front end is set on the far side of it,
# so that no package's question stops the install.
apt_get=("${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get)
if [ ${#missing[@]} -gt 0 ]; then
  "${apt_get[@]}" update
  "${apt_get[@]}" install -y "${missing[@]}"
fi
$tests || exit 0

# The real-sound test and the benchmarks also play through PipeWire's ALSA
# plugin, whose package cannot be installed beside PulseAudio. Its plugin is
# unpacked into a folder of its own, where only their private ALSA
# configurations name it; the machine's ALSA default stays as it was.
plugin_dir=/usr/local/lib/tavlo-test/alsa-lib
if ! dpkg-query -W -f='${Status}' pipewire-alsa 2>/dev/null | grep -q "ok installed" &&
  [ ! -f "$plugin_dir/libasound_module_pcm_pipewire.so" ]; then
  unpack=$(mktemp -d)
  # Run by root, apt-get downloads as its own user _apt, which must be able
  # to write the file where it is asked to; anyone else downloads as
  # themselves.
  if [ "$(id -u)" -eq 0 ] && id -u _apt >/dev/null 2>&1; then
    chown _apt "$unpack"
  fi
  (cd "$unpack" && apt-get download pipewire-alsa && dpkg-deb -x pipewire-alsa_*.deb root)
  "${sudo_cmd[@]}" install -D -m 644 -t "$plugin_dir" "$unpack"/root/usr/lib/*/alsa-lib/*.so
  rm -rf "$unpack"
fi
