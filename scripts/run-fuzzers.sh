#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (a separate folder, fuzz-build: JUCE
# itself must be compiled with clang and AddressSanitizer) and runs each one for
# a bounded time. FUZZ_SECONDS sets the time per target (default 60); FUZZ_TARGETS
# (names without the fuzz_ prefix, space-separated) runs only those.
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

# Interchange seeds: crates, playlists and URLs made here, and the rekordbox
# writer's golden document.
if [ ! -e "$seeds/.made-interop" ]; then
  mkdir -p "$seeds/SeratoCrateFuzzer" "$seeds/M3UFuzzer" "$seeds/FileURLFuzzer" "$seeds/RekordboxXMLFuzzer"
  cp tests/mix/golden/rekordbox-export.xml "$seeds/RekordboxXMLFuzzer/golden.xml"
  /usr/bin/python3 - "$seeds" <<'PY'
import struct, sys
d = sys.argv[1]
def rec(tag, payload, length=None):
    return tag + struct.pack('>I', len(payload) if length is None else length) + payload
def u16(s):
    return s.encode('utf-16-be')
version = rec(b'vrsn', u16('1.0/Serato ScratchLive Crate'))
track = lambda p: rec(b'otrk', rec(b'ttyp', u16('mp3')) + rec(b'ptrk', u16(p)))
open(f'{d}/SeratoCrateFuzzer/crate.crate', 'wb').write(version + track('Music/a.mp3') + track('/abs/\u00e9.mp3'))
open(f'{d}/SeratoCrateFuzzer/truncated.crate', 'wb').write(version + track('x.mp3')[:12])
open(f'{d}/SeratoCrateFuzzer/surrogates.crate', 'wb').write(rec(b'otrk', rec(b'ptrk', b'\xd8\x3c\xdf\xb5\xd8\x00\x00')))
m3u = '\ufeff#EXTM3U\r\n#EXTINF:123,A - B\r\n/abs/a.mp3\r\n..\\Music\\b.mp3\r\nfile:///tmp/c%20d.mp3\r\nC:\\x.mp3\n~/e.mp3\n'
open(f'{d}/M3UFuzzer/utf8.m3u8', 'wb').write(m3u.encode('utf-8'))
open(f'{d}/M3UFuzzer/latin1.m3u', 'wb').write('#EXTM3U\n/m/caf\u00e9.mp3\rrel/x.mp3\n'.encode('latin-1'))
for i, u in enumerate(['file://localhost/Users/me/a%20b.mp3', 'FILE:///tmp/x.wav', 'file://nas/music/x.mp3',
                       'file:///C:/Music/x.mp3', 'file:x.mp3', '/a%2Fb', '/x%00y', '/bad%FF%ED%A0%80', '//srv/share']):
    open(f'{d}/FileURLFuzzer/url{i}', 'w').write(u)
open(f'{d}/RekordboxXMLFuzzer/small.xml', 'w').write(
    '<?xml version="1.0" encoding="UTF-8"?><DJ_PLAYLISTS Version="1.0.0"><COLLECTION Entries="2">'
    '<TRACK TrackID="1" Name="A" Location="file://localhost/m/a.mp3" TotalTime="200" AverageBpm="128.00" Tonality="F#m">'
    '<TEMPO Inizio="0.5" Bpm="128" Battito="3"/><TEMPO Inizio="30.5" Bpm="130" Battito="1"/>'
    '<POSITION_MARK Name="L" Type="4" Start="1" End="2" Num="1"/><POSITION_MARK Type="1" Start="3"/></TRACK>'
    '<TRACK TrackID="2" Location="file:///C:/b.mp3"/></COLLECTION><PLAYLISTS><NODE Type="0" Name="ROOT">'
    '<NODE Name="F"><NODE Type="1" Name="P" KeyType="0"><TRACK Key="1"/><TRACK Key="2"/></NODE>'
    '<NODE Type="1" Name="Q" KeyType="1"><TRACK Key="file:///m/a.mp3"/></NODE></NODE></NODE></PLAYLISTS></DJ_PLAYLISTS>')
PY
  touch "$seeds/.made-interop"
fi

# Cover seeds: small pictures of every format, with and without transparency.
if [ ! -e "$seeds/.made-artwork" ]; then
  mkdir -p "$seeds/ArtworkDecodeFuzzer"
  a="$seeds/ArtworkDecodeFuzzer"
  convert -size 8x6 gradient:red-blue "$a/grad.png"
  convert -size 8x6 xc:"rgba(0,255,0,0.5)" "$a/alpha.png"
  convert -size 8x6 gradient:red-blue -colors 4 "$a/palette.png"
  convert -size 16x8 gradient:red-blue -quality 80 "$a/base.jpg"
  convert -size 16x8 gradient:red-blue -interlace JPEG "$a/progressive.jpg"
  convert -size 8x6 gradient:red-blue "$a/anim.gif"
  convert -size 8x6 gradient:red-blue -quality 80 "$a/lossy.webp"
  convert -size 8x6 xc:"rgba(0,255,0,0.5)" -define webp:lossless=true "$a/lossless.webp"
  touch "$seeds/.made-artwork"
fi

cat > "$build/RekordboxXMLFuzzer.dict" <<'DICT'
"DJ_PLAYLISTS"
"COLLECTION"
"TRACK"
"TEMPO"
"POSITION_MARK"
"PLAYLISTS"
"NODE"
"Location=\"file://localhost/"
"TrackID="
"Inizio="
"Bpm="
"Battito="
"AverageBpm="
"TotalTime="
"Tonality="
"Type="
"KeyType="
"Num="
"Start="
"End="
"Key="
"Name="
"<!--"
"-->"
"<![CDATA["
"]]>"
"<?"
"?>"
"&amp;"
"&#x"
DICT

cat > "$build/SeratoCrateFuzzer.dict" <<'DICT'
"otrk"
"ptrk"
"vrsn"
"\x00\x00\x00\x00"
"\xff\xff\xff\xf8"
"\xd8\x00"
"\xdc\x00"
DICT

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
  if [ -n "${FUZZ_TARGETS:-}" ] && [[ " $FUZZ_TARGETS " != *" $short "* ]]; then
    continue
  fi
  dict=()
  [ "$short" = TagReaderFuzzer ] && dict=(-dict="$build/tags.dict")
  [ -f "$build/$short.dict" ] && dict=(-dict="$build/$short.dict")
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
