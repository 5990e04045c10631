#!/usr/bin/env bash
# The manual page formats cleanly with both mandoc and man, and its footer
# carries the project's version.
# Usage: check_manual.sh PAGE VERSION
set -euo pipefail
source "$(dirname "$0")/common.sh"
require mandoc man
check_manual_page "$1"
MANWIDTH=80 man -l "$1" 2>/dev/null | tail -n 1 | grep -q "^tavlo $2 " ||
  fail "the page's footer lacks 'tavlo $2': $(MANWIDTH=80 man -l "$1" 2>/dev/null | tail -n 1)"
echo "manual page clean: $1"
