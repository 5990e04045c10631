#!/usr/bin/env bash
# The players' README (the package's, read with zless in the game's own 80
# columns), the project's README and the developers' page have no line
# longer than 80 columns, counted in characters. Only a table row of the two
# that are not installed may be longer, since a table cannot be wrapped.
# Usage: check_doc_lines.sh SOURCE_DIR
set -euo pipefail
source "$(dirname "$0")/common.sh"
require python3
cd "$1"
long=$(/usr/bin/python3 - doc/playing.md README.md doc/developing.md <<'PYTHON'
import sys
for doc in sys.argv[1:]:
    with open(doc, encoding="utf-8") as text:
        for number, line in enumerate(text, 1):
            line = line.rstrip("\n")
            table_row = line.startswith("|") and doc != "doc/playing.md"
            if len(line) > 80 and not table_row:
                print(f"{doc}:{number}: {len(line)} columns")
PYTHON
)
[ -z "$long" ] || fail "lines longer than 80 columns:"$'\n'"$long"
echo "every line of the three documents fits in 80 columns"
