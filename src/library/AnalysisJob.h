#pragma once

#include "library/BeatGrid.h"
#include "library/MusicalKey.h"
#include "library/Structure.h"
#include "library/TrackTags.h"
#include "library/Waveform.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace orvantis
{

class Library;

/** What the detectors found in a decoded track. */
struct TrackAnalysis
{
    double duration = 0.0;          // seconds
    std::optional<BeatGrid> grid;   // tempo and first beat; never anchors
    std::optional<MusicalKey> key;
    Waveform waveform;
    double energy = 0.0;            // 0..1
};

/** One job's result, handed from the worker to the message thread. */
struct AnalysisResult
{
    Library* library = nullptr;
    juce::String trackId;
    TrackTags tags;                              // artwork always empty here: it is stored by the job
    std::optional<TrackAnalysis> analysis;       // present exactly when the file could be decoded
    std::shared_ptr<std::atomic<bool>> aliveToken;
    std::vector<BeatGrid::Anchor> driftAnchors;  // empty without a grid
    std::vector<Structure::Cue> autoCues;        // empty without a grid
    std::shared_ptr<std::atomic<bool>> trackRemoved;  // set once the track left the library
};

namespace AnalysisJob
{
    /** Everything the detectors compute from 44100 Hz mono samples: the analysis,
        and with a grid its drift anchors and up to four automatic cues. Any thread. */
    TrackAnalysis analyse (const std::vector<float>& mono,
                           std::vector<BeatGrid::Anchor>& driftAnchors,
                           std::vector<Structure::Cue>& autoCues);

    /** The worker's part of a job: tags and cover, decoding, detectors and the
        waveform file. Touches no library state, and writes no file once
        `trackRemoved` (when given) is set. Any thread. */
    AnalysisResult run (Library* library, const juce::String& trackId, const juce::File& audioFile,
                        const juce::File& waveformFile, std::shared_ptr<std::atomic<bool>> aliveToken,
                        std::shared_ptr<std::atomic<bool>> trackRemoved = {});

    /** Merges a result into its library, saves and broadcasts; does nothing when
        the library has gone, and drops results for tracks removed meanwhile (and
        any file their job still wrote). */
    void merge (const AnalysisResult& result);  // message thread
}

} // namespace orvantis
