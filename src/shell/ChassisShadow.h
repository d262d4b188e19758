#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The chassis' shadow under one panel: the same pixels as
    `juce::DropShadow::drawForPath`, made faster for the shapes panels have.
    JUCE blurs every row and every column of the shape's mask 2 x radius times;
    the rows (and columns) of a panel's mask are mostly copies of their
    neighbours, so each run of equal rows (columns) is blurred once and copied.
    Message thread (any thread with its own Graphics). */
namespace ChassisShadow
{
void drawForPath (juce::Graphics&, const juce::Path&, const juce::DropShadow&);

/** The blur of `drawForPath` over a single-channel image, in place: `passes`
    passes of a three-pixel average over every row, then over every column. */
void blur (juce::Image& singleChannel, int passes);
} // namespace ChassisShadow
