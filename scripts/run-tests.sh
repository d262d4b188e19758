#!/usr/bin/env bash
# Runs every test under a private virtual display (GUI tests need one).
set -euo pipefail
build=${1:-build}
jobs=${JOBS:-$(nproc)}
cd "$(dirname "$0")/.."

# A private home and data folder, so tests never touch the user's library.
export ORVANTIS_TEST_RUN=1
export HOME_FOR_TESTS=$(mktemp -d)
trap 'rm -rf "$HOME_FOR_TESTS"' EXIT

xvfb-run -a -s "-screen 0 1600x1000x24" \
  env XDG_CONFIG_HOME="$HOME_FOR_TESTS/config" ORVANTIS_DATA="$HOME_FOR_TESTS/data" \
  ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 900
