#!/usr/bin/env bash
# `cmake --install --strip`, as the README has it, into a scratch prefix puts
# the program without debug information in the program folder the build was
# configured with (bin/, on a user's usual PATH, unless told otherwise), and
# its manual page where man finds it, and the changelog and licence as they
# are; the installed program runs; and the uninstall target, the README's way
# to remove it, leaves nothing of the game and takes nothing else: another
# program's file beside the game's stays.
# Usage: check_install.sh BUILD_DIR SCRATCH_DIR [PROGRAM_DIR]
set -euo pipefail
source "$(dirname "$0")/common.sh"
require mandoc man readelf
build=$1 scratch=$2 program_dir=${3:-bin}
rm -rf "$scratch" && mkdir -p "$scratch"
prefix=$scratch/prefix
other=$prefix/share/applications/other.desktop
mkdir -p "$(dirname "$other")" && touch "$other"
cmake --install "$build" --prefix "$prefix" --strip >"$scratch/install.log" 2>&1 ||
  fail "cmake --install failed: $(cat "$scratch/install.log")"

program=$prefix/$program_dir/tavlo
[ -x "$program" ] || fail "$program_dir/tavlo not installed"
! readelf -S "$program" | grep -q '\.debug_' || fail "--strip left debug information"
check_manual_page "$prefix/share/man/man6/tavlo.6.gz"
# The installed page is the one `man 6 tavlo` finds under that prefix.
MANPATH=$prefix/share/man man -w 6 tavlo | grep -qx "$prefix/share/man/man6/tavlo.6.gz" ||
  fail "man does not find tavlo(6) under $prefix/share/man"
check_stream_run "$program" "$scratch/stream.out"
# The changelog and the licence as they are; Debian's formats are the
# package's alone.
doc=$prefix/share/doc/tavlo
cmp -s "$doc/CHANGELOG.md" "$(dirname "$0")/../../CHANGELOG.md" || fail "no CHANGELOG.md in $doc"
cmp -s "$doc/LICENSE" "$(dirname "$0")/../../LICENSE" || fail "no LICENSE in $doc"
for debian_only in changelog.gz copyright; do
  [ ! -e "$doc/$debian_only" ] || fail "the plain install has the package's $debian_only"
done

cmake --build "$build" --target uninstall >"$scratch/uninstall.log" 2>&1 ||
  fail "the uninstall target failed: $(cat "$scratch/uninstall.log")"
left=$(cd "$prefix" && find . -mindepth 1 | sort)
[ "$left" = $'./share\n./share/applications\n./share/applications/other.desktop' ] ||
  fail "removing left, besides the other program's file:"$'\n'"$left"
echo "install ok: $prefix"
