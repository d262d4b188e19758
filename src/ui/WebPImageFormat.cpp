#include "ui/WebPImageFormat.h"

#include <webp/decode.h>
#include <webp/encode.h>

#include <cstring>
#include <vector>

namespace
{
    // The largest WebP file read from a stream: a 8192 x 8192 picture compresses
    // far below this.
    constexpr juce::int64 maxFileBytes = 64 * 1024 * 1024;
}

bool WebPImageFormat::usesFileExtension (const juce::File& file)
{
    return file.hasFileExtension ("webp");
}

bool WebPImageFormat::canUnderstand (juce::InputStream& in)
{
    char header[12];
    return in.read (header, 12) == 12 && std::memcmp (header, "RIFF", 4) == 0 && std::memcmp (header + 8, "WEBP", 4) == 0;
}

juce::Image WebPImageFormat::decodeImage (juce::InputStream& in)
{
    juce::MemoryBlock bytes;
    const auto total = in.getTotalLength();
    if (total > maxFileBytes)
        return {};
    if (in.readIntoMemoryBlock (bytes, maxFileBytes + 1) > (size_t) maxFileBytes)
        return {};
    return decode (bytes.getData(), bytes.getSize());
}

juce::Image WebPImageFormat::decode (const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*> (data);

    WebPBitstreamFeatures features;
    if (WebPGetFeatures (bytes, size, &features) != VP8_STATUS_OK || features.has_animation)
        return {};
    if (features.width <= 0 || features.height <= 0 || features.width > maxSide || features.height > maxSide)
        return {};

    // JUCE's ARGB pixels are premultiplied and, on little-endian machines, lie in
    // memory as B, G, R, A: exactly libwebp's MODE_bgrA. RGB pixels are B, G, R.
    const bool alpha = features.has_alpha != 0;
    juce::Image image (alpha ? juce::Image::ARGB : juce::Image::RGB, features.width, features.height, false);
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    if ((alpha && pixels.pixelStride != 4) || (! alpha && pixels.pixelStride != 3))
        return {};

    WebPDecoderConfig config;
    if (! WebPInitDecoderConfig (&config))
        return {};
    config.output.colorspace = alpha ? MODE_bgrA : MODE_BGR;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = pixels.data;
    config.output.u.RGBA.stride = pixels.lineStride;
    config.output.u.RGBA.size = (size_t) pixels.lineStride * (size_t) features.height;

    const auto status = WebPDecode (bytes, size, &config);
    WebPFreeDecBuffer (&config.output);
    if (status != VP8_STATUS_OK)
        return {};

    image.getProperties()->set ("originalImageHadAlpha", alpha);
    return image;
}

bool WebPImageFormat::writeImageToStream (const juce::Image& source, juce::OutputStream& out)
{
    if (! source.isValid())
        return false;

    // The encoder takes straight (not premultiplied) BGRA.
    const auto image = source.convertedToFormat (juce::Image::ARGB);
    const int w = image.getWidth(), h = image.getHeight();
    std::vector<uint8_t> straight ((size_t) w * (size_t) h * 4);
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
        {
            const auto c = pixels.getPixelColour (x, y);  // un-premultiplied
            auto* p = straight.data() + ((size_t) y * (size_t) w + (size_t) x) * 4;
            p[0] = c.getBlue();
            p[1] = c.getGreen();
            p[2] = c.getRed();
            p[3] = c.getAlpha();
        }
    }

    uint8_t* encoded = nullptr;
    const size_t size = WebPEncodeBGRA (straight.data(), w, h, w * 4, writeQuality, &encoded);
    const bool written = size > 0 && out.write (encoded, size);
    WebPFree (encoded);
    return written;
}
