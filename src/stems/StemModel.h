#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <string>

/** One ONNX Runtime session of the HTDemucs export: checks that a model file is
    the export the separation pipeline expects, learns how many sources it
    separates, and runs one segment with the tensors bound straight to the
    caller's buffers (no copies in or out).

    Built and run on the stem worker only; the terminate flag may be set from any
    thread while `run` executes. */
class StemModel
{
public:
    /** Builds a session for `modelFile` that must separate `stemCount` sources.
        Throws std::runtime_error with a user-facing message when it can't. */
    StemModel (const juce::File& modelFile, int stemCount);
    ~StemModel();

    /** One inference over the buffers laid out as the separation pipeline's tensors
        ("mix" 1x2xL, "spec" 1x4xFxT in; "spec_out" 1xSx4xFxT, "wave_out" 1xSx2xL out).
        Throws std::runtime_error "The stem model failed: ..." on any runtime error,
        including a run stopped by the terminate flag. Worker thread. */
    void run (const float* mix, const float* spec, float* specOut, float* waveOut);

    /** Makes a running `run`, and every later one, return with an error. Any thread. */
    void setTerminate();

    /** Lets `run` work again after `setTerminate`. Any thread. */
    void clearTerminate();

    /** The intra-op thread count the session was built with. */
    int intraOpThreads() const noexcept { return threads; }

    /** Physical cores minus one (at least one), leaving a core for audio and the UI. */
    static int intraOpThreadsFor (int physicalCores) noexcept;

    /** The loaded runtime's version ("1.30.0"), or empty when it can't be loaded. Any thread. */
    static juce::String runtimeVersion();

    bool accelerated = false;  // always false: separation runs on the CPU
    int sources = 4;           // read from the model: 4 or 6
    std::string provider;      // execution provider, "CPU"

    struct Runtime;
    std::unique_ptr<Runtime> runtime;

private:
    int threads = 1;

    JUCE_DECLARE_NON_COPYABLE (StemModel)
};
