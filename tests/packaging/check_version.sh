#!/usr/bin/env bash
# The version scheme and the release step, in a git repository of its own
# made from a copy of the source tree: a commit after a release carries
# X.Y.Z+gitN.HASH, with or without the release's tag, and the manual page has
# its commit's day; scripts/release.sh gives the changelog its dated entry,
# the project its version and the commit its annotated tag, and that commit
# carries exactly the release's version, in the manual page and the
# metadata's newest release too, also in a clone without tags, shallow or
# not; the commit after it counts from the tag; and the release step refuses
# what is not a release, without a git identity too, changing nothing then.
# Without git: the release step's archive of a commit carries that commit's
# version and day (a release's or one after it) in its VERSION file; a tree
# that cannot tell (no git, or inside another project's repository) is no
# release but X.Y.Z+unknown; and a version given when configuring wins
# everywhere.
# Usage: check_version.sh SOURCE_DIR SCRATCH_DIR
set -euo pipefail
source "$(dirname "$0")/common.sh"
require git
source_dir=$1 scratch=$2
rm -rf "$scratch" && mkdir -p "$scratch/repo"
repo=$scratch/repo

# What is in the source tree now, committed or not, without build folders.
git -C "$source_dir" ls-files -z --cached --others --exclude-standard |
  (cd "$source_dir" && tar --null -T - --ignore-failed-read -cf - 2>/dev/null) |
  tar -C "$repo" -xf -
export GIT_AUTHOR_NAME=Tester GIT_AUTHOR_EMAIL=tester@example.invalid
export GIT_COMMITTER_NAME=Tester GIT_COMMITTER_EMAIL=tester@example.invalid
commit() {  # commit DATE MESSAGE: everything, at that time (UTC)
  GIT_AUTHOR_DATE="$1T12:00:00Z" GIT_COMMITTER_DATE="$1T12:00:00Z" \
    git -C "$repo" commit -q -a -m "$2"
}
git -C "$repo" init -q && git -C "$repo" add -A
commit 2026-01-10 "The project as it is"

# built_version [SOURCE_DIR [CMAKE_OPTION...]]: the version that configuring
# it (the repository unless told otherwise) gives.
built_version() {
  local build=$scratch/build log=$scratch/configure.log source=${1:-$repo}
  shift || true
  rm -rf "$build"
  cmake -S "$source" -B "$build" -G Ninja "$@" >"$log" 2>&1 || fail "configure failed: $(tail "$log")"
  sed -n 's/^-- TAVLO version: //p' "$log"
}
expect_version() {  # expect_version VERSION WHAT [SOURCE_DIR [CMAKE_OPTION...]]
  local got wanted=$1 what=$2
  shift 2
  got=$(built_version "$@")
  set -- "$wanted" "$what"
  [ "$got" = "$1" ] || fail "$2: version '$got', expected '$1'"
}
expect_manual_day() {  # expect_manual_day DAY WHAT: the page's date, of the last build
  local wanted
  wanted=$(LC_ALL=C date -u -d "$1" '+%B %-d, %Y')
  grep -qxF ".Dd $wanted" "$scratch/build/package/tavlo.6" ||
    fail "$2: the manual page's date is '$(grep '^\.Dd' "$scratch/build/package/tavlo.6")', not $wanted"
}
hash() { git -C "$repo" rev-parse --short=7 HEAD; }

release=$(sed -n 's/^project(tavlo VERSION \([0-9.]*\) .*/\1/p' "$repo/CMakeLists.txt")
add_change() {  # add_change TEXT: a new item under Unreleased
  awk -v item="$1" '{ print } /^## Unreleased$/ { print ""; print "- " item }' \
    "$repo/CHANGELOG.md" >"$scratch/CHANGELOG.md" && mv "$scratch/CHANGELOG.md" "$repo/CHANGELOG.md"
}
# This first commit brings the release's heading: it is the release.
expect_version "$release" "the commit that brought the release's heading"

add_change "A change for players."
commit 2026-01-11 "A change"
expected=$release+git1.$(hash)
# The newest release's heading may have come with the first commit: count
# from there, as a clone without tags must.
git -C "$repo" log -1 --format=%H "-G^## ${release//./\\.} \\(" -- CHANGELOG.md | grep -q . ||
  fail "the release's heading is not in the history"
expect_version "$expected" "a commit after the release, without tags"
expect_manual_day 2026-01-11 "a commit after the release"
# The metadata's newest release is this build, dated by its commit.
grep -m 1 '<release ' "$scratch/build/package/org.example.tavlo.metainfo.xml" |
  grep -qF "<release version=\"$expected\" date=\"2026-01-11\" type=\"development\">" ||
  fail "the metadata's newest release is not the development build $expected of 2026-01-11"

# Without git. The release step's archive of this commit says its version
# and day; so does a packaging repository that imported it (its history is
# not the project's).
unpacked=$scratch/unpacked
"$repo/scripts/release.sh" --tarball "$scratch" >"$scratch/tarball.log" 2>&1 ||
  fail "release.sh --tarball failed: $(cat "$scratch/tarball.log")"
[ -f "$scratch/tavlo-$expected.tar.gz" ] || fail "release.sh --tarball made $(cat "$scratch/tarball.log")"
mkdir -p "$unpacked" && tar -C "$unpacked" -xzf "$scratch/tavlo-$expected.tar.gz"
expect_version "$expected" "the archive of a commit after the release" "$unpacked/tavlo-$expected"
expect_manual_day 2026-01-11 "the archive of a commit after the release"
git -C "$unpacked/tavlo-$expected" init -q && git -C "$unpacked/tavlo-$expected" add -A &&
  git -C "$unpacked/tavlo-$expected" commit -q -m "Import" || fail "could not import the archive"
expect_version "$expected" "the archive imported into a packaging repository" \
  "$unpacked/tavlo-$expected"
# The files alone, and inside another project's repository, cannot tell.
plain=$unpacked/plain
git -C "$repo" archive --prefix=plain/ HEAD | tar -C "$unpacked" -xf -
expect_version "$release+unknown" "a tree without git" "$plain"
git -C "$unpacked" init -q && git -C "$unpacked" add plain && git -C "$unpacked" commit -q -m "Vendored"
expect_version "$release+unknown" "a tree inside another repository" "$plain"
expect_version "$release+unknown" "a checkout where git is not installed" "$repo" \
  -DGIT_EXECUTABLE=/nonexistent/git
# A packager's version wins, in the program, the manual page and the metadata.
given=9.8.7~snapshot1
expect_version "$given" "a version given" "$plain" -DTAVLO_VERSION="$given"
grep -qxF ".Os tavlo $given" "$scratch/build/package/tavlo.6" || fail "the manual page is not of $given"
grep -m 1 '<release ' "$scratch/build/package/org.example.tavlo.metainfo.xml" |
  grep -qF "<release version=\"$given\"" || fail "the metadata's newest release is not $given"
grep -F -- "-DTAVLO_VERSION=" "$scratch/build/compile_commands.json" | grep -qF "$given" ||
  fail "the program is not compiled with the version $given"

# The release step.
next=$((${release%%.*} + 1)).0.0
today=$(date -u +%Y-%m-%d)
# Without a name and address to commit with, it stops before it changes a
# file (git is kept from guessing one from the machine's name).
before=$(git -C "$repo" rev-parse HEAD)
printf '[user]\n\tuseConfigOnly = true\n' >"$scratch/no-identity.gitconfig"
if env -u GIT_AUTHOR_NAME -u GIT_AUTHOR_EMAIL -u GIT_COMMITTER_NAME -u GIT_COMMITTER_EMAIL \
  -u EMAIL HOME="$scratch" GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL="$scratch/no-identity.gitconfig" \
  "$repo/scripts/release.sh" "$next" >"$scratch/release.log" 2>&1; then
  fail "release.sh made a release without a git identity"
fi
grep -q "no name and address" "$scratch/release.log" ||
  fail "release.sh without a git identity said: $(cat "$scratch/release.log")"
[ -z "$(git -C "$repo" status --porcelain)" ] && [ "$(git -C "$repo" rev-parse HEAD)" = "$before" ] &&
  ! git -C "$repo" rev-parse -q --verify "refs/tags/v$next" >/dev/null ||
  fail "release.sh without a git identity changed the repository: $(git -C "$repo" status --short)"
"$repo/scripts/release.sh" "$next" >"$scratch/release.log" 2>&1 ||
  fail "release.sh $next failed: $(cat "$scratch/release.log")"
[ "$(git -C "$repo" cat-file -t "v$next")" = tag ] || fail "v$next is not an annotated tag"
[ "$(git -C "$repo" rev-parse "v$next^{commit}")" = "$(git -C "$repo" rev-parse HEAD)" ] ||
  fail "v$next does not tag the release's commit"
[ -z "$(git -C "$repo" status --porcelain --untracked-files=no)" ] || fail "release.sh left changes"
grep -qxF "## $next ($today)" "$repo/CHANGELOG.md" || fail "CHANGELOG.md has no entry '## $next ($today)'"
expect_version "$next" "the release's commit"
grep -qxF ".Os tavlo $next" "$scratch/build/package/tavlo.6" || fail "the manual page is not of $next"
grep -m 1 '<release ' "$scratch/build/package/org.example.tavlo.metainfo.xml" |
  grep -qF "<release version=\"$next\" date=\"$today\">" ||
  fail "the metadata's newest release is not $next of $today"
expect_manual_day "$today" "the release's commit"
# Clones of the release's commit without its tag, as from a mirror or CI's:
# full, and shallow, where the release's own commit message tells.
for depth in full 1; do
  clone=$scratch/clone-$depth
  options=(--no-tags)
  [ "$depth" = full ] || options+=(--depth "$depth")
  git clone -q "${options[@]}" "file://$repo" "$clone"
  ! git -C "$clone" tag | grep -q . || fail "the $depth clone has tags"
  expect_version "$next" "a $depth clone of the release's commit without tags" "$clone"
done

# Right after a release nothing is listed under Unreleased: no release.
if "$repo/scripts/release.sh" "$((${next%%.*} + 1)).0.0" >/dev/null 2>&1; then
  fail "release.sh made a release with no change listed"
fi

add_change "Another change."
commit 2026-02-01 "After the release"
expect_version "$next+git1.$(hash)" "the commit after a tagged release"
# A shallow clone of it knows no release: it cannot count, but is no release.
clone=$scratch/clone-after
git clone -q --no-tags --depth 1 "file://$repo" "$clone"
expect_version "$next+git0.$(hash)" "a shallow clone of the commit after the release" "$clone"

# Refused with a change listed: the same version, a smaller one, no version,
# and changes not committed.
for case in "same:$next" "smaller:0.0.1" "missing:"; do
  if "$repo/scripts/release.sh" ${case#*:} >/dev/null 2>&1; then
    fail "release.sh accepted the ${case%%:*} case"
  fi
done
add_change "Not committed."
if "$repo/scripts/release.sh" "$((${next%%.*} + 1)).0.0" >/dev/null 2>&1; then
  fail "release.sh accepted changes not committed"
fi
echo "version scheme ok: $expected, then $next"
