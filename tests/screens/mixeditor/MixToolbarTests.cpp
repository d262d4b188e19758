// The mix toolbar: the clock text, the tempo stepper, the name field, the mix
// menu, the transport buttons and the squeezing layout.

#include "MixEditorTestSupport.h"

#include "screens/mixeditor/MixDraw.h"
#include "screens/mixeditor/MixToolbar.h"
#include "ui/Theme.h"

#include <limits>

using namespace orvantis::test;

TEST (MixDrawClock, TruncatesToWholeSecondsAndNeverGoesBelowZero)
{
    // Minutes are not folded into hours: 3725 s is 62 x 60 + 5, shown as 62:05. Negative, NaN and
    // infinite values all read 0:00.
    const struct { double seconds; const char* text; } cases[] = {
        { 0.0, "0:00" }, { 9.99, "0:09" }, { 59.9, "0:59" }, { 61.0, "1:01" }, { 600.0, "10:00" },
        { 3725.0, "62:05" }, { -5.0, "0:00" }, { std::numeric_limits<double>::quiet_NaN(), "0:00" },
        { std::numeric_limits<double>::infinity(), "0:00" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.seconds);
        EXPECT_EQ (MixDraw::clock (c.seconds), c.text);
    }
}

namespace
{
// Owns a toolbar built on the fixture's controller. Tests call the controls' callbacks directly,
// then compare the controller, the stored library and the notification counts. After a change made
// behind the toolbar's back, update() or tick() brings it up to date.
struct Toolbar : MixEditorFixture
{
    std::unique_ptr<MixToolbar> toolbar;

    void SetUp() override
    {
        MixEditorFixture::SetUp();
        toolbar = std::make_unique<MixToolbar> (*controller);
        toolbar->setSize (900, 58);
    }

    void TearDown() override
    {
        // The toolbar was built on *controller, so it goes before the base fixture is torn down.
        toolbar.reset();
        MixEditorFixture::TearDown();
    }

    /** The master tempo library.json holds for the mix. */
    double storedMasterBpm (const juce::String& mixId)
    {
        orvantis::Library reloaded;
        const auto* m = reloaded.mix (mixId);
        // A mix that was not stored gives -1, which no expected tempo equals, so the comparison
        // fails instead of dereferencing null.
        return m != nullptr ? m->masterBPM : -1.0;
    }

    juce::String storedName (const juce::String& mixId)
    {
        orvantis::Library reloaded;
        // A freshly loaded library shows what was saved, not what the controller holds in memory.
        const auto* m = reloaded.mix (mixId);
        return m != nullptr ? m->name : juce::String ("<none>");
    }
};
} // namespace

TEST_F (Toolbar, StepperMovesHalfABeatWithin60To200AndSaves)
{
    const auto id = addMix ("Set", {});
    // One step is 0.5 BPM, and the result is limited: 199.75 + 0.5 = 200.25 becomes 200, and 60 -
    // 0.5 stays 60.
    const struct { double from; int step; double to; } cases[] = {
        { 124.0, 1, 124.5 }, { 60.0, -1, 60.0 }, { 199.75, 1, 200.0 }, { 200.0, 1, 200.0 }, { 124.0, -1, 123.5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.from) + " step " + juce::String (c.step));
        // This sets the tempo in memory only, so a match in the stored library below comes from
        // the step itself. In the second case the file still holds 124.5 from the first, so a step
        // that ends where it began must save as well.
        controller->mix()->masterBPM = c.from;
        toolbar->bpmStepper.onStep (c.step);
        EXPECT_DOUBLE_EQ (controller->mix()->masterBPM, c.to);
        EXPECT_DOUBLE_EQ (storedMasterBpm (id), c.to);
    }
}

TEST_F (Toolbar, WithoutAMixEveryControlDoesNothing)
{
    toolbar->update();
    EXPECT_FALSE (toolbar->playButton.isEnabled());
    // Calling the callbacks directly bypasses the disabled state of the buttons, so each handler
    // has to cope with a missing mix by itself.
    toolbar->bpmStepper.onStep (1);
    toolbar->playButton.onClick();
    toolbar->backButton.onClick();
    toolbar->nameEditor.setText ("Name", false);
    toolbar->commitName();
    EXPECT_TRUE (library().mixes.empty());
    EXPECT_FALSE (controller->playing);
    EXPECT_TRUE (controller->playingMixId.isEmpty());

    // The menu offers only a new mix.
    const auto items = toolbar->mixMenuItems();
    ASSERT_EQ (items.size(), 1u);
    EXPECT_EQ (items[0].text, "New mix");
}

TEST_F (Toolbar, NameIsTrimmedOnReturnEmptyIsIgnoredAndEscapeRestores)
{
    const auto id = addMix ("Warm-up", {});
    toolbar->update();
    EXPECT_EQ (toolbar->nameEditor.getText(), "Warm-up");

    toolbar->nameEditor.setText ("  Sunset set  ", false);
    toolbar->nameEditor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    pumpFor (50);  // the editor reports Return and Escape through its message queue
    EXPECT_EQ (controller->mix()->name, "Sunset set");
    EXPECT_EQ (storedName (id), "Sunset set");

    // Cleared and left: nothing stored, and the next refresh shows the name again.
    toolbar->nameEditor.setText ("   ", false);
    // The text is only spaces, so trimming leaves nothing and the old name stays. The editor
    // itself keeps the spaces until update() is called.
    toolbar->nameEditor.onFocusLost();
    EXPECT_EQ (controller->mix()->name, "Sunset set");
    toolbar->update();
    EXPECT_EQ (toolbar->nameEditor.getText(), "Sunset set");

    // Escape puts the stored name back without storing what was typed.
    toolbar->nameEditor.setText ("Half typed", false);
    toolbar->nameEditor.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    pumpFor (50);
    EXPECT_EQ (toolbar->nameEditor.getText(), "Sunset set");
    // Escape also makes the editor give up its text, so this checks that the abandoned name did
    // not reach the mix.
    EXPECT_EQ (controller->mix()->name, "Sunset set");
}

TEST_F (Toolbar, MixMenuListsEveryMixWithItsCountTicksTheCurrentAndSwitches)
{
    const auto t = addTrack ("One", 124.0);
    const auto warm = addMix ("Warm-up", { t });
    // The same track is used twice, so the "2 tracks" in the menu counts entries and not different
    // tracks.
    const auto peak = addMix ("Peak", { t, t });
    app->currentMixId = "no such mix";  // reads as the first mix
    // Made-up ids stand for leftovers of the old mix. Switching has to clear all three, because
    // they would refer to entries the new mix does not have.
    controller->selectedEntry = "X";
    controller->selectedTransition = "Y";
    controller->expandedEntries.insert ("Z");

    auto items = toolbar->mixMenuItems();
    ASSERT_EQ (items.size(), 3u);
    EXPECT_EQ (items[0].text, "Warm-up  (1 tracks)");
    EXPECT_TRUE (items[0].ticked);
    EXPECT_EQ (items[1].text, "Peak  (2 tracks)");
    EXPECT_FALSE (items[1].ticked);
    EXPECT_EQ (items[2].text, "New mix");

    items[1].action();
    EXPECT_EQ (app->currentMixId, peak);
    EXPECT_TRUE (controller->selectedEntry.isEmpty());
    EXPECT_TRUE (controller->selectedTransition.isEmpty());
    EXPECT_TRUE (controller->expandedEntries.empty());
    // The whole switch sends one mix notification, not one for each field it clears.
    EXPECT_EQ (mixChanges, 1);

    items[2].action();
    EXPECT_EQ (library().mixes.size(), 3u);
    // With two mixes present the new one is the third and is named after that number.
    EXPECT_EQ (controller->mix()->name, "Mix 3");
    EXPECT_NE (warm, app->currentMixId);
}

TEST_F (Toolbar, ClockShowsZeroWhileAnotherMixIsCuedAndBackToStartCues)
{
    const auto t = addTrack ("One", 120.0, 60.0);
    const auto a = addMix ("A", { t });
    const auto b = addMix ("B", { t });
    app->currentMixId = a;
    controller->playingMixId = b;
    // The position belongs to the mix named in playingMixId. While that is B, the toolbar shows A
    // and its clock stays at 0:00. Once it is A, the same 65 s read 1:05.
    controller->position = 65.0;
    toolbar->tick();
    // One 60 s track at its own 120 BPM is 30 bars.
    EXPECT_TRUE (toolbar->clockText.startsWith ("0:00 / "));

    controller->playingMixId = a;
    toolbar->tick();
    EXPECT_TRUE (toolbar->clockText.startsWith ("1:05 / ")) << toolbar->clockText;

    const int before = viewChanges;
    toolbar->backButton.onClick();
    EXPECT_EQ (controller->position, 0.0);
    EXPECT_EQ (controller->playingMixId, a);
    EXPECT_FALSE (controller->playing);
    // Going back to the start tells the view exactly once that the position changed.
    EXPECT_EQ (viewChanges, before + 1);
    toolbar->tick();
    EXPECT_TRUE (toolbar->clockText.startsWith ("0:00 / "));
}

TEST_F (Toolbar, PlayStartsTheShownMixFromZeroWhenAnotherWasPlaying)
{
    const auto t = addTrack ("One", 120.0, 30.0, true);
    const auto a = addMix ("A", { t });
    const auto b = addMix ("B", { t });
    app->currentMixId = a;
    toolbar->update();
    EXPECT_TRUE (toolbar->playButton.isEnabled());

    controller->playingMixId = b;
    // These 12 s belong to mix B. They must not carry over as the starting point when A begins to
    // play.
    controller->position = 12.0;
    toolbar->playButton.onClick();
    EXPECT_TRUE (controller->playing);
    EXPECT_EQ (controller->playingMixId, a);
    EXPECT_EQ (controller->position, 0.0);

    toolbar->tick();
    // The button's light and icon are read after tick(), which brings them in line with the
    // playing state.
    EXPECT_TRUE (toolbar->playButton.lit);
    EXPECT_EQ (toolbar->playButton.icon, Icons::Name::Pause);

    // Pressing it again pauses; back to start while playing restarts at 0.
    toolbar->playButton.onClick();
    EXPECT_FALSE (controller->playing);
    toolbar->tick();
    EXPECT_FALSE (toolbar->playButton.lit);
    EXPECT_EQ (toolbar->playButton.icon, Icons::Name::Play);

    controller->play (5.0);
    ASSERT_TRUE (controller->playing);
    toolbar->backButton.onClick();
    // While playing, the back button moves to 0 and playback goes on. When stopped, as in the
    // clock test, it only cues.
    EXPECT_TRUE (controller->playing);
    EXPECT_EQ (controller->position, 0.0);
    controller->pause();
}

TEST_F (Toolbar, ZoomAndBrowserToggleReachTheController)
{
    addMix ("A", {});
    // The synchronous notification runs the slider's callback before setValue returns, so the
    // controller can be checked at once.
    toolbar->zoomSlider.setValue (30.0, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (controller->pixelsPerBar, 30.0);
    EXPECT_EQ (viewChanges, 1);

    controller->pixelsPerBar = 8.0;
    toolbar->update();
    // The slider takes the controller's value silently. If it notified, every update() would count
    // as a new zoom by the user and the count would rise to 2.
    EXPECT_DOUBLE_EQ (toolbar->zoomSlider.getValue(), 8.0);
    EXPECT_EQ (viewChanges, 1);  // following the controller reports nothing

    toolbar->browserToggle.onClick();
    EXPECT_FALSE (controller->browserVisible);
    // Hiding the browser is reported as a mix change, not as a view change like the zoom.
    EXPECT_EQ (mixChanges, 1);
    toolbar->update();
    EXPECT_FALSE (toolbar->browserToggle.lit);
}

TEST_F (Toolbar, LayoutAt900AndSqueezedToNothing)
{
    addMix ("A", {});
    toolbar->setSize (900, 58);
    // Inner 876 x 46 from (12, 6); centre line at 29.
    EXPECT_EQ (toolbar->playButton.getBounds(), juce::Rectangle<int> (12, 6, 46, 46));
    EXPECT_EQ (toolbar->backButton.getBounds(), juce::Rectangle<int> (68, 18, 22, 22));
    EXPECT_EQ (toolbar->clockArea, juce::Rectangle<int> (104, 6, 124, 46));
    EXPECT_EQ (toolbar->divider1, juce::Rectangle<int> (228, 18, 1, 22));

    // The right-hand controls are placed from the inner right edge at 12 + 876 = 888 towards the
    // left, with 14 px gaps. The button's width depends on its text, so the expected numbers are
    // worked out from it.
    const int autoWidth = toolbar->autoMixButton.idealWidth() + 6;
    EXPECT_EQ (toolbar->autoMixButton.getBounds(), juce::Rectangle<int> (888 - autoWidth, 13, autoWidth, 32));
    int right = 888 - autoWidth - 14;
    EXPECT_EQ (toolbar->browserToggle.getBounds(), juce::Rectangle<int> (right - 22, 18, 22, 22));
    right -= 22 + 14;
    int leftOver = right - 242;
    // The zoom slider takes what is left beyond 360 px, between 40 and 90. With an autoWidth of
    // 100, right becomes 738 and leftOver 496, so 136 is cut to 90.
    const int zoom = juce::jlimit (40, 90, leftOver - 360);
    EXPECT_EQ (toolbar->zoomSlider.getBounds(), juce::Rectangle<int> (right - zoom, 17, zoom, 24));
    leftOver -= zoom + 14;

    // The name field then takes what is left beyond 230 px, between 60 and 180. In the same
    // example leftOver is 496 - 104 = 392, so the name is 162 px wide.
    const int name = juce::jlimit (60, 180, leftOver - 230);
    EXPECT_EQ (toolbar->nameEditor.getBounds(), juce::Rectangle<int> (242, 16, name, 26));
    EXPECT_EQ (toolbar->mixMenuButton.getBounds(), juce::Rectangle<int> (242 + name, 20, 18, 18));
    EXPECT_EQ (toolbar->divider2.getX(), 242 + name + 18 + 10);
    EXPECT_EQ (toolbar->bpmArea, juce::Rectangle<int> (242 + name + 18 + 10 + 14, 6, 148, 46));
    EXPECT_EQ (toolbar->bpmStepper.getBounds(), juce::Rectangle<int> (toolbar->bpmArea.getRight(), 15, 20, 28));

    // A toolbar narrower than its left part: later columns shrink to nothing
    // and nothing reaches past the inner area.
    toolbar->setSize (200, 58);
    // At 200 px the inner area runs from 12 to 188. Controls that no longer fit must be clipped to
    // it, down to zero width, and never get a negative width or stick out on the right.
    for (auto* c : toolbar->getChildren())
    {
        EXPECT_GE (c->getX(), 12);
        EXPECT_LE (c->getRight(), 188);
    }
    EXPECT_EQ (toolbar->bpmArea.getWidth(), 0);
    EXPECT_EQ (toolbar->nameEditor.getWidth(), 0);
}

TEST_F (Toolbar, BrowserToggleIsGreenWhileTheBrowserShowsWhateverTheMouseDoes)
{
    auto& toggle = toolbar->browserToggle;
    toggle.setSize (22, 22);
    const auto colourAt = [&] (bool highlighted)
    {
        // The image starts fully transparent, so the sampled pixel holds only what paintButton
        // drew.
        juce::Image image (juce::Image::ARGB, 22, 22, true);
        juce::Graphics g (image);
        toggle.paintButton (g, highlighted, false);
        // The outline's left edge, half-way down.
        return image.getPixelAt (2, 11);
    };
    toggle.lit = true;
    // The outline may cover its edge pixel only partly, so the alpha is set to full and just the
    // colour is compared.
    EXPECT_EQ (colourAt (false).withAlpha ((juce::uint8) 255), Theme::deckB);
    EXPECT_EQ (colourAt (true).withAlpha ((juce::uint8) 255), Theme::deckB);
    toggle.lit = false;
    // Hovering turns the outline white only while the toggle is unlit. When lit, the deck colour
    // wins in both mouse states.
    EXPECT_EQ (colourAt (true).withAlpha ((juce::uint8) 255), juce::Colours::white);
    EXPECT_EQ (colourAt (false).withAlpha ((juce::uint8) 255), Theme::label);
}
