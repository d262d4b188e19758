#!/usr/bin/env bash
# Generates one audio fixture for the analysis tests.
#   click  <out> <bpm> <rate> <seconds> <offset>   short 1 kHz clicks, first at <offset> s
#   kick   <out> <bpm> <rate> <seconds> <offset>   falling-pitch kick drums
#   chords <out> <tonic pitch class 0..11> <major|minor> <seconds per chord>   I-IV-V-I cadence
#   cover  <out.jpg|out.png>                          a small picture
#   tagged <out.(mp3|flac|m4a|wav|aiff)> <cover.jpg>  one second of tone with tags and cover
#   id3v2  <out.mp3>                                  an MP3 tagged with the id3v2 tool
# Writes through a temporary file, so parallel tests can share a cache folder.
set -euo pipefail
kind=$1
out=$2
shift 2
tmpdir=$(mktemp -d)
trap 'rm -rf "$tmpdir"' EXIT
ext="${out##*.}"
tmp="$tmpdir/out.$ext"

beats() { # bpm seconds offset -> number of beats that fit
  awk -v b="$1" -v s="$2" -v o="$3" 'BEGIN { n = int((s - o) * b / 60); if (n < 1) n = 1; print n }'
}

case "$kind" in
  click|kick)
    bpm=$1 rate=$2 seconds=$3 offset=$4
    period=$(awk -v b="$bpm" 'BEGIN { printf "%.9f", 60 / b }')
    n=$(beats "$bpm" "$seconds" "$offset")
    if [ "$kind" = click ]; then
      sox -n -r "$rate" -b 16 -c 1 "$tmpdir/one.wav" synth 0.01 sine 1000 fade 0 0.01 0.008 vol 0.8
    else
      sox -n -r "$rate" -b 16 -c 1 "$tmpdir/one.wav" synth 0.15 sine 150:45 fade 0 0.15 0.12 vol 0.9
    fi
    # Each beat is a sample-exact slice: pad the sound to one period.
    sox "$tmpdir/one.wav" "$tmpdir/beat.wav" pad 0 "$period" trim 0 "$period"
    sox "$tmpdir/beat.wav" "$tmpdir/beats.wav" repeat $((n - 1))
    sox "$tmpdir/beats.wav" -r "$rate" -c 1 "$tmp" pad "$offset" 0
    ;;
  chords)
    tonic=$1 mode=$2 len=$3
    # I-IV-V-I (minor: i-iv-V-i); notes as semitones from A4 (sox's %N), tonic in octave 4.
    if [ "$mode" = major ]; then chords=("0 4 7" "5 9 12" "7 11 14" "0 4 7"); else chords=("0 3 7" "5 8 12" "7 11 14" "0 3 7"); fi
    files=()
    i=0
    for c in "${chords[@]}"; do
      tones=()
      for s in $c; do tones+=(pluck "%$(( tonic - 9 + s ))"); done
      sox -n -r 44100 -c 3 "$tmpdir/c$i.wav" synth "$len" "${tones[@]}"
      sox "$tmpdir/c$i.wav" -c 1 "$tmpdir/m$i.wav" remix - norm -3
      files+=("$tmpdir/m$i.wav")
      i=$((i + 1))
    done
    sox "${files[@]}" "$tmp"
    ;;
  cover)
    ffmpeg -v error -f lavfi -i "color=c=red:s=64x64" -frames:v 1 -y "$tmp"
    ;;
  tagged)
    cover=$1
    sox -n -r 44100 -c 2 "$tmpdir/tone.wav" synth 1 sine 440 vol 0.3
    meta=(-metadata "title=Fixture Title" -metadata "artist=Fixture Artist" -metadata "album=Fixture Album"
          -metadata "genre=Techno" -metadata "date=2019" -metadata "composer=Fixture Composer")
    case "$ext" in
      mp3)
        ffmpeg -v error -i "$tmpdir/tone.wav" -i "$cover" -map 0:a -map 1:v -c:a libmp3lame -b:a 128k -c:v copy \
          -id3v2_version 3 -metadata:s:v "comment=Cover (front)" "${meta[@]}" -y "$tmp"
        ;;
      flac)
        ffmpeg -v error -i "$tmpdir/tone.wav" -c:a flac "${meta[@]}" -y "$tmp"
        metaflac --import-picture-from="$cover" "$tmp"
        ;;
      m4a)
        ffmpeg -v error -i "$tmpdir/tone.wav" -i "$cover" -map 0:a -map 1:v -c:a aac -b:a 96k -c:v copy \
          -disposition:v attached_pic "${meta[@]}" -y "$tmp"
        ;;
      aiff)
        ffmpeg -v error -i "$tmpdir/tone.wav" -write_id3v2 1 "${meta[@]}" -y "$tmp"
        ;;
      wav)
        # ffmpeg writes only a LIST INFO chunk into WAV files: take the ID3 tag
        # ffmpeg makes for an MP3 and append it as an "id3 " chunk.
        ffmpeg -v error -i "$tmpdir/tone.wav" "${meta[@]}" -y "$tmp"
        ffmpeg -v error -i "$tmpdir/tone.wav" -i "$cover" -map 0:a -map 1:v -c:a libmp3lame -c:v copy \
          -id3v2_version 4 -metadata:s:v "comment=Cover (front)" "${meta[@]}" -y "$tmpdir/tag.mp3"
        /usr/bin/python3 - "$tmp" "$tmpdir/tag.mp3" <<'PY'
import struct, sys
wav, mp3 = sys.argv[1], sys.argv[2]
m = open(mp3, 'rb').read()
size = ((m[6] & 0x7f) << 21) | ((m[7] & 0x7f) << 14) | ((m[8] & 0x7f) << 7) | (m[9] & 0x7f)
tag = m[:size + 10]
chunk = b'id3 ' + struct.pack('<I', len(tag)) + tag + (b'\0' if len(tag) % 2 else b'')
w = bytearray(open(wav, 'rb').read()) + chunk
w[4:8] = struct.pack('<I', len(w) - 8)
open(wav, 'wb').write(bytes(w))
PY
        ;;
      *) echo "unknown tagged type $ext" >&2; exit 2 ;;
    esac
    ;;
  id3v2)
    # An MP3 without tags, then tagged by the id3v2 tool (ID3v2.3 plus ID3v1).
    ffmpeg -v error -f lavfi -i "sine=f=440:d=1" -c:a libmp3lame -map_metadata -1 -id3v2_version 0 -y "$tmp"
    id3v2 -t "Id Title" -a "Id Artist" -A "Id Album" -y 2001 -g 17 -c "A comment" "$tmp" >/dev/null
    ;;
  *) echo "unknown fixture kind $kind" >&2; exit 2 ;;
esac
mv -f "$tmp" "$out"
