// The waveform strip: lane geometry, scrubbing, band levels, bar marks and the
// cue mark, and what it paints for loaded and empty decks.

#include "ScreenRig.h"
#include "ui/UiTestHelpers.h"

using namespace orvantis::test;

namespace
{
int countNearIn (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 6)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (near (image.getPixelAt (x, y), colour, tolerance))
                ++n;
    return n;
}
} // namespace

TEST (DeckWaveforms, LanesAndScrubArithmetic)
{
    // A 1016 px strip has two 1000 px lanes: one pixel is 0.01 s.
    EXPECT_EQ (DeckWaveforms::lane (0, 1016.0f, 132.0f), juce::Rectangle<float> (8.0f, 8.0f, 1000.0f, 56.0f));
    EXPECT_EQ (DeckWaveforms::lane (1, 1016.0f, 132.0f), juce::Rectangle<float> (8.0f, 68.0f, 1000.0f, 56.0f));
    EXPECT_EQ (DeckWaveforms::lane (1, 10.0f, 10.0f).getHeight(), 0.0f);
    EXPECT_DOUBLE_EQ (DeckWaveforms::secondsPerPixel (1016.0f), 0.01);
    EXPECT_DOUBLE_EQ (DeckWaveforms::secondsPerPixel (16.5f), 10.0);

    struct Case { const char* name; double start; float dx; double duration; double target; };
    const Case cases[] = {
        { "100 px left is 1 s forward", 30.0, -100.0f, 60.0, 31.0 },
        { "100 px right is 1 s back", 30.0, 100.0f, 60.0, 29.0 },
        { "a part pixel rounds", 30.0, -100.4f, 60.0, 31.0 },
        { "past the end stops 0.05 s before it", 59.0, -500.0f, 60.0, 59.95 },
        { "before the start stops at 0", 2.0, 500.0f, 60.0, 0.0 },
        { "no decoded media: 0", 10.0, -100.0f, 0.0, 0.0 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_NEAR (DeckWaveforms::scrubTarget (c.start, c.dx, 1016.0f, c.duration), c.target, 1e-9);
    }
}

TEST (DeckWaveforms, BandLevelsFromTheEqAndTrim)
{
    struct Case { double low, mid, high, trim; float l, m, h; };
    const Case cases[] = {
        { 0, 0, 0, 0, 1.0f, 1.0f, 1.0f },
        { -1, 0, 0, 0, 0.0501f, 1.0f, 1.0f },   // 10^(-26/20)
        { 0, 0, 0, 1, 3.981f, 3.981f, 3.981f },  // 10^(12/20)
        { 1, -0.5, -3, 0, 1.995f, 0.2239f, 0.0501f },
    };
    for (auto& c : cases)
    {
        DeckState s;
        s.eqLow = c.low;
        s.eqMid = c.mid;
        s.eqHigh = c.high;
        s.trim = c.trim;
        const auto levels = DeckWaveforms::bandLevels (s);
        EXPECT_NEAR (levels.low, c.l, 0.001f);
        EXPECT_NEAR (levels.mid, c.m, 0.001f);
        EXPECT_NEAR (levels.high, c.h, 0.001f);
    }
}

TEST (DeckWaveforms, BarMarksByPixelsPerBar)
{
    struct Mark { int n; float x; float alpha; float numberAlpha; };   // numberAlpha 0: no number
    const auto marks = [] (double start, double firstBeat, double bpm, float width)
    {
        std::vector<Mark> v;
        DeckWaveforms::forEachBarMark (start, firstBeat, bpm, width, [&] (const DeckWaveforms::BarMark& m)
                                       { v.push_back ({ m.n, m.x, m.alpha, m.numberAlpha.value_or (0.0f) }); });
        return v;
    };

    // 120 BPM: 2 s bars, 200 px apart on a 1000 px lane; every bar numbered.
    auto v = marks (0.0, 0.0, 120.0, 1000.0f);
    ASSERT_EQ (v.size(), 5u);
    EXPECT_EQ (v[0].n, 0);
    EXPECT_FLOAT_EQ (v[0].alpha, 0.95f);
    EXPECT_FLOAT_EQ (v[0].numberAlpha, 0.85f);
    EXPECT_FLOAT_EQ (v[1].x, 200.0f);
    EXPECT_FLOAT_EQ (v[1].alpha, 0.45f);
    EXPECT_FLOAT_EQ (v[1].numberAlpha, 0.5f);
    EXPECT_FLOAT_EQ (v[4].alpha, 0.75f);
    EXPECT_FLOAT_EQ (v[4].numberAlpha, 0.85f);

    // Bars before the grid's first beat are skipped; the window starts 5 s before it.
    v = marks (-5.0, 0.0, 120.0, 1000.0f);
    ASSERT_EQ (v.size(), 3u);
    EXPECT_EQ (v[0].n, 0);
    EXPECT_FLOAT_EQ (v[0].x, 500.0f);

    // 50 px per bar (2 s bars on a 250 px lane): only n = 0 and multiples of 4 numbered.
    v = marks (0.0, 0.0, 120.0, 250.0f);
    for (auto& m : v)
        EXPECT_FLOAT_EQ (m.numberAlpha, m.n % 4 == 0 ? 0.85f : 0.0f) << m.n;
    // 30 px per bar: triangles without numbers; 13 px per bar: nothing.
    v = marks (0.0, 0.0, 120.0, 150.0f);
    EXPECT_EQ (v.size(), 5u);
    for (auto& m : v)
        EXPECT_FLOAT_EQ (m.numberAlpha, 0.0f);
    EXPECT_TRUE (marks (0.0, 0.0, 120.0, 65.0f).empty());
    EXPECT_EQ (marks (0.0, 0.0, 120.0, 70.0f).size(), 5u) << "14 px per bar draws";

    // The bar four after the first downbeat is labelled 5 (n = 4), with a grid that
    // starts at 1.3 s and a window in the middle of the track.
    v = marks (9.3, 1.3, 120.0, 1000.0f);
    ASSERT_FALSE (v.empty());
    EXPECT_EQ (v[0].n, 4);
    EXPECT_FLOAT_EQ (v[0].x, 0.0f);
    EXPECT_FLOAT_EQ (v[0].numberAlpha, 0.85f);
}

TEST (DeckWaveforms, CueMarkWindow)
{
    EXPECT_NEAR (*DeckWaveforms::cueMarkX (20.0, 25.0, 1000.0f), 1000.0f, 1e-3f) << "5 s ahead: at the right edge";
    EXPECT_FALSE (DeckWaveforms::cueMarkX (20.0, 25.01, 1000.0f).has_value());
    EXPECT_NEAR (*DeckWaveforms::cueMarkX (20.0, 15.0, 1000.0f), 0.0f, 1e-3f);
    EXPECT_FALSE (DeckWaveforms::cueMarkX (20.0, 14.99, 1000.0f).has_value());
    EXPECT_NEAR (*DeckWaveforms::cueMarkX (3.0, 0.0, 1000.0f), 200.0f, 1e-3f);
}

TEST (DeckWaveforms, ScrubbingMovesTheEngineDeck)
{
    ScreenRig rig { twoClickTracks() };
    rig.put (0, "A120");
    auto& strip = rig.screen->waveforms;
    strip.setSize (1016, 132);
    rig.deck (0).seek (10.0);
    rig.state (0).position = 10.0;

    const juce::Point<float> down (500.0f, 30.0f);
    strip.mouseDown (mouseEvent (strip, down));
    EXPECT_EQ (strip.dragDeck, 0);
    strip.mouseDrag (mouseEvent (strip, { 400.0f, 35.0f }, down));
    EXPECT_NEAR (rig.deck (0).position(), 11.0, 1e-6);
    EXPECT_NEAR (rig.state (0).position, 11.0, 1e-6) << "copied back at once";
    strip.mouseDrag (mouseEvent (strip, { 650.0f, 35.0f }, down));
    EXPECT_NEAR (rig.deck (0).position(), 8.5, 1e-6);
    strip.mouseUp (mouseEvent (strip, { 650.0f, 35.0f }, down));
    EXPECT_EQ (strip.dragDeck, -1);

    // Lane B's deck is empty: no drag. The lanes' grabbing bands meet in the gap:
    // y 66 is still lane A's (56 + 8 + 2), y 66.5 too, y 66 + 0.0 .. 68 is shared out.
    strip.mouseDown (mouseEvent (strip, { 500.0f, 90.0f }));
    EXPECT_EQ (strip.dragDeck, -1);
    strip.mouseDown (mouseEvent (strip, { 500.0f, 65.9f }));
    EXPECT_EQ (strip.dragDeck, 0);
    strip.mouseDown (mouseEvent (strip, { 500.0f, 66.0f }));
    EXPECT_EQ (strip.dragDeck, -1) << "lane B's band starts at 66, and deck B is empty";
    strip.mouseDown (mouseEvent (strip, { 500.0f, 5.9f }));
    EXPECT_EQ (strip.dragDeck, -1) << "above lane A's band";
    strip.mouseDown (mouseEvent (strip, { 1008.0f, 30.0f }));
    EXPECT_EQ (strip.dragDeck, -1) << "right of the lane";

    // A track that leaves the library during a drag stops moving the deck.
    strip.mouseDown (mouseEvent (strip, down));
    ASSERT_EQ (strip.dragDeck, 0);
    auto& tracks = rig.app->library.tracks;
    tracks.erase (std::remove_if (tracks.begin(), tracks.end(), [] (const orvantis::Track& t) { return t.id == "A120"; }),
                  tracks.end());
    const auto before = rig.deck (0).position();
    strip.mouseDrag (mouseEvent (strip, { 300.0f, 30.0f }, down));
    EXPECT_DOUBLE_EQ (rig.deck (0).position(), before);
    strip.mouseDown (mouseEvent (strip, down));
    EXPECT_EQ (strip.dragDeck, -1) << "a deck whose track is gone cannot be scrubbed";
}

TEST (DeckWaveforms, PaintsLanesPlayheadsAndTheCue)
{
    ScreenRig rig { twoClickTracks() };
    rig.put (0, "A120");
    rig.app->library.track ("A120")->cuePoint = 12.0;
    rig.state (0).position = 10.0;
    auto& strip = rig.screen->waveforms;
    strip.setSize (1016, 132);

    const auto image = render (1016, 132, [&] (juce::Graphics& g) { strip.paintEntireComponent (g, true); });

    // Red playheads at the lanes' centre (x 507 and 508) over both lanes' height.
    for (int y : { 10, 40, 62, 70, 100, 122 })
        EXPECT_TRUE (near (image.getPixelAt (507, y), Theme::ledRed, 4)) << y;
    // Deck A's cue, 2 s ahead: a 2 px line at x 8 + 700 and its tag below-right.
    EXPECT_TRUE (near (image.getPixelAt (707, 30), Theme::fx, 4));
    EXPECT_TRUE (near (image.getPixelAt (711, 64 - 8), Theme::fx, 4)) << "the CUE tag";
    // Deck B is empty: a faint line through its middle (y 68 + 27.5) and no cue.
    const auto mid = image.getPixelAt (300, 95);
    const auto off = image.getPixelAt (300, 85);
    EXPECT_GT (mid.getBrightness(), off.getBrightness());
    EXPECT_EQ (countNearIn (image, { 8, 68, 1000, 56 }, Theme::fx), 0);

    // The face is drawn once for a size and scale, again after a resize.
    EXPECT_EQ (strip.backgroundBuilds(), 1);
    render (1016, 132, [&] (juce::Graphics& g) { strip.paintEntireComponent (g, true); });
    EXPECT_EQ (strip.backgroundBuilds(), 1);
    strip.setSize (900, 132);
    render (900, 132, [&] (juce::Graphics& g) { strip.paintEntireComponent (g, true); });
    EXPECT_EQ (strip.backgroundBuilds(), 2);
    render (1800, 264, [&] (juce::Graphics& g) { g.addTransform (juce::AffineTransform::scale (2.0f)); strip.paintEntireComponent (g, true); });
    EXPECT_EQ (strip.backgroundBuilds(), 3) << "a new pixel scale";
}
