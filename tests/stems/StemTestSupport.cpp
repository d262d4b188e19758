#include "stems/StemTestSupport.h"

#include "stems/DemucsSeparator.h"

#include <cstring>

namespace orvantis::test
{

void passThroughModel (int sources, const float*, const float* spec, float* specOut, float* waveOut)
{
    using Sep = DemucsSeparator;
    const size_t specSize = (size_t) 4 * Sep::bins * Sep::frames;
    for (int s = 0; s < sources; ++s)
    {
        float* dst = specOut + (size_t) s * specSize;
        for (size_t i = 0; i < specSize; ++i)
            dst[i] = spec[i] / (float) sources;
    }
    std::memset (waveOut, 0, sizeof (float) * (size_t) sources * 2 * Sep::segmentLength);
}

} // namespace orvantis::test
