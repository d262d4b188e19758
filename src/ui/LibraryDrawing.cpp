/*
 * Paints the library's waveform strips, the round preview button and the picture shown while a
 * track is dragged. waveform() first settles which stretch of time it shows, then paints back to
 * front: beat lines, band columns, playhead. Beat lines take their spacing from
 * gridSecondsPerBeat() and their look from beatLineStyle(). Columns pass through ColumnBars, which
 * needs setColours() first, then addColumn() per column, then a single draw().
 */
#include "ui/LibraryDrawing.h"

#include "ui/Icons.h"
#include "ui/Theme.h"

#include <array>
#include <cmath>
#include <memory>

namespace LibraryDrawing
{
namespace
{
// Replaces the colour's alpha with a (0 to 255) rather than multiplying it. The cast selects
// JUCE's 8-bit overload; a plain int would be ambiguous with the float one.
juce::Colour alpha (juce::Colour c, int a)
{
    return c.withAlpha ((juce::uint8) a);
}

// Largest value in the half-open range i0 to i1, or 0 when the range is empty. i0 must not be
// negative. The end is clamped to this vector's own size because waveform() takes its point count
// from the low band alone.
float peak (const std::vector<float>& v, int i0, int i1)
{
    float m = 0.0f;
    const auto end = juce::jmin (i1, (int) v.size());
    for (int i = i0; i < end; ++i)
        m = juce::jmax (m, v[(size_t) i]);
    return m;
}

// The column bars of the three bands. JUCE turns a float rectangle list into one
// edge table whose lines hold an edge pair per column, sorted per line, and an
// integer rectangle costs a bitmap lock each: for a 1600 px strip either is most
// of a paint. When the columns land on whole device pixels (unit scale, whole-
// pixel x), each column is instead composed once into a strip image: "over" is
// associative, so low, mid and high blended together per pixel (weighted by
// coverage at the bar ends) and then drawn over the background give the same
// result as three fills. Otherwise the float rectangle lists are filled as they are.
class ColumnBars
{
public:
    // The strip covers every pixel row the area touches: top 10.4 and height 20 give originRow 10
    // and 31 - 10 = 21 rows. It starts out transparent, so columns that are never added let the
    // background through.
    ColumnBars (bool aligned, int columns, float top, float height)
        : pixelAligned (aligned), originRow ((int) std::floor (top))
    {
        if (pixelAligned)
            strip = juce::Image (juce::Image::ARGB, juce::jmax (columns, 1),
                                 juce::jmax ((int) std::ceil (top + height) - originRow, 1), true);
        else
            for (auto& list : exact)
                list.ensureStorageAllocated (columns);
    }

    void setColours (juce::Colour low, juce::Colour mid, juce::Colour high)
    {
        colours[0] = low;
        colours[1] = mid;
        colours[2] = high;
        // Every whole-pixel mix of the bands, indexed by a bit per band present.
        for (int mask = 0; mask < 8; ++mask)
        {
            // Blended in the order low, mid, high, so later bands lie on top, as in the separate
            // fills of draw(). Mask 5, for example, is high over low without mid.
            juce::PixelARGB p (0, 0, 0, 0);
            for (int b = 0; b < 3; ++b)
                if ((mask & (1 << b)) != 0)
                    p.blend (colours[b].getPixelARGB());
            mixes[mask] = p;
        }
    }

    /** One column: the top and height of each band (height 0 = band absent). */
    void addColumn (int column, float x, const float (&tops)[3], const float (&heights)[3])
    {
        if (! pixelAligned)
        {
            for (int b = 0; b < 3; ++b)
                if (heights[b] > 0.0f)
                    exact[(size_t) b].addWithoutMerging ({ x, tops[b], 1.0f, heights[b] });
            return;
        }
        // Opened at the first column and kept for the following ones, so the whole strip costs one
        // bitmap lock.
        if (data == nullptr)
            data = std::make_unique<juce::Image::BitmapData> (strip, juce::Image::BitmapData::readWrite);
        if (column < 0 || column >= data->width)
            return;

        // Start values no bar can have: if every band is absent, last stays below first and the
        // column is left transparent.
        float first = 1.0e9f, last = -1.0e9f;
        for (int b = 0; b < 3; ++b)
            if (heights[b] > 0.0f)
            {
                first = juce::jmin (first, tops[b]);
                last = juce::jmax (last, tops[b] + heights[b]);
            }
        if (last <= first)
            return;

        // Rows are in target coordinates, and only the pixel address subtracts originRow. A bar
        // from 10.3 to 14.6 touches rows 10 to 14, so rowTo is 15.
        const auto rowFrom = juce::jmax ((int) std::floor (first), originRow);
        const auto rowTo = juce::jmin ((int) std::ceil (last), originRow + data->height);
        auto* line = data->getPixelPointer (column, rowFrom - originRow);

        for (int row = rowFrom; row < rowTo; ++row, line += data->lineStride)
        {
            int mask = 0;
            bool partial = false;
            float coverage[3] {};
            for (int b = 0; b < 3; ++b)
            {
                if (heights[b] <= 0.0f)
                    continue;
                // The part of this pixel row the bar covers. For a bar from 10.3 to 14.6 that is
                // 0.7 in row 10, 1 in rows 11 to 13 and 0.6 in row 14.
                const auto c = juce::jmin (tops[b] + heights[b], (float) row + 1.0f) - juce::jmax (tops[b], (float) row);
                if (c <= 0.0f)
                    continue;
                coverage[b] = juce::jmin (c, 1.0f);
                mask |= 1 << b;
                partial = partial || c < 1.0f;
            }

            auto* p = reinterpret_cast<juce::PixelARGB*> (line);
            // Rows fully covered by their bands take the ready mix; only rows with a bar end are
            // blended afresh, with each band's alpha scaled by its coverage.
            if (! partial)
            {
                *p = mixes[mask];
                continue;
            }
            juce::PixelARGB mixed (0, 0, 0, 0);
            for (int b = 0; b < 3; ++b)
                if ((mask & (1 << b)) != 0)
                    mixed.blend (colours[b].withMultipliedAlpha (coverage[b]).getPixelARGB());
            *p = mixed;
        }
    }

    void draw (juce::Graphics& g, float x)
    {
        if (pixelAligned)
        {
            // Ends the write access before the strip is drawn, so the image is read with all
            // pixels in place.
            data.reset();
            // Images are drawn at the current colour's opacity: make it opaque.
            g.setOpacity (1.0f);
            g.drawImageAt (strip, (int) x, originRow);
            return;
        }
        for (int band = 0; band < 3; ++band)
        {
            g.setColour (colours[band]);
            g.fillRectList (exact[(size_t) band]);
        }
    }

private:
    bool pixelAligned;
    // The target row that row 0 of the strip stands for.
    int originRow;
    juce::Image strip;
    std::unique_ptr<juce::Image::BitmapData> data;
    juce::Colour colours[3];
    juce::PixelARGB mixes[8];
    std::array<juce::RectangleList<float>, 3> exact;
};

// Half a bar's height in pixels. Values above 1, which the band levels can produce, are cut off at
// h / 2 before the factor applies: value 0.5, h 40 and factor 0.95 give 9.5.
float halfHeight (float value, float h, float factor)
{
    if (value < 0.0f)
        return 0.0f;
    const auto a = value > 1.0f ? h / 2 : value * h / 2;
    return factor * a;
}
} // namespace

// Drops fractions and never rolls over into hours: 125.9 gives "2:05" and 3725 gives "62:05".
// Negative times and NaN give "0:00".
juce::String clock (double seconds)
{
    const auto s = seconds > 0.0 ? (long long) seconds : 0LL;
    return juce::String (s / 60) + ":" + juce::String (s % 60).paddedLeft ('0', 2);
}

// Beat length around time c. It is the slope of the segment ending at the first anchor at or after
// c; past the last anchor, the last segment's slope holds. The first segment starts at beat 0 and
// firstBeat: with firstBeat 0 and an anchor for beat 8 at 4 s, c = 3 gives 0.5 s. Segments without
// a positive beat count fall back to the plain tempo. The bpm must not be 0, which waveform()
// checks beforehand.
double gridSecondsPerBeat (const orvantis::BeatGrid& grid, double c)
{
    const auto plain = 60.0 / grid.bpm;
    if (grid.anchors.empty())
        return plain;

    double beat0 = 0.0, time0 = grid.firstBeat;
    for (size_t i = 0; i < grid.anchors.size(); ++i)
    {
        const auto& a = grid.anchors[i];
        if (a.time >= c || i + 1 == grid.anchors.size())
        {
            const auto db = a.beat - beat0;
            return db > 0.0 ? (a.time - time0) / db : plain;
        }
        beat0 = a.beat;
        time0 = a.time;
    }
    return plain;
}

// Returns opacity and line width. Multiples of 16 are also multiples of 4, so they must be tested
// first. Negative beats work too, since -16 % 16 is 0.
std::pair<float, float> beatLineStyle (long long b)
{
    if (b % 16 == 0) return { 0.40f, 1.5f };
    if (b % 4 == 0)  return { 0.28f, 1.5f };
    return { 0.10f, 1.0f };
}

void waveform (juce::Graphics& g, const orvantis::Waveform& wf, juce::Rectangle<float> area, juce::Colour colour,
               double start, double span, const std::optional<orvantis::BeatGrid>& grid,
               std::optional<double> playhead, BandLevels levels)
{
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const auto n = (int) wf.low.size();
    const auto pps = wf.pointsPerSecond;
    // Must be noted before span is filled in below; afterwards a whole-track view would look like
    // a window and its playhead would stick to the middle.
    const bool windowed = span > 0.0;

    if (n > 0 && span <= 0.0 && pps > 0.0)
    {
        span = (double) n / pps;
        start = 0.0;
    }
    // No window and no points: a faint centre line stands in for the waveform, and neither grid
    // nor playhead is drawn.
    if (span <= 0.0)
    {
        g.setColour (alpha (juce::Colours::white, 0x14));
        g.fillRect (x, y + (h - 1) / 2, w, 1.0f);
        return;
    }

    if (grid && grid->bpm > 0.0)
    {
        // Measured at the middle of the view. At 0.5 s per beat, 200 s across 800 px leaves 2 px
        // per beat, too dense to read, so no lines are drawn.
        const auto pxPerBeat = gridSecondsPerBeat (*grid, start + span / 2) / span * w;
        if (pxPerBeat >= 3.0)
        {
            const auto end = start + span;
            // A malformed grid (anchors out of order) must not spin: never more
            // lines than there are pixels to draw them in.
            const auto maxLines = (long long) w + 2;
            long long drawn = 0;
            for (auto b = (long long) std::floor (grid->beatAt (start)); drawn < maxLines * 4; ++b, ++drawn)
            {
                const auto t = grid->beatTime ((double) b);
                if (t >= end)
                    break;
                if (t < start)
                    continue;
                const auto [a, lw] = beatLineStyle (b);
                g.setColour (juce::Colours::white.withAlpha (a));
                g.fillRect ((float) (x + (t - start) / span * w), y, lw, h);
            }
        }
    }

    if (n > 0 && pps > 0.0)
    {
        const auto columns = (int) w;
        const bool aligned = g.getInternalContext().getPhysicalPixelScaleFactor() == 1.0f && x == std::floor (x);
        ColumnBars bars (aligned, columns, y, h);
        bars.setColours (alpha (colour, 0xe6), alpha (juce::Colours::white, 0x8c), alpha (Theme::transport, 0xcc));
        const auto mid = y + h / 2;

        for (int j = 0; j < columns; ++j)
        {
            // Maps a column to its range of points. With 512 columns, a 64 s span and 32 points
            // per second, column 10 takes points 40 to 43. One column's end is the next one's
            // start, so no peak falls between them.
            auto i0 = (long long) ((((double) j / columns) * span + start) * pps);
            auto i1 = (long long) ((((double) (j + 1) / columns) * span + start) * pps);
            // When zoomed in so far that a column spans less than one point, it still shows that
            // point.
            i1 = juce::jmax (i1, i0 + 1);
            // The window may reach beyond either end of the track; those columns stay empty.
            if (i1 <= 0 || i0 >= n)
                continue;
            i0 = juce::jmax (i0, 0LL);
            i1 = juce::jmin (i1, (long long) n);

            // The falling factors keep the bands nested: at equal levels mid and high are shorter
            // than low, so its ends stay visible.
            const float halves[3] = { halfHeight (peak (wf.low, (int) i0, (int) i1) * levels.low, h, 0.95f),
                                      halfHeight (peak (wf.mid, (int) i0, (int) i1) * levels.mid, h, 0.7f),
                                      halfHeight (peak (wf.high, (int) i0, (int) i1) * levels.high, h, 0.45f) };
            float tops[3], heights[3];
            for (int b = 0; b < 3; ++b)
            {
                // Bars of half a pixel or less are dropped; height 0 is how addColumn() is told
                // that a band is absent.
                const bool shown = halves[b] > 0.25f;
                tops[b] = mid - halves[b];
                heights[b] = shown ? 2 * halves[b] : 0.0f;
            }
            bars.addColumn (j, x + (float) j, tops, heights);
        }
        bars.draw (g, x);
    }

    if (playhead)
    {
        // In a window the playhead is always mid-strip and its value is not used, so callers must
        // centre start and span on it. In the whole-track view it moves: 15 s of 30 s in a 600 px
        // strip is 300 px from the left.
        const auto px = windowed ? x + w / 2 : (float) (x + w * *playhead / span);
        g.setColour (Theme::ledRed);
        g.fillRect (px - 1.0f, y, 2.0f, h);
    }
}

void previewButton (juce::Graphics& g, juce::Rectangle<float> area, bool playing, bool hover)
{
    const auto d = juce::jmin (area.getWidth(), area.getHeight());
    const juce::Rectangle<float> circle (area.getX() + (area.getWidth() - d) / 2,
                                         area.getY() + (area.getHeight() - d) / 2, d, d);
    g.setColour (Theme::transport.withAlpha (playing ? 1.0f : hover ? 0.7f : 0.55f));
    g.fillEllipse (circle);

    auto iconArea = circle.reduced (0.3f * d);
    // The play triangle's centre of mass lies slightly left of its box's centre (11.67 of 24
    // units), so it is nudged right; the pause bars are not.
    if (! playing)
        iconArea = iconArea.translated (1.0f, 0.0f);
    Icons::draw (g, playing ? Icons::Name::Pause : Icons::Name::Play, iconArea, alpha (juce::Colours::black, 0xb2), 1.6f);
}

juce::ScaledImage dragImage (const orvantis::Track& track)
{
    double scale = 1.0;
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        scale = display->scale;
    return dragImage (track, scale);
}

juce::ScaledImage dragImage (const orvantis::Track& track, double scale)
{
    // Scales below 1 are raised to 1. At 1.5 the image has 360 x 60 pixels, while drawing
    // continues in 240 x 40 units; the returned ScaledImage carries the factor so the picture
    // keeps that logical size.
    const auto s = scale > 1.0 ? scale : 1.0;
    juce::Image image (juce::Image::ARGB, juce::roundToInt (240 * s), juce::roundToInt (40 * s), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale ((float) s));

    g.setColour (alpha (Theme::faceRaised, 0xf2));
    g.fillRoundedRectangle (1.0f, 1.0f, 238.0f, 38.0f, 8.0f);
    g.setColour (alpha (juce::Colours::white, 0x40));
    // The half-unit inset keeps the 1-unit outline, centred on its path, inside the plate's edge.
    g.drawRoundedRectangle (1.5f, 1.5f, 237.0f, 37.0f, 8.0f, 1.0f);

    g.setColour (juce::Colours::white);
    g.setFont (Theme::font (13.0f, Theme::Weight::SemiBold));
    g.drawText (track.title, juce::Rectangle<float> (13.0f, 5.0f, 214.0f, 17.0f), juce::Justification::bottomLeft, true);

    juce::String second;
    if (track.artist.isNotEmpty())
        second = track.artist;
    else if (track.bpm)
        second = juce::String (*track.bpm, 1);
    else
        second = juce::String::fromUTF8 ("\xe2\x80\x94");

    g.setColour (Theme::label);
    g.setFont (Theme::font (11.0f, Theme::Weight::Regular));
    g.drawText (second, juce::Rectangle<float> (13.0f, 22.0f, 214.0f, 13.0f), juce::Justification::topLeft, true);

    return juce::ScaledImage (image, s);
}

} // namespace LibraryDrawing
