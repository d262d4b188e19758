/*
 * Turns a size in percent into JUCE's global desktop scale and keeps windows usable at that scale.
 * A larger scale leaves fewer logical pixels on each display, so apply sets the scale first and
 * fitToDisplay then measures against areas already in the new units.
 */
#include "settings/InterfaceScale.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

double InterfaceScale::factorFor (int percent) noexcept
{
    if (percent <= 0)
        return 1.0;
    // 125 gives 1.25; 400 is held at 300 and gives 3.0.
    return juce::jlimit (50, 300, percent) / 100.0;
}

void InterfaceScale::setGlobalScale (int percent)
{
    auto& desktop = juce::Desktop::getInstance();
    const double scale = factorFor (percent);
    // JUCE keeps the factor as a float, so a size such as 110% would not compare exactly equal to
    // the double.
    if (std::abs ((double) desktop.getGlobalScaleFactor() - scale) > 0.001)
        desktop.setGlobalScaleFactor ((float) scale);
}

void InterfaceScale::fitToDisplay (juce::ResizableWindow& window)
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* display = displays.getDisplayForRect (window.getScreenBounds());
    if (display == nullptr)
        display = displays.getPrimaryDisplay();
    if (display == nullptr)
        return;

    const auto area = display->userArea;
    // The minimum shrinks with the display: a usable area of 853 x 533 lowers it from 980 x 600 to
    // 853 x 533, so the limits cannot force the window past the edges.
    window.setResizeLimits (juce::jmin (980, area.getWidth()), juce::jmin (600, area.getHeight()), 4000, 3000);

    // Read after the limits are set, because setting them can itself resize the window.
    const auto bounds = window.getBounds();
    if (bounds.getWidth() > area.getWidth() || bounds.getHeight() > area.getHeight() || ! area.contains (bounds))
    {
        const int w = juce::jmin (bounds.getWidth(), area.getWidth());
        const int h = juce::jmin (bounds.getHeight(), area.getHeight());
        const int x = juce::jlimit (area.getX(), area.getRight() - w, area.getX() + area.getWidth() / 2 - w / 2);
        const int y = juce::jlimit (area.getY(), area.getBottom() - h, area.getY() + area.getHeight() / 2 - h / 2);
        window.setBounds (x, y, w, h);
    }
}

void InterfaceScale::apply (int percent)
{
    setGlobalScale (percent);

    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* window = dynamic_cast<juce::ResizableWindow*> (desktop.getComponent (i)))
            fitToDisplay (*window);
}
