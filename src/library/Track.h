#pragma once

#include "library/BeatGrid.h"
#include "library/MusicalKey.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace orvantis
{

/** Where a track's analysis stands. `analysing` means queued or running. */
enum class AnalysisState : std::int32_t { pending = 0, analysing = 1, done = 2, failed = 3 };

/** Where a track's stem separation stands. `splitting` means queued or running. */
enum class StemStatus : std::int32_t { none = 0, splitting = 1, ready = 2, failed = 3 };

/** One library record: an audio file with its tags, analysis results, cues and
    stem state. A plain value, created and edited on the message thread. */
struct Track
{
    static constexpr int numHotCues = 8;

    juce::String id;        // upper-case dashed UUID, unique in the library
    juce::String title;
    juce::String artist;
    juce::String path;      // absolute path of the audio file
    double duration = 0.0;  // seconds

    std::optional<double> bpm;                // tempo of the grid in use; empty = no grid
    double firstBeat = 0.0;                   // seconds: beat 0 of the grid in use
    std::optional<double> detectedFirstBeat;  // as found by the last analysis
    std::vector<BeatGrid::Anchor> gridAnchors;
    std::vector<BeatGrid::Anchor> detectedAnchors;
    bool importedGrid = false;                // the grid in use came from an imported collection

    std::optional<double> vocalPresence;      // fraction 0..1 of the track with vocals
    std::array<std::optional<double>, numHotCues> hotCueLoops {};  // loop length in beats per pad
    std::optional<double> cuePoint;           // seconds
    juce::String keyText;                     // Camelot text, empty = no key
    double energy = 0.5;                      // 0..1

    AnalysisState analysis = AnalysisState::pending;
    StemStatus stemStatus = StemStatus::none;
    double stemProgress = 0.0;                // 0..1 while splitting; never stored
    std::int32_t stemCount = 0;               // 4 or 6 once split; never stored
    juce::int64 addedAt = 0;                  // milliseconds since 1970

    juce::String album, albumArtist, label, isrc, genre, composer, comment;
    std::int32_t year = 0;                    // 0 = none
    juce::String license;
    juce::String sourceURL;

    std::array<std::optional<double>, numHotCues> hotCues {};  // seconds
    std::array<juce::String, numHotCues> hotCueNames {};

    /** The grid in use, or empty when the track has no bpm. */
    std::optional<BeatGrid> grid() const;

    /** The key parsed from `keyText`, or empty. */
    std::optional<MusicalKey> key() const;

    /** The bpm with one decimal ("128.0"), or an em dash without a grid. */
    juce::String bpmText() const;

    /** Minutes and seconds, "4:05"; minutes are not wrapped into hours. */
    juce::String durationText() const;

    /** Artist and album, whichever are set, joined with " · ". */
    juce::String subtitle() const;

    bool operator== (const Track&) const;
    bool operator!= (const Track& o) const { return ! (*this == o); }
};

} // namespace orvantis
