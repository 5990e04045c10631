#!/usr/bin/env bash
# Builds the Debian package with CPack into a scratch folder, checks its
# control fields and contents, unpacks it with dpkg -x (never installing into
# the system) and runs the unpacked program once.
# Usage: check_deb.sh BUILD_DIR SCRATCH_DIR VERSION
set -euo pipefail
source "$(dirname "$0")/common.sh"
build=$1 scratch=$2 version=$3
rm -rf "$scratch" && mkdir -p "$scratch"
(cd "$build" && cpack -G DEB -B "$scratch/out") >"$scratch/cpack.log" 2>&1 ||
  fail "cpack failed: $(tail -n 40 "$scratch/cpack.log")"

arch=$(dpkg --print-architecture)
deb=$scratch/out/tavlo_${version}_${arch}.deb
[ -f "$deb" ] || fail "no $deb; made: $(ls "$scratch/out")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tavlo ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)'"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)'"
[ "$(field Section)" = games ] || fail "Section is '$(field Section)'"
depends=$(field Depends)
# The ALSA library the program links, with a version from dpkg-shlibdeps.
grep -Eq '(^|, )libasound2 \(>= [0-9][^)]*\)(,|$)' <<<"$depends" ||
  fail "Depends lacks a versioned libasound2: '$depends'"
grep -Eq '(^|, )libc6 ' <<<"$depends" || fail "Depends lacks libc6: '$depends'"

# Exactly these files, so that no library or test rule leaks into the package.
expected=$'./usr/bin/tavlo\n./usr/share/doc/tavlo/README.md\n./usr/share/man/man6/tavlo.6'
actual=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sort)
[ "$actual" = "$expected" ] || fail "package files differ:"$'\n'"$actual"

root=$scratch/root
dpkg -x "$deb" "$root"
check_manual_page "$root/usr/share/man/man6/tavlo.6"
check_stream_run "$root/usr/bin/tavlo" "$scratch/stream.out"
echo "package ok: $deb"
echo "Depends: $depends"
