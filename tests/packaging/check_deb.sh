#!/usr/bin/env bash
# Builds the Debian package as a packager would, twice, in two build folders
# of their own configured for it (without the tests, whose test step has
# nothing to run), and checks that both files are the same, byte for byte;
# then checks the file: lintian, its control fields, file list and
# compression, the copyright file and changelog, both metadata validators,
# the version in every place it is written, and, unpacked with
# dpkg -x (never installed into the system), the program's --version, its
# --help as help2man reads it, and one stream-mode run.
# Usage: check_deb.sh SOURCE_DIR SCRATCH_DIR VERSION COMMIT_TIME TIME_ORIGIN
#   TIME_ORIGIN: where the build took COMMIT_TIME from (cmake/version.cmake)
set -euo pipefail
source "$(dirname "$0")/common.sh"
require cpack dpkg-deb dpkg-shlibdeps lintian file desktop-file-validate appstreamcli help2man mandoc man
source_dir=$1 scratch=$2 version=$3 commit_time=$4 time_origin=$5
rm -rf "$scratch" && mkdir -p "$scratch"
# The package's times come from the source tree (git, the release archive's
# VERSION file, the newest release) without SOURCE_DATE_EPOCH; a build that
# took them from SOURCE_DATE_EPOCH (a packager's tarball build) keeps it.
if [ "$time_origin" = environment ]; then
  export SOURCE_DATE_EPOCH=$commit_time
else
  unset SOURCE_DATE_EPOCH
fi

# Folders of different names and depths, so that no path of either can hide.
first=$scratch/a second=$scratch/another-folder/b
build_package "$source_dir" "$first"
build_package "$source_dir" "$second"
# Configured without the tests, as a package build may be, the build still
# answers the test step, with nothing to run.
cmake --build "$first/build" --target test >"$scratch/test-target.log" 2>&1 ||
  fail "the test target of a build without tests failed: $(cat "$scratch/test-target.log")"
grep -q "No tests were found" "$scratch/test-target.log" ||
  fail "the test target of a build without tests ran: $(cat "$scratch/test-target.log")"

arch=$(dpkg --print-architecture)
name=tavlo_${version}_${arch}.deb
deb=$first/out/$name
[ -f "$deb" ] || fail "no $name; made: $(ls "$first/out")"
if ! cmp "$deb" "$second/out/$name"; then
  if command -v diffoscope >/dev/null; then
    diffoscope "$deb" "$second/out/$name" | head -n 200 || true
  fi
  fail "two builds of one source give different packages"
fi

# No error or warning, and no information tag either (the hardening tags are
# information tags) but one: every read(2) and poll(2) of the program has a
# buffer of a size known when compiling, so the fortified build checks them
# all then and calls no __*_chk function, which lintian takes for an
# unfortified program. That the fortified build was used, the compile
# commands show. Pedantic and experimental tags are shown, not counted.
report=$(lintian --display-info --pedantic --display-experimental "$deb" 2>&1 |
  grep -v '^running with root' || true)
[ -z "$report" ] || echo "lintian: $report"
unexpected=$(grep -E '^[EWI]: ' <<<"$report" |
  grep -v '^I: tavlo: hardening-no-fortify-functions \[usr/games/tavlo\]$' || true)
[ -z "$unexpected" ] || fail "lintian: $unexpected"
unfortified=$(grep -F '"command"' "$first/build/compile_commands.json" |
  grep -vF -- '-D_FORTIFY_SOURCE=2' || true)
[ -z "$unfortified" ] || fail "compiled without fortified calls: $unfortified"

# dpkg's own compression, xz, for both parts.
members=$(ar t "$deb" | tr '\n' ' ')
[ "$members" = "debian-binary control.tar.xz data.tar.xz " ] || fail "package holds $members"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tavlo ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)'"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)'"
[ "$(field Section)" = games ] || fail "Section is '$(field Section)'"
[ "$(field Suggests)" = "pipewire-alsa | libasound2-plugins" ] ||
  fail "Suggests is '$(field Suggests)'"
depends=$(field Depends)
# The ALSA library the program links, with a version from dpkg-shlibdeps.
grep -Eq '(^|, )libasound2 \(>= [0-9][^)]*\)(,|$)' <<<"$depends" ||
  fail "Depends lacks a versioned libasound2: '$depends'"
grep -Eq '(^|, )libc6 ' <<<"$depends" || fail "Depends lacks libc6: '$depends'"

# Exactly these files, so that no library or test rule leaks into the package.
expected="./usr/games/tavlo
./usr/share/applications/tavlo.desktop
./usr/share/doc/tavlo/README.md.gz
./usr/share/doc/tavlo/changelog.gz
./usr/share/doc/tavlo/copyright
./usr/share/icons/hicolor/16x16/apps/tavlo.png
./usr/share/icons/hicolor/24x24/apps/tavlo.png
./usr/share/icons/hicolor/32x32/apps/tavlo.png
./usr/share/icons/hicolor/48x48/apps/tavlo.png
./usr/share/icons/hicolor/scalable/apps/tavlo.svg
./usr/share/man/man6/tavlo.6.gz
./usr/share/metainfo/org.example.tavlo.metainfo.xml"
actual=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sort)
[ "$actual" = "$expected" ] || fail "package files differ:"$'\n'"$actual"

root=$scratch/root
dpkg -x "$deb" "$root"
doc=$root/usr/share/doc/tavlo

# Installed-Size as dpkg-gencontrol counts it: every file in KiB, rounded up,
# and 1 KiB for every folder, the top one included.
size=$(find "$root" -printf '%y %s\n' |
  awk '{ n += ($1 == "f" || $1 == "l") ? int(($2 + 1023) / 1024) : 1 } END { print n }')
[ "$(field Installed-Size)" = "$size" ] ||
  fail "Installed-Size is $(field Installed-Size), dpkg counts $size"
# Every time in the archive is the source tree's.
times=$(dpkg-deb --fsys-tarfile "$deb" | tar -tv --full-time --utc | awk '{ print $4 " " $5 }' |
  sort -u)
[ "$times" = "$(date -u -d "@$commit_time" '+%Y-%m-%d %H:%M:%S')" ] ||
  fail "the archive's times are not the source tree's ($time_origin): $times"

# The copyright file carries the whole licence of LICENSE, word for word.
licence_in_copyright=$(sed -n '/^License: Expat$/,$p' "$doc/copyright" | tail -n +2 |
  sed 's/^ //; s/^\.$//')
licence_terms=$(sed -n '/^Permission is hereby granted/,$p' "$source_dir/LICENSE")
[ "$licence_in_copyright" = "$licence_terms" ] ||
  fail "the copyright file's licence differs from LICENSE"
# The README is the players' one, and its relative links lead to files
# installed beside it.
zcat "$doc/README.md.gz" | cmp -s - "$source_dir/doc/playing.md" ||
  fail "the package's README is not doc/playing.md"
for link in $(zcat "$doc/README.md.gz" | grep -o ']([^)#]*' | cut -c3- | grep -v '^[a-z]*:' || true); do
  [ -e "$doc/$link" ] || fail "the README links to $link, which is not installed beside it"
done
# Each icon is of the size its folder says.
for png in "$root"/usr/share/icons/hicolor/*x*/apps/tavlo.png; do
  wanted=$(basename "$(dirname "$(dirname "$png")")")
  file "$png" | grep -qF "PNG image data, ${wanted/x/ x }," || fail "$png is not $wanted: $(file "$png")"
done
# The newest changelog entry is this version's.
head -n 1 < <(zcat "$doc/changelog.gz") | grep -q "^tavlo ($version) " ||
  fail "changelog begins: $(zcat "$doc/changelog.gz" | head -n 1)"

report=$(desktop-file-validate "$root/usr/share/applications/tavlo.desktop" 2>&1) ||
  fail "desktop-file-validate: $report"
[ -z "$report" ] || fail "desktop-file-validate: $report"
report=$(appstreamcli validate --no-net --pedantic \
  "$root/usr/share/metainfo/org.example.tavlo.metainfo.xml" 2>&1) ||
  fail "appstreamcli: $report"

check_manual_page "$root/usr/share/man/man6/tavlo.6.gz"
# Given no contact, nothing names an address that reaches nobody, save the
# control file and changelog, which must name a maintainer, and the AppStream
# ID, which must be a reverse domain name.
for place in "the manual page:$(zcat "$root/usr/share/man/man6/tavlo.6.gz")" \
  "the metadata:$(grep -v '<id>' "$root/usr/share/metainfo/org.example.tavlo.metainfo.xml")" \
  "the copyright file:$(cat "$doc/copyright")" \
  "--help:$("$root/usr/games/tavlo" --help)" "--version:$("$root/usr/games/tavlo" --version)"; do
  found=$(grep -Ei 'example\.|\.invalid|address above|report bugs (to|at)|home page( is|:)' <<<"${place#*:}" || true)
  [ -z "$found" ] || fail "${place%%:*} names a contact though none was given: $found"
done
[ -z "$(field Homepage)" ] || fail "Homepage is '$(field Homepage)', though none was given"
# The version is the same in the file name, the control file, the changelog
# (above), the manual page, the metadata and --version (below).
zcat "$root/usr/share/man/man6/tavlo.6.gz" | grep -qxF ".Os tavlo $version" ||
  fail "the manual page is not of version $version"
newest_release=$(grep -m 1 -o '<release version="[^"]*"' \
  "$root/usr/share/metainfo/org.example.tavlo.metainfo.xml")
[ "$newest_release" = "<release version=\"$version\"" ] ||
  fail "the metadata's newest release is $newest_release"

program=$root/usr/games/tavlo
first_line=$("$program" --version </dev/null | head -n 1)
[ "$first_line" = "tavlo $version" ] || fail "--version gives '$first_line'"
# help2man makes a page of the usage lines and of each section of --help.
help2man -N -s 6 -n "sequence-memory game" "$program" >"$scratch/help2man.6" ||
  fail "help2man failed"
for line in '.SH SYNOPSIS' '.B tavlo' '.SS "Keys:"' '.SS "Standard input:"' '.SS "Exit status:"'; do
  grep -qF "$line" "$scratch/help2man.6" || fail "help2man's page lacks $line"
done
check_stream_run "$program" "$scratch/stream.out"
echo "package ok: $deb"
echo "Depends: $depends"
