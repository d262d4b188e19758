#pragma once

#include "screens/library/BeatGridEditor.h"
#include "screens/library/HotCuePads.h"
#include "ui/Buttons.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class AppState;
namespace orvantis { struct Track; }

/** The "Get Info" sheet of one library track (720 x 780, shown in a SheetOverlay):
    text tags, tempo, beat grid, key and hot cues, re-analysis, re-reading the
    file's tags, automatic cues and the preview button.

    Every edit goes into the library's track record in place and is made permanent
    with the library's save and change message; the sheet keeps no copy of the
    track. It listens to the library, so any change, its own included, refreshes
    it, without touching the editor being typed in. Message thread only. */
class TrackInfoSheet : public juce::Component,
                       public juce::ChangeListener
{
public:
    static constexpr int sheetWidth = 720;
    static constexpr int sheetHeight = 780;

    /** One metadata editor and the track field it edits. */
    struct Field
    {
        /** The track fields the sheet edits; `year` is the only number. */
        enum class Target : int { title, artist, album, albumArtist, label, isrc, genre, year, composer, license, comment };

        juce::String label;
        Target target = Target::title;
        juce::TextEditor editor;
        int column = 0;
        int row = 0;
        int span = 1;
    };

    /** One row of the metadata table. */
    struct InfoField
    {
        const char* label;
        int row;
        int column;
        int span;
        Field::Target target;
    };

    /** The metadata table, in the order the editors are made. */
    static const std::array<InfoField, 11> infoFields;

    TrackInfoSheet (AppState& state, juce::String trackId);
    ~TrackInfoSheet() override;

    /** Set by the owner: called from "Done" (after committing) and when the
        track leaves the library. */
    std::function<void()> onClose;

    /** Writes the BPM editor's tempo into the track and saves when anything
        changed (the tempo, or text typed into any editor). */
    void commit();

    /** Refreshes the controls from the track. Without `force`, an editor that has
        the keyboard focus keeps its text. */
    void load (bool force);

    /** Commits the BPM editor, applies `change` to the track when it exists, then
        saves and broadcasts: the step behind the tempo, nudge, key and grid controls. */
    void edit (const std::function<void (orvantis::Track&)>& change);

    /** The sheet's editor style: Inter 14, centred-left, indents 8/0, all text
        selected on focus, transparent background (the sheet paints the boxes). */
    static void styleEditor (juce::TextEditor&);

    /** The text and item id of the key box for a Camelot key text ("8A" -> 16). */
    static int keyItemId (const juce::String& keyText);
    /** The Camelot text of a key box item id; empty for "Unknown". */
    static juce::String keyTextForItem (int itemId);

    // The controls, reachable for the screen's tests and demonstrations. --------
    BeatGridEditor& grid() noexcept { return gridEditor; }
    HotCuePads& cuePads() noexcept { return pads; }
    juce::TextEditor& tempoEditor() noexcept { return bpmEditor; }
    juce::ComboBox& key() noexcept { return keyBox; }
    juce::TextButton& tempoButton (int i) { return *tempoButtons[(size_t) i]; }
    juce::TextButton& nudgeButton (int i) { return *nudgeButtons[(size_t) i]; }
    juce::TextButton& actionButton (int i) { return *actionButtons[(size_t) i]; }
    juce::HyperlinkButton& link() noexcept { return sourceLink; }
    Field& field (int i) { return *fields[(size_t) i]; }
    bool isDirty() const noexcept { return dirty; }

    /** The preview button of the header, in sheet coordinates. */
    juce::Rectangle<int> previewButtonArea() const;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void focusOfChildComponentChanged (FocusChangeType) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

private:
    /** The source link: opens only addresses the program's opener accepts, through
        it (never a shell); anything else reads as plain text. */
    class SourceLink : public juce::HyperlinkButton
    {
    public:
        SourceLink();
        bool isOpenable() const noexcept { return openable; }
        void setAddress (const juce::String& text, const juce::String& shown);

    protected:
        void clicked() override;
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    private:
        juce::String address;
        bool openable = false;
    };

    enum Area { tempoArea, downbeatArea, keyArea, infoCaption, padsArea, cueCaption, numAreas };

    void reReadTags();
    void placeAutoCues();
    bool hasFocus (juce::Component&) const;
    void paintStems (juce::Graphics&, const orvantis::Track&);

    AppState& state;
    const juce::String trackId;
    bool dirty = false;
    BeatGridEditor gridEditor;
    juce::TextEditor bpmEditor;
    std::array<std::unique_ptr<juce::TextButton>, 4> tempoButtons;
    std::array<std::unique_ptr<juce::TextButton>, 4> nudgeButtons;
    juce::ComboBox keyBox;
    std::vector<std::unique_ptr<Field>> fields;
    SourceLink sourceLink;
    HotCuePads pads;
    std::array<std::unique_ptr<juce::TextButton>, 5> actionButtons;
    HelpButton helpButton { "library" };
    std::array<juce::Rectangle<int>, numAreas> areas;

    juce::String loadedBpmText;  // what `load` last wrote into the BPM editor
    bool previewHovered = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackInfoSheet)
};
