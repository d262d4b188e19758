#pragma once

#include <vector>

namespace orvantis
{

/** A real-input FFT of size 2^order, done as one complex FFT of half the size.
    The separation pipeline runs tens of thousands of 4096-point transforms per
    minute of audio, so this one avoids the framework's full-size complex
    transform of real data. Not thread-safe: one object per thread. */
class RealFft
{
public:
    explicit RealFft (int order);

    int size() const noexcept { return n; }

    /** `in`: size() real samples. `out`: size()/2 + 1 complex bins, interleaved
        (re, im); bin 0 and the Nyquist bin have an imaginary part of 0. */
    void forward (const float* in, float* out) noexcept;

    /** `in`: size()/2 + 1 interleaved complex bins of a real signal (the imaginary
        parts of bin 0 and the Nyquist bin are ignored). `out`: size() real samples,
        scaled by 1/size() so that inverse(forward(x)) == x. */
    void inverse (const float* in, float* out) noexcept;

private:
    int n = 0, m = 0;                   // real size, complex size (n / 2)
    std::vector<int> reversed;          // bit-reversed index of each complex index
    std::vector<float> twRe, twIm;      // per stage of half-size h at offset h - 1
    std::vector<float> postRe, postIm;  // e^{-2 pi i k / n}, k < m
    std::vector<float> re, im;          // work buffers of the complex transform

    void complexForward() noexcept;
};

} // namespace orvantis
