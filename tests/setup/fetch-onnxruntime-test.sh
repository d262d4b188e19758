#!/usr/bin/env bash
# Set-up never fails for the optional ONNX Runtime: scripts/fetch-onnxruntime.sh
# is run against stand-in npm commands (one that cannot reach the registry, one
# whose package lacks the library, one that works) and must always exit 0, warn
# in one line when it installs nothing, and install the library when it can.
set -uo pipefail
script="$(cd "$(dirname "$0")/../.." && pwd)/scripts/fetch-onnxruntime.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

fail() { echo "FAIL: $1"; failures=$((failures + 1)); }

# fake_npm <name> <body>: a folder holding an `npm` command with the given body.
fake_npm() {
  mkdir -p "$work/$1"
  printf '#!/usr/bin/env bash\n%s\n' "$2" >"$work/$1/npm"
  chmod +x "$work/$1/npm"
}

fake_npm offline 'echo "npm error code ECONNREFUSED" >&2; exit 1'
fake_npm empty 'mkdir -p package && echo "{}" >package/package.json && tar -czf onnxruntime-node-1.30.0.tgz package'
fake_npm good 'mkdir -p package/bin/napi-v6/linux/x64 && echo runtime >package/bin/napi-v6/linux/x64/libonnxruntime.so.1 &&
tar -czf onnxruntime-node-1.30.0.tgz package'

# run <npm folder> <cache>: runs the fetch; sets rc, out, err.
run() {
  out="$(PATH="$work/$1:$PATH" ORVANTIS_ONNXRUNTIME_CACHE="$2" bash "$script" 2>"$work/err")"
  rc=$?
  err="$(cat "$work/err")"
}

for case in offline empty; do
  run "$case" "$work/cache-$case"
  [ "$rc" -eq 0 ] || fail "$case: exit status $rc"
  [ "$(printf '%s\n' "$err" | grep -c 'warning')" -eq 1 ] || fail "$case: expected one warning line, got: $err"
  [ ! -e "$work/cache-$case/libonnxruntime.so.1" ] || fail "$case: a library was installed"
done

run good "$work/cache-good"
[ "$rc" -eq 0 ] || fail "good: exit status $rc"
[ "$(cat "$work/cache-good/libonnxruntime.so.1" 2>/dev/null)" = runtime ] || fail "good: library not installed ($out $err)"
[ -z "$err" ] || fail "good: unexpected warning: $err"

# A present library is kept without asking npm at all.
run offline "$work/cache-good"
[ "$rc" -eq 0 ] && [ -z "$out$err" ] || fail "present: the fetch ran again ($out $err)"

[ "$failures" -eq 0 ] && echo "all fetch cases passed"
exit $((failures > 0))
