#pragma once

#include <vector>

namespace orvantis
{

/** Three-band overview of a track: peak level per column, 0..1, all bands on
    one common scale. Column i covers i / pointsPerSecond .. (i + 1) / pointsPerSecond. */
struct Waveform
{
    double pointsPerSecond = 50.0;
    std::vector<float> low;
    std::vector<float> mid;
    std::vector<float> high;

    bool empty() const noexcept { return low.empty(); }
};

} // namespace orvantis
