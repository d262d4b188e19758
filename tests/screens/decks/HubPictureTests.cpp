// Pictures of the performance hub's strips for a person to look over (written
// to ORVANTIS_GALLERY_DIR, else "gallery" in the build folder): the screen
// with the hub in place at 1440 x 900 and at 1100 x 700, each strip in its
// states, with the colours the strips must show checked at known pixels.

#include "ScreenRig.h"
#include "engine/builtin/BuiltInKinds.h"
#include "screens/decks/LooperStrip.h"
#include "screens/decks/OrvantisTesk.h"
#include "screens/decks/PluginSlot.h"
#include "screens/decks/SoundPadStrip.h"
#include "ui/OrvantisLookAndFeel.h"

using namespace orvantis::test;

namespace
{
struct HubPictures : ::testing::Test
{
    // Declared before `rig`, so it is destroyed after the screen that may draw with it.
    OrvantisLookAndFeel lookAndFeel;
    ScreenRig rig;

    HubPictures()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        rig.app->engine.getDeviceManager().closeAudioDevice();
    }
    // The default is a plain pointer that JUCE doesn't own, so it is cleared before the member it
    // points to is destroyed.
    ~HubPictures() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    OrvantisTesk& hub() { return *rig.screen->hub; }

    juce::Image shootScreen (int w, int h, const juce::String& name) { return shootInChassis (*rig.screen, w, h, name); }

    /** A strip on the chassis at 2x, so small shapes can be looked at. */
    static juce::Image shoot (juce::Component& strip, const juce::String& name)
    {
        // The strip is borrowed from the live screen: it moves into this window for the picture,
        // then goes back to its parent with its old bounds, so a test can shoot it again in
        // another state. The parent and bounds must be read before addAndMakeVisible takes the
        // strip away.
        ChassisWindow window;
        auto* parent = strip.getParentComponent();
        const auto bounds = strip.getBounds();
        // 16 more in each direction leaves a margin of 8 on every side, the same 8 that `at` adds.
        window.setSize (bounds.getWidth() + 16, bounds.getHeight() + 16);
        window.addAndMakeVisible (strip);
        strip.setTopLeftPosition (8, 8);
        const auto image = window.createComponentSnapshot (window.getLocalBounds(), true, 2.0f);
        window.removeChildComponent (&strip);
        if (parent != nullptr)
            parent->addAndMakeVisible (strip);
        strip.setBounds (bounds);
        EXPECT_TRUE (savePicture (image, name));
        return image;
    }

    /** A pixel of a strip shot at 2x, in the strip's own coordinates. */
    static juce::Colour at (const juce::Image& image, float x, float y)
    {
        // Undoes the margin and the scale of `shoot`: the strip's point (3, 11) is the image's
        // pixel (22, 38). A change of either number there has to be made here as well.
        return image.getPixelAt (juce::roundToInt ((x + 8.0f) * 2.0f), juce::roundToInt ((y + 8.0f) * 2.0f));
    }

    void recordLoop (int frames) { recordFinishedLoop (hub().looper, frames); }
};
} // namespace

TEST_F (HubPictures, ScreenWithTheHub)
{
    hub().pads.press (2);
    const auto wide = shootScreen (1440, 900, "hub-screen-1440x900.png");
    // Pad 3 held: the fx colour inside it; pad 1 raised face.
    auto& strip = *dynamic_cast<TeskUI::SoundPadStrip*> (rig.screen->soundPadSlot.get());
    // padAreas are in the strip's own coordinates. The offset is the strip's place in the 1440 x
    // 900 picture, so a change to the screen's layout means new numbers here.
    const auto held = strip.padAreas[2].translated (280.0f, 142.0f);
    EXPECT_TRUE (near (wide.getPixelAt ((int) held.getX() + 4, (int) held.getCentreY()), Theme::fx, 12));
    const auto idle = strip.padAreas[0].translated (280.0f, 142.0f);
    EXPECT_TRUE (near (wide.getPixelAt ((int) idle.getX() + 4, (int) idle.getBottom() - 4), Theme::faceRaised, 12));
    hub().pads.release (2);
    // Saved for looking at only; no pixel of the smaller layout is checked.
    shootScreen (1100, 700, "hub-screen-1100x700.png");
}

TEST_F (HubPictures, SoundPadStripStates)
{
    auto& strip = *dynamic_cast<TeskUI::SoundPadStrip*> (rig.screen->soundPadSlot.get());
    // Sizing the screen lays out the strip, so this comes before padAreas are read.
    rig.screen->setSize (1440, 900);
    // One picture holds four states on separate pads: index 1 held, 3 under the mouse, 5 as a drop
    // target, and 0 left plain for comparison. Hover and drop are set directly, without mouse
    // events.
    hub().pads.press (1);
    strip.hoverPad = 3;
    strip.dropPad = 5;
    const auto image = shoot (strip, "hub-sound-pads.png");
    const auto centre = [&] (int pad) { return strip.padAreas[(size_t) pad].getCentre(); };
    EXPECT_TRUE (near (at (image, strip.padAreas[1].getX() + 3, centre (1).y), Theme::fx, 12));
    EXPECT_TRUE (near (at (image, strip.padAreas[0].getX() + 3, strip.padAreas[0].getBottom() - 3), Theme::faceRaised, 8));
    EXPECT_TRUE (near (at (image, strip.padAreas[3].getX() + 3, strip.padAreas[3].getBottom() - 3),
                       Theme::faceRaised.brighter (0.08f), 8));
    // Read half a pixel inside the pad's edge rather than on its face, hence the wider tolerance
    // of 40.
    EXPECT_TRUE (near (at (image, strip.padAreas[5].getX() + 0.5f, centre (5).y), Theme::transport, 40));
    hub().pads.release (1);

    strip.setSize (252, 54);
    shoot (strip, "hub-sound-pads-252.png");
}

TEST_F (HubPictures, LooperStripStates)
{
    auto& strip = *dynamic_cast<TeskUI::LooperStrip*> (rig.screen->mixer.looperSlot.get());
    auto& looper = hub().looper;
    // The record button is read 12 to the left of its centre in four states: light grey when idle,
    // ledRed recording, ledGreen playing and the transport colour when stopped. The armed state is
    // saved but not checked.
    const auto recordCentre = strip.recordButton.getCentre();

    auto image = shoot (strip, "hub-looper-idle.png");
    EXPECT_TRUE (near (at (image, recordCentre.x - 12, recordCentre.y), juce::Colour (0xffe6e6e6), 10));
    EXPECT_TRUE (near (at (image, strip.barButtons[2].getCentreX() - 8, strip.barButtons[2].getY() + 3), Theme::ledGreen, 10));
    EXPECT_TRUE (near (at (image, strip.barButtons[0].getCentreX() - 8, strip.barButtons[0].getY() + 3), Theme::faceRaised, 10));

    // With a start this far ahead and no audio tapped, the looper stays armed for the picture.
    // Arming again below with a start of 0 lets the first tapped block begin the recording.
    ASSERT_TRUE (looper.arm (4, 1 << 30, 2.0));
    shoot (strip, "hub-looper-armed.png");

    looper.clear();
    ASSERT_TRUE (looper.arm (4, 0, 2.0));
    looper.update();
    // Silence will do, as the progress fill follows the frames tapped and not their level. The
    // block covers part of the loop, so the fill reaches x 20 but not x 200.
    juce::AudioBuffer<float> block (2, 40000);
    block.clear();
    looper.tap (block, 0);
    image = shoot (strip, "hub-looper-recording.png");
    EXPECT_TRUE (near (at (image, recordCentre.x - 12, recordCentre.y), Theme::ledRed, 10));
    EXPECT_TRUE (near (at (image, 20.0f, 42.0f), Theme::ledRed, 16)) << "the progress fill";
    EXPECT_FALSE (near (at (image, 200.0f, 42.0f), Theme::ledRed, 16)) << "beyond the progress";

    looper.clear();
    recordLoop (4410);
    image = shoot (strip, "hub-looper-playing.png");
    EXPECT_TRUE (near (at (image, recordCentre.x - 12, recordCentre.y), Theme::ledGreen, 10));
    looper.stop();
    image = shoot (strip, "hub-looper-stopped.png");
    EXPECT_TRUE (near (at (image, recordCentre.x - 12, recordCentre.y), Theme::transport, 10));
}

TEST_F (HubPictures, PluginSlotStates)
{
    auto& host = hub().host;
    auto& slot = *dynamic_cast<TeskUI::PluginSlot*> (rig.screen->deckPanels[0]->pluginSlot.get());
    auto image = shoot (slot, "hub-plugin-empty.png");
    // The same point is read in three states. Empty and bypassed both show faceRaised there, so
    // the check tells a working plug-in from the other two, and their difference is left to the
    // pictures.
    EXPECT_TRUE (near (at (image, 3.0f, 11.0f), Theme::faceRaised, 8));

    host.load (builtin::descriptions()[0], 0);
    // Taken straight after `load`, before any messages are pumped, to catch the loading state; the
    // pumping below lets the load finish.
    image = shoot (slot, "hub-plugin-loading.png");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return host.hasPlugin (0); }));
    image = shoot (slot, "hub-plugin-loaded.png");
    EXPECT_TRUE (near (at (image, 3.0f, 11.0f), Theme::transport, 8));
    host.toggleBypass (0);
    image = shoot (slot, "hub-plugin-bypassed.png");
    EXPECT_TRUE (near (at (image, 3.0f, 11.0f), Theme::faceRaised, 8));
}
