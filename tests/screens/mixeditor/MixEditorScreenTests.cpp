// The mix editor screen: its layout at wide and narrow sizes, the browser's
// height, the empty state, which inspector shows, Space, the pause request of
// the live auto-mix and the callbacks it installs and empties.

#include "MixEditorTestSupport.h"

#include "screens/mixeditor/ExportDialog.h"
#include "screens/mixeditor/MixEditorScreen.h"
#include "ui/OrvantisLookAndFeel.h"

using namespace orvantis::test;

namespace
{
// Builds a complete MixEditorScreen on the base fixture's application state and checks its layout,
// key handling and callbacks from outside. Mixes made with the base helpers appear on the screen
// because both work on the same app, while playback and selection are read from the screen's own
// controller. A test that needs content fills the library and calls refresh() before acting; where
// a change reaches the screen through messages, they are pumped before the result is read. The
// screen is destroyed before the app it was built on.
struct EditorScreen : MixEditorFixture
{
    OrvantisLookAndFeel lookAndFeel;
    std::unique_ptr<MixEditorScreen> screen;

    void SetUp() override
    {
        MixEditorFixture::SetUp();
        // Set before the screen exists, so its components are built and laid out with this look.
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        // The screen owns its own controller; the fixture's stays unused.
        screen = std::make_unique<MixEditorScreen> (*app);
        screen->setSize (1200, 800);
    }

    void TearDown() override
    {
        screen.reset();
        // The default must not go on naming lookAndFeel, which is a member and dies with this
        // fixture.
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        MixEditorFixture::TearDown();
    }

    // The controller that Space and the panels act on; playing or selecting on the base fixture's
    // controller would not show here.
    MixEditorController& c() { return screen->controller; }

    // Expects the key to be consumed, so presses the screen must refuse call keyPressed directly
    // instead.
    void space (juce::ModifierKeys mods = {})
    {
        EXPECT_TRUE (screen->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey, mods, ' ')));
    }
};
} // namespace

TEST_F (EditorScreen, ColumnsAtWideAndNarrowWidths)
{
    addMix ("Mix", { addTrack ("A", 124.0) });
    screen->refresh();
    // At 900 the tracklist takes 230 and the inspector 250 on the right; with a 10 px gap on each
    // side the centre runs from 240 to 640, so 400 wide. At 400 the centre is down to 0 and the
    // inspector gets the remaining 400 - 240 = 160. At 200 the tracklist takes everything.
    const struct { int w; int tracklist, inspectorX, inspectorW, centreX, centreW; } cases[] = {
        { 900, 230, 650, 250, 240, 400 },
        { 400, 230, 240, 160, 240, 0 },
        { 200, 200, 200, 0, 200, 0 },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.w);
        screen->setSize (k.w, 800);
        EXPECT_EQ (screen->tracklist.getWidth(), k.tracklist);
        EXPECT_EQ (screen->transitionInspector.getX(), k.inspectorX);
        EXPECT_EQ (screen->transitionInspector.getWidth(), k.inspectorW);
        // Both inspectors share one place, since only one of them shows at a time.
        EXPECT_EQ (screen->stemInspector.getBounds(), screen->transitionInspector.getBounds());
        EXPECT_EQ (screen->toolbar.getX(), k.centreX);
        EXPECT_EQ (screen->toolbar.getWidth(), k.centreW);
        EXPECT_EQ (screen->toolbar.getHeight(), 58);
    }
}

TEST_F (EditorScreen, BrowserHeightFollowsTheRoomBelowTheToolbar)
{
    addMix ("Mix", { addTrack ("A", 124.0) });
    screen->refresh();
    // Rh = H - 58 - 10.
    const struct { int rh, browser; } cases[] = { { 358, 120 }, { 359, 120 }, { 450, 150 }, { 600, 190 }, { 100, 100 } };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.rh);
        // 68 is the toolbar's 58 plus the 10 px gap, so the room below comes out as exactly rh.
        screen->setSize (900, k.rh + 68);
        EXPECT_EQ (screen->browser.getHeight(), k.browser);
        EXPECT_EQ (screen->browser.getBottom(), k.rh + 68);
        EXPECT_EQ (screen->timelineView.getY(), 68);
        // The gap shrinks with the room: 358 leaves 358 - 120 - 10 = 228, while at 100 the browser
        // takes it all and the timeline gets 0 rather than a negative height.
        EXPECT_EQ (screen->timelineView.getHeight(), k.rh - k.browser - juce::jmin (10, k.rh - k.browser));
    }

    // The toggle: the timeline grows by the browser and its gap.
    screen->setSize (900, 668);
    // 668 - 68 = 600 of room, less 190 and 10, is 400; hiding the browser gives the full 600.
    const int before = screen->timelineView.getHeight();
    screen->toolbar.browserToggle.onClick();
    EXPECT_FALSE (screen->browser.isVisible());
    EXPECT_EQ (screen->timelineView.getHeight(), before + 190 + 10);
}

TEST_F (EditorScreen, EmptyStateThenPanelsAfterNewMix)
{
    screen->refresh();
    EXPECT_TRUE (screen->newMixButton.isVisible());
    EXPECT_FALSE (screen->tracklist.isVisible());
    EXPECT_FALSE (screen->transitionInspector.isVisible());
    const int b = screen->newMixButton.idealWidth() + 10;
    // Centred on the 1200 x 800 screen, 58 below its middle; b / 2 is an integer division, so an
    // odd width of 101 starts at 550.
    EXPECT_EQ (screen->newMixButton.getBounds(), juce::Rectangle<int> (600 - b / 2, 400 + 58, b, 34));
    space();  // no mix: consumed, nothing happens
    EXPECT_FALSE (c().playing);

    screen->newMixButton.onClick();
    pumpFor (50);
    EXPECT_EQ (library().mixes.size(), 1u);
    EXPECT_FALSE (screen->newMixButton.isVisible());
    EXPECT_TRUE (screen->tracklist.isVisible());
    EXPECT_TRUE (screen->toolbar.isVisible());
    EXPECT_TRUE (screen->browser.isVisible());
    EXPECT_TRUE (screen->transitionInspector.isVisible());
    EXPECT_FALSE (screen->stemInspector.isVisible());
}

TEST_F (EditorScreen, TheStemInspectorShowsWhileATrackIsSelected)
{
    const auto a = addTrack ("A", 124.0), b = addTrack ("B", 124.0);
    // Stem state is set on the record before refresh() and the selection, so the inspector finds
    // six stems when it fills its rows.
    library().track (b)->stemStatus = orvantis::StemStatus::ready;
    library().track (b)->stemCount = 6;
    addMix ("Mix", { a, b });
    screen->refresh();
    // entries() comes from the fixture's controller, but the ids are the shared library's, so the
    // screen's controller can select by them.
    c().selectTrack (entries()[1].id);
    EXPECT_TRUE (screen->stemInspector.isVisible());
    EXPECT_FALSE (screen->transitionInspector.isVisible());
    EXPECT_EQ (screen->stemInspector.stemRows.size(), 6u);
    EXPECT_EQ (screen->stemInspector.pads[3]->label, "Guitar");

    // The entry goes: the transition inspector is back and the id forgotten.
    entries().erase (entries().begin() + 1);
    // Erasing straight from the vector notifies nobody; changed() announces it and the pump lets
    // the screen react.
    library().changed();
    pumpFor (50);
    EXPECT_FALSE (screen->stemInspector.isVisible());
    EXPECT_TRUE (screen->transitionInspector.isVisible());
    EXPECT_TRUE (c().selectedEntry.isEmpty());
}

TEST_F (EditorScreen, SpacePlaysPausesResumesAndIgnoresModifiers)
{
    const auto t = addTrack ("A", 120.0, 60.0, true);
    const auto a = addMix ("A", { t });
    const auto other = addMix ("B", { t });
    // addMix makes each new mix current, so the first one has to be chosen again.
    app->currentMixId = a;
    screen->refresh();

    space();
    EXPECT_TRUE (c().playing);
    EXPECT_EQ (c().playingMixId, a);
    space();
    EXPECT_FALSE (c().playing);

    // Paused at 42.5 s: Space resumes there.
    c().position = 42.5;
    space();
    EXPECT_TRUE (c().playing);
    EXPECT_NEAR (c().position, 42.5, 1e-9);
    c().pause();

    // Another mix was last played: from 0.
    c().playingMixId = other;
    c().position = 30.0;
    space();
    // The 30 s belonged to the other mix and must not carry over to this one.
    EXPECT_EQ (c().position, 0.0);
    EXPECT_EQ (c().playingMixId, a);

    // Playing another mix: this one from 0.
    c().playingMixId = other;
    space();
    EXPECT_TRUE (c().playing);
    EXPECT_EQ (c().playingMixId, a);
    EXPECT_EQ (c().position, 0.0);

    // With Shift, Ctrl or Alt Space is not the screen's.
    EXPECT_FALSE (screen->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey, juce::ModifierKeys::shiftModifier, ' ')));
    EXPECT_FALSE (screen->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey, juce::ModifierKeys::ctrlModifier, ' ')));
    EXPECT_FALSE (screen->keyPressed (juce::KeyPress ('a')));
    // Still playing shows that none of the refused keys toggled playback on the way.
    EXPECT_TRUE (c().playing);

    // The live auto-mix's request pauses a playing editor, and does nothing else.
    ASSERT_TRUE (app->onPauseMixPlayback != nullptr);
    app->onPauseMixPlayback();
    EXPECT_FALSE (c().playing);
    // Repeated while paused: a toggle would start playback again here.
    app->onPauseMixPlayback();
    EXPECT_FALSE (c().playing);
}

TEST_F (EditorScreen, SpaceTypedIntoTheSearchFieldIsText)
{
    const auto t = addTrack ("A", 120.0, 60.0, true);
    app->currentMixId = addMix ("A", { t });
    screen->refresh();
    // Keyboard focus and a peer need a real window, which the other tests do without.
    screen->addToDesktop (0);
    screen->setVisible (true);
    auto& editor = screen->browser.searchField.getEditor();
    editor.grabKeyboardFocus();
    // Focus may arrive only after messages have run, and without it the keys below would go
    // elsewhere.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return editor.hasKeyboardFocus (false); }));

    // Typed as the keyboard delivers it: through the window, to the focused editor first.
    auto* peer = screen->getPeer();
    ASSERT_NE (peer, nullptr);
    // The peer offers a key to the focused component and then to its parents, so the screen would
    // see this Space only if the editor let it pass.
    for (const auto ch : { 'a', ' ', 'b' })
        peer->handleKeyPress (juce::KeyPress (ch == ' ' ? juce::KeyPress::spaceKey : (int) ch, {}, (juce::juce_wchar) ch));

    EXPECT_EQ (editor.getText(), "a b");
    EXPECT_FALSE (c().playing) << "Space in a text field types a space";

    // Once the focus is elsewhere, Space is the screen's again.
    screen->grabKeyboardFocus();
    peer->handleKeyPress (juce::KeyPress (juce::KeyPress::spaceKey, {}, ' '));
    EXPECT_TRUE (c().playing);
    c().pause();
    screen->removeFromDesktop();
}

TEST_F (EditorScreen, InstallsAndEmptiesTheApplicationCallbacks)
{
    EXPECT_TRUE (app->onExportMix != nullptr);
    EXPECT_TRUE (app->onPauseMixPlayback != nullptr);
    // The app outlives the screen here, so a callback left installed would reach into a destroyed
    // object; TearDown's second reset does nothing.
    screen.reset();
    EXPECT_TRUE (app->onExportMix == nullptr);
    EXPECT_TRUE (app->onPauseMixPlayback == nullptr);
}
