#!/usr/bin/env bash
# Builds the game with its tests and benchmarks and runs every test: unit
# tests, tests in a real terminal, the real-sound test and the packaging
# checks. Installs what it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --tests
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DTAVLO_TESTS=ON -DTAVLO_BENCH=ON
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@"
