/*
 * Turns an icon name into a vector shape and paints it into a rectangle. draw() asks path() for
 * the outline in design units, moves it into the target area with fitTransform(), then lets
 * isFilled() decide between filling and stroking. The helpers at the top append to the path they
 * are given, so an icon is the sum of several calls. Nothing is cached: each draw builds its path
 * afresh.
 */
#include "ui/Icons.h"

#include <cmath>

namespace Icons
{
namespace
{
// Starts a sub-path of its own, so successive calls give separate strokes rather than one joined
// line. The list must hold at least one point, because the first is read before the end is tested.
// `closed` joins the last point to the first with a proper corner instead of two loose ends.
void line (juce::Path& p, std::initializer_list<juce::Point<float>> pts, bool closed = false)
{
    auto it = pts.begin();
    p.startNewSubPath (*it);
    for (++it; it != pts.end(); ++it)
        p.lineTo (*it);
    if (closed)
        p.closeSubPath();
}

// Adds `count` evenly spaced spokes around the box centre (12, 12), each running from radius r1 to
// r2. The first points right: the gear's, with radii 6 and 9.5, goes from x = 18 to x = 21.5 at y
// = 12, and its eight spokes lie 45 degrees apart.
void radial (juce::Path& p, int count, float r1, float r2)
{
    for (int i = 0; i < count; ++i)
    {
        const auto a = juce::MathConstants<float>::twoPi * (float) i / (float) count;
        p.startNewSubPath (12.0f + r1 * std::cos (a), 12.0f + r1 * std::sin (a));
        p.lineTo (12.0f + r2 * std::cos (a), 12.0f + r2 * std::sin (a));
    }
}

void cross (juce::Path& p, float x, float y)
{
    line (p, { { x - 1.5f, y }, { x + 1.5f, y } });
    line (p, { { x, y - 1.5f }, { x, y + 1.5f } });
}
} // namespace

// Must agree with the shapes in path(): only icons made of closed areas belong here. An icon of
// bare lines, such as Plus, encloses no area and would vanish if filled.
bool isFilled (Name name)
{
    switch (name)
    {
        case Name::Play: case Name::Pause: case Name::Stop: case Name::BackToStart: case Name::Dot:
            return true;
        default:
            return false;
    }
}

juce::Path path (Name name)
{
    juce::Path p;
    switch (name)
    {
        case Name::Plus:
            line (p, { { 12, 5 }, { 12, 19 } });
            line (p, { { 5, 12 }, { 19, 12 } });
            break;
        case Name::Export:
            p.addRoundedRectangle (4.0f, 9.0f, 16.0f, 11.0f, 2.0f);
            line (p, { { 12, 3 }, { 12, 14 } });
            line (p, { { 8.5f, 10.5f }, { 12, 14 }, { 15.5f, 10.5f } });
            break;
        case Name::Library:
            line (p, { { 4, 7 }, { 15, 7 } });
            line (p, { { 4, 12 }, { 15, 12 } });
            line (p, { { 4, 17 }, { 11, 17 } });
            line (p, { { 18, 5 }, { 18, 17 } });
            p.addEllipse (14.5f, 15.5f, 4.0f, 4.0f);
            break;
        case Name::Mix:
            p.addRoundedRectangle (6.0f, 6.0f, 12.0f, 12.0f, 1.5f);
            line (p, { { 2, 9 }, { 2, 15 } });
            line (p, { { 22, 9 }, { 22, 15 } });
            break;
        case Name::Decks:
            p.addEllipse (6.0f, 6.0f, 12.0f, 12.0f);
            line (p, { { 12, 12 }, { 12, 8 } });
            // The ticks start at radius 8.5, which leaves a gap of 2.5 units around the platter's
            // radius of 6.
            radial (p, 8, 8.5f, 10.5f);
            break;
        case Name::Play:
            p.addTriangle (8.0f, 5.0f, 8.0f, 19.0f, 19.0f, 12.0f);
            break;
        case Name::Pause:
            p.addRectangle (7.0f, 5.0f, 3.5f, 14.0f);
            p.addRectangle (13.5f, 5.0f, 3.5f, 14.0f);
            break;
        case Name::Stop:
            p.addRoundedRectangle (6.0f, 6.0f, 12.0f, 12.0f, 1.5f);
            break;
        case Name::BackToStart:
            p.addRectangle (5.0f, 5.0f, 2.5f, 14.0f);
            p.addTriangle (19.0f, 5.0f, 19.0f, 19.0f, 8.5f, 12.0f);
            break;
        case Name::Search:
            p.addEllipse (4.0f, 4.0f, 12.0f, 12.0f);
            line (p, { { 14.5f, 14.5f }, { 20, 20 } });
            break;
        case Name::Help:
            p.startNewSubPath (8.5f, 9.0f);
            // A curve does not reach its control points: this one peaks at y = 0.25 * 9 + 0.75 *
            // 4.5 = 5.625, not at 4.5.
            p.cubicTo (8.5f, 4.5f, 15.5f, 4.5f, 15.5f, 9.0f);
            p.cubicTo (15.5f, 12.0f, 12.0f, 12.0f, 12.0f, 15.0f);
            p.addEllipse (11.0f, 18.0f, 2.0f, 2.0f);
            break;
        case Name::Globe:
            p.addEllipse (3.0f, 3.0f, 18.0f, 18.0f);
            p.addEllipse (8.0f, 3.0f, 8.0f, 18.0f);
            line (p, { { 3, 12 }, { 21, 12 } });
            break;
        case Name::Music:
            line (p, { { 9, 17 }, { 9, 5 }, { 19, 3 }, { 19, 15 } });
            p.addEllipse (4.5f, 15.0f, 5.0f, 4.0f);
            p.addEllipse (14.5f, 13.0f, 5.0f, 4.0f);
            break;
        case Name::Sparkle:
            line (p, { { 4, 20 }, { 15, 9 } });
            cross (p, 18, 4);
            cross (p, 20, 9);
            cross (p, 13, 3);
            break;
        case Name::Grid:
            p.addRoundedRectangle (4.0f, 4.0f, 16.0f, 16.0f, 2.0f);
            line (p, { { 12, 4 }, { 12, 20 } });
            line (p, { { 4, 12 }, { 20, 12 } });
            break;
        case Name::Speaker:
            line (p, { { 4, 9 }, { 8, 9 }, { 12, 5 }, { 12, 19 }, { 8, 15 }, { 4, 15 } }, true);
            p.startNewSubPath (15.0f, 9.0f);
            p.quadraticTo (17.0f, 12.0f, 15.0f, 15.0f);
            p.startNewSubPath (18.0f, 6.5f);
            p.quadraticTo (22.0f, 12.0f, 18.0f, 17.5f);
            break;
        case Name::UpDown:
            line (p, { { 8, 9.5f }, { 12, 5.5f }, { 16, 9.5f } });
            line (p, { { 8, 14.5f }, { 12, 18.5f }, { 16, 14.5f } });
            break;
        case Name::ArrowDown:
            line (p, { { 12, 4 }, { 12, 20 } });
            line (p, { { 6, 14 }, { 12, 20 }, { 18, 14 } });
            break;
        case Name::Warning:
            line (p, { { 12, 3 }, { 22, 20 }, { 2, 20 } }, true);
            line (p, { { 12, 9 }, { 12, 14 } });
            p.addEllipse (11.2f, 16.2f, 1.6f, 1.6f);
            break;
        case Name::Check:
            line (p, { { 5, 12.5f }, { 10, 17.5f }, { 19, 7 } });
            break;
        case Name::Circle:
            p.addEllipse (4.0f, 4.0f, 16.0f, 16.0f);
            break;
        case Name::Trash:
            line (p, { { 4, 6 }, { 20, 6 } });
            line (p, { { 9, 6 }, { 9, 3.5f }, { 15, 3.5f }, { 15, 6 } });
            line (p, { { 6, 6 }, { 7, 20 }, { 17, 20 }, { 18, 6 } });
            break;
        case Name::Headphones:
            p.startNewSubPath (4.0f, 15.0f);
            // The control points at y = 2 put the top of the band at 0.25 * 15 + 0.75 * 2 = 5.25.
            // Its ends at y = 15 run into the ear cups, which begin at y = 13.
            p.cubicTo (4.0f, 2.0f, 20.0f, 2.0f, 20.0f, 15.0f);
            p.addRoundedRectangle (3.0f, 13.0f, 4.0f, 7.0f, 1.5f);
            p.addRoundedRectangle (17.0f, 13.0f, 4.0f, 7.0f, 1.5f);
            break;
        case Name::Gear:
            p.addEllipse (8.0f, 8.0f, 8.0f, 8.0f);
            radial (p, 8, 6.0f, 9.5f);
            break;
        case Name::Lock:
            p.addRoundedRectangle (5.0f, 11.0f, 14.0f, 10.0f, 2.0f);
            p.startNewSubPath (8.0f, 11.0f);
            // The shackle's ends sit on the body's top edge at y = 11, and its highest point is y
            // = 5.
            p.cubicTo (8.0f, 3.0f, 16.0f, 3.0f, 16.0f, 11.0f);
            break;
        case Name::Dot:
            p.addEllipse (5.0f, 5.0f, 14.0f, 14.0f);
            break;
        case Name::Link:
            p.addRoundedRectangle (3.0f, 9.0f, 10.0f, 6.0f, 3.0f);
            p.addRoundedRectangle (11.0f, 9.0f, 10.0f, 6.0f, 3.0f);
            break;
        case Name::Bars:
        {
            const float xs[] = { 3, 6, 9, 12, 15, 18, 21 };
            const float lengths[] = { 4, 10, 16, 8, 14, 6, 3 };
            // Each bar is centred on y = 12: the third, 16 long, runs from 4 to 20 at x = 9. The
            // loop count must match the length of both arrays.
            for (int i = 0; i < 7; ++i)
                line (p, { { xs[i], 12 - lengths[i] / 2 }, { xs[i], 12 + lengths[i] / 2 } });
            break;
        }
        case Name::ArrowRight:
            line (p, { { 4, 12 }, { 20, 12 } });
            line (p, { { 14, 6 }, { 20, 12 }, { 14, 18 } });
            break;
        // A number cast to Name from outside the set ends here with an empty path, which draw()
        // skips.
        default:
            break;
    }
    return p;
}

float strokeWidth (float thickness, float scale)
{
    // The factor passes 1 at a scale of about 1.11, so the width grows without a jump. A thickness
    // of 1.6 stays 1.6 at 24 px (factor 0.9) and becomes 2.88 at 48 px (factor 1.8).
    const auto grown = 0.9f * scale;
    return grown > 1.0f ? thickness * grown : thickness;
}

juce::AffineTransform fitTransform (juce::Rectangle<float> area)
{
    // For an area of 48 x 30 at the origin the scale is 30 / 24 = 1.25 and the shift is (9, 0), so
    // the box covers x from 9 to 39 and the full height.
    const auto s = juce::jmin (area.getWidth(), area.getHeight()) / 24.0f;
    return juce::AffineTransform::scale (s).translated (area.getCentreX() - 12.0f * s,
                                                        area.getCentreY() - 12.0f * s);
}

void draw (juce::Graphics& g, Name name, juce::Rectangle<float> area, juce::Colour colour, float thickness)
{
    auto p = path (name);
    if (p.isEmpty())
        return;

    // Same scale as in fitTransform(), needed again for the stroke width. The path is transformed
    // before it is stroked, so that width is in target units and is not scaled a second time.
    const auto s = juce::jmin (area.getWidth(), area.getHeight()) / 24.0f;
    p.applyTransform (fitTransform (area));
    g.setColour (colour);

    if (isFilled (name))
        g.fillPath (p);
    else
        g.strokePath (p, juce::PathStrokeType (strokeWidth (thickness, s),
                                               juce::PathStrokeType::curved,
                                               juce::PathStrokeType::rounded));
}

} // namespace Icons
