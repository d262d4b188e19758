// The timeline canvas's coordinate model: rows, blocks, lanes, bands, handles,
// grid lines and the hit test every gesture and tooltip starts from.

#include "screens/mixeditor/MixTimelineView.h"

#include "screens/mixeditor/MixEditorController.h"

#include <cmath>

using orvantis::AutoParam;

namespace
{
    // Vertical layout in pixels. The drawn rectangles, the row heights and the hit test share
    // these values, so changing one moves the blocks and their click zones together.
    constexpr float rulerHeight = 24.0f;
    constexpr float collapsedRow = 74.0f;
    constexpr float laneStep = 38.0f;
    constexpr float blockBase = 72.0f;
    constexpr float minBlockWidth = 40.0f;
    constexpr size_t maxGridLines = 20000;

    bool rectContains (juce::Rectangle<float> r, juce::Point<float> p)
    {
        // Left and top edges belong to the rectangle, right and bottom do not, so touching
        // rectangles never both claim a point. The empty rectangle returned for a bad index
        // contains no point at all.
        return r.getX() <= p.x && p.x < r.getRight() && r.getY() <= p.y && p.y < r.getBottom();
    }
}

// Stores the address only, so the controller has to outlive the canvas.
MixTimelineView::Canvas::Canvas (MixEditorController& c) : controller (&c) {}

MixTimelineView::Canvas::~Canvas() = default;

double MixTimelineView::Canvas::ppb() const
{
    // Read from the controller on each call, so a new zoom takes effect in the coordinates without
    // a rebuild.
    return controller->pixelsPerBar;
}

bool MixTimelineView::Canvas::zoomUsable() const
{
    // A zoom that is not a finite positive number is never divided by.
    const double z = ppb();
    return std::isfinite (z) && z > 0.0;
}

double MixTimelineView::Canvas::xOfBar (double bar) const
{
    // With originBar -2 and 10 px per bar, bar 3 lies at x = 50. The way back is x / ppb() +
    // originBar, which needs a usable zoom.
    return (bar - timeline.originBar) * ppb();
}

bool MixTimelineView::Canvas::isExpanded (int item) const
{
    if (item < 0 || item >= (int) timeline.items.size())
        return false;
    // Expansion is stored by entry id in the controller, not by index, so it survives rebuilds and
    // reordering.
    return controller->expandedEntries.count (juce::String (timeline.items[(size_t) item].entryId)) > 0;
}

int MixTimelineView::Canvas::laneCount (int item) const
{
    // Lanes are numbered with the stems first and the parameters after them. A collapsed block can
    // still count its stems here, so code that needs visible lanes also asks isExpanded.
    if (item < 0 || item >= (int) stemLanes.size() || item >= (int) paramLanes.size())
        return 0;
    return (int) (stemLanes[(size_t) item].size() + paramLanes[(size_t) item].size());
}

void MixTimelineView::Canvas::rebuild()
{
    // Takes a fresh snapshot for everything below. stemLanes and paramLanes receive one element
    // per item, in item order, so one index serves all three; they must be refilled together.
    timeline = controller->timeline();

    stemLanes.clear();
    paramLanes.clear();
    for (const auto& item : timeline.items)
    {
        const juce::String entryId (item.entryId);
        stemLanes.push_back (controller->stemsOf (entryId));

        std::vector<AutoParam> params;
        if (controller->expandedEntries.count (entryId) > 0)
        {
            // Volume and pan are the default for an entry that has no stored choice; a stored set
            // replaces the default entirely, even when it is empty.
            std::set<AutoParam> shown { AutoParam::volume, AutoParam::pan };
            if (auto it = controller->shownLanes.find (entryId); it != controller->shownLanes.end())
                shown = it->second;
            for (auto p : orvantis::allParams)
            {
                const auto lane = item.automation.find (p);
                const bool hasPoints = lane != item.automation.end() && ! lane->second.points.empty();
                // A lane that holds points is listed even when it is switched off, so automation
                // in effect never disappears from an expanded block. Lanes follow the order of
                // allParams, not the order in which they were switched on.
                if (shown.count (p) > 0 || hasPoints)
                    params.push_back (p);
            }
        }
        paramLanes.push_back (std::move (params));
    }

    // Runs after the lane lists are complete, because laneCount reads them. The expanded block
    // with the most lanes sets the height of its row: 3 lanes give 38 * 3 + 6 + 74 = 194, and a
    // row without expanded lanes stays at 74.
    for (int row = 0; row < 2; ++row)
    {
        int lanes = 0;
        for (int i = 0; i < (int) timeline.items.size(); ++i)
            if (timeline.items[(size_t) i].lane == row && isExpanded (i))
                lanes = std::max (lanes, laneCount (i));
        rowHeights[(size_t) row] = lanes > 0 ? laneStep * (float) lanes + 6.0f + collapsedRow : collapsedRow;
    }
}

juce::Rectangle<float> MixTimelineView::Canvas::blockRect (int i) const
{
    if (i < 0 || i >= (int) timeline.items.size())
        return {};
    const auto& item = timeline.items[(size_t) i];
    const float x = (float) xOfBar (item.startBar);
    // Row 0 starts 3 px below the ruler. The other row is pushed down by the height of row 0: with
    // that row collapsed it starts at 6 + 74 + 24 = 104.
    const float y = item.lane == 0 ? 27.0f : 6.0f + rowHeights[0] + rulerHeight;
    // A short block is drawn wider than its bars so that it can still be grabbed: 1 bar at 10 px
    // per bar is 40 px wide. Its right edge is therefore not always its end in time.
    const float w = std::max (minBlockWidth, (float) (item.lengthBars * ppb()));
    const float h = isExpanded (i) ? blockBase + laneStep * (float) laneCount (i) : blockBase;
    return { x, y, w, h };
}

juce::Rectangle<float> MixTimelineView::Canvas::stemLaneRect (int i, int k) const
{
    if (i < 0 || i >= (int) timeline.items.size() || ! isExpanded (i) || k < 0 || k >= laneCount (i))
        return {};
    const auto b = blockRect (i);
    // Lanes are 34 px high in steps of 38, leaving 4 px between them. A 40 px block leaves 28 px
    // of lane width after the 6 px margins.
    return { b.getX() + 6.0f, b.getY() + 70.0f + laneStep * (float) k, std::max (b.getWidth() - 12.0f, 0.0f), 34.0f };
}

juce::Rectangle<float> MixTimelineView::Canvas::bandRect (int r) const
{
    if (r < 0 || r >= (int) timeline.regions.size())
        return {};
    // The band spans both rows and the 6 px between them, 154 px when both are collapsed,
    // whichever rows its two tracks are on.
    const auto& region = timeline.regions[(size_t) r];
    const float x = (float) xOfBar (region.startBar);
    const float w = (float) ((double) region.bars * ppb());
    return { x, rulerHeight, w, rowHeights[0] + rowHeights[1] + 6.0f };
}

juce::Rectangle<int> MixTimelineView::Canvas::wantedSize (int visibleWidth, int visibleHeight) const
{
    int width = visibleWidth;
    if (zoomUsable())
    {
        // Leaves 8 bars of free space after the end: 100 bars from origin 0 at 10 px per bar want
        // 1080 px. The cap is applied before the cast, as a double beyond the int range cannot be
        // converted.
        const double wanted = std::ceil ((timeline.totalBars() - timeline.originBar + 8.0) * ppb());
        if (std::isfinite (wanted))
            width = std::max ((int) std::min (wanted, 1.0e7), visibleWidth);
    }
    const int height = std::max ((int) (rulerHeight + rowHeights[0] + rowHeights[1] + 12.0f), visibleHeight);
    return { 0, 0, width, height };
}

orvantis::Track* MixTimelineView::Canvas::trackOf (int i) const
{
    auto* m = controller->mix();
    if (m == nullptr || i < 0 || i >= (int) timeline.items.size())
        return nullptr;
    // Goes from the item through its entry id to the mix. The timeline is a snapshot, so the entry
    // may have left the mix since; the index is then negative and the result null. The pointer
    // leads into the library, and gestures edit the track through it.
    const int e = controller->entryIndex (juce::String (timeline.items[(size_t) i].entryId));
    if (e < 0)
        return nullptr;
    return controller->library.track (m->entries[(size_t) e].track);
}

std::vector<orvantis::BeatMarkers::Line> MixTimelineView::Canvas::gridLines (int i) const
{
    std::vector<orvantis::BeatMarkers::Line> lines;
    const auto* t = trackOf (i);
    // Written as a negated comparison so that a NaN tempo is refused along with zero and negative
    // ones.
    if (t == nullptr || ! t->bpm.has_value() || ! (*t->bpm > 0.0) || ! zoomUsable())
        return lines;
    const auto& item = timeline.items[(size_t) i];
    if (! (item.lengthBars > 0.0))
        return lines;

    const double z = ppb();
    // Picks the finest spacing that leaves at least 6 px between lines: 24 px per bar gives
    // quarter bars, 10 gives bars, 2 gives every 4 bars, 0.5 gives every 16. At 0.3 even 16 bars
    // are only 4.8 px, so no lines are made.
    double step;
    if (0.25 * z >= 6.0)
        step = 0.25;
    else if (z >= 6.0)
        step = 1.0;
    else if (4.0 * z >= 6.0)
        step = 4.0;
    else if (16.0 * z >= 6.0)
        step = 16.0;
    else
        return lines;

    // While a flag is dragged the lines move by the preview shift without the track being changed.
    // A bar lasts 240 / BPM seconds, so 0.5 s at 120 BPM moves them by 0.25 bar.
    double base = item.anchorBar;
    if (gridDrag.active && gridDrag.item == i)
        base += gridDrag.deltaSeconds * item.trackBPM / 240.0;

    const double start = item.startBar, end = item.startBar + item.lengthBars;
    // Index of the first line at or after the block's start, counted from the anchor: start 0,
    // base 1.3 and step 1 give ceil(-1.3) = -1, a line at 0.3. The small slack keeps a line that
    // falls exactly on the start despite rounding.
    const double u0 = std::ceil ((start - base) / step - 1e-9);
    // A value that is not finite would never pass the end test in the loop below.
    if (! std::isfinite (u0) || base + u0 * step > end + 1e-9)
        return lines;

    for (double u = u0;; u += 1.0)
    {
        // Computed from the index instead of adding up steps, so rounding errors do not pile up
        // along a long block.
        const double v = base + u * step;
        if (v > end + 1e-9)
            break;
        const double rel = v - base;
        orvantis::BeatMarkers::Line line;
        line.bar = v;
        // Whole distances from the anchor are bar lines. Beats share the number of the bar they
        // are in: 2.25 gives 2, and -0.75, ahead of the anchor, gives -1. The slack makes
        // 2.9999999 count as 3.
        line.isBar = std::abs (rel - std::round (rel)) < 1e-6;
        line.number = (int) std::floor (rel + 1e-6);
        lines.push_back (line);
        if (lines.size() > maxGridLines)
            break;
    }
    return lines;
}

int MixTimelineView::Canvas::topmostBlockAt (juce::Point<float> p) const
{
    // Searched from the back, so the later item wins where two blocks overlap.
    for (int i = (int) timeline.items.size() - 1; i >= 0; --i)
        if (rectContains (blockRect (i), p))
            return i;
    return -1;
}

MixTimelineView::Canvas::Hit MixTimelineView::Canvas::hitAt (juce::Point<float> p) const
{
    // The order of the tests is the priority: ruler, transition handles, downbeat flags, lanes,
    // bands, blocks. Moving a test changes what a press does wherever zones overlap.
    Hit hit;
    if (p.y < rulerHeight)
    {
        hit.kind = ruler;
        return hit;
    }

    const auto& regions = timeline.regions;
    const float rowsHeight = rowHeights[0] + rowHeights[1] + 6.0f;

    // Handles: the later region wins where zones overlap.
    if (! regions.empty())
    {
        // Top of the handle zone, around the middle of the two rows: with both collapsed it is 77
        // + 24 - 20 = 81. The zone is 40 px high and 13 px wide, centred on the end of the band.
        const float h = rowsHeight * 0.5f + rulerHeight - 18.0f - 2.0f;
        if (p.y >= h)
        {
            for (int r = (int) regions.size() - 1; r >= 0; --r)
            {
                const auto& region = regions[(size_t) r];
                const float end = (float) xOfBar (region.startBar) + (float) ((double) region.bars * ppb());
                if (end - 6.5f <= p.x && p.x < end + 6.5f && p.y < h + 40.0f)
                {
                    hit.kind = transitionHandle;
                    hit.index = r;
                    return hit;
                }
            }
        }
    }

    const int n = topmostBlockAt (p);

    // Downbeat flags of the topmost block.
    if (n >= 0)
    {
        const auto b = blockRect (n);
        for (const auto& line : gridLines (n))
        {
            // Below 20 px per bar only flag 0 reacts, as the 16 px zones of neighbouring bars
            // would run into each other.
            if (! line.isBar || ! (line.number == 0 || ppb() >= 20.0))
                continue;
            // The zone is wider than the flag by a margin. It starts 8 px left of the line and 23
            // px below the block's top: a block at y = 27 has its flags hit from 50 to 65.
            const float xf = (float) xOfBar (line.bar) - 5.0f - 3.0f;
            const float yf = b.getY() + 26.0f - 3.0f;
            if (xf <= p.x && p.x < xf + 16.0f && yf <= p.y && p.y < yf + 15.0f)
            {
                hit.kind = gridFlag;
                hit.index = hit.block = n;
                hit.line = line.number;
                return hit;
            }
        }

        for (int k = 0; k < laneCount (n); ++k)
        {
            // For a collapsed block stemLaneRect returns an empty rectangle, so this loop finds
            // nothing even when laneCount is above zero.
            if (rectContains (stemLaneRect (n, k), p))
            {
                hit.kind = lane;
                hit.index = n;
                hit.lane = k;
                return hit;
            }
        }
    }

    // Band bodies: the earlier region wins; a block's top 22 px belong to the block.
    for (int r = 0; r < (int) regions.size(); ++r)
    {
        const auto& region = regions[(size_t) r];
        const float x0 = (float) xOfBar (region.startBar);
        if (! (x0 <= p.x && p.x < x0 + (float) (ppb() * region.bars) && p.y < rowsHeight + rulerHeight))
            continue;
        if (n >= 0 && ! (p.y > blockRect (n).getY() + 22.0f))
            continue;
        hit.kind = transition;
        hit.index = r;
        // The block underneath is kept as well, -1 if there is none, because dragging a band moves
        // that block while a click selects the transition.
        hit.block = n;
        return hit;
    }

    if (n >= 0)
    {
        hit.kind = block;
        hit.index = hit.block = n;
    }
    return hit;
}

std::optional<AutoParam> MixTimelineView::Canvas::paramOf (int i, int k) const
{
    if (i < 0 || i >= (int) stemLanes.size() || i >= (int) paramLanes.size())
        return std::nullopt;
    // With 4 stems, lane 5 is the second parameter. A negative k also ends here, being below any
    // stem count.
    const int stems = (int) stemLanes[(size_t) i].size();
    if (k < stems)
        return std::nullopt;
    const auto& params = paramLanes[(size_t) i];
    if (k - stems >= (int) params.size())
        return std::nullopt;
    return params[(size_t) (k - stems)];
}

juce::String MixTimelineView::Canvas::laneName (int i, int k) const
{
    if (i < 0 || i >= (int) stemLanes.size() || k < 0)
        return {};
    // Uses the numbering of laneCount: stems first, then whatever paramOf finds. A lane that does
    // not exist gives an empty name.
    const auto& stems = stemLanes[(size_t) i];
    if (k < (int) stems.size())
    {
        switch (stems[(size_t) k])
        {
            case orvantis::StemKind::vocals: return "Vox";
            case orvantis::StemKind::drums:  return "Drums";
            case orvantis::StemKind::bass:   return "Bass";
            case orvantis::StemKind::guitar: return "Guitar";
            case orvantis::StemKind::piano:  return "Piano";
            case orvantis::StemKind::other:
            default:                         return "Other";
        }
    }
    const auto p = paramOf (i, k);
    if (! p.has_value())
        return {};
    switch (*p)
    {
        case AutoParam::pan:    return "Pan";
        case AutoParam::filter: return "Filter";
        case AutoParam::echo:   return "Echo";
        case AutoParam::reverb: return "Reverb";
        case AutoParam::crush:  return "Crush";
        case AutoParam::volume:
        default:                return "Volume";
    }
}
