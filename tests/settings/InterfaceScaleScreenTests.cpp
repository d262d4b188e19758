// Applying an interface size to a real window on a 1280 x 720 screen. The
// ctest entry settings.interface_scale_1280x720 runs this under an X server of
// that size; on any other screen it is skipped.

#include "settings/InterfaceScale.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

TEST (InterfaceScaleScreen, FitsTheWindowIntoTheScaledDisplay)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    if (display == nullptr || display->totalArea != juce::Rectangle<int> (0, 0, 1280, 720))
        GTEST_SKIP() << "needs a 1280 x 720 screen";

    juce::DocumentWindow window ("Orvantis", juce::Colours::black, juce::DocumentWindow::allButtons, true);
    window.setResizable (true, true);
    window.setResizeLimits (980, 600, 4000, 3000);
    window.setBounds (0, 0, 1440, 900);

    InterfaceScale::apply (125);
    EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.25f);
    const auto* scaled = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (scaled, nullptr);
    const auto area = scaled->userArea;
    EXPECT_EQ (area.getWidth(), 1024);
    EXPECT_EQ (area.getHeight(), 576);
    EXPECT_EQ (window.getWidth(), 1024);
    EXPECT_EQ (window.getHeight(), 576);
    EXPECT_EQ (window.getPosition(), area.getPosition()) << "centred in the area it fills";
    ASSERT_NE (window.getConstrainer(), nullptr);
    EXPECT_EQ (window.getConstrainer()->getMinimumWidth(), 980);
    EXPECT_EQ (window.getConstrainer()->getMinimumHeight(), 576);
    EXPECT_EQ (window.getConstrainer()->getMaximumWidth(), 4000);

    // A window that fits stays where it is.
    window.setBounds (10, 0, 990, 576);
    InterfaceScale::apply (125);
    EXPECT_EQ (window.getBounds(), juce::Rectangle<int> (10, 0, 990, 576));

    InterfaceScale::apply (100);
    EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.0f);
    EXPECT_EQ (window.getConstrainer()->getMinimumHeight(), 600);
}
