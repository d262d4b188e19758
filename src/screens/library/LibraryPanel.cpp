/*
 * Builds, lays out and paints the library panel, and turns typing, clicks and file drops into
 * calls on the table, the library and the stem service. Typed text goes into table.search,
 * followed by a refresh; a selection change goes through updateSelectionButton() to resized(),
 * because the visible buttons decide how wide the search field is. The panel registers with no
 * broadcaster itself: its owner calls showTableOrPlaceholder(), table.refresh(), previewChanged()
 * and updateSelectionButton() when the library changes. File drags set fileDragOver, which
 * paintOverChildren() reads.
 */
#include "screens/library/LibraryPanel.h"

#include "ui/Icons.h"

EmptyLibrary::EmptyLibrary (AppState& state)
{
    importButton.setTooltip ("Add music files or folders to the library");
    // The lambda refers to the AppState itself, so the state has to outlive this button.
    importButton.onClick = [&state] { state.chooseImport(); };
    addAndMakeVisible (importButton);
}

void EmptyLibrary::resized()
{
    const int i = importButton.idealWidth();
    // The text box in paint() ends 48 below the middle, which leaves about 16 px above the button
    // at 64.
    importButton.setBounds (getWidth() / 2 - i / 2, getHeight() / 2 + 64, i, 32);
}

void EmptyLibrary::paint (juce::Graphics& g)
{
    const auto centre = getLocalBounds().toFloat().getCentre();
    const float cx = centre.x, cy = centre.y;

    g.setColour (Theme::deckA);
    g.drawRoundedRectangle (cx - 19.0f, cy - 75.0f, 38.0f, 24.0f, 6.0f, 2.6f);
    Icons::draw (g, Icons::Name::ArrowDown, { cx - 15.0f, cy - 91.0f, 30.0f, 30.0f }, Theme::deckA, 1.7f);

    g.setColour (juce::Colours::white);
    g.setFont (Theme::font (22.0f, Theme::Weight::ExtraBold));
    g.drawText ("Add your music", juce::Rectangle<float> (0.0f, cy - 32.0f, (float) getWidth(), 30.0f),
                juce::Justification::centred, true);

    g.setColour (Theme::label);
    g.setFont (Theme::font (14.0f));
    g.drawFittedText (juce::String ("Drop audio files or folders here, or press ") + "Ctrl+O"
                          + ". BPM, key and beat grid are detected automatically.",
                      juce::Rectangle<float> (cx - 180.0f, cy + 4.0f, 360.0f, 44.0f).toNearestInt(),
                      juce::Justification::centredTop, 3, 0.0f);
}

//==============================================================================
LibraryPanel::LibraryPanel (AppState& s) : table (s), state (s)
{
    newMixButton.setTooltip ("Order the selected tracks for a smooth, in-key mix and open it in the Mix editor");
    splitButton.setTooltip ("Separate vocals, drums, bass and other for the selected tracks");

    // The two buttons, the placeholder and the preview bar are added hidden; the calls at the end
    // of the constructor decide what shows.
    addAndMakeVisible (searchField);
    addChildComponent (newMixButton);
    addChildComponent (splitButton);
    addAndMakeVisible (table);
    addChildComponent (empty);
    addChildComponent (preview);

    searchField.onChange = [this] (juce::String text)
    {
        table.search = text.trim();
        table.refresh();
    };
    table.onSelectionChanged = [this] { updateSelectionButton(); };
    table.onNewMix = [this] (const juce::StringArray& ids) { newMix (ids); };
    newMixButton.onClick = [this] { newMix (table.selectedIDs()); };
    splitButton.onClick = [this] { state.stems.split (table.selectedIDs()); };

    showTableOrPlaceholder();
    // Comes before previewChanged(), which looks for the previewed track in the table's rows.
    table.refresh();
    previewChanged();
    updateSelectionButton();
}

void LibraryPanel::showTableOrPlaceholder()
{
    // Tests the library, not the filtered rows, so a search without hits keeps the table rather
    // than the placeholder.
    const bool isEmpty = state.library.tracks.empty();
    table.setVisible (! isEmpty);
    empty.setVisible (isEmpty);
}

void LibraryPanel::newMix (const juce::StringArray& trackIds)
{
    const auto name = "Mix " + juce::String ((int) state.library.mixes.size() + 1);
    const auto id = state.library.newMix (name, trackIds);
    state.currentMixId = id;
    // Set directly rather than through AppState::setScreen: a new mix from the
    // library opens the editor without a "screen_view" event.
    state.screen = Screen::MixEditor;
    state.preview.stop();
    // Sent last, so that listeners find the new mix id and screen already in place.
    state.sendChangeMessage();
}

void LibraryPanel::updateSelectionButton()
{
    const auto ids = table.selectedIDs();
    newMixButton.setVisible (! ids.isEmpty());
    newMixButton.text = "New mix from " + juce::String (ids.size());
    newMixButton.repaint();

    // One track that is neither split nor queued is enough: with two ready tracks and one unsplit,
    // the button shows, and a click passes all three ids on.
    bool splittable = false;
    for (const auto& id : ids)
        if (const auto* t = state.library.track (id))
            if (t->stemStatus != orvantis::StemStatus::ready && ! state.stems.isQueued (id))
            {
                splittable = true;
                break;
            }
    splitButton.setVisible (splittable);
    resized();
}

void LibraryPanel::previewChanged()
{
    const auto id = state.preview.getCurrentId();
    // A previewed id that the library does not hold keeps the bar hidden.
    const bool show = id.isNotEmpty() && state.library.track (id) != nullptr;
    if (preview.isVisible() != show)
    {
        preview.setVisible (show);
        // The bar takes its height from the table, so the layout is redone when it appears or
        // goes.
        resized();
    }

    preview.repaint();
    const int row = table.rowIds().indexOf (id);
    if (id.isNotEmpty() && row >= 0)
        table.list().repaintRow (row);
    table.repaint();
}

//==============================================================================
void LibraryPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    const int s = juce::jmin (h, 48);
    int r = juce::jmax (0, w - 28);

    // Buttons from the right end of the strip, each its ideal width centred in
    // what is left of it.
    for (auto* button : { &newMixButton, &splitButton })
    {
        if (! button->isVisible())
            continue;
        // With w = 800 and ideal widths of 140 and 120: r starts at 772, "New mix" lands at x =
        // 646, r drops to 622, "Split stems" lands at 516, and the search field gets the last 492,
        // ending 10 px before it. When r is smaller than the ideal width, the button keeps its
        // size and overhangs equally on both sides.
        const int ideal = button->idealWidth();
        const int b = juce::jmin (r, ideal);
        button->setBounds (14 + r - b + (b - ideal) / 2, (s - 30) / 2, ideal, 30);
        r -= b;
        r -= juce::jmin (10, r);
    }
    searchField.setBounds (14, (s - 26) / 2, r, 26);

    // For h = 600 with the bar showing: 551 below the strip, 503 above the bar, and a list of 491
    // that ends at 540, 12 px above the bar at 552.
    int L = juce::jmax (0, h - (s + 1));
    if (preview.isVisible())
    {
        const int v = juce::jmin (L, 48);
        preview.setBounds (0, h - v, w, v);
        L -= v;
    }
    const juce::Rectangle<int> list (0, s + 1, w, L - juce::jmin (L, 12));
    table.setBounds (list);
    empty.setBounds (list);
}

void LibraryPanel::paint (juce::Graphics& g)
{
    Theme::panel (g, *this, 22.0f);
    g.setColour (Theme::faceLine);
    g.fillRect (0, 48, getWidth(), 1);
}

void LibraryPanel::paintOverChildren (juce::Graphics& g)
{
    if (! fileDragOver)
        return;
    g.setColour (Theme::deckB);
    // Inset by half the 3 px stroke, so the ring stays inside the panel.
    g.drawRoundedRectangle (1.5f, 1.5f, (float) juce::jmax (0, getWidth() - 3), (float) juce::jmax (0, getHeight() - 3), 22.0f, 3.0f);
}

//==============================================================================
bool LibraryPanel::isInterestedInFileDrag (const juce::StringArray&)
{
    // Every file drag is accepted here; filesDropped() sorts out the paths.
    return true;
}

void LibraryPanel::fileDragEnter (const juce::StringArray&, int, int)
{
    fileDragOver = true;
    repaint();
}

void LibraryPanel::fileDragExit (const juce::StringArray&)
{
    fileDragOver = false;
    repaint();
}

void LibraryPanel::filesDropped (const juce::StringArray& paths, int, int)
{
    // A drop ends the drag without passing through fileDragExit(), so the highlight is cleared
    // here too.
    fileDragOver = false;
    repaint();
    // Drags from a file manager carry absolute paths; anything else names no file.
    juce::Array<juce::File> files;
    for (const auto& p : paths)
        if (juce::File::isAbsolutePath (p))
            files.add (juce::File (p));
    state.library.importFiles (files);
}
