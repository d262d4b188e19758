// Hostile bytes through cover decoding (PNG and JPEG over libpng and libjpeg,
// GIF through JUCE, WebP over libwebp): no crash, no time-out, no allocation
// past the size limit, and only pictures within it.
#include "ui/Artwork.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto image = Artwork::decode (data, size);
    if (image.isValid() && (image.getWidth() > Artwork::maxSide || image.getHeight() > Artwork::maxSide))
        __builtin_trap();
    return 0;
}
