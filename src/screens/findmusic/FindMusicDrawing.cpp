/*
 * Paints the small shared pieces of the Find music screens from their arguments alone, so calls
 * may come in any order. Each function sets its own colour and font and leaves them set on the
 * graphics context. drawWrapped also returns a height, which lets a caller place what comes below
 * the text.
 */
#include "screens/findmusic/FindMusicDrawing.h"

#include "ui/Globals.h"
#include "ui/Theme.h"

namespace FindMusicDrawing
{
void spinner (juce::Graphics& g, juce::Rectangle<float> area, float phase, juce::Colour colour)
{
    // One pixel is taken off because the stroke reaches 0.9 px outward: a 16 px area gives radius
    // 7 and an outer edge at 7.9.
    const float rx = area.getWidth() / 2.0f - 1.0f;
    const float ry = area.getHeight() / 2.0f - 1.0f;
    if (area.getWidth() / 2.0f <= 1.0f || area.getHeight() / 2.0f <= 1.0f)
        return;
    const auto c = area.getCentre();
    juce::Path arc;
    // The arc runs clockwise from the top, and phase turns the whole ellipse. In an area that is
    // not square the outline therefore tilts as it spins.
    arc.addCentredArc (c.x, c.y, rx, ry, phase, 0.0f, 4.3982296f, true);
    g.setColour (colour);
    g.strokePath (arc, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

juce::Colour chipColour (const juce::String& licence)
{
    // The BBC name must match exactly, while "NC" and "ND" may stand anywhere: "CC BY-NC 4.0" is
    // restricted, "CC BY 4.0" is not. An empty licence counts as unrestricted.
    const bool restricted = licence == orvantis::OnlineMusic::bbcLicenceName || licence.contains ("NC") || licence.contains ("ND");
    return restricted ? Theme::fx : Theme::ledGreen;
}

void drawChip (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& licence)
{
    g.setColour (chipColour (licence));
    g.fillRoundedRectangle (area, area.getHeight() / 2.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xbf));
    g.setFont (Theme::font (10.0f, Theme::Weight::SemiBold));
    g.drawText (licence, area, juce::Justification::centred, true);
}

float drawWrapped (juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Colour colour,
                   juce::Rectangle<float> area, juce::Justification justification)
{
    juce::AttributedString s;
    s.setJustification (justification);
    s.setWordWrap (juce::AttributedString::byWord);
    s.append (text, font, colour);
    juce::TextLayout layout;
    layout.createLayout (s, juce::jmax (area.getWidth(), 1.0f));
    const float height = layout.getHeight();
    // The box takes its height from the text and not from the area, so long text runs on below the
    // area instead of being cut.
    layout.draw (g, { area.getX(), area.getY(), area.getWidth(), height + 2.0f });
    return height;
}

void drawGreenButton (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text,
                      std::optional<Icons::Name> icon, bool hovered)
{
    g.setColour (Theme::deckB.withAlpha (hovered ? 1.0f : 0.92f));
    g.fillRoundedRectangle (area, 5.0f);

    const auto font = Theme::font (11.0f, Theme::Weight::SemiBold);
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    const float textWidth = glyphs.getBoundingBox (0, -1, true).getWidth();
    const auto ink = juce::Colours::black.withAlpha ((juce::uint8) 0xbf);

    float textX = area.getX() + (area.getWidth() - textWidth) / 2.0f;
    if (icon.has_value())
    {
        // Ring (12 px), gap (4 px) and text are centred as one block. For 40 px of text on a 100
        // px button the block starts at 22 and the text at 38; without an icon the text starts at
        // 30.
        const float blockX = area.getX() + (area.getWidth() - (textWidth + 16.0f)) / 2.0f;
        const float slotY = area.getY() + (area.getHeight() - 12.0f) / 2.0f;
        g.setColour (ink);
        g.drawEllipse (blockX + 0.5f, slotY + 0.5f, 11.0f, 11.0f, 1.4f);
        Icons::draw (g, *icon, { blockX + 3.0f, slotY + 3.0f, 7.0f, 7.0f }, ink, 1.6f);
        textX = blockX + 12.0f + 4.0f;
    }
    g.setColour (ink);
    g.setFont (font);
    g.drawText (text, juce::Rectangle<float> (textX, area.getY(), textWidth, area.getHeight()),
                juce::Justification::centredLeft, false);
}
} // namespace FindMusicDrawing
