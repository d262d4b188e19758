#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

/** The still part of a panel (its face, captions, frames), kept as a picture at
    the display's pixel scale and drawn again only when the panel's size or the
    scale changes, or after `invalidate`. The screen repaints its panels every
    tick, so only what moves is drawn each time. Message thread only. */
class CachedPanelFace
{
public:
    /** Draws the cached face over the whole of `owner`, first rebuilding it
        with `paintFace (juce::Graphics&)` when it is out of date. */
    template <typename PaintFace>
    void draw (juce::Graphics& g, const juce::Component& owner, PaintFace&& paintFace)
    {
        const auto area = owner.getLocalBounds();
        const auto scale = juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
        if (image.isNull() || bounds != area || std::abs (scale - imageScale) > 0.01f)
        {
            bounds = area;
            imageScale = scale;
            image = juce::Image (juce::Image::ARGB, juce::jmax (1, juce::roundToInt ((float) area.getWidth() * scale)),
                                 juce::jmax (1, juce::roundToInt ((float) area.getHeight() * scale)), true);
            juce::Graphics face (image);
            face.addTransform (juce::AffineTransform::scale (scale));
            paintFace (face);
            ++builds;
        }
        g.drawImage (image, area.toFloat());
    }

    /** The face is drawn again on the next paint (after a layout change). */
    void invalidate() { image = {}; }

    /** How many times the face was drawn. */
    int buildCount() const noexcept { return builds; }

private:
    juce::Image image;
    juce::Rectangle<int> bounds;
    float imageScale = 0.0f;
    int builds = 0;
};
