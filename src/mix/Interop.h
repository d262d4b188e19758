#pragma once

#include "library/BeatGrid.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace orvantis
{
struct Track;
struct Mix;
class Library;
}

/** Interchange with other DJ software: rekordbox collection XML, Serato crates,
    M3U/M3U8 playlists and the file URLs they share. Plain records and pure
    functions: nothing here touches the library or the settings, and only the
    functions that name a file read or write one. Any thread. */
namespace orvantis::Interop
{

//==============================================================================
/** A cue point or loop of an interchanged track. */
struct Cue
{
    std::int32_t num = -1;        // hot-cue slot 0..7, or -1 for a memory cue without slot
    double start = 0.0;           // seconds
    std::optional<double> end;    // seconds; present for loops
    juce::String name;

    bool operator== (const Cue& o) const { return num == o.num && start == o.start && end == o.end && name == o.name; }
};

/** One interchanged track; the path is its identity. */
struct TrackInfo
{
    juce::String path;            // absolute path of the audio file
    juce::String title, artist, album, genre, comments;
    double duration = 0.0;        // seconds
    std::optional<double> bpm;    // average tempo
    std::optional<BeatGrid> grid;
    juce::String key;             // Camelot text; empty when there is no usable key
    std::vector<Cue> cues;        // in document order
};

/** A named list of file paths. A playlist inside folders carries the folder
    names joined with " / ", outermost first. Duplicates are allowed. */
struct Playlist
{
    juce::String name;
    juce::StringArray entries;
};

/** What a rekordbox document holds; `error` is empty on success. */
struct ImportResult
{
    std::vector<TrackInfo> tracks;
    std::vector<Playlist> playlists;
    juce::String error;
};

/** A rekordbox tempo marker (a TEMPO element). */
struct Tempo
{
    double time = 0.0;            // seconds (Inizio)
    double bpm = 0.0;             // (Bpm)
    std::int32_t beatInBar = 1;   // 1..4: the beat of its bar the marker falls on (Battito)
};

//==============================================================================
// File URLs and paths

/** The local path of a file URL (file://localhost/, file:///, file://host/...
    as a network path, file:), percent-decoded. Plain paths come back
    percent-decoded too. Invalid UTF-8 becomes U+FFFD; an encoded zero byte
    gives an empty path. */
juce::String pathFromFileURL (const juce::String& text);

/** True for text that starts with a letter and a colon ("C:", "z:\x"). */
bool isDrivePath (const juce::String& text);

/** The file URL the rekordbox writer stores for a path: "file://localhost"
    and the path with every byte outside [A-Za-z0-9-._~:/] percent-encoded;
    drive and network paths are turned into URL form first. */
juce::String fileURLFromPath (const juce::String& path);

//==============================================================================
// Serato crates

/** A crate file larger than this is not read. */
constexpr juce::int64 maxCrateBytes = 64 * 1024 * 1024;

/** Calls `visit` with (tag, payload, payload length) for each record of a
    Serato byte sequence: four tag bytes, a big-endian 32-bit length, the
    payload. Stops at the first record whose length runs past the end. */
void forEachRecord (const void* data, std::size_t length,
                    const std::function<void (std::string_view tag, const std::uint8_t* payload, std::size_t length)>& visit);

/** The track paths of a crate as stored (often without their leading "/"),
    in crate order. A path containing a zero character is left out. */
juce::StringArray parseSeratoCrate (const juce::MemoryBlock& crate);

/** True for a folder named "_Serato_" or one that holds a "Subcrates" folder. */
bool isSeratoFolder (const juce::File& folder);

/** Where a Serato folder's relative paths start: "/Volumes/<drive>/" for a
    folder on a mounted drive, else "/". */
juce::String seratoDriveRoot (const juce::String& folderPath);

/** One playlist per readable crate in the folder's "Subcrates", names from the
    file names ("%%" becomes " / "), relative paths made absolute on the drive
    that holds the folder; sorted by name, naturally and ignoring case. */
std::vector<Playlist> readSeratoCrates (const juce::File& seratoFolder);

//==============================================================================
// M3U / M3U8

/** A playlist file larger than this is not read. */
constexpr juce::int64 maxPlaylistBytes = 16 * 1024 * 1024;

/** The entries of M3U text (UTF-8 when it is strictly valid, else Latin-1; a
    byte-order mark is dropped): comment lines skipped, file URLs decoded,
    backslashes turned into slashes, relative paths resolved against `folder`. */
juce::StringArray parseM3U (const void* data, std::size_t size, const juce::File& folder);

/** The playlist in an .m3u or .m3u8 file, named after the file; empty when the
    file cannot be read or is larger than maxPlaylistBytes. */
std::optional<Playlist> readM3U (const juce::File& file);

/** An M3U8 playlist of the distinct paths of `records` in order (the first
    record of a path describes it): "#EXTM3U", then "#EXTINF:" seconds ","
    name and the path for each. LF line ends; a line break inside a name
    becomes a space and a path containing one is left out. */
juce::String m3u8String (const std::vector<TrackInfo>& records);

//==============================================================================
// rekordbox XML

/** A document larger than this, or nested deeper than maxDocumentDepth, is
    refused before it is parsed. */
constexpr std::size_t maxDocumentBytes = 256 * 1024 * 1024;
constexpr int maxDocumentDepth = 256;

/** Tracks, grids, keys, cues and playlists of a rekordbox collection. A text
    that is not one, or that carries a DOCTYPE or ENTITY declaration, gives
    only `error` = "Not a rekordbox XML file". */
ImportResult parseRekordboxXML (const juce::String& document);

/** Camelot text for a key name (Am, F#m, Bb, 8A, 1m, 12d...), or empty. */
juce::String camelotFromKeyName (const juce::String& keyName);

/** The beat grid that the tempo markers describe, or empty when none is usable.
    A grid with tempo changes is closed by an anchor at least four beats after
    the last marker, near `duration`. */
std::optional<BeatGrid> gridFromTempos (std::vector<Tempo> tempos, double averageBpm, double duration);

/** The tempo markers that describe a grid: one per segment of a new tempo. */
std::vector<Tempo> temposFromGrid (const BeatGrid& grid);

/** A rekordbox collection document (CRLF line ends, as JUCE's XML writer
    writes them) of the tracks and playlists; playlist entries that are not
    among the tracks get records of their own. */
juce::String rekordboxXMLString (const std::vector<TrackInfo>& tracks, const std::vector<Playlist>& playlists);

//==============================================================================
// Library tracks

/** The record of a library track: tags, grid, Camelot key, hot cues (with loop
    ends), then its cue point as a memory cue. */
TrackInfo trackInfo (const Track& track);

/** One record per distinct library track of the mix, in mix order; entries
    whose track is gone are left out. */
std::vector<TrackInfo> mixRecords (const Library& library, const Mix& mix);

/** Writes an exported text file (rekordbox XML or M3U8) as UTF-8 without a
    byte-order mark and without carriage returns, replacing the file through a
    temporary one. Returns false when it could not be written. */
bool writeExportFile (const juce::File& file, const juce::String& text);

} // namespace orvantis::Interop
