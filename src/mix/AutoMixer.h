#pragma once

#include "library/MusicalKey.h"

#include <optional>
#include <string>
#include <vector>

namespace orvantis
{

/** A track offered to the auto-mixer. */
struct MixCandidate
{
    std::string id;                  // track id
    std::optional<double> bpm;       // empty when the track has no tempo
    std::optional<MusicalKey> key;   // empty when the track has no key
    double energy = 0.5;             // 0..1
};

/** Puts tracks into an order that flows: from a chosen or the slowest track, again
    and again the remaining track that fits the last one best in key, tempo and
    energy (a greedy walk, no look-ahead). Pure functions; any thread. */
struct AutoMixer
{
    /** The candidates in mix order, each exactly once. Starts with the first
        candidate whose id is `startId`, else the slowest (no tempo counts as
        fastest; ties go to lower energy, then input order). */
    static std::vector<MixCandidate> order (std::vector<MixCandidate> candidates,
                                            std::optional<std::string> startId = std::nullopt);

    /** The cost of following `current` with `next`: key, tempo and energy terms. */
    static double cost (const MixCandidate& current, const MixCandidate& next);
};

} // namespace orvantis
