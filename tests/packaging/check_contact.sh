#!/usr/bin/env bash
# A packager's contact settings reach every place that names them: with a
# maintainer, a web bug address and a home page, the package's control file,
# copyright file and changelog, the AppStream metadata (under the ID given),
# the manual page and --help, as help2man reads it; with a mail bug address,
# the manual page and the metadata, which takes web addresses only; and a
# setting that is no address at all stops the configure step.
# Usage: check_contact.sh SOURCE_DIR SCRATCH_DIR
set -euo pipefail
source "$(dirname "$0")/common.sh"
require cpack dpkg-deb dpkg-shlibdeps help2man mandoc man
source_dir=$1 scratch=$2
rm -rf "$scratch" && mkdir -p "$scratch"
maintainer="Ann Packer <ann@packer.test>"
bugs="https://tavlo.test/issues?state=open&sort=new"
home=https://tavlo.test/
id=test.tavlo.game

build_package "$source_dir" "$scratch/web" "-DTAVLO_MAINTAINER=$maintainer" \
  "-DTAVLO_BUG_ADDRESS=$bugs" "-DTAVLO_HOMEPAGE=$home" "-DTAVLO_APPSTREAM_ID=$id"
deb=$(echo "$scratch"/web/out/tavlo_*.deb)
[ -f "$deb" ] || fail "no package made: $(ls "$scratch/web/out")"
report=$(lintian "$deb" 2>&1 | grep -v '^running with root' |
  grep -E '^[EW]: ' || true)
[ -z "$report" ] || fail "lintian: $report"
[ "$(dpkg-deb -f "$deb" Maintainer)" = "$maintainer" ] ||
  fail "Maintainer is '$(dpkg-deb -f "$deb" Maintainer)'"
[ "$(dpkg-deb -f "$deb" Homepage)" = "$home" ] || fail "Homepage is '$(dpkg-deb -f "$deb" Homepage)'"
root=$scratch/root
dpkg -x "$deb" "$root"
doc=$root/usr/share/doc/tavlo
grep -qxF "Upstream-Contact: $bugs" "$doc/copyright" && grep -qxF " $home" "$doc/copyright" ||
  fail "the copyright file's contact: $(grep -A 1 '^Upstream-Contact' "$doc/copyright")"
zcat "$doc/changelog.gz" | sed -n 's/^ -- \(.*>\)  .*/\1/p' | sort -u | grep -qxF "$maintainer" ||
  fail "the changelog's entries are not signed by $maintainer"

metainfo=$root/usr/share/metainfo/$id.metainfo.xml
[ -f "$metainfo" ] || fail "no metadata $id.metainfo.xml: $(ls "$root/usr/share/metainfo")"
grep -qxF "  <id>$id</id>" "$metainfo" || fail "the metadata's ID is not $id"
grep -qxF "  <url type=\"homepage\">$home</url>" "$metainfo" &&
  grep -qxF "  <url type=\"bugtracker\">${bugs//&/&amp;}</url>" "$metainfo" ||
  fail "the metadata's addresses: $(grep '<url' "$metainfo")"
report=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli: $report"

page=$root/usr/share/man/man6/tavlo.6.gz
check_manual_page "$page"
manual=$(MANWIDTH=80 man -l "$page" 2>/dev/null | tr -s ' \n' '  ')
grep -qF "Report bugs at $bugs, with the first line" <<<"$manual" ||
  fail "the manual page does not say where to report bugs"
grep -qF "home page is $home." <<<"$manual" || fail "the manual page does not name the home page"

help=$("$root/usr/games/tavlo" --help)
grep -qxF "Report bugs to: $bugs" <<<"$help" && grep -qxF "Home page: <$home>" <<<"$help" ||
  fail "--help ends: $(tail -n 3 <<<"$help")"
help2man -N -s 6 -n "sequence-memory game" "$root/usr/games/tavlo" >"$scratch/help2man.6" ||
  fail "help2man failed"
grep -qF '.SH "REPORTING BUGS"' "$scratch/help2man.6" || fail "help2man's page has no REPORTING BUGS"

# A mail address: the manual page links it; the metadata names no tracker.
mail=bugs@tavlo.test
cmake -S "$source_dir" -B "$scratch/mail" -G Ninja "-DTAVLO_BUG_ADDRESS=$mail" \
  >"$scratch/mail.log" 2>&1 || fail "configure failed: $(tail "$scratch/mail.log")"
check_manual_page "$scratch/mail/package/tavlo.6"
grep -qxF ".Mt $mail ," "$scratch/mail/package/tavlo.6" || fail "the manual page does not link $mail"
! grep -q '<url' "$scratch/mail/package/"*.metainfo.xml || fail "the metadata names a mail address"

# Settings that are no addresses.
for setting in "TAVLO_MAINTAINER=Ann Packer" "TAVLO_BUG_ADDRESS=the tracker" \
  "TAVLO_HOMEPAGE=tavlo.test" "TAVLO_APPSTREAM_ID=tavlo"; do
  if cmake -S "$source_dir" -B "$scratch/bad" -G Ninja "-D$setting" >"$scratch/bad.log" 2>&1; then
    fail "configuring with $setting went on"
  fi
  grep -qF "${setting%%=*}" "$scratch/bad.log" || fail "$setting stopped with: $(tail "$scratch/bad.log")"
  rm -rf "$scratch/bad"
done
echo "contact settings reach the package, metadata, manual page and --help"
