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
  echo "[onnxruntime] npm is missing; stem separation will report the runtime as unavailable" >&2
  exit 0
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

echo "[onnxruntime] fetching onnxruntime-node@$version"
(cd "$work" && npm pack --silent "onnxruntime-node@$version" >/dev/null)
tarball="$(ls "$work"/onnxruntime-node-*.tgz | head -n 1)"
tar -xzf "$tarball" -C "$work" package/bin/napi-v6/linux/x64/libonnxruntime.so.1

mkdir -p "$dest"
install -m 0644 "$work/package/bin/napi-v6/linux/x64/libonnxruntime.so.1" "$lib.tmp"
mv -f "$lib.tmp" "$lib"
echo "[onnxruntime] installed $lib"
