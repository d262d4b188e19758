#include "library/MagnitudeFFT.h"

#include "library/FftwPlanner.h"

#include <algorithm>
#include <cmath>

namespace orvantis
{

namespace
{
    int orderFor (int n) noexcept
    {
        int order = 1;
        while ((1 << order) < n)
            ++order;
        return order;
    }

    /** The order of the transform, once FFTW's planner is safe to share: the
        transform plans as it is built, while other threads may be planning. */
    int plannedOrder (int n) noexcept
    {
        makeFftwPlannerThreadSafe();
        return orderFor (n);
    }
}

MagnitudeFFT::MagnitudeFFT (int frameSize)
    : size (std::max (2, frameSize)),
      fft (plannedOrder (size)),
      window ((std::size_t) size),
      buffer (2 * (std::size_t) (1 << orderFor (size)), 0.0f)
{
    // Periodic Hann window, computed in single precision.
    const float twoPi = 2.0f * juce::MathConstants<float>::pi;
    for (int i = 0; i < size; ++i)
        window[(std::size_t) i] = 0.5f * (1.0f - std::cos (twoPi * (float) i / (float) size));
}

void MagnitudeFFT::magnitudes (const float* x, std::size_t n, std::size_t s, std::vector<float>& out)
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);

    if (s < n)
    {
        const auto m = std::min ((std::size_t) size, n - s);
        for (std::size_t i = 0; i < m; ++i)
            buffer[i] = window[i] * x[s + i];
    }

    fft.performRealOnlyForwardTransform (buffer.data(), true);

    const auto half = (std::size_t) size / 2;
    out.resize (half);
    const float dc = 2.0f * buffer[0];
    const float nyquist = 2.0f * buffer[(std::size_t) size];
    out[0] = std::sqrt (dc * dc + nyquist * nyquist);
    for (std::size_t k = 1; k < half; ++k)
    {
        const float re = buffer[2 * k];
        const float im = buffer[2 * k + 1];
        out[k] = 2.0f * std::sqrt (re * re + im * im);
    }
}

} // namespace orvantis
