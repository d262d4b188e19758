#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cstddef>
#include <vector>

namespace orvantis
{

/** Short-time magnitude spectrum of Hann-windowed frames. One object per analysis
    pass; it owns its work buffer, so it must not be shared between threads. */
class MagnitudeFFT
{
public:
    /** Frame length N (a power of two in every use). */
    explicit MagnitudeFFT (int frameSize);

    /** Fills `out` with the N / 2 magnitudes of the frame starting at `start`.
        A frame running past the end of the signal is zero-padded. */
    void magnitudes (const float* signal, std::size_t numSamples, std::size_t start, std::vector<float>& out);

    void magnitudes (const std::vector<float>& signal, std::size_t start, std::vector<float>& out)
    {
        magnitudes (signal.data(), signal.size(), start, out);
    }

    int frameSize() const noexcept { return size; }

private:
    int size;
    juce::dsp::FFT fft;
    std::vector<float> window;
    std::vector<float> buffer;

    JUCE_DECLARE_NON_COPYABLE (MagnitudeFFT)
};

} // namespace orvantis
