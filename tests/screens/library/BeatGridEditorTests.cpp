// The beat-grid editor on a 672 x 180 panel (the sheet's size), driven with
// synthetic mouse events: grid moves and their wrap on release, Alt-drag pins
// with their margins and onset snap, marker removal and the overview scrub.

#include "screens/library/BeatGridEditor.h"
#include "SheetTestSupport.h"

using namespace orvantis::test;

namespace
{
constexpr float zoomWidth = 652.0f;  // the zoomed view on a 672 px editor
const juce::ModifierKeys alt (juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier);
const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);

struct GridEditorTest : SheetFixture
{
    std::unique_ptr<BeatGridEditor> editor;
    int changes = 0;

    BeatGridEditor& open (const juce::String& id, double centre)
    {
        editor = std::make_unique<BeatGridEditor> (state, id);
        editor->setSize (672, 180);
        editor->centre = centre;
        editor->onChange = [this] { ++changes; };
        return *editor;
    }

    /** Press at `from`, drag by `dx` pixels, release there. */
    void drag (juce::Point<float> from, float dx, juce::ModifierKeys mods = left)
    {
        editor->mouseDown (mouseAt (*editor, from, from, mods));
        const auto to = from.translated (dx, 0.0f);
        editor->mouseDrag (mouseAt (*editor, to, from, mods, 1, true));
        editor->mouseUp (mouseAt (*editor, to, from, mods, 1, dx != 0.0f));
    }
};
} // namespace

TEST_F (GridEditorTest, Geometry)
{
    const auto id = addTrack (200.0, 120.0).id;
    auto& e = open (id, 30.0);
    EXPECT_EQ (e.zoomArea(), juce::Rectangle<float> (10, 10, 652, 120));
    EXPECT_EQ (e.overviewArea(), juce::Rectangle<float> (10, 136, 652, 34));
    EXPECT_FLOAT_EQ (e.zoomX (24.0), 10.0f);
    EXPECT_FLOAT_EQ (e.zoomX (30.0), 10.0f + 326.0f);
    EXPECT_DOUBLE_EQ (e.zoomTime (662.0f), 36.0);

    // The constructor centres on 30 s, or half a short track.
    const auto shortId = addTrack (40.0).id;
    EXPECT_DOUBLE_EQ (BeatGridEditor (state, shortId).centre, 20.0);
    EXPECT_DOUBLE_EQ (BeatGridEditor (state, id).centre, 30.0);
    EXPECT_DOUBLE_EQ (BeatGridEditor (state, "missing").centre, 30.0);
}

// Moving the grid slides every beat and anchor by the dragged time; on release a
// plain grid wraps its first beat into the first bar, a flexible one does not.
TEST_F (GridEditorTest, MovingTheGrid)
{
    struct Case
    {
        const char* name;
        double firstBeat;
        float dx;
        bool anchored;
        double expectedFirstBeat;
    };
    const double px50 = 50.0 * 12.0 / 652.0;  // 0.92 s
    const Case cases[] {
        { "50 px right, then wrapped into the first bar", 2.0, 50.0f, false, 2.0 + px50 - 2.0 },
        { "a press without a move wraps -0.3 s to 1.7 s", -0.3, 0.0f, false, 1.7 },
        { "50 px left", 1.0, -50.0f, false, 1.0 - px50 },
        { "with anchors nothing wraps", 2.0, 50.0f, true, 2.0 + px50 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& t = addTrack (200.0, 120.0, c.firstBeat);
        if (c.anchored)
            t.gridAnchors = { { 16.0, 10.1 }, { 32.0, 18.2 } };
        const auto id = t.id;
        changes = 0;
        open (id, 30.0);

        drag ({ 300.0f, 60.0f }, c.dx);
        EXPECT_NEAR (track (id).firstBeat, c.expectedFirstBeat, 1e-9);
        EXPECT_EQ (changes, 1);
        if (c.anchored)
        {
            ASSERT_EQ (track (id).gridAnchors.size(), 2u);
            EXPECT_NEAR (track (id).gridAnchors[0].time, 10.1 + px50, 1e-9);
            EXPECT_EQ (track (id).gridAnchors[1].beat, 32.0);
        }
    }
}

TEST_F (GridEditorTest, TrackWithoutTempoIgnoresPressesInTheZoomedView)
{
    auto& t = addTrack (200.0, std::nullopt, 0.4);
    const auto id = t.id;
    open (id, 30.0);
    drag ({ 300.0f, 60.0f }, 40.0f);
    drag ({ 300.0f, 60.0f }, 40.0f, alt);
    EXPECT_EQ (track (id).firstBeat, 0.4);
    EXPECT_TRUE (track (id).gridAnchors.empty());
    EXPECT_EQ (changes, 0);
}

// Alt-drag pins the beat under the press. Beat 16 at 120 BPM lies at 8 s; the
// anchor of beat 17 sits at 8.5 s, so beat 16 may go up to 8.45 s.
TEST_F (GridEditorTest, PinningABeatKeepsClearOfItsNeighbours)
{
    auto& t = addTrack (60.0, 120.0, 0.0);
    t.gridAnchors = { { 17.0, 8.5 } };
    const auto id = t.id;
    auto& e = open (id, 8.0);
    const juce::Point<float> beat16 (e.zoomX (8.0), 60.0f);
    const double px = 12.0 / 652.0;

    e.mouseDown (mouseAt (e, beat16, beat16, alt));
    // 25 px = 0.46 s: within 0.05 s of beat 17's anchor, so beat 16 stays free.
    e.mouseDrag (mouseAt (e, beat16.translated (25.0f, 0.0f), beat16, alt, 1, true));
    ASSERT_EQ (track (id).gridAnchors.size(), 1u);
    EXPECT_EQ (track (id).gridAnchors[0].beat, 17.0);

    // Back to 10 px: the pin is placed, sorted before beat 17.
    e.mouseDrag (mouseAt (e, beat16.translated (10.0f, 0.0f), beat16, alt, 1, true));
    ASSERT_EQ (track (id).gridAnchors.size(), 2u);
    EXPECT_EQ (track (id).gridAnchors[0].beat, 16.0);
    EXPECT_NEAR (track (id).gridAnchors[0].time, 8.0 + 10.0 * px, 1e-9);
    EXPECT_EQ (changes, 0) << "nothing is announced before the release";

    ChangeCounter broadcasts (state.library);
    e.mouseUp (mouseAt (e, beat16.translated (10.0f, 0.0f), beat16, alt, 1, true));
    EXPECT_EQ (changes, 1);
    settle();
    EXPECT_GE (broadcasts.count, 1);
    const auto saved = savedTrack (id);
    ASSERT_TRUE (saved.has_value());
    EXPECT_EQ (saved->gridAnchors, track (id).gridAnchors);
}

TEST_F (GridEditorTest, PinningBeatZeroMovesTheFirstBeatButNeverPastTheFirstAnchor)
{
    auto& t = addTrack (60.0, 120.0, 0.5);
    t.gridAnchors = { { 4.0, 2.5 } };
    const auto id = t.id;
    auto& e = open (id, 2.0);
    const juce::Point<float> beat0 (e.zoomX (0.5), 60.0f);

    e.mouseDown (mouseAt (e, beat0, beat0, alt));
    e.mouseDrag (mouseAt (e, beat0.translated (20.0f, 0.0f), beat0, alt, 1, true));
    EXPECT_NEAR (track (id).firstBeat, 0.5 + 20.0 * 12.0 / 652.0, 1e-9);
    EXPECT_EQ (track (id).gridAnchors.size(), 1u) << "beat 0 is the grid's origin, never an anchor";

    // 106 px = 1.951 s: 2.451 s is within 0.05 s of beat 4's anchor at 2.5 s.
    e.mouseDrag (mouseAt (e, beat0.translated (106.0f, 0.0f), beat0, alt, 1, true));
    EXPECT_NEAR (track (id).firstBeat, 0.5 + 20.0 * 12.0 / 652.0, 1e-9) << "the step that would pass the anchor is refused";
    // 105 px = 1.933 s: 2.433 s still keeps its distance.
    e.mouseDrag (mouseAt (e, beat0.translated (105.0f, 0.0f), beat0, alt, 1, true));
    EXPECT_NEAR (track (id).firstBeat, 0.5 + 105.0 * 12.0 / 652.0, 1e-9);
    e.mouseUp (mouseAt (e, beat0.translated (105.0f, 0.0f), beat0, alt, 1, true));
    EXPECT_EQ (track (id).gridAnchors.size(), 1u);
    EXPECT_EQ (changes, 1);
}

// A beat before beat 0 is never pinned, and a stored anchor for it goes.
TEST_F (GridEditorTest, NegativeBeatsAreNeverPinned)
{
    auto& t = addTrack (60.0, 120.0, 4.0);
    t.gridAnchors = { { -4.0, 2.0 }, { 8.0, 8.0 } };
    const auto id = t.id;
    auto& e = open (id, 6.0);
    const juce::Point<float> beatMinus4 (e.zoomX (2.0), 60.0f);

    e.mouseDown (mouseAt (e, beatMinus4, beatMinus4, alt));
    for (float dx : { 1.0f, 5.0f, -5.0f })
    {
        e.mouseDrag (mouseAt (e, beatMinus4.translated (dx, 0.0f), beatMinus4, alt, 1, true));
        ASSERT_EQ (track (id).gridAnchors.size(), 1u);
        EXPECT_EQ (track (id).gridAnchors[0].beat, 8.0);
    }
}

TEST_F (GridEditorTest, PinnedBeatSnapsToAnOnsetNearby)
{
    auto& t = addTrack (60.0, 120.0, 0.0);
    const auto id = t.id;
    state.library.waveformCache[id] = waveform (60.0, 100.0, 10.25);
    auto& e = open (id, 10.0);
    const juce::Point<float> beat20 (e.zoomX (10.0), 60.0f);

    // 13 px = 0.239 s: 10.239 s, 0.011 s before the onset at 10.25 s.
    drag (beat20, 13.0f, alt);
    ASSERT_EQ (track (id).gridAnchors.size(), 1u);
    EXPECT_EQ (track (id).gridAnchors[0].beat, 20.0);
    EXPECT_NEAR (track (id).gridAnchors[0].time, 10.25, 1e-9);

    // Pressed at the same x, the pin now takes beat 20 from its anchor; 5 px
    // (0.092 s) later there is no onset within 0.03 s, so the time is taken as is.
    drag (beat20, 5.0f, alt);
    ASSERT_EQ (track (id).gridAnchors.size(), 1u);
    EXPECT_EQ (track (id).gridAnchors[0].beat, 20.0);
    EXPECT_NEAR (track (id).gridAnchors[0].time, 10.25 + 5.0 * 12.0 / 652.0, 1e-9);
}

TEST_F (GridEditorTest, DoubleClickRemovesAMarkerWithinEightPixels)
{
    auto& t = addTrack (60.0, 120.0, 0.0);
    t.gridAnchors = { { 16.0, 8.1 }, { 24.0, 12.1 } };
    const auto id = t.id;
    auto& e = open (id, 10.0);
    const float x = e.zoomX (8.1);

    e.mouseDoubleClick (mouseAt (e, { x + 8.0f, 60.0f }, {}, left, 2));
    e.mouseDoubleClick (mouseAt (e, { x - 8.0f, 60.0f }, {}, left, 2));
    EXPECT_EQ (track (id).gridAnchors.size(), 2u);
    EXPECT_EQ (changes, 0);

    e.mouseDoubleClick (mouseAt (e, { x + 7.5f, 60.0f }, {}, left, 2));
    ASSERT_EQ (track (id).gridAnchors.size(), 1u);
    EXPECT_EQ (track (id).gridAnchors[0].beat, 24.0);
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (savedTrack (id)->gridAnchors.size(), 1u);
}

TEST_F (GridEditorTest, OverviewPressMovesTheView)
{
    const auto& t = addTrack (200.0, 120.0, 0.0);
    auto& e = open (t.id, 30.0);

    e.mouseDown (mouseAt (e, { 10.0f + 326.0f, 150.0f }));
    EXPECT_DOUBLE_EQ (e.centre, 100.0);
    e.mouseDrag (mouseAt (e, { 10.0f + 652.0f * 0.25f, 172.0f }, juce::Point<float> (336.0f, 150.0f), left, 1, true));
    EXPECT_DOUBLE_EQ (e.centre, 50.0);
    e.mouseDrag (mouseAt (e, { 700.0f, 172.0f }, juce::Point<float> (336.0f, 150.0f), left, 1, true));
    EXPECT_DOUBLE_EQ (e.centre, 200.0) << "clamped to the track";
    e.mouseUp (mouseAt (e, { 700.0f, 172.0f }));

    // Between the zoomed view and the overview's hit zone nothing happens.
    e.centre = 30.0;
    e.mouseDown (mouseAt (e, { 336.0f, 131.0f }));
    e.mouseDrag (mouseAt (e, { 400.0f, 131.0f }, juce::Point<float> (336.0f, 131.0f), left, 1, true));
    EXPECT_DOUBLE_EQ (e.centre, 30.0);

    // Without a duration, the waveform gives the length.
    auto& noDuration = addTrack (0.0);
    state.library.waveformCache[noDuration.id] = waveform (80.0, 50.0);
    auto& w = open (noDuration.id, 30.0);
    w.mouseDown (mouseAt (w, { 336.0f, 133.0f }));
    EXPECT_DOUBLE_EQ (w.centre, 40.0);
}
