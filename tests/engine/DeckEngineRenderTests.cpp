// The engine's render and callback: block splitting, output channel layout,
// crossfader law, source slots, grace-period waits, recorder and silence.

#include "EngineTestSupport.h"

#include "engine/Deck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace orvantis::test;

namespace
{
juce::BigInteger bits (unsigned mask)
{
    juce::BigInteger b;
    for (int c = 0; c < 32; ++c)
        if ((mask >> c) & 1u)
            b.setBit (c);
    return b;
}
} // namespace

TEST (DeckEngineRender, LongCallbackIsSplitInto512FrameBlocksWithTapPositions)
{
    EngineWithTestDevice rig;
    ASSERT_NE (rig.device, nullptr) << rig.openError;
    auto& engine = *rig.engine;
    ASSERT_TRUE (engine.running.load());

    auto sourcePtr = std::make_shared<ConstantSource> (0.25f, -0.25f);
    auto& source = *sourcePtr;
    engine.addSource (sourcePtr);
    EXPECT_EQ (source.prepares, 1);  // added while running: prepared at once
    EXPECT_DOUBLE_EQ (source.preparedRate, 44100.0);

    std::vector<juce::int64> tapPositions;
    tapPositions.reserve (16);
    engine.setMasterTap ([&] (const juce::AudioBuffer<float>& b, juce::int64 pos)
    {
        tapPositions.push_back (pos);
        EXPECT_EQ (b.getNumChannels(), 2);
    });

    ASSERT_TRUE (rig.device->step (300));
    const auto clock = engine.sampleClock.load();
    EXPECT_EQ (clock, 300);
    tapPositions.clear();
    source.blockSizes.clear();

    ASSERT_TRUE (rig.device->step (1100));
    EXPECT_EQ (source.blockSizes, (std::vector<int> { 512, 512, 76 }));
    EXPECT_EQ (tapPositions, (std::vector<juce::int64> { clock, clock + 512, clock + 1024 }));
    EXPECT_EQ (engine.sampleClock.load(), clock + 1100);
    EXPECT_EQ (engine.callbackCount.load(), 2);

    // Every frame of the long callback carries the master, offsets included.
    const auto& out = rig.device->lastOutput();
    for (int i = 0; i < 1100; ++i)
    {
        ASSERT_FLOAT_EQ (out[0][(size_t) i], 0.25f) << i;
        ASSERT_FLOAT_EQ (out[1][(size_t) i], -0.25f) << i;
    }

    // An empty callback (no JUCE device delivers one; its device manager asserts
    // on it, so the engine is called directly) moves nothing on.
    std::vector<float> left (8, 1.0f), right (8, 1.0f);
    float* outputs[] = { left.data(), right.data() };
    engine.audioDeviceIOCallbackWithContext (nullptr, 0, outputs, 2, 0, {});
    EXPECT_EQ (engine.sampleClock.load(), clock + 1100);
    EXPECT_EQ (engine.callbackCount.load(), 3);
    engine.setMasterTap ({});
}

//==============================================================================
// Where master and headphones land for a device layout. Expected values per
// output index: 'M'/'m' master left/right, 'H'/'h' headphone left/right,
// 'S' mono sum at half gain, '0' silence.
struct LayoutCase
{
    const char* name;
    int numDeviceOutputs;
    unsigned activeMask;  // bit c: device channel c is active
    int cueChannel;
    float cueMix;
    const char* expected;
    bool cueRunning;
};

class OutputLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P (OutputLayout, ChannelsCarryMasterAndHeadphones)
{
    const auto& c = GetParam();
    EngineWithTestDevice rig (44100.0, 512, bits (c.activeMask), c.numDeviceOutputs);
    ASSERT_NE (rig.device, nullptr) << rig.openError;
    auto& engine = *rig.engine;

    // Master: 0.2 / 0.4; cue bus (a to-cue source): 0.1 / 0.3.
    auto master = std::make_shared<ConstantSource> (0.2f, 0.4f);
    auto cueSource = std::make_shared<ConstantSource> (0.1f, 0.3f);
    engine.addSource (master);
    engine.addSource (cueSource);
    engine.setSourceToCue (cueSource.get(), true);
    engine.cueChannel.store (c.cueChannel);
    engine.cueMix.store (c.cueMix);
    engine.cueVolume.store (0.5f);

    EXPECT_EQ (engine.cueRunning(), c.cueRunning);
    ASSERT_TRUE (rig.device->step (256));
    const auto& out = rig.device->lastOutput();
    ASSERT_EQ (out.size(), std::strlen (c.expected));

    const float hl = (0.1f * (1.0f - c.cueMix) + 0.2f * c.cueMix) * 0.5f;
    const float hr = (0.3f * (1.0f - c.cueMix) + 0.4f * c.cueMix) * 0.5f;
    for (size_t k = 0; k < out.size(); ++k)
    {
        float want = 0.0f;
        switch (c.expected[k])
        {
            case 'M': want = 0.2f; break;
            case 'm': want = 0.4f; break;
            case 'H': want = hl; break;
            case 'h': want = hr; break;
            case 'S': want = 0.5f * (0.2f + 0.4f); break;
            default: break;
        }
        for (int i = 0; i < 256; ++i)
            ASSERT_NEAR (out[k][(size_t) i], want, 1e-6f) << "output " << k << " frame " << i;
    }
}

INSTANTIATE_TEST_SUITE_P (DeckEngine, OutputLayout, ::testing::Values (
    LayoutCase { "MonoDevice", 1, 0b1, -1, 0.0f, "S", false },
    LayoutCase { "FourOutsCue2", 4, 0b1111, 2, 0.0f, "MmHh", true },
    LayoutCase { "CueMixAllMaster", 4, 0b1111, 2, 1.0f, "MmHh", true },
    LayoutCase { "CueMixHalf", 4, 0b1111, 2, 0.5f, "MmHh", true },
    LayoutCase { "CueChannelOneIsNoPair", 4, 0b1111, 1, 0.0f, "Mm00", false },
    LayoutCase { "CueChannelTooHigh", 4, 0b1111, 63, 0.0f, "Mm00", false },
    LayoutCase { "SparseChannelsCue4", 8, 0b110011, 4, 0.0f, "MmHh", true },
    LayoutCase { "SparseChannelsCue2Inactive", 8, 0b110011, 2, 0.0f, "Mm00", false },
    LayoutCase { "PairOnFirstOutputs", 8, 0b1100, 2, 0.0f, "Hh", true }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
struct CrossfaderCase
{
    double x, gainA, gainB;
};

class CrossfaderLaw : public ::testing::TestWithParam<CrossfaderCase> {};

TEST_P (CrossfaderLaw, PublishesConstantPowerGains)
{
    const auto c = GetParam();
    EngineWithTestDevice rig;
    auto& engine = *rig.engine;
    engine.setCrossfader (c.x);
    EXPECT_NEAR (engine.deck (0).crossfaderGain.load(), c.gainA, 1e-6);
    EXPECT_NEAR (engine.deck (1).crossfaderGain.load(), c.gainB, 1e-6);
    EXPECT_DOUBLE_EQ (engine.getCrossfader(), juce::jlimit (-1.0, 1.0, c.x));
}

INSTANTIATE_TEST_SUITE_P (DeckEngine, CrossfaderLaw, ::testing::Values (
    CrossfaderCase { -1.0, 1.0, 0.0 },
    CrossfaderCase { 0.0, 1.0, 1.0 },
    CrossfaderCase { 0.5, std::sqrt (2.0) * std::cos (3.0 * M_PI / 8.0), 1.0 },
    CrossfaderCase { -0.5, 1.0, std::sqrt (2.0) * std::cos (3.0 * M_PI / 8.0) },
    CrossfaderCase { 1.0, 0.0, 1.0 },
    CrossfaderCase { 7.0, 0.0, 1.0 }));

TEST (DeckEngine, ConstructionCentresTheCrossfader)
{
    EngineWithTestDevice rig;
    EXPECT_EQ (rig.engine->getCrossfader(), 0.0);
    EXPECT_FLOAT_EQ (rig.engine->deck (0).crossfaderGain.load(), 1.0f);
    EXPECT_FLOAT_EQ (rig.engine->deck (1).crossfaderGain.load(), 1.0f);
}

//==============================================================================
TEST (DeckEngineSources, SixteenSlotsThenRefusedAndNoDuplicates)
{
    EngineWithTestDevice rig;
    auto& engine = *rig.engine;

    std::vector<std::shared_ptr<ConstantSource>> all;
    for (int i = 0; i < 17; ++i)
        all.push_back (std::make_shared<ConstantSource> (0.01f, 0.01f));

    EXPECT_TRUE (engine.addSource (all[0]));
    EXPECT_FALSE (engine.addSource (all[0]));  // twice: no effect
    EXPECT_EQ (engine.numSources(), 1);
    EXPECT_EQ (all[0]->prepares, 1);

    for (int i = 1; i < 16; ++i)
        EXPECT_TRUE (engine.addSource (all[(size_t) i]));
    EXPECT_FALSE (engine.addSource (all[16]));
    EXPECT_EQ (engine.numSources(), 16);
    EXPECT_EQ (all[16]->prepares, 0);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (engine.sourceInSlot (i), all[(size_t) i].get());

    ASSERT_TRUE (rig.device->step (128));
    EXPECT_NEAR (rig.device->lastOutput()[0][0], 0.16f, 1e-6f);
    EXPECT_TRUE (all[16]->blockSizes.empty());

    // Removal with the device running but not stepping: the wait times out, so
    // the engine keeps the source until callbacks have moved on.
    std::weak_ptr<ConstantSource> third = all[3];
    engine.removeSource (all[3].get());
    all[3].reset();
    EXPECT_EQ (engine.sourceInSlot (3), nullptr);
    EXPECT_EQ (engine.numSources(), 15);
    EXPECT_FALSE (third.expired());
    EXPECT_EQ (third.lock()->releases, 0);
    rig.device->step (128);
    rig.device->step (128);
    EXPECT_NEAR (rig.device->lastOutput()[0][0], 0.15f, 1e-6f);

    // The freed slot is reused; the add also lets go of what is due.
    EXPECT_TRUE (engine.addSource (all[16]));
    EXPECT_EQ (engine.sourceInSlot (3), all[16].get());
    EXPECT_TRUE (third.expired());

    // Every listed source is released when the device stops, and prepared when it starts.
    rig.engine->getDeviceManager().closeAudioDevice();
    EXPECT_FALSE (engine.running.load());
    EXPECT_EQ (all[0]->releases, 1);
}

//==============================================================================
// Fault caught: freeing a swapped-out master tap while a hung callback may still
// be inside it. The wait gives up after ~300 ms; the old tap must survive until
// callbacks have moved on.
TEST (DeckEngineGrace, StalledDeviceTimesOutAndDefersTheRelease)
{
    EngineWithTestDevice rig;
    auto& engine = *rig.engine;
    rig.device->runFreely (64);
    EXPECT_TRUE (engine.waitForCallback());

    auto marker = std::make_shared<int> (1);
    std::weak_ptr<int> watch = marker;
    engine.setMasterTap ([marker] (const juce::AudioBuffer<float>&, juce::int64) {});
    marker.reset();
    EXPECT_FALSE (watch.expired());

    rig.device->setStalled (true);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE (engine.waitForCallback());
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - start, 290.0);

    engine.setMasterTap ({});          // waits, times out, must not free yet
    EXPECT_FALSE (watch.expired());

    rig.device->setStalled (false);
    ASSERT_TRUE (engine.waitForCallback());
    ASSERT_TRUE (engine.waitForCallback());
    engine.setMasterTap ({});          // any later swap collects what is due
    EXPECT_TRUE (watch.expired());
}

TEST (DeckEngineGrace, WaitReturnsAtOnceWhenTheDeviceIsStopped)
{
    EngineWithTestDevice rig;
    rig.engine->getDeviceManager().closeAudioDevice();
    EXPECT_TRUE (rig.engine->waitForCallback());
}

//==============================================================================
namespace
{
/** Starts a recording the way the live controller does, but with a float WAV so
    the comparison can be exact. */
/** A file stream whose writes, once armed, wait until `released` is signalled:
    a disk that stalls under the recorder's writer thread. */
struct StallingStream final : juce::OutputStream
{
    StallingStream (const juce::File& f, juce::WaitableEvent& r) : file (f.createOutputStream()), released (r) {}

    bool write (const void* data, size_t bytes) override
    {
        if (armed)
            released.wait();
        return file->write (data, bytes);
    }
    void flush() override                          { file->flush(); }
    juce::int64 getPosition() override             { return file->getPosition(); }
    bool setPosition (juce::int64 position) override { return file->setPosition (position); }

    std::unique_ptr<juce::FileOutputStream> file;
    juce::WaitableEvent& released;
    std::atomic<bool> armed { false };
};

void startRecording (DeckEngine& engine, const juce::File& file, int bufferFrames,
                     std::unique_ptr<juce::OutputStream> stream = nullptr)
{
    engine.stopRecording();
    engine.recordingRate = engine.deviceRate.load();
    juce::WavAudioFormat wav;
    if (stream == nullptr)
        stream = file.createOutputStream();
    ASSERT_NE (stream, nullptr);
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), engine.recordingRate, 2, 32, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    engine.recorderThread.startThread();
    engine.recordedFrames.store (0);
    engine.recorderOwner = std::make_unique<juce::AudioFormatWriter::ThreadedWriter> (writer.release(), engine.recorderThread, bufferFrames);
    engine.recorder.store (engine.recorderOwner.get());
}
} // namespace

TEST (DeckEngineRecorder, RecordingEqualsTheMasterOutputSampleForSample)
{
    EngineWithTestDevice rig;
    auto& engine = *rig.engine;
    engine.addSource (std::make_shared<CountingSource>());
    engine.masterGain.store (1.0f);

    const auto file = rig.data.folder().getChildFile ("set.wav");
    startRecording (engine, file, 262144);

    std::vector<float> left, right;
    for (int frames : { 512, 1100, 37, 2048, 1, 700, 512 })
    {
        ASSERT_TRUE (rig.device->step (frames));
        const auto& out = rig.device->lastOutput();
        left.insert (left.end(), out[0].begin(), out[0].begin() + frames);
        right.insert (right.end(), out[1].begin(), out[1].begin() + frames);
    }
    EXPECT_EQ (engine.recordedFrames.load(), (juce::int64) left.size());
    // With the device stopped no callback can hold the writer, so the stop
    // closes the file at once and nothing more reaches it.
    engine.getDeviceManager().closeAudioDevice();
    engine.stopRecording();
    EXPECT_EQ (engine.recorder.load(), nullptr);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    ASSERT_EQ (reader->lengthInSamples, (juce::int64) left.size());
    juce::AudioBuffer<float> read (2, (int) left.size());
    reader->read (&read, 0, (int) left.size(), 0, true, true);
    for (size_t i = 0; i < left.size(); ++i)
    {
        ASSERT_EQ (read.getSample (0, (int) i), left[i]) << i;
        ASSERT_EQ (read.getSample (1, (int) i), right[i]) << i;
    }
}

TEST (DeckEngineRecorder, FullBufferDropsBlocksAndTheCountFallsBehind)
{
    juce::WaitableEvent released (true);
    EngineWithTestDevice rig;
    // Whatever happens below, the stalled writer is let go before the engine goes.
    struct Release { juce::WaitableEvent& e; ~Release() { e.signal(); } } release { released };
    auto& engine = *rig.engine;
    const auto file = rig.data.folder().getChildFile ("stuck.wav");
    // The writer's thread stalls in its first write: nothing drains the
    // 1024-frame buffer.
    auto stream = std::make_unique<StallingStream> (file, released);
    auto& stall = *stream;
    startRecording (engine, file, 1024, std::move (stream));
    stall.armed = true;
    for (int i = 0; i < 6; ++i)
        rig.device->step (512);
    EXPECT_GT (engine.recordedFrames.load(), 0);
    EXPECT_LT (engine.recordedFrames.load(), engine.sampleClock.load());
    EXPECT_EQ (engine.recordedFrames.load() % 512, 0);

    released.signal();
    engine.stopRecording();
}

//==============================================================================
struct SilentCase
{
    const char* value;
    bool muted;
};

class SilentEnvironment : public ::testing::TestWithParam<SilentCase> {};

// Fault caught: a "silent" engine that stops rendering would also blind the
// recorder and the master tap (the looper and set recording rely on them).
TEST_P (SilentEnvironment, MutesOutputsButNotTheTaps)
{
    const auto c = GetParam();
    ScopedEnv silent ("ORVANTIS_SILENT", c.value);
    EngineWithTestDevice rig (44100.0, 512, juce::BigInteger (0b1111), 4);
    auto& engine = *rig.engine;
    EXPECT_EQ (engine.isSilent(), c.muted);

    auto cueSource = std::make_shared<ConstantSource> (0.2f, 0.2f);
    engine.addSource (std::make_shared<ConstantSource> (0.3f, 0.3f));
    engine.addSource (cueSource);
    engine.setSourceToCue (cueSource.get(), true);
    engine.cueChannel.store (2);

    float tapPeak = 0.0f;
    engine.setMasterTap ([&] (const juce::AudioBuffer<float>& b, juce::int64) { tapPeak = std::max (tapPeak, b.getMagnitude (0, 0, b.getNumSamples())); });
    startRecording (engine, rig.data.folder().getChildFile ("silent.wav"), 65536);

    ASSERT_TRUE (rig.device->step (512));
    EXPECT_FLOAT_EQ (tapPeak, 0.3f);
    EXPECT_EQ (engine.recordedFrames.load(), 512);
    const auto& out = rig.device->lastOutput();
    EXPECT_FLOAT_EQ (out[0][100], c.muted ? 0.0f : 0.3f);
    EXPECT_FLOAT_EQ (out[2][100], c.muted ? 0.0f : 0.2f * 0.8f);
    engine.stopRecording();
    engine.setMasterTap ({});
}

INSTANTIATE_TEST_SUITE_P (DeckEngine, SilentEnvironment, ::testing::Values (
    SilentCase { "1", true }, SilentCase { "true", false }, SilentCase { "yes", false }, SilentCase { "", false }));
