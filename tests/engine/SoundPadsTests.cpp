// Sound pads as the audio thread plays them and as files become pad sounds.
// Faults caught: a gap or restart glitch when a held sound repeats; a release
// that is cut or runs long; a press released within one block that never
// sounds; an old sound still playing after a new one was installed; a mono
// file on one channel only; a resampled file shifted by the interpolator's
// delay; a file with NaN (or a header that claims gigabytes) accepted; reading
// past the end of a sound whose freed address came back for a shorter one.

#include "engine/SoundPads.h"

#include "support/AudioFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using tesk::SoundPads;
using namespace orvantis::test;

namespace
{
/** A sound whose every sample is different: 0.001 x (index + 1). */
juce::AudioBuffer<float> rampSound (int length, int channels = 2)
{
    juce::AudioBuffer<float> b (channels, length);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
            b.setSample (ch, i, 0.001f * (float) (i + 1) * (ch == 0 ? 1.0f : -1.0f));
    return b;
}

juce::AudioBuffer<float> constantSound (int length, float value)
{
    juce::AudioBuffer<float> b (2, length);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (b.getWritePointer (ch), value, length);
    return b;
}

/** Renders one block of the pads into a cleared stereo buffer. */
juce::AudioBuffer<float> render (SoundPads& pads, int frames)
{
    juce::AudioBuffer<float> out (2, frames);
    out.clear();
    pads.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, frames));
    return out;
}

/** The file, written from `audio`; no file when writing fails. */
juce::File wavFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate, int bits)
{
    return writeWav (file, rate, audio, bits) ? file : juce::File();
}

/** Pads that free replaced sounds at once, as without a running device. */
struct Pads
{
    explicit Pads (double rate, float level = 1.0f) : pads (rate, level) {}
    SoundPads pads;
};
} // namespace

TEST (SoundPads, HeldSoundRepeatsWithoutAGapAndScalesByLevel)
{
    Pads p (48000.0, 0.5f);
    auto& pads = p.pads;
    ASSERT_TRUE (pads.setBuffer (rampSound (100), 2));
    pads.press (2);
    EXPECT_TRUE (pads.isHeld (2));

    // 100-sample sound over blocks of 256 and 77 frames: sample k of the
    // stream plays sound sample k mod 100 in both channels, at level 0.5.
    int k = 0;
    for (int block : { 256, 77, 256 })
    {
        const auto out = render (pads, block);
        for (int i = 0; i < block; ++i, ++k)
        {
            const float v = 0.001f * (float) (k % 100 + 1);
            ASSERT_FLOAT_EQ (out.getSample (0, i), v * 0.5f) << "sample " << k;
            ASSERT_FLOAT_EQ (out.getSample (1, i), -v * 0.5f) << "sample " << k;
        }
    }
    EXPECT_FLOAT_EQ (pads.peak.load(), 0.1f * 0.5f);
}

TEST (SoundPads, ReleaseFadesForEighteenMilliseconds)
{
    const struct { double rate; int frames; } cases[] = { { 48000.0, 864 }, { 44100.0, 793 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        Pads p (c.rate);
        auto& pads = p.pads;
        pads.setBuffer (constantSound (4000, 1.0f), 0);
        pads.press (0);
        render (pads, 100);
        pads.release (0);
        EXPECT_FALSE (pads.isHeld (0));

        const auto out = render (pads, 2048);
        const auto step = (float) (1.0 / (0.018 * c.rate));
        float gain = 1.0f;
        for (int i = 0; i < c.frames; ++i)
        {
            gain -= step;
            ASSERT_GT (gain, 0.0f);
            ASSERT_EQ (out.getSample (0, i), gain) << "sample " << i;
        }
        for (int i = c.frames; i < 2048; ++i)
            ASSERT_EQ (out.getSample (0, i), 0.0f) << "sample " << i;
    }
}

TEST (SoundPads, EdgesWithinOneBlockStillSound)
{
    const struct { const char* name; int presses; bool heldAtEnd; } cases[] = {
        { "press and release in one block", 1, false },
        { "two taps in one block", 2, false },
        { "tap then hold in one block", 2, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Pads p (48000.0);
        auto& pads = p.pads;
        pads.setBuffer (constantSound (4000, 0.5f), 1);
        for (int i = 0; i < c.presses; ++i)
        {
            pads.press (1);
            if (i + 1 < c.presses || ! c.heldAtEnd)
                pads.release (1);
        }
        const auto out = render (pads, 1024);
        const auto step = (float) (1.0 / (0.018 * 48000.0));
        // The press restarts the sound from its first sample; a release begins its fade at once.
        const float first = c.heldAtEnd ? 0.5f : (1.0f - step) * 0.5f;
        EXPECT_FLOAT_EQ (out.getSample (0, 0), first);
        EXPECT_EQ (out.getSample (0, 1000) != 0.0f, c.heldAtEnd);
    }

    // A press of an empty pad does nothing; a press that reaches the audio
    // thread after its pad was emptied is ignored there.
    Pads p (48000.0);
    p.pads.press (3);
    EXPECT_FALSE (p.pads.isHeld (3));
    p.pads.setBuffer (constantSound (100, 0.5f), 3);
    p.pads.press (3);
    p.pads.setBuffer ({}, 3);
    EXPECT_FALSE (p.pads.isHeld (3));
    EXPECT_FALSE (p.pads.hasSound (3));
    EXPECT_EQ (render (p.pads, 64).getMagnitude (0, 64), 0.0f);
    p.pads.setBuffer (constantSound (100, 0.5f), 3);
    EXPECT_EQ (render (p.pads, 64).getMagnitude (0, 64), 0.0f);
}

TEST (SoundPads, NewSoundWhileHeldSilencesAtOnce)
{
    Pads p (48000.0);
    auto& pads = p.pads;
    pads.setBuffer (constantSound (4000, 0.5f), 4);
    pads.press (4);
    EXPECT_GT (render (pads, 256).getMagnitude (0, 256), 0.4f);

    pads.setBuiltIn (tesk::BuiltInSound::laser, 4);
    EXPECT_FALSE (pads.isHeld (4));
    EXPECT_EQ (render (pads, 256).getMagnitude (0, 256), 0.0f);

    // Out-of-range pads are ignored by every operation.
    pads.press (6);
    pads.press (-1);
    EXPECT_FALSE (pads.isHeld (6));
    EXPECT_FALSE (pads.setBuffer (constantSound (10, 0.1f), 6));
}

TEST (SoundPads, LevelRampsAcrossOneBlock)
{
    Pads p (48000.0, 1.0f);
    auto& pads = p.pads;
    pads.setBuffer (constantSound (4000, 1.0f), 0);
    pads.press (0);
    render (pads, 64);
    pads.level.store (0.5f);
    const auto out = render (pads, 100);
    for (int k = 0; k < 100; ++k)
        ASSERT_FLOAT_EQ (out.getSample (1, k), 1.0f + (0.5f - 1.0f) * (float) k / 100.0f) << k;
    const auto next = render (pads, 10);
    EXPECT_FLOAT_EQ (next.getSample (0, 0), 0.5f);
}

TEST (SoundPads, MonoBufferPlaysOnBothChannels)
{
    Pads p (48000.0);
    ASSERT_TRUE (p.pads.setBuffer (rampSound (50, 1), 0));
    const auto* sound = p.pads.soundOf (0);
    ASSERT_NE (sound, nullptr);
    ASSERT_EQ (sound->getNumChannels(), 2);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ (sound->getSample (1, i), sound->getSample (0, i));
}

TEST (SoundPads, NonFiniteBufferIsRefused)
{
    Pads p (48000.0);
    p.pads.setBuffer (constantSound (100, 0.25f), 0);
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        auto b = constantSound (100, 0.5f);
        b.setSample (1, 37, bad);
        EXPECT_FALSE (p.pads.setBuffer (std::move (b), 0));
        ASSERT_NE (p.pads.soundOf (0), nullptr);
        EXPECT_EQ (p.pads.soundOf (0)->getSample (0, 0), 0.25f);
    }
}

TEST (SoundPads, ReusedAddressOfAShorterSoundIsReadInBounds)
{
    // The voice tells sounds apart by pointer. Emptying a pad frees its sound
    // and the allocator usually hands the same address to the next one.
    Pads p (48000.0);
    auto& pads = p.pads;
    pads.setBuffer (constantSound (1000, 0.5f), 5);
    pads.press (5);
    render (pads, 900);  // the voice is at sample 900 of 1000
    const auto* old = pads.soundOf (5);
    pads.setBuffer ({}, 5);
    pads.setBuffer (rampSound (100), 5);

    const auto out = render (pads, 64);
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE (std::isfinite (out.getSample (0, i)));
    if (pads.soundOf (5) == old)
    {
        // Same address: the released voice fades out inside the new buffer.
        const auto step = (float) (1.0 / (0.018 * 48000.0));
        float gain = 1.0f;
        for (int i = 0; i < 64; ++i)
        {
            gain -= step;
            ASSERT_FLOAT_EQ (out.getSample (0, i), gain * 0.001f * (float) (i + 1)) << i;
        }
    }
    else
    {
        EXPECT_EQ (out.getMagnitude (0, 64), 0.0f);
    }
}

TEST (SoundPads, RateChangeIsReportedOnlyWhenTheRateMoves)
{
    Pads p (44100.0);
    std::vector<double> reported;
    p.pads.onRateChange = [&] (double r) { reported.push_back (r); };
    p.pads.prepareToPlay (512, 44100.4);
    p.pads.prepareToPlay (512, 0.0);
    p.pads.prepareToPlay (512, 48000.0);
    EXPECT_EQ (reported, std::vector<double> { 48000.0 });
    EXPECT_EQ (p.pads.sampleRate.load(), 44100.0);  // the owner sets it on the message thread
}

//==============================================================================
TEST (SoundPadFiles, FilesBecomePadSounds)
{
    ScopedTempFolder dir;
    const auto mono = rampSound (300, 1);
    const auto monoFile = wavFile (dir / "mono.wav", mono, 48000.0, 24);

    Pads p (48000.0);
    auto& pads = p.pads;
    EXPECT_EQ (pads.setFile (monoFile, 0), "");
    const auto* sound = pads.soundOf (0);
    ASSERT_NE (sound, nullptr);
    ASSERT_EQ (sound->getNumSamples(), 300);
    for (int i = 0; i < 300; ++i)
    {
        ASSERT_NEAR (sound->getSample (0, i), mono.getSample (0, i), 1.0e-6f);
        ASSERT_EQ (sound->getSample (1, i), sound->getSample (0, i));
    }

    const auto stereoFile = wavFile (dir / "stereo.wav", rampSound (200), 48000.0, 32);
    EXPECT_EQ (pads.setFile (stereoFile, 1), "");
    ASSERT_NE (pads.soundOf (1), nullptr);
    EXPECT_FLOAT_EQ (pads.soundOf (1)->getSample (1, 9), -0.01f);
}

TEST (SoundPadFiles, ResampledFileKeepsItsTiming)
{
    ScopedTempFolder dir;
    juce::AudioBuffer<float> clicks (1, 44100);
    clicks.clear();
    clicks.setSample (0, 11025, 0.9f);
    clicks.setSample (0, 33075, -0.9f);
    const auto file = wavFile (dir / "clicks.wav", clicks, 44100.0, 16);

    Pads p (48000.0);
    ASSERT_EQ (p.pads.setFile (file, 2), "");
    const auto* sound = p.pads.soundOf (2);
    ASSERT_NE (sound, nullptr);
    EXPECT_EQ (sound->getNumSamples(), 48000);

    const struct { int from, to; double expected; } clicksAt[] = { { 0, 24000, 12000.0 }, { 24000, 48000, 36000.0 } };
    for (const auto& c : clicksAt)
    {
        int best = c.from;
        for (int i = c.from; i < c.to; ++i)
            if (std::abs (sound->getSample (0, i)) > std::abs (sound->getSample (0, best)))
                best = i;
        EXPECT_NEAR ((double) best, c.expected, 1.0);
        EXPECT_GT (std::abs (sound->getSample (0, best)), 0.5f);
    }
}

TEST (SoundPadFiles, UnusableFilesAreRefusedWithTheirTexts)
{
    ScopedTempFolder dir;
    const double rate = 1000.0;   // small files: 30 seconds are 30,000 samples
    const auto exact = wavFile (dir / "thirty.wav", constantSound (30000, 0.1f), rate, 16);
    const auto longer = wavFile (dir / "longer.wav", constantSound (30500, 0.1f), rate, 16);
    const auto text = dir / "notes.txt";
    text.replaceWithText ("not audio at all, just some text\n");
    auto nan = constantSound (100, 0.1f);
    nan.setSample (0, 50, std::numeric_limits<float>::quiet_NaN());
    const auto nanFile = wavFile (dir / "nan.wav", nan, rate, 32);
    auto inf = constantSound (100, 0.1f);
    inf.setSample (1, 10, -std::numeric_limits<float>::infinity());
    const auto infFile = wavFile (dir / "inf.wav", inf, rate, 32);

    Pads p (rate);
    auto& pads = p.pads;
    pads.setBuffer (constantSound (10, 0.3f), 0);

    const struct { juce::File file; juce::String error; } cases[] = {
        { exact, "" },
        { longer, "Pad sounds can be up to 30 seconds long." },
        { text, "That file couldn't be read as audio." },
        { dir / "missing.wav", "That file couldn't be read as audio." },
        { dir.folder(), "That file couldn't be read as audio." },
        { nanFile, "That file couldn't be read as audio." },
        { infFile, "That file couldn't be read as audio." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());
        pads.setBuffer (constantSound (10, 0.3f), 0);
        EXPECT_EQ (pads.setFile (c.file, 0), c.error);
        ASSERT_NE (pads.soundOf (0), nullptr);
        // A refused file leaves the pad as it was.
        EXPECT_EQ (pads.soundOf (0)->getNumSamples(), c.error.isEmpty() ? 30000 : 10);
    }
}

TEST (SoundPadFiles, HeaderClaimIsCappedByTheFileSize)
{
    // A download cut short, or a stream written through a pipe, says its data
    // chunk holds 0xFFFFFFFF bytes: about 6 hours of 16-bit stereo at 48 kHz.
    ScopedTempFolder dir;
    juce::AudioBuffer<float> audio (2, 4800);
    for (int i = 0; i < 4800; ++i)
        for (int ch = 0; ch < 2; ++ch)
            audio.setSample (ch, i, 0.0001f * (float) (i + 1));
    const auto file = wavFile (dir / "piped.wav", audio, 48000.0, 16);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    auto* data = static_cast<char*> (bytes.getData());
    int dataChunk = -1;
    for (int i = 12; i + 8 <= (int) bytes.getSize(); ++i)
        if (std::memcmp (data + i, "data", 4) == 0)
            dataChunk = i;
    ASSERT_GT (dataChunk, 0);
    std::memset (data + dataChunk + 4, 0xff, 4);
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

    Pads p (48000.0);
    EXPECT_EQ (p.pads.setFile (file, 0), "");
    const auto* sound = p.pads.soundOf (0);
    ASSERT_NE (sound, nullptr);
    // The cap counts the header's bytes as audio: a few frames of silence more.
    EXPECT_GE (sound->getNumSamples(), 4800);
    EXPECT_LE (sound->getNumSamples(), 4800 + 64);
    for (int i = 0; i < 4800; i += 97)
        ASSERT_NEAR (sound->getSample (0, i), 0.0001f * (float) (i + 1), 1.0e-4f) << i;
}
