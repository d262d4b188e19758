#pragma once

#include "library/StemKind.h"

#include <juce_core/juce_core.h>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace orvantis
{

/** A decoded stereo track. */
struct StereoAudio
{
    std::vector<float> left, right;  // equal length
    double sampleRate = 44100.0;
};

/** Splits one decoded track into 4 or 6 stems with a hybrid (waveform plus
    spectrogram) HTDemucs network: overlapping 7.8 s segments, the model's two
    inputs per segment, inverse STFT of its spectral output plus its waveform
    output, triangular cross-fades, and the finished part of every stem streamed
    to a writer after each segment. No state: everything runs on the caller's thread. */
class DemucsSeparator
{
public:
    static constexpr int sampleRate = 44100;
    static constexpr int segmentLength = 343980;  // samples per model call (7.8 s)
    static constexpr int stride = 257985;         // distance between segment starts (3/4 segment)
    static constexpr int fftOrder = 12;
    static constexpr int fftSize = 4096;
    static constexpr int hop = 1024;
    static constexpr int frames = 336;            // ceil(segmentLength / hop)
    static constexpr int bins = 2048;             // fftSize / 2; the Nyquist bin is dropped

    /** The stem kind of each model output source, in output order; a four-source
        model uses the first four. */
    static const std::array<StemKind, 6> sources;

    /** Reads "mix" (1x2xL) and "spec" (1x4xFxT); fills "spec_out" (1xSx4xFxT)
        and "wave_out" (1xSx2xL) in place. */
    using Model = std::function<void (const float* mix, const float* spec, float* specOut, float* waveOut)>;

    /** Finished output of one source: left, right, sample count (> 0). */
    using Write = std::function<void (int source, const float* left, const float* right, int count)>;

    /** Fraction of segments done; returns false to stop. */
    using Progress = std::function<bool (double fraction)>;

    /** The file decoded to stereo at 44100 Hz (a mono file on both channels);
        empty when it can't be opened or holds no samples, or when `shouldStop`
        (asked between blocks) says so. Any thread. */
    static std::optional<StereoAudio> loadStereo (const juce::File& file, const std::function<bool()>& shouldStop = {});

    /** Runs the whole track through `model` and streams every source to `write`.
        Returns true when every segment was processed, false when `progress` asked
        to stop. Exceptions of the callbacks pass through unchanged. */
    static bool separate (const StereoAudio& audio, const Model& model, const Write& write,
                          const Progress& progress, int stemCount);
};

} // namespace orvantis
