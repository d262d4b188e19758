// Decoding cover pictures from bytes that come from tags and from the network.
//
// PNG, JPEG and GIF are decoded here over libpng, libjpeg and giflib instead of
// through JUCE 7.0.5's loaders, which crash on damaged data: the PNG error
// callback calls setjmp where it must longjmp, the JPEG error handler returns
// to libjpeg (which must never happen), and the GIF loader trusts the LZW code
// size. WebP goes through WebPImageFormat.

#include "ui/Artwork.h"

#include "ui/WebPImageFormat.h"

#include <gif_lib.h>
#include <png.h>
#include <webp/decode.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include <jpeglib.h>

namespace Artwork
{

namespace
{
    using u8 = std::uint8_t;

    int be16 (const u8* p) { return (p[0] << 8) | p[1]; }
    int le16 (const u8* p) { return p[0] | (p[1] << 8); }
    juce::int64 be32 (const u8* p) { return ((juce::int64) p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

    //==============================================================================
    // Declared sizes, read from the headers without decoding anything.

    // PNG: the IHDR chunk must come first (libpng refuses anything else).
    juce::Point<int> pngSize (const u8* p, size_t n)
    {
        if (n < 24 || std::memcmp (p + 12, "IHDR", 4) != 0)
            return {};
        const auto w = std::min<juce::int64> (be32 (p + 16), std::numeric_limits<int>::max());
        const auto h = std::min<juce::int64> (be32 (p + 20), std::numeric_limits<int>::max());
        return { (int) w, (int) h };
    }

    // JPEG: walk the marker segments to the first start-of-frame, skipping fill
    // bytes and stray data between markers as libjpeg does.
    juce::Point<int> jpegSize (const u8* p, size_t n)
    {
        size_t i = 2;
        while (i < n)
        {
            if (p[i] != 0xFF)
            {
                ++i;
                continue;
            }
            while (i < n && p[i] == 0xFF)
                ++i;
            if (i >= n)
                break;
            const u8 marker = p[i++];
            if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
                continue;  // no length
            if (marker == 0xD9 || marker == 0xDA || i + 2 > n)
                break;  // end of image or start of scan before any frame
            const auto length = (size_t) be16 (p + i);
            const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
            if (frame)
            {
                if (i + 7 > n)
                    break;
                return { be16 (p + i + 5), be16 (p + i + 3) };
            }
            if (length < 2)
                break;
            i += length;
        }
        return {};
    }

    // GIF: the picture is the first frame, sized by its image descriptor, found
    // past the global palette and any extensions.
    juce::Point<int> gifSize (const u8* p, size_t n)
    {
        if (n < 13 || (std::memcmp (p, "GIF87a", 6) != 0 && std::memcmp (p, "GIF89a", 6) != 0))
            return {};
        size_t i = 13;
        if ((p[10] & 0x80) != 0)
            i += 3 * (size_t) (2 << (p[10] & 7));

        while (i < n)
        {
            const u8 b = p[i++];
            if (b == ';')
                break;
            if (b == '!')
            {
                if (i >= n)
                    break;
                ++i;  // extension label
                for (;;)
                {
                    if (i >= n)
                        return {};
                    const size_t blockSize = p[i++];
                    if (blockSize == 0)
                        break;
                    if (i + blockSize > n)
                        return {};
                    i += blockSize;
                }
                continue;
            }
            if (b != ',')
                continue;
            if (i + 9 > n)
                break;
            return { le16 (p + i + 4), le16 (p + i + 6) };
        }
        return {};
    }

    juce::Point<int> webpSize (const u8* p, size_t n)
    {
        int w = 0, h = 0;
        if (WebPGetInfo (p, n, &w, &h) == 0)
            return {};
        return { w, h };
    }

    enum class Kind { none, png, jpeg, gif, webp };

    // The first of PNG, JPEG, GIF and WebP that recognises the bytes, asked as
    // JUCE's own format detection asks them.
    Kind detect (const void* data, size_t size)
    {
        juce::PNGImageFormat png;
        juce::JPEGImageFormat jpeg;
        juce::GIFImageFormat gif;
        WebPImageFormat webp;
        juce::ImageFileFormat* const formats[] { &png, &jpeg, &gif, &webp };
        const Kind kinds[] { Kind::png, Kind::jpeg, Kind::gif, Kind::webp };

        for (size_t k = 0; k < 4; ++k)
        {
            juce::MemoryInputStream in (data, size, false);
            if (formats[k]->canUnderstand (in))
                return kinds[k];
        }
        return Kind::none;
    }

    bool fits (int w, int h) { return w > 0 && h > 0 && w <= maxSide && h <= maxSide; }

    void premultiply (juce::Image& image)
    {
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
        for (int y = 0; y < pixels.height; ++y)
        {
            auto* p = reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (y));
            for (int x = 0; x < pixels.width; ++x)
                p[x].premultiply();
        }
    }

    //==============================================================================
    // libpng reports errors by jumping back to the setjmp of the step that was
    // running. Those steps are plain functions with nothing to destroy between
    // setjmp and longjmp. (libpng's simplified reader would be shorter, but
    // 1.6.39 puts the rows of interlaced 16-bit pictures in the wrong places.)
    struct PngReader
    {
        const u8* data;
        size_t size;
        size_t position = 0;
        png_structp png = nullptr;
        png_infop info = nullptr;

        PngReader (const void* d, size_t n) : data (static_cast<const u8*> (d)), size (n)
        {
            png = png_create_read_struct (PNG_LIBPNG_VER_STRING, nullptr,
                                          [] (png_structp p, png_const_charp) { png_longjmp (p, 1); },
                                          [] (png_structp, png_const_charp) {});
            if (png != nullptr)
                info = png_create_info_struct (png);
        }

        ~PngReader() { png_destroy_read_struct (&png, info != nullptr ? &info : nullptr, nullptr); }

        PngReader (const PngReader&) = delete;
        PngReader& operator= (const PngReader&) = delete;
    };

    void readPngBytes (png_structp png, png_bytep destination, size_t count)
    {
        auto* r = static_cast<PngReader*> (png_get_io_ptr (png));
        if (count > r->size - r->position)
            png_error (png, "truncated");
        std::memcpy (destination, r->data + r->position, count);
        r->position += count;
    }

    // Sets the transforms to 8-bit B, G, R (and A) and gives the size.
    bool readPngHeader (PngReader& r, png_uint_32& width, png_uint_32& height, bool& alpha)
    {
        if (setjmp (png_jmpbuf (r.png)) != 0)
            return false;
        png_set_read_fn (r.png, &r, readPngBytes);
        png_set_user_limits (r.png, (png_uint_32) maxSide, (png_uint_32) maxSide);
        png_read_info (r.png, r.info);

        int bitDepth = 0, colourType = 0;
        png_get_IHDR (r.png, r.info, &width, &height, &bitDepth, &colourType, nullptr, nullptr, nullptr);
        const bool transparentColour = png_get_valid (r.png, r.info, PNG_INFO_tRNS) != 0;
        alpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || transparentColour;

        if (bitDepth == 16)
            png_set_strip_16 (r.png);
        if (colourType == PNG_COLOR_TYPE_PALETTE)
            png_set_palette_to_rgb (r.png);
        if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
            png_set_expand_gray_1_2_4_to_8 (r.png);
        if (transparentColour)
            png_set_tRNS_to_alpha (r.png);
        if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
            png_set_gray_to_rgb (r.png);
        png_set_bgr (r.png);
        png_set_interlace_handling (r.png);
        png_read_update_info (r.png, r.info);
        return png_get_channels (r.png, r.info) == (alpha ? 4 : 3) && png_get_bit_depth (r.png, r.info) == 8;
    }

    bool readPngRows (PngReader& r, png_bytepp rows)
    {
        if (setjmp (png_jmpbuf (r.png)) != 0)
            return false;
        png_read_image (r.png, rows);
        return true;
    }

    juce::Image decodePNG (const void* data, size_t size)
    {
        PngReader reader (data, size);
        if (reader.info == nullptr)
            return {};

        png_uint_32 width = 0, height = 0;
        bool alpha = false;
        if (! readPngHeader (reader, width, height, alpha) || ! fits ((int) std::min<png_uint_32> (width, maxSide + 1),
                                                                      (int) std::min<png_uint_32> (height, maxSide + 1)))
            return {};

        // JUCE's ARGB is B, G, R, A in memory on little-endian machines, RGB is B, G, R.
        juce::Image image (alpha ? juce::Image::ARGB : juce::Image::RGB, (int) width, (int) height, false);
        {
            const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
            if (pixels.pixelStride != (alpha ? 4 : 3))
                return {};
            std::vector<png_bytep> rows ((size_t) height);
            for (size_t y = 0; y < rows.size(); ++y)
                rows[y] = pixels.getLinePointer ((int) y);
            if (! readPngRows (reader, rows.data()))
                return {};
        }

        if (alpha)
            premultiply (image);
        image.getProperties()->set ("originalImageHadAlpha", alpha);
        return image;
    }

    //==============================================================================
    // libjpeg reports errors by calling error_exit, which must not return: it
    // jumps back to the setjmp of the step that was running. Those steps are
    // plain functions with nothing to destroy between setjmp and longjmp.
    struct JpegReader
    {
        struct Errors
        {
            jpeg_error_mgr manager;
            std::jmp_buf jump;
        };

        jpeg_decompress_struct info;
        Errors errors;
        jpeg_progress_mgr progress;
        bool created = false;

        // A progressive picture can hold thousands of tiny scans that each cost
        // a pass over the whole picture; real covers have about ten.
        static constexpr int maxScans = 256;

        JpegReader()
        {
            std::memset (&info, 0, sizeof (info));
            std::memset (&progress, 0, sizeof (progress));
            info.err = jpeg_std_error (&errors.manager);
            errors.manager.error_exit = [] (j_common_ptr c) { std::longjmp (reinterpret_cast<Errors*> (c->err)->jump, 1); };
            errors.manager.emit_message = [] (j_common_ptr, int) {};
            errors.manager.output_message = [] (j_common_ptr) {};
            progress.progress_monitor = [] (j_common_ptr c)
            {
                if (c->is_decompressor && reinterpret_cast<j_decompress_ptr> (c)->input_scan_number > maxScans)
                    std::longjmp (reinterpret_cast<Errors*> (c->err)->jump, 1);
            };
        }

        ~JpegReader()
        {
            if (created)
                jpeg_destroy_decompress (&info);
        }

        JpegReader (const JpegReader&) = delete;
        JpegReader& operator= (const JpegReader&) = delete;
    };

    bool readJpegHeader (JpegReader& r, const u8* data, size_t size)
    {
        if (setjmp (r.errors.jump) != 0)
            return false;
        jpeg_create_decompress (&r.info);
        r.created = true;
        r.info.progress = &r.progress;
        jpeg_mem_src (&r.info, data, (unsigned long) size);
        if (jpeg_read_header (&r.info, TRUE) != JPEG_HEADER_OK)
            return false;
        r.info.out_color_space = JCS_EXT_BGR;  // JUCE's RGB pixel layout
        return true;
    }

    bool readJpegPixels (JpegReader& r, u8* destination, size_t lineStride, unsigned int height)
    {
        if (setjmp (r.errors.jump) != 0)
            return false;
        jpeg_start_decompress (&r.info);
        if (r.info.output_height != height || r.info.output_components != 3)
            return false;
        while (r.info.output_scanline < r.info.output_height)
        {
            JSAMPROW row = destination + lineStride * r.info.output_scanline;
            if (jpeg_read_scanlines (&r.info, &row, 1) != 1)
                return false;
        }
        jpeg_finish_decompress (&r.info);
        return true;
    }

    juce::Image decodeJPEG (const void* data, size_t size)
    {
        JpegReader reader;
        if (! readJpegHeader (reader, static_cast<const u8*> (data), size))
            return {};
        if (reader.info.image_width > (JDIMENSION) maxSide || reader.info.image_height > (JDIMENSION) maxSide
            || ! fits ((int) reader.info.image_width, (int) reader.info.image_height))
            return {};

        juce::Image image (juce::Image::RGB, (int) reader.info.image_width, (int) reader.info.image_height, false);
        {
            const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
            if (pixels.pixelStride != 3
                || ! readJpegPixels (reader, pixels.data, (size_t) pixels.lineStride, (unsigned int) pixels.height))
                return {};
        }
        image.getProperties()->set ("originalImageHadAlpha", false);
        return image;
    }

    //==============================================================================
    // The first frame of a GIF, sized by its own descriptor, in RGB, or in
    // premultiplied ARGB when its graphic control extension names a
    // transparent colour.
    struct GifSource
    {
        const u8* data;
        size_t size, position;
    };

    int readGif (GifFileType* gif, GifByteType* destination, int wanted)
    {
        auto* source = static_cast<GifSource*> (gif->UserData);
        const auto n = std::min ((size_t) std::max (wanted, 0), source->size - source->position);
        std::memcpy (destination, source->data + source->position, n);
        source->position += n;
        return (int) n;
    }

    juce::Image decodeGIF (const void* data, size_t size)
    {
        GifSource source { static_cast<const u8*> (data), size, 0 };
        int error = 0;
        std::unique_ptr<GifFileType, void (*) (GifFileType*)> gif (DGifOpen (&source, readGif, &error),
                                                                  [] (GifFileType* g) { int e = 0; DGifCloseFile (g, &e); });
        if (gif == nullptr)
            return {};

        int transparent = -1;
        for (;;)
        {
            GifRecordType record = UNDEFINED_RECORD_TYPE;
            if (DGifGetRecordType (gif.get(), &record) == GIF_ERROR)
                return {};

            if (record == EXTENSION_RECORD_TYPE)
            {
                int code = 0;
                GifByteType* block = nullptr;
                if (DGifGetExtension (gif.get(), &code, &block) == GIF_ERROR)
                    return {};
                if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr)
                {
                    GraphicsControlBlock control;
                    if (DGifExtensionToGCB ((size_t) block[0], block + 1, &control) == GIF_OK)
                        transparent = control.TransparentColor;
                }
                while (block != nullptr)
                    if (DGifGetExtensionNext (gif.get(), &block) == GIF_ERROR)
                        return {};
                continue;
            }

            if (record != IMAGE_DESC_RECORD_TYPE)
                return {};  // the end, or a record giflib does not know, before any frame

            if (DGifGetImageDesc (gif.get()) == GIF_ERROR)
                return {};
            const auto& desc = gif->Image;
            const int w = desc.Width, h = desc.Height;
            const ColorMapObject* colours = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
            if (! fits (w, h) || colours == nullptr || colours->Colors == nullptr)
                return {};

            // Interlaced frames arrive in four passes of rows.
            std::vector<int> rowOrder;
            rowOrder.reserve ((size_t) h);
            if (desc.Interlace)
            {
                const int starts[] { 0, 4, 2, 1 }, steps[] { 8, 8, 4, 2 };
                for (int pass = 0; pass < 4; ++pass)
                    for (int y = starts[pass]; y < h; y += steps[pass])
                        rowOrder.push_back (y);
            }
            else
            {
                for (int y = 0; y < h; ++y)
                    rowOrder.push_back (y);
            }

            const bool alpha = transparent >= 0;
            juce::Image image (alpha ? juce::Image::ARGB : juce::Image::RGB, w, h, alpha);
            const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
            std::vector<GifPixelType> line ((size_t) w);

            for (const int y : rowOrder)
            {
                if (DGifGetLine (gif.get(), line.data(), w) == GIF_ERROR)
                    return {};
                auto* row = pixels.getLinePointer (y);
                for (int x = 0; x < w; ++x)
                {
                    const int index = line[(size_t) x];
                    if (alpha && index == transparent)
                        continue;  // cleared: transparent black
                    const auto c = index < colours->ColorCount ? colours->Colors[index] : GifColorType { 0, 0, 0 };
                    auto* p = row + x * pixels.pixelStride;
                    p[0] = c.Blue;
                    p[1] = c.Green;
                    p[2] = c.Red;
                    if (alpha)
                        p[3] = 0xff;
                }
            }
            image.getProperties()->set ("originalImageHadAlpha", alpha);
            return image;
        }
    }
}

//==============================================================================
juce::Point<int> declaredSize (const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return {};
    const auto* p = static_cast<const u8*> (data);
    switch (detect (data, size))
    {
        case Kind::png:  return pngSize (p, size);
        case Kind::jpeg: return jpegSize (p, size);
        case Kind::gif:  return gifSize (p, size);
        case Kind::webp: return webpSize (p, size);
        case Kind::none: break;
    }
    return {};
}

juce::Image decode (const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return {};

    const auto kind = detect (data, size);
    if (kind == Kind::none)
        return {};

    // A header may declare up to 2^31 pixels a side, and the decoders allocate
    // the whole picture before reading a pixel: check first.
    const auto declared = declaredSize (data, size);
    if (! fits (declared.x, declared.y))
        return {};

    juce::Image image;
    switch (kind)
    {
        case Kind::png:  image = decodePNG (data, size); break;
        case Kind::jpeg: image = decodeJPEG (data, size); break;
        case Kind::webp: image = WebPImageFormat::decode (data, size); break;
        case Kind::gif:  image = decodeGIF (data, size); break;
        case Kind::none: break;
    }
    if (! image.isValid() || ! fits (image.getWidth(), image.getHeight()))
        return {};
    return image;
}

} // namespace Artwork
