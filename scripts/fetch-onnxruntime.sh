#!/usr/bin/env bash
# Fetches the ONNX Runtime shared library that stem separation loads at run time.
# The npm package onnxruntime-node carries a plain Linux build of the C library; only
# that one file is kept, in a cache folder outside the repository. A no-op when present.
set -euo pipefail

version=1.30.0
dest="${ORVANTIS_ONNXRUNTIME_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/orvantis/onnxruntime-$version}"
lib="$dest/libonnxruntime.so.1"

if [ -s "$lib" ]; then
  exit 0
fi

if ! command -v npm >/dev/null 2>&1; then
  echo "[onnxruntime] warning: npm is missing; stem separation will report the runtime as unavailable" >&2
  exit 0
fi

# The runtime is optional: when the registry cannot be reached (or the package is
# not what we expect), set-up goes on with a one-line warning.
warn() {
  echo "[onnxruntime] warning: $1; stem separation will report the runtime as unavailable" >&2
  exit 0
}

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

echo "[onnxruntime] fetching onnxruntime-node@$version"
# One quick retry rather than npm's minutes of them when the registry is away.
export npm_config_fetch_retries="${npm_config_fetch_retries:-1}"
export npm_config_fetch_retry_maxtimeout="${npm_config_fetch_retry_maxtimeout:-10000}"
(cd "$work" && npm pack --silent "onnxruntime-node@$version" >/dev/null 2>"$work/npm.log") ||
  warn "could not fetch onnxruntime-node@$version from the npm registry"
tarball="$(ls "$work"/onnxruntime-node-*.tgz 2>/dev/null | head -n 1)"
[ -n "$tarball" ] || warn "npm gave no onnxruntime-node package"
tar -xzf "$tarball" -C "$work" package/bin/napi-v6/linux/x64/libonnxruntime.so.1 2>/dev/null ||
  warn "the onnxruntime-node package holds no Linux library"

mkdir -p "$dest" && install -m 0644 "$work/package/bin/napi-v6/linux/x64/libonnxruntime.so.1" "$lib.tmp" &&
  mv -f "$lib.tmp" "$lib" || warn "could not write $lib"
echo "[onnxruntime] installed $lib"
