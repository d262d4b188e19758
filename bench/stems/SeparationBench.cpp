// The separation pipeline's own cost, without a network: STFT, inverse STFT,
// overlap-add and FLAC writing per minute of audio, with a model function that
// only shares the spectrogram out; and the peak memory of a 10-minute 6-stem split.
// Goal: at most 1 CPU second per minute of audio on the separation thread outside
// the model (FLAC encoding runs on the writers' own thread and is shown apart,
// with all threads), peak under 1.5 GB.

#include "support/BenchSupport.h"

#include "stems/DemucsSeparator.h"
#include "stems/StemWriters.h"

#include <cmath>
#include <cstring>

using namespace orvantis;
using Sep = DemucsSeparator;

namespace
{
    StereoAudio makeAudio (double seconds)
    {
        StereoAudio a;
        const auto n = (size_t) (seconds * 44100.0);
        a.left.resize (n);
        a.right.resize (n);
        juce::Random random (1);
        for (size_t i = 0; i < n; ++i)
        {
            const double t = (double) i / 44100.0;
            a.left[i] = (float) (0.3 * std::sin (2.0 * M_PI * 110.0 * t) + 0.05 * (random.nextFloat() - 0.5f));
            a.right[i] = (float) (0.3 * std::sin (2.0 * M_PI * 165.0 * t) + 0.05 * (random.nextFloat() - 0.5f));
        }
        return a;
    }

    struct Result
    {
        double pipelineCpuSeconds = 0.0;    // the separation thread, beside the model
        double allThreadsCpuSeconds = 0.0;  // the whole process (FLAC encoding included), beside the model
        double modelCpuSeconds = 0.0;
    };

    Result split (const StereoAudio& audio, int sources, const juce::File& folder)
    {
        folder.deleteRecursively();
        folder.createDirectory();
        StemWriters writers;
        if (! writers.open (folder, sources))
        {
            std::fprintf (stderr, "can't open stem writers in %s\n", folder.getFullPathName().toRawUTF8());
            std::exit (1);
        }

        const size_t specSize = (size_t) 4 * Sep::bins * Sep::frames;
        double modelCpu = 0.0;
        const double start = bench::threadCpuSeconds();
        const double processStart = bench::processCpuSeconds();
        Sep::separate (
            audio,
            [&] (const float*, const float* spec, float* specOut, float* waveOut)
            {
                const double t0 = bench::threadCpuSeconds();
                const float share = 1.0f / (float) sources;
                for (int s = 0; s < sources; ++s)
                {
                    float* dst = specOut + (size_t) s * specSize;
                    for (size_t i = 0; i < specSize; ++i)
                        dst[i] = spec[i] * share;
                }
                std::memset (waveOut, 0, sizeof (float) * (size_t) sources * 2 * Sep::segmentLength);
                modelCpu += bench::threadCpuSeconds() - t0;
            },
            [&] (int s, const float* l, const float* r, int count) { writers.write (s, l, r, count); },
            {}, sources);
        // Finishing (waiting for the encoder, closing and checking the files)
        // runs on the separation thread too.
        if (! writers.finish())
        {
            std::fprintf (stderr, "the stem files in %s did not check out\n", folder.getFullPathName().toRawUTF8());
            std::exit (1);
        }
        const double separated = bench::threadCpuSeconds();

        return { separated - start - modelCpu, bench::processCpuSeconds() - processStart - modelCpu, modelCpu };
    }
}

int main (int argc, char** argv)
{
    const bool longOnly = argc > 1 && juce::String (argv[1]) == "--long";  // for profiling the steady state
    juce::ScopedJuceInitialiser_GUI juce;
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("orvantis-separation-bench", {}, false);

    if (! longOnly)
    {
        const auto audio = makeAudio (60.0);
        for (int sources : { 4, 6 })
        {
            const auto r = split (audio, sources, folder);
            if (sources == 4)
                bench::report ("pipeline CPU per minute of audio, separation thread, 4 stems", r.pipelineCpuSeconds, "s");
            else
                bench::report ("pipeline CPU per minute of audio, separation thread, 6 stems", r.pipelineCpuSeconds, "s",
                               bench::Goal::atMost, 1.0);
            bench::report (sources == 4 ? "pipeline CPU per minute of audio, all threads (FLAC included), 4 stems"
                                        : "pipeline CPU per minute of audio, all threads (FLAC included), 6 stems",
                           r.allThreadsCpuSeconds, "s");
        }
    }

    {
        const auto audio = makeAudio (600.0);
        const auto r = split (audio, 6, folder);
        bench::report ("pipeline CPU for 10 minutes, 6 stems", r.pipelineCpuSeconds, "s");
        bench::report ("peak memory, 10-minute 6-stem split", bench::peakMemoryMB(), "MB");
    }

    folder.deleteRecursively();
    return 0;
}
