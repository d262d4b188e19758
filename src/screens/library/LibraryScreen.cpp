/*
 * Joins the sidebar, the library panel and the Find music view, and keeps them in step with the
 * library and the preview player. A library change message refreshes the table first and then what
 * depends on its rows and selection. The preview player's callback refreshes at once and starts a
 * timer that repaints the moving parts until playback stops. The Get Info sheet belongs to
 * infoOverlay, with infoSheet as a plain pointer to it, so the two are set and cleared together.
 */
#include "screens/library/LibraryScreen.h"

namespace
{
bool envSet (const char* name)
{
    // Only the presence of text counts: a variable set to "0" is set, an empty one is not.
    return juce::SystemStats::getEnvironmentVariable (name, {}).isNotEmpty();
}
} // namespace

LibraryScreen::LibraryScreen (AppState& state) : app (state)
{
    addAndMakeVisible (sidebar);
    addAndMakeVisible (panel);
    addChildComponent (findMusic);

    sidebar.onShowFindMusic = [this] (bool show) { showFindMusic (show); };
    sidebar.onNewMix = [this] { panel.newMix ({}); };
    sidebar.onNewMixFromTracks = [this] (const juce::StringArray& ids) { panel.newMix (ids); };

    app.library.addChangeListener (this);
    app.onShowTrackInfo = [this] (const juce::String& trackId) { showInfo (trackId); };

    // The player has a single callback, so the earlier one is kept, called first by previewHook()
    // and put back by the destructor.
    previousPreviewChange = app.preview.onChange;
    app.preview.onChange = [this] { previewHook(); };

    showFindMusic (app.findMusicVisible || envSet ("ORVANTIS_DEMO_FIND"));

    if (envSet ("ORVANTIS_DEMO_PREVIEW") || envSet ("ORVANTIS_DEMO_SELECT") || envSet ("ORVANTIS_DEMO_ADD_TO_MIX")
        || envSet ("ORVANTIS_DEMO_INFO") || envSet ("ORVANTIS_DEMO_SWITCH"))
    {
        // The posted call starts the hooks on an idle library that would send no message of its
        // own. If analyses are still running by then, demoPending stays true and a later change
        // message tries again.
        demoPending = true;
        juce::Component::SafePointer<LibraryScreen> self (this);
        juce::MessageManager::callAsync ([self]
        {
            if (self != nullptr)
                self->changeListenerCallback (&self->app.library);
        });
    }
}

LibraryScreen::~LibraryScreen()
{
    stopTimer();
    infoSheet = nullptr;
    infoOverlay.reset();
    app.library.removeChangeListener (this);
    app.onShowTrackInfo = nullptr;
    app.preview.onChange = previousPreviewChange;
}

void LibraryScreen::resized()
{
    const int w = getWidth(), h = getHeight();
    const int s = juce::jmin (240, w);
    // Both widths are capped so that the panel never gets a negative one: w = 1000 gives it 750
    // from x = 250, w = 245 leaves a gap of 5 and a panel of 0.
    const int g = juce::jmin (10, w - s);
    sidebar.setBounds (0, 0, s, h);
    panel.setBounds (s + g, 0, w - s - g, h);
    findMusic.setBounds (s + g, 0, w - s - g, h);
}

void LibraryScreen::showFindMusic (bool show)
{
    // The flag lives in the AppState because the sidebar paints its selection from it and a newly
    // built screen starts from it.
    app.findMusicVisible = show;
    panel.setVisible (! show);
    findMusic.setVisible (show);
    sidebar.repaint();
    app.sendChangeMessage();
}

//==============================================================================
void LibraryScreen::changeListenerCallback (juce::ChangeBroadcaster*)
{
    panel.showTableOrPlaceholder();
    // Must precede the next two calls, which read the table's rows and selection.
    panel.table.refresh();
    panel.previewChanged();
    panel.updateSelectionButton();
    sidebar.repaint();

    if (demoPending && app.library.analysesInFlight == 0)
        runDemoHooks();
}

void LibraryScreen::previewHook()
{
    if (previousPreviewChange)
        previousPreviewChange();
    refreshPreview();
    // About 30 repaints a second, needed only while the playhead moves.
    if (app.preview.getTransport().isPlaying())
        startTimer (33);
    else
        stopTimer();
}

void LibraryScreen::refreshPreview()
{
    panel.previewChanged();
    if (infoSheet != nullptr)
        infoSheet->repaint();
}

void LibraryScreen::timerCallback()
{
    if (app.preview.getTransport().isPlaying())
    {
        // Only what moves: the bar's clock and playhead, and the previewed row.
        panel.preview.repaint();
        const int row = panel.table.rowIds().indexOf (app.preview.getCurrentId());
        if (row >= 0 && app.preview.getCurrentId().isNotEmpty())
            panel.table.list().repaintRow (row);
        return;
    }

    // Stopped since the last tick: one last refresh, then rest until the next play.
    refreshPreview();
    stopTimer();
}

//==============================================================================
void LibraryScreen::showInfo (const juce::String& trackId)
{
    if (app.library.track (trackId) == nullptr)
        return;

    // The plain pointer is cleared before the overlay deletes the sheet it points to.
    infoSheet = nullptr;
    infoOverlay.reset();

    auto sheet = std::make_unique<TrackInfoSheet> (app, trackId);
    auto* opened = sheet.get();
    infoSheet = opened;

    // Closing is always posted, so the sheet may ask for it from inside its own
    // handlers. A close meant for a sheet that has since been replaced leaves
    // the new one open.
    juce::Component::SafePointer<LibraryScreen> self (this);
    juce::Component::SafePointer<juce::Component> which (opened);
    sheet->onClose = [self, which]
    {
        juce::MessageManager::callAsync ([self, which]
        {
            if (self != nullptr && which != nullptr && self->infoSheet == which.getComponent())
                self->closeInfo();
        });
    };

    infoOverlay = std::make_unique<SheetOverlay> (*this, std::move (sheet));
    // Capturing this is enough here, as the overlay is owned by the screen.
    infoOverlay->onClose = [this]
    {
        // Escape: what was typed into the tempo field counts, as with Done.
        if (infoSheet == nullptr)
            return;
        // The text is committed while the sheet still exists; the close that follows is posted, so
        // the overlay is not deleted inside its own callback.
        infoSheet->commit();
        if (infoSheet->onClose)
            infoSheet->onClose();
    };
}

void LibraryScreen::closeInfo()
{
    // Deletes the sheet at once, so a handler of the sheet must reach this through the posted
    // onClose, not directly.
    infoSheet = nullptr;
    infoOverlay.reset();
}
