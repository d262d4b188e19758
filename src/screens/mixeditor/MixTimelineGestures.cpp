// Mouse gestures on the timeline canvas: ruler cues, clicks, block and handle
// drags, downbeat-flag drags, double-clicks, the block and lane menus, and the
// drawing of automation points.

#include "screens/mixeditor/MixTimelineView.h"

#include "app/Analytics.h"
#include "screens/mixeditor/MixEditorController.h"

#include <algorithm>
#include <cmath>

using orvantis::AutoParam;
using orvantis::StemAutomation;

namespace
{
    int roundedDistance (juce::Point<float> a, juce::Point<float> b)
    {
        // Rounded so that the thresholds compare whole pixels: 3.4 px counts as 3 and does not
        // pass a limit of 3.
        return (int) std::lround (a.getDistanceFrom (b));
    }

    int roundedDx (const juce::MouseEvent& e)
    {
        // Measured from the press, not from the last event, so drag steps do not add up errors and
        // returning to the start gives 0 again.
        return (int) std::lround (e.position.x - e.mouseDownPosition.x);
    }
}

//==============================================================================
void MixTimelineView::Canvas::mouseMove (const juce::MouseEvent& e)
{
    // Kept for blockMenu, which needs to know the bar under the mouse.
    mousePos = e.position;
    switch (hitAt (e.position).kind)
    {
        case transitionHandle:
        case gridFlag:   setMouseCursor (juce::MouseCursor::LeftRightResizeCursor); break;
        case ruler:
        case transition: setMouseCursor (juce::MouseCursor::PointingHandCursor); break;
        case lane:       setMouseCursor (juce::MouseCursor::CrosshairCursor); break;
        default:         setMouseCursor (juce::MouseCursor::NormalCursor); break;
    }
}

void MixTimelineView::Canvas::mouseDown (const juce::MouseEvent& e)
{
    // What was hit at the press decides the whole gesture. mouseDrag and mouseUp read this and do
    // not test again, so the mouse may leave the part it grabbed.
    down = hitAt (e.position);
    moved = false;
    const bool right = e.mods.isPopupMenu();

    switch (down.kind)
    {
        case ruler:
        {
            auto* m = controller->mix();
            if (m == nullptr || ! zoomUsable())
                break;
            // Converts the pixel to a bar, then to seconds: x = 120 at 10 px per bar with origin
            // -4 is bar 8. Clicks ahead of the start are held at 0.
            const double s = std::max (timeline.seconds (e.position.x / ppb() + timeline.originBar), 0.0);
            // If this mix is playing, playback goes on from the clicked time. Otherwise the click
            // only places the cue and makes this the mix it belongs to, without starting sound.
            if (controller->playing && controller->playingMixId == m->id)
            {
                controller->play (s);
            }
            else
            {
                controller->playingMixId = m->id;
                controller->position = s;
                if (controller->onViewChanged)
                    controller->onViewChanged();
            }
            break;
        }
        case block:
        case gridFlag:
            if (right)
            {
                blockMenu (down.index);
                // Forgets the press, so that the release is not also taken as a click on the
                // block.
                down = {};
            }
            else if (down.kind == gridFlag)
            {
                // Remembers the first beat as it was at the press; dragGrid measures all shifts
                // from it. Without a tempo pixels cannot be turned into seconds, so no drag
                // begins.
                if (const auto* t = trackOf (down.index); t != nullptr && t->bpm.has_value())
                    gridDrag = { down.index, down.line, t->firstBeat, 0.0, true };
            }
            break;
        case lane:
            if (right)
            {
                clearDotsMenu (down.index, down.lane);
                down = {};
            }
            else
            {
                // An empty buffer tells editDots that a new stroke begins. The call below already
                // grabs or places a point, so a press without movement edits too.
                dotsBuffer.reset();
                dotsDone = false;
                editDots (e, false);
            }
            break;
        default:
            break;
    }
}

void MixTimelineView::Canvas::mouseDrag (const juce::MouseEvent& e)
{
    auto* m = controller->mix();
    if (m == nullptr)
        return;

    if (down.kind == lane)
    {
        editDots (e, false);
        return;
    }
    if (gridDrag.active)
    {
        dragGrid (e, false);
        return;
    }
    if (! zoomUsable())
        return;

    // Transitions and blocks move in whole bars: 37 px at 10 px per bar rounds to 4.
    const int d = (int) std::lround (roundedDx (e) / ppb());

    if (down.kind == transitionHandle)
    {
        if (down.index < 0 || down.index >= (int) timeline.regions.size())
            return;
        const juce::String entryId (timeline.regions[(size_t) down.index].fromEntry);
        const int e0 = controller->entryIndex (entryId);
        if (e0 < 0)
            return;
        // The mix entry keeps its old value until the release, so adding the full distance to it
        // is right at each step. A length of 8 dragged by 4 bars gives 12; by -20 it stops at 1.
        controller->pendingLength = MixEditorController::PendingValue {
            entryId, juce::jlimit (1, 64, m->entries[(size_t) e0].transition.bars + d) };
    }
    else
    {
        // The first block cannot be moved, and -1 means there was no block under the press.
        if (down.block < 1)
            return;
        // Up to 3 px are ignored until the drag has begun. After that small distances count, so
        // the block can be brought back to where it started.
        if (! moved && roundedDistance (e.position, e.mouseDownPosition) <= 3)
            return;
        const juce::String entryId (timeline.items[(size_t) down.block].entryId);
        const int e0 = controller->entryIndex (entryId);
        if (e0 < 0)
            return;
        // Looked up by entry id, since the position in the timeline is not used as an index into
        // the mix.
        controller->pendingMove = MixEditorController::PendingValue { entryId, m->entries[(size_t) e0].offsetBars + d };
    }

    moved = true;
    // Rebuilt before the repaint, so the rectangles and the hit test follow the timeline the
    // controller now reports.
    rebuild();
    repaint();
    if (onDragStep)
        onDragStep();
}

void MixTimelineView::Canvas::mouseUp (const juce::MouseEvent& e)
{
    auto* m = controller->mix();
    if (m == nullptr)
        return;

    // Lane and grid drags finish in their own functions and return, so neither falls through to
    // the click handling below.
    if (down.kind == lane)
    {
        editDots (e, true);
        return;
    }
    if (gridDrag.active)
    {
        dragGrid (e, true);
        return;
    }

    // Commits the dragged value to the mix. The entries are looked up again by id, and a value
    // whose entry is gone is dropped.
    if (moved)
    {
        if (controller->pendingLength)
            if (const int i = controller->entryIndex (controller->pendingLength->entryId); i >= 0)
                m->entries[(size_t) i].transition.bars = controller->pendingLength->value;
        if (controller->pendingMove)
            if (const int i = controller->entryIndex (controller->pendingMove->entryId); i >= 0)
                m->entries[(size_t) i].offsetBars = controller->pendingMove->value;
        // Cleared before edited(), so that whatever it sets off finds the new value in the mix and
        // no pending one on top of it.
        controller->pendingLength.reset();
        controller->pendingMove.reset();
        moved = false;
        controller->edited();
        // A finished drag does not change the selection.
        return;
    }

    if (e.mouseWasDraggedSinceMouseDown() && roundedDistance (e.position, e.mouseDownPosition) > 4)
        return;  // not a click

    if (down.kind == transitionHandle || down.kind == transition)
    {
        if (down.index >= 0 && down.index < (int) timeline.regions.size())
        {
            controller->selectedTransition = juce::String (timeline.regions[(size_t) down.index].fromEntry);
            // Selecting a transition clears the selected track, so the two are never selected
            // together by this path.
            controller->selectedEntry = {};
            if (controller->onViewChanged)
                controller->onViewChanged();
        }
    }
    else if (down.kind == block && down.block >= 0 && down.block < (int) timeline.items.size())
    {
        controller->selectTrack (juce::String (timeline.items[(size_t) down.block].entryId));
    }
}

void MixTimelineView::Canvas::mouseDoubleClick (const juce::MouseEvent& e)
{
    // Double-clicks in a lane are left to the point editing, as two quick presses there would
    // otherwise fold the block while points are being placed.
    const auto hit = hitAt (e.position);
    if (hit.kind == lane)
        return;
    if (hit.kind == gridFlag)
    {
        resetGrid (hit.index);
        return;
    }
    if (hit.kind == transitionHandle)
        return;

    // A double-click on a band still reaches the block beneath it, so a block can be unfolded
    // where a transition covers it.
    const int n = topmostBlockAt (e.position);
    if (n < 0)
        return;
    const juce::String entryId (timeline.items[(size_t) n].entryId);
    auto& expanded = controller->expandedEntries;
    if (expanded.count (entryId) > 0)
        expanded.erase (entryId);
    else
        expanded.insert (entryId);
    // Folding is view state and not part of the mix, so this signals a view change instead of
    // calling edited().
    if (controller->onViewChanged)
        controller->onViewChanged();
}

void MixTimelineView::Canvas::resetGrid (int item)
{
    auto* t = trackOf (item);
    // Does nothing without a detected beat or when the grid is already there within 1e-6 s, so no
    // empty edit is reported.
    if (t == nullptr || ! t->detectedFirstBeat.has_value() || std::abs (*t->detectedFirstBeat - t->firstBeat) < 1e-6)
        return;
    t->firstBeat = *t->detectedFirstBeat;
    controller->edited();
}

//==============================================================================
void MixTimelineView::Canvas::dragGrid (const juce::MouseEvent& e, bool release)
{
    if (! gridDrag.active)
        return;
    auto* t = trackOf (gridDrag.item);
    if (t == nullptr || ! t->bpm.has_value() || ! (*t->bpm > 0.0) || ! zoomUsable())
    {
        // The track, its tempo or the zoom may have gone during the drag. Ending it here keeps
        // gridLines from going on drawing a shifted grid.
        gridDrag.active = false;
        return;
    }

    // Four beats to the bar: at 120 BPM a bar lasts 2 s, so 30 px at 60 px per bar are half a bar,
    // a shift of 1 s.
    const double barSeconds = 240.0 / *t->bpm;
    double shift = roundedDx (e) / ppb() * barSeconds;
    if (! e.mods.isCtrlDown())
    {
        const double lineTime = gridDrag.line * barSeconds + gridDrag.startFirstBeat;
        if (const auto onset = orvantis::BeatMarkers::onsetNear (controller->library.waveform (t->id), lineTime + shift, 0.06))
            shift = *onset - lineTime;
    }

    const bool travelled = roundedDistance (e.position, e.mouseDownPosition) > 2;
    if (! release)
    {
        // The preview stays still for up to 2 px of wobble. Nothing is written to the track here;
        // gridLines adds this value while drawing.
        gridDrag.deltaSeconds = travelled ? shift : 0.0;
        repaint();
        return;
    }

    gridDrag.deltaSeconds = shift;
    // Ended before the early return below, so the repaint there shows the unshifted grid again.
    gridDrag.active = false;
    // Less than a tenth of a millisecond counts as no change and is not reported as an edit.
    if (std::abs (shift) < 1e-4)
    {
        repaint();
        return;
    }

    if (! t->gridAnchors.empty())
    {
        // A flexible grid: wrapping the first beat alone would bend the first
        // segment's tempo, so the whole grid moves by the shift instead.
        t->firstBeat = gridDrag.startFirstBeat + shift;
        for (auto& anchor : t->gridAnchors)
            anchor.time += shift;
    }
    else
    {
        // Keeps the first beat within one bar. fmod keeps the sign, hence the correction: 0.3
        // shifted by -0.5 with 2 s bars gives -0.2, which becomes 1.8.
        double beat = std::fmod (gridDrag.startFirstBeat + shift, barSeconds);
        if (beat < 0)
            beat += barSeconds;
        // A value a rounding error short of a full bar is the same grid as 0 and is stored as
        // that.
        if (beat > barSeconds - 1e-9)
            beat = 0.0;
        t->firstBeat = beat;
    }

    // A copy of the id, so the calls below may lead to a rebuilt timeline without affecting it.
    const juce::String entryId (timeline.items[(size_t) gridDrag.item].entryId);
    controller->selectTrack (entryId);
    controller->edited();
}

//==============================================================================
std::vector<StemAutomation::Point> MixTimelineView::Canvas::dotsOf (int i, int k) const
{
    // Returns a copy of the points from the timeline snapshot, which editDots can change freely. A
    // lane that has no automation yet gives an empty list, just as an invalid index does.
    if (i < 0 || i >= (int) timeline.items.size() || i >= (int) stemLanes.size() || k < 0)
        return {};
    const auto& item = timeline.items[(size_t) i];
    const auto& stems = stemLanes[(size_t) i];
    if (k < (int) stems.size())
    {
        const auto it = item.stemAutomation.find (stems[(size_t) k]);
        return it != item.stemAutomation.end() ? it->second.points : std::vector<StemAutomation::Point> {};
    }
    if (const auto p = paramOf (i, k))
    {
        const auto it = item.automation.find (*p);
        return it != item.automation.end() ? it->second.points : std::vector<StemAutomation::Point> {};
    }
    return {};
}

void MixTimelineView::Canvas::editDots (const juce::MouseEvent& e, bool release)
{
    // Set after an Alt-click has removed a point: the rest of that press, its release included,
    // must not draw. The next press in a lane clears it.
    if (dotsDone)
        return;
    const int i = down.index, k = down.lane;
    const auto r = stemLaneRect (i, k);
    if (r.isEmpty() || ! zoomUsable())
        return;
    const auto& item = timeline.items[(size_t) i];

    // Points snap to quarter bars, or to 1/64 bar with Ctrl held.
    double step = e.mods.isCtrlDown() ? 1.0 / 64.0 : 0.25;
    // Widens the step to a multiple that covers at least 16 px. At 10 px per bar 16 / 10 / 0.25 =
    // 6.4 rounds up to 7, a step of 1.75 bars; at 64 px per bar the quarter bar stays. The slack
    // stops an exact result from rounding up.
    const int m = (int) std::ceil (16.0 / ppb() / step - 1e-9);
    if (m > 1)
        step *= m;

    const auto b = blockRect (i);
    const double t = juce::jlimit (0.0, item.lengthBars, (e.position.x - b.getX()) / ppb());
    // The value range covers 28 px, starting 3 px below the lane's top: 3 px down is 1, 17 px is
    // 0.5, 31 px is 0. Beyond that it is clamped.
    const double value = juce::jlimit (0.0, 1.0, 1.0 - (e.position.y - r.getY() - 3.0) / 28.0);
    // Distance from the block's start to its downbeat. Snapping counts from there, so points fall
    // on the track's own beats: with an offset of 0.3 and a step of 0.25, bar 1.1 snaps to 3 *
    // 0.25 + 0.3 = 1.05.
    const double g = item.anchorBar - item.startBar;
    const double s = juce::jlimit (0.0, item.lengthBars, std::round ((t - g) / step) * step + g);
    // Just under one step, so a point a full step away lies outside it.
    const double tolerance = step * 0.999;

    // First call of a stroke: decides whether it moves an existing point, removes one or draws new
    // ones. Later calls work on the buffer, and the mix stays as it is until the release.
    if (! dotsBuffer.has_value())
    {
        auto points = dotsOf (i, k);
        int grabbed = -1;
        double best = 0.0;
        for (size_t j = 0; j < points.size(); ++j)
        {
            // Both distances are scaled so that 1 is the edge of the grab zone, 7 px sideways. At
            // 70 px per bar that is 0.1 bar. The nearest point inside wins, the earlier one on a
            // tie.
            const double dv = (points[j].gain - value) / (7.0 / 34.0);
            const double db = (points[j].bar - t) / (7.0 / ppb());
            const double sum = dv * dv + db * db;
            if (sum <= 1.0 && (grabbed < 0 || sum < best))
            {
                grabbed = (int) j;
                best = sum;
            }
        }

        if (e.mods.isAltDown())
        {
            if (grabbed >= 0)
            {
                points.erase (points.begin() + grabbed);
                commitDots (i, k, points);
            }
            // Set even when no point was close enough, so Alt never draws. The removal itself is
            // committed at the press, not at the release.
            dotsDone = true;
            return;
        }

        dotsItem = i;
        dotsLane = k;
        if (grabbed >= 0)
        {
            dotsPoint = grabbed;
            dotsPointActive = true;
            dotsDrawing = false;
        }
        else
        {
            StemAutomation lane;
            lane.points = std::move (points);
            // draw returns the index of the point it placed, which later moves within the same
            // snapped position need.
            dotsPoint = lane.draw (s, value, tolerance);
            points = std::move (lane.points);
            dotsPointActive = true;
            dotsDrawing = true;
            dotsLastBar = s;
        }
        dotsBuffer = std::move (points);
    }
    else
    {
        StemAutomation lane;
        lane.points = std::move (*dotsBuffer);
        // While drawing, a new snapped position adds a point. At an unchanged position, or with a
        // grabbed point, the current point is moved instead.
        if (dotsDrawing && s != dotsLastBar)
        {
            const double lo = std::min (s, dotsLastBar), hi = std::max (s, dotsLastBar);
            auto& pts = lane.points;
            // Removes the old points the mouse passed over since the last step, so the stroke
            // replaces what was there: from bar 1 to bar 2, points at 1.25 to 1.75 go and those at
            // both ends stay.
            pts.erase (std::remove_if (pts.begin(), pts.end(),
                                       [&] (const StemAutomation::Point& p) { return p.bar > lo + 1e-6 && p.bar < hi - 1e-6; }),
                       pts.end());
            dotsPoint = lane.draw (s, value, tolerance);
            dotsLastBar = s;
        }
        else
        {
            lane.move (dotsPoint, s, value, tolerance);
        }
        dotsBuffer = std::move (lane.points);
    }

    if (! release)
    {
        // Only this block's area needs redrawing during the stroke.
        repaint (blockRect (i).toNearestIntEdges());
        return;
    }

    // The stroke's state is closed before commitDots, which calls edited(), so nothing set off by
    // that finds a half-finished buffer.
    auto taken = std::move (*dotsBuffer);
    dotsBuffer.reset();
    dotsPointActive = false;
    dotsDrawing = false;
    commitDots (i, k, std::move (taken));
}

void MixTimelineView::Canvas::commitDots (int i, int k, std::vector<StemAutomation::Point> points)
{
    auto* m = controller->mix();
    // The checks are repeated here because menu actions also call this, and by then the mix or the
    // lanes may have changed. The limit on k also guards the access to stemLanes below.
    if (m == nullptr || i < 0 || i >= (int) timeline.items.size() || k < 0 || k >= laneCount (i))
        return;
    const juce::String entryId (timeline.items[(size_t) i].entryId);
    const int e = controller->entryIndex (entryId);
    if (e < 0)
        return;
    auto& entry = m->entries[(size_t) e];

    if (const auto p = paramOf (i, k))
    {
        // Clearing a lane passes an empty list and is not counted as drawing.
        if (! points.empty())
        {
            juce::NamedValueSet params;
            params.set ("lane", juce::String (orvantis::paramRawValue (*p)));
            Analytics::event ("automation_draw", params);
        }
        entry.automation[*p] = StemAutomation (std::move (points));
        // Drops lanes without points, so a cleared lane leaves no entry in the map. erase returns
        // the following element, which keeps the loop valid.
        for (auto it = entry.automation.begin(); it != entry.automation.end();)
            it = it->second.points.empty() ? entry.automation.erase (it) : std::next (it);
    }
    else
    {
        // Changes one lane in a copy and hands the whole map to setAutomation, so the other stems
        // keep their points.
        auto lanes = entry.stemAutomation;
        lanes[stemLanes[(size_t) i][(size_t) k]] = StemAutomation (std::move (points));
        entry.setAutomation (lanes);
    }

    controller->selectTrack (entryId);
    controller->edited();
}

void MixTimelineView::Canvas::toggleParam (int i, AutoParam param)
{
    if (i < 0 || i >= (int) timeline.items.size())
        return;
    const juce::String entryId (timeline.items[(size_t) i].entryId);
    // Starts from the same default as rebuild, then stores the full set: switching on the filter
    // for an entry without a choice stores volume, pan and filter.
    std::set<AutoParam> shown { AutoParam::volume, AutoParam::pan };
    if (auto it = controller->shownLanes.find (entryId); it != controller->shownLanes.end())
        shown = it->second;

    const bool adding = shown.count (param) == 0;
    if (adding)
        shown.insert (param);
    else
        shown.erase (param);
    controller->shownLanes[entryId] = shown;
    // A newly shown lane would be invisible in a folded block, so the block is unfolded. Hiding a
    // lane leaves the folding as it is.
    if (adding)
        controller->expandedEntries.insert (entryId);
    if (controller->onViewChanged)
        controller->onViewChanged();
}

//==============================================================================
std::vector<MixTimelineView::Canvas::MenuEntry> MixTimelineView::Canvas::blockMenuEntries (int i, float mouseX)
{
    // Built as plain data and shown separately by showMenu. An empty list means there is no menu,
    // as when the item has no track.
    std::vector<MenuEntry> entries;
    const auto* t = trackOf (i);
    if (t == nullptr || ! zoomUsable())
        return entries;

    const auto& item = timeline.items[(size_t) i];
    const juce::String entryId (item.entryId);
    const juce::String trackId = t->id;
    // The bar under the mouse, then its distance from the downbeat: bar 20.4 with the anchor at 12
    // gives 8.4.
    const double m = mouseX / ppb() + timeline.originBar;
    const double fromDownbeat = m - item.anchorBar;
    const bool hasBpm = t->bpm.has_value();
    // The menu is asynchronous, so its actions may run after the canvas is gone. The safe pointer
    // is then null and the action does nothing; ids are captured by value for the same reason.
    juce::Component::SafePointer<Canvas> safe (this);
    auto* ctl = controller;

    const auto add = [&] (juce::String text, bool enabled, std::function<void()> action)
    {
        MenuEntry entry;
        entry.text = std::move (text);
        entry.enabled = enabled;
        entry.action = [safe, action = std::move (action)] { if (safe != nullptr) action(); };
        entries.push_back (std::move (entry));
    };
    const auto separator = [&] { MenuEntry s; s.separator = true; entries.push_back (s); };

    add (juce::String::fromUTF8 ("Edit beat grid\xe2\x80\xa6"), true, [ctl, trackId]
    {
        auto& app = ctl->appState;
        app.setScreen (Screen::Library);
        // Get Info opens once the library screen is in front.
        juce::MessageManager::callAsync ([&app, trackId]
        {
            if (app.onShowTrackInfo)
                app.onShowTrackInfo (trackId);
        });
    });
    const bool resettable = t->detectedFirstBeat.has_value() && std::abs (*t->detectedFirstBeat - t->firstBeat) > 1e-6;
    add ("Reset beat grid to the detected beat", resettable, [this, i] { resetGrid (i); });
    separator();

    const int splitBar = (int) std::lround (fromDownbeat);
    add ("Split here (bar " + juce::String (splitBar + 1) + ")", hasBpm, [ctl, entryId, splitBar]
    {
        // An empty result means nothing was split, so no edit is reported.
        if (ctl->splitEntry (entryId, splitBar).isNotEmpty())
            ctl->edited();
    });

    MenuEntry twice;
    twice.text = "Play twice";
    twice.enabled = hasBpm;
    for (int n : { 1, 2, 4, 8, 16 })
    {
        // Groups are aligned to multiples of n from the downbeat. At 8.4 the 4-bar choice starts
        // at 8 and reads bars 9-12, and the 16-bar choice starts at 0 and reads bars 1-16. floor
        // keeps this right ahead of the downbeat as well.
        const double start = n * std::floor (fromDownbeat / n);
        MenuEntry sub;
        sub.text = juce::String (n) + (n == 1 ? " bar" : " bars") + " (bars " + juce::String ((int) start + 1) + "-"
                   + juce::String ((int) start + n) + ")";
        // These entries are built without add, so they check the safe pointer themselves.
        sub.action = [safe, ctl, entryId, start, n] { if (safe != nullptr) ctl->repeatBars (entryId, start, n); };
        twice.submenu.push_back (std::move (sub));
    }
    entries.push_back (std::move (twice));

    // The first block has no transition leading into it.
    if (i > 0)
        add ("Mix in so the drop lands at the end of the transition", hasBpm, [ctl, entryId]
        {
            if (! ctl->lineUpDrop (entryId))
                AppState::showError ("Couldn't find a drop in this track (it needs a beat grid and a clear breakdown or intro).");
        });

    // True when the cut-in lies after the block's start or the block ends after its cut-out. The
    // slack of 1e-6 bar keeps rounding from enabling the item.
    const bool cut = item.cutInBar > item.startBar + 1e-6 || item.startBar + item.lengthBars - 1e-6 > item.cutOutBar;
    add ("Play the whole track (undo split / cue in / out)", cut, [ctl, entryId]
    {
        auto* mix = ctl->mix();
        // Looked up when the action runs, because the entry may have moved or been removed while
        // the menu was open.
        const int e = ctl->entryIndex (entryId);
        if (mix == nullptr || e < 0)
            return;
        auto& entry = mix->entries[(size_t) e];
        entry.cueIn.reset();
        entry.cueOut.reset();
        entry.joined = false;
        ctl->edited();
    });
    separator();

    MenuEntry lanes;
    lanes.text = "Automation lanes";
    std::set<AutoParam> shown { AutoParam::volume, AutoParam::pan };
    if (auto it = controller->shownLanes.find (entryId); it != controller->shownLanes.end())
        shown = it->second;
    // Indexed by the numeric value of AutoParam, so the order and number of names must follow the
    // enum.
    static const char* names[] = { "Volume", "Pan", "Filter", "Echo", "Reverb", "Crush" };
    for (auto p : orvantis::allParams)
    {
        const auto lane = item.automation.find (p);
        const bool hasPoints = lane != item.automation.end() && ! lane->second.points.empty();
        MenuEntry sub;
        sub.text = juce::String (names[(int) p]) + (hasPoints ? " (has dots)" : "");
        // A lane with points stays visible whatever the stored choice says, so it is ticked and
        // cannot be switched off until its points are cleared.
        sub.enabled = ! hasPoints;
        sub.ticked = hasPoints || shown.count (p) > 0;
        sub.action = [safe, i, p] { if (safe != nullptr) safe->toggleParam (i, p); };
        lanes.submenu.push_back (std::move (sub));
    }
    entries.push_back (std::move (lanes));
    return entries;
}

std::vector<MixTimelineView::Canvas::MenuEntry> MixTimelineView::Canvas::laneMenuEntries (int i, int k)
{
    std::vector<MenuEntry> entries;
    if (i < 0 || k < 0 || k >= laneCount (i))
        return entries;
    const auto param = paramOf (i, k);
    const auto points = dotsOf (i, k);
    // A stem lane without points has nothing to clear and cannot be hidden from here, so it gets
    // no menu. A parameter lane still offers to be hidden.
    if (! param.has_value() && points.empty())
        return entries;

    juce::Component::SafePointer<Canvas> safe (this);
    const auto name = laneName (i, k);
    MenuEntry clear;
    clear.text = "Clear " + name + " dots";
    clear.enabled = ! points.empty();
    // An empty list removes the lane's automation; commitDots checks the indices again when this
    // runs.
    clear.action = [safe, i, k] { if (safe != nullptr) safe->commitDots (i, k, {}); };
    entries.push_back (std::move (clear));

    if (param.has_value())
    {
        MenuEntry hide;
        hide.text = "Hide the " + name + " lane";
        hide.action = [safe, i, p = *param] { if (safe != nullptr) safe->toggleParam (i, p); };
        entries.push_back (std::move (hide));
    }
    return entries;
}

void MixTimelineView::Canvas::showMenu (std::vector<MenuEntry> entries)
{
    if (entries.empty())
        return;

    // A named std::function because the lambda calls itself for submenus. Capturing by reference
    // is fine, as the menu is fully built before this function returns; only its display is
    // asynchronous.
    const std::function<juce::PopupMenu (const std::vector<MenuEntry>&)> build = [&] (const std::vector<MenuEntry>& list)
    {
        juce::PopupMenu menu;
        for (const auto& entry : list)
        {
            if (entry.separator)
                menu.addSeparator();
            else if (! entry.submenu.empty())
                menu.addSubMenu (entry.text, build (entry.submenu), entry.enabled);
            else
            {
                juce::PopupMenu::Item item (entry.text);
                item.setEnabled (entry.enabled).setTicked (entry.ticked).setAction (entry.action);
                menu.addItem (std::move (item));
            }
        }
        return menu;
    };
    build (entries).showMenuAsync (juce::PopupMenu::Options().withMousePosition());
}

void MixTimelineView::Canvas::blockMenu (int i)
{
    // Uses the position of the last mouseMove to decide which bar the split and repeat items refer
    // to.
    showMenu (blockMenuEntries (i, mousePos.x));
}

void MixTimelineView::Canvas::clearDotsMenu (int i, int k)
{
    showMenu (laneMenuEntries (i, k));
}

//==============================================================================
void MixTimelineView::Canvas::simulate (juce::Point<float> from, juce::Point<float> to)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    // Rounded to whole pixels, and a drag is sent only if the rounded points differ. The three
    // handlers are called directly, in the order of a real press, drag and release.
    const auto a = from.roundToInt().toFloat(), b = to.roundToInt().toFloat();
    const auto event = [&] (juce::Point<float> at, bool dragged)
    {
        return juce::MouseEvent (source, at, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f,
                                 0.0f, 0.0f, this, this, now, a, now, 1, dragged);
    };
    // Without modifiers, so the press is never taken for a menu click.
    mouseDown (juce::MouseEvent (source, a, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, this, this, now, a, now, 1, false));
    if (b != a)
        mouseDrag (event (b, true));
    mouseUp (juce::MouseEvent (source, b, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, this, this, now, a, now, 1, b != a));
}

void MixTimelineView::Canvas::simulateDraw (int i, int k, double bar1, double value1, double bar2, double value2,
                                            juce::ModifierKeys modifiers)
{
    const auto r = stemLaneRect (i, k);
    // An empty rectangle also stands for an invalid item or lane and for a folded block, so the
    // access to items below is within range.
    if (r.getWidth() <= 0 || r.getHeight() <= 0)
        return;
    const auto& item = timeline.items[(size_t) i];
    const auto at = [&] (double bar, double value)
    {
        // The reverse of the mapping in editDots: bars count from the block's start, and value 1
        // lies 3 px below the lane's top, 0.5 at 17 px and 0 at 31 px.
        return juce::Point<float> ((float) ((bar + item.startBar - timeline.originBar) * ppb()),
                                   (float) (r.getY() + 3.0 + (1.0 - value) * 28.0));
    };
    const auto p1 = at (bar1, value1), p2 = at (bar2, value2);
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    const auto event = [&] (juce::Point<float> pos, bool dragged)
    {
        // The given modifiers go into each event, so the finer Ctrl step and the Alt removal can
        // be played as well.
        return juce::MouseEvent (source, pos.roundToInt().toFloat(), modifiers, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, this, this,
                                 now, p1.roundToInt().toFloat(), now, 1, dragged);
    };

    mouseDown (event (p1, false));
    // Eight steps rather than one jump, so that drawing passes through positions in between and
    // places points along the way.
    if (p2 != p1)
        for (int j = 1; j <= 8; ++j)
            mouseDrag (event (p1 + (p2 - p1) * ((float) j / 8.0f), true));
    mouseUp (event (p2, p2 != p1));
}
