#pragma once

#include <juce_graphics/juce_graphics.h>

/** WebP pictures for JUCE's image code, over libwebp (JUCE 7 has no WebP
    format). Decodes still pictures into JUCE's premultiplied ARGB (with alpha)
    or RGB; refuses pictures over `maxSide` pixels a side before allocating
    them. Writes lossy WebP at the given quality. Stateless: any thread. */
class WebPImageFormat : public juce::ImageFileFormat
{
public:
    static constexpr int maxSide = 8192;

    /** Encoder quality 0..100 for `writeImageToStream`. */
    explicit WebPImageFormat (float quality = 90.0f) : writeQuality (quality) {}

    juce::String getFormatName() override { return "WebP"; }
    bool usesFileExtension (const juce::File&) override;
    bool canUnderstand (juce::InputStream&) override;
    juce::Image decodeImage (juce::InputStream&) override;
    bool writeImageToStream (const juce::Image&, juce::OutputStream&) override;

    /** Decodes WebP bytes; a null image when they are not a still WebP picture
        of at most maxSide pixels a side. */
    static juce::Image decode (const void* data, size_t size);

private:
    float writeQuality;
};
