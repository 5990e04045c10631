#!/usr/bin/env bash
# The uninstall target in the folder that built the Debian package, with the
# package installed, takes none of its files or folders: with nothing
# recorded from that folder it removes nothing and says so; after an install
# from that folder into /usr that the package then replaced, it keeps every
# file and folder the package owns, says why and fails, removing only the
# install's own files. dpkg --verify finds nothing new afterwards, and
# removing the package leaves the folders other packages own (/usr/games).
# Tried in a private copy of the system (a mount namespace with overlays on
# /usr, /var and /etc), so the machine's own stays as it was.
# Skipped (77) where that cannot be had: not root, or no overlays.
# Usage: check_uninstall_package.sh BUILD_DIR PACKAGE_DIR SCRATCH_DIR
set -euo pipefail
source "$(dirname "$0")/common.sh"
skip() {
  echo "SKIP: $*"
  exit 77
}
inside=false
if [ "$1" = --inside ]; then
  inside=true
  shift
fi
build=$1 packages=$2 scratch=$3

if ! $inside; then
  [ "$(id -u)" -eq 0 ] || skip "installing a package needs root"
  command -v dpkg >/dev/null || skip "dpkg is not installed"
  unshare -m true 2>/dev/null || skip "unshare -m cannot make a mount namespace here"
  rm -rf "$scratch" && mkdir -p "$scratch/overlay"
  exec unshare -m --propagation private "$0" --inside "$@"
fi

overlay=$scratch/overlay
mount -t tmpfs tmpfs "$overlay" || skip "cannot mount a tmpfs"
for dir in usr var etc; do
  mkdir -p "$overlay/$dir/upper" "$overlay/$dir/work"
  mount -t overlay overlay \
    -o "lowerdir=/$dir,upperdir=$overlay/$dir/upper,workdir=$overlay/$dir/work" "/$dir" ||
    skip "cannot mount an overlay on /$dir"
done

deb=$(ls "$packages"/tavlo_*.deb 2>/dev/null | head -n 1 || true)
[ -n "$deb" ] || skip "no package in $packages: packaging.debian_package did not make one"
dpkg --verify >"$scratch/verify.before" 2>&1 || true
uninstall() {  # uninstall LOG: the target's status
  local status=0
  cmake --build "$build" --target uninstall >"$1" 2>&1 || status=$?
  return "$status"
}
package_intact() {  # package_intact WHAT
  local report
  report=$(dpkg --verify tavlo 2>&1) || fail "$1: dpkg --verify tavlo: $report"
  [ -z "$report" ] || fail "$1: dpkg --verify tavlo: $report"
  for file in $(dpkg -L tavlo); do
    [ -e "$file" ] || fail "$1: $file is gone"
  done
}

# The package alone: nothing from this folder is recorded.
dpkg -i "$deb" >"$scratch/dpkg-i.log" 2>&1 || fail "dpkg -i: $(cat "$scratch/dpkg-i.log")"
uninstall "$scratch/uninstall-1.log" ||
  fail "the uninstall target failed with nothing recorded: $(cat "$scratch/uninstall-1.log")"
grep -q "Nothing to remove" "$scratch/uninstall-1.log" ||
  fail "the uninstall target did not say why it removed nothing: $(cat "$scratch/uninstall-1.log")"
grep -q "Removing" "$scratch/uninstall-1.log" && fail "it removed: $(cat "$scratch/uninstall-1.log")"
package_intact "with nothing recorded"

# An install from this folder into /usr, which the package then replaced.
dpkg -r tavlo >"$scratch/dpkg-r.log" 2>&1 || fail "dpkg -r: $(cat "$scratch/dpkg-r.log")"
cmake --install "$build" --prefix /usr >"$scratch/install.log" 2>&1 ||
  fail "cmake --install: $(cat "$scratch/install.log")"
dpkg -i "$deb" >"$scratch/dpkg-i.log" 2>&1 || fail "dpkg -i: $(cat "$scratch/dpkg-i.log")"
if uninstall "$scratch/uninstall-2.log"; then
  fail "the uninstall target did not say it kept the package's files: $(cat "$scratch/uninstall-2.log")"
fi
grep -q "Keeping /usr/games/tavlo: it belongs to the package tavlo" "$scratch/uninstall-2.log" ||
  fail "the uninstall target did not say why it kept the program: $(cat "$scratch/uninstall-2.log")"
package_intact "after an install that the package replaced"
# The install's own files, which the package has not, went.
[ ! -e /usr/share/doc/tavlo/LICENSE ] || fail "the install's LICENSE was kept"

dpkg --purge tavlo >"$scratch/dpkg-r.log" 2>&1 || fail "dpkg --purge: $(cat "$scratch/dpkg-r.log")"
[ -d /usr/games ] || fail "/usr/games went with the package"
dpkg --verify >"$scratch/verify.after" 2>&1 || true
diff "$scratch/verify.before" "$scratch/verify.after" >&2 || fail "dpkg --verify reports more (above)"
echo "the uninstall target kept the package's files and folders"
