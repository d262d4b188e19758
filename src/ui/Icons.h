#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The program's line icons: vector paths in a 24 x 24 design box, drawn at any
    size and colour. No image files. */
namespace Icons
{

enum class Name : int
{
    Plus = 0, Export, Library, Mix, Decks, Play, Pause, Stop, BackToStart, Search,
    Help, Globe, Music, Sparkle, Grid, Speaker, UpDown, ArrowDown, Warning, Check,
    Circle, Trash, Headphones, Gear, Lock, Dot, Link, Bars, ArrowRight
};

constexpr int numIcons = 29;

/** The icon's shape in design units (0..24); empty for a value outside the set. */
juce::Path path (Name name);

/** True for the icons that are filled rather than stroked (transport symbols, Dot). */
bool isFilled (Name name);

/** Stroke width in pixels for an icon scaled by `scale` (design units to pixels):
    the caller's thickness at small sizes, growing in proportion above ~27 px. */
float strokeWidth (float thickness, float scale);

/** The transform that fits the design box into the area: uniform scale to the
    shorter side, centred. */
juce::AffineTransform fitTransform (juce::Rectangle<float> area);

/** Draws the icon fitted and centred in the area. `thickness` is the stroke
    width at small sizes; filled icons ignore it. */
void draw (juce::Graphics&, Name name, juce::Rectangle<float> area, juce::Colour colour, float thickness);

} // namespace Icons
