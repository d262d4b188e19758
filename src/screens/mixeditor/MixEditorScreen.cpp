/*
 * Ties the editing controller to the panels. Changes to the mix, the view or the library all end
 * in refresh(), which decides what is visible and has each shown panel update itself. The timer
 * moves the playhead and then the panels that follow it, while Space and clicks are turned into
 * playback and keyboard focus. The constructor installs callbacks that capture this screen in the
 * application state and the controller, and the destructor has to empty them before the members
 * go.
 */
#include "screens/mixeditor/MixEditorScreen.h"

#include "screens/mixeditor/ExportDialog.h"
#include "ui/Icons.h"

MixEditorScreen::MixEditorScreen (AppState& state) : app (state)
{
    // The panels are added hidden; the refresh() at the end of the constructor shows those that
    // fit the current mix.
    for (juce::Component* panel : { (juce::Component*) &tracklist, (juce::Component*) &toolbar, (juce::Component*) &timelineView,
                                    (juce::Component*) &browser, (juce::Component*) &transitionInspector,
                                    (juce::Component*) &stemInspector, (juce::Component*) &newMixButton })
        addChildComponent (panel);

    newMixButton.onClick = [this] { controller.newMix(); };
    controller.onMixChanged = [this] { refresh(); };
    controller.onViewChanged = [this] { refresh(); };
    app.library.addChangeListener (this);
    app.onExportMix = [this] { showExportSheet(); };
    app.onPauseMixPlayback = [this]
    {
        if (controller.playing)
            controller.pause();
    };

    setWantsKeyboardFocus (true);
    // Every click in the editor, children included, lets Space reach the screen.
    addMouseListener (this, true);

    startTimer (33);
    refresh();
}

MixEditorScreen::~MixEditorScreen()
{
    app.onExportMix = nullptr;
    app.onPauseMixPlayback = nullptr;
    app.library.removeChangeListener (this);
    removeMouseListener (this);
    // No tick may run from here on, as the steps below close the sheet and can wait for exports.
    stopTimer();
    // An open sheet goes first: its export stops (within 10 s) while the
    // controller still exists. Scripted exports are asked to stop and awaited.
    ExportSheetOverlay::dispose (exportSheet());
    ExportDialog::stopBackgroundExports (10000);
    // The panels and the controller are destroyed after this body, so their callbacks must no
    // longer lead to refresh().
    controller.onMixChanged = nullptr;
    controller.onViewChanged = nullptr;
}

ExportSheetOverlay* MixEditorScreen::exportSheet() const noexcept
{
    // The safe pointer turns null when the sheet is deleted, and the cast then gives null as well.
    return dynamic_cast<ExportSheetOverlay*> (openSheet.getComponent());
}

void MixEditorScreen::showExportSheet()
{
    openSheet = ExportDialog::show (controller, *this);
}

//==============================================================================
void MixEditorScreen::refresh()
{
    auto* m = controller.mix();
    const bool hasMix = m != nullptr;
    const bool browserShown = controller.browserVisible;
    // Layout depends on the window size, the browser and the presence of a mix, so it is redone
    // here only when one of the last two changed. paint() reads laidOutWithMix too.
    if (hasMix != laidOutWithMix || browserShown != laidOutWithBrowser)
    {
        laidOutWithMix = hasMix;
        laidOutWithBrowser = browserShown;
        resized();
    }

    tracklist.setVisible (hasMix);
    toolbar.setVisible (hasMix);
    timelineView.setVisible (hasMix);
    browser.setVisible (hasMix && browserShown);
    newMixButton.setVisible (! hasMix);

    // An entry that has been removed no longer resolves to an index. Its stale id is cleared, and
    // the transition inspector takes the place of the stem inspector.
    const bool trackSelected = hasMix && controller.entryIndex (controller.selectedEntry) >= 0;
    if (! trackSelected)
        controller.selectedEntry = {};
    stemInspector.setVisible (trackSelected);
    transitionInspector.setVisible (hasMix && ! trackSelected);

    if (! hasMix)
    {
        repaint();
        return;
    }

    toolbar.update();
    tracklist.sizeRows();
    timelineView.update();
    browser.update();
    if (trackSelected)
        stemInspector.refresh();
    else
        transitionInspector.update();
}

// Each size is limited to the space left over, so a small window shrinks panels to 0 rather than
// to negative widths. At 1000 x 700 the side columns take 230 and 250, leaving 500 in the centre
// between two gaps of 10.
void MixEditorScreen::resized()
{
    const int W = getWidth(), H = getHeight();
    const int b = newMixButton.idealWidth() + 10;
    newMixButton.setBounds (W / 2 - b / 2, H / 2 + 58, b, 34);

    const int L = juce::jmin (230, W);
    tracklist.setBounds (0, 0, L, H);
    const int g1 = juce::jmin (10, W - L);
    const int centreX = L + g1;
    const int R = juce::jmin (250, W - L - g1);
    transitionInspector.setBounds (W - R, 0, R, H);
    stemInspector.setBounds (W - R, 0, R, H);
    const int g2 = juce::jmin (10, W - L - g1 - R);
    const int C = W - L - g1 - R - g2;

    const int T = juce::jmin (58, H);
    toolbar.setBounds (centreX, 0, C, T);
    const int g3 = juce::jmin (10, H - T);
    int rest = H - T - g3;
    if (controller.browserVisible)
    {
        // At 700 high, 632 is left under the toolbar: a third is 210, capped to 190, which leaves
        // the timeline 432. At 360 a third is exactly 120, so the height does not jump where the
        // fixed 120 ends.
        int B = rest <= 359 ? 120 : juce::jmin (rest / 3, 190);
        B = juce::jmin (B, rest);
        browser.setBounds (centreX, H - B, C, B);
        rest = rest - B - juce::jmin (10, rest - B);
    }
    timelineView.setBounds (centreX, T + g3, C, rest);
}

void MixEditorScreen::paint (juce::Graphics& g)
{
    // With a mix open the panels draw themselves; the rest of this method is the empty state.
    if (laidOutWithMix)
    {
        Theme::markPanel (*this, 0.0f);
        return;
    }

    const auto bounds = getLocalBounds().toFloat();
    // The message sits in a centred 420 x 200 area. resized() places the button 58 pixels below
    // the middle, which is 158 below the top of this area and clear of the text.
    const float cx = bounds.getX() + (bounds.getWidth() - 420.0f) / 2.0f;
    const float cy = bounds.getY() + (bounds.getHeight() - 200.0f) / 2.0f;
    Theme::panel (g, *this, 22.0f);
    Icons::draw (g, Icons::Name::Mix, { cx + 188.0f, cy - 27.0f, 44.0f, 44.0f }, Theme::deckB, 2.0f);
    g.setColour (juce::Colours::white);
    g.setFont (Theme::font (22.0f, Theme::Weight::SemiBold));
    g.drawText ("Build your first mix", juce::Rectangle<float> (cx, cy + 30.0f, 420.0f, 30.0f), juce::Justification::centred, false);
    g.setColour (Theme::label);
    g.setFont (Theme::font (14.0f, Theme::Weight::Regular));
    g.drawFittedText (juce::String::fromUTF8 ("Create a mix, then add tracks from your library \xe2\x80\x94 they're ordered by key and tempo automatically."),
                      { juce::roundToInt (cx), juce::roundToInt (cy + 60.0f), 420, 44 }, juce::Justification::centred, 2);
}

//==============================================================================
void MixEditorScreen::timerCallback()
{
    // This runs even while the screen is hidden, because the mix can go on playing behind another
    // screen; only the drawing updates below are skipped.
    controller.followPlayback();

    if (isShowing())
    {
        toolbar.tick();
        timelineView.tick();
        auto& preview = app.preview;
        browser.takePreviewState (preview.getCurrentId(), preview.getTransport().isPlaying());
    }

    runDemoHooks();
}

bool MixEditorScreen::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Returning false passes the key on, so Space with Shift, Ctrl or Alt stays free for other
    // uses.
    if (key.getKeyCode() != juce::KeyPress::spaceKey || mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;
    spacePressed();
    return true;
}

void MixEditorScreen::spacePressed()
{
    auto* m = controller.mix();
    if (m == nullptr)
        return;
    // Playback may belong to another mix. Space pauses this one if it is playing, starts it from 0
    // in place of another, and from a standstill resumes at the stored position only if that
    // position belongs to this mix.
    const bool thisMix = controller.playingMixId == m->id;
    if (controller.playing && thisMix)
        controller.pause();
    else if (controller.playing)
        controller.play (0.0);
    else
        controller.play (thisMix ? controller.position : 0.0);
}

void MixEditorScreen::mouseDown (const juce::MouseEvent& e)
{
    // The browser's search field keeps its own focus.
    if (dynamic_cast<juce::TextEditor*> (e.eventComponent) == nullptr && isShowing())
        grabKeyboardFocus();
}

void MixEditorScreen::visibilityChanged()
{
    if (! isShowing())
        return;
    refresh();
    // Focus is taken once the visibility change has finished. By then the screen may be hidden
    // again or deleted, so both are checked.
    juce::MessageManager::callAsync ([self = juce::Component::SafePointer<MixEditorScreen> (this)]
    {
        if (self != nullptr && self->isShowing())
            self->grabKeyboardFocus();
    });
}

void MixEditorScreen::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The controller catches up with the library first, because refresh() reads the mix and the
    // selection from it.
    controller.libraryChanged();
    refresh();
}
