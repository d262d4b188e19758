#pragma once

#include "library/MusicalKey.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvantis
{

/** One track as the next-track suggestions see it (also the reference track). */
struct SuggestCandidate
{
    std::string id;
    std::optional<double> bpm;
    std::optional<MusicalKey> key;
    double energy = 0.5;
    std::optional<double> vocals;   // fraction 0..1 of the track with vocals, when measured
};

/** The vocals filter: 0 any track, 1 only tracks with vocals, 2 only
    instrumental tracks; any other value counts as 0. */
struct SuggestOptions
{
    int vocals = 0;
};

namespace Suggest
{
    /** The candidates that fit after the reference, best first, with their
        scores: a tempo within 6 % (also at half or double time) when the
        reference has one, a compatible key when it has one, the vocals filter,
        scored 0.45 key + 0.35 tempo + 0.2 energy closeness. Equal scores in
        ascending id byte order. The reference's own id is never listed. Pure. */
    std::vector<std::pair<std::string, double>> rank (const SuggestCandidate& reference,
                                                      const std::vector<SuggestCandidate>& candidates,
                                                      const SuggestOptions& options);

    /** The tempo distance in percent, the closest of the candidate's own, half
        and double tempo against the reference's. */
    double tempoDistance (double referenceBpm, double candidateBpm);

    /** A key's number on the 12-step circle of fifths (0..11, the Camelot number less one). */
    int circlePosition (const MusicalKey& key);
}

} // namespace orvantis
