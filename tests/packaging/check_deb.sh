#!/usr/bin/env bash
# Builds the Debian package as a packager would, in a build folder of its own
# configured for it, and checks the real file: lintian, its control fields and
# file list, the copyright file and changelog, both metadata validators, and,
# unpacked with dpkg -x (never installed into the system), the program's
# --version, its --help as help2man reads it, and one stream-mode run.
# Usage: check_deb.sh SOURCE_DIR SCRATCH_DIR VERSION
set -euo pipefail
source "$(dirname "$0")/common.sh"
source_dir=$1 scratch=$2 version=$3
rm -rf "$scratch" && mkdir -p "$scratch"
log=$scratch/build.log
{
  cmake -S "$source_dir" -B "$scratch/build" -G Ninja -DTAVLO_PROGRAM_DIR=games \
    -DTAVLO_TESTS=OFF -DTAVLO_BENCH=OFF &&
    cmake --build "$scratch/build" -j 4 &&
    (cd "$scratch/build" && cpack -G DEB -B "$scratch/out")
} >"$log" 2>&1 || fail "package build failed: $(tail -n 40 "$log")"

arch=$(dpkg --print-architecture)
deb=$scratch/out/tavlo_${version}_${arch}.deb
[ -f "$deb" ] || fail "no $deb; made: $(ls "$scratch/out")"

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
unfortified=$(grep -F '"command"' "$scratch/build/compile_commands.json" |
  grep -vF -- '-D_FORTIFY_SOURCE=2' || true)
[ -z "$unfortified" ] || fail "compiled without fortified calls: $unfortified"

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
./usr/share/doc/tavlo/README.md
./usr/share/doc/tavlo/changelog.gz
./usr/share/doc/tavlo/copyright
./usr/share/icons/hicolor/scalable/apps/tavlo.svg
./usr/share/man/man6/tavlo.6.gz
./usr/share/metainfo/org.example.tavlo.metainfo.xml"
actual=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sort)
[ "$actual" = "$expected" ] || fail "package files differ:"$'\n'"$actual"

root=$scratch/root
dpkg -x "$deb" "$root"
doc=$root/usr/share/doc/tavlo

# The copyright file carries the whole licence of LICENSE, word for word.
licence_in_copyright=$(sed -n '/^License: Expat$/,$p' "$doc/copyright" | tail -n +2 |
  sed 's/^ //; s/^\.$//')
licence_terms=$(sed -n '/^Permission is hereby granted/,$p' "$source_dir/LICENSE")
[ "$licence_in_copyright" = "$licence_terms" ] ||
  fail "the copyright file's licence differs from LICENSE"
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
