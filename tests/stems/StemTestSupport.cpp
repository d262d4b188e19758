/*
 * Stands in for a separation network by scaling the input spectrum and waveform with fixed gains
 * for each source, so that summed over the sources the outputs give 0.6 of the spectrum and 0.4 of
 * the mix.
 */
#include "stems/StemTestSupport.h"

#include "stems/DemucsSeparator.h"

#include <cstring>

namespace orvantis::test
{

double stemShare (int sources, int s, int channel)
{
    // With 4 sources the divisor is 10, so source 0 gets 0.1 on the left and 0.4 on the right, and
    // source 3 the reverse.
    const double weight = channel == 0 ? s + 1 : sources - s;
    return weight / (sources * (sources + 1) / 2.0);
}

void passThroughModel (int sources, const float* mix, const float* spec, float* specOut, float* waveOut)
{
    using Sep = DemucsSeparator;
    const size_t plane = (size_t) Sep::bins * Sep::frames;
    const size_t L = (size_t) Sep::segmentLength;
    for (int s = 0; s < sources; ++s)
    {
        for (int p = 0; p < 4; ++p)  // left real, left imaginary, right real, right imaginary
        {
            const auto g = (float) (stemSpectrumPart * stemShare (sources, s, p / 2));
            // Each source fills four consecutive planes: source 1's right real plane (p = 2)
            // starts at 6 * plane.
            float* dst = specOut + ((size_t) s * 4 + (size_t) p) * plane;
            const float* src = spec + (size_t) p * plane;
            for (size_t i = 0; i < plane; ++i)
                dst[i] = src[i] * g;
        }
        for (int c = 0; c < 2; ++c)
        {
            const auto g = (float) ((1.0 - stemSpectrumPart) * stemShare (sources, s, c));
            float* dst = waveOut + ((size_t) s * 2 + (size_t) c) * L;
            const float* src = mix + (size_t) c * L;
            for (size_t i = 0; i < L; ++i)
                dst[i] = src[i] * g;
        }
    }
}

} // namespace orvantis::test
