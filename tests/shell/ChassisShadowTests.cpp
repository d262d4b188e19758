// The chassis' shadow must be JUCE's drop shadow to the bit, only faster: the
// same shapes drawn both ways, on the same background, compared pixel by pixel.

#include "shell/ChassisShadow.h"

#include <gtest/gtest.h>

namespace
{
// Filled top to bottom with a red gradient. The image is created uncleared, so fillAll has to
// cover every pixel. Calls with the same size give the same picture, which is what lets separate
// copies be compared.
juce::Image background (int w, int h)
{
    juce::Image image (juce::Image::RGB, w, h, false);
    juce::Graphics g (image);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffff5c57), 0, 0, juce::Colour (0xff85080d), 0, (float) h, false));
    g.fillAll();
    return image;
}

// Loops over the size of a and reads b at the same coordinates, so both images must be equally
// large. There is no tolerance: one step in one channel counts as a different pixel.
int differingPixels (const juce::Image& a, const juce::Image& b)
{
    int n = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                ++n;
    return n;
}
} // namespace

TEST (ChassisShadow, SamePixelsAsJuceDropShadow)
{
    struct Case
    {
        const char* name;
        juce::Rectangle<float> area;
        float corner;
        float scale;
        // Given in the shape's units, before scaling.
        juce::Rectangle<int> clip;  // empty: the whole image
        int radius;
        juce::Point<int> offset;
    };
    const Case cases[] = {
        { "a panel", { 18, 82, 300, 200 }, 14, 1, {}, 14, { 0, 4 } },
        { "the top bar", { 18, 16, 600, 56 }, 16, 1, {}, 14, { 0, 4 } },
        { "fractional edges", { 20.5f, 30.25f, 211.7f, 97.3f }, 9.5f, 1, {}, 14, { 0, 4 } },
        { "square corners", { 40, 40, 120, 80 }, 0, 1, {}, 14, { 0, 4 } },
        { "a thin strip", { 40, 40, 400, 3 }, 1, 1, {}, 14, { 0, 4 } },
        { "touching the image edge", { 0, 0, 200, 120 }, 12, 1, {}, 14, { 0, 4 } },
        { "clipped", { 50, 50, 400, 300 }, 14, 1, { 100, 20, 150, 200 }, 14, { 0, 4 } },
        { "twice the pixels", { 18, 30, 250, 150 }, 14, 2, {}, 14, { 0, 4 } },
        { "one and a half", { 18, 30, 250, 150 }, 14, 1.5f, {}, 14, { 0, 4 } },
        { "another radius and offset", { 60, 60, 200, 100 }, 6, 1, {}, 5, { 3, -2 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The canvas is 700 x 420 in the shapes' units, so a scale of 1.5 gives 1050 x 630 pixels.
        const int w = juce::roundToInt (700 * c.scale), h = juce::roundToInt (420 * c.scale);
        auto expected = background (w, h);
        auto actual = background (w, h);
        const juce::DropShadow shadow (juce::Colours::black.withAlpha ((juce::uint8) 0x73), c.radius, c.offset);

        juce::Path shape;
        shape.addRoundedRectangle (c.area, c.corner);
        // Both images go through the same setup, so only the drawing call can make them differ.
        for (auto* image : { &expected, &actual })
        {
            juce::Graphics g (*image);
            // Set before the clip, which is therefore scaled along with the shape.
            g.addTransform (juce::AffineTransform::scale (c.scale));
            if (! c.clip.isEmpty())
                g.reduceClipRegion (c.clip);
            if (image == &expected)
                shadow.drawForPath (g, shape);
            else
                ChassisShadow::drawForPath (g, shape, shadow);
        }
        EXPECT_EQ (differingPixels (expected, actual), 0);
        // Without this, two images with no shadow at all would also pass as equal.
        EXPECT_NE (differingPixels (expected, background (w, h)), 0) << "a shadow was drawn";
    }
}
