// Pictures of the Get Info sheet for a person to look over (written to
// ORVANTIS_GALLERY_DIR, else "gallery" in the build folder), with the colours at
// the places the layout puts things checked pixel by pixel: a sheet with cover,
// a flexible grid, cues and a focused field, shown in a SheetOverlay at a
// large and a small window size; and a track whose file could not be read.

#include "screens/library/TrackInfoSheet.h"
#include "SheetTestSupport.h"
#include "support/Pictures.h"
#include "ui/OrvantisLookAndFeel.h"
#include "ui/SheetOverlay.h"
#include "ui/Theme.h"

using namespace orvantis::test;

namespace
{
/** A main-window stand-in: the chassis background the root component paints. */
struct Window : juce::Component
{
    void paint (juce::Graphics& g) override
    {
        g.setGradientFill (juce::ColourGradient (Theme::chassisLight, 0, 0, Theme::chassisDark, 0, (float) getHeight(), false));
        g.fillAll();
    }
};

struct SheetPictures : SheetFixture
{
    OrvantisLookAndFeel lookAndFeel;

    SheetPictures() { juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel); }
    ~SheetPictures() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    /** A well-filled track: cover, key, licence, source, a flexible grid, cues, four stems. */
    juce::String richTrack()
    {
        auto& t = addTrack (372.0, 124.0, 0.35);
        t.title = "Midnight Circuit (Extended Mix)";
        t.artist = "Lena Varga";
        t.album = "Night Lines";
        t.albumArtist = "Lena Varga";
        t.label = "Northbound";
        t.isrc = "GBXYZ2400123";
        t.genre = "Techno";
        t.year = 2024;
        t.composer = "L. Varga";
        t.license = "CC BY 4.0";
        t.comment = "Warm-up opener, long intro";
        t.sourceURL = "https://archive.example.org/details/midnight-circuit";
        t.keyText = "8A";
        t.gridAnchors = { { 40.0, 19.7 }, { 64.0, 31.3 } };
        t.hotCues[0] = 0.35;
        t.hotCueNames[0] = "Start";
        t.hotCues[1] = 15.83;
        t.hotCueNames[1] = "Drop";
        t.hotCues[4] = 120.0;
        t.stemStatus = orvantis::StemStatus::ready;
        t.stemCount = 4;
        const auto id = t.id;

        // A beaty waveform: a kick every half second, louder from 16 s.
        orvantis::Waveform w;
        w.pointsPerSecond = 50.0;
        for (int i = 0; i < (int) (372.0 * 50.0); ++i)
        {
            const double s = i / 50.0;
            const double phase = std::fmod (s - 0.35 + 10.0, 60.0 / 124.0);
            const float kick = (float) std::exp (-phase * 14.0);
            const float level = s < 16.0 ? 0.45f : 0.85f;
            w.low.push_back (level * (0.25f + 0.75f * kick));
            w.mid.push_back (level * (0.3f + 0.2f * (float) std::sin (s * 3.1)));
            w.high.push_back (level * 0.25f * (0.5f + 0.5f * (float) std::sin (s * 17.0)));
        }
        state.library.waveformCache[id] = w;

        // A cover: a diagonal gradient, so a crop would show.
        juce::Image cover (juce::Image::RGB, 96, 96, true);
        {
            juce::Graphics g (cover);
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3050d0), 0, 0, juce::Colour (0xffe04070), 96, 96, false));
            g.fillAll();
        }
        juce::MemoryOutputStream png;
        juce::PNGImageFormat().writeImageToStream (cover, png);
        orvantis::Library::saveArtwork (id, png.getMemoryBlock(), true);
        return id;
    }

    /** The sheet in a SheetOverlay over a window of the given size, on the desktop.
        With `focusTitle`, the Title field holds the keyboard focus in the picture;
        the focus is the X server's, shared with other test processes, so the
        picture is taken again until the field kept it throughout. */
    juce::Image shoot (const juce::String& id, int w, int h, bool focusTitle, const juce::String& name,
                       juce::Rectangle<int>* sheetBounds = nullptr)
    {
        Window window;
        window.setSize (w, h);
        window.addToDesktop (0);
        window.setVisible (true);

        juce::Image image;
        for (int round = 0; round < 10; ++round)
        {
            auto overlay = std::make_unique<SheetOverlay> (window, std::make_unique<TrackInfoSheet> (state, id));
            auto* sheet = dynamic_cast<TrackInfoSheet*> (overlay->getContent());
            if (sheet == nullptr)
            {
                ADD_FAILURE() << "the overlay holds no sheet";
                return image;
            }
            auto focused = [sheet] { return sheet->field (0).editor.hasKeyboardFocus (true); };
            if (focusTitle)
            {
                sheet->field (0).editor.grabKeyboardFocus();
                pumpMessagesUntil (focused, std::chrono::seconds (5));
            }
            settle (5);
            if (sheetBounds != nullptr)
                *sheetBounds = sheet->getBoundsInParent();
            image = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
            const bool kept = ! focusTitle || focused();
            overlay.reset();
            if (kept)
            {
                savePicture (image, name);
                return image;
            }
        }
        ADD_FAILURE() << "the Title field never kept the keyboard focus";
        return image;
    }
};
} // namespace

TEST_F (SheetPictures, FullSheetInItsOverlay)
{
    const auto id = richTrack();
    juce::Rectangle<int> at;
    const auto image = shoot (id, 1280, 860, true, "getinfo-1280x860.png", &at);
    ASSERT_EQ (at.getWidth(), 720);
    ASSERT_EQ (at.getHeight(), 780);
    const auto o = at.getPosition();
    auto px = [&] (int x, int y) { return image.getPixelAt (o.x + x, o.y + y); };

    // Cover in the header's top-left 64 x 64: the gradient, not the placeholder.
    EXPECT_GT (px (30, 30).getBlue(), 120);
    EXPECT_FALSE (near (px (56, 56), Theme::faceRaised));

    // Grid editor at (24, 102, 672, 180): its faceplate, and cue 1's flag at the overview.
    EXPECT_TRUE (near (px (360, 277), Theme::face, 6));
    EXPECT_GT (countNear (image, juce::Rectangle<int> (o.x + 24, o.y + 102 + 136, 672, 34), Theme::fx, 30), 20)
        << "hot-cue lines and flags in the overview";
    // Anchor diamonds (transport blue) along the zoomed view's bottom edge.
    EXPECT_GT (countNear (image, juce::Rectangle<int> (o.x + 34, o.y + 102 + 118, 652, 12), Theme::transport, 20), 20);

    // The focused Title box: accent ring on its left edge; an unfocused box has none.
    EXPECT_TRUE (near (px (116, 416), Theme::accentBlue, 40));
    EXPECT_FALSE (near (px (458, 416), Theme::accentBlue, 40));

    // Pads (24, 672, 672, 44): pad 1 set (hot-cue orange), pad 3 empty (raised face).
    EXPECT_TRUE (near (px (24 + 60, 672 + 40), Theme::fx, 30));
    EXPECT_TRUE (near (px (24 + 2 * 85 + 40, 672 + 40), Theme::faceRaised, 6));

    // The Done button is filled blue.
    EXPECT_TRUE (near (px (626 + 6, 726 + 15), Theme::accentBlue, 40));

    // A small window keeps the sheet whole: at its own height, scrolling, its
    // rows where they were (squeezed, the buttons lay over the fields).
    juce::Rectangle<int> smallAt;
    shoot (id, 760, 600, false, "getinfo-760x600.png", &smallAt);
    EXPECT_EQ (smallAt.getPosition(), juce::Point<int>());
    EXPECT_EQ (smallAt.getHeight(), 780);
}

TEST_F (SheetPictures, UnreadableFileSaysSo)
{
    auto& t = addTrack (0.0);
    t.title = "broken.mp3";
    t.analysis = orvantis::AnalysisState::failed;
    t.hotCues[0] = 12.0;  // no duration, no waveform: no markers
    const auto id = t.id;

    juce::Rectangle<int> at;
    const auto image = shoot (id, 1280, 860, false, "getinfo-unreadable.png", &at);
    const auto o = at.getPosition();

    const juce::Rectangle<int> zoomCentre (o.x + 24 + 10 + 250, o.y + 102 + 10 + 50, 152, 20);
    EXPECT_GT (countNear (image, zoomCentre, Theme::labelDim, 40), 30) << "the message in the zoomed view";
    EXPECT_EQ (countNear (image, juce::Rectangle<int> (o.x + 24 + 10, o.y + 102 + 136, 652, 34), Theme::fx, 30), 0);
    EXPECT_GT (countNear (image, juce::Rectangle<int> (o.x + 24, o.y + 672, 77, 44), Theme::fx, 30), 1000) << "the pad still shows its cue";
}

TEST_F (SheetPictures, TrackBeingAnalysedSaysSo)
{
    auto& t = addTrack (200.0);
    t.analysis = orvantis::AnalysisState::analysing;
    const auto id = t.id;

    juce::Rectangle<int> at;
    const auto image = shoot (id, 1280, 860, false, "getinfo-analysing.png", &at);
    const auto o = at.getPosition();
    const juce::Rectangle<int> zoomCentre (o.x + 24 + 10 + 250, o.y + 102 + 10 + 50, 152, 20);
    EXPECT_GT (countNear (image, zoomCentre, Theme::labelDim, 40), 30) << "the message in the zoomed view";
}
