#pragma once

#include <juce_graphics/juce_graphics.h>


/** Cover pictures: decoding (local files and downloads alike), thumbnails and
    the rounded cover drawing every track view uses. */
namespace Artwork
{

/** Pictures that declare more pixels than this on either side are refused
    before anything is decoded or allocated. */
constexpr int maxSide = 8192;

/** Decodes PNG, JPEG, GIF or WebP bytes (asked in that order whether they
    recognise the data; the first that does decodes it) into JUCE's RGB, or
    premultiplied ARGB when the picture has transparency. A null image when no
    format takes them, decoding fails or the declared size is over maxSide.
    Safe with hostile bytes. // any thread */
juce::Image decode (const void* data, size_t size);

/** The width and height a picture's header declares, or {0, 0} when the
    header cannot be read. For the four formats `decode` knows. // any thread */
juce::Point<int> declaredSize (const void* data, size_t size);

/** The image scaled so its longer side is at most `size` (halves rounded to
    even); the same image when it already fits. Null stays null. // any thread */
juce::Image thumbnail (const juce::Image& image, int size);

/** The cover cropped to fill the rounded area, or a record-shaped placeholder
    when the image is null. // message thread */
void draw (juce::Graphics& g, juce::Rectangle<float> area, const juce::Image& image);

/** True for an address a cover may be fetched from: https with a host and
    nothing that is not part of an address. Plain http, file (JUCE's URL reads
    it locally) and data addresses are not. */
bool isFetchableURL (const juce::String& url);

} // namespace Artwork
