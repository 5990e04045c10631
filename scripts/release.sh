#!/usr/bin/env bash
# Makes a release of what is committed, in one step:
#   scripts/release.sh X.Y.Z
# and the source archive of the commit checked out, the one file a packager
# downloads:
#   scripts/release.sh --tarball [OUTPUT_DIR]
# CHANGELOG.md's "## Unreleased" becomes "## X.Y.Z (today's date, UTC)" under
# a new, empty "## Unreleased"; the project's version in CMakeLists.txt
# becomes X.Y.Z; both are committed as "Release X.Y.Z" and tagged with the
# annotated tag vX.Y.Z. The package's changelog and the AppStream metadata's
# release list are made from CHANGELOG.md, so they carry the release too.
# Nothing is pushed: push the commit and the tag (git push --follow-tags).
# Everything that can stop it is checked before a file is changed, and should
# the commit or the tag fail all the same, the files are put back.
set -euo pipefail
cd "$(dirname "$0")/.."

die() {
  echo "release.sh: $*" >&2
  exit 1
}

# The committed tree of HEAD (nothing uncommitted or untracked) under
# tavlo-VERSION/, with the file VERSION that tells a build without git its
# version and time: those a build of this checkout has (cmake/version.cmake).
# The archive's times are the commit's and gzip records none, so one commit
# always gives the same file.
make_tarball() {
  local out=${1:-.} stamp version
  git rev-parse -q --verify HEAD >/dev/null || die "no commit to make an archive of"
  [ "$(git rev-parse --show-toplevel)" = "$(pwd -P)" ] || die "not the top of a git checkout: $PWD"
  [ ! -e VERSION ] || die "VERSION is in the checkout: only the archive carries it"
  stamp=$(mktemp -d)
  trap 'rm -rf "$stamp"' RETURN
  cmake -DPROJECT_SOURCE_DIR="$PWD" -P cmake/version.cmake 2>"$stamp/VERSION" ||
    die "could not tell the version: $(cat "$stamp/VERSION")"
  version=$(sed -n 's/^version=//p' "$stamp/VERSION")
  [ -n "$version" ] || die "could not tell the version"
  sed -i "1i # The version of this source archive and its commit's time (scripts/release.sh)." \
    "$stamp/VERSION"
  mkdir -p "$out"
  git archive --format=tar --prefix="tavlo-$version/" --add-file="$stamp/VERSION" HEAD |
    gzip -9n >"$out/tavlo-$version.tar.gz"
  echo "$out/tavlo-$version.tar.gz"
}
if [ "${1:-}" = --tarball ]; then
  make_tarball "${2:-.}"
  exit 0
fi

version=${1:-}
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || die "usage: scripts/release.sh X.Y.Z"
current=$(sed -n 's/^project(tavlo VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$current" ] || die "no project version in CMakeLists.txt"
newest=$(printf '%s\n%s\n' "$current" "$version" | sort -V | tail -n 1)
if [ "$version" = "$current" ] || [ "$newest" != "$version" ]; then
  die "$version does not come after the current version $current"
fi
[ -z "$(git status --porcelain --untracked-files=no)" ] ||
  die "commit or put aside the changes first"
! git rev-parse -q --verify "refs/tags/v$version" >/dev/null || die "tag v$version exists"
# The commit and the tag need a name and an address; git would otherwise
# stop only after the files are changed.
git var GIT_COMMITTER_IDENT >/dev/null 2>&1 && git var GIT_AUTHOR_IDENT >/dev/null 2>&1 ||
  die "git knows no name and address to commit with: set user.name and user.email"
awk '/^## Unreleased$/ { open = 1; next } /^## / { open = 0 } open && /^- / { n++ }
     END { exit n == 0 }' CHANGELOG.md || die "nothing listed under '## Unreleased' in CHANGELOG.md"

day=$(date -u +%Y-%m-%d)
released=false
put_back() {
  $released || git checkout -q HEAD -- CHANGELOG.md CMakeLists.txt
}
trap put_back EXIT
sed -i "s/^## Unreleased\$/## Unreleased\n\n## $version ($day)/" CHANGELOG.md
sed -i "s/^project(tavlo VERSION $current /project(tavlo VERSION $version /" CMakeLists.txt
git commit -q -m "Release $version" -- CHANGELOG.md CMakeLists.txt
git tag -a "v$version" -m "TAVLO $version" || {
  git reset -q --soft HEAD^
  die "could not tag v$version"
}
released=true
echo "Released $version ($day): commit $(git rev-parse --short HEAD), tag v$version"
