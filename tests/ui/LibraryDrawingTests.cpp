#include "ui/LibraryDrawing.h"
#include "ui/Theme.h"
#include "UiTestHelpers.h"

#include <gtest/gtest.h>

using orvantis::test::render;
using orvantis::test::inkBounds;
using orvantis::test::inkCount;

namespace
{
orvantis::Waveform flatWave (double seconds, float level, double pps = 50.0)
{
    orvantis::Waveform w;
    w.pointsPerSecond = pps;
    const auto n = (size_t) (seconds * pps);
    w.low.assign (n, level);
    w.mid.assign (n, level);
    w.high.assign (n, level);
    return w;
}

juce::Image draw (const orvantis::Waveform& wf, int w, int h, double start, double span,
                  std::optional<orvantis::BeatGrid> grid = {}, std::optional<double> playhead = {},
                  LibraryDrawing::BandLevels levels = {})
{
    return render (w, h, [&] (juce::Graphics& g) {
        LibraryDrawing::waveform (g, wf, { 0, 0, (float) w, (float) h }, Theme::deckA, start, span, grid, playhead, levels);
    });
}
} // namespace

TEST (LibraryDrawing, ClockStrings)
{
    const std::pair<double, const char*> cases[] = {
        { 0, "0:00" }, { -3, "0:00" }, { 59.99, "0:59" }, { 61, "1:01" }, { 3600, "60:00" },
        { 36000, "600:00" }, { 0.5, "0:00" }, { 605.2, "10:05" },
        { std::numeric_limits<double>::quiet_NaN(), "0:00" },
    };
    for (auto [seconds, text] : cases)
        EXPECT_EQ (LibraryDrawing::clock (seconds), text) << seconds;
}

TEST (LibraryDrawing, BeatLineStyles)
{
    struct Case { long long beat; float alpha, width; };
    const Case cases[] = { { 16, 0.40f, 1.5f }, { 0, 0.40f, 1.5f }, { 4, 0.28f, 1.5f }, { 5, 0.10f, 1.0f },
                           { -4, 0.28f, 1.5f }, { 32, 0.40f, 1.5f }, { 3, 0.10f, 1.0f } };
    for (auto c : cases)
    {
        const auto [a, w] = LibraryDrawing::beatLineStyle (c.beat);
        EXPECT_FLOAT_EQ (a, c.alpha) << c.beat;
        EXPECT_FLOAT_EQ (w, c.width) << c.beat;
    }
}

TEST (LibraryDrawing, GridSecondsPerBeatUsesTheSegmentAroundTheCentre)
{
    orvantis::BeatGrid grid;
    grid.bpm = 120;
    grid.firstBeat = 1.0;
    EXPECT_DOUBLE_EQ (LibraryDrawing::gridSecondsPerBeat (grid, 50), 0.5);

    grid.anchors = { { 100, 51.0 }, { 200, 111.0 } };  // 0.5 s per beat, then 0.6
    struct Case { double at, spb; };
    const Case cases[] = { { 10, 0.5 }, { 51, 0.5 }, { 60, 0.6 }, { 500, 0.6 } };
    for (auto c : cases)
        EXPECT_NEAR (LibraryDrawing::gridSecondsPerBeat (grid, c.at), c.spb, 1e-12) << c.at;

    grid.anchors = { { 0, 5.0 } };  // no beat difference: falls back to the tempo
    EXPECT_DOUBLE_EQ (LibraryDrawing::gridSecondsPerBeat (grid, 2), 0.5);
}

TEST (LibraryDrawing, EmptyWaveformWholeTrackDrawsOnlyTheCentreLine)
{
    const auto image = draw ({}, 200, 41, 0, 0, orvantis::BeatGrid {}, 5.0);
    EXPECT_EQ (inkBounds (image), juce::Rectangle<int> (0, 20, 200, 1));
    EXPECT_EQ (image.getPixelAt (50, 20).getAlpha(), 0x14);
}

TEST (LibraryDrawing, NoPointsButAWindowDrawsGridAndPlayhead)
{
    orvantis::BeatGrid grid;
    grid.bpm = 120;
    // 10 s over 500 px: 25 px per beat, a line every beat.
    const auto image = draw ({}, 500, 40, 0.0, 10.0, grid, 3.0);
    for (int beat = 1; beat < 20; ++beat)
        EXPECT_GT (image.getPixelAt (beat * 25, 5).getAlpha(), 0) << beat;
    EXPECT_EQ (image.getPixelAt (12, 5).getAlpha(), 0);
    // Windowed: the playhead sits at the centre whatever its time.
    EXPECT_EQ (image.getPixelAt (249, 20), Theme::ledRed);
    EXPECT_EQ (image.getPixelAt (250, 20), Theme::ledRed);
    // Line strength by beat: bar 4 brighter than beat 5, beat 16 brightest.
    EXPECT_GT (image.getPixelAt (16 * 25, 5).getAlpha(), image.getPixelAt (4 * 25, 5).getAlpha());
    EXPECT_GT (image.getPixelAt (4 * 25, 5).getAlpha(), image.getPixelAt (5 * 25, 5).getAlpha());
}

TEST (LibraryDrawing, DenseGridIsLeftOut)
{
    orvantis::BeatGrid grid;
    grid.bpm = 120;
    const auto wf = flatWave (600, 0.0f);  // ten minutes, silent: only a grid could show
    const auto image = draw (wf, 500, 40, 0, 0, grid);
    EXPECT_TRUE (inkBounds (image).isEmpty()) << "0.42 px per beat: no lines";
}

TEST (LibraryDrawing, BandsAndLevels)
{
    const auto wf = flatWave (10, 1.0f);
    const int h = 100;

    const auto full = draw (wf, 100, h, 0, 0);
    // Low band: half height 0.95 x 50 = 47.5 px around the centre.
    EXPECT_GT (full.getPixelAt (50, 3).getAlpha(), 0);
    EXPECT_EQ (full.getPixelAt (50, 1).getAlpha(), 0);

    // A killed low band leaves only mid (0.7 x 50 = 35 px).
    const auto noLow = draw (wf, 100, h, 0, 0, {}, {}, { 0.0f, 1.0f, 1.0f });
    EXPECT_EQ (noLow.getPixelAt (50, 10).getAlpha(), 0);
    EXPECT_GT (noLow.getPixelAt (50, 16).getAlpha(), 0);

    // Levels above 1 saturate at the band's own height, never beyond.
    const auto loud = draw (flatWave (10, 0.5f), 100, h, 0, 0, {}, {}, { 4.0f, 4.0f, 4.0f });
    EXPECT_EQ (inkBounds (loud), inkBounds (full));

    // Negative levels draw nothing.
    const auto negative = draw (wf, 100, h, 0, 0, {}, {}, { -1.0f, -1.0f, -1.0f });
    EXPECT_TRUE (inkBounds (negative).isEmpty());
}

TEST (LibraryDrawing, ColumnsOutsideTheTrackStayEmpty)
{
    const auto wf = flatWave (10, 1.0f);
    // Window from -5 s over 20 s: the left quarter and the right quarter have no points.
    const auto image = draw (wf, 200, 40, -5.0, 20.0);
    EXPECT_EQ (inkCount (image, { 0, 0, 49, 40 }), 0);
    EXPECT_EQ (inkCount (image, { 151, 0, 49, 40 }), 0);
    EXPECT_GT (inkCount (image, { 60, 0, 80, 40 }), 0);
}

TEST (LibraryDrawing, WholeTrackPlayheadAtItsTime)
{
    const auto wf = flatWave (100, 0.0f);
    const auto image = draw (wf, 400, 20, 0, 0, {}, 25.0);
    EXPECT_EQ (inkBounds (image), juce::Rectangle<int> (99, 0, 2, 20));
}

// Fault caught: beat lines of a grid whose anchors are out of order (a damaged
// or hand-edited library) walked without end. Drawing must stay as quick as for
// a sound grid, over a short and a very long visible span.
TEST (LibraryDrawing, MalformedGridDoesNotHang)
{
    orvantis::BeatGrid grid;
    grid.bpm = 120;
    grid.anchors = { { 10, 5.0 }, { 5, 2.0 }, { 6, 2.0 } };  // out of order
    for (double span : { 8.0, 36000.0 })
    {
        SCOPED_TRACE (span);
        const auto t0 = juce::Time::getMillisecondCounterHiRes();
        draw ({}, 300, 20, 0, span, grid);
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - t0, 2000.0);
    }
}

TEST (LibraryDrawing, PreviewButton)
{
    const auto playing = render (40, 20, [] (juce::Graphics& g) { LibraryDrawing::previewButton (g, { 0, 0, 40, 20 }, true, false); });
    const auto idle = render (40, 20, [] (juce::Graphics& g) { LibraryDrawing::previewButton (g, { 0, 0, 40, 20 }, false, false); });
    const auto hover = render (40, 20, [] (juce::Graphics& g) { LibraryDrawing::previewButton (g, { 0, 0, 40, 20 }, false, true); });
    EXPECT_EQ (inkBounds (playing), juce::Rectangle<int> (10, 0, 20, 20));
    EXPECT_EQ (playing.getPixelAt (14, 10).getAlpha(), 255);
    EXPECT_NEAR (idle.getPixelAt (14, 10).getAlpha(), 0.55 * 255, 2);
    EXPECT_NEAR (hover.getPixelAt (14, 10).getAlpha(), 0.7 * 255, 2);
}

TEST (LibraryDrawing, DragImageSizesAndSecondLine)
{
    orvantis::Track t;
    t.title = "Night Drive";

    const auto one = LibraryDrawing::dragImage (t, 1.0);
    EXPECT_EQ (one.getImage().getWidth(), 240);
    EXPECT_EQ (one.getImage().getHeight(), 40);
    EXPECT_DOUBLE_EQ (one.getScale(), 1.0);

    const auto two = LibraryDrawing::dragImage (t, 2.0);
    EXPECT_EQ (two.getImage().getWidth(), 480);
    EXPECT_EQ (two.getImage().getHeight(), 80);
    EXPECT_DOUBLE_EQ (two.getScale(), 2.0);

    EXPECT_DOUBLE_EQ (LibraryDrawing::dragImage (t, 0.5).getScale(), 1.0);

    // The second line differs by what the track has: artist, tempo, or a dash.
    const auto secondLine = [] (const orvantis::Track& track) {
        const auto image = LibraryDrawing::dragImage (track, 1.0).getImage();
        int right = 0;  // the right-most text pixel (text is lighter than the card)
        for (int y = 23; y < 35; ++y)
            for (int x = 13; x < 227; ++x)
                if (image.getPixelAt (x, y).getBrightness() > 0.35f)
                    right = juce::jmax (right, x);
        return right;
    };
    const auto dashWidth = secondLine (t);
    auto withTempo = t;
    withTempo.bpm = 124.0;
    auto withArtist = withTempo;
    withArtist.artist = "Somebody With A Long Name";
    EXPECT_GT (secondLine (withTempo), dashWidth);
    EXPECT_GT (secondLine (withArtist), secondLine (withTempo));
}

TEST (LibraryDrawing, StripCompositionMatchesPlainFills)
{
    // Whole-pixel columns are composed in a strip image; columns off the pixel
    // grid (here by 0.0001 px) fill float rectangles. Both must look the same.
    orvantis::Waveform wf;
    wf.pointsPerSecond = 50;
    juce::Random random (7);
    for (int i = 0; i < 3000; ++i)
    {
        wf.low.push_back (random.nextFloat() * 1.2f);
        wf.mid.push_back (random.nextFloat());
        wf.high.push_back (random.nextFloat() * 0.8f - 0.1f);
    }
    const auto paint = [&] (float xOffset) {
        return render (400, 61, [&] (juce::Graphics& g) {
            g.fillAll (Theme::face);
            orvantis::BeatGrid grid;  // drawn first, in faint white: the bars must not inherit that
            grid.bpm = 120;
            LibraryDrawing::waveform (g, wf, { xOffset, 0.3f, 400, 60.2f }, Theme::deckA, 10, 20, grid, 15.0);
        });
    };
    const auto strip = paint (0.0f);
    const auto filled = paint (0.0001f);
    int differing = 0;
    for (int y = 0; y < 61; ++y)
        for (int x = 0; x < 400; ++x)
        {
            const auto a = strip.getPixelAt (x, y), b = filled.getPixelAt (x, y);
            const auto d = juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                       std::abs (a.getBlue() - b.getBlue()));
            if (d > 6)
                ++differing;
        }
    EXPECT_LT (differing, 400 * 61 / 200) << "more than 0.5 % of pixels differ";
}
