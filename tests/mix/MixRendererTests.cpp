#include "mix/MixRenderer.h"

#include "MixFixtures.h"
#include "library/AudioLoader.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

using orvantis::AutoParam;
using orvantis::MixTimeline;
using orvantis::StemFile;
using orvantis::StemKind;
using orvantis::TransitionPreset;
using orvantis::TransitionSpec;
using namespace orvantis::test;

namespace
{
    /** Renders everything (at most `maxSeconds`) in `chunk`-frame requests. */
    juce::AudioBuffer<float> renderAll (MixRenderer& renderer, double maxSeconds, int chunk = 4096)
    {
        const int capacity = (int) (maxSeconds * renderer.sampleRate()) + chunk;
        juce::AudioBuffer<float> out (2, capacity);
        juce::AudioBuffer<float> block (2, chunk);
        int total = 0;

        while (total + chunk <= capacity)
        {
            const int m = renderer.render (block, 0, chunk);
            if (m == 0)
                break;
            for (int c = 0; c < 2; ++c)
                out.copyFrom (c, total, block, c, 0, m);
            total += m;
        }

        out.setSize (2, total, true);
        return out;
    }

    double rms (const juce::AudioBuffer<float>& b, int channel, int start, int length)
    {
        return b.getRMSLevel (channel, start, length);
    }

    /** Amplitude of one frequency in a stretch (Goertzel, Hann-less; long windows). */
    double toneLevel (const juce::AudioBuffer<float>& b, int channel, int start, int length, double hz, double rate)
    {
        double re = 0, im = 0;
        const float* x = b.getReadPointer (channel);
        for (int i = 0; i < length; ++i)
        {
            const double ph = 2.0 * pi * hz * i / rate;
            re += x[start + i] * std::cos (ph);
            im -= x[start + i] * std::sin (ph);
        }
        return 2.0 * std::sqrt (re * re + im * im) / length;
    }

    /** Amplitude of the energy within ±20 Hz of a tone: the stretcher may spread a
        pure tone over neighbouring bins, the energy stays. */
    double bandLevel (const juce::AudioBuffer<float>& b, int channel, int start, int length, double hz, double rate)
    {
        const double step = rate / length; // orthogonal bins
        double sum = 0;
        for (double f = hz - 20.0; f <= hz + 20.0; f += step)
        {
            const double l = toneLevel (b, channel, start, length, f, rate);
            sum += l * l;
        }
        return std::sqrt (sum);
    }

    /** The strongest frequency between `from` and `to` Hz, in 0.5 Hz steps. */
    double peakFrequency (const juce::AudioBuffer<float>& b, int start, int length, double rate, double from, double to)
    {
        double best = 0, bestHz = 0;
        for (double hz = from; hz <= to; hz += 0.5)
        {
            const double level = toneLevel (b, 0, start, length, hz, rate);
            if (level > best)
            {
                best = level;
                bestHz = hz;
            }
        }
        return bestHz;
    }

    struct StemLookupScope
    {
        explicit StemLookupScope (MixRenderer::StemLookup f) { MixRenderer::stemLookup = std::move (f); }
        ~StemLookupScope() { MixRenderer::stemLookup = nullptr; }
    };

    /** One track without a tempo at the 120 BPM master: it plays at rate 1 from time 0. */
    MixTimeline single (double seconds, std::function<void (MixTimeline::Entry&)> edit = {})
    {
        auto e = entry ("A", seconds, std::nullopt, 0.0);
        if (edit)
            edit (e);
        return MixTimeline ({ e }, 120.0, false);
    }
}

class MixRendererTest : public testing::Test
{
protected:
    ScopedTempFolder temp { "orvantis-renderer-test" };

    juce::File makeWav (const juce::String& name, double rate, double seconds,
                        const std::function<float (int, int)>& signal, int channels = 2)
    {
        const auto f = temp / name;
        EXPECT_TRUE (writeWav (f, rate, channels, (int) std::llround (seconds * rate), signal));
        return f;
    }
};

TEST_F (MixRendererTest, CasesOfTheRenderer)
{
    const auto sine1k = makeWav ("sine1k.wav", 44100.0, 6.0, sineSignal (1000.0, 44100.0));
    const auto sine2k = makeWav ("sine2k.wav", 44100.0, 6.0, sineSignal (2000.0, 44100.0));

    struct Case
    {
        const char* name;
        std::function<void()> check;
    };

    const std::vector<Case> cases {
        { "an empty timeline renders its tail of silence, then nothing", [&]
          {
              MixRenderer r (MixTimeline(), {}, 44100.0);
              const auto out = renderAll (r, 10.0);
              EXPECT_GE (out.getNumSamples(), 3 * 44100);
              EXPECT_LT (out.getNumSamples(), 3 * 44100 + 512);
              EXPECT_EQ (out.getMagnitude (0, out.getNumSamples()), 0.0f);
              juce::AudioBuffer<float> b (2, 512);
              EXPECT_EQ (r.render (b, 0, 512), 0);
          } },
        { "a request of no frames returns at once", [&]
          {
              MixRenderer r (single (6.0), { { "A", sine1k } }, 44100.0);
              juce::AudioBuffer<float> b (2, 512);
              r.setPosition (1.25);
              EXPECT_EQ (r.render (b, 0, 0), 0);
              EXPECT_EQ (r.render (b, 0, -5), 0);
              EXPECT_EQ (r.position(), 1.25);
              EXPECT_EQ (r.status()[0].item, -1);
          } },
        { "an item's start splits the block, so it starts on its exact frame", [&]
          {
              MixRenderer r (single (6.0), { { "A", sine1k } }, 44100.0);
              r.setPosition (-700.0 / 44100.0);
              juce::AudioBuffer<float> b (2, 2048);
              ASSERT_EQ (r.render (b, 0, 2048), 2048);
              EXPECT_EQ (b.getMagnitude (0, 0, 700), 0.0f);
              EXPECT_GT (b.getMagnitude (0, 700, 4), 0.0f); // the fade-in's first steps
              EXPECT_GT (rms (b, 0, 1400, 648), 0.2);
              EXPECT_EQ (r.status()[0].item, 0);
          } },
        { "a missing file plays silence without failing", [&]
          {
              MixRenderer r (single (2.0), { { "A", temp / "nothing.wav" } }, 44100.0);
              const auto out = renderAll (r, 10.0);
              EXPECT_GT (out.getNumSamples(), 4 * 44100);
              EXPECT_EQ (out.getMagnitude (0, out.getNumSamples()), 0.0f);
          } },
        { "filter at 0.01 is off, -1 a 200 Hz low-pass, +1 a 10 kHz high-pass", [&]
          {
              struct F { double laneGain; const juce::File* file; double hz; double minLevel, maxLevel; };
              const F filters[] {
                  { 0.505, &sine1k, 1000.0, 0.45, 0.55 }, // 2 x 0.505 - 1 = 0.01: below the 0.02 dead zone
                  { 0.0, &sine1k, 1000.0, 0.0, 0.03 },    // low-pass at 200 Hz: 1 kHz is 28 dB down
                  { 0.5, &sine2k, 2000.0, 0.45, 0.55 },   // centre
                  { 1.0, &sine2k, 2000.0, 0.0, 0.03 },    // high-pass at 10 kHz: 2 kHz is 28 dB down
              };
              for (const auto& f : filters)
              {
                  SCOPED_TRACE (f.laneGain);
                  MixRenderer r (single (6.0, [&] (auto& e) { e.automation[AutoParam::filter] = flatLane (f.laneGain); }),
                                 { { "A", *f.file } }, 44100.0);
                  const auto out = renderAll (r, 3.0);
                  const double level = toneLevel (out, 0, 44100, 44100, f.hz, 44100.0);
                  EXPECT_GE (level, f.minLevel);
                  EXPECT_LE (level, f.maxLevel);
              }
          } },
        { "crush holds each value for 6 frames at 44.1 kHz and 7 at 48 kHz", [&]
          {
              for (double rate : { 44100.0, 48000.0 })
              {
                  SCOPED_TRACE (rate);
                  const auto file = makeWav ("crush.wav", rate, 4.0, sineSignal (440.0, rate));
                  MixRenderer r (single (4.0, [] (auto& e) { e.automation[AutoParam::crush] = flatLane (1.0); }),
                                 { { "A", file } }, rate);
                  const auto out = renderAll (r, 2.0);
                  const int hold = rate == 44100.0 ? 6 : 7;
                  // Runs of equal values, away from the fade-in: all of the hold length.
                  const float* x = out.getReadPointer (0);
                  int changes = 0, badRuns = 0, run = 1;
                  for (int i = (int) rate; i < (int) rate + 4410; ++i)
                  {
                      if (x[i] != x[i - 1])
                      {
                          if (changes > 0 && run % hold != 0)
                              ++badRuns;
                          ++changes;
                          run = 1;
                      }
                      else
                      {
                          ++run;
                      }
                  }
                  EXPECT_GT (changes, 4410 / hold / 2);
                  EXPECT_EQ (badRuns, 0);
                  // Every held value lies on the 1/24 grid.
                  EXPECT_NEAR (std::round (x[(int) rate] * 24.0f * 0.5f / 0.5f), x[(int) rate] * 24.0f, 1e-3);
              }
          } },
        { "pan: fully left silences the right channel, centre is untouched", [&]
          {
              MixRenderer left (single (6.0, [] (auto& e) { e.automation[AutoParam::pan] = flatLane (0.0); }),
                                { { "A", sine1k } }, 44100.0);
              MixRenderer centre (single (6.0), { { "A", sine1k } }, 44100.0);
              const auto l = renderAll (left, 2.0);
              const auto c = renderAll (centre, 2.0);
              // The first block turns the right channel down from unity; then it is silent.
              EXPECT_GT (l.getMagnitude (1, 0, 512), 0.0f);
              EXPECT_EQ (l.getMagnitude (1, 512, l.getNumSamples() - 512), 0.0f);
              EXPECT_NEAR (rms (l, 0, 22050, 44100), rms (c, 0, 22050, 44100), 1e-6);
              EXPECT_NEAR (rms (c, 0, 22050, 44100), rms (c, 1, 22050, 44100), 1e-6);
          } },
        { "a mono file plays on both channels (JUCE's reader fills only the file's)", [&]
          {
              const auto mono = makeWav ("mono.wav", 44100.0, 6.0, sineSignal (1000.0, 44100.0), 1);
              MixRenderer r (single (6.0), { { "A", mono } }, 44100.0);
              const auto out = renderAll (r, 3.0);
              EXPECT_NEAR (toneLevel (out, 0, 44100, 44100, 1000.0, 44100.0), 0.5, 0.05);
              EXPECT_NEAR (toneLevel (out, 1, 44100, 44100, 1000.0, 44100.0), 0.5, 0.05);
          } },
        { "a 44.1 kHz source at 48 kHz keeps its pitch and consumes 470.4 frames a block", [&]
          {
              MixRenderer r (single (6.0), { { "A", sine1k } }, 48000.0);
              juce::AudioBuffer<float> b (2, 51200);
              ASSERT_EQ (r.render (b, 0, 512), 512);
              const double before = r.status()[0].source * 44100.0;
              ASSERT_EQ (r.render (b, 0, 51200), 51200);
              const double after = r.status()[0].source * 44100.0;
              EXPECT_NEAR (after - before, 100 * 470.4, 1.0);
              ASSERT_EQ (r.render (b, 0, 48000), 48000);
              // Without the transposition the tone would sound at 1088 Hz.
              EXPECT_NEAR (peakFrequency (b, 0, 48000, 48000.0, 900.0, 1100.0), 1000.0, 15.0);
              EXPECT_NEAR (bandLevel (b, 0, 0, 48000, 1000.0, 48000.0), 0.5, 0.1);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.check();
    }
}

TEST_F (MixRendererTest, TransitionUsesBothLanesAndReleasesTheOutgoingOne)
{
    const auto a = makeWav ("a.wav", 44100.0, 20.0, sineSignal (500.0, 44100.0));
    const auto b = makeWav ("b.wav", 44100.0, 20.0, sineSignal (1500.0, 44100.0));

    auto ea = entry ("A", 20.0, 120.0, 0.5);
    ea.transition = TransitionSpec (TransitionPreset::blend, 4);
    auto eb = entry ("B", 20.0, 126.0, 0.0);
    const MixTimeline timeline ({ ea, eb }, 120.0, false);
    ASSERT_EQ (timeline.items.size(), 2u);

    MixRenderer r (timeline, { { "A", a }, { "B", b } }, 44100.0);
    juce::AudioBuffer<float> block (2, 512);

    auto renderUntilBar = [&] (double bar)
    {
        while (timeline.bar (r.position()) < bar)
            ASSERT_GT (r.render (block, 0, 512), 0);
    };

    const auto& region = timeline.regions[0];
    renderUntilBar (region.startBar - 0.5);
    EXPECT_EQ (r.status()[0].item, 0);
    EXPECT_EQ (r.status()[1].item, -1);

    renderUntilBar (region.startBar + region.bars / 2.0);
    auto s = r.status();
    EXPECT_EQ (s[0].item, 0);
    EXPECT_EQ (s[1].item, 1);
    EXPECT_NEAR (s[1].rate, 120.0 / 126.0, 1e-9);
    EXPECT_GT (s[0].gain, 0.0);
    EXPECT_GT (s[1].gain, 0.0);

    // The outgoing item is released at the first block at or past its last bar.
    const double lastA = MixRenderer::lastBar (timeline.items[0]);
    renderUntilBar (lastA);
    ASSERT_GT (r.render (block, 0, 512), 0); // the first block starting at or past it
    EXPECT_EQ (r.status()[0].item, -1);
    EXPECT_EQ (r.status()[1].item, 1);
}

TEST_F (MixRendererTest, StemTracksUseTheirStemsWithPerStemGains)
{
    // Each stem a tone of its own; a 6-stem track, a plain one and a 4-stem one in a
    // row, so lane 0 goes from six stems to a file to four stems.
    const double tones[] = { 300.0, 500.0, 700.0, 1100.0, 1300.0, 1700.0 };
    const StemKind kinds6[] = { StemKind::vocals, StemKind::drums, StemKind::bass, StemKind::guitar, StemKind::piano, StemKind::other };
    std::vector<StemFile> six, four;
    for (int k = 0; k < 6; ++k)
    {
        // Mono stems for half of them: they are spread to both channels.
        const auto f = makeWav ("six" + juce::String (k) + ".wav", 44100.0, 12.0, sineSignal (tones[k], 44100.0, 0.2f), k % 2 == 0 ? 2 : 1);
        six.push_back ({ kinds6[k], f });
    }
    for (int k = 0; k < 4; ++k)
    {
        const auto f = makeWav ("four" + juce::String (k) + ".wav", 44100.0, 12.0, sineSignal (tones[k] + 50.0, 44100.0, 0.2f));
        four.push_back ({ orvantis::stemList (4)[(size_t) k], f });
    }
    const auto mixA = makeWav ("A.wav", 44100.0, 12.0, sineSignal (5000.0, 44100.0));
    const auto mixB = makeWav ("B.wav", 44100.0, 12.0, sineSignal (2500.0, 44100.0, 0.3f));
    const auto mixC = makeWav ("C.wav", 44100.0, 12.0, sineSignal (5000.0, 44100.0));

    StemLookupScope lookup ([&] (const juce::File& f) -> std::optional<std::vector<StemFile>>
    {
        if (f == mixA) return six;
        if (f == mixC) return four;
        return std::nullopt;
    });

    auto ea = entry ("A", 12.0, 120.0, 0.0);
    ea.transition = TransitionSpec (TransitionPreset::cut, 1);
    ea.stemGains[StemKind::bass] = 0.0;
    auto eb = entry ("B", 12.0, 120.0, 0.0);
    eb.transition = TransitionSpec (TransitionPreset::cut, 1);
    auto ec = entry ("C", 12.0, 120.0, 0.0);
    const MixTimeline timeline ({ ea, eb, ec }, 120.0, false);

    MixRenderer r (timeline, { { "A", mixA }, { "B", mixB }, { "C", mixC } }, 44100.0);
    const auto out = renderAll (r, 60.0);

    const auto framesAt = [&] (double bar) { return (int) std::llround (timeline.seconds (bar) * 44100.0); };
    const int aStart = framesAt (1.0), bStart = framesAt (timeline.items[1].anchorBar + 1.0),
              cStart = framesAt (timeline.items[2].anchorBar + 1.0);
    const int window = 22050;
    // A: five of its six stems, not the muted bass, and never the full-mix file;
    // the mono stems on both channels like the stereo ones.
    for (int channel = 0; channel < 2; ++channel)
    {
        for (int k = 0; k < 6; ++k)
        {
            SCOPED_TRACE (juce::String (tones[k]) + " Hz, channel " + juce::String (channel));
            const double level = bandLevel (out, channel, aStart, window, tones[k], 44100.0);
            if (kinds6[k] == StemKind::bass)
                EXPECT_LT (level, 0.01);
            else
                EXPECT_NEAR (level, 0.2, 0.04);
        }
        EXPECT_LT (bandLevel (out, channel, aStart, window, 5000.0, 44100.0), 0.01);
    }

    // B plays from its own file.
    EXPECT_NEAR (bandLevel (out, 1, bStart, window, 2500.0, 44100.0), 0.3, 0.05);

    // C: its four stems on the lane that had six.
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR (bandLevel (out, 1, cStart, window, tones[k] + 50.0, 44100.0), 0.2, 0.04) << k;
    EXPECT_LT (bandLevel (out, 0, cStart, window, 5000.0, 44100.0), 0.01);
}

// Stems are mixed before the stretch, so each stem's gain must be the one at
// the time its frames are heard, not when they are read (the stretcher's
// look-ahead, about 70 ms, earlier): a stem muted at a bar falls silent there.
TEST_F (MixRendererTest, AStemMutedAtABarFallsSilentAtThatBar)
{
    const double tones[] = { 300.0, 700.0, 1300.0, 1700.0 };
    std::vector<StemFile> four;
    for (int k = 0; k < 4; ++k)
        four.push_back ({ orvantis::stemList (4)[(size_t) k],
                          makeWav ("s" + juce::String (k) + ".wav", 44100.0, 12.0, sineSignal (tones[k], 44100.0, 0.2f)) });
    const auto mix = makeWav ("M.wav", 44100.0, 12.0, sineSignal (5000.0, 44100.0));
    StemLookupScope lookup ([&] (const juce::File& f) -> std::optional<std::vector<StemFile>>
    {
        if (f == mix) return four;
        return std::nullopt;
    });

    auto e = entry ("A", 12.0, 126.0, 0.0); // played at 120, so the stretcher works
    e.stemAutomation[four[0].kind] = orvantis::StemAutomation ({ { 0.0, 1.0 }, { 2.0, 1.0 }, { 2.001, 0.0 } });
    const MixTimeline timeline ({ e }, 120.0, false);
    MixRenderer r (timeline, { { "A", mix } }, 44100.0);
    const auto out = renderAll (r, 8.0);

    const int at = (int) std::llround (timeline.seconds (timeline.items[0].startBar + 2.0) * 44100.0);
    const int window = 2048, margin = 1536;
    for (int channel = 0; channel < 2; ++channel)
    {
        EXPECT_NEAR (bandLevel (out, channel, at - margin - window, window, tones[0], 44100.0), 0.2, 0.05);
        EXPECT_LT (bandLevel (out, channel, at + margin, window, tones[0], 44100.0), 0.02);
        EXPECT_NEAR (bandLevel (out, channel, at + margin, window, tones[1], 44100.0), 0.2, 0.05);
    }
}

TEST_F (MixRendererTest, EchoOutKeepsEchoingAfterTheItemEnds)
{
    const auto a = makeWav ("a.wav", 44100.0, 12.0, clicks (44100.0, 120.0, 0.0));
    const auto b = makeWav ("b.wav", 44100.0, 12.0, [] (int, int) { return 0.0f; });

    auto ea = entry ("A", 12.0, 120.0, 0.0);
    ea.transition = TransitionSpec (TransitionPreset::echoOut, 2);
    auto eb = entry ("B", 12.0, 120.0, 0.0);
    const MixTimeline timeline ({ ea, eb }, 120.0, false);
    const auto& region = timeline.regions[0];

    MixRenderer r (timeline, { { "A", a }, { "B", b } }, 44100.0);
    juce::AudioBuffer<float> block (2, 512);

    while (timeline.bar (r.position()) < region.startBar - 0.25)
        ASSERT_GT (r.render (block, 0, 512), 0);
    EXPECT_LT (r.status()[0].echo, 0.45);

    while (timeline.bar (r.position()) < region.startBar + 0.25)
        ASSERT_GT (r.render (block, 0, 512), 0);
    EXPECT_GE (r.status()[0].echo, 0.45 - 1e-6);

    // Past A's end its lane is idle but still rings; B is silent, so all output is echo.
    const double lastA = MixRenderer::lastBar (timeline.items[0]);
    while (timeline.bar (r.position()) < lastA + 0.1)
        ASSERT_GT (r.render (block, 0, 512), 0);
    EXPECT_EQ (r.status()[0].item, -1);
    EXPECT_GE (r.status()[0].echo, 0.45 - 1e-6);

    juce::AudioBuffer<float> after (2, 22050);
    ASSERT_EQ (r.render (after, 0, 22050), 22050);
    EXPECT_GT (after.getMagnitude (0, 0, 22050), 1e-5f); // B is digital silence: this is all echo
}

TEST_F (MixRendererTest, SecondTrackClicksLandOnTheBarGrid)
{
    // Track A at 120 BPM, track B at 126 BPM played at 120: B's clicks, stretched
    // by 126/120, must fall on the timeline's beats once A has gone.
    const double rate = 44100.0;
    const auto a = makeWav ("a.wav", rate, 20.0, clicks (rate, 120.0, 0.5));
    const auto b = makeWav ("b.wav", rate, 20.0, clicks (rate, 126.0, 0.25));

    auto ea = entry ("A", 20.0, 120.0, 0.5);
    ea.transition = TransitionSpec (TransitionPreset::blend, 4);
    auto eb = entry ("B", 20.0, 126.0, 0.25);
    const MixTimeline timeline ({ ea, eb }, 120.0, false);

    MixRenderer r (timeline, { { "A", a }, { "B", b } }, rate);
    const auto out = renderAll (r, 60.0);

    // Lag of the output's clicks against an item's beat grid between two bars.
    const auto lagOf = [&] (const MixTimeline::Item& item, double fromBar, double toBar)
    {
        const int start = (int) (timeline.seconds (fromBar) * rate);
        const int end = (int) (timeline.seconds (toBar) * rate);
        std::vector<int> beats;
        for (int j = 0; j < 1000; ++j)
        {
            const int frame = (int) std::llround (timeline.seconds (item.anchorBar + j / 4.0) * rate);
            if (frame >= start && frame < end)
                beats.push_back (frame);
        }
        EXPECT_GE (beats.size(), 8u);

        // Cross-correlate the output with the clicks placed exactly on the grid,
        // over ±20 ms; the lag of the best match.
        const float* x = out.getReadPointer (0);
        const int reach = (int) (0.02 * rate);
        const int clickFrames = (int) (0.003 * rate);
        int bestLag = 0;
        double best = -1e30;
        for (int lag = -reach; lag <= reach; ++lag)
        {
            double sum = 0;
            for (int beat : beats)
                for (int i = 0; i < clickFrames; ++i)
                    sum += x[beat + lag + i] * clickShape (i / rate, 1.0f);
            if (sum > best)
            {
                best = sum;
                bestLag = lag;
            }
        }
        EXPECT_GT (best, 0.0);
        return bestLag / rate;
    };

    const auto& itemA = timeline.items[0];
    const auto& itemB = timeline.items[1];
    const double lagA = lagOf (itemA, 1.0, timeline.regions[0].startBar - 0.5);
    const double lagB = lagOf (itemB, std::ceil (MixRenderer::lastBar (itemA)) + 0.5, MixRenderer::lastBar (itemB) - 1.0);
    EXPECT_LE (std::abs (lagA), 0.001) << lagA * rate << " frames";
    EXPECT_LE (std::abs (lagB), 0.001) << lagB * rate << " frames";
}

namespace
{
/** WAV files named *.cwav, opened through a format that counts the readers
    made for each file. A format of its own name: a Debug build's format manager
    asserts when two registered formats share one. */
class CountingWavFormat : public juce::AudioFormat
{
public:
    CountingWavFormat() : juce::AudioFormat ("Counting WAV file", ".cwav") {}

    juce::Array<int> getPossibleSampleRates() override { return wav.getPossibleSampleRates(); }
    juce::Array<int> getPossibleBitDepths() override { return wav.getPossibleBitDepths(); }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* in, bool deleteStreamIfOpeningFails) override
    {
        if (auto* fileStream = dynamic_cast<juce::FileInputStream*> (in))
            opens[fileStream->getFile().getFileName()]++;
        return wav.createReaderFor (in, deleteStreamIfOpeningFails);
    }

    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override
    {
        return nullptr;  // the tests only read .cwav files
    }

    static inline std::map<juce::String, int> opens;

private:
    juce::WavAudioFormat wav;
};

void registerCountingFormat()
{
    static const bool registered = []
    {
        orvantis::AudioLoader::formats()->registerFormat (new CountingWavFormat(), false);
        return true;
    }();
    juce::ignoreUnused (registered);
    CountingWavFormat::opens.clear();
}
} // namespace

// Fault caught: with a middle entry shorter than two transitions, items k and
// k + 2 (one lane) sound at once, and the lane switched between them every
// block: each block reopened and re-primed both files, the earlier track went
// silent at once and the later one's gain restarted from 0 every block (a buzz
// at the block rate). The later item now keeps the lane, opened once, and the
// earlier one ends with a short fade.
TEST_F (MixRendererTest, ShortMiddleEntryHandsTheLaneOnOnceWithAFade)
{
    registerCountingFormat();
    const double rate = 44100.0;
    const auto a = makeWav ("a.cwav", rate, 20.0, sineSignal (500.0, rate));
    const auto b = makeWav ("b.cwav", rate, 4.0, [] (int, int) { return 0.0f; });
    const auto c = makeWav ("c.cwav", rate, 20.0, sineSignal (1500.0, rate));

    auto ea = entry ("A", 20.0, 120.0, 0.0);
    ea.transition = TransitionSpec (TransitionPreset::blend, 4);
    auto eb = entry ("B", 4.0, 120.0, 0.0);
    eb.transition = TransitionSpec (TransitionPreset::blend, 4);
    auto ec = entry ("C", 20.0, 120.0, 0.0);
    const MixTimeline timeline ({ ea, eb, ec }, 120.0, false);
    ASSERT_EQ (timeline.items.size(), 3u);
    ASSERT_EQ (timeline.items[0].lane, timeline.items[2].lane);
    const double cFirst = MixRenderer::firstBar (timeline.items[2]);
    ASSERT_LT (cFirst + 1.0, MixRenderer::lastBar (timeline.items[0])) << "A and C overlap";

    MixRenderer r (timeline, { { "A", a }, { "B", b }, { "C", c } }, rate);
    const int cStart = (int) std::llround ((timeline.seconds (cFirst) - timeline.seconds (timeline.originBar)) * rate);
    const int total = cStart + (int) (2.0 * 2.0 * rate);   // two bars into C
    juce::AudioBuffer<float> out (2, total);
    std::vector<int> laneItems;
    for (int done = 0; done < total;)
    {
        const int m = r.render (out, done, std::min (512, total - done));
        ASSERT_GT (m, 0);
        done += m;
        laneItems.push_back (r.status()[(size_t) timeline.items[0].lane].item);
    }

    // The lane went from A to C once, and every file was opened once.
    EXPECT_TRUE (std::is_sorted (laneItems.begin(), laneItems.end()));
    EXPECT_EQ (laneItems.back(), 2);
    EXPECT_EQ (CountingWavFormat::opens["a.cwav"], 1);
    EXPECT_EQ (CountingWavFormat::opens["b.cwav"], 1);
    EXPECT_EQ (CountingWavFormat::opens["c.cwav"], 1);

    // A fades out over the first frames of C: still sounding just after C's start,
    // gone a few blocks later, and no jump at the hand-over (a 500 Hz tone at 0.5
    // moves at most 0.036 per frame).
    const float* x = out.getReadPointer (0);
    EXPECT_GT (toneLevel (out, 0, cStart, 128, 500.0, rate), 0.1);
    EXPECT_LT (toneLevel (out, 0, cStart + 2048, 4096, 500.0, rate), 0.01);
    float jump = 0.0f;
    for (int i = cStart - 64; i < cStart + 1024; ++i)
        jump = std::max (jump, std::abs (x[i] - x[i - 1]));
    EXPECT_LT (jump, 0.08f);

    // C's level rises smoothly from a bar in: neighbouring 128-frame windows
    // differ little, where a gain restarting every block would drop to a quarter
    // at each block's start.
    const int from = (int) std::llround ((timeline.seconds (cFirst + 1.0) - timeline.seconds (timeline.originBar)) * rate);
    double worstRatio = 1.0;
    for (int w = from; w + 256 <= total; w += 128)
    {
        const double p0 = out.getMagnitude (0, w, 128), p1 = out.getMagnitude (0, w + 128, 128);
        worstRatio = std::min (worstRatio, std::min (p0, p1) / std::max (p0, p1));
    }
    EXPECT_GT (worstRatio, 0.8);
}
