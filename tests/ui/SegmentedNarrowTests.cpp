// Segment names of several words in a segment too narrow for them (the six
// catalogues of Find music in the smallest window) go on two smaller lines
// instead of being cut; names that fit stay on one line as before.

#include "ui/ValueControls.h"
#include "UiTestHelpers.h"

#include <gtest/gtest.h>

using namespace orvantis::test;

namespace
{
/** Height of the white text drawn in one unselected segment. */
int textHeight (int width, int height, int segment)
{
    Segmented picker ({ "Internet Archive", "Jamendo", "Apple Music", "Deezer", "BBC", "FMA" });
    picker.selected = 5;
    picker.setSize (width, height);
    const auto image = render (width, height, [&] (juce::Graphics& g) { picker.paint (g); });
    const float sw = (float) width / 6.0f;
    const auto area = juce::Rectangle<float> ((float) segment * sw + 2.0f, 0.0f, sw - 4.0f, (float) height).toNearestInt();
    return inkBounds (image.getClippedImage (area), 200).getHeight();
}
} // namespace

TEST (Segmented, LongNamesGoOnTwoLinesOnlyWhenTheyWouldBeCut)
{
    struct Case { const char* item; float width, height; bool twoLines; };
    const Case cases[] = {
        { "Internet Archive", 65.0f, 28.0f, true },
        { "Apple Music", 65.0f, 28.0f, true },
        { "Internet Archive", 140.0f, 28.0f, false },   // fits
        { "Jamendo", 40.0f, 28.0f, false },             // one word: cut as before
        { "Internet Archive", 65.0f, 20.0f, false },    // too low for two lines
        { "  ", 10.0f, 28.0f, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Segmented::needsTwoLines (c.item, c.width, c.height), c.twoLines) << c.item << " in " << c.width;

    // Drawn: "Internet Archive" in a 395 px picker (the smallest window's) takes
    // two rows of text; in a 900 px one, a single row.
    const int narrow = textHeight (395, 28, 0), wide = textHeight (900, 28, 0);
    EXPECT_GT (narrow, 16) << "two lines";
    EXPECT_LT (wide, 15) << "one line";
    EXPECT_GT (wide, 6);
}
