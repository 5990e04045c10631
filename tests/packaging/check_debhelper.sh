#!/usr/bin/env bash
# A distribution's package of the release archive, as a packager makes it
# with nothing but the sample debian/ beside this script (control, rules with
# the plain dh sequence and the one documented configure setting, the tests
# on): the archive of HEAD that scripts/release.sh --tarball makes, built by
# dpkg-buildpackage without network, with the build flags of a newer
# distribution (all hardening, fortify level 3). The build and every test in
# it pass, no file warns of a redefined macro, every file is compiled with
# fortify level 3 and no other, the program is /usr/games/tavlo and says the
# archive's version, and lintian finds no error or warning.
# Skipped (77) where this cannot be tried: no debhelper, no git checkout of
# its own to make the archive of, no network namespace.
# Usage: check_debhelper.sh SOURCE_DIR SCRATCH_DIR
set -euo pipefail
source "$(dirname "$0")/common.sh"
source_dir=$1 scratch=$2
skip() {
  echo "SKIP: $*"
  exit 77
}
command -v dh >/dev/null || skip "debhelper is not installed (scripts/install-deps.sh --tests installs it)"
for tool in dpkg-buildpackage lintian git; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
[ "$(git -C "$source_dir" rev-parse --show-toplevel 2>/dev/null)" = "$(cd "$source_dir" && pwd -P)" ] ||
  skip "$source_dir is not a git checkout of its own: there is no commit to make an archive of"
unshare -n true 2>/dev/null || skip "unshare -n cannot make a network namespace here"
rm -rf "$scratch" && mkdir -p "$scratch"

tarball=$("$source_dir/scripts/release.sh" --tarball "$scratch") || fail "release.sh --tarball failed"
version=$(basename "$tarball" .tar.gz)
version=${version#tavlo-}
# What a packager downloads and unpacks, with their own debian/ added.
ln -s "$(basename "$tarball")" "$scratch/tavlo_$version.orig.tar.gz"
tar -C "$scratch" -xzf "$tarball"
tree=$scratch/tavlo-$version
cp -r "$(dirname "$0")/debian" "$tree/debian"
sed -i "1s/(.*)/($version-1)/" "$tree/debian/changelog"

# Fortify level 3, as newer dpkg gives it with hardening=+all (bookworm's
# gives 2), and the parallel build and tests that a build service asks for.
jobs=$(nproc)
log=$scratch/build.log
(cd "$tree" && env DEB_CPPFLAGS_SET="-Wdate-time -D_FORTIFY_SOURCE=3" \
  DEB_BUILD_OPTIONS="parallel=$jobs" CTEST_PARALLEL_LEVEL="$jobs" \
  unshare -n dpkg-buildpackage -us -uc -b) >"$log" 2>&1 ||
  fail "dpkg-buildpackage failed: $(grep -E -A 8 '\*\*\*Failed|^FAIL|error:' "$log" | tail -n 60)"

grep -q '^100% tests passed, 0 tests failed out of [1-9]' "$log" ||
  fail "dh_auto_test did not pass every test: $(grep -E 'tests passed|Failed' "$log")"
! grep -n 'redefined' "$log" || fail "a macro was redefined while compiling (above)"
compiles=$(grep -E '^\[[0-9]+/[0-9]+\] /usr/bin/c\+\+ ' "$log") || fail "no compile command in the log"
! grep -v -- '-D_FORTIFY_SOURCE=3' <<<"$compiles" || fail "compiled without fortify level 3 (above)"
! grep -E -- '-D_FORTIFY_SOURCE=[^3]' <<<"$compiles" || fail "compiled with another fortify level too"

deb=$scratch/tavlo_${version}-1_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no $(basename "$deb"); made: $(ls "$scratch")"
files=$(dpkg-deb -c "$deb")
grep -q ' \./usr/games/tavlo$' <<<"$files" || fail "the package has no /usr/games/tavlo"
root=$scratch/root
dpkg -x "$deb" "$root"
first_line=$("$root/usr/games/tavlo" --version </dev/null | head -n 1)
[ "$first_line" = "tavlo $version" ] || fail "--version gives '$first_line', not tavlo $version"

# Only the first upload of a package into Debian's archive closes a bug (the
# intent to package it); this sample is no upload.
report=$(lintian --suppress-tags initial-upload-closes-no-bugs "$scratch"/*.changes 2>&1 |
  grep -v '^running with root' || true)
! grep -E '^[EW]: ' <<<"$report" || fail "lintian: $report"
echo "the sample debian/ builds $(basename "$deb"): $(grep '^100% tests passed' "$log")"
