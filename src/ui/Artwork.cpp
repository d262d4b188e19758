/*
 * Shrinks cover pictures, paints them with rounded corners and decides which addresses a cover may
 * be downloaded from. The functions share no state. ArtworkCache runs the address check before it
 * queues a download, and passes both downloaded covers and track covers through the shrinking
 * step, so what it holds is already small.
 */
#include "ui/Artwork.h"

#include "ui/Theme.h"

#include <cmath>

namespace Artwork
{

juce::Image thumbnail (const juce::Image& image, int size)
{
    if (image.isNull())
        return {};

    const int width = image.getWidth(), height = image.getHeight();
    const int m = std::max (width, height);
    if (m <= size)
        return image;

    // nearbyint rounds halves to even in the default rounding mode.
    const int newWidth = std::max (1, (int) std::nearbyint ((double) size / m * width));
    // A very flat picture would round to zero, so each side stays at least 1. For 400 x 50 at size
    // 100 the height is 12.5, which becomes 12.
    const int newHeight = std::max (1, (int) std::nearbyint ((double) height * size / m));
    if (newWidth == width && newHeight == height)
        return image;

    const auto format = image.getFormat();
    // Formats other than RGB start cleared, because drawing blends onto the pixels already there.
    juce::Image scaled (format, newWidth, newHeight, format != juce::Image::RGB,
                        *image.getPixelData()->createType());
    juce::Graphics g (scaled);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    // Each axis has its own factor since rounding can part them: 0.25 and 0.24 in the 400 x 50
    // case.
    g.drawImageTransformed (image, juce::AffineTransform::scale ((float) newWidth / (float) width,
                                                                 (float) newHeight / (float) height));
    return scaled;
}

void draw (juce::Graphics& g, juce::Rectangle<float> area, const juce::Image& image)
{
    const float w = area.getWidth(), h = area.getHeight();
    const float corner = 0.12f * w;

    if (image.isNull())
    {
        g.setColour (Theme::faceRaised);
        g.fillRoundedRectangle (area, corner);

        // A stylised record: outer groove, label ring and spindle.
        g.setColour (Theme::labelDim);
        const float thickness = std::max (1.0f, w / 30.0f);
        const auto centre = area.getCentre();
        const auto disc = juce::Rectangle<float> (w / 2.0f, h / 2.0f).withCentre (centre);
        g.drawEllipse (disc, thickness);
        g.drawEllipse (disc.withSizeKeepingCentre (disc.getWidth() * 0.62f, disc.getHeight() * 0.62f), 0.6f * thickness);
        g.fillEllipse (disc.withSizeKeepingCentre (disc.getWidth() * 0.16f, disc.getHeight() * 0.16f));
        return;
    }

    // Restores the caller's clip region and resampling quality on return.
    juce::Graphics::ScopedSaveState state (g);
    juce::Path rounded;
    rounded.addRoundedRectangle (area, corner);
    g.reduceClipRegion (rounded);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    // Scaled to cover the area, with the overhang clipped: 200 x 100 in a 50 x 50 area is drawn
    // 100 x 50, losing 25 on each side.
    g.drawImage (image, area, juce::RectanglePlacement::centred | juce::RectanglePlacement::fillDestination);
}

bool isFetchableURL (const juce::String& url)
{
    if (! url.startsWithIgnoreCase ("https://"))
        return false;
    for (auto p = url.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p <= ' ' || *p == 0x7f)
            return false;  // whitespace or control characters: not an address

    // scheme://[user@]host[:port][/path][?query][#fragment]
    auto hostAndPort = url.substring (8).upToFirstOccurrenceOf ("/", false, false)
                                        .upToFirstOccurrenceOf ("?", false, false)
                                        .upToFirstOccurrenceOf ("#", false, false)
                                        .fromLastOccurrenceOf ("@", false, false);
    // Brackets hold an IPv6 address, whose colons don't start a port: "[::1]:8080" gives "::1".
    const auto host = hostAndPort.startsWithChar ('[') ? hostAndPort.upToFirstOccurrenceOf ("]", false, false).substring (1)
                                                       : hostAndPort.upToFirstOccurrenceOf (":", false, false);
    return host.isNotEmpty();
}

} // namespace Artwork
