#pragma once

#include "ui/Icons.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

/** The small drawings the Find music view, its results list and its side
    panels share. Stateless; message thread. */
namespace FindMusicDrawing
{
/** A busy arc, 0.7 of a turn rotated by `phase` radians, 1.8 px wide with round
    ends; nothing when the area is 2 px or less across. */
void spinner (juce::Graphics&, juce::Rectangle<float> area, float phase, juce::Colour colour);

/** The colour of a licence chip: orange for the BBC's licence and for licences
    naming "NC" or "ND" (case-sensitive), green for the rest. */
juce::Colour chipColour (const juce::String& licence);

/** A licence as a pill in its chip colour with dark 10 px text. */
void drawChip (juce::Graphics&, juce::Rectangle<float> area, const juce::String& licence);

/** Text wrapped at the area's width, drawn from its top-left whatever its
    height; returns the laid-out height. */
float drawWrapped (juce::Graphics&, const juce::String& text, const juce::Font& font, juce::Colour colour,
                   juce::Rectangle<float> area, juce::Justification justification);

/** The green action button (Import, Buy, ...), optionally with a ringed icon before the text. */
void drawGreenButton (juce::Graphics&, juce::Rectangle<float> area, const juce::String& text,
                      std::optional<Icons::Name> icon, bool hovered);
} // namespace FindMusicDrawing
