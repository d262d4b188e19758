#include "library/MagnitudeFFT.h"
#include "stems/DemucsSeparator.h"
#include "stems/LargeBuffers.h"
#include "stems/RealFft.h"
#include "stems/StemTestSupport.h"
#include "stems/StemWriters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include <sys/resource.h>

using namespace orvantis;
using namespace orvantis::test;
using Sep = DemucsSeparator;

namespace
{
    struct Captured
    {
        std::vector<std::vector<float>> left, right;   // per source, whole output
        std::vector<std::vector<int>> flushes;         // per source, the counts of each write
    };

    Captured runSeparation (const StereoAudio& audio, int sources, std::function<bool (double)> progress = {})
    {
        Captured c;
        c.left.resize ((size_t) sources);
        c.right.resize ((size_t) sources);
        c.flushes.resize ((size_t) sources);
        int expectedNext = 0;

        Sep::separate (
            audio,
            [sources] (const float* mix, const float* spec, float* specOut, float* waveOut)
            { passThroughModel (sources, mix, spec, specOut, waveOut); },
            [&] (int s, const float* l, const float* r, int count)
            {
                EXPECT_EQ (s, expectedNext) << "sources must be written in order after each segment";
                expectedNext = (s + 1) % sources;
                EXPECT_GT (count, 0);
                c.left[(size_t) s].insert (c.left[(size_t) s].end(), l, l + count);
                c.right[(size_t) s].insert (c.right[(size_t) s].end(), r, r + count);
                c.flushes[(size_t) s].push_back (count);
            },
            progress, sources);
        return c;
    }

    double snrDb (const std::vector<float>& reference, const std::vector<float>& actual, size_t from, size_t to)
    {
        double signal = 0.0, noise = 0.0;
        for (size_t i = from; i < to; ++i)
        {
            signal += (double) reference[i] * reference[i];
            const double d = (double) actual[i] - reference[i];
            noise += d * d;
        }
        return 10.0 * std::log10 (signal / std::max (noise, 1e-30));
    }

    StereoAudio makeAudio (int length)
    {
        StereoAudio a;
        a.left = testSignal (length, 1);
        a.right = testSignal (length, 2);
        return a;
    }
}

TEST (RealFft, MatchesTheDiscreteFourierTransformAndInvertsExactly)
{
    RealFft fft (8);  // 256 points keeps the reference DFT cheap
    const int n = fft.size();
    juce::Random random (7);
    std::vector<float> x ((size_t) n), spectrum ((size_t) n + 2), back ((size_t) n);
    for (auto& v : x)
        v = random.nextFloat() * 2.0f - 1.0f;

    fft.forward (x.data(), spectrum.data());
    for (int k = 0; k <= n / 2; ++k)
    {
        std::complex<double> ref;
        for (int i = 0; i < n; ++i)
            ref += (double) x[(size_t) i] * std::polar (1.0, -2.0 * M_PI * k * i / n);
        EXPECT_NEAR (spectrum[(size_t) (2 * k)], ref.real(), 1e-3) << "bin " << k;
        EXPECT_NEAR (spectrum[(size_t) (2 * k + 1)], ref.imag(), 1e-3) << "bin " << k;
    }

    fft.inverse (spectrum.data(), back.data());
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR (back[(size_t) i], x[(size_t) i], 1e-5);
}

// In place on the transform's own buffers, the same bins as forward() and, left
// unscaled, size() times what inverse() gives.
TEST (RealFft, InPlaceTransformsMatchTheCopyingOnes)
{
    RealFft fft (10);
    const int n = fft.size();
    juce::Random random (11);
    std::vector<float> x ((size_t) n), spectrum ((size_t) n + 2), back ((size_t) n);
    for (auto& v : x)
        v = random.nextFloat() * 2.0f - 1.0f;

    fft.forward (x.data(), spectrum.data());
    std::copy (x.begin(), x.end(), fft.time());
    fft.forwardInPlace();
    for (int b = 0; b < n + 2; ++b)
    {
        if (b == 1 || b == n + 1)
            continue;  // the imaginary parts forward() sets to 0
        EXPECT_FLOAT_EQ (fft.bins()[b], spectrum[(size_t) b]) << "value " << b;
    }

    fft.inverse (spectrum.data(), back.data());
    std::copy (spectrum.begin(), spectrum.end(), fft.bins());
    fft.inverseInPlace();
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR (fft.time()[i] / (float) n, back[(size_t) i], 1e-6f) << "sample " << i;
}

// The separator plans its transforms while the library's analysis plans its own
// spectra (juce::dsp::FFT, also on FFTW) on another thread. Planning is not
// thread-safe in FFTW, and a lock on each side does not exclude the other: under
// ThreadSanitizer this shows as races inside FFTW's allocator, elsewhere as a
// corrupted planner. Both sides' transforms must come out right.
TEST (RealFft, PlansWhileTheAnalysisPlansOnAnotherThread)
{
    std::atomic<int> wrongSpectra { 0 };
    std::thread analysis ([&]
    {
        for (int round = 0; round < 3; ++round)
            for (int order = 6; order <= 11; ++order)
            {
                const int n = 1 << order;
                MagnitudeFFT spectra (n);
                std::vector<float> sine ((size_t) n), magnitudes;
                for (int i = 0; i < n; ++i)
                    sine[(size_t) i] = std::sin (juce::MathConstants<float>::twoPi * 5.0f * (float) i / (float) n);
                spectra.magnitudes (sine, 0, magnitudes);
                const auto peak = std::max_element (magnitudes.begin(), magnitudes.end()) - magnitudes.begin();
                wrongSpectra += peak == 5 ? 0 : 1;
            }
    });

    for (int round = 0; round < 3; ++round)
        for (int order = 5; order <= 12; ++order)
        {
            RealFft fft (order);
            const int n = fft.size();
            std::vector<float> ones ((size_t) n, 1.0f), spectrum ((size_t) n + 2);
            fft.forward (ones.data(), spectrum.data());
            EXPECT_FLOAT_EQ (spectrum[0], (float) n) << "size " << n;
            EXPECT_NEAR (spectrum[2], 0.0f, 1e-3f) << "size " << n;
        }

    analysis.join();
    EXPECT_EQ (wrongSpectra.load(), 0);
}

// The pipeline's whole transform chain (normalisation, reflect-padded STFT,
// inverse STFT with the window envelope, triangular overlap-add, de-normalisation)
// must give back the input when the "network" just shares the spectrogram out.
class SeparatorSum : public ::testing::TestWithParam<int> {};

TEST_P (SeparatorSum, StemsSumBackToTheInput)
{
    const int sources = GetParam();
    const int n = 600000;  // three segments
    const auto audio = makeAudio (n);
    const auto c = runSeparation (audio, sources);

    std::vector<float> sum[2] = { std::vector<float> ((size_t) n, 0.0f), std::vector<float> ((size_t) n, 0.0f) };
    for (int s = 0; s < sources; ++s)
    {
        ASSERT_EQ (c.left[(size_t) s].size(), (size_t) n);
        ASSERT_EQ (c.right[(size_t) s].size(), (size_t) n);
        for (int i = 0; i < n; ++i)
        {
            sum[0][(size_t) i] += c.left[(size_t) s][(size_t) i];
            sum[1][(size_t) i] += c.right[(size_t) s][(size_t) i];
        }
    }

    EXPECT_GE (snrDb (audio.left, sum[0], 4096, n - 4096), 80.0);
    EXPECT_GE (snrDb (audio.right, sum[1], 4096, n - 4096), 80.0);

    // Every source holds its own share of each channel, through the waveform and
    // the spectrogram outputs alike: a source or plane written to the wrong place
    // would give another source's level. The pipeline works on the signal less
    // the track's mean (of both channels) and gives each source an equal part of
    // that mean back.
    double mean = 0.0;
    for (int i = 0; i < n; ++i)
        mean += 0.5 * ((double) audio.left[(size_t) i] + audio.right[(size_t) i]);
    mean /= n;
    for (int s = 0; s < sources; ++s)
    {
        SCOPED_TRACE (s);
        std::vector<float> expected[2] = { audio.left, audio.right };
        for (int ch = 0; ch < 2; ++ch)
            for (auto& v : expected[ch])
                v = (float) (stemShare (sources, s, ch) * (v - mean) + mean / sources);
        EXPECT_GE (snrDb (expected[0], c.left[(size_t) s], 4096, n - 4096), 60.0);
        EXPECT_GE (snrDb (expected[1], c.right[(size_t) s], 4096, n - 4096), 60.0);
    }
}

INSTANTIATE_TEST_SUITE_P (SourceCounts, SeparatorSum, ::testing::Values (4, 6));

TEST (Separator, FlushesFollowTheSegmentStarts)
{
    struct Case { int n; std::vector<int> flushes; };
    const Case cases[] = {
        { 1000, { 1000 } },                         // shorter than one stride: one segment
        { Sep::segmentLength, { 257985, 85995 } },  // exactly one segment long: two segments
        { 600000, { 257985, 257985, 84030 } },
        { 257986, { 257985, 1 } },
    };

    for (const auto& tc : cases)
    {
        const auto c = runSeparation (makeAudio (tc.n), 4);
        for (int s = 0; s < 4; ++s)
            EXPECT_EQ (c.flushes[(size_t) s], tc.flushes) << "n = " << tc.n << ", source " << s;
    }
}

TEST (Separator, StopsWhenProgressSaysSo)
{
    std::vector<double> seen;
    StereoAudio audio = makeAudio (600000);
    Captured c;
    bool finished = true;
    {
        c.flushes.resize (4);
        finished = Sep::separate (
            audio, [] (const float* m, const float* s, float* so, float* wo) { passThroughModel (4, m, s, so, wo); },
            [&] (int s, const float*, const float*, int count) { c.flushes[(size_t) s].push_back (count); },
            [&] (double f) { seen.push_back (f); return false; }, 4);
    }
    EXPECT_FALSE (finished);
    EXPECT_EQ (seen, std::vector<double> { 1.0 / 3.0 });
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ (c.flushes[(size_t) s], std::vector<int> { 257985 });
}

TEST (Separator, ProgressCountsSegmentsAndSilenceStaysSilent)
{
    StereoAudio silent;
    silent.left.assign (300000, 0.0f);
    silent.right.assign (300000, 0.0f);

    std::vector<double> seen;
    const auto c = runSeparation (silent, 4, [&] (double f) { seen.push_back (f); return true; });
    EXPECT_EQ (seen, (std::vector<double> { 0.5, 1.0 }));
    for (int s = 0; s < 4; ++s)
        for (float v : c.left[(size_t) s])
            ASSERT_LT (std::abs (v), 1e-6f);
}

TEST (Separator, CallbackExceptionsPassThrough)
{
    const auto audio = makeAudio (1000);
    EXPECT_THROW (Sep::separate (
                      audio, [] (const float*, const float*, float*, float*) { throw std::runtime_error ("model broke"); },
                      [] (int, const float*, const float*, int) {}, {}, 4),
                  std::runtime_error);
}

TEST (Separator, LoadStereoResamplesAndDuplicatesMono)
{
    ScopedTempFolder temp;
    const int n48 = 48000 * 3 + 17;
    auto tone = testSignal (n48, 3);

    ASSERT_TRUE (writeWav (temp / "mono48.wav", 48000.0, { tone }));
    auto mono = Sep::loadStereo (temp / "mono48.wav");
    ASSERT_TRUE (mono.has_value());
    EXPECT_EQ (mono->sampleRate, 44100.0);
    EXPECT_EQ (mono->left.size(), (size_t) std::floor (n48 / (48000.0 / 44100.0)));
    EXPECT_EQ (mono->left, mono->right);

    std::vector<float> other (1000, 0.25f);
    ASSERT_TRUE (writeWav (temp / "stereo44.wav", 44100.0, { std::vector<float> (1000, 0.5f), other }));
    auto stereo = Sep::loadStereo (temp / "stereo44.wav");
    ASSERT_TRUE (stereo.has_value());
    EXPECT_EQ (stereo->left.size(), 1000u);
    EXPECT_NEAR (stereo->left[500], 0.5f, 1e-6);
    EXPECT_NEAR (stereo->right[500], 0.25f, 1e-6);

    (temp / "junk.wav").replaceWithText ("not audio");
    EXPECT_FALSE (Sep::loadStereo (temp / "junk.wav").has_value());
    EXPECT_FALSE (Sep::loadStereo (temp / "missing.wav").has_value());
}

// Faults caught: the stereo loader trusted a WAV header's length, so a stream
// written through a pipe (a data chunk of 0xFFFFFFFF bytes) made it zero-fill
// gigabytes; and its resampler's delay put the stems of a 48 kHz track about
// 2 ms behind the track itself.
TEST (Separator, LoadStereoCapsALyingHeaderAndResamplesWithoutDelay)
{
    ScopedTempFolder temp;

    std::vector<float> left (44100), right (44100);
    for (int i = 0; i < 44100; ++i)
    {
        left[(size_t) i] = 0.00002f * (float) (i % 10000);
        right[(size_t) i] = -left[(size_t) i];
    }
    const auto piped = temp / "piped.wav";
    ASSERT_TRUE (writeWav (piped, 44100.0, { left, right }));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (piped.loadFileAsData (bytes));
    auto* data = static_cast<char*> (bytes.getData());
    int dataChunk = -1;
    for (int i = 12; i + 8 <= (int) bytes.getSize() && dataChunk < 0; ++i)
        if (std::memcmp (data + i, "data", 4) == 0)
            dataChunk = i;
    ASSERT_GT (dataChunk, 0);
    std::memset (data + dataChunk + 4, 0xff, 4);
    ASSERT_TRUE (piped.replaceWithData (bytes.getData(), bytes.getSize()));

    const auto stream = Sep::loadStereo (piped);
    ASSERT_TRUE (stream.has_value());
    // The cap counts the header's bytes as audio: a few frames more, no gigabytes.
    EXPECT_GE (stream->left.size(), 44100u);
    EXPECT_LE (stream->left.size(), 44100u + 64u);
    EXPECT_EQ (stream->left.size(), stream->right.size());
    for (size_t i = 0; i < 44100; i += 997)
    {
        ASSERT_NEAR (stream->left[i], left[i], 1.0e-4f) << i;
        ASSERT_NEAR (stream->right[i], right[i], 1.0e-4f) << i;
    }

    // A click at 1 s of a 48 kHz file comes out at 1 s of the 44.1 kHz result,
    // on both channels of a mono file.
    std::vector<float> click (48000 * 2, 0.0f);
    for (int i = -3; i <= 3; ++i)
        click[(size_t) (48000 + i)] = 0.8f * (float) std::exp (-0.5 * i * i);
    ASSERT_TRUE (writeWav (temp / "click48.wav", 48000.0, { click }));
    const auto resampled = Sep::loadStereo (temp / "click48.wav");
    ASSERT_TRUE (resampled.has_value());
    for (const auto* channel : { &resampled->left, &resampled->right })
    {
        double num = 0, den = 0;
        for (size_t i = 44100 - 200; i < 44100 + 200; ++i)
        {
            const double e = (double) (*channel)[i] * (*channel)[i];
            num += e * (double) i;
            den += e;
        }
        ASSERT_GT (den, 0.0);
        EXPECT_NEAR (num / den, 44100.0, 0.5);
    }
}

// From a 48 kHz file on disk to the stem files: 24-bit 44.1 kHz stereo FLAC of the
// resampled length, named after the model's sources.
class SeparatorFiles : public ::testing::TestWithParam<int> {};

TEST_P (SeparatorFiles, WritesOneFlacPerSource)
{
    const int sources = GetParam();
    ScopedTempFolder temp;
    const int n48 = 300000;
    // No noise: resampled noise would reach up to 22.05 kHz, which the spectrogram drops.
    ASSERT_TRUE (writeWav (temp / "track.wav", 48000.0, { testSignal (n48, 4, false), testSignal (n48, 5, false) }));

    auto audio = Sep::loadStereo (temp / "track.wav");
    ASSERT_TRUE (audio.has_value());
    const auto n = (juce::int64) std::floor (n48 / (48000.0 / 44100.0));
    ASSERT_EQ ((juce::int64) audio->left.size(), n);

    auto folder = temp / "out.partial";
    ASSERT_TRUE (folder.createDirectory());
    StemWriters writers;
    ASSERT_TRUE (writers.open (folder, sources));
    EXPECT_TRUE (Sep::separate (
        *audio, [sources] (const float* m, const float* s, float* so, float* wo) { passThroughModel (sources, m, s, so, wo); },
        [&] (int s, const float* l, const float* r, int count) { writers.write (s, l, r, count); }, {}, sources));
    EXPECT_TRUE (writers.finish());

    const juce::StringArray four { "drums", "bass", "other", "vocals" };
    juce::StringArray expected (four);
    if (sources == 6)
        expected.addArray (juce::StringArray { "guitar", "piano" });

    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), expected.size());
    juce::FlacAudioFormat flac;
    std::vector<double> sum ((size_t) n, 0.0);
    for (auto& name : expected)
    {
        auto file = folder.getChildFile (name + ".flac");
        ASSERT_TRUE (file.existsAsFile()) << name;
        std::unique_ptr<juce::AudioFormatReader> reader (flac.createReaderFor (file.createInputStream().release(), true));
        ASSERT_NE (reader, nullptr) << name;
        EXPECT_EQ (reader->sampleRate, 44100.0);
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_EQ (reader->bitsPerSample, 24u);
        EXPECT_EQ (reader->lengthInSamples, n);

        juce::AudioBuffer<float> buffer (2, (int) n);
        reader->read (&buffer, 0, (int) n, 0, true, true);
        for (int i = 0; i < (int) n; ++i)
            sum[(size_t) i] += buffer.getSample (0, i);
    }

    double signal = 0.0, noise = 0.0;
    for (int i = 4096; i < (int) n - 4096; ++i)
    {
        signal += (double) audio->left[(size_t) i] * audio->left[(size_t) i];
        noise += std::pow (sum[(size_t) i] - audio->left[(size_t) i], 2.0);
    }
    EXPECT_GE (10.0 * std::log10 (signal / noise), 80.0) << "24-bit stems still sum back to the input";
}

INSTANTIATE_TEST_SUITE_P (SourceCounts, SeparatorFiles, ::testing::Values (4, 6));

TEST (StemWriters, RefusesAFolderThatCantHoldFiles)
{
    ScopedTempFolder temp;
    StemWriters writers;
    EXPECT_FALSE (writers.open ((temp / "no").getChildFile ("such"), 4));
}

namespace
{
/** Caps the size of any file the process writes, the way a disk that is full
    beyond that point refuses more; writes past it fail instead of raising
    SIGXFSZ. */
struct ScopedFileSizeLimit
{
    explicit ScopedFileSizeLimit (rlim_t bytes)
    {
        getrlimit (RLIMIT_FSIZE, &previous);
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit limit = previous;
        limit.rlim_cur = bytes;
        setrlimit (RLIMIT_FSIZE, &limit);
    }

    ~ScopedFileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

    rlimit previous {};
    void (*previousHandler) (int) = nullptr;
};

/** Writes the same three seconds to every source; the frames per source. */
int writeThreeSeconds (StemWriters& writers, int sources)
{
    const auto left = testSignal (3 * 44100, 7), right = testSignal (3 * 44100, 8);
    for (int start = 0; start < (int) left.size(); start += 44100)
        for (int s = 0; s < sources; ++s)
            writers.write (s, left.data() + start, right.data() + start, 44100);
    return (int) left.size();
}

/** An output stream that counts its own destruction. */
struct CountedStream : juce::MemoryOutputStream
{
    explicit CountedStream (int& counter) : destroyed (counter) {}
    ~CountedStream() override { ++destroyed; }
    int& destroyed;
};
} // namespace

// Fault caught: JUCE's FLAC writer finishes its file in its destructor and
// ignores the result, so a disk that filled at the very end left truncated
// stems that the split then installed as "ready" in place of the previous ones.
// finish() now checks every write and flush and reads the files back.
TEST (StemWriters, FinishFailsWhenTheEndOfAFileCannotBeWritten)
{
    ScopedTempFolder temp;
    const auto whole = temp / "whole.partial";
    ASSERT_TRUE (whole.createDirectory());
    StemWriters writers;
    ASSERT_TRUE (writers.open (whole, 4));
    const int frames = writeThreeSeconds (writers, 4);
    ASSERT_TRUE (writers.finish());

    juce::int64 smallest = std::numeric_limits<juce::int64>::max();
    juce::FlacAudioFormat flac;
    for (const auto& f : whole.findChildFiles (juce::File::findFiles, false, "*.flac"))
    {
        smallest = std::min (smallest, f.getSize());
        std::unique_ptr<juce::AudioFormatReader> reader (flac.createReaderFor (f.createInputStream().release(), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, frames);
    }
    ASSERT_GT (smallest, 1000);

    // The same files on a disk that is full a few bytes before their end: every
    // write during the split succeeds, only the finishing flush fails.
    const auto cut = temp / "cut.partial";
    ASSERT_TRUE (cut.createDirectory());
    {
        ScopedFileSizeLimit full ((rlim_t) smallest - 10);
        ASSERT_TRUE (writers.open (cut, 4));
        EXPECT_NO_THROW (writeThreeSeconds (writers, 4));
        EXPECT_FALSE (writers.finish());
    }

    // Finishing writers that were never opened (or already finished) is no success either.
    EXPECT_FALSE (writers.finish());
}

// The encoder hands its used chunks back for the next writes: chunks of changing
// sizes (larger, smaller, larger again than the buffers they land in) must reach
// each file whole and in order, with nothing of an earlier chunk left over.
TEST (StemWriters, ChunksOfChangingSizesReadBackInOrder)
{
    ScopedTempFolder temp;
    const auto folder = temp / "sizes.partial";
    ASSERT_TRUE (folder.createDirectory());
    StemWriters writers;
    ASSERT_TRUE (writers.open (folder, 4));

    // Each source's own ramp, continued across its chunks.
    auto value = [] (int source, int channel, int index)
    {
        return (float) (((index * 7 + source * 1013 + channel * 331) % 20000) - 10000) / 12000.0f;
    };
    const int sizes[] = { 300000, 1000, 257985, 7, 120000, 300000, 1 };
    std::vector<int> written (4, 0);
    for (int size : sizes)
        for (int s = 0; s < 4; ++s)
        {
            std::vector<float> left ((size_t) size), right ((size_t) size);
            for (int i = 0; i < size; ++i)
            {
                left[(size_t) i] = value (s, 0, written[(size_t) s] + i);
                right[(size_t) i] = value (s, 1, written[(size_t) s] + i);
            }
            writers.write (s, left.data(), right.data(), size);
            written[(size_t) s] += size;
        }
    ASSERT_TRUE (writers.finish());

    juce::FlacAudioFormat flac;
    const juce::StringArray names { "drums", "bass", "other", "vocals" };
    for (int s = 0; s < 4; ++s)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (
            flac.createReaderFor (folder.getChildFile (names[s] + ".flac").createInputStream().release(), true));
        ASSERT_NE (reader, nullptr) << names[s];
        ASSERT_EQ (reader->lengthInSamples, written[(size_t) s]);
        juce::AudioBuffer<float> buffer (2, written[(size_t) s]);
        reader->read (&buffer, 0, written[(size_t) s], 0, true, true);
        int wrong = 0;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < written[(size_t) s]; ++i)
                wrong += std::abs (buffer.getSample (c, i) - value (s, c, i)) > 2.0f / (1 << 23);
        EXPECT_EQ (wrong, 0) << names[s];
    }
}

// Large blocks sit on 2 MB boundaries (where huge pages can back them); small
// ones come from the ordinary heap; both keep their contents as a vector grows.
TEST (LargePageAllocator, AlignsLargeBlocksAndKeepsContents)
{
    constexpr std::size_t hugePage = LargePageAllocator<float>::hugePage;
    LargePageAllocator<float> allocator;
    for (std::size_t bytes : { std::size_t { 4 }, hugePage / 4 - 4, hugePage / 4, hugePage + 4, 5 * hugePage })
    {
        const auto n = bytes / sizeof (float);
        float* p = allocator.allocate (n);
        ASSERT_NE (p, nullptr);
        if (bytes >= hugePage / 4)
        {
            EXPECT_EQ (reinterpret_cast<std::uintptr_t> (p) % hugePage, 0u) << bytes;
        }
        std::fill (p, p + n, 1.5f);  // the whole block is ours (AddressSanitizer checks the ends)
        EXPECT_EQ (p[n - 1], 1.5f);
        allocator.deallocate (p, n);
    }

    LargeVector<float> v;
    for (int i = 0; i < 1 << 20; ++i)
        v.push_back ((float) i);  // grows through both kinds of block
    EXPECT_EQ (v[12345], 12345.0f);
    EXPECT_EQ (v.back(), (float) ((1 << 20) - 1));
}

// Encoding runs on the writers' own thread: a file that stops growing part-way
// (a disk that fills during the split) is still reported, by a later write or
// by finish(), never taken for a good split.
TEST (StemWriters, AFailureOnTheEncodingThreadIsReported)
{
    ScopedTempFolder temp;
    StemWriters writers;
    bool reported = false;
    {
        ScopedFileSizeLimit full (64 * 1024);
        ASSERT_TRUE (writers.open (temp.folder(), 4));
        try
        {
            for (int round = 0; round < 10; ++round)
                writeThreeSeconds (writers, 4);
            reported = ! writers.finish();
        }
        catch (const std::runtime_error& e)
        {
            reported = juce::String (e.what()).contains ("Couldn't write stem files");
            writers.close();
        }
    }
    EXPECT_TRUE (reported);

    // Writers that were stopped part-way open again for the next split.
    const auto next = temp / "next";
    ASSERT_TRUE (next.createDirectory());
    ASSERT_TRUE (writers.open (next, 4));
    const int frames = writeThreeSeconds (writers, 4);
    ASSERT_TRUE (writers.finish());
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatReader> reader (flac.createReaderFor (next.getChildFile ("drums.flac").createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, frames);
}

// Fault caught: when the FLAC encoder failed to start, JUCE returned no writer
// and left the stream with the caller, which had already let go of it (a leak
// on every failed open).
TEST (StemWriters, AWriterThatCannotStartFreesItsStream)
{
    int destroyed = 0;
    // FLAC takes at most 8 channels: the encoder refuses to start.
    EXPECT_EQ (StemWriters::createFlacWriter (std::make_unique<CountedStream> (destroyed), 44100.0, 9, 24), nullptr);
    EXPECT_EQ (destroyed, 1);
    EXPECT_EQ (StemWriters::createFlacWriter (std::make_unique<CountedStream> (destroyed), 44100.0, 2, 13), nullptr);
    EXPECT_EQ (destroyed, 2);

    auto writer = StemWriters::createFlacWriter (std::make_unique<CountedStream> (destroyed), 44100.0, 2, 24);
    ASSERT_NE (writer, nullptr);
    EXPECT_EQ (destroyed, 2);
    writer.reset();
    EXPECT_EQ (destroyed, 3);
}
