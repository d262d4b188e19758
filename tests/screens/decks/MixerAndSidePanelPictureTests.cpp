// Pictures of the mixer and the side panel for a person to look over (written to
// ORVANTIS_GALLERY_DIR, else "gallery" in the build folder), checked at known
// pixels: the mixer idle, recording, with key lock lit and a fader effect; the
// side panel's three tabs, a live auto-mix list and the empty texts; the whole
// screen at 1440 x 900 and, narrow, at 1100 x 700 with the panel open.

#include "ScreenRig.h"
#include "engine/DeckEngine.h"
#include "live/LiveLoadTestSupport.h"
#include "ui/OrvantisLookAndFeel.h"

using namespace orvantis::test;

namespace
{
struct Pictures : ::testing::Test
{
    OrvantisLookAndFeel lookAndFeel;
    ScreenRig rig { twoClickTracks() };

    Pictures() { juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel); }
    ~Pictures() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    /** A component drawn on the chassis background at its own size. */
    static juce::Image snapshot (juce::Component& c)
    {
        juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
        juce::Graphics g (image);
        g.setGradientFill (juce::ColourGradient (Theme::chassisLight, 0, 0, Theme::chassisDark, 0, (float) c.getHeight(), false));
        g.fillAll();
        c.paintEntireComponent (g, true);
        return image;
    }

    /** Pictures side by side with 10 px between them. */
    static juce::Image sideBySide (const std::vector<juce::Image>& images)
    {
        int w = 0, h = 0;
        for (const auto& i : images)
        {
            w += i.getWidth() + 10;
            h = juce::jmax (h, i.getHeight());
        }
        juce::Image sheet (juce::Image::ARGB, juce::jmax (1, w - 10), h, true);
        juce::Graphics g (sheet);
        g.fillAll (juce::Colours::black);
        int x = 0;
        for (const auto& i : images)
        {
            g.drawImageAt (i, x, 0);
            x += i.getWidth() + 10;
        }
        return sheet;
    }

    static int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 40)
    {
        return orvantis::test::countNear (image, area, colour, tolerance);
    }

    orvantis::Track& addTrack (const juce::String& id, const juce::String& title, double bpm, const juce::String& key)
    {
        orvantis::Track t;
        t.id = id;
        t.title = title;
        t.artist = "Artist";
        t.path = rig.app->library.track ("A120")->path;
        t.duration = 187.0;
        t.bpm = bpm;
        t.keyText = key;
        rig.app->library.tracks.push_back (t);
        return rig.app->library.tracks.back();
    }

    void libraryChanged()
    {
        rig.app->library.sendChangeMessage();
        rig.app->library.dispatchPendingMessages();
    }
};

} // namespace

TEST_F (Pictures, MixerStates)
{
    auto& m = rig.screen->mixer;
    rig.state (0).meter = 0.65f;
    rig.state (1).meter = 0.95f;
    rig.state (0).keyLock = false;
    m.refresh (1);
    const auto idle = snapshot (m);

    // Recording 65 s in, on a lit tick.
    MusicHome home;
    rig.live().onRecordingChanged = nullptr;
    rig.live().toggleRecording();
    ASSERT_TRUE (rig.live().isRecording());
    rig.app->engine.recordedFrames.store ((juce::int64) (65.0 * rig.app->engine.recordingRate));
    m.refresh (0);
    const auto recording = snapshot (m);
    rig.live().toggleRecording();

    // Key lock on both decks and the bass swap; EQ and fader moved.
    rig.state (0).keyLock = true;
    rig.state (1).keyLock = true;
    rig.live().faderFX = 1;
    rig.live().tempoBlend = true;
    rig.state (0).eqLow = -1.0;
    rig.state (1).fader = 0.3;
    rig.live().crossfader = 0.6;
    m.refresh (2);
    const auto lit = snapshot (m);

    EXPECT_TRUE (savePicture (sideBySide ({ idle, recording, lit }), "mixer-panel.png"));

    // Captions in the label colour: "MIXER" and the crossfader row.
    EXPECT_GT (countNear (idle, { 100, 16, 60, 12 }, Theme::label), 15);
    EXPECT_GT (countNear (idle, { 35, 490, 12, 12 }, Theme::label), 3) << "\"A\"";
    // The hairline at y 508.
    EXPECT_TRUE (near (idle.getPixelAt (130, 508), Theme::face.overlaidWith (Theme::faceLine), 6));
    // Meters: deck A (x 116) lit to its seventh segment, deck B (x 132) to the top.
    EXPECT_TRUE (near (idle.getPixelAt (122, 42 + 7 * 9 + 2), Theme::ledGreen, 40)) << "A's bottom segment";
    EXPECT_TRUE (near (idle.getPixelAt (122, 42 + 7 * 3 + 2), Theme::fx, 40)) << "A's seventh segment";
    EXPECT_FALSE (near (idle.getPixelAt (122, 42 + 2), Theme::ledRed, 40)) << "A's top segment is dark";
    EXPECT_TRUE (near (idle.getPixelAt (138, 42 + 2), Theme::ledRed, 40)) << "B's top segment";

    // The record caption: "REC" dim when idle, the time in red while recording.
    const juce::Rectangle<int> caption (85, 350, 90, 12);
    EXPECT_GT (countNear (idle, caption, Theme::labelDim, 30), 5);
    EXPECT_EQ (countNear (idle, caption, juce::Colour (MixerPanel::recordColour), 30), 0);
    EXPECT_GT (countNear (recording, caption, juce::Colour (MixerPanel::recordColour), 30), 10);
    // The record button glows only while lit.
    EXPECT_GT (countNear (recording, { 106, 306, 48, 48 }, juce::Colour (MixerPanel::recordColour), 40),
               countNear (idle, { 106, 306, 48, 48 }, juce::Colour (MixerPanel::recordColour), 40) + 100);

    // Key lock lit and the fader effect key lit in the effect colour.
    EXPECT_GT (countNear (lit, { 108, 138, 44, 44 }, Theme::fx, 40), countNear (idle, { 108, 138, 44, 44 }, Theme::fx, 40) + 50);
    EXPECT_GT (countNear (lit, { 89, 370, 82, 20 }, Theme::fx, 30), 500);
    EXPECT_LT (countNear (idle, { 89, 370, 82, 20 }, Theme::fx, 30), 100);
    EXPECT_EQ (m.faderFxButton.label, "XF: BASS SWAP");
}

TEST_F (Pictures, SidePanelTabs)
{
    auto& p = rig.screen->sidePanel;
    p.setSize (270, 900);

    // Mix tab without mixes: the create-a-mix text.
    p.showTab ("mix");
    const auto noMixes = snapshot (p);
    EXPECT_GT (countNear (noMixes, { 14, 64, 242, 60 }, Theme::labelDim, 30), 40);

    addTrack ("T1", "Intro Song", 124.0, "8A");
    addTrack ("T2", "Track 2", 126.0, "9A");
    addTrack ("T10", "Track 10", 123.0, "3B");
    libraryChanged();
    const auto mix = rig.app->library.newMix ("Friday set", {});
    for (auto* id : { "T1", "T2", "T10", "A120" })
        rig.app->library.append (*rig.app->library.mix (mix), id);
    libraryChanged();

    // The live list: row 2 playing on deck A, row 3 next on deck B, row 1 dimmed.
    rig.live().startAutoMix (mix, 1);
    ASSERT_TRUE (rig.live().autoMix);
    rig.screen->sidePanel.followAutoMix();
    rig.screen->sidePanel.slowRefresh();
    const auto live = snapshot (p);
    const auto listTop = p.mixViewport.getY();
    EXPECT_TRUE (p.mixList->live);
    // The playing row's raised background from y 58 + 1, and the deck badges.
    EXPECT_TRUE (near (live.getPixelAt (12 + 120, listTop + 58 + 3), Theme::faceRaised, 6));
    // Badges at (7, y + 11, 20, 20): sampled at their top edge, above the letter.
    EXPECT_TRUE (near (live.getPixelAt (12 + 17, listTop + 58 + 13), Theme::deckA, 30)) << "badge A";
    EXPECT_TRUE (near (live.getPixelAt (12 + 17, listTop + 116 + 13), Theme::deckB, 30)) << "badge B";
    EXPECT_GT (countNear (live, { 12, listTop + 116, 242, 36 }, Theme::fx, 30), 10) << "NEXT";
    EXPECT_GT (countNear (live, { 12, listTop + 58, 242, 40 }, Theme::ledGreen, 40), 10) << "the speaker";
    EXPECT_GT (countNear (live, { 12, listTop + 58 + 36, 242, 18 }, Theme::transport, 40), 20) << "transition line";

    // Library tab with its search and rows; deck A holds Track 2 (9A), whose own row gets a fit dot.
    rig.live().stopAutoMix();
    rig.live().browseSelection = "T2";
    p.showTab ("library");
    const auto libraryTab = snapshot (p);
    const auto rowsTop = p.listViewport.getY();
    EXPECT_EQ (p.libraryList->ids, juce::StringArray ({ "T1", "A120", "B120", "T2", "T10" }));
    EXPECT_TRUE (near (libraryTab.getPixelAt (12 + 100, rowsTop + 3 * 44 + 3), Theme::faceRaised, 6)) << "selection";
    // Load buttons at (a, y + 12, 24, 20) and (a + 29, ...), sampled beside their letters.
    EXPECT_TRUE (near (libraryTab.getPixelAt (12 + 236 - 57 + 3, rowsTop + 22), Theme::deckA, 30)) << "load A";
    EXPECT_TRUE (near (libraryTab.getPixelAt (12 + 236 - 57 + 29 + 3, rowsTop + 22), Theme::deckB, 30)) << "load B";
    EXPECT_GT (countNear (libraryTab, { 12 + 33, rowsTop + 3 * 44 + 22, 150, 18 }, Theme::ledGreen, 40), 10) << "fit dot";

    // Next tab: caption over the list, then with no deck the message instead.
    p.showTab ("next");
    const auto nextTab = snapshot (p);
    // The auto-mix left Track 2 on deck A and Track 10 on deck B.
    EXPECT_TRUE (p.nextText.startsWith (juce::String::fromUTF8 ("Fits deck A: Track 2 \xc2\xb7 "))) << p.nextText;
    EXPECT_GT (countNear (nextTab, p.headerArea, Theme::label, 40), 20);
    rig.state (0).trackId = {};
    rig.state (1).trackId = {};
    p.nextKey = {};
    p.updateNext();
    const auto nextEmpty = snapshot (p);
    EXPECT_GT (countNear (nextEmpty, p.listViewport.getBounds().withHeight (40), Theme::labelDim, 30), 30);

    EXPECT_TRUE (savePicture (sideBySide ({ noMixes, live, libraryTab, nextTab, nextEmpty }), "deck-side-panel.png"));
}

TEST_F (Pictures, WholeScreenWideAndNarrow)
{
    const auto mix = rig.app->library.newMix ("Warm-up", {});
    for (auto* id : { "A120", "B120" })
        rig.app->library.append (*rig.app->library.mix (mix), id);
    libraryChanged();
    rig.put (0, "A120");
    rig.state (0).meter = 0.7f;

    const auto shoot = [this] (int w, int h, const juce::String& name)
    {
        ChassisWindow window;
        window.setSize (w, h);
        window.addAndMakeVisible (*rig.screen);
        rig.screen->setBounds (window.getLocalBounds());
        rig.screen->refreshShown();
        const auto image = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
        window.removeChildComponent (rig.screen.get());
        EXPECT_TRUE (savePicture (image, name));
        return image;
    };

    rig.screen->sidePanel.showTab ("library");
    const auto wide = shoot (1440, 900, "live-decks-panels-1440x900.png");
    EXPECT_TRUE (near (wide.getPixelAt (135, 450), Theme::face, 12)) << "the side panel's face";

    rig.screen->sidePanel.showTab ("mix");
    rig.screen->sidePanelOpen = true;
    rig.screen->resized();
    const auto narrow = shoot (1100, 700, "live-decks-panels-1100x700-open.png");
    EXPECT_TRUE (near (narrow.getPixelAt (135, 650), Theme::face, 12));
}
