#!/usr/bin/env bash
# The manual page in the source tree formats cleanly with both mandoc and man.
# Usage: check_manual.sh PAGE
set -euo pipefail
source "$(dirname "$0")/common.sh"
check_manual_page "$1"
echo "manual page clean: $1"
