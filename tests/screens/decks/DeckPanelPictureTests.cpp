// Pictures of the deck panels and the waveform strip for a person to look over
// (ORVANTIS_GALLERY_DIR, else "gallery" in the build folder), with what each
// state must show checked at known pixels.

#include "ScreenRig.h"
#include "live/LiveLoadTestSupport.h"
#include "ui/OrvantisLookAndFeel.h"

#include <cmath>

using namespace orvantis::test;

namespace
{
struct PanelPictures : ::testing::Test
{
    OrvantisLookAndFeel lookAndFeel;
    ScreenRig rig { twoClickTracks() };

    PanelPictures()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        // A beaty waveform for both tracks: a kick every half second.
        for (auto id : { "A120", "B120" })
        {
            orvantis::Waveform w;
            w.pointsPerSecond = 50.0;
            for (int i = 0; i < 20 * 50; ++i)
            {
                const double s = i / 50.0;
                const float kick = (float) std::exp (-std::fmod (s, 0.5) * 14.0);
                w.low.push_back (0.3f + 0.6f * kick);
                w.mid.push_back (0.35f + 0.15f * (float) std::sin (s * 3.1));
                w.high.push_back (0.2f + 0.1f * (float) std::sin (s * 17.0));
            }
            rig.app->library.waveformCache[id] = w;
            rig.app->library.track (id)->keyText = juce::String (id) == "A120" ? "8A" : "11B";
        }
    }
    ~PanelPictures() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    /** A panel drawn with its children, on the chassis. */
    juce::Image shoot (juce::Component& c)
    {
        return render (c.getWidth(), c.getHeight(), [&] (juce::Graphics& g) { c.paintEntireComponent (g, true); },
                       Theme::chassisDark);
    }

    static juce::Image render (int w, int h, const std::function<void (juce::Graphics&)>& paint, juce::Colour bg)
    {
        juce::Image image (juce::Image::ARGB, w, h, true);
        juce::Graphics g (image);
        g.fillAll (bg);
        paint (g);
        return image;
    }
};
} // namespace

TEST_F (PanelPictures, DeckStatesSheet)
{
    auto& A = *rig.screen->deckPanels[0];
    auto& B = *rig.screen->deckPanels[1];
    juce::Image sheet (juce::Image::ARGB, 4 * 490 + 10, 610 + 20, true);
    juce::Graphics g (sheet);
    g.fillAll (Theme::chassisDark);
    const auto place = [&] (const juce::Image& image, int i) { g.drawImageAt (image, 10 + 490 * i, 10); };

    // 1. Empty deck A: letter chip, "Empty deck", a dash for the tempo.
    A.refresh (0);
    const auto empty = shoot (A);
    place (empty, 0);
    EXPECT_TRUE (near (empty.getPixelAt (20, 20), Theme::deckA, 4)) << "the letter chip";
    EXPECT_EQ (A.stemsLineText(), "Stems");
    for (int j = 0; j < 4; ++j)
        EXPECT_FALSE (A.pads[(size_t) j].isEnabled()) << "an empty deck's pads are disabled";

    // 2. Plain track on A, playing, with a status toast and a lit loop.
    rig.put (0, "A120");
    rig.live().togglePlay (0);
    rig.live().toggleLoop (0, 4);
    rig.state (0).status = "Sync on: follows the other deck's tempo";
    A.refresh (8);
    const auto plain = shoot (A);
    place (plain, 1);
    const auto toast = A.toastBounds (rig.state (0).status);
    EXPECT_TRUE (near (plain.getPixelAt ((int) toast.getX() + 4, (int) toast.getCentreY()), Theme::fx, 4)) << "toast";
    EXPECT_TRUE (near (plain.getPixelAt (A.loopKeys[2]->getX() + 3, A.loopKeys[2]->getY() + 3), Theme::ledGreen, 4));
    for (int j = 0; j < 4; ++j)
        EXPECT_TRUE (A.pads[(size_t) j].isEnabled()) << "a plain track's pads ask for a split";

    // 3. Four stems on deck B (mirrored), its second stem muted, dragged over.
    rig.put (1, "B120", stemFiles (juce::File (rig.app->library.track ("B120")->path), fourKinds()));
    rig.live().stemPad (1, 1);
    B.refresh (8);
    B.dropHighlight = true;
    const auto four = shoot (B);
    place (four, 2);
    EXPECT_TRUE (near (four.getPixelAt (2, 305), Theme::deckB, 30)) << "the drop outline";
    EXPECT_TRUE (B.pads[0].on);
    EXPECT_FALSE (B.pads[1].on);
    EXPECT_TRUE (near (four.getPixelAt (B.headerArea.getX() + 4, B.headerArea.getY() + 4), Theme::deckB, 4));
    B.dropHighlight = false;

    // 4. Six stems on A, one soloed.
    rig.put (0, "A120", stemFiles (juce::File (rig.app->library.track ("A120")->path), sixKinds()));
    rig.state (0).soloStem = 2;
    rig.state (0).status.clear();
    A.refresh (16);
    const auto six = shoot (A);
    place (six, 3);
    EXPECT_EQ (A.padKinds.size(), 6u);
    EXPECT_TRUE (A.pads[2].on);
    EXPECT_FALSE (A.pads[0].on);

    EXPECT_TRUE (savePicture (sheet, "deck-panels.png"));
}

TEST_F (PanelPictures, WaveformStripAt120Bpm)
{
    rig.put (0, "A120");
    rig.put (1, "B120");
    rig.app->library.track ("A120")->cuePoint = 9.0;
    rig.state (0).position = 8.0;
    rig.state (1).position = 3.2;
    rig.state (1).eqLow = -1.0;
    auto& strip = rig.screen->waveforms;
    strip.setSize (1160, 132);
    const auto image = render (1160, 132, [&] (juce::Graphics& g) { strip.paintEntireComponent (g, true); }, Theme::chassisDark);
    EXPECT_TRUE (savePicture (image, "deck-waveforms-120bpm.png"));

    // Lanes 1144 px wide: the playheads at x 579, deck A's cue 1 s ahead at 8 + 686.4.
    EXPECT_TRUE (near (image.getPixelAt (579, 40), Theme::ledRed, 4));
    EXPECT_TRUE (near (image.getPixelAt (579, 100), Theme::ledRed, 4));
    EXPECT_TRUE (near (image.getPixelAt (694, 20), Theme::fx, 40));
    // Bar numbers at 229 px per bar: deck B's window starts at -1.8 s, so its
    // first downbeat sits at 8 + 0.18 x 1144 in the lower lane, with a white triangle.
    const auto x = 8 + (int) std::round (0.18 * 1144.0);
    EXPECT_GT (image.getPixelAt (x, 69).getBrightness(), 0.8f);
}
