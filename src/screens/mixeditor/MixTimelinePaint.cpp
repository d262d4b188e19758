// Painting of the timeline canvas: ruler, transition bands, blocks with their
// title, waveform, lanes, grid lines and flags, labels and handles, and the
// canvas tooltips. Everything is bounded by the clip.

#include "screens/mixeditor/MixTimelineView.h"

#include "library/TransitionSpec.h"
#include "screens/mixeditor/MixEditorController.h"
#include "ui/Theme.h"

#include <cmath>

using orvantis::AutoParam;

namespace
{
    // Row 0 takes the deck A colour and every other value takes deck B, so a lane number needs no
    // range check before it is passed in.
    juce::Colour rowColour (int row) { return row == 0 ? Theme::deckA : Theme::deckB; }

    juce::String presetName (orvantis::TransitionPreset p)
    {
        switch (p)
        {
            case orvantis::TransitionPreset::blend:    return "Blend";
            case orvantis::TransitionPreset::vocalOut: return "Vocal out";
            case orvantis::TransitionPreset::drumSwap: return "Drum swap";
            case orvantis::TransitionPreset::echoOut:  return "Echo out";
            case orvantis::TransitionPreset::cut:      return "Cut";
            // Shares the default branch, so a preset value without its own case is labelled "Bass
            // swap" too.
            case orvantis::TransitionPreset::bassSwap:
            default:                                   return "Bass swap";
        }
    }

    // Gives an automation lane its colour; paintLane uses it for the fill, curve, dots and name.
    // Filter has the same colour as the blocks in row 1, and a parameter without its own case
    // falls back to white like volume.
    juce::Colour paramColour (AutoParam p)
    {
        switch (p)
        {
            case AutoParam::pan:    return Theme::transport;
            case AutoParam::filter: return Theme::deckB;
            case AutoParam::echo:   return Theme::fx;
            case AutoParam::reverb: return juce::Colour (0xffb48cffu);
            case AutoParam::crush:  return Theme::ledRed;
            case AutoParam::volume:
            default:                return juce::Colours::white;
        }
    }

    // The value at which a parameter counts as having no effect: full for volume, centred for pan
    // and filter, zero for the rest. paintLane draws its dashed line here and uses it as the
    // lane's value before the first point.
    double neutralLevel (AutoParam p)
    {
        switch (p)
        {
            case AutoParam::volume: return 1.0;
            case AutoParam::pan:
            case AutoParam::filter: return 0.5;
            default:                return 0.0;
        }
    }

    /** "+24 ms" or "−24 ms" (U+2212) for a grid shift. */
    juce::String shiftText (double seconds)
    {
        // The sign is added separately because the number is formatted from the absolute value.
        // For -0.0236 s, 23.6 rounds to 24 and the result is "−24 ms"; a shift of exactly 0 reads
        // "+0 ms".
        const auto sign = seconds < 0 ? juce::String::fromUTF8 ("\xe2\x88\x92") : juce::String ("+");
        return sign + juce::String ((int) std::lround (std::abs (seconds) * 1000.0)) + " ms";
    }
}

// Paints back to front: ruler, bands, blocks, then the labels and handles that must stay visible
// on top of the blocks. Changing the order of the passes changes what covers what.
void MixTimelineView::Canvas::paint (juce::Graphics& g)
{
    // The ruler divides the canvas width and the clip position by the zoom and converts the
    // results to int, which has no defined result for an infinite or NaN value.
    if (! zoomUsable())
        return;  // nothing sensible to draw at a zoom of 0, below 0 or not a number

    const auto clip = g.getClipBounds();
    const double z = ppb();
    // Both rows plus the 6 px between them, without the 24 px ruler above. Positions measured from
    // the canvas top therefore add 24 themselves.
    const float rowsHeight = rowHeights[0] + rowHeights[1] + 6.0f;

    // 1. Ruler.
    if (clip.getY() < 24)
    {
        // Numbers get sparser as bars get narrower, so that each has room for its 40 px text. At 8
        // px per bar every 8th bar is numbered, 64 px apart; at 16 px per bar every 4th, again 64
        // px apart.
        const int interval = z < 8.0 ? 16 : (z < 16.0 ? 8 : 4);
        g.setFont (Theme::font (9.0f, Theme::Weight::ExtraBold));
        const int originBar = (int) timeline.originBar;
        const int last = (int) std::ceil (getWidth() / z);
        // Begins one bar before the one at the clip's left edge, but not before the canvas itself.
        // With the clip at x 250 and 20 px per bar, 12.5 truncates to 12 and the loop starts at
        // 11.
        for (int k = std::max (0, (int) (clip.getX() / z) - 1); k <= last && k * z <= clip.getRight() + 1; ++k)
        {
            const float x = (float) (k * z);
            // k counts from the canvas's left edge, bar from the start of the mix's numbering.
            // Testing bar keeps the numbers on the same bars when the origin changes: with an
            // origin of 6 and an interval of 4, k = 2 is bar 8, shown as 9.
            const int bar = originBar + k;
            if (bar % interval == 0)
            {
                g.setColour (Theme::label.withAlpha (0.6f));
                g.fillRect (x, 8.0f, 1.0f, 14.0f);
                g.setColour (Theme::labelDim);
                g.drawText (juce::String (bar + 1), juce::Rectangle<float> (x + 3.0f, 2.0f, 40.0f, 11.0f),
                            juce::Justification::centredLeft, false);
            }
            else
            {
                g.setColour (Theme::label.withAlpha (0.25f));
                g.fillRect (x, 16.0f, 1.0f, 6.0f);
            }
        }
    }

    // 2. Transition bands under the blocks.
    for (int r = 0; r < (int) timeline.regions.size(); ++r)
    {
        const auto& region = timeline.regions[(size_t) r];
        // A region without length has no band. The label pass below applies the same test, so such
        // a region gets no label or handle either.
        if (region.bars <= 0)
            continue;
        const auto band = bandRect (r);
        if (! band.toNearestIntEdges().intersects (clip))
            continue;
        // Selection is compared by the region's fromEntry id, not by its index r, so it does not
        // depend on the region's position in the list.
        const bool selected = juce::String (region.fromEntry) == controller->selectedTransition;
        g.setColour (Theme::transport.withAlpha (selected ? 0.2f : 0.08f));
        g.fillRoundedRectangle (band, 8.0f);

        juce::Path outline;
        // Inset by half of the 1.5 px stroke so that the dashes stay inside the band. The y is the
        // 24 px ruler plus that half stroke, and the sizes are held at 0 for very narrow bands.
        outline.addRoundedRectangle (band.getX() + 0.75f, 24.75f, std::max (band.getWidth() - 1.5f, 0.0f),
                                     std::max (band.getHeight() - 1.5f, 0.0f), 8.0f);
        juce::Path dashed;
        const float dashes[] = { 5.0f, 4.0f };
        // createDashedStroke returns the dashes as closed shapes, so the result is filled and not
        // stroked again.
        juce::PathStrokeType (1.5f).createDashedStroke (dashed, outline, dashes, 2);
        g.setColour (Theme::transport);
        g.fillPath (dashed);
    }

    // 3. Blocks, later items over earlier ones.
    for (int i = 0; i < (int) timeline.items.size(); ++i)
    {
        const auto b = blockRect (i);
        if (! b.toNearestIntEdges().intersects (clip))
            continue;
        const auto& item = timeline.items[(size_t) i];
        const double start = item.startBar, end = item.startBar + item.lengthBars;
        // The 1e-6 bar tolerance here and in cutOut keeps rounding noise from marking an uncut
        // block as cut. A block starting at bar 8 with cutInBar 10 is cut in; one with cutInBar
        // 8.0000001 is not.
        const bool cutIn = item.cutInBar > start + 1e-6;
        const bool cutOut = end - 1e-6 > item.cutOutBar;

        if (! cutIn && ! cutOut)
        {
            paintBlock (g, i, clip);
            continue;
        }

        // x0 and x1 bound the part of the block that stays visible. On an uncut side, max or min
        // falls back to the block's own edge, and jlimit keeps both inside the block rectangle.
        const float x0 = juce::jlimit (b.getX(), b.getRight(), (float) xOfBar (std::max (item.cutInBar, start)));
        const float x1 = juce::jlimit (b.getX(), b.getRight(), (float) xOfBar (std::min (item.cutOutBar, end)));
        const bool startCut = x0 > b.getX() + 4.0f;
        // When the start is cut away, paintBlock's title line would be lost with it, so the top 26
        // px are left out here and filled below with a strip that repeats the title at x0.
        // Otherwise the area begins 2 px above the block to keep its outline. A cut of 4 px or
        // less keeps the normal title line.
        const float d = startCut ? 26.0f : -2.0f;
        {
            // The inner scope restores the clip region before the strip and the cut lines are
            // drawn; both reach outside the reduced area.
            juce::Graphics::ScopedSaveState save (g);
            const auto area = juce::Rectangle<float> (x0, b.getY() + d, x1 - x0, b.getHeight() + 40.0f).toNearestInt();
            g.reduceClipRegion (area);
            // paintBlock limits its loops by the clip argument, not by the region set on g, so the
            // reduced area has to be passed in as well.
            paintBlock (g, i, clip.getIntersection (area));
        }

        if (startCut)
        {
            // The cast selects the overload that takes alpha from 0 to 255; the float overload
            // expects 0 to 1. 0x38 is 56, about 22 % opaque.
            g.setColour (rowColour (item.lane).withAlpha ((juce::uint8) 0x38));
            g.fillRect (x0, b.getY(), x1 - x0, 26.0f);
            if (const auto* t = trackOf (i))
            {
                g.setColour (juce::Colours::white);
                g.setFont (Theme::font (12.5f, Theme::Weight::SemiBold));
                g.drawText (t->title, juce::Rectangle<float> (x0 + 8.0f, b.getY() + 4.0f, std::max (x1 - x0 - 16.0f, 0.0f), 18.0f),
                            juce::Justification::centredLeft, true);
            }
        }
        g.setColour (Theme::transport);
        if (cutIn)
            g.fillRect (x0 - 1.0f, b.getY(), 2.0f, b.getHeight());
        if (cutOut)
            g.fillRect (x1 - 1.0f, b.getY(), 2.0f, b.getHeight());
    }

    // 4. Transition labels and handles over the blocks.
    g.setFont (Theme::font (9.0f, Theme::Weight::ExtraBold));
    for (int r = 0; r < (int) timeline.regions.size(); ++r)
    {
        const auto& region = timeline.regions[(size_t) r];
        if (region.bars <= 0)
            continue;
        const auto band = bandRect (r);
        // The label is centred on the band and can be wider than it. A 120 px label on a 20 px
        // band sticks out 50 px on each side, so the test is widened by 60 px to redraw it when
        // only that part is in the clip.
        if (! band.expanded (60.0f, 0.0f).toNearestIntEdges().intersects (clip))
            continue;
        g.setColour (Theme::transport);
        const auto text = presetName (region.spec.preset).toUpperCase() + juce::String::fromUTF8 (" \xc2\xb7 ")
                          + juce::String (region.bars) + " BARS";
        // Measured with the font set before the loop; setting another font inside the loop would
        // change the width without warning.
        const float tw = (float) g.getCurrentFont().getStringWidthFloat (text) + 8.0f;
        g.drawText (text, juce::Rectangle<float> (band.getCentreX() - tw / 2.0f, 24.0f + rowsHeight - 15.0f, tw, 13.0f),
                    juce::Justification::centred, false);
        // The handle straddles the band's right edge, halfway down the two rows.
        g.fillRoundedRectangle (band.getRight() - 2.5f, rowsHeight * 0.5f + 24.0f - 18.0f, 5.0f, 36.0f, 2.5f);
    }
}

// Draws one whole block and leaves cut sides to paint, which narrows the clip beforehand. The item
// leads to a mix entry by id and the entry to a track; if either is not found, nothing is drawn.
void MixTimelineView::Canvas::paintBlock (juce::Graphics& g, int i, juce::Rectangle<int> clip)
{
    auto* m = controller->mix();
    if (m == nullptr || i < 0 || i >= (int) timeline.items.size())
        return;
    const juce::String entryId (timeline.items[(size_t) i].entryId);
    const int e = controller->entryIndex (entryId);
    // A negative index would turn into a huge value in the size_t cast below.
    if (e < 0)
        return;
    const auto* track = controller->library.track (m->entries[(size_t) e].track);
    if (track == nullptr)
        return;

    const auto& item = timeline.items[(size_t) i];
    const auto b = blockRect (i);
    const auto c = rowColour (item.lane);
    const bool selected = entryId == controller->selectedEntry;
    // While a move of this entry is pending its face is drawn slightly fainter, at 85 % of the
    // usual 0.16 alpha.
    const bool beingMoved = controller->pendingMove.has_value() && controller->pendingMove->entryId == entryId;

    // Face and outline.
    g.setColour (c.withAlpha (beingMoved ? 0.136f : 0.16f));
    g.fillRoundedRectangle (b, 9.0f);
    if (selected)
    {
        g.setColour (juce::Colours::white);
        // Inset by half the line width, 1.25 px for the 2.5 px line and 0.75 px for the 1.5 px
        // line below, so that the outline does not spill over the block's edge.
        g.drawRoundedRectangle (b.getX() + 1.25f, b.getY() + 1.25f, std::max (b.getWidth() - 2.5f, 0.0f),
                                std::max (b.getHeight() - 2.5f, 0.0f), 9.0f, 2.5f);
    }
    else
    {
        g.setColour (c.withAlpha ((juce::uint8) 0xd9));
        g.drawRoundedRectangle (b.getX() + 0.75f, b.getY() + 0.75f, std::max (b.getWidth() - 1.5f, 0.0f),
                                std::max (b.getHeight() - 1.5f, 0.0f), 9.0f, 1.5f);
    }

    // Content box with a 6 px margin. Width and height are held at 0, so blocks smaller than the
    // margins do not pass negative sizes on.
    const float ix = b.getX() + 6.0f, iy = b.getY() + 6.0f;
    const float iw = std::max (b.getWidth() - 12.0f, 0.0f), ih = std::max (b.getHeight() - 12.0f, 0.0f);

    // Title line: title, key chip, tempo match.
    const float th = std::min (ih, 16.0f);
    {
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (juce::Rectangle<float> (ix, iy, iw, th).toNearestIntEdges());
        const auto titleFont = Theme::font (12.0f, Theme::Weight::ExtraBold);
        g.setFont (titleFont);
        g.setColour (juce::Colours::white);
        // The title takes the space it needs first, and the chip and tempo share the rest. With iw
        // 300, a 120 px title and a 30 px chip, tw is 122, gap 6 and e6 36, so the tempo text
        // starts 164 px in and has 136 px left. If the title fills the line, gap and e6 drop to 0.
        const float tw = std::min (titleFont.getStringWidthFloat (track->title) + 2.0f, iw);
        g.drawText (track->title, juce::Rectangle<float> (ix, iy, tw, th), juce::Justification::centredLeft, true);
        const float gap = std::min (iw - tw, 6.0f);
        const float cw = Theme::keyChip (g, track->keyText, { ix + tw + gap, iy, 60.0f, th }, juce::Justification::centredLeft);
        if (item.match.has_value())
        {
            const float e6 = std::min (iw - tw - gap, cw + 6.0f);
            g.setFont (Theme::mono (11.0f, Theme::Weight::Regular));
            g.setColour (item.match->inRange ? Theme::label : Theme::ledRed);
            g.drawText (track->bpmText() + juce::String::fromUTF8 (" \xe2\x86\x92 ") + juce::String (item.match->bpm, 1),
                        juce::Rectangle<float> (ix + tw + gap + e6, iy, std::max ((iw - tw - gap) - e6, 0.0f), th),
                        juce::Justification::centredLeft, true);
        }
    }

    // Three-band waveform, one column per pixel.
    const float wy = iy + th + 4.0f;
    // Less than 4 px of free height shows no waveform, and more than 40 px is not used. At full
    // size it ends 66 px below the block's top, 4 px above where the first lane starts.
    const float wh = ih - th - 4.0f < 4.0f ? 0.0f : std::min (ih - th - 4.0f, 40.0f);
    const auto& wave = controller->library.waveform (track->id);
    const int columns = (int) wave.low.size();
    if (columns > 0 && iw >= 1.0f && wh > 0.0f)
    {
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (juce::Rectangle<float> (ix, wy, iw, wh).toNearestIntEdges());
        const float mid = wy + wh / 2.0f;
        const int from = std::max (clip.getX(), (int) std::floor (ix));
        const int to = std::min (clip.getRight(), (int) std::ceil (ix + iw));
        // Drawn in this order with shrinking factors, so that the mids and highs lie over the
        // taller lows. The vectors are held by reference to avoid copying them on each repaint.
        const struct { const std::vector<float>& values; float factor; juce::Colour colour; } bands[] = {
            { wave.low, 0.95f, c.withAlpha ((juce::uint8) 0xe6) },
            { wave.mid, 0.7f, juce::Colours::white.withAlpha ((juce::uint8) 0x8c) },
            { wave.high, 0.45f, Theme::transport.withAlpha ((juce::uint8) 0xcc) },
        };
        for (const auto& band : bands)
        {
            g.setColour (band.colour);
            for (int px = from; px < to; ++px)
            {
                // Maps the pixel's share of the width to a column: with iw 200 and 800 columns, a
                // pixel 50 px in reads column 200. The count comes from the low band, so each band
                // also checks the index against its own size.
                const int col = (int) ((px - ix) / iw * columns);
                if (col < 0 || col >= (int) band.values.size())
                    continue;
                // Full height of the bar, centred on mid. In a 40 px waveform a low value of 0.5
                // gives 40 * 0.5 * 0.95 = 19 px.
                const float height = 2.0f * (wh / 2.0f) * band.values[(size_t) col] * band.factor;
                g.fillRect ((float) px, mid - height / 2.0f, 1.0f, height);
            }
        }
    }

    // Lanes.
    if (isExpanded (i))
    {
        for (int k = 0; k < laneCount (i); ++k)
        {
            // Lanes are 34 px high and repeat every 38 px. The last one that fits is shortened to
            // the content box; once no height is left the loop can stop, because later lanes lie
            // lower still.
            const float yk = b.getY() + 70.0f + 38.0f * (float) k;
            const float laneHeight = std::min (34.0f, iy + ih - yk);
            if (laneHeight <= 0.0f)
                break;
            paintLane (g, i, k, { ix, yk, iw, laneHeight }, clip);
        }
    }

    // Grid lines over waveform and lanes.
    const auto lines = gridLines (i);
    if (! lines.empty())
    {
        juce::Graphics::ScopedSaveState save (g);
        // Starts 20 px down so that the lines do not cross the title line.
        g.reduceClipRegion (juce::Rectangle<float> (ix, iy + 20.0f, iw, std::max (ih - 20.0f, 0.0f)).toNearestIntEdges());
        for (const auto& line : lines)
        {
            // Rounded to a whole pixel so that each line stays one sharp column wide.
            const int x = (int) std::lround (xOfBar (line.bar));
            if (x < clip.getX() - 1 || x > clip.getRight())
                continue;
            const juce::uint8 alpha = ! line.isBar ? 0x12 : (line.number % 4 == 0 ? 0x4c : 0x2b);
            g.setColour (juce::Colours::white.withAlpha (alpha));
            g.fillRect (x, (int) (iy + 20.0f), 1, (int) std::max (ih - 20.0f, 0.0f));
        }
    }

    // Downbeat flags.
    {
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (b.reduced (1.5f).toNearestIntEdges());
        g.setFont (Theme::font (9.0f, Theme::Weight::ExtraBold));
        const float fy = b.getY() + 26.0f;
        for (const auto& line : lines)
        {
            // The first downbeat keeps its flag at every zoom. The others need at least 20 px per
            // bar, which leaves 10 px between the 10 px wide triangles.
            if (! line.isBar || ! (line.number == 0 || ppb() >= 20.0))
                continue;
            const float x = (float) xOfBar (line.bar);
            // The margins cover what is drawn around x: the label ends 97 px to the right, and the
            // triangle reaches 5 px to the left.
            if (x + 100.0f < (float) clip.getX() || x - 6.0f > (float) clip.getRight())
                continue;
            juce::Path flag;
            flag.addTriangle (x - 5.0f, fy, x + 5.0f, fy, x, fy + 9.0f);
            // Only the flag being dragged shows its bar number and the shift so far; line numbers
            // count from 0, hence the + 1.
            const bool dragged = gridDrag.active && gridDrag.item == i && gridDrag.line == line.number;
            const juce::Rectangle<float> labelArea (x + 7.0f, fy - 2.0f, 90.0f, 12.0f);
            if (dragged)
            {
                g.setColour (Theme::fx);
                g.fillPath (flag);
                g.drawText (juce::String (line.number + 1) + "  " + shiftText (gridDrag.deltaSeconds), labelArea,
                            juce::Justification::centredLeft, false);
            }
            else
            {
                g.setColour (juce::Colours::white.withAlpha (line.number == 0 ? 0.95f : 0.55f));
                g.fillPath (flag);
                if (line.number == 0)
                {
                    g.setColour (juce::Colours::white);
                    g.drawText ("1", labelArea, juce::Justification::centredLeft, false);
                }
            }
        }
    }

    // Stem-mix badge: some stem turned down or drawn.
    bool reduced = false;
    // Levels from 0.999 up count as full, so rounding does not bring up the badge. Drawn stem
    // points do, whatever their values.
    for (const auto& [kind, level] : item.stemGains)
        reduced = reduced || level < 0.999;
    for (const auto& [kind, lane] : item.stemAutomation)
        reduced = reduced || ! lane.points.empty();
    if (reduced)
    {
        g.setColour (Theme::fx);
        // Fixed knob positions of a small three-slider icon, as fractions of its 11 px height;
        // they do not reflect the real stem levels. The icon is 13 px wide and ends 6 px from the
        // block's right edge.
        const float q[] = { 0.65f, 0.3f, 0.55f };
        for (int j = 0; j < 3; ++j)
        {
            const float cx = b.getX() + b.getWidth() - 19.0f + ((float) j + 0.5f) * 4.3333335f;
            g.fillRect (cx - 0.6f, b.getY() + 5.0f, 1.2f, 11.0f);
            g.fillRoundedRectangle (cx - 1.7333335f, b.getY() + 5.0f + 11.0f * q[j] - 1.3f, 3.4666667f, 2.6f, 1.0f);
        }
    }
}

// Draws lane k of item i in one of two forms. A lane without a parameter is a stem lane and shows
// the resulting level, transitions included; a parameter lane shows its automation against the
// neutral line. Neither i nor k is checked here, so the caller must pass valid ones.
void MixTimelineView::Canvas::paintLane (juce::Graphics& g, int i, int k, juce::Rectangle<float> area,
                                         juce::Rectangle<int> clip)
{
    const auto& item = timeline.items[(size_t) i];
    const auto param = paramOf (i, k);
    // While dotsBuffer belongs to this lane, its points are drawn in place of those from dotsOf.
    const bool live = dotsBuffer.has_value() && dotsItem == i && dotsLane == k;
    const auto points = live ? *dotsBuffer : dotsOf (i, k);
    const float yk = area.getY(), lh = area.getHeight(), ix = area.getX(), iw = area.getWidth();
    // Maps 1 to the top and 0 to the bottom with 3 px of padding. In a 34 px lane, 1 lies at 3 px,
    // 0.5 at 17 px and 0 at 31 px.
    const auto yOf = [&] (double v) { return yk + 3.0f + (float) (1.0 - v) * (lh - 6.0f); };

    // About one sample every 2 px, and at least one step so that j / n does not divide by zero.
    const int n = std::max (1, (int) (iw * 0.5f));
    const auto sampleBars = [&] (auto&& valueAt)
    {
        std::vector<juce::Point<float>> samples;
        for (int j = 0; j <= n; ++j)
        {
            const double t = (double) j / n * item.lengthBars;
            const float x = (float) xOfBar (item.startBar + t);
            // Samples up to 4 px outside the clip are kept, so that the curve runs past the edge
            // of the repainted area and does not stop short of it.
            if (x < (float) clip.getX() - 4.0f || x > (float) clip.getRight() + 4.0f)
                continue;
            samples.push_back ({ x, yOf (valueAt (t)) });
        }
        return samples;
    };
    const auto strokeThrough = [&] (const std::vector<juce::Point<float>>& samples, float thickness)
    {
        if (samples.size() < 2)
            return;
        juce::Path path;
        path.startNewSubPath (samples.front());
        for (size_t j = 1; j < samples.size(); ++j)
            path.lineTo (samples[j]);
        g.strokePath (path, juce::PathStrokeType (thickness));
    };
    const auto dot = [&] (size_t index, const orvantis::StemAutomation::Point& p, juce::Colour fill, juce::Colour edge)
    {
        const bool big = live && dotsPointActive && dotsPoint == (int) index;
        const float d = big ? 10.0f : 7.0f;
        const juce::Rectangle<float> r ((float) xOfBar (item.startBar + p.bar) - d / 2.0f, yOf (p.gain) - d / 2.0f, d, d);
        g.setColour (fill);
        g.fillEllipse (r);
        g.setColour (edge);
        g.drawEllipse (r, 1.2f);
    };

    // Wraps the points so that StemAutomation::gain can interpolate them. Parameter lanes use it
    // as well, with gain standing for the parameter's value.
    orvantis::StemAutomation lanePoints;
    lanePoints.points = points;

    if (! param.has_value())
    {
        const auto kind = stemLanes[(size_t) i][(size_t) k];
        const auto colour = Theme::stem (kind);
        g.setColour (colour.withAlpha ((juce::uint8) 0x1a));
        g.fillRoundedRectangle (area, 4.0f);

        juce::Graphics::ScopedSaveState save (g);
        // One extra pixel above and below, because a 7 px dot at level 1 or 0 reaches half a pixel
        // beyond the lane.
        g.reduceClipRegion (area.expanded (0.0f, 1.0f).toNearestIntEdges());

        // Region i - 1 joins the previous item to this one and region i joins this one to the
        // next. The bounds checks cover the first and last items, which lack one of them.
        const auto* incoming = i > 0 && i - 1 < (int) timeline.regions.size() ? &timeline.regions[(size_t) i - 1] : nullptr;
        const auto* outgoing = i < (int) timeline.regions.size() ? &timeline.regions[(size_t) i] : nullptr;
        const double level = item.stemGains.count (kind) > 0 ? item.stemGains.at (kind) : 1.0;
        // Multiplies the stem's level, its drawn automation and the transition gain; a missing
        // automation value or curve counts as 1. Where both transitions apply the lower gain wins.
        // In an 8-bar region from bar 32, bar 34 is read at 0.25 of the curve; level 0.8,
        // automation 0.5 and curve gain 0.5 give 0.2.
        const auto effective = [&] (double t)
        {
            const double tb = item.startBar + t;
            double gain = 1.0;
            if (incoming != nullptr && incoming->bars > 0 && tb < incoming->startBar + incoming->bars)
                if (const auto* curve = orvantis::curveFor (incoming->spec.incoming, kind))
                    gain = curve->gain ((tb - incoming->startBar) / incoming->bars);
            if (outgoing != nullptr && outgoing->bars > 0 && tb >= outgoing->startBar)
                if (const auto* curve = orvantis::curveFor (outgoing->spec.outgoing, kind))
                    gain = std::min (gain, curve->gain ((tb - outgoing->startBar) / outgoing->bars));
            return level * lanePoints.gain (t).value_or (1.0) * gain;
        };

        // Dimmed once points exist, so that the drawn line on top stands out from the resulting
        // level.
        g.setColour (colour.withAlpha (points.empty() ? 1.0f : 0.45f));
        strokeThrough (sampleBars (effective), 1.5f);

        if (! points.empty())
        {
            // The line is extended flat from the lane's left edge to the first point and from the
            // last point to the right edge.
            std::vector<juce::Point<float>> line { { ix, yOf (points.front().gain) } };
            for (const auto& p : points)
                line.push_back ({ (float) xOfBar (item.startBar + p.bar), yOf (p.gain) });
            line.push_back ({ ix + iw, yOf (points.back().gain) });
            g.setColour (colour);
            strokeThrough (line, 2.0f);
            for (size_t j = 0; j < points.size(); ++j)
                dot (j, points[j], colour, juce::Colours::white);
        }

        g.setColour (colour);
        g.setFont (Theme::font (8.0f, Theme::Weight::ExtraBold));
        g.drawText (juce::String (orvantis::stemShortName (kind)).toUpperCase(),
                    juce::Rectangle<float> (ix + 4.0f, yk, std::max (iw - 4.0f, 0.0f), lh), juce::Justification::centredLeft, false);
        return;
    }

    const auto p = *param;
    const auto colour = paramColour (p);
    g.setColour (colour.withAlpha ((juce::uint8) 0x14));
    g.fillRoundedRectangle (area, 4.0f);

    juce::Graphics::ScopedSaveState save (g);
    g.reduceClipRegion (area.expanded (0.0f, 1.0f).toNearestIntEdges());

    const double neutral = neutralLevel (p);
    {
        juce::Path flat;
        flat.startNewSubPath (ix, yOf (neutral));
        flat.lineTo (ix + iw, yOf (neutral));
        juce::Path dashed;
        const float dashes[] = { 3.0f, 4.0f };
        juce::PathStrokeType (1.0f).createDashedStroke (dashed, flat, dashes, 2);
        g.setColour (colour.withAlpha ((juce::uint8) 0x4c));
        g.fillPath (dashed);
    }

    if (! points.empty())
    {
        const double first = points.front().bar;
        // Before its first point a parameter stays at neutral, unlike the stem line above, which
        // runs flat at the first point's value. A pan lane with its first point at bar 4 reads 0.5
        // at bar 2.
        const auto samples = sampleBars ([&] (double t) { return t < first ? neutral : lanePoints.gain (t).value_or (neutral); });
        if (samples.size() >= 2)
        {
            juce::Path fill;
            // The samples begin at the block's edge, 6 px left of the lane, so the fill skips
            // those before the lane or well outside the clip. It closes along the neutral line and
            // so shows how far the curve lies above or below it.
            const float left = std::max ((float) clip.getX() - 4.0f, ix);
            fill.startNewSubPath (std::max (samples.front().x, left), yOf (neutral));
            for (const auto& s : samples)
                if (s.x >= left)
                    fill.lineTo (s);
            fill.lineTo (samples.back().x, yOf (neutral));
            fill.closeSubPath();
            g.setColour (colour.withAlpha (p == AutoParam::volume ? 0.12f : 0.2f));
            g.fillPath (fill);
            g.setColour (colour);
            strokeThrough (samples, 2.0f);
        }
        for (size_t j = 0; j < points.size(); ++j)
            dot (j, points[j], colour, juce::Colours::black.withAlpha ((juce::uint8) 0x99));
    }

    const auto name = laneName (i, k).toUpperCase();
    const auto labelFont = Theme::font (8.0f, Theme::Weight::ExtraBold);
    g.setColour (colour);
    g.setFont (labelFont);
    g.drawText (name, juce::Rectangle<float> (ix + 4.0f, yk + 1.0f, std::max (iw - 4.0f, 0.0f), 11.0f),
                juce::Justification::centredLeft, false);
    // These two have a centre and two directions, so both ends are marked: value 1 at the top is R
    // or HP, value 0 at the bottom is L or LP.
    if (p == AutoParam::pan || p == AutoParam::filter)
    {
        const float mx = ix + 4.0f + labelFont.getStringWidthFloat (name) + 8.0f;
        g.setColour (colour.withAlpha ((juce::uint8) 0xb2));
        g.setFont (Theme::font (7.0f, Theme::Weight::ExtraBold));
        g.drawText (p == AutoParam::pan ? "R" : "HP", juce::Rectangle<float> (mx, yk + 1.0f, 20.0f, 11.0f),
                    juce::Justification::centredLeft, false);
        g.drawText (p == AutoParam::pan ? "L" : "LP", juce::Rectangle<float> (mx, yk + lh - 11.0f, 20.0f, 10.0f),
                    juce::Justification::centredLeft, false);
    }
}

// Picks the text from whatever hitAt finds under the last known mouse position, so mousePos must
// be current when the tooltip is requested.
juce::String MixTimelineView::Canvas::getTooltip()
{
    const auto hit = hitAt (mousePos);
    switch (hit.kind)
    {
        case ruler:            return "Click to play from here";
        case transitionHandle: return "Drag to change the transition length";
        case block:
            // The first item is not offered the drag, only the stem lanes.
            return hit.index == 0 ? "Double-click to show stem lanes"
                                  : juce::String::fromUTF8 ("Drag to move where this track comes in \xc2\xb7 double-click for stem lanes");
        case transition:       return "Click to edit this transition";
        case lane:
            return "Click or drag to draw " + laneName (hit.index, hit.lane).toLowerCase()
                   + (paramOf (hit.index, hit.lane).has_value() ? " automation" : " levels")
                   + juce::String::fromUTF8 (" \xc2\xb7 drag a dot to move it \xc2\xb7 ") + "Alt+"
                   + juce::String::fromUTF8 ("click a dot to delete it \xc2\xb7 right-click to clear \xc2\xb7 hold ") + "Ctrl"
                   + " to place between beats";
        case gridFlag:
        {
            const auto* t = trackOf (hit.index);
            juce::String text = hit.line == 0 ? "The track's first downbeat. " : "Bar " + juce::String (hit.line + 1) + ". ";
            text << "Drag to move the beat grid (snaps to the nearest beat in the audio; hold " << "Ctrl"
                 << " to place it freely)";
            // Resetting is mentioned only if the track has a detected first beat.
            if (t != nullptr && t->detectedFirstBeat.has_value())
                text << juce::String::fromUTF8 (" \xc2\xb7 double-click to reset it");
            return text;
        }
        case none:
        default:
            // JUCE shows no tooltip for an empty string.
            return {};
    }
}
