#pragma once

namespace orvantis
{

/** Makes FFTW's single-precision planner safe to call from several threads at
    once, for every user in the process: the analysis' spectra (juce::dsp::FFT,
    which plans under a lock of its own) and the stem separator's transforms.
    Separate locks around one planner do not exclude each other, so FFTW itself
    takes the lock. Every code path that makes or destroys an FFTW plan calls
    this first; after the first call it costs one atomic read. Any thread. */
void makeFftwPlannerThreadSafe() noexcept;

} // namespace orvantis
