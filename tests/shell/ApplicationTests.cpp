// The application object's own rules: the start-up size ORVANTIS_WINDOW asks
// for, and the icon it gives the window.

#include "shell/OrvantisApplication.h"
#include "ui/Theme.h"

#include "support/Pictures.h"

#include <gtest/gtest.h>

TEST (ApplicationWindowSize, ReadsWidthLowerCaseXHeightAndIgnoresSizesOfNothing)
{
    struct Case
    {
        const char* value;
        std::optional<juce::Rectangle<int>> size;
    };
    const Case cases[] = {
        { "1280x720", juce::Rectangle<int> (1280, 720) },
        { "1280", std::nullopt },       // no "x"
        { "1280X720", std::nullopt },   // only a lower-case "x" separates
        { "0x0", std::nullopt },        // a window of no size
        { "x", std::nullopt },
        { "1280x0", std::nullopt },
        { "0x720", std::nullopt },
        { "-800x600", std::nullopt },
        { "", std::nullopt },
        // Taken as it stands: no clamping to the display or to the minimum.
        { "5000x3000", juce::Rectangle<int> (5000, 3000) },
        { "320x200", juce::Rectangle<int> (320, 200) },
        // Integer reading: the leading digits of each side.
        { "1024x768px", juce::Rectangle<int> (1024, 768) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        const auto size = OrvantisApplication::requestedWindowSize (c.value);
        ASSERT_EQ (size.has_value(), c.size.has_value());
        if (size)
        {
            EXPECT_EQ (*size, *c.size);
        }
    }
}

TEST (ApplicationIcon, IsTheRedTileWithTheRecordDecodedOnce)
{
    const auto icon = OrvantisApplication::icon();
    ASSERT_TRUE (icon.isValid());
    EXPECT_EQ (icon.getWidth(), 256);
    EXPECT_EQ (icon.getHeight(), 256);
    EXPECT_TRUE (icon.hasAlphaChannel());
    EXPECT_TRUE (orvantis::test::savePicture (icon, "app-icon.png"));

    using orvantis::test::near;
    // Transparent corners around the rounded tile.
    EXPECT_EQ (icon.getPixelAt (2, 2).getAlpha(), 0);
    EXPECT_EQ (icon.getPixelAt (253, 253).getAlpha(), 0);
    // The tile: the chassis red at the middle of its left edge, darker at the bottom.
    EXPECT_TRUE (near (icon.getPixelAt (20, 128), Theme::chassis, 10)) << icon.getPixelAt (20, 128).toDisplayString (true);
    EXPECT_GT (icon.getPixelAt (128, 20).getRed(), icon.getPixelAt (128, 238).getRed() + 40)
        << "lighter at the top than at the bottom";
    // The record (the panel face) around a red label holding the dark logo bar.
    EXPECT_TRUE (near (icon.getPixelAt (128 + 45, 128), Theme::face, 10)) << icon.getPixelAt (173, 128).toDisplayString (true);
    EXPECT_TRUE (near (icon.getPixelAt (128, 150), Theme::chassis, 6)) << icon.getPixelAt (128, 150).toDisplayString (true);
    EXPECT_TRUE (near (icon.getPixelAt (128, 112), Theme::face, 10)) << icon.getPixelAt (128, 112).toDisplayString (true);
    EXPECT_TRUE (near (icon.getPixelAt (118, 112), Theme::chassis, 6)) << "the bar is narrow";

    // Decoded once: a second look-up hands back the cached image itself.
    const auto again = OrvantisApplication::icon();
    EXPECT_EQ (again.getPixelData(), icon.getPixelData());
}
