#!/usr/bin/env bash
# Installs the Debian packages Orvantis needs to build, run and test.
# Only what is missing is installed, so a warm machine pays nothing.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config ccache lld juce-modules-source
  libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig-dev
  libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
  libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev libxrender-dev
  librubberband-dev libopusfile-dev libwebp-dev libgif-dev libgtest-dev libgmock-dev libbenchmark-dev
  libcurl4-openssl-dev libssl-dev libfftw3-dev
  # fonts embedded at build time
  fonts-dejavu-core fonts-inter fonts-jetbrains-mono
  # running without a display or a sound card
  xvfb xauth x11-utils imagemagick jackd2 libasound2-plugins alsa-utils
  # export, fixtures and fuzzing
  ffmpeg sox flac id3v2 fluidsynth fluid-soundfont-gm python3-onnx python3-numpy
  lv2-examples mda-lv2 clang libclang-rt-14-dev
  # local HTTPS test servers, GUI driving and document checks
  openssl xdotool libxml2-utils
)

# A package counts as present only when dpkg reports it fully installed ("ii");
# one removed with its configuration kept, or half-configured, is installed again.
installed() {
  [ "$(dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null)" = "ii " ]
}

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
command -v npm >/dev/null 2>&1 || missing+=(npm)

if ((${#missing[@]})); then
  echo "[install] installing: ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "[install] these packages are missing and installing them needs root, but sudo is not available:" >&2
      echo "[install]   apt-get install ${missing[*]}" >&2
      echo "[install] run that as root, then run make again." >&2
      exit 1
    fi
    sudo_cmd=(sudo)
  fi
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# ONNX Runtime is optional (stem separation reports it as unavailable without it):
# the fetch warns instead of failing, and so does anything it did not foresee.
bash "$(dirname "$0")/fetch-onnxruntime.sh" ||
  echo "[onnxruntime] warning: fetching the runtime failed; stem separation will report it as unavailable" >&2
