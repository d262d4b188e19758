#pragma once

#include <array>

/** The interface sizes offered, and the rule that applies one to the whole
    desktop. Message thread. */
struct InterfaceScale
{
    /** The sizes offered, in percent, in menu order. */
    static constexpr std::array<int, 3> choices { 100, 125, 150 };

    /** The scale factor of a size in percent: clamped to 50..300, 1.0 for zero or less. */
    static double factorFor (int percent) noexcept;

    /** Sets JUCE's global scale to the size (when it differs by more than 0.001),
        then fits every resizable top-level window into its display's usable
        area: minimum min(980, w) x min(600, h), larger windows shrunk and centred. */
    static void apply (int percent);
};
