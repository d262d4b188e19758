#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (a separate folder, fuzz-build: JUCE
# itself must be compiled with clang and AddressSanitizer) and runs each one for
# a bounded time. FUZZ_SECONDS sets the time per target (default 60).
# Crashes are written to fuzz-build/crashes/<target>/ and make the script fail.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
jobs=${JOBS:-3}
build=fuzz-build

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORVANTIS_FUZZ=ON -DORVANTIS_TESTS=OFF -DORVANTIS_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target fuzzers

# Seeds: the heads of real tagged files and a few hand-made waveform files.
seeds="$build/seeds"
mkdir -p "$seeds/TagReaderFuzzer" "$seeds/WaveformFileFuzzer"
if [ ! -e "$seeds/.made" ]; then
  tmp=$(mktemp -d)
  bash tests/scripts/make-analysis-fixture.sh cover "$tmp/cover.jpg" || true
  for ext in mp3 flac m4a wav aiff; do
    if bash tests/scripts/make-analysis-fixture.sh tagged "$tmp/t.$ext" "$tmp/cover.jpg"; then
      head -c 6000 "$tmp/t.$ext" > "$seeds/TagReaderFuzzer/head.$ext"
      tail -c 3000 "$tmp/t.$ext" > "$seeds/TagReaderFuzzer/tail.$ext"
    fi
  done
  if bash tests/scripts/make-analysis-fixture.sh id3v2 "$tmp/id.mp3"; then
    head -c 2000 "$tmp/id.mp3" > "$seeds/TagReaderFuzzer/id3v2.mp3"
  fi
  rm -rf "$tmp"
  /usr/bin/python3 - "$seeds/WaveformFileFuzzer" <<'PY'
import struct, sys
d = sys.argv[1]
for n in (0, 1, 3, 10):
    body = struct.pack('<di', 50.0, n) + b''.join(struct.pack('<f', i / 10) for i in range(3 * n))
    open(f'{d}/w{n}.bin', 'wb').write(body)
open(f'{d}/short.bin', 'wb').write(b'\0' * 11)
open(f'{d}/neg.bin', 'wb').write(struct.pack('<di', 50.0, -5) + b'\0' * 24)
PY
  touch "$seeds/.made"
fi

cat > "$build/tags.dict" <<'DICT'
"ID3"
"ID3 "
"id3 "
"fLaC"
"ftyp"
"moov"
"udta"
"meta"
"ilst"
"covr"
"data"
"APIC"
"PIC"
"TIT2"
"TPE1"
"TCON"
"TDRC"
"TT2"
"RIFF"
"WAVE"
"FORM"
"AIFF"
"\xff\xd8"
"\x89PNG"
"\xff\xfe"
"\xfe\xff"
DICT

status=0
for fuzzer in "$build"/fuzz/fuzz_*; do
  [ -x "$fuzzer" ] || continue
  name=$(basename "$fuzzer")
  short=${name#fuzz_}
  corpus="$build/corpus/$short"
  crashes="$build/crashes/$short"
  mkdir -p "$corpus" "$crashes"
  dict=()
  [ "$short" = TagReaderFuzzer ] && dict=(-dict="$build/tags.dict")
  echo "== $name for ${seconds}s"
  if ! "$fuzzer" "$corpus" "$seeds/$short" "${dict[@]}" -max_total_time="$seconds" -max_len=65536 \
        -rss_limit_mb=2048 -malloc_limit_mb=512 -timeout=10 -artifact_prefix="$crashes/" -print_final_stats=1 \
        2>"$build/$short.log"; then
    echo "!! $name found a problem: see $build/$short.log and $crashes/"
    tail -40 "$build/$short.log"
    status=1
  else
    grep -E "stat::number_of_executed_units|stat::peak_rss_mb|cov:" "$build/$short.log" | tail -3
  fi
done
exit $status
