// The timeline view: geometry and hit tests, gestures through the canvas's own
// mouse handlers, the block and lane menus, and automation points.

#include "MixEditorTestSupport.h"

#include "screens/mixeditor/MixTimelineView.h"
#include "support/AnalyticsCapture.h"

#include <cmath>

using orvantis::AutoParam;
using orvantis::StemKind;
using namespace orvantis::test;

namespace
{
using Canvas = MixTimelineView::Canvas;

// Owns a view built on the fixture's controller. Tests change the controller or the library
// directly, call refresh() so the canvas lays itself out again, then read rectangles from the
// canvas or send it mouse events. A rectangle taken before a refresh can be stale after it.
struct Timeline : MixEditorFixture
{
    std::unique_ptr<MixTimelineView> view;

    void SetUp() override
    {
        MixEditorFixture::SetUp();
        view = std::make_unique<MixTimelineView> (*controller);
        view->setSize (1400, 800);
    }

    void TearDown() override
    {
        // The view was built on *controller, so it is destroyed before the base fixture is torn
        // down.
        view.reset();
        MixEditorFixture::TearDown();
    }

    Canvas& canvas() { return view->canvas; }

    /** A mix at 120 BPM (2 s a bar) of tracks lasting the given bars. */
    juce::StringArray mixOfBars (std::initializer_list<double> bars)
    {
        juce::StringArray tracks;
        int n = 0;
        for (double b : bars)
            tracks.add (addTrack ("Track " + juce::String (++n), 120.0, b * 2.0));
        addMix ("Timeline", tracks);
        // The master tempo equals the tracks' own 120 BPM, so a track's bars and the mix's bars
        // have the same length and a 32-bar track covers 32 bars of the timeline.
        controller->mix()->masterBPM = 120.0;
        refresh();
        return tracks;
    }

    void refresh() { view->update(); }

    void zoom (double ppb)
    {
        // The zoom lives in the controller, so the canvas has to be refreshed before its geometry
        // follows.
        controller->pixelsPerBar = ppb;
        refresh();
    }

    // Builds an event on the canvas at one point while remembering where the button went down. The
    // handlers can tell a drag from a click by that distance and by the dragged flag, so callers
    // pass both.
    juce::MouseEvent event (juce::Point<float> at, juce::Point<float> downAt, juce::ModifierKeys mods = {},
                            bool dragged = false, int clicks = 1)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f, 0, 0, 0, 0,
                                 &canvas(), &canvas(), now, downAt, now, clicks, dragged);
    }

    /** Press, one drag and release through the handlers, with modifiers. */
    void drag (juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys mods)
    {
        canvas().mouseDown (event (from, from, mods));
        canvas().mouseDrag (event (to, from, mods, true));
        // The release counts as dragged only when the two points differ, so equal points give a
        // plain click.
        canvas().mouseUp (event (to, from, mods, to != from));
    }

    juce::Point<float> blockPoint (int item, float dx, float dy)
    {
        const auto b = canvas().blockRect (item);
        return { b.getX() + dx, b.getY() + dy };
    }
};

// Matches by prefix because some texts end in changing detail, such as "Split here (bar 10)". The
// first match wins and a missing entry gives nullptr. The pointer refers into the list, so it is
// good only while that list lives unchanged.
const Canvas::MenuEntry* findEntry (const std::vector<Canvas::MenuEntry>& list, const juce::String& prefix)
{
    for (const auto& e : list)
        if (e.text.startsWith (prefix))
            return &e;
    return nullptr;
}
} // namespace

TEST_F (Timeline, BlocksRowsAndLanesFollowTheCoordinateModel)
{
    mixOfBars ({ 1.0, 32.0, 32.0 });
    auto& c = canvas();
    ASSERT_EQ (c.timeline.items.size(), 3u);

    // A block of 1 bar at 14 px per bar is 40 px wide.
    EXPECT_EQ (c.blockRect (0).getWidth(), 40.0f);
    // 32 bars at 14 px are 448 px, well over the 40 px minimum, so here the length alone decides
    // the width.
    EXPECT_EQ (c.blockRect (1).getWidth(), 32.0f * 14.0f);
    EXPECT_EQ (c.blockRect (0).getY(), 27.0f);
    // That is 104 px. The first block ends at 27 + 72 = 99, so the second sits on a row of its
    // own, 5 px lower.
    EXPECT_EQ (c.blockRect (1).getY(), 6.0f + 74.0f + 24.0f);
    EXPECT_EQ (c.blockRect (0).getHeight(), 72.0f);
    EXPECT_TRUE (c.stemLaneRect (1, 0).isEmpty());

    // Expanded with 4 stems and the default lanes (volume, pan): 6 lanes.
    controller->expandedEntries.insert (entries()[1].id);
    refresh();
    EXPECT_EQ (c.laneCount (1), 6);
    // Lane 2 starts two steps of 38 px (a 34 px lane and a 4 px gap) below the 70 px header. By
    // the same rule lane 5 ends at 70 + 190 + 34 = 294, which leaves 6 px to the block's bottom
    // edge.
    EXPECT_EQ (c.blockRect (1).getHeight(), 300.0f);
    EXPECT_EQ (c.rowHeights[(size_t) c.timeline.items[1].lane], 308.0f);
    EXPECT_EQ (c.stemLaneRect (1, 2), juce::Rectangle<float> (c.blockRect (1).getX() + 6, c.blockRect (1).getY() + 70 + 76,
                                                               c.blockRect (1).getWidth() - 12, 34));
    // Six lanes have indices 0 to 5. An index past the last one gives an empty rectangle, as does
    // any lane of a collapsed block.
    EXPECT_TRUE (c.stemLaneRect (1, 6).isEmpty());
    EXPECT_EQ (c.laneName (1, 0), "Vox");
    EXPECT_EQ (c.laneName (1, 4), "Volume");
    EXPECT_EQ (c.laneName (1, 5), "Pan");
    // Lanes 0 to 3 are stems and have no parameter. Parameter lanes follow from index 4, so lane 5
    // is the second of them.
    EXPECT_EQ (c.paramOf (1, 3), std::nullopt);
    EXPECT_EQ (c.paramOf (1, 5), AutoParam::pan);

    // A lane with points shows even when it is not in the shown set.
    entries()[1].automation[AutoParam::crush] = orvantis::StemAutomation ({ { 1.0, 0.5 } });
    // This set replaces the default volume and pan, which is why neither is in the list expected
    // below.
    controller->shownLanes[entries()[1].id] = { AutoParam::filter };
    refresh();
    EXPECT_EQ (c.paramLanes[1], (std::vector<AutoParam> { AutoParam::filter, AutoParam::crush }));

    // The canvas reaches 8 bars past the end, at least the visible area.
    zoom (40.0);
    // At 14 px per bar even 65 bars laid end to end plus 8 spare ones take 1022 px, less than the
    // 1400 px view, so the visible area would decide. At 40 px the content does.
    EXPECT_EQ (c.getWidth(), (int) std::ceil ((c.timeline.totalBars() - c.timeline.originBar + 8) * 40.0));
}

TEST_F (Timeline, GridStepsKeepLinesAtLeastSixPixelsApart)
{
    mixOfBars ({ 64.0 });
    struct Case { double ppb; double step; };
    // The finest step that leaves 6 px between lines is used. 24 px x 1/4 is exactly 6, but 23 x
    // 1/4 is 5.75, so the step becomes a whole bar. 5 px is too narrow for single bars, so it
    // becomes 4 bars. At 0.3 px even 4 bars are only 1.2 px, and step 0 here stands for no lines
    // at all.
    for (const auto& t : { Case { 24, 0.25 }, Case { 23, 1 }, Case { 6, 1 }, Case { 5, 4 }, Case { 4, 4 }, Case { 0.3, 0 } })
    {
        SCOPED_TRACE (t.ppb);
        zoom (t.ppb);
        const auto lines = canvas().gridLines (0);
        if (t.step == 0)
        {
            EXPECT_TRUE (lines.empty());
            continue;
        }
        ASSERT_GE (lines.size(), 2u);
        EXPECT_DOUBLE_EQ (lines[1].bar - lines[0].bar, t.step);
        // Numbering starts at 0 on the first line, which is a bar line, whatever the step.
        EXPECT_EQ (lines[0].number, 0);
        EXPECT_TRUE (lines[0].isBar);
    }

    // A zoom that is not a finite positive number draws and hits nothing odd.
    for (double bad : { 0.0, -3.0, std::nan ("") })
    {
        controller->pixelsPerBar = bad;
        refresh();
        EXPECT_TRUE (canvas().gridLines (0).empty());
        // NaN compares false with everything, so a plain "<= 0" check would let it through, and
        // turning it into an int width is undefined. Both bounds are tested to catch a zero,
        // negative or enormous canvas.
        EXPECT_GT (canvas().getWidth(), 0);
        EXPECT_LT (canvas().getWidth(), 100000);
    }
}

TEST_F (Timeline, HitTestPrecedence)
{
    mixOfBars ({ 32.0, 64.0, 32.0 });
    auto& c = canvas();
    const auto b1 = c.blockRect (1);
    const auto band0 = c.bandRect (0);
    // The cases below need a visible band that overlaps the second block. Without it the points
    // would test no precedence, so the test stops here.
    ASSERT_GT (band0.getWidth(), 0.0f);
    ASSERT_TRUE (band0.intersects (b1));

    struct Case { const char* name; juce::Point<float> p; int kind; int index; };
    // The handle sits half-way down the two rows and the 6 px added to them, below the 24 px at
    // the top of the canvas.
    const float handleY = (c.rowHeights[0] + c.rowHeights[1] + 6) * 0.5f + 24;
    // Two of the cases share one x under the band and differ only in y: 10 px below the block's
    // top hits the block, 40 px below it hits the transition. The handle is hit 6 px to the right
    // of the band's edge, so it reaches outside the band. Where there is no item the index is -1.
    const Case cases[] = {
        { "ruler over a block", { b1.getX() + 40, 10 }, Canvas::ruler, -1 },
        { "handle", { band0.getRight() + 6, handleY }, Canvas::transitionHandle, 0 },
        { "top 22 px of a block under a band", { band0.getCentreX(), b1.getY() + 10 }, Canvas::block, 1 },
        { "below the title strip", { band0.getCentreX(), b1.getY() + 40 }, Canvas::transition, 0 },
        { "block outside bands", { b1.getCentreX(), b1.getY() + 40 }, Canvas::block, 1 },
        { "empty canvas", { c.blockRect (2).getRight() + 50, 200 }, Canvas::none, -1 },
    };
    for (const auto& t : cases)
    {
        SCOPED_TRACE (t.name);
        const auto hit = c.hitAt (t.p);
        EXPECT_EQ (hit.kind, t.kind);
        EXPECT_EQ (hit.index, t.index);
    }

    // Flags of bars other than the first downbeat only from 20 px per bar.
    for (double z : { 19.0, 20.0 })
    {
        zoom (z);
        const auto lines = c.gridLines (1);
        // At 19 and 20 px the step is one bar, since a quarter would be only 4.75 or 5 px, so bar
        // 4 is among the lines and the search result can be dereferenced.
        const auto& bar4 = *std::find_if (lines.begin(), lines.end(), [] (auto& l) { return l.isBar && l.number == 4; });
        const auto hit = c.hitAt ({ (float) c.xOfBar (bar4.bar), c.blockRect (1).getY() + 30 });
        // Comparing the two conditions checks both sides of the limit: no flag at 19 px, a flag at
        // 20 px.
        EXPECT_EQ (hit.kind == Canvas::gridFlag, z >= 20.0) << z;
        const auto first = c.hitAt ({ (float) c.xOfBar (c.timeline.items[1].anchorBar), c.blockRect (1).getY() + 30 });
        EXPECT_EQ (first.kind, Canvas::gridFlag);
        EXPECT_EQ (first.line, 0);
    }
}

TEST_F (Timeline, BlockAndHandleDragsMoveInWholeBars)
{
    mixOfBars ({ 32.0, 32.0, 32.0 });
    auto& c = canvas();
    const auto ids = entryIds();

    struct Case { float dx; int offset; };
    // At 14 px per bar a drag is rounded to the nearest bar: 20 / 14 = 1.43 gives 1, 21 / 14 = 1.5
    // gives 2, and -20 gives -1.
    for (const auto& t : { Case { 20, 1 }, Case { 21, 2 }, Case { 3, 0 }, Case { 4, 0 }, Case { -20, -1 } })
    {
        SCOPED_TRACE (t.dx);
        // Each case starts from offset 0, otherwise the offsets of earlier drags would add up.
        entries()[2].offsetBars = 0;
        refresh();
        const auto from = blockPoint (2, 60, 10);
        c.simulate (from, from + juce::Point<float> (t.dx, 0));
        EXPECT_EQ (entries()[2].offsetBars, t.offset);
        EXPECT_FALSE (controller->pendingMove.has_value());
    }
    // 4 px starts a move of 0 bars, which is no click; 3 px is a click that selects.
    EXPECT_EQ (controller->selectedEntry, ids[2]);

    // The first block never moves.
    const auto first = blockPoint (0, 60, 40);
    // 100 px would move any other block by 7 bars.
    c.simulate (first, first + juce::Point<float> (100, 0));
    EXPECT_EQ (entries()[0].offsetBars, 0);

    // The handle keeps the length within 1..64.
    const float handleY = (c.rowHeights[0] + c.rowHeights[1] + 6) * 0.5f + 24;
    // Both drags overshoot by far: -2000 px is about -143 bars and 4000 px about 286. The result
    // therefore comes from the limits, and the upper one holds although these tracks last only 32
    // bars.
    for (const auto& [dx, bars] : std::vector<std::pair<float, int>> { { -2000.0f, 1 }, { 4000.0f, 64 } })
    {
        // The first drag changes the band's width, so the handle has to be found again from fresh
        // geometry.
        refresh();
        const juce::Point<float> handle (c.bandRect (0).getRight(), handleY);
        c.simulate (handle, handle + juce::Point<float> (dx, 0));
        EXPECT_EQ (entries()[0].transition.bars, bars);
    }

    // A click on a band selects its transition.
    entries()[0].transition.bars = 16;
    // The loop above left this transition at 64 bars, so the bands are laid out again before one
    // is clicked.
    refresh();
    const juce::Point<float> band (c.bandRect (1).getCentreX(), c.rowHeights[0] + c.rowHeights[1] + 6 + 24 - 4);
    c.simulate (band, band);
    // A transition is selected by the id of the entry it leads out of, so band 1 gives the second
    // entry. Selecting it also clears the block selection.
    EXPECT_EQ (controller->selectedTransition, ids[1]);
    EXPECT_TRUE (controller->selectedEntry.isEmpty());
}

TEST_F (Timeline, PendingDragShowsLiveAndCommitsOnce)
{
    mixOfBars ({ 32.0, 32.0 });
    auto& c = canvas();
    const auto from = blockPoint (1, 60, 40);
    const auto before = storedBytes();

    // The gesture is sent event by event so the state between drag and release can be read.
    c.mouseDown (event (from, from));
    c.mouseDrag (event (from + juce::Point<float> (56, 0), from, {}, true));
    ASSERT_TRUE (controller->pendingMove.has_value());
    // 56 px at 14 px per bar are 4 bars. While the button is down they exist only in pendingMove:
    // the entry's offset and the stored bytes stay as they were.
    EXPECT_EQ (controller->pendingMove->value, 4);
    EXPECT_EQ (entries()[1].offsetBars, 0);
    EXPECT_EQ (storedBytes(), before);
    // The canvas shows the same start as the controller's own timeline, so what is drawn keeps up
    // with the controller during the drag.
    EXPECT_DOUBLE_EQ (c.timeline.items[1].startBar, controller->timeline().items[1].startBar);

    c.mouseUp (event (from + juce::Point<float> (56, 0), from, {}, true));
    EXPECT_EQ (entries()[1].offsetBars, 4);
    EXPECT_NE (storedBytes(), before);
}

TEST_F (Timeline, RulerCuesOrJumps)
{
    mixOfBars ({ 32.0, 32.0 });
    auto& c = canvas();
    c.simulate ({ 33 * 14.0f, 10 }, { 33 * 14.0f, 10 });
    EXPECT_EQ (controller->playingMixId, controller->mix()->id);
    // The canvas starts at originBar, so 33 x 14 px from its left edge is bar originBar + 33. The
    // timeline turns that bar into seconds. Nothing was playing, so the click only sets the
    // position.
    EXPECT_NEAR (controller->position, c.timeline.seconds (c.timeline.originBar + 33), 1e-9);
    EXPECT_FALSE (controller->playing);
}

TEST_F (Timeline, FlagDragSnapsToAnOnsetUnlessCtrlAndWrapsIntoTheFirstBar)
{
    mixOfBars ({ 32.0, 32.0 });
    zoom (40.0);  // 1 px = 0.05 s at 2 s a bar
    auto& c = canvas();
    auto* track = library().track (entries()[0].track);
    track->firstBeat = 0.1;

    // Clicks every 2 s from 0.35 s: one lies 40 ms after a 4 px drag's landing point.
    orvantis::Waveform w;
    w.pointsPerSecond = 200.0;
    for (int i = 0; i < 64 * 200; ++i)
    {
        const double t = i / 200.0;
        // Adding 100, a multiple of the 2 s period, keeps the argument of fmod positive without
        // moving the clicks. At t = 0 the remainder is 1.65, so the point is quiet. Each click
        // lasts 0.01 s, about two points at 200 points per second.
        const float v = std::fmod (t - 0.35 + 100.0, 2.0) < 0.01 ? 0.9f : 0.02f;
        w.low.push_back (v);
        w.mid.push_back (v);
        w.high.push_back (v);
    }
    library().waveformCache[track->id] = w;
    // A 4 px drag moves 0.1 s to 0.3 s, and the click at 0.35 s lies within the 0.06 s window. The
    // expected value is taken from the detector itself, so the test does not depend on which point
    // of the click it picks.
    const auto onset = orvantis::BeatMarkers::onsetNear (w, 0.3, 0.06);
    ASSERT_TRUE (onset.has_value());

    struct Case { const char* name; float dx; bool ctrl; double firstBeat; };
    // 4 px are 0.2 s. To the right, 0.1 becomes 0.3, or the onset when snapping. To the left, 0.1
    // - 0.2 = -0.1, and one bar of 2 s is added to give 1.9.
    const Case cases[] = {
        { "snaps", 4, false, *onset },
        { "Ctrl places freely", 4, true, 0.3 },
        { "wraps into the first bar", -4, true, 1.9 },
    };
    for (const auto& t : cases)
    {
        SCOPED_TRACE (t.name);
        // The previous case moved the grid, so the beat is put back and the flag located again.
        track->firstBeat = 0.1;
        refresh();
        const juce::Point<float> flag ((float) c.xOfBar (c.timeline.items[0].anchorBar), c.blockRect (0).getY() + 30);
        ASSERT_EQ (c.hitAt (flag).kind, Canvas::gridFlag);
        drag (flag, flag + juce::Point<float> (t.dx, 0),
              t.ctrl ? juce::ModifierKeys (juce::ModifierKeys::ctrlModifier) : juce::ModifierKeys());
        EXPECT_NEAR (track->firstBeat, t.firstBeat, 1e-9);
        EXPECT_GE (track->firstBeat, 0.0);
        EXPECT_LT (track->firstBeat, 2.0);
        EXPECT_FALSE (c.gridDrag.active);
    }
    EXPECT_EQ (controller->selectedEntry, entries()[0].id);

    // A flexible grid moves as a whole: anchors shift, nothing wraps.
    track->firstBeat = 0.1;
    // With anchors, first beat and anchors all move by the same -0.2 s. The first beat stays at
    // -0.1 instead of wrapping to 1.9, and the anchors remain 32.2 s apart. Ctrl keeps snapping
    // from altering the shift.
    track->gridAnchors = { { 0.0, 0.1 }, { 64.0, 32.3 } };
    refresh();
    const juce::Point<float> flag ((float) c.xOfBar (c.timeline.items[0].anchorBar), c.blockRect (0).getY() + 30);
    drag (flag, flag + juce::Point<float> (-4, 0), juce::ModifierKeys (juce::ModifierKeys::ctrlModifier));
    EXPECT_NEAR (track->firstBeat, -0.1, 1e-9);
    EXPECT_NEAR (track->gridAnchors[0].time, -0.1, 1e-9);
    EXPECT_NEAR (track->gridAnchors[1].time, 32.1, 1e-9);
}

TEST_F (Timeline, PointsSnapToStepsDeleteWithAltAndStrokesReplace)
{
    mixOfBars ({ 32.0, 32.0 });
    auto& c = canvas();
    controller->expandedEntries.insert (entries()[1].id);
    refresh();
    // Points are stored in bars from the block's start, but the steps are counted from the first
    // downbeat. g is the distance between the two.
    const auto g = c.timeline.items[1].anchorBar - c.timeline.items[1].startBar;

    // At 14 px per bar the step is 1/4 x 5 = 1.25 bars.
    c.simulateDraw (1, 0, 3.1, 0.5, 3.1, 0.5);
    // This is a copy of the points, so later strokes do not change it until it is assigned again.
    auto lane = entries()[1].stemAutomation.at (StemKind::vocals).points;
    ASSERT_EQ (lane.size(), 1u);
    // With g = 0, 3.1 / 1.25 = 2.48 rounds to 2 steps and the point lands at bar 2.5.
    EXPECT_NEAR (lane[0].bar, std::round ((3.1 - g) / 1.25) * 1.25 + g, 1e-9);
    // The tolerance leaves room for about one pixel of a 34 px lane, since 1 / 34 is roughly 0.03.
    EXPECT_NEAR (lane[0].gain, 0.5, 0.04);
    EXPECT_EQ (controller->selectedEntry, entries()[1].id);

    // A stroke across several steps replaces the points it crosses.
    entries()[1].stemAutomation[StemKind::vocals] = orvantis::StemAutomation ({ { 5.0, 0.2 }, { 7.5, 0.2 }, { 20.0, 0.2 } });
    refresh();
    // The stroke spans six steps. The old points at 5.0 and 7.5 lie under it and have to take its
    // value, while the one at 20.0 lies outside and must survive unchanged.
    c.simulateDraw (1, 0, 3.75, 0.9, 11.25, 0.9);
    lane = entries()[1].stemAutomation.at (StemKind::vocals).points;
    for (const auto& p : lane)
    {
        if (p.bar > 3.7 && p.bar < 11.3)
        {
            EXPECT_NEAR (p.gain, 0.9, 0.04) << p.bar;
        }
    }
    EXPECT_EQ (lane.back(), (orvantis::StemAutomation::Point { 20.0, 0.2 }));

    // Alt-click within 7 px deletes; elsewhere it does nothing. (The screen
    // refreshes the canvas after every commit.)
    refresh();
    const auto count = lane.size();
    c.simulateDraw (1, 0, 20.0, 0.2, 20.0, 0.2, juce::ModifierKeys (juce::ModifierKeys::altModifier));
    EXPECT_EQ (entries()[1].stemAutomation.at (StemKind::vocals).points.size(), count - 1);
    refresh();
    // The closest point left is near the stroke's end at 11.25, more than 200 px away. The count
    // shows that an Alt-click neither deletes a distant point nor adds a new one.
    c.simulateDraw (1, 0, 28.0, 0.5, 28.0, 0.5, juce::ModifierKeys (juce::ModifierKeys::altModifier));
    EXPECT_EQ (entries()[1].stemAutomation.at (StemKind::vocals).points.size(), count - 1);
}

TEST_F (Timeline, AutomationDrawIsReportedForEffectLanesOnly)
{
    AnalyticsCapture capture (app->settings());
    mixOfBars ({ 32.0, 32.0 });
    controller->expandedEntries.insert (entries()[1].id);
    refresh();

    canvas().simulateDraw (1, 0, 4.0, 0.5, 4.0, 0.5);  // stem lane: vocals
    canvas().simulateDraw (1, 5, 6.0, 0.8, 12.0, 0.2); // effect lane: pan
    // The captured events are read only after sync() succeeds.
    ASSERT_TRUE (capture.sync());

    int draws = 0;
    for (const auto& e : capture.events())
        if (e.name == "automation_draw")
        {
            ++draws;
            EXPECT_EQ (e.params["lane"].toString(), "pan");
        }
    EXPECT_EQ (draws, 1);
    EXPECT_FALSE (entries()[1].automation.at (AutoParam::pan).points.empty());

    // Clearing the lane stores no points and reports nothing.
    canvas().commitDots (1, 5, {});
    // An empty list removes the parameter's key from the map, so an entry without points has no
    // automation record for it.
    EXPECT_EQ (entries()[1].automation.count (AutoParam::pan), 0u);
}

TEST_F (Timeline, BlockMenuTextsAndEnabling)
{
    mixOfBars ({ 32.0, 32.0 });
    auto& c = canvas();
    auto* track = library().track (entries()[1].track);
    const auto& item = c.timeline.items[1];

    // The mouse 9.3 bars after the track's first downbeat.
    const float x = (float) c.xOfBar (item.anchorBar + 9.3);
    auto menu = c.blockMenuEntries (1, x);
    ASSERT_NE (findEntry (menu, "Edit beat grid"), nullptr);
    EXPECT_FALSE (findEntry (menu, "Reset beat grid")->enabled);
    // 9.3 bars after the downbeat is inside the tenth bar, and the menu counts bars from 1.
    EXPECT_EQ (findEntry (menu, "Split here")->text, "Split here (bar 10)");
    const auto* twice = findEntry (menu, "Play twice");
    ASSERT_NE (twice, nullptr);
    juce::StringArray labels;
    for (const auto& e : twice->submenu)
        labels.add (e.text);
    // Each length is a section aligned to its own multiple. For 4 bars, index 9 rounds down to 8,
    // giving bars 9-12. For 16 bars it rounds down to 0, giving bars 1-16.
    EXPECT_EQ (labels, juce::StringArray ({ "1 bar (bars 10-10)", "2 bars (bars 9-10)", "4 bars (bars 9-12)",
                                            "8 bars (bars 9-16)", "16 bars (bars 1-16)" }));
    EXPECT_NE (findEntry (menu, "Mix in so the drop"), nullptr);
    EXPECT_FALSE (findEntry (menu, "Play the whole track")->enabled);
    const auto* lanes = findEntry (menu, "Automation lanes");
    ASSERT_NE (lanes, nullptr);
    ASSERT_EQ (lanes->submenu.size(), 6u);
    EXPECT_TRUE (lanes->submenu[0].ticked);   // volume shown by default
    EXPECT_FALSE (lanes->submenu[2].ticked);  // filter

    // The first item has no drop line-up; a lane with points is disabled and ticked.
    EXPECT_EQ (findEntry (c.blockMenuEntries (0, 10), "Mix in so the drop"), nullptr);
    entries()[1].automation[AutoParam::echo] = orvantis::StemAutomation ({ { 1.0, 0.4 } });
    // A detected first beat gives the grid something to be reset to, and a cue-in gives the entry
    // something to undo. Both menu items were disabled before.
    track->detectedFirstBeat = 0.25;
    entries()[1].cueIn = 4.0;
    refresh();
    menu = c.blockMenuEntries (1, x);
    EXPECT_TRUE (findEntry (menu, "Reset beat grid")->enabled);
    EXPECT_TRUE (findEntry (menu, "Play the whole track")->enabled);
    // The reference points into menu, as do all results of findEntry, so it must not be used once
    // menu is assigned again.
    const auto& echo = findEntry (menu, "Automation lanes")->submenu[3];
    EXPECT_EQ (echo.text, "Echo (has dots)");
    EXPECT_FALSE (echo.enabled);
    EXPECT_TRUE (echo.ticked);

    // Actions: split, then play the whole track again.
    findEntry (menu, "Split here")->action();
    EXPECT_EQ (entries().size(), 3u);
    // The split added an entry, so the canvas has to take in the new list before a menu is built
    // by index.
    refresh();
    menu = c.blockMenuEntries (1, x);
    findEntry (menu, "Play the whole track")->action();
    EXPECT_FALSE (entries()[1].cueIn.has_value());
    EXPECT_FALSE (entries()[1].cueOut.has_value());

    // A track without tempo: split, repeat and line-up are disabled.
    track->bpm.reset();
    refresh();
    menu = c.blockMenuEntries (1, x);
    // Bars cannot be counted without a tempo, so the items that work on bars are turned off.
    EXPECT_FALSE (findEntry (menu, "Split here")->enabled);
    EXPECT_FALSE (findEntry (menu, "Play twice")->enabled);
}

TEST_F (Timeline, DoubleClickTogglesLanesAndTrackDropsJoinTheEnd)
{
    const auto tracks = mixOfBars ({ 32.0, 32.0 });
    auto& c = canvas();
    const auto p = blockPoint (1, 60, 40);
    c.mouseDoubleClick (event (p, p, {}, false, 2));
    EXPECT_EQ (controller->expandedEntries.count (entries()[1].id), 1u);
    c.mouseDoubleClick (event (p, p, {}, false, 2));
    EXPECT_EQ (controller->expandedEntries.count (entries()[1].id), 0u);

    // No mix open: a drop creates one.
    library().mixes.clear();
    app->currentMixId = {};
    juce::Component source;
    // The text after "track:" is a comma-separated list of track ids. They are given in reverse
    // here, and the first entry must then be tracks[1], so the drop order is kept.
    const juce::DragAndDropTarget::SourceDetails details ("track:" + tracks[1] + "," + tracks[0], &source, {});
    EXPECT_TRUE (view->isInterestedInDragSource (details));
    EXPECT_FALSE (view->isInterestedInDragSource ({ "row:1", &source, {} }));
    view->itemDropped (details);
    ASSERT_NE (controller->mix(), nullptr);
    EXPECT_EQ (entries().size(), 2u);
    EXPECT_EQ (entries()[0].track, tracks[1]);
}
