#!/usr/bin/env bash
# Runs every benchmark program and prints its figures.
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
export ORVANTIS_DATA=$(mktemp -d)
trap 'rm -rf "$ORVANTIS_DATA"' EXIT
status=0
for b in "$build"/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  xvfb-run -a -s "-screen 0 1600x1000x24" "$b" || status=1
done
exit $status
