// Pictures of the Library screen for a person to look over (written to
// ORVANTIS_GALLERY_DIR, else "gallery" in the build folder), in a 1404 x 800
// window and a small one, with the colours at the places the layout puts
// things checked: the empty library, a busy one (crates, mixes, a selection,
// the preview bar, both status lines), Find music, and the sidebar's drop
// highlights.

#include "LibraryTestSupport.h"

#include "screens/library/LibraryScreen.h"
#include "support/Pictures.h"
#include "support/StemModels.h"
#include "ui/Theme.h"

using namespace orvantis::test;

namespace
{
/** A main-window stand-in: the chassis the root component paints, the screen
    inset by 10 px. */
struct Window : juce::Component
{
    void paint (juce::Graphics& g) override
    {
        g.setGradientFill (juce::ColourGradient (Theme::chassisLight, 0, 0, Theme::chassisDark, 0, (float) getHeight(), false));
        g.fillAll();
    }
    void resized() override
    {
        if (auto* c = getChildComponent (0))
            c->setBounds (getLocalBounds().reduced (inset));
    }
    static constexpr int inset = 10;
};

orvantis::Waveform waveform (double seconds, int seed)
{
    orvantis::Waveform w;
    w.pointsPerSecond = 20.0;
    juce::Random random (seed);
    for (int i = 0; i < (int) (seconds * w.pointsPerSecond); ++i)
    {
        const float beat = (i % 10) < 2 ? 1.0f : 0.55f;
        w.low.push_back (beat * (0.5f + 0.4f * random.nextFloat()));
        w.mid.push_back (0.35f + 0.3f * random.nextFloat());
        w.high.push_back (0.15f + 0.2f * random.nextFloat());
    }
    return w;
}

struct LibraryPictures : LibraryFixture
{
    OrvantisLookAndFeel lookAndFeel;
    Window window;
    std::unique_ptr<LibraryScreen> screen;

    void SetUp() override { juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel); }

    void TearDown() override
    {
        window.removeAllChildren();
        screen.reset();
        LibraryFixture::TearDown();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    LibraryScreen& make (int w, int h)
    {
        screen = std::make_unique<LibraryScreen> (*app);
        window.addAndMakeVisible (*screen);
        window.setSize (w, h);
        return *screen;
    }

    juce::Image shoot (const juce::String& name)
    {
        auto image = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
        savePicture (image, name);
        return image;
    }

    /** Eight tracks with waveforms, three crates, two mixes. */
    juce::StringArray busyLibrary()
    {
        const struct { const char* title; const char* artist; double bpm; const char* key; bool file; } rows[] = {
            { "Night Drive", "Lena Varga", 122.0, "8A", true }, { "Glass Harbour", "Tomas Ek", 124.0, "9A", false },
            { "Low Tide", "Mara Quinn", 100.0, "3B", true },    { "Intro Tune", "Kit", 126.0, "8B", false },
            { "Copper Sky", "Ines Dahl", 128.0, "10A", true },  { "Afterglow", "Ruben Ortiz", 118.0, "7A", false },
            { "Northbound", "Aya Mori", 174.0, "5A", true },    { "Last Light", "Jon Pell", 121.0, "8A", false },
        };
        juce::StringArray ids;
        int seed = 1;
        for (const auto& r : rows)
        {
            auto& t = addTrack (r.title, r.bpm, r.key, r.file, r.file ? 20.0 : 245.0);
            t.artist = r.artist;
            t.genre = "House";
            library().waveformCache[t.id] = waveform (t.duration, seed++);
            ids.add (t.id);
        }
        library().tracks[1].license = "CC BY 4.0";
        addCrate ("Peak time", [] (auto& c) { c.bpmMin = 122; c.bpmMax = 130; });
        addCrate ("Fits 8A", [] (auto& c) { c.key = "8A"; });
        addCrate ("Recently added", [] (auto& c) { c.addedDays = 60; });
        addMix ("Sunset set", { ids[0], ids[1], ids[3] });
        addMix ("Warm-up", { ids[5] });
        return ids;
    }
};
} // namespace

TEST_F (LibraryPictures, AnEmptyLibraryShowsTheCard)
{
    for (const auto size : { juce::Point<int> (1404, 800), juce::Point<int> (720, 480) })
    {
        SCOPED_TRACE (size.x);
        auto& s = make (size.x, size.y);
        const auto image = shoot ("library-empty-" + juce::String (size.x) + ".png");

        // The card is centred in the placeholder, which fills the panel below its strip.
        const auto placeholder = s.panel.empty.getBounds() + s.panel.getPosition() + s.getPosition();
        const auto centre = placeholder.getCentre();
        EXPECT_GT (countNear (image, { centre.x - 20, centre.y - 76, 40, 27 }, Theme::deckA, 40), 20);   // tray and arrow
        EXPECT_GT (countNear (image, { placeholder.getX(), centre.y - 32, placeholder.getWidth(), 30 }, juce::Colours::white, 10), 80);
        const auto import = s.panel.empty.importButton.getBounds() + placeholder.getPosition();
        EXPECT_EQ (import.getY(), placeholder.getY() + placeholder.getHeight() / 2 + 64);

        // The sidebar: "No mixes yet" and the idle analysis LED (off).
        const int N = s.getBottom() - 32;
        EXPECT_FALSE (near (image.getPixelAt (s.getX() + 21, N + 9), Theme::fx, 40));
        window.removeAllChildren();
        screen.reset();
    }
}

TEST_F (LibraryPictures, ABusyLibraryWithSelectionPreviewAndStatusLines)
{
    const auto ids = busyLibrary();
    ScopedEnv slowModel ("ORVANTIS_STEM_MODEL", stemModelFolder().getChildFile ("slow.onnx").getFullPathName());
    app->stems.enqueue ({ ids[2], ids[4], ids[6] }, 4, false);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return app->stems.currentJobId() == ids[2]; }));
    library().analysesInFlight = 2;  // as if two imports were being analysed

    for (const auto size : { juce::Point<int> (1404, 800), juce::Point<int> (760, 520) })
    {
        SCOPED_TRACE (size.x);
        auto& s = make (size.x, size.y);
        auto& sidebar = s.sidebar;
        const auto crateRow = sidebar.rows()[3];  // "Fits 8A"
        sidebar.mouseUp (mouseOn (sidebar, crateRow.bounds().getCentre().toFloat(), leftButton()));
        settle();
        ASSERT_EQ (s.panel.table.rowIds().size(), 5);  // 8A twice, 7A, 9A and 8B fit 8A
        s.panel.table.list().selectRangeOfRows (0, 1);
        const auto& previewed = library().tracks[0];
        app->preview.play (previewed.id, juce::File (previewed.path), 0.0);
        sidebar.mouseMove (mouseOn (sidebar, sidebar.rows()[6].bounds().getCentre().toFloat()));  // hover the first mix
        const auto image = shoot ("library-busy-" + juce::String (size.x) + ".png");

        const auto sidebarAt = [&] (int x, int y) { return image.getPixelAt (s.getX() + x, s.getY() + y); };

        // The selected crate row carries the raised face, All tracks does not.
        EXPECT_TRUE (near (sidebarAt (200, crateRow.y + 4), Theme::faceRaised, 6));
        EXPECT_FALSE (near (sidebarAt (200, 36 + 4), Theme::faceRaised, 3));

        // Both status LEDs lit in the effects colour.
        const int N = s.getHeight() - 32;
        EXPECT_TRUE (near (sidebarAt (21, N + 9), Theme::fx, 60));
        EXPECT_TRUE (near (sidebarAt (21, N - 13), Theme::fx, 60));
        EXPECT_EQ (sidebar.status().split.substring (0, 26), juce::String ("Splitting stems (3 tracks)"));
        EXPECT_EQ (sidebar.status().analysis, juce::String::fromUTF8 ("Analysing 2 tracks\xe2\x80\xa6"));

        // The strip's buttons, and the preview bar at the panel's bottom with its waveform.
        ASSERT_TRUE (s.panel.newMixButton.isVisible());
        EXPECT_EQ (s.panel.newMixButton.text, "New mix from 2");
        ASSERT_TRUE (s.panel.preview.isVisible());
        const auto bar = s.panel.preview.getBounds() + s.panel.getPosition() + s.getPosition();
        EXPECT_EQ (bar.getHeight(), 48);
        EXPECT_EQ (bar.getBottom(), s.getBottom());
        const auto strip = s.panel.preview.strip + bar.getPosition();
        EXPECT_GT (countNear (image, strip, Theme::deckA, 50), strip.getWidth());

        app->preview.stop();
        window.removeAllChildren();
        screen.reset();
        app->selectedSmartCrate = {};
    }
    app->stems.cancel (ids);
    library().analysesInFlight = 0;
}

TEST_F (LibraryPictures, FindMusicReplacesThePanel)
{
    busyLibrary();
    app->findMusicVisible = true;
    auto& s = make (1404, 800);
    const auto image = shoot ("library-find-music.png");
    EXPECT_FALSE (s.panel.isVisible());
    EXPECT_TRUE (s.findMusic.isVisible());
    // The real view takes the panel's place: its search box is laid out inside it.
    EXPECT_TRUE (s.findMusic.searchBox.isVisible());
    EXPECT_FALSE (s.findMusic.searchBox.getBounds().isEmpty());
    EXPECT_TRUE (s.findMusic.getLocalBounds().contains (s.findMusic.searchBox.getBounds()));
    // The Find music row is the selected one.
    EXPECT_TRUE (near (image.getPixelAt (s.getX() + 200, s.getY() + 78 + 4), Theme::faceRaised, 6));
    EXPECT_FALSE (near (image.getPixelAt (s.getX() + 200, s.getY() + 36 + 4), Theme::faceRaised, 3));
}

TEST_F (LibraryPictures, TheSidebarsDropHighlights)
{
    busyLibrary();
    auto& s = make (1404, 800);
    auto& sidebar = s.sidebar;
    const auto rows = sidebar.rows();
    const auto mixRow = rows[6];
    ASSERT_EQ (mixRow.kind, LibrarySidebar::RowKind::mix);

    sidebar.currentDrop = 6;
    auto image = shoot ("library-drop-mix.png");
    const auto origin = s.getPosition();
    // The row's outline in the accent colour, its inside tinted with it.
    EXPECT_TRUE (near (image.getPixelAt (origin.x + mixRow.x + 60, origin.y + mixRow.y), Theme::accentBlue, 50));
    EXPECT_GT (countNear (image, mixRow.bounds().reduced (4) + origin, Theme::accentBlue, 90), 0);

    sidebar.currentDrop = -2;
    image = shoot ("library-drop-new-mix.png");
    const int z = rows.back().y + rows.back().height + 4;
    // A dashed outline: accent along its top edge, broken by gaps.
    int dashes = 0, gaps = 0;
    for (int x = 40; x < 200; ++x)
    {
        const bool ink = near (image.getPixelAt (origin.x + x, origin.y + z), Theme::accentBlue, 60);
        dashes += ink ? 1 : 0;
        gaps += ink ? 0 : 1;
    }
    EXPECT_GT (dashes, 60);
    EXPECT_GT (gaps, 40);
    EXPECT_GT (countNear (image, juce::Rectangle<int> (24, z, 200, 32) + origin, Theme::accentBlue, 40), 30);  // the text
}
