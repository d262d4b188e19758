// The renderer's sound over a table of renders that together use every part of
// its chain (gains and their ramps, volume, pan, filter on both sides, crush,
// reverb, echo, the echo-out transition, tempo change, stems, two output rates),
// compared with fingerprints recorded from an earlier build
// (tests/mix/data/mix-renderer-reference.txt). A change of the renderer's code
// that keeps its sound passes; anything beyond floating-point rounding fails.
//
// After a deliberate change of the sound, record new fingerprints with
//   ORVANTIS_WRITE_RENDER_REFERENCE=1 build/tests/tests_mix --gtest_filter='MixRendererReference.*'
// and say in the commit what changed.

#include "mix/MixRenderer.h"

#include "MixFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using orvantis::AutoParam;
using orvantis::MixTimeline;
using orvantis::StemAutomation;
using orvantis::StemFile;
using orvantis::StemKind;
using orvantis::TransitionPreset;
using orvantis::TransitionSpec;
using namespace orvantis::test;

namespace
{
    // The step is prime, so the samples don't settle on a fixed place within a beat (22050 frames
    // at 120 BPM and 44.1 kHz) or within the 1000-frame render chunks.
    constexpr int sampleStep = 2003;   // every this many frames, both channels' samples
    // The windows cover the frames between the sparse samples, so a short disturbance that misses
    // the sample grid still moves a sum.
    constexpr int windowFrames = 8192; // per window, sums of |x| and x² of each channel

    /** A fingerprint of a render: sparse samples and window sums. */
    struct Fingerprint
    {
        int frames = 0;
        // Both lists are flat and their order carries meaning: samples alternate channel 0 and 1,
        // and sums hold four values per window, |x| then x² for channel 0, then the same for
        // channel 1. The failure messages below turn an index back into a place by this order.
        std::vector<double> samples, sums;
    };

    // Expects a buffer with two channels; an empty one gives zero frames and empty lists.
    Fingerprint fingerprint (const juce::AudioBuffer<float>& b)
    {
        Fingerprint f;
        f.frames = b.getNumSamples();
        for (int i = 0; i < f.frames; i += sampleStep)
            for (int c = 0; c < 2; ++c)
                f.samples.push_back (b.getSample (c, i));
        for (int start = 0; start < f.frames; start += windowFrames)
            for (int c = 0; c < 2; ++c)
            {
                double absSum = 0, squares = 0;
                // The last window is cut at the end of the render: with 353000 frames, window 43
                // starts at 352256 and sums 744 frames.
                for (int i = start; i < std::min (f.frames, start + windowFrames); ++i)
                {
                    const double x = b.getSample (c, i);
                    absSum += std::abs (x);
                    squares += x * x;
                }
                f.sums.push_back (absSum);
                f.sums.push_back (squares);
            }
        return f;
    }

    // Writes four fields split by "|", so a case name must not contain that character. Nine
    // decimals keep the rounding of the text far below the tolerances used in the comparison.
    juce::String toLine (const juce::String& name, const Fingerprint& f)
    {
        juce::String line = name + "|" + juce::String (f.frames) + "|";
        for (auto v : f.samples)
            line << juce::String (v, 9) << " ";
        line = line.trimEnd() + "|";
        for (auto v : f.sums)
            line << juce::String (v, 9) << " ";
        return line.trimEnd();
    }

    std::vector<double> numbers (const juce::String& text)
    {
        std::vector<double> v;
        for (const auto& t : juce::StringArray::fromTokens (text, " ", ""))
            if (t.isNotEmpty())
                v.push_back (t.getDoubleValue());
        return v;
    }

    // The path is built from the source directory set at compile time, so the working directory of
    // the test run doesn't matter.
    juce::File referenceFile()
    {
        return juce::File (ORVANTIS_SOURCE_DIR).getChildFile ("tests/mix/data/mix-renderer-reference.txt");
    }

    // Renders until the renderer returns 0 or no whole chunk fits any more. The bound is loose by
    // up to a chunk: 8 s at 44.1 kHz gives a capacity of 353800, so full chunks stop at 353000
    // frames, slightly past the 352800 asked for.
    juce::AudioBuffer<float> renderAll (MixRenderer& renderer, double maxSeconds)
    {
        const int chunk = 1000;  // not a multiple of the renderer's block
        const int capacity = (int) (maxSeconds * renderer.sampleRate()) + chunk;
        juce::AudioBuffer<float> out (2, capacity);
        int total = 0;
        while (total + chunk <= capacity)
        {
            const int m = renderer.render (out, total, chunk);
            if (m == 0)
                break;
            // Advances by what was delivered, which may be less than a chunk, so the next call
            // continues without a gap.
            total += m;
        }
        // Shrinks the buffer to the rendered frames and keeps their content; otherwise the
        // unwritten tail would enter the fingerprint.
        out.setSize (2, total, true);
        return out;
    }

    StemAutomation lane (std::vector<StemAutomation::Point> points) { return StemAutomation (std::move (points)); }

    /** Music-like test audio: a low tone, a bright tone that differs between the
        channels, and a click on every beat. */
    std::function<float (int, int)> music (double rate, double bpm, double low, double high)
    {
        // Captures by value because the returned function outlives this call. The channel number
        // shifts the bright tone's phase by one radian, which makes swapped or merged channels
        // show. The parts add up to at most 0.3 + 0.1 + 0.6 = 1.0, within full scale.
        return [=] (int frame, int channel)
        {
            const double t = frame / rate;
            const double beat = std::fmod (t, 60.0 / bpm);
            return (float) (0.3 * std::sin (2.0 * pi * low * t) + 0.1 * std::sin (2.0 * pi * high * t + channel)
                            + clickShape (beat, 0.6f));
        };
    }

    // Installs a lookup in a static hook and clears it on every way out of the test, including a
    // failed ASSERT, so that later renders don't call a lambda whose captured locals are gone.
    struct StemLookupScope
    {
        explicit StemLookupScope (MixRenderer::StemLookup f) { MixRenderer::stemLookup = std::move (f); }
        ~StemLookupScope() { MixRenderer::stemLookup = nullptr; }
    };
}

TEST (MixRendererReference, RendersMatchTheRecordedFingerprints)
{
    ScopedTempFolder temp { "orvantis-renderer-reference" };
    const auto wav = [&] (const juce::String& name, double rate, double seconds,
                          const std::function<float (int, int)>& signal, int channels = 2)
    {
        const auto f = temp / name;
        // EXPECT rather than ASSERT, since a fatal assertion can't be used in a lambda that
        // returns a value.
        EXPECT_TRUE (writeWav (f, rate, channels, (int) std::llround (seconds * rate), signal));
        return f;
    };

    const auto a120 = wav ("a120.wav", 44100.0, 10.0, music (44100.0, 120.0, 220.0, 3300.0));
    const auto b126 = wav ("b126.wav", 44100.0, 10.0, music (44100.0, 126.0, 330.0, 2500.0));
    const auto a48k = wav ("a48k.wav", 48000.0, 10.0, music (48000.0, 120.0, 220.0, 3300.0));

    const StemKind kinds[] = { StemKind::vocals, StemKind::drums, StemKind::bass,
                               StemKind::guitar, StemKind::piano, StemKind::other };
    std::vector<StemFile> stems;
    // Each stem has its own pair of tones, from 150 and 1900 Hz up to 650 and 3900 Hz, so a gain
    // applied to the wrong stem changes the result. Odd indices are written as mono, which puts
    // both channel layouts in one render.
    for (int k = 0; k < 6; ++k)
        stems.push_back ({ kinds[k], wav ("stem" + juce::String (k) + ".wav", 44100.0, 10.0,
                                          music (44100.0, 120.0, 150.0 + 100.0 * k, 1900.0 + 400.0 * k), k % 2 == 0 ? 2 : 1) });
    // Its tones, 5000 and 7000 Hz, occur in none of the stems, so playing this file in place of
    // them would change the fingerprint.
    const auto stemTrack = wav ("stems.wav", 44100.0, 10.0, music (44100.0, 120.0, 5000.0, 7000.0));
    // The lambda refers to `stems` and `stemTrack`, so the scope has to be declared after them: it
    // is then destroyed first.
    StemLookupScope lookup ([&] (const juce::File& f) -> std::optional<std::vector<StemFile>>
    {
        if (f == stemTrack)
            return stems;
        return std::nullopt;
    });

    // Filled by position, so the order of the fields matters. `seconds` limits how much is
    // rendered and does not set the length of the mix.
    struct Case
    {
        juce::String name;
        std::vector<MixTimeline::Entry> entries;
        std::map<std::string, juce::File> files;
        double rate = 44100.0;
        double seconds = 8.0;
    };

    const auto single = [] (std::function<void (MixTimeline::Entry&)> edit, double bpm = 120.0)
    {
        auto e = entry ("A", 10.0, bpm, 0.0);
        edit (e);
        return std::vector<MixTimeline::Entry> { e };
    };

    std::vector<Case> cases;
    cases.push_back ({ "plain", single ([] (auto&) {}), { { "A", a120 } } });
    cases.push_back ({ "plain at 126 BPM played at 120", single ([] (auto&) {}, 126.0), { { "A", b126 } } });
    cases.push_back ({ "volume and pan moving",
                       single ([] (auto& e)
                       {
                           e.automation[AutoParam::volume] = lane ({ { 0.0, 1.0 }, { 1.0, 0.2 }, { 2.0, 0.8 } });
                           e.automation[AutoParam::pan] = lane ({ { 0.0, 0.5 }, { 1.5, 0.0 }, { 3.0, 1.0 } });
                       }),
                       { { "A", a120 } } });
    cases.push_back ({ "filter from low-pass through the centre to high-pass",
                       single ([] (auto& e) { e.automation[AutoParam::filter] = lane ({ { 0.0, 0.0 }, { 1.5, 0.5 }, { 3.0, 1.0 } }); }),
                       { { "A", a120 } } });
    cases.push_back ({ "crush rising at 48 kHz",
                       single ([] (auto& e) { e.automation[AutoParam::crush] = lane ({ { 0.0, 0.0 }, { 2.0, 1.0 } }); }),
                       { { "A", a48k } }, 48000.0 });
    cases.push_back ({ "reverb in and out",
                       single ([] (auto& e) { e.automation[AutoParam::reverb] = lane ({ { 0.0, 0.0 }, { 1.0, 1.0 }, { 2.0, 0.0 } }); }),
                       { { "A", a120 } } });
    cases.push_back ({ "echo in, out, and in again",
                       single ([] (auto& e)
                       {
                           // The lane stays at 0 from 1.5 to 2.5 s before rising again, so the
                           // second entry starts after a full second with the echo down.
                           e.automation[AutoParam::echo] = lane ({ { 0.0, 0.0 }, { 0.5, 1.0 }, { 1.5, 0.0 }, { 2.5, 0.0 }, { 3.0, 1.0 } });
                       }),
                       { { "A", a120 } } });
    {
        auto ea = entry ("A", 10.0, 120.0, 0.0);
        ea.transition = TransitionSpec (TransitionPreset::echoOut, 2);
        auto eb = entry ("B", 10.0, 126.0, 0.0);
        // Needs the longer limit: the default 8 s would stop while A's ten seconds are still
        // running.
        cases.push_back ({ "echo-out transition into a faster track", { ea, eb }, { { "A", a120 }, { "B", b126 } }, 44100.0, 16.0 });
    }
    {
        auto ea = entry ("A", 10.0, 120.0, 0.0);
        ea.transition = TransitionSpec (TransitionPreset::bassSwap, 2);
        ea.automation[AutoParam::filter] = lane ({ { 0.0, 0.5 }, { 2.0, 0.2 } });
        auto eb = entry ("B", 10.0, 126.0, 0.0);
        eb.automation[AutoParam::reverb] = lane ({ { 0.0, 0.3 } });
        // Here 44.1 kHz files are rendered at 48 kHz, whereas the crush case has a 48 kHz file at
        // a 48 kHz output.
        cases.push_back ({ "bass swap at 48 kHz", { ea, eb }, { { "A", a120 }, { "B", b126 } }, 48000.0, 16.0 });
    }
    cases.push_back ({ "six stems with gains, lanes and effects",
                       single ([] (auto& e)
                       {
                           e.stemGains[StemKind::bass] = 0.3;
                           e.stemAutomation[StemKind::vocals] = lane ({ { 0.0, 1.0 }, { 1.0, 0.0 }, { 2.0, 1.0 } });
                           e.automation[AutoParam::crush] = lane ({ { 0.0, 0.4 } });
                           e.automation[AutoParam::echo] = lane ({ { 0.0, 0.0 }, { 1.0, 0.7 } });
                       }),
                       { { "A", stemTrack } } });

    juce::StringArray lines;
    for (const auto& c : cases)
    {
        // A new renderer per case keeps filter, reverb and echo state from leaking into the next
        // one.
        MixRenderer r (MixTimeline (c.entries, 120.0, false), c.files, c.rate);
        lines.add (toLine (c.name, fingerprint (renderAll (r, c.seconds))));
    }

    // Recording replaces the whole file, even when a filter or an edit was meant for one case. The
    // skip then returns, so the new file isn't compared with itself.
    if (juce::SystemStats::getEnvironmentVariable ("ORVANTIS_WRITE_RENDER_REFERENCE", {}) == "1")
    {
        ASSERT_TRUE (referenceFile().replaceWithText (lines.joinIntoString ("\n") + "\n"));
        GTEST_SKIP() << "recorded " << referenceFile().getFullPathName();
    }

    juce::StringArray expected;
    expected.addLines (referenceFile().loadFileAsString().trimEnd());
    // Also stops a missing or empty reference file from passing with nothing compared.
    ASSERT_EQ (expected.size(), lines.size()) << "the reference holds another table of cases";

    for (int i = 0; i < lines.size(); ++i)
    {
        // Rows are paired by position, and the name check below catches a reordered table. The new
        // render is read back from its text too, so both sides carry the same rounding.
        const auto want = juce::StringArray::fromTokens (expected[i], "|", "");
        const auto got = juce::StringArray::fromTokens (lines[i], "|", "");
        SCOPED_TRACE (got[0]);
        ASSERT_EQ (want.size(), 4);
        EXPECT_EQ (want[0], got[0]);
        EXPECT_EQ (want[1], got[1]) << "frames rendered";

        const auto ws = numbers (want[2]), gs = numbers (got[2]);
        // The index is shared by both lists below, so a length mismatch ends the test here.
        ASSERT_EQ (ws.size(), gs.size());
        int worst = -1;
        double worstDiff = 0;
        for (size_t k = 0; k < ws.size(); ++k)
            if (const double d = std::abs (ws[k] - gs[k]); d > worstDiff)
                worstDiff = d, worst = (int) k;
        // Only the largest deviation is reported. Index 7, for example, is frame 3 * 2003 = 6009,
        // channel 1.
        EXPECT_LE (worstDiff, 2e-5) << "sample at frame " << (worst / 2) * sampleStep << ", channel " << worst % 2;

        const auto wsum = numbers (want[3]), gsum = numbers (got[3]);
        ASSERT_EQ (wsum.size(), gsum.size());
        // The fixed part of the tolerance serves near-silent windows, the relative part loud ones:
        // a sum of 1000 may differ by 0.0101. Index 6 reads as the sum of |x| in window 1, channel
        // 1.
        for (size_t k = 0; k < wsum.size(); ++k)
            EXPECT_NEAR (gsum[k], wsum[k], 1e-4 + 1e-5 * std::abs (wsum[k]))
                << (k % 2 == 0 ? "sum of |x|" : "sum of squares") << " of window " << k / 4 << ", channel " << (k / 2) % 2;
    }
}
