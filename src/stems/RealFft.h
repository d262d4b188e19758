#pragma once

#include <memory>

namespace orvantis
{

/** A real-input FFT of size 2^order over FFTW (single precision). The separation
    pipeline runs tens of thousands of 4096-point transforms per minute of audio.
    Building one plans its transforms once per size and process (under a lock);
    running them is then lock-free. Not thread-safe: one object per thread. */
class RealFft
{
public:
    explicit RealFft (int order);
    ~RealFft();

    int size() const noexcept { return n; }

    /** `in`: size() real samples. `out`: size()/2 + 1 complex bins, interleaved
        (re, im); bin 0 and the Nyquist bin have an imaginary part of 0. */
    void forward (const float* in, float* out) noexcept;

    /** `in`: size()/2 + 1 interleaved complex bins of a real signal (the imaginary
        parts of bin 0 and the Nyquist bin are ignored). `out`: size() real samples,
        scaled by 1/size() so that inverse(forward(x)) == x. */
    void inverse (const float* in, float* out) noexcept;

    /** The transforms' own FFTW-aligned buffers, for a caller that fills and reads
        them in place instead of copying through forward() and inverse():
        `time()` holds size() reals, `bins()` size()/2 + 1 interleaved complex bins. */
    float* time() noexcept;
    float* bins() noexcept;

    /** time() into bins(), as forward() but leaving the imaginary parts of bin 0
        and the Nyquist bin as the transform made them (zero up to rounding). */
    void forwardInPlace() noexcept;

    /** bins() into time(), unscaled (size() times what inverse() gives); bins()
        is overwritten. The imaginary parts of bin 0 and the Nyquist bin must be 0. */
    void inverseInPlace() noexcept;

private:
    struct Plans;
    int n = 0;
    std::unique_ptr<Plans> plans;

    RealFft (const RealFft&) = delete;
    RealFft& operator= (const RealFft&) = delete;
};

} // namespace orvantis
