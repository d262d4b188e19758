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

# -noreset: every test program talks to the display, and a server that resets
# whenever its last client leaves would race the next one to connect.
xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" \
  env XDG_CONFIG_HOME="$HOME_FOR_TESTS/config" ORVANTIS_DATA="$HOME_FOR_TESTS/data" \
  ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 900
