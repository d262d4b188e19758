/*
 * Saves test images as PNG files in a gallery folder and counts the pixels of an image that lie
 * close to a given colour.
 */
#include "support/Pictures.h"

#include <cstdlib>

namespace orvantis::test
{

juce::File galleryFolder()
{
    const auto env = juce::SystemStats::getEnvironmentVariable ("ORVANTIS_GALLERY_DIR", {});
    // Two levels up from the executable: /b/tests/app gives /b/gallery.
    const auto folder = env.isNotEmpty() ? juce::File (env)
                                         : juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                               .getParentDirectory().getParentDirectory().getChildFile ("gallery");
    folder.createDirectory();
    return folder;
}

bool savePicture (const juce::Image& image, const juce::String& name)
{
    const auto file = galleryFolder().getChildFile (name);
    // FileOutputStream appends to an existing file, so the old picture has to go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, out))
        return false;
    // Buffered bytes may fail only when written out, so the status is read after the flush.
    out.flush();
    return out.getStatus().wasOk();
}

bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    // The channels widen to int before subtracting, so 10 - 20 is -10 and does not wrap. Alpha is
    // ignored.
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    int n = 0;
    // Pixels outside the image read as transparent black and would count as black.
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (near (image.getPixelAt (x, y), colour, tolerance))
                ++n;
    return n;
}

} // namespace orvantis::test
