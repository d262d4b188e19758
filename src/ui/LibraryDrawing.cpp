#include "ui/LibraryDrawing.h"

#include "ui/Icons.h"
#include "ui/Theme.h"

#include <cmath>

namespace LibraryDrawing
{
namespace
{
juce::Colour alpha (juce::Colour c, int a)
{
    return c.withAlpha ((juce::uint8) a);
}

float peak (const std::vector<float>& v, int i0, int i1)
{
    float m = 0.0f;
    const auto end = juce::jmin (i1, (int) v.size());
    for (int i = i0; i < end; ++i)
        m = juce::jmax (m, v[(size_t) i]);
    return m;
}

float halfHeight (float value, float h, float factor)
{
    if (value < 0.0f)
        return 0.0f;
    const auto a = value > 1.0f ? h / 2 : value * h / 2;
    return factor * a;
}
} // namespace

juce::String clock (double seconds)
{
    const auto s = seconds > 0.0 ? (long long) seconds : 0LL;
    return juce::String (s / 60) + ":" + juce::String (s % 60).paddedLeft ('0', 2);
}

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
    const bool windowed = span > 0.0;

    if (n > 0 && span <= 0.0 && pps > 0.0)
    {
        span = (double) n / pps;
        start = 0.0;
    }
    if (span <= 0.0)
    {
        g.setColour (alpha (juce::Colours::white, 0x14));
        g.fillRect (x, y + (h - 1) / 2, w, 1.0f);
        return;
    }

    if (grid && grid->bpm > 0.0)
    {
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
        juce::RectangleList<float> lowRects, midRects, highRects;
        lowRects.ensureStorageAllocated (columns);
        midRects.ensureStorageAllocated (columns);
        highRects.ensureStorageAllocated (columns);
        const auto mid = y + h / 2;

        for (int j = 0; j < columns; ++j)
        {
            auto i0 = (long long) ((((double) j / columns) * span + start) * pps);
            auto i1 = (long long) ((((double) (j + 1) / columns) * span + start) * pps);
            i1 = juce::jmax (i1, i0 + 1);
            if (i1 <= 0 || i0 >= n)
                continue;
            i0 = juce::jmax (i0, 0LL);
            i1 = juce::jmin (i1, (long long) n);

            const auto lo = peak (wf.low, (int) i0, (int) i1) * levels.low;
            const auto md = peak (wf.mid, (int) i0, (int) i1) * levels.mid;
            const auto hi = peak (wf.high, (int) i0, (int) i1) * levels.high;

            const auto add = [&] (juce::RectangleList<float>& list, float half)
            {
                if (half > 0.25f)
                    list.addWithoutMerging ({ x + (float) j, mid - half, 1.0f, 2 * half });
            };
            add (lowRects, halfHeight (lo, h, 0.95f));
            add (midRects, halfHeight (md, h, 0.7f));
            add (highRects, halfHeight (hi, h, 0.45f));
        }

        g.setColour (alpha (colour, 0xe6));
        g.fillRectList (lowRects);
        g.setColour (alpha (juce::Colours::white, 0x8c));
        g.fillRectList (midRects);
        g.setColour (alpha (Theme::transport, 0xcc));
        g.fillRectList (highRects);
    }

    if (playhead)
    {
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
    const auto s = scale > 1.0 ? scale : 1.0;
    juce::Image image (juce::Image::ARGB, juce::roundToInt (240 * s), juce::roundToInt (40 * s), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale ((float) s));

    g.setColour (alpha (Theme::faceRaised, 0xf2));
    g.fillRoundedRectangle (1.0f, 1.0f, 238.0f, 38.0f, 8.0f);
    g.setColour (alpha (juce::Colours::white, 0x40));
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
