/*
 * Checks the analysis of mono audio, namely the key found from chords, the loudness rating and the
 * three-band waveform columns, and then the binary file that stores those columns. The signals are
 * synthesised in memory or read from chord fixtures, so the expected results follow from a known
 * pitch, level or length. The file tests write a waveform, inspect its raw bytes and read it back,
 * let several threads write at once, and finally hand the parser altered sizes and counts.
 */
#include "AnalysisFixtures.h"

#include "library/KeyDetector.h"
#include "library/TrackFeatures.h"
#include "library/WaveformFile.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <atomic>
#include <thread>
#include <vector>

using namespace orvantis;
using namespace orvantis::test;

TEST (KeyDetector, AllTwentyFourKeysFromCadences)
{
    for (int tonic = 0; tonic < 12; ++tonic)
    {
        for (int minor = 0; minor < 2; ++minor)
        {
            const MusicalKey expected { tonic, minor };
            SCOPED_TRACE (expected.name());
            const auto key = KeyDetector::detect (cadence (tonic, minor != 0, 1.0), 44100);
            ASSERT_TRUE (key.has_value());
            EXPECT_EQ (key->camelot(), expected.camelot()) << "detected " << key->name();
        }
    }
}

TEST (KeyDetector, SoxChordFiles)
{
    // The cases are two relative pairs, C major with A minor and G major with E minor. Each pair
    // shares its seven scale notes, so the detector has to tell them apart by how strongly each
    // note sounds.
    const struct { int tonic; const char* mode; const char* camelot; } cases[] {
        { 0, "major", "8B" }, { 9, "minor", "8A" }, { 7, "major", "9B" }, { 4, "minor", "9A" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.camelot);
        const auto file = analysisFixture (juce::String ("chords-") + juce::String (c.tonic) + c.mode + ".wav",
                                           "chords", { juce::String (c.tonic), c.mode, "1" });
        const auto mono = readMonoFile (file);
        ASSERT_FALSE (mono.empty());
        const auto key = KeyDetector::detect (mono, 44100);
        ASSERT_TRUE (key.has_value());
        EXPECT_EQ (key->camelot(), c.camelot) << "detected " << key->name();
    }
}

TEST (KeyDetector, SilenceAndShortSignals)
{
    EXPECT_FALSE (KeyDetector::detect (std::vector<float> (44100, 0.0f), 44100).has_value());
    EXPECT_FALSE (KeyDetector::detect ({}, 44100).has_value());

    // Shorter than one frame: the single zero-padded frame still gives a key.
    const auto shortA = sine (220.0, 4000, 44100, 0.2 * std::sqrt (2.0));
    const auto key = KeyDetector::detect (shortA, 44100);
    ASSERT_TRUE (key.has_value());
    // 220 Hz is an A, nine semitones above C. The mode is left unchecked, since a single note does
    // not settle major or minor.
    EXPECT_EQ (key->tonic, 9);
}

TEST (KeyDetector, TiesGoToTheLowerTonicAndToMajor)
{
    // A flat chroma profile correlates 0 with every key: C major, the first, stays.
    std::array<double, 12> flat;
    flat.fill (1.0);
    const auto key = KeyDetector::bestKey (flat);
    ASSERT_TRUE (key.has_value());
    EXPECT_EQ (*key, (MusicalKey { 0, 0 }));

    std::array<double, 12> none {};
    EXPECT_FALSE (KeyDetector::bestKey (none).has_value());

    // The major profile itself, rotated to D, gives D major.
    std::array<double, 12> d {};
    for (int p = 0; p < 12; ++p)
        d[(size_t) ((p + 2) % 12)] = KeyDetector::majorProfile[(size_t) p];
    EXPECT_EQ (*KeyDetector::bestKey (d), (MusicalKey { 2, 0 }));
}

// The rating is a straight line in decibels of the RMS level, held between 0 and 1: (dB + 30) /
// 24, so -30 dBFS gives 0 and -6 dBFS gives 1. A sine's amplitude carries the factor sqrt (2) so
// that the number before it is the RMS level: 0.1 is -20 dBFS and rates 10 / 24.
TEST (Energy, LoudnessRatings)
{
    EXPECT_EQ (TrackFeatures::energy ({}), 0.0);
    EXPECT_EQ (TrackFeatures::energy (std::vector<float> (1000, 0.0f)), 0.0);
    EXPECT_EQ (TrackFeatures::energy (sine (440, 44100, 44100, std::sqrt (0.5) * std::sqrt (2.0))), 1.0);  // full scale, -3 dBFS
    EXPECT_EQ (TrackFeatures::energy (sine (441, 44100, 44100, 0.01 * std::sqrt (2.0))), 0.0);              // -40 dBFS
    EXPECT_NEAR (TrackFeatures::energy (sine (441, 44100, 44100, 0.1 * std::sqrt (2.0))), 10.0 / 24.0, 1e-4); // -20 dBFS
    EXPECT_NEAR (TrackFeatures::energy (std::vector<float> (100, 0.5f)), (20 * std::log10 (0.5) + 30) / 24, 1e-6);
}

// At 44100 Hz a column covers 882 samples, which makes 50 a second. One sample fewer gives no
// column and a rate of 1, and samples left over after the last whole column are dropped, so 882 *
// 10 + 881 samples give 10 columns.
TEST (Waveform, ColumnsAndShortSignals)
{
    const auto tiny = TrackFeatures::waveform (std::vector<float> (881, 0.5f), 44100);
    EXPECT_EQ (tiny.pointsPerSecond, 1.0);
    EXPECT_TRUE (tiny.low.empty() && tiny.mid.empty() && tiny.high.empty());

    const auto one = TrackFeatures::waveform (std::vector<float> (882, 0.5f), 44100);
    EXPECT_EQ (one.pointsPerSecond, 50.0);
    EXPECT_EQ (one.low.size(), 1u);
    EXPECT_EQ (one.mid.size(), 1u);
    EXPECT_EQ (one.high.size(), 1u);

    const auto partial = TrackFeatures::waveform (std::vector<float> (882 * 10 + 881, 0.1f), 44100);
    EXPECT_EQ (partial.low.size(), 10u);
}

TEST (Waveform, SilenceAndCommonNormalisation)
{
    const auto silent = TrackFeatures::waveform (std::vector<float> (44100, 0.0f), 44100);
    ASSERT_EQ (silent.low.size(), 50u);
    for (size_t i = 0; i < silent.low.size(); ++i)
        EXPECT_TRUE (silent.low[i] == 0.0f && silent.mid[i] == 0.0f && silent.high[i] == 0.0f);

    // Bass, then treble: each band peaks in its own half, one common scale.
    auto x = sine (60.0, 44100, 44100, 0.3 * std::sqrt (2.0));
    // Each tone lasts one second, so columns 0 to 49 hold bass and 50 to 99 treble; 25 and 75 sit
    // in the middle of each, away from the change. The treble has a tenth of the bass level.
    const auto treble = sine (8000.0, 44100, 44100, 0.03 * std::sqrt (2.0));
    x.insert (x.end(), treble.begin(), treble.end());
    const auto w = TrackFeatures::waveform (x, 44100);
    ASSERT_EQ (w.low.size(), 100u);
    float peak = 0.0f;
    for (size_t i = 0; i < w.low.size(); ++i)
    {
        for (float v : { w.low[i], w.mid[i], w.high[i] })
        {
            EXPECT_GE (v, 0.0f);
            EXPECT_LE (v, 1.0f);
            peak = std::max (peak, v);
        }
    }
    // The largest value over all three bands must be exactly 1. Scaled band by band instead, the
    // treble would also reach 1 and break the 0.3 limit below.
    EXPECT_EQ (peak, 1.0f);
    EXPECT_GT (w.low[25], 0.8f);
    EXPECT_LT (w.high[25], 0.05f);
    EXPECT_GT (w.high[75], 2.0f * w.low[75]);
    EXPECT_LT (w.high[75], 0.3f);  // the quiet treble stays quiet next to the bass

    // Every peak below the 1e-6 floor: values stay below 1.
    const auto faint = TrackFeatures::waveform (std::vector<float> (1764, 1e-8f), 44100);
    for (float v : faint.low)
        EXPECT_LT (v, 1.0f);
}

TEST (WaveformFile, RoundTripAndLayout)
{
    ScopedTempFolder temp;
    Waveform w;
    w.low = { 0.1f, 0.2f, 1.0f };
    w.mid = { 0.3f, 0.4f, 0.5f };
    w.high = { 0.0f, 0.6f, 0.7f };
    const auto file = (temp / "Waveforms").getChildFile ("ABC.bin");
    ASSERT_TRUE (WaveformFile::write (file, w));
    // 8 bytes of rate, 4 of count, then one 4-byte float per band and column: 48 bytes for three
    // columns.
    EXPECT_EQ (file.getSize(), 12 + 12 * 3);

    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    const auto* b = static_cast<const juce::uint8*> (bytes.getData());
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (b + 8), 3u);
    double pps;
    const auto ppsBits = juce::ByteOrder::littleEndianInt64 (b);
    std::memcpy (&pps, &ppsBits, 8);
    EXPECT_EQ (pps, 50.0);

    const auto back = WaveformFile::read (file);
    EXPECT_EQ (back.pointsPerSecond, 50.0);
    EXPECT_EQ (back.low, w.low);
    EXPECT_EQ (back.mid, w.mid);
    EXPECT_EQ (back.high, w.high);
}

// The two analysis threads write their first waveforms into a Waveforms folder
// that does not exist yet; the thread that loses the race to create it used to
// give up, leaving that track without a waveform file.
TEST (WaveformFile, ConcurrentFirstWritesAllLand)
{
    Waveform w;
    w.low = w.mid = w.high = { 0.5f, 1.0f };

    for (int round = 0; round < 20; ++round)
    {
        ScopedTempFolder temp;
        const auto folder = temp / "Waveforms";
        constexpr int writers = 8;
        std::atomic<int> ready { 0 }, succeeded { 0 };
        std::vector<std::thread> threads;
        for (int i = 0; i < writers; ++i)
            threads.emplace_back ([&, i]
            {
                ++ready;
                // Spins until all eight threads have started, so the writes begin close together
                // and compete to create the folder.
                while (ready.load() < writers) {}
                if (WaveformFile::write (folder.getChildFile ("T" + juce::String (i) + ".bin"), w))
                    ++succeeded;
            });
        for (auto& t : threads)
            t.join();

        ASSERT_EQ (succeeded.load(), writers) << "round " << round;
        for (int i = 0; i < writers; ++i)
            EXPECT_TRUE (folder.getChildFile ("T" + juce::String (i) + ".bin").existsAsFile());
    }
}

TEST (WaveformFile, MalformedFilesReadAsEmptyBands)
{
    const auto good = WaveformFile::serialise ({ 50.0, { 0.5f, 0.5f }, { 0.1f, 0.1f }, { 0.2f, 0.2f } });
    // Resizes a copy of the two-column file and overwrites the count at byte 8. At 11 bytes there
    // is no room for the whole count, so that write is skipped.
    auto withCount = [&good] (juce::int32 count, size_t size)
    {
        juce::MemoryBlock b (good);
        b.setSize (size, true);
        if (size >= 12)
        {
            const auto le = juce::ByteOrder::swapIfBigEndian ((juce::uint32) count);
            std::memcpy (static_cast<char*> (b.getData()) + 8, &le, 4);
        }
        return WaveformFile::parse (b.getData(), b.getSize());
    };

    const auto elevenBytes = withCount (2, 11);
    EXPECT_EQ (elevenBytes.pointsPerSecond, 50.0);  // default record
    EXPECT_TRUE (elevenBytes.low.empty());

    // 35 bytes is one short of the 12 + 2 * 12 that two columns need. 0x15555556 columns need
    // 4294967304 bytes of data, which wraps to 8 in 32 bits and would seem to fit, so a size check
    // in 32-bit arithmetic would let it through.
    for (auto [count, size] : { std::pair<juce::int32, size_t> { 0, 36 }, { -1, 36 }, { 2, 35 },
                                { 0x7fffffff, 36 }, { (juce::int32) 0x80000000, 36 }, { 0x15555556, 36 } })
    {
        SCOPED_TRACE (count);
        const auto w = withCount (count, size);
        EXPECT_TRUE (w.low.empty() && w.mid.empty() && w.high.empty());
        EXPECT_EQ (w.pointsPerSecond, 50.0);  // still taken from the file
    }

    EXPECT_EQ (withCount (2, 36).low.size(), 2u);
    // The bands lie one after another, so with a count of 1 the high band is the third float,
    // which is the first mid value of the original, 0.1. The bytes left over are ignored.
    EXPECT_EQ (withCount (1, 36).high, std::vector<float> ({ 0.1f }));  // bands follow the count
    EXPECT_TRUE (WaveformFile::read (juce::File ("/nonexistent/orvantis/x.bin")).low.empty());
}
