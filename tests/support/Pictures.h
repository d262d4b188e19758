// Pictures for a person to look over, and the pixel checks made on them.

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvantis::test
{

/** Where pictures go: ORVANTIS_GALLERY_DIR when set, else "gallery" in the
    build folder; created. */
juce::File galleryFolder();

/** Writes the image as a PNG named `name` in the gallery, replacing an older
    one; true when the whole file was written. */
bool savePicture (const juce::Image& image, const juce::String& name);

/** Colours whose red, green and blue each lie within the tolerance. */
bool near (juce::Colour a, juce::Colour b, int tolerance = 12);

/** Pixels of the area (clipped to the image) near the colour. */
int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 12);

} // namespace orvantis::test
