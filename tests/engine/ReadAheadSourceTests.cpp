// Fault caught: the preview's read-ahead (JUCE's BufferingAudioSource) holds the
// lock the audio callback takes while it reads and decodes from disk, so a slow
// or sleeping drive stalled the whole master output for as long as one read.
// The read-ahead now hands frames over through a lock-free FIFO: the callback
// never waits, plays silence while the reader is behind, and carries on from
// the same frame, never a stale one after a seek.

#include "EngineTestSupport.h"

#include "engine/ReadAheadSource.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace orvantis::test;

namespace
{
/** The value every frame of the test file holds: a different one per frame, so a
    frame played out of order or twice is seen. Right is minus left. */
float frameValue (juce::int64 frame) noexcept
{
    return (float) (frame % 4000) / 8000.0f + 0.1f;
}

/** A reader of a generated file that sleeps before every read, the way a
    spun-down or network drive does. */
class SlowReader : public juce::AudioFormatReader
{
public:
    SlowReader (juce::int64 frames, int channels, int sleepMs)
        : juce::AudioFormatReader (nullptr, "Slow"), delayMs (sleepMs)
    {
        sampleRate = 44100.0;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        lengthInSamples = frames;
        numChannels = (unsigned int) channels;
    }

    bool readSamples (int* const* dest, int numDestChannels, int offset, juce::int64 start, int count) override
    {
        reads.fetch_add (1);
        if (delayMs.load() > 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (delayMs.load()));
        for (int c = 0; c < numDestChannels; ++c)
        {
            if (dest[c] == nullptr)
                continue;
            auto* out = reinterpret_cast<float*> (dest[c]) + offset;
            for (int i = 0; i < count; ++i)
            {
                const auto frame = start + i;
                const float v = frame < lengthInSamples ? frameValue (frame) : 0.0f;
                out[i] = c == 0 ? v : -v;
            }
        }
        return true;
    }

    std::atomic<int> delayMs;
    std::atomic<int> reads { 0 };
};

/** Plays the audio side the way the engine does, checking every frame it gets. */
struct Listener
{
    explicit Listener (orvantis::ReadAheadSource& s) : source (s) { buffer.setSize (2, 512); }

    /** One block; returns the number of frames that carried sound. Every sounding
        frame must be the one after the previous sounding frame. */
    int block (int n = 512)
    {
        buffer.clear();
        const auto before = source.getNextReadPosition();
        source.getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, n));
        int sounding = 0;
        for (int i = 0; i < n; ++i)
        {
            const float l = buffer.getSample (0, i);
            if (l == 0.0f)
                continue;
            const auto expected = before + sounding;
            EXPECT_FLOAT_EQ (l, frameValue (expected)) << "frame " << expected;
            EXPECT_FLOAT_EQ (buffer.getSample (1, i), monoFile ? l : -l);
            ++sounding;
        }
        soundingFrames += sounding;
        return sounding;
    }

    orvantis::ReadAheadSource& source;
    juce::AudioBuffer<float> buffer;
    bool monoFile = false;
    juce::int64 soundingFrames = 0;
};

} // namespace

TEST (ReadAheadSource, ASlowDriveNeverHoldsUpTheCallback)
{
    juce::TimeSliceThread readerThread ("Test read-ahead");
    readerThread.startThread();
    EngineWithTestDevice rig (44100.0, 512, juce::BigInteger (0b11), 2);
    ASSERT_NE (rig.device, nullptr);

    auto* reader = new SlowReader (44100 * 20, 2, 200);
    auto source = std::make_shared<orvantis::ReadAheadSource> (std::unique_ptr<juce::AudioFormatReader> (reader),
                                                               readerThread);
    ASSERT_TRUE (rig.engine->addSource (source));

    // Callbacks at about the device's pace while the reader sleeps through
    // three reads: none may wait for it. A callback that waited would take a
    // good part of the reader's 200 ms; the bound stays far below that, since a
    // sanitizer build or a busy machine makes a callback take several ms on its
    // own. A window with a late callback is measured again; a callback that
    // waits for the reader is late in every window.
    constexpr double lateMs = 50.0;
    const auto worstCallbackMs = [&]
    {
        double worst = 0.0;
        const auto end = juce::Time::getMillisecondCounterHiRes() + 700.0;
        while (juce::Time::getMillisecondCounterHiRes() < end)
        {
            const auto t0 = juce::Time::getMillisecondCounterHiRes();
            rig.device->step (512);
            worst = std::max (worst, juce::Time::getMillisecondCounterHiRes() - t0);
            std::this_thread::sleep_for (std::chrono::milliseconds (3));
        }
        return worst;
    };
    double worstMs = worstCallbackMs();
    for (int window = 1; window < 3 && worstMs >= lateMs; ++window)
        worstMs = worstCallbackMs();

    EXPECT_GE (reader->reads.load(), 2);
    EXPECT_GT (source->getNextReadPosition(), 0) << "the reader's frames were played";
    EXPECT_GT (source->underrunFrames(), 0) << "the reader was behind, and the callback went on";
    EXPECT_LT (worstMs, lateMs);

    reader->delayMs.store (0);
    rig.device->runFreely (512);   // the removal waits for callbacks
    rig.engine->removeSource (source.get());
    source.reset();
}

TEST (ReadAheadSource, UnderrunsResumeAtTheSameFrame)
{
    juce::TimeSliceThread readerThread ("Test read-ahead");
    readerThread.startThread();
    auto* reader = new SlowReader (44100 * 4, 2, 20);
    orvantis::ReadAheadSource source (std::unique_ptr<juce::AudioFormatReader> (reader), readerThread, 8192);
    Listener listener (source);

    // Faster than the reader: many blocks come out short or silent, yet every
    // frame that sounds is the next one of the file.
    for (int i = 0; i < 200; ++i)
    {
        listener.block();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    EXPECT_GT (listener.soundingFrames, 8192);
    EXPECT_GT (source.underrunFrames(), 0);
    EXPECT_EQ (source.getNextReadPosition(), listener.soundingFrames);
}

struct SeekCase
{
    const char* name;
    int readDelayMs;
};

class ReadAheadSeek : public ::testing::TestWithParam<SeekCase> {};

TEST_P (ReadAheadSeek, PlaysOnFromTheNewFrameAndNeverAStaleOne)
{
    const auto c = GetParam();
    SCOPED_TRACE (c.name);
    juce::TimeSliceThread readerThread ("Test read-ahead");
    readerThread.startThread();
    auto* reader = new SlowReader (44100 * 10, 2, c.readDelayMs);
    orvantis::ReadAheadSource source (std::unique_ptr<juce::AudioFormatReader> (reader), readerThread);
    Listener listener (source);

    ASSERT_TRUE (waitUntil ([&] { return listener.block() > 0; }));

    // Seeks back and forth, some while a read is under way: the position answers
    // at once, and the frames that follow are the new position's.
    for (juce::int64 target : { 200000, 1000, 300000, 299000 })
    {
        source.setNextReadPosition (target);
        EXPECT_EQ (source.getNextReadPosition(), target);
        if (c.readDelayMs > 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (c.readDelayMs / 2));
        ASSERT_TRUE (waitUntil ([&] { return listener.block() > 0; }));
        EXPECT_GT (source.getNextReadPosition(), target);
        for (int i = 0; i < 4; ++i)
            listener.block();
    }

    // Two seeks before the audio side runs: only the last one counts.
    source.setNextReadPosition (5000);
    source.setNextReadPosition (77777);
    ASSERT_TRUE (waitUntil ([&] { return listener.block() > 0; }));
    EXPECT_GE (source.getNextReadPosition(), 77777);
}

INSTANTIATE_TEST_SUITE_P (Reads, ReadAheadSeek, ::testing::Values (SeekCase { "fast drive", 0 },
                                                                   SeekCase { "slow drive", 30 }));

TEST (ReadAheadSource, MonoOnBothChannelsAndThePositionRunsOnPastTheEnd)
{
    juce::TimeSliceThread readerThread ("Test read-ahead");
    readerThread.startThread();
    auto* reader = new SlowReader (3000, 1, 0);
    orvantis::ReadAheadSource source (std::unique_ptr<juce::AudioFormatReader> (reader), readerThread);
    Listener listener (source);
    listener.monoFile = true;

    ASSERT_TRUE (waitUntil ([&] { listener.block(); return source.getNextReadPosition() >= 3000; }));
    EXPECT_EQ (listener.soundingFrames, 3000);

    // Past the end: silence, and the position moves on so a transport sees the end.
    const auto at = source.getNextReadPosition();
    EXPECT_EQ (listener.block(), 0);
    EXPECT_EQ (source.getNextReadPosition(), at + 512);
    EXPECT_EQ (source.getTotalLength(), 3000);
}
