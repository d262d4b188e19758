#pragma once

#include "app/AppState.h"
#include "screens/library/PreviewBar.h"
#include "screens/library/TrackTable.h"
#include "ui/Buttons.h"
#include "ui/SearchField.h"
#include "ui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** What the library panel shows while the library holds no tracks: an
    invitation to drop music and an "Import" button. Message thread only. */
class EmptyLibrary : public juce::Component
{
public:
    explicit EmptyLibrary (AppState& state);

    void paint (juce::Graphics&) override;
    void resized() override;

    ChromeButton importButton { "Import", Icons::Name::Plus, juce::Colour (0xffebebeb), 11.0f };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmptyLibrary)
};

/** The right-hand panel of the Library screen: the search field with the
    "Split stems" and "New mix" buttons across the top, the track table (or the
    empty-library placeholder) below, and the preview bar at the bottom while a
    library track is previewed. Audio files and folders dropped on it are
    imported. It also makes new mixes for the whole screen (`newMix`).
    Message thread only. */
class LibraryPanel : public juce::Component,
                     public juce::FileDragAndDropTarget
{
public:
    explicit LibraryPanel (AppState& state);

    TrackTable table;

private:
    AppState& state;

public:
    SearchField searchField { "Search title, artist, album, label, genre, ISRC or key (8A)" };
    ChromeButton newMixButton { "New mix", Icons::Name::Sparkle, Theme::fx, 11.0f };
    ChromeButton splitButton { "Split stems", Icons::Name::Grid, juce::Colour (0xffebebeb), 11.0f };
    EmptyLibrary empty { state };
    PreviewBar preview { state };
    bool fileDragOver = false;

    /** Makes a mix "Mix <count + 1>" of the tracks (ordered by the library when
        there are two or more), makes it current and opens the Mix editor. */
    void newMix (const juce::StringArray& trackIds);

    /** Shows and labels the two buttons for the table's selection, then lays out. */
    void updateSelectionButton();

    /** Shows the preview bar exactly while a library track is loaded in the
        preview player, and repaints the bar, the previewed row and the table. */
    void previewChanged();

    /** Shows the table, or the placeholder when the library holds no tracks. */
    void showTableOrPlaceholder();

    // juce::Component ---------------------------------------------------------------
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    // juce::FileDragAndDropTarget -----------------------------------------------------
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryPanel)
};
