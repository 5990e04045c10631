#!/usr/bin/env bash
# Installs every Debian package that building and testing the game needs,
# or, given package names, just those (skipping what is already installed).
#   scripts/install-deps.sh [PACKAGE...]
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  googletest libgtest-dev libbenchmark-dev
  libasound2-dev libasound2-plugins pulseaudio pulseaudio-utils
  tmux faketime python3 python3-pyte mandoc man-db
  clang-format clang-tidy
  dpkg-dev file lintian desktop-file-utils appstream help2man
)
[ $# -eq 0 ] || packages=("$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y "${missing[@]}"
fi
