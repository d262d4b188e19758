/*
 * Checks how Artwork decodes covers, reads their declared size, scales them, draws them and
 * decides which addresses may be fetched. Test pictures come from three sources: JUCE's and the
 * project's own encoders, ImageMagick's convert run as a child process, and headers put together
 * byte by byte. The pictures are mostly flat areas of colour, sampled away from the edges, so that
 * scaling and lossy compression stay within a small tolerance. ImageMagick must be installed with
 * the formats used here, or the tests that call convert() fail.
 */
#include "ui/Artwork.h"
#include "ui/Theme.h"
#include "ui/WebPImageFormat.h"

#include "LargestAllocation.h"
#include "UiTestHelpers.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

using orvantis::test::ScopedTempFolder;

namespace
{
    juce::Image solid (juce::Image::PixelFormat format, int w, int h, juce::Colour colour)
    {
        juce::Image image (format, w, h, true);
        image.clear (image.getBounds(), colour);
        return image;
    }

    juce::MemoryBlock encode (juce::ImageFileFormat& format, const juce::Image& image)
    {
        juce::MemoryOutputStream out;
        EXPECT_TRUE (format.writeImageToStream (image, out));
        return out.getMemoryBlock();
    }

    // A picture written by ImageMagick, so the decoder is checked against an
    // encoder that is not ours.
    juce::MemoryBlock convert (const juce::StringArray& args, const juce::String& extension)
    {
        // Deleted with its contents on return, so the file is read into memory first.
        ScopedTempFolder temp;
        const auto out = temp / ("picture." + extension);
        juce::StringArray argv { "convert" };
        argv.addArray (args);
        // ImageMagick picks the output format from the file's extension.
        argv.add (out.getFullPathName());
        juce::String output;
        // A convert that cannot be started gives -1. The failure is recorded but the helper goes
        // on, and with no file written the caller gets an empty block.
        EXPECT_EQ (orvantis::test::runProgram (argv, &output), 0) << output;
        juce::MemoryBlock bytes;
        out.loadFileAsData (bytes);
        return bytes;
    }

    juce::Image decode (const juce::MemoryBlock& bytes) { return Artwork::decode (bytes.getData(), bytes.getSize()); }

    void expectColour (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance = 2)
    {
        // getPixelAt gives straight colours, with premultiplication undone, and alpha 255 for RGB
        // images, so one helper serves both formats.
        const auto c = image.getPixelAt (x, y);
        EXPECT_NEAR (c.getRed(), expected.getRed(), tolerance) << "at " << x << "," << y;
        EXPECT_NEAR (c.getGreen(), expected.getGreen(), tolerance) << "at " << x << "," << y;
        EXPECT_NEAR (c.getBlue(), expected.getBlue(), tolerance) << "at " << x << "," << y;
        EXPECT_NEAR (c.getAlpha(), expected.getAlpha(), tolerance) << "at " << x << "," << y;
    }

    // The byte-order helpers build strings from single characters, so zero bytes are kept: be32
    // (13) is 00 00 00 0d.
    std::string be32 (std::uint32_t v) { return { (char) (v >> 24), (char) (v >> 16), (char) (v >> 8), (char) v }; }
    std::string le16 (std::uint32_t v) { return { (char) (v & 0xff), (char) ((v >> 8) & 0xff) }; }
    std::string be16 (std::uint32_t v) { return { (char) ((v >> 8) & 0xff), (char) (v & 0xff) }; }

    // Headers that declare a size and carry no picture.
    std::string pngHeader (std::uint32_t w, std::uint32_t h)
    {
        // The length 13 covers two 4-byte sizes and the 5 bytes after them. Literals with zero
        // bytes are given an explicit length, since they would otherwise end at the first zero.
        return std::string ("\x89PNG\r\n\x1a\n", 8) + be32 (13) + "IHDR" + be32 (w) + be32 (h)
             + std::string ("\x08\x06\x00\x00\x00", 5) + be32 (0) + std::string (64, '\0');
    }

    std::string jpegHeader (std::uint32_t w, std::uint32_t h)
    {
        // A JPEG segment length counts its own two bytes: 16 is 2 + 14, and 17 is 2 + 1 + 2 + 2 +
        // 10. The height comes before the width. The second 0xff before 0xc0 is a fill byte, which
        // the standard allows and a header reader must skip.
        return std::string ("\xff\xd8\xff\xe0", 4) + be16 (16) + std::string ("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14)
             + std::string ("\xff\xff\xc0", 3) + be16 (17) + "\x08" + be16 (h) + be16 (w)
             + std::string ("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10) + std::string ("\xff\xd9", 2);
    }

    // The screen is declared as 16 x 16 and only the image descriptor carries w and h. A reader
    // that took the screen size, or looked for the descriptor at a fixed offset, would give the
    // wrong answer.
    std::string gifHeader (std::uint32_t w, std::uint32_t h)
    {
        // A global palette of 2 colours and a comment extension before the image descriptor.
        return std::string ("GIF89a") + le16 (16) + le16 (16) + std::string ("\x80\x00\x00", 3) + std::string (6, '\x7f')
             + std::string ("!\xfe\x03" "abc\x00", 7) + "," + le16 (0) + le16 (0) + le16 (w) + le16 (h) + std::string (1, '\0')
             + std::string ("\x02\x02\x44\x01\x00;", 6);
    }

    std::string webpHeader (std::uint32_t w, std::uint32_t h)
    {
        // Lossless WebP stores width - 1 in the low 14 bits and height - 1 in the next 14, so both
        // sides must be 1 to 16384. For 8192 x 3 that is 0x1fff | 0x8000 = 0x9fff, written low
        // byte first as ff 9f 00 00.
        const std::uint32_t bits = (w - 1) | ((h - 1) << 14);
        std::string vp8l { '\x2f', (char) (bits & 0xff), (char) ((bits >> 8) & 0xff), (char) ((bits >> 16) & 0xff),
                           (char) ((bits >> 24) & 0xff) };
        vp8l += std::string (5, '\0');
        auto le32 = [] (std::uint32_t v) { return le16 (v & 0xffff) + le16 (v >> 16); };
        // The payload is 10 bytes, an even number, so the chunk needs no padding. The RIFF size is
        // 4 for "WEBP", 8 for the chunk header and 10 for the payload: 22.
        return "RIFF" + le32 (4 + 8 + (std::uint32_t) vp8l.size()) + "WEBPVP8L" + le32 ((std::uint32_t) vp8l.size()) + vp8l;
    }
}

TEST (Artwork, ThumbnailSizes)
{
    struct Case { int w, h, size, expectedW, expectedH; };
    // The longer side becomes the requested size and the other follows in proportion: 1000 x 500
    // at 256 gives 500 * 256 / 1000 = 128. For 1000 x 1 the height would be 0.256, so it is raised
    // to 1.
    const Case cases[] {
        { 1000, 500, 256, 256, 128 },
        { 500, 1000, 256, 128, 256 },
        { 1000, 1, 256, 256, 1 },      // never 0
        { 1, 1000, 128, 1, 128 },
        { 512, 5, 256, 256, 2 },       // 2.5: halves go to even
        { 512, 7, 256, 256, 4 },       // 3.5
        { 300, 300, 256, 256, 256 },
        { 257, 3, 256, 256, 3 },       // 2.988 rounds to the present height, width changes
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + "x" + juce::String (c.h) + " to " + juce::String (c.size));
        const auto t = Artwork::thumbnail (solid (juce::Image::ARGB, c.w, c.h, juce::Colours::red), c.size);
        EXPECT_EQ (t.getWidth(), c.expectedW);
        EXPECT_EQ (t.getHeight(), c.expectedH);
        EXPECT_EQ (t.getFormat(), juce::Image::ARGB);
    }

    // A picture that fits is the same picture, not a copy.
    const auto small = solid (juce::Image::RGB, 200, 100, juce::Colours::blue);
    // Equal pixel data pointers show that both images share one buffer.
    EXPECT_EQ (Artwork::thumbnail (small, 256).getPixelData(), small.getPixelData());
    EXPECT_TRUE (Artwork::thumbnail ({}, 256).isNull());
}

TEST (Artwork, ThumbnailKeepsThePicture)
{
    // Left half red, right half blue, in RGB (no alpha to clear).
    auto image = solid (juce::Image::RGB, 1000, 500, juce::Colours::red);
    image.clear ({ 500, 0, 500, 500 }, juce::Colours::blue);

    // The scale is 0.256, so the colour edge at 500 lands on x = 128. The samples at 120 and 136
    // stay 8 pixels clear of the blending around it.
    const auto t = Artwork::thumbnail (image, 256);
    EXPECT_EQ (t.getFormat(), juce::Image::RGB);
    expectColour (t, 10, 64, juce::Colours::red);
    expectColour (t, 120, 64, juce::Colours::red);
    expectColour (t, 136, 64, juce::Colours::blue);
    expectColour (t, 250, 120, juce::Colours::blue);
}

TEST (Artwork, PlaceholderIsARecord)
{
    // The empty image passed as the cover is what asks for the placeholder.
    const auto image = orvantis::test::render (100, 100, [] (juce::Graphics& g)
    {
        Artwork::draw (g, { 0.0f, 0.0f, 100.0f, 100.0f }, {});
    });

    struct Sample { int x, y; juce::Colour colour; const char* where; };
    // With a corner radius of 12 the curve's centre is (12, 12): pixel (1, 1) is about 15 away and
    // so outside, while (90, 95) is about 8 from the far corner's centre (88, 88) and so inside. A
    // groove half the area wide has radius 25, which puts its line through (50, 25) and (75, 50).
    const Sample samples[] {
        { 1, 1, juce::Colours::transparentBlack, "outside the rounded corner (radius 12)" },
        { 50, 10, Theme::faceRaised, "face above the disc" },
        { 50, 25, Theme::labelDim, "outer groove (half the area, 3.3 px line)" },
        { 75, 50, Theme::labelDim, "outer groove, right" },
        { 50, 30, Theme::faceRaised, "between the grooves" },
        { 50, 34, Theme::labelDim, "label ring (0.62 of the disc)" },
        { 50, 42, Theme::faceRaised, "inside the label ring" },
        { 50, 50, Theme::labelDim, "spindle (0.16 of the disc)" },
        { 90, 95, Theme::faceRaised, "face inside the far corner's curve" },
    };
    for (const auto& s : samples)
    {
        SCOPED_TRACE (s.where);
        // The wide tolerance leaves room for pixels that a thin line covers only in part.
        expectColour (image, s.x, s.y, s.colour, 24);
    }
}

TEST (Artwork, WideCoverIsCroppedToFill)
{
    // Four bands of 50 px; a square area shows the middle two at full height.
    auto cover = solid (juce::Image::RGB, 200, 100, juce::Colours::green);
    cover.clear ({ 50, 0, 50, 100 }, juce::Colours::red);
    cover.clear ({ 100, 0, 50, 100 }, juce::Colours::blue);
    cover.clear ({ 150, 0, 50, 100 }, juce::Colours::yellow);

    // Filling 100 x 100 from 200 x 100 needs no scaling, only 50 px cut from each side, so x in
    // the result is x + 50 in the cover: 40 shows column 90 (red) and 60 shows column 110 (blue).
    const auto image = orvantis::test::render (100, 100, [&] (juce::Graphics& g)
    {
        Artwork::draw (g, { 0.0f, 0.0f, 100.0f, 100.0f }, cover);
    });

    expectColour (image, 0, 0, juce::Colours::transparentBlack);   // clipped corner
    expectColour (image, 2, 50, juce::Colours::red, 8);            // no green at the left edge
    expectColour (image, 40, 5, juce::Colours::red, 8);
    expectColour (image, 60, 95, juce::Colours::blue, 8);
    expectColour (image, 97, 50, juce::Colours::blue, 8);          // no yellow at the right edge
}

TEST (Artwork, DecodesTheFourFormats)
{
    const auto red = juce::Colour (0xffd02010), blue = juce::Colour (0xff1030e0);
    auto picture = solid (juce::Image::RGB, 40, 20, red);
    picture.clear ({ 20, 0, 20, 20 }, blue);

    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpeg;
    jpeg.setQuality (0.95f);
    WebPImageFormat webp (95.0f);

    struct Case { const char* name; juce::MemoryBlock bytes; int tolerance; };
    // Lossless formats must match exactly, and GIF counts as one here because two colours fit its
    // palette. The lossy ones may be off by 12 a channel.
    const Case cases[] {
        { "PNG", encode (png, picture), 0 },
        { "JPEG", encode (jpeg, picture), 12 },
        { "GIF", convert ({ "-size", "20x20", "xc:#d02010", "-size", "20x20", "xc:#1030e0", "+append" }, "gif"), 0 },
        { "WebP lossy", convert ({ "-size", "20x20", "xc:#d02010", "-size", "20x20", "xc:#1030e0", "+append",
                                   "-quality", "95" }, "webp"), 12 },
        { "WebP lossless", convert ({ "-size", "20x20", "xc:#d02010", "-size", "20x20", "xc:#1030e0", "+append",
                                      "-define", "webp:lossless=true" }, "webp"), 0 },
        { "WebP from our writer", encode (webp, picture), 12 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto image = decode (c.bytes);
        // ASSERT leaves the whole test, so the formats after a failing one are not tried.
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), 40);
        EXPECT_EQ (image.getHeight(), 20);
        // The size read from the header must agree with the decoded picture for real files too,
        // not just for the hand-made headers.
        EXPECT_EQ (Artwork::declaredSize (c.bytes.getData(), c.bytes.getSize()), juce::Point<int> (40, 20));
        // The colours meet at x = 20. Columns 5 and 35 lie outside the 16-pixel block from 16 to
        // 31 that holds the edge, so lossy compression does not mix the two colours there.
        expectColour (image, 5, 10, red, c.tolerance);
        expectColour (image, 35, 10, blue, c.tolerance);
    }

    EXPECT_TRUE (Artwork::decode ("hello", 5).isNull());
    EXPECT_TRUE (Artwork::decode (nullptr, 0).isNull());
    const auto truncated = encode (png, picture);
    // A PNG's signature and header chunk take 33 bytes, so 30 bytes include the picture size but
    // break off inside the header's checksum.
    EXPECT_TRUE (Artwork::decode (truncated.getData(), 30).isNull());
}

TEST (Artwork, WebPWithAlphaIsPremultiplied)
{
    const auto bytes = convert ({ "-size", "4x4", "xc:rgba(255,0,0,0.5)", "-define", "webp:lossless=true" }, "webp");
    const auto image = decode (bytes);
    ASSERT_TRUE (image.isValid());
    ASSERT_EQ (image.getFormat(), juce::Image::ARGB);

    // Stored as JUCE stores ARGB: premultiplied, B G R A in memory.
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    const auto* p = pixels.getPixelPointer (1, 1);
    EXPECT_EQ (p[0], 0);
    EXPECT_EQ (p[1], 0);
    // Full red at alpha 128 is stored as 255 * 128 / 255 = 128. Straight storage would show 255
    // here.
    EXPECT_NEAR (p[2], 128, 1);
    EXPECT_NEAR (p[3], 128, 1);
    expectColour (image, 2, 2, juce::Colour ((juce::uint8) 255, (juce::uint8) 0, (juce::uint8) 0, (juce::uint8) 128), 2);

    // Our writer takes premultiplied pixels back to straight ones.
    WebPImageFormat lossless (100.0f);
    const auto again = decode (encode (lossless, image));
    ASSERT_TRUE (again.isValid());
    // At alpha 128 one step in a premultiplied channel is about two steps in the straight colour,
    // so rounding shows up enlarged and the tolerance is wider.
    expectColour (again, 2, 2, juce::Colour ((juce::uint8) 255, (juce::uint8) 0, (juce::uint8) 0, (juce::uint8) 128), 6);
}

TEST (Artwork, OversizedHeadersAreRefusedBeforeDecoding)
{
    struct Case { const char* name; std::string (*header) (std::uint32_t, std::uint32_t); };
    const Case cases[] { { "PNG", pngHeader }, { "JPEG", jpegHeader }, { "GIF", gifHeader }, { "WebP", webpHeader } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // 8192 is the longest side that the cases below treat as within the limit. Only the header
        // is read here, as there is no picture to decode.
        const auto fits = c.header (8192, 3);
        EXPECT_EQ (Artwork::declaredSize (fits.data(), fits.size()), juce::Point<int> (8192, 3));

        // The last two pairs have few pixels (18000) but one side that is too long, so a limit on
        // the area alone would not refuse them.
        for (const auto& [w, h] : { std::pair<std::uint32_t, std::uint32_t> { 8193, 8193 }, { 9000, 2 }, { 2, 9000 } })
        {
            const auto bytes = c.header (w, h);
            // declaredSize reports an oversized picture as it is; refusing it is left to decode.
            EXPECT_EQ (Artwork::declaredSize (bytes.data(), bytes.size()), juce::Point<int> ((int) w, (int) h));

            orvantis::test::WatchLargestAllocation watch;
            EXPECT_TRUE (Artwork::decode (bytes.data(), bytes.size()).isNull());
            if (orvantis::test::largestAllocationAvailable())
            {
                // Pixels for 8193 x 8193 would take about 201 MB at 3 bytes each, so staying under
                // 1 MiB shows that no picture buffer was requested.
                EXPECT_LT (watch.largest(), (size_t) 1 << 20) << w << "x" << h;
            }
        }
    }

    // The watch sees a decoder's picture buffer: a real 1500 x 1500 decode allocates it.
    if (orvantis::test::largestAllocationAvailable())
    {
        juce::PNGImageFormat png;
        // Encoded before the watch starts, so the source image and the encoder's buffers are not
        // counted. The decoded pixels alone need 1500 * 1500 * 3 = 6750000 bytes.
        const auto bytes = encode (png, solid (juce::Image::RGB, 1500, 1500, juce::Colours::red));
        orvantis::test::WatchLargestAllocation watch;
        EXPECT_TRUE (decode (bytes).isValid());
        EXPECT_GE (watch.largest(), (size_t) 1500 * 1500 * 3);
    }
}

TEST (Artwork, OnlyHttpsAddressesWithAHostAreFetched)
{
    struct Case { const char* url; bool fetchable; };
    // The scheme is matched without regard to case. A host must remain once user name and port are
    // set aside, so "user@" or ":443" alone is not enough, while IP addresses count as hosts.
    // White space is refused anywhere in the address.
    const Case cases[] {
        { "https://covers.example.org/a.jpg", true },
        { "HTTPS://covers.example.org/a.jpg?size=600", true },
        { "https://127.0.0.1:8443/c.png", true },
        { "https://[::1]:8443/c.png", true },
        { "https://user@host/c.png", true },
        { "http://covers.example.org/a.jpg", false },
        { "file:///etc/passwd", false },
        { "data:image/png;base64,iVBORw0KGgo=", false },
        { "https://", false },
        { "https:///a.jpg", false },
        { "https://:443/a.jpg", false },
        { "https://user@/a.jpg", false },
        { " https://host/a.jpg", false },
        { "https://host/a b.jpg", false },
        { "https://host/a\nb.jpg", false },
        { "ftp://host/a.jpg", false },
        { "", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.url);
        EXPECT_EQ (Artwork::isFetchableURL (c.url), c.fetchable);
    }
}

// The fault: JUCE 7.0.5's PNG and JPEG loaders crash on damaged data with the
// system's libpng and libjpeg (a truncated PNG header, a flipped byte in a
// JPEG). Covers come from tags and the network, so any bytes must be safe.
TEST (Artwork, DamagedPicturesNeverCrash)
{
    // Half transparent on the left and opaque on the right, so the formats that keep alpha go
    // through their alpha handling as well.
    auto picture = solid (juce::Image::ARGB, 48, 32, juce::Colours::red.withAlpha (0.5f));
    picture.clear ({ 24, 0, 24, 32 }, juce::Colours::blue);
    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpeg;
    WebPImageFormat webp;
    const juce::MemoryBlock originals[] {
        encode (png, picture), encode (jpeg, picture), encode (webp, picture),
        convert ({ "-size", "24x16", "gradient:red-blue", "-interlace", "JPEG" }, "jpg"),
        convert ({ "-size", "24x16", "gradient:red-blue" }, "gif"),
    };

    // The fixed seed repeats the same damage on each run as long as the encoded originals stay the
    // same, so a crash can be reproduced.
    juce::Random random (20261217);
    int decoded = 0;
    for (const auto& original : originals)
    {
        for (int round = 0; round < 400; ++round)
        {
            // A fresh copy each round keeps damage from piling up.
            auto bytes = original;
            auto* p = static_cast<juce::uint8*> (bytes.getData());
            // Overwrites 1 to 4 bytes at random places. The same place may be hit twice, or a byte
            // may get the value it already had.
            for (int k = 1 + random.nextInt (4); --k >= 0;)
                p[random.nextInt ((int) bytes.getSize())] = (juce::uint8) random.nextInt (256);
            // Every third round, 134 of the 400, also cuts the data to a random length from 0 to
            // one byte short of the whole.
            const auto length = round % 3 == 0 ? (size_t) random.nextInt ((int) bytes.getSize()) : bytes.getSize();
            const auto image = Artwork::decode (p, length);
            if (image.isValid())
            {
                ++decoded;
                // Damage may change the declared size, and the side limit must hold for whatever
                // size results.
                EXPECT_LE (image.getWidth(), Artwork::maxSide);
            }
        }
    }
    EXPECT_GT (decoded, 0);  // damage that leaves a readable picture still reads
}

TEST (Artwork, TransparencyAndInterlacedRows)
{
    // A GIF with a transparent colour: premultiplied ARGB, the transparent rows clear.
    const auto gif = decode (convert ({ "-size", "6x3", "xc:red", "-size", "6x3", "xc:none", "-append" }, "gif"));
    ASSERT_TRUE (gif.isValid());
    EXPECT_EQ (gif.getFormat(), juce::Image::ARGB);
    // The two 6 x 3 pictures are stacked, so rows 0 to 2 are red and rows 3 to 5 are clear. Rows 1
    // and 4 are the middle ones.
    expectColour (gif, 2, 1, juce::Colours::red, 0);
    EXPECT_EQ (gif.getPixelAt (2, 4).getAlpha(), 0);

    // Interlaced GIF and PNG rows land where the plain files put them.
    const juce::StringArray gradient { "-size", "5x19", "gradient:red-blue" };
    // Interlaced GIF stores rows in four passes: of 19 rows it holds 0, 8, 16, then 4, 12, then 2,
    // 6, 10, 14, 18, then the odd ones. A decoder that kept the stored order would already be
    // wrong at row 1. As 19 is no multiple of 8, the passes also end unevenly.
    for (const auto& [format, option] : { std::pair<const char*, const char*> { "gif", "GIF" }, { "png", "PNG" } })
    {
        SCOPED_TRACE (format);
        auto interlacedArgs = gradient;
        interlacedArgs.addArray ({ "-interlace", option });
        const auto plain = decode (convert (gradient, format));
        const auto interlaced = decode (convert (interlacedArgs, format));
        ASSERT_TRUE (plain.isValid() && interlaced.isValid());
        for (int y = 0; y < 19; ++y)
            EXPECT_EQ (interlaced.getPixelAt (2, y), plain.getPixelAt (2, y)) << "row " << y;
        // Guards the comparison above: were all rows the same colour, misplaced rows would go
        // unnoticed.
        EXPECT_NE (plain.getPixelAt (2, 0), plain.getPixelAt (2, 18));
    }
}
