#!/usr/bin/env bash
# The small icons in the source tree are what data/icons/draw_icons.py draws,
# so that a change to the drawing is never left out of the PNG files, and
# every digit of them and of tavlo.svg stands out from its pad.
# Usage: check_icons.sh SOURCE_DIR SCRATCH_DIR
set -euo pipefail
source "$(dirname "$0")/common.sh"
require python3
icons=$1/data/icons scratch=$2
rm -rf "$scratch" && mkdir -p "$scratch"
/usr/bin/python3 "$icons/draw_icons.py" "$scratch" || fail "draw_icons.py failed"
drawn=$(cd "$scratch" && find . -name '*.png' | sort)
committed=$(cd "$icons" && find . -name '*.png' | sort)
[ "$drawn" = "$committed" ] || fail "draw_icons.py draws"$'\n'"$drawn"$'\n'"the tree has"$'\n'"$committed"
for png in $drawn; do
  cmp -s "$scratch/$png" "$icons/$png" || fail "$png differs from what draw_icons.py draws: run it"
done
"$(dirname "$0")/icon_contrast.py" "$1/data"
echo "icons are as drawn"
