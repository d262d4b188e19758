/*
 * Draws a soft shadow by filling a shape into a one-byte-per-pixel mask, blurring the mask and
 * painting the shadow colour through it. drawForPath() prepares the mask and blur() runs the
 * averaging passes, first along rows, then along columns of the result. Lines equal to their
 * neighbour reuse its blurred pixels.
 */
#include "shell/ChassisShadow.h"

#include <cstring>
#include <vector>

namespace ChassisShadow
{
namespace
{
// One pass of the three-pixel average along a contiguous line, rounding as
// JUCE's shadow blur does, so the result matches it to the bit.
void averageLine (juce::uint8* d, int num) noexcept
{
    // Needs at least three pixels. `last` keeps the left neighbour's value from before this pass,
    // as d[-1] is already overwritten. 0 0 255 0 0 becomes 0 85 85 85 0.
    juce::uint32 last = d[0];
    d[0] = (juce::uint8) ((d[0] + d[1] + 1) / 3);
    ++d;
    num -= 2;
    do
    {
        const juce::uint32 newLast = d[0];
        d[0] = (juce::uint8) ((last + d[0] + d[1] + 1) / 3);
        ++d;
        last = newLast;
    }
    while (--num > 0);
    // Both ends divide two pixels by three, as if zero lay outside: a line of 255 ends in 170.
    d[0] = (juce::uint8) ((last + d[0] + 1) / 3);
}

void blurLine (juce::uint8* d, int num, int passes) noexcept
{
    for (int i = passes; --i >= 0;)
        averageLine (d, num);
}
} // namespace

void blur (juce::Image& image, int passes)
{
    const juce::Image::BitmapData bm (image, juce::Image::BitmapData::readWrite);
    const int w = bm.width, h = bm.height, stride = bm.lineStride;
    jassert (bm.pixelStride == 1 && w > 2 && h > 2);
    if (w <= 2 || h <= 2 || passes <= 0)
        return;

    // Rows: a row equal to the one above (before blurring) gets its result.
    std::vector<juce::uint8> previousOriginal ((size_t) w), original ((size_t) w);
    // The row above is already blurred in the image, so the comparison uses its saved original.
    for (int y = 0; y < h; ++y)
    {
        auto* row = bm.data + (size_t) y * (size_t) stride;
        std::memcpy (original.data(), row, (size_t) w);
        if (y > 0 && original == previousOriginal)
            std::memcpy (row, row - stride, (size_t) w);
        else
            blurLine (row, w, passes);
        std::swap (original, previousOriginal);
    }

    // Columns, gathered into a contiguous line; equal neighbours likewise.
    std::vector<juce::uint8> column ((size_t) h), previousColumn ((size_t) h), blurred ((size_t) h);
    for (int x = 0; x < w; ++x)
    {
        auto* top = bm.data + x;
        for (int y = 0; y < h; ++y)
            column[(size_t) y] = top[(size_t) y * (size_t) stride];

        // `blurred` outlives the iteration: an equal column skips this block and writes the same
        // result again.
        if (x == 0 || column != previousColumn)
        {
            previousColumn = column;
            blurred = column;
            blurLine (blurred.data(), h, passes);
        }
        for (int y = 0; y < h; ++y)
            top[(size_t) y * (size_t) stride] = blurred[(size_t) y];
    }
}

void drawForPath (juce::Graphics& g, const juce::Path& path, const juce::DropShadow& shadow)
{
    // With radius 14 and offset (0, 4), a 200 x 50 shape at (100, 100) gives a 230 x 80 area at
    // (85, 89), before clipping.
    const auto area = (path.getBounds().getSmallestIntegerContainer() + shadow.offset)
                          .expanded (shadow.radius + 1)
                          .getIntersection (g.getClipBounds().expanded (shadow.radius + 1));
    if (area.getWidth() <= 2 || area.getHeight() <= 2)
        return;

    juce::Image mask (juce::Image::SingleChannel, area.getWidth(), area.getHeight(), true);
    {
        juce::Graphics m (mask);
        m.setColour (juce::Colours::white);
        // Moves the shape into the mask's coordinates: in that example its corner lands at (15,
        // 15).
        m.fillPath (path, juce::AffineTransform::translation ((float) (shadow.offset.x - area.getX()),
                                                             (float) (shadow.offset.y - area.getY())));
    }
    blur (mask, 2 * shadow.radius);

    g.setColour (shadow.colour);
    // The final true uses the mask as a stencil for the current colour.
    g.drawImageAt (mask, area.getX(), area.getY(), true);
}
} // namespace ChassisShadow
