#!/usr/bin/env bash
# scripts/install-deps.sh run by a plain user installs through sudo, which
# resets the environment: apt-get must still see the non-interactive front
# end, or a package's question stops the install. Every command that would
# touch the system is a stand-in on PATH that notes how it was called.
# Usage: check_install_deps.sh SOURCE_DIR SCRATCH_DIR
set -euo pipefail
source "$(dirname "$0")/common.sh"
source_dir=$1 scratch=$2
rm -rf "$scratch" && mkdir -p "$scratch/bin"
log=$scratch/apt-get.log
stand_in() {  # stand_in NAME BODY
  printf '#!/usr/bin/env bash\n%s\n' "$2" >"$scratch/bin/$1"
  chmod +x "$scratch/bin/$1"
}
stand_in id 'if [ "$*" = -u ]; then echo 1000; else exec /usr/bin/id "$@"; fi'
stand_in sudo 'exec env -i PATH="$PATH" "$@"'
stand_in dpkg-query 'exit 1'
stand_in apt-get "echo \"\${DEBIAN_FRONTEND:-unset} \$*\" >>'$log'"

PATH=$scratch/bin:$PATH "$source_dir/scripts/install-deps.sh" some-package >"$scratch/run.log" 2>&1 ||
  fail "install-deps.sh failed: $(cat "$scratch/run.log")"
expected="noninteractive update
noninteractive install -y some-package"
[ "$(cat "$log")" = "$expected" ] || fail "apt-get was run as:"$'\n'"$(cat "$log")"
echo "apt-get is non-interactive through sudo"
