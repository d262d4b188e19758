/*
 * Draws the captions and hints that fill the pad row and the looper row while no working strip is
 * there. The pad version splits its height into two stacked boxes through static helpers, which
 * its paint method shares; the looper version draws one line along its bottom edge.
 */
#include "screens/decks/Placeholders.h"

#include "ui/Theme.h"

PadStripPlaceholder::PadStripPlaceholder()
{
    setTooltip ("Sound pads: hold to play a sound");
}

juce::Rectangle<float> PadStripPlaceholder::captionBox (float height)
{
    // Leaves 8 px above and below and halves the rest: a height of 64 gives a caption from 8 to
    // 32. Under 16 the boxes become empty, not negative.
    const auto half = juce::jmax (0.0f, height - 16.0f) / 2.0f;
    return { 12.0f, 8.0f, 128.0f, half };
}

juce::Rectangle<float> PadStripPlaceholder::hintBox (float height)
{
    const auto caption = captionBox (height);
    // The 2 px gap comes out of the hint's own height, so at 64 it runs from 34 to 56.
    return { 12.0f, caption.getBottom() + 2.0f, 128.0f, juce::jmax (0.0f, caption.getHeight() - 2.0f) };
}

void PadStripPlaceholder::paint (juce::Graphics& g)
{
    Theme::panel (g, *this, 14.0f);

    const auto height = (float) getHeight();
    const auto font = Theme::font (9.0f, Theme::Weight::ExtraBold);
    g.setColour (Theme::label);
    g.setFont (font);
    // The tracked text centres itself vertically: give it a line at the box's bottom.
    auto caption = captionBox (height);
    Theme::tracked (g, juce::String ("Sound pads").toUpperCase(),
                    caption.removeFromBottom (juce::jmin (caption.getHeight(), font.getHeight())),
                    juce::Justification::centredLeft, 1.17f);

    g.setColour (Theme::labelDim);
    g.setFont (Theme::font (9.0f, Theme::Weight::Regular));
    g.drawFittedText (juce::String::fromUTF8 ("Hold to play \xc2\xb7 right-click to change"),
                      hintBox (height).toNearestInt(), juce::Justification::topLeft, 2, 1.0f);
}

//==============================================================================
LooperPlaceholder::LooperPlaceholder()
{
    setTooltip ("Looper: record bars in time with the decks");
}

void LooperPlaceholder::paint (juce::Graphics& g)
{
    // At most 16 px: a height of 40 puts the text from 24 to 40, while a height of 10 uses all of
    // it.
    const auto h = juce::jmin ((float) getHeight(), 16.0f);
    Theme::silk (g, juce::String::fromUTF8 ("Looper \xc2\xb7 bars"),
                 { 0.0f, (float) getHeight() - h, (float) getWidth(), h }, juce::Justification::centredLeft, Theme::label);
}
