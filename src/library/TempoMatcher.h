#pragma once

#include <cmath>
#include <optional>

namespace orvantis
{

/** The tempo if it is one the tempo matcher can use: a tempo of zero, below zero
    or not a number (only a hand-edited library holds one) counts as no tempo, so
    it never reaches the matcher's logarithms or becomes a master tempo. */
inline std::optional<double> usableBpm (std::optional<double> bpm) noexcept
{
    if (bpm.has_value() && std::isfinite (*bpm) && *bpm > 0.0)
        return bpm;
    return std::nullopt;
}

/** Finds the playback rate that brings one tempo to another. */
struct TempoMatcher
{
    /** How the tempo moves during a transition. */
    enum class RampMode : int { ramp = 0, instant = 1, hold = 2 };

    struct Result
    {
        double rate = 1.0;          // playback rate to apply to the source
        double bpm = 0.0;           // source tempo at that rate
        bool halfOrDouble = false;  // matched against double or half the target
        bool inRange = false;       // reachable within the limit without clamping
    };

    /** The rate, within +-maxPercent, at which a track of `sourceBpm` best fits
        `targetBpm`, also trying double and half the target. Both tempos must be positive. */
    static Result match (double sourceBpm, double targetBpm, double maxPercent) noexcept;
};

} // namespace orvantis
