#pragma once

#include <array>

namespace juce { class ResizableWindow; }

/** The interface sizes offered, and the rule that applies one to the whole
    desktop. Message thread. */
struct InterfaceScale
{
    /** The sizes offered, in percent, in menu order. */
    static constexpr std::array<int, 3> choices { 100, 125, 150 };

    /** The scale factor of a size in percent: clamped to 50..300, 1.0 for zero or less. */
    static double factorFor (int percent) noexcept;

    /** Sets JUCE's global scale to the size when it differs by more than 0.001. */
    static void setGlobalScale (int percent);

    /** Fits a window into the usable area of the display it overlaps most:
        minimum min(980, w) x min(600, h); a window larger than the area or not
        wholly inside it is shrunk to fit and centred in it. */
    static void fitToDisplay (juce::ResizableWindow& window);

    /** `setGlobalScale`, then `fitToDisplay` for every resizable top-level window. */
    static void apply (int percent);
};
