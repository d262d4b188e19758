/*
 * Builds the sheet that shows and edits one library track, which it looks up by id at each use
 * instead of holding a pointer. Info fields write into the track while the user types and mark the
 * sheet dirty; tempo text waits for commit(), which parses it and saves. Buttons and the key box
 * change the track through edit(), which commits first so that pending text is not lost. Library
 * change messages come back into load(), which refills the controls except an editor in use, or
 * close the sheet once the track is gone. resized() stores the rectangles that paint() draws
 * captions into.
 */
#include "screens/library/TrackInfoSheet.h"

#include "app/AppState.h"
#include "library/MusicalKey.h"
#include "library/StemKind.h"
#include "library/Structure.h"
#include "library/TagReader.h"
#include "platform/Opener.h"
#include "ui/Artwork.h"
#include "ui/ArtworkCache.h"
#include "ui/LibraryDrawing.h"
#include "ui/SheetOverlay.h"
#include "ui/Theme.h"

#include <cmath>

namespace
{
using Target = TrackInfoSheet::Field::Target;

// Decodes literals that hold bytes outside ASCII, which juce::String's plain `const char*`
// constructor does not accept.
juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

// Gives a writable pointer into the track, so one table of targets serves both reading and typing.
// The year is a number and yields null: callers must handle it before they dereference the result.
juce::String* textOf (orvantis::Track& t, Target target)
{
    switch (target)
    {
        case Target::title:       return &t.title;
        case Target::artist:      return &t.artist;
        case Target::album:       return &t.album;
        case Target::albumArtist: return &t.albumArtist;
        case Target::label:       return &t.label;
        case Target::isrc:        return &t.isrc;
        case Target::genre:       return &t.genre;
        case Target::composer:    return &t.composer;
        case Target::license:     return &t.license;
        case Target::comment:     return &t.comment;
        case Target::year:        break;
    }
    return nullptr;
}

// A year of 0 means none and shows as an empty field. The track is taken non-const only because
// textOf() hands out writable pointers.
juce::String fieldText (orvantis::Track& t, Target target)
{
    if (target == Target::year)
        return t.year != 0 ? juce::String (t.year) : juce::String();
    return *textOf (t, target);
}

/** The host of an address with one ("https://host/..."), else empty. JUCE's
    own URL takes the first folder of a local path or a file address for a host
    ("/home/me/a.mp3" gives "home"), which the link would then show. */
juce::String hostOf (const juce::String& text)
{
    const auto separator = text.indexOf ("://");
    if (separator <= 0 || text.substring (separator + 3).startsWithChar ('/'))
        return {};
    return juce::URL (text).getDomain();
}

// No tempo gives empty text, and emptying the editor is also how commit() is told to remove the
// tempo.
juce::String tempoText (const orvantis::Track& t)
{
    return t.bpm.has_value() ? juce::String (*t.bpm, 2) : juce::String();
}

// One tempo button. Both texts are UTF-8 and go through utf8(); `f` maps the present tempo to the
// new one and can be a plain function pointer because the lambdas below capture nothing.
struct TempoStep
{
    const char* text;
    const char* tooltip;
    double (*f) (double);
};

// Matched to tempoButtons by index, so the table needs a row for each button. The third tooltip is
// split into two literals because a hex escape takes in all hex digits that follow: joined up, the
// 0 of "0.01" would become part of the last byte.
const TempoStep tempoSteps[] {
    { "\xc2\xbd", "Halve", [] (double bpm) { return bpm * 0.5; } },
    { "2\xc3\x97", "Double", [] (double bpm) { return bpm * 2.0; } },
    { "\xe2\x88\x92", "\xe2\x88\x92" "0.01 BPM", [] (double bpm) { return bpm - 0.01; } },
    { "+", "+0.01 BPM", [] (double bpm) { return bpm + 0.01; } },
};

// One button that shifts the first beat. `beats` is turned into time at the track's tempo and
// `seconds` is added as it stands, so each row uses one and leaves the other 0.
struct Nudge
{
    const char* text;
    const char* tooltip;
    double beats;
    double seconds;
};

const Nudge nudges[] {
    { "\xe2\x87\xa4", "One beat earlier", -1.0, 0.0 },
    { "\xe2\x80\xb9", "10 ms earlier", 0.0, -0.01 },
    { "\xe2\x80\xba", "10 ms later", 0.0, 0.01 },
    { "\xe2\x87\xa5", "One beat later", 1.0, 0.0 },
};

struct Action
{
    const char* text;
    const char* tooltip;
};

// The rows must stay in the order of ActionIndex, whose values index both this table and
// actionButtons. The texts are passed on without utf8(), so they have to be plain ASCII.
const Action actions[] {
    { "Re-detect BPM and key", "Run beat, tempo and key detection again" },
    { "Re-read tags", "Read the title, artist and other tags from the file again" },
    { "Done", "" },
    { "Auto cues", "Put hot cues on the intro, drop, breakdown and outro (in the empty pads 1-4)" },
    { "Fixed grid", "Remove the flexible grid's markers: one tempo for the whole track" },
};
enum ActionIndex { redetect, rereadTags, done, autoCues, fixedGrid };

// The 2 px line is centred on a path half a pixel inside `r`, so it covers 1.5 px within the box
// and half a pixel around it.
void focusOutline (juce::Graphics& g, juce::Rectangle<float> r)
{
    g.setColour (Theme::accentBlue);
    g.drawRoundedRectangle (r.reduced (0.5f), 5.0f, 2.0f);
}
} // namespace

// The numbers are row, column and span. Row 5 is the last one that fits the 216 px resized() sets
// aside for six rows of 36 px; another row needs more room there. The order here is also the order
// in which the editors are created.
const std::array<TrackInfoSheet::InfoField, 11> TrackInfoSheet::infoFields { {
    { "Title", 0, 0, 1, Target::title },
    { "Artist", 0, 1, 1, Target::artist },
    { "Album", 1, 0, 1, Target::album },
    { "Album artist", 1, 1, 1, Target::albumArtist },
    { "Label", 2, 0, 1, Target::label },
    { "ISRC", 2, 1, 1, Target::isrc },
    { "Genre", 3, 0, 1, Target::genre },
    { "Year", 3, 1, 1, Target::year },
    { "Composer", 4, 0, 1, Target::composer },
    { "Licence", 4, 1, 1, Target::license },
    { "Comment", 5, 0, 2, Target::comment },
} };

//==============================================================================
TrackInfoSheet::SourceLink::SourceLink()
{
    // `false` keeps the font at its size instead of fitting it to the button's height.
    setFont (Theme::font (12.0f, Theme::Weight::Regular), false, juce::Justification::centredLeft);
    setColour (juce::HyperlinkButton::textColourId, Theme::transport);
}

void TrackInfoSheet::SourceLink::setAddress (const juce::String& text, const juce::String& shown)
{
    address = text;
    // Decided once per address; the cursor, the painting and clicked() all follow this flag, so a
    // link that looks like plain text does not react to a click either.
    openable = orvantis::isOpenableURL (text);
    setButtonText (shown);
    setURL (juce::URL (text));
    // The button shows only the host where there is one; the tooltip gives the address with its
    // query parameters, hence `true`.
    setTooltip (juce::URL (text).toString (true));
    setMouseCursor (openable ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void TrackInfoSheet::SourceLink::clicked()
{
    // JUCE's own link hands the text to a shell; ours goes through the opener,
    // and only for an address it accepts.
    if (openable)
        orvantis::openURL (address);
}

void TrackInfoSheet::SourceLink::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    if (openable)
    {
        juce::HyperlinkButton::paintButton (g, highlighted, down);
        return;
    }
    // An address that cannot be opened is drawn as plain text in the link's font, without the
    // hover and press looks.
    g.setFont (Theme::font (12.0f, Theme::Weight::Regular));
    g.setColour (Theme::label);
    g.drawText (getButtonText(), getLocalBounds(), juce::Justification::centredLeft, true);
}

//==============================================================================
TrackInfoSheet::TrackInfoSheet (AppState& s, juce::String id)
    : state (s), trackId (std::move (id)), gridEditor (s, trackId), pads (s, trackId, gridEditor)
{
    gridEditor.onChange = [this] { state.library.changed(); };
    // Its rows have fixed heights: a short window scrolls the sheet rather than
    // stacking the rows onto each other.
    SheetOverlay::keepHeight (*this);

    styleEditor (bpmEditor);
    // A comma is let in as a decimal sign; commit() turns it into a point.
    bpmEditor.setInputRestrictions (8, "0123456789.,");
    // Runs for typing only: load() fills the editor without notification, so a refill does not
    // make the sheet dirty.
    bpmEditor.onTextChange = [this] { dirty = true; };
    bpmEditor.onReturnKey = [this] { commit(); };
    bpmEditor.onFocusLost = [this] { commit(); };

    for (size_t i = 0; i < tempoButtons.size(); ++i)
    {
        const auto& step = tempoSteps[i];
        tempoButtons[i] = std::make_unique<juce::TextButton> (utf8 (step.text), utf8 (step.tooltip));
        tempoButtons[i]->onClick = [this, f = step.f]
        {
            edit ([f] (orvantis::Track& t)
            {
                // A track without a tempo has nothing to scale. The floor of 1 BPM keeps repeated
                // halving away from 0, by which the beat nudges divide: 1.5 halved gives 1, not
                // 0.75.
                if (t.bpm.has_value())
                    t.bpm = std::max (f (*t.bpm), 1.0);
            });
        };
    }

    for (size_t i = 0; i < nudgeButtons.size(); ++i)
    {
        const auto& n = nudges[i];
        nudgeButtons[i] = std::make_unique<juce::TextButton> (utf8 (n.text), utf8 (n.tooltip));
        nudgeButtons[i]->onClick = [this, beats = n.beats, seconds = n.seconds]
        {
            edit ([beats, seconds] (orvantis::Track& t)
            {
                // At 120 BPM a beat is 60 / 120 = 0.5 s, so "One beat earlier" moves the first
                // beat from 0.75 s to 0.25 s. Without a tempo the beat buttons add 0 and only the
                // 10 ms ones have an effect.
                if (t.bpm.has_value() && *t.bpm > 0.0)
                    t.firstBeat += beats * 60.0 / *t.bpm + seconds;
                else
                    t.firstBeat += seconds;
            });
        };
    }

    // Id 1 is the unknown key, as a ComboBox reserves 0 for "nothing selected". The codes 1A to
    // 12B take the ids 2 to 25 from keyItemId(), which keyTextForItem() must be able to reverse.
    keyBox.addItem ("Unknown", 1);
    for (int n = 1; n <= 12; ++n)
        for (const char* mode : { "A", "B" })
        {
            const auto code = juce::String (n) + mode;
            const auto key = orvantis::MusicalKey::fromCamelot (code.toStdString());
            keyBox.addItem (code + utf8 (" \xc2\xb7 ") + juce::String (key ? key->name() : std::string()),
                            keyItemId (code));
        }
    keyBox.onChange = [this]
    {
        const auto text = keyTextForItem (keyBox.getSelectedId());
        const auto* track = state.library.track (trackId);
        // A choice equal to the stored key leaves the track alone and sends no change.
        if (track != nullptr && text != track->keyText)
            edit ([text] (orvantis::Track& t) { t.keyText = text; });
    };

    for (const auto& info : infoFields)
    {
        auto f = std::make_unique<Field>();
        f->label = info.label;
        f->target = info.target;
        f->row = info.row;
        f->column = info.column;
        f->span = info.span;
        styleEditor (f->editor);
        f->editor.setTextToShowWhenEmpty (f->label, Theme::labelDim);
        // Four digits at most, so the number always fits an int.
        if (f->target == Target::year)
            f->editor.setInputRestrictions (4, "0123456789");

        // Points at the Field on the heap, not at the vector's slot, so it stays valid when
        // `fields` grows and moves its unique_ptrs.
        auto* field = f.get();
        f->editor.onTextChange = [this, field]
        {
            // Each keystroke goes into the track in memory, but saving waits for commit() on
            // Return or loss of focus, so the library is not written once per letter. An emptied
            // year reads as 0, which means none.
            if (auto* t = state.library.track (trackId))
            {
                const auto text = field->editor.getText();
                if (field->target == Target::year)
                    t->year = text.getIntValue();
                else
                    *textOf (*t, field->target) = text;
            }
            dirty = true;
        };
        f->editor.onReturnKey = [this] { commit(); };
        f->editor.onFocusLost = [this] { commit(); };
        fields.push_back (std::move (f));
    }

    for (size_t i = 0; i < actionButtons.size(); ++i)
        actionButtons[i] = std::make_unique<juce::TextButton> (actions[i].text, actions[i].tooltip);
    actionButtons[done]->setColour (juce::TextButton::buttonColourId, Theme::accentBlue);

    actionButtons[redetect]->onClick = [this]
    {
        // Settles typed text before the analysis starts, so none is still pending while it runs.
        commit();
        if (state.library.track (trackId) != nullptr)
        {
            state.library.startAnalysis (trackId);
            state.library.changed();
        }
    };
    actionButtons[rereadTags]->onClick = [this] { reReadTags(); };
    actionButtons[done]->onClick = [this]
    {
        // Tempo text reaches the track only through commit(), so that has to run before the sheet
        // closes.
        commit();
        if (onClose)
            onClose();
    };
    actionButtons[autoCues]->onClick = [this] { placeAutoCues(); };
    actionButtons[fixedGrid]->onClick = [this]
    {
        // Removes the markers only; the tempo and first beat keep their values.
        edit ([] (orvantis::Track& t) { t.gridAnchors.clear(); });
        gridEditor.repaint();
    };

    addAndMakeVisible (gridEditor);
    addAndMakeVisible (bpmEditor);
    for (auto& b : tempoButtons)
        addAndMakeVisible (*b);
    for (auto& b : nudgeButtons)
        addAndMakeVisible (*b);
    addAndMakeVisible (keyBox);
    for (auto& f : fields)
        addAndMakeVisible (f->editor);
    for (auto& b : actionButtons)
        addAndMakeVisible (*b);
    addAndMakeVisible (helpButton);
    addAndMakeVisible (pads);
    // Added hidden: load() shows it only for a track that has a source address.
    addChildComponent (sourceLink);

    state.library.addChangeListener (this);
    // Forced, so that the first fill reaches every editor whatever has the focus.
    load (true);
    // Comes after the children are made, because it calls resized(), which dereferences the
    // buttons and fields.
    setSize (sheetWidth, sheetHeight);
}

TrackInfoSheet::~TrackInfoSheet()
{
    // Change messages are delivered later from the message loop; without this, one still pending
    // would call into a destroyed sheet.
    state.library.removeChangeListener (this);

    // An editor that still has the focus loses it while the members go: it must
    // not commit into a half-destroyed sheet.
    bpmEditor.onFocusLost = nullptr;
    for (auto& f : fields)
        f->editor.onFocusLost = nullptr;

    // Typed text lives in the track already, but only a save keeps it: a sheet
    // closed at quit or replaced by another would otherwise lose it.
    if (dirty && state.library.track (trackId) != nullptr)
        state.library.save();
}

void TrackInfoSheet::styleEditor (juce::TextEditor& e)
{
    e.setFont (Theme::font (14.0f, Theme::Weight::Regular));
    e.setJustification (juce::Justification::centredLeft);
    e.setIndents (8, 0);
    e.setSelectAllWhenFocused (true);
    // Transparent because paint() draws the box behind each editor, including its focus outline.
    e.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
}

//==============================================================================
int TrackInfoSheet::keyItemId (const juce::String& keyText)
{
    if (keyText.isEmpty())
        return 1;
    // The number is all but the last character, so "8" alone leaves an empty string, reads as 0
    // and counts as unknown, as does "13A".
    const int n = keyText.dropLastCharacters (1).getIntValue();
    if (n < 1 || n > 12)
        return 1;
    // "8A" gives 16, "8B" gives 17 and "12B" gives 25. A last character other than B or b is taken
    // as A.
    return keyText.getLastCharacter() == 'B' || keyText.getLastCharacter() == 'b' ? 2 * n + 1 : 2 * n;
}

juce::String TrackInfoSheet::keyTextForItem (int itemId)
{
    // Covers 1, the unknown key, and 0, which a ComboBox reports when nothing is selected.
    if (itemId < 2)
        return {};
    // Reverses keyItemId(): 17 gives (17 - 2) / 2 + 1 = 8 with integer division, and being odd it
    // is a B, so "8B".
    return juce::String ((itemId - 2) / 2 + 1) + (itemId % 2 == 0 ? "A" : "B");
}

void TrackInfoSheet::edit (const std::function<void (orvantis::Track&)>& change)
{
    // Typed text has to land first, so that the change builds on it: typing 90 and pressing Double
    // gives 180, not twice the old tempo. The track is looked up after this, not before.
    commit();
    if (auto* t = state.library.track (trackId))
    {
        change (*t);
        dirty = false;
        state.library.changed();
    }
}

void TrackInfoSheet::commit()
{
    auto* t = state.library.track (trackId);
    if (t == nullptr)
        return;

    bool tempoChanged = false;
    const auto text = bpmEditor.getText();

    // The editor shows the tempo to two decimals, so an untouched editor would
    // round the analysed tempo away: only text the user changed is applied.
    if (text != loadedBpmText)
    {
        // "127,5" is read as 127.5. The pointer needs a variable of its own because
        // readDoubleValue() moves it along the text.
        const auto cleaned = text.replace (",", ".").trim();
        auto p = cleaned.getCharPointer();
        const double value = cleaned.isEmpty() ? 0.0 : juce::CharacterFunctions::readDoubleValue (p);

        if (value > 0.0 && std::isfinite (value))
        {
            // The tolerance lies below the 0.01 step of the display. With 127.998 stored and "128"
            // typed, the difference is 0.002 and the finer tempo stays; "128.01" is applied. It
            // also lets a second commit of the same text, such as loss of focus after Return, pass
            // without a change.
            if (! t->bpm.has_value() || std::abs (value - *t->bpm) > 0.004)
            {
                t->bpm = value;
                tempoChanged = true;
            }
        }
        else if (t->bpm.has_value())
        {
            // Reached with empty text or 0, both of which clear the tempo.
            t->bpm.reset();
            tempoChanged = true;
        }
    }

    // This runs on each loss of focus and each click on the sheet, so it saves and notifies only
    // when there is something new. `dirty` also covers info fields, whose text is already in the
    // track.
    if (tempoChanged || dirty)
    {
        dirty = false;
        state.library.save();
        state.library.sendChangeMessage();
    }
}

bool TrackInfoSheet::hasFocus (juce::Component& c) const
{
    // `true` counts focus held by a child of the component as well.
    return c.hasKeyboardFocus (true);
}

void TrackInfoSheet::load (bool force)
{
    auto* t = state.library.track (trackId);
    if (t == nullptr)
        return;

    auto setText = [&] (juce::TextEditor& e, const juce::String& text) -> bool
    {
        // Library changes can arrive while the user is typing, and a refill would wipe the
        // half-written text. The return value tells the caller whether the editor now shows the
        // track's value.
        if (! force && hasFocus (e))
            return false;
        // Equal text is not set again, which leaves the caret and selection as they are.
        if (e.getText() != text)
            e.setText (text, false);
        return true;
    };

    const auto bpm = tempoText (*t);
    // The reference text moves only together with the editor. Suppose the user is in the editor at
    // "120.00" and an analysis sets 124: were loadedBpmText changed to "124.00" regardless, the
    // untouched "120.00" would look typed and commit() would put 120 back.
    if (setText (bpmEditor, bpm))
        loadedBpmText = bpm;
    for (auto& f : fields)
        setText (f->editor, fieldText (*t, f->target));

    // Silent, because a notification would run onChange and treat this refill as a choice by the
    // user.
    keyBox.setSelectedId (keyItemId (t->keyText), juce::dontSendNotification);

    sourceLink.setVisible (t->sourceURL.isNotEmpty());
    if (t->sourceURL.isNotEmpty())
    {
        const auto domain = hostOf (t->sourceURL);
        // An address without a host, such as a local path, is shown whole.
        sourceLink.setAddress (t->sourceURL, "Source: " + (domain.isNotEmpty() ? domain : t->sourceURL));
    }

    gridEditor.repaint();
    pads.repaint();
    repaint();
}

void TrackInfoSheet::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Not forced, so an editor in use keeps its text. A missing track means it was removed from
    // the library, which leaves the sheet nothing to show.
    if (state.library.track (trackId) != nullptr)
        load (false);
    else if (onClose)
        onClose();
}

//==============================================================================
void TrackInfoSheet::reReadTags()
{
    auto* t = state.library.track (trackId);
    if (t == nullptr)
        return;

    const auto tags = orvantis::TagReader::read (juce::File (t->path));
    auto take = [] (juce::String& field, const juce::String& tag)
    {
        // A tag missing from the file keeps the present text, so a genre typed by hand survives a
        // file that has none. The licence, key and tempo are not taken from tags here.
        if (tag.isNotEmpty())
            field = tag;
    };
    take (t->title, tags.title);
    take (t->artist, tags.artist);
    take (t->album, tags.album);
    take (t->albumArtist, tags.albumArtist);
    take (t->label, tags.label);
    take (t->isrc, tags.isrc);
    take (t->genre, tags.genre);
    take (t->composer, tags.composer);
    take (t->comment, tags.comment);
    if (tags.year != 0)
        t->year = tags.year;

    // The cached cover is dropped only after the new one was stored; if it stayed, the header
    // would go on drawing the old picture.
    if (tags.artwork.getSize() > 0 && orvantis::Library::saveArtwork (trackId, tags.artwork, true))
        ArtworkCache::getInstance()->forget (trackId);

    dirty = false;
    state.library.save();
    state.library.sendChangeMessage();
    // Fills the editors at once and by force: even one with the focus must show the new tag, or
    // its old text would stay on screen over a changed track.
    load (true);
}

void TrackInfoSheet::placeAutoCues()
{
    // A tempo just typed must be in the track before the grid is taken from it.
    commit();
    auto* t = state.library.track (trackId);
    const auto grid = t != nullptr ? t->grid() : std::nullopt;
    // Cues are placed on the beat grid, so without one nothing is written and the views are only
    // repainted.
    if (t == nullptr || ! grid.has_value())
    {
        pads.repaint();
        gridEditor.repaint();
        return;
    }

    const auto cues = orvantis::Structure::autoCues (state.library.waveform (trackId), *grid, 8);
    size_t pad = 0;
    for (const auto& [time, name] : cues)
    {
        // `pad` carries over from cue to cue, and filled pads are skipped, never overwritten. With
        // pads 1 and 3 in use, the first cue goes to pad 2, the second to pad 4, and the rest are
        // dropped.
        while (pad < 4 && t->hotCues[pad].has_value())
            ++pad;
        if (pad >= 4)
            break;
        t->hotCues[pad] = time;
        t->hotCueNames[pad] = juce::String (name);
        // An empty pad may still hold a loop, which must not attach itself to the new cue.
        t->hotCueLoops[pad].reset();
        ++pad;
    }

    state.library.save();
    state.library.sendChangeMessage();
    pads.repaint();
    gridEditor.repaint();
}

//==============================================================================
juce::Rectangle<int> TrackInfoSheet::previewButtonArea() const
{
    // Lies within the left part of the key chip's 100 px area; the chip is right-aligned there.
    return { getWidth() - 114, 28, 26, 26 };
}

void TrackInfoSheet::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    // The same 26 px square as previewButtonArea(), written out: y from 28 to 53 inclusive is 26
    // rows. Both have to change together, or the hover face and the click area drift apart.
    if (p.x >= getWidth() - 114 && p.x < getWidth() - 88 && p.y >= 28 && p.y <= 53)
        if (const auto* t = state.library.track (trackId))
            state.preview.toggle (trackId, juce::File (t->path));

    // A click on the bare sheet ends typing. An editor that gives up the focus commits through
    // onFocusLost, after which the commit below finds nothing left to save.
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent())
        focused->giveAwayKeyboardFocus();
    commit();
    repaint();
}

void TrackInfoSheet::mouseMove (const juce::MouseEvent& e)
{
    const bool inside = previewButtonArea().contains (e.getPosition());
    // Repaints only when the mouse crosses the square's edge, and only that square, not the whole
    // sheet on each move.
    if (inside != previewHovered)
    {
        previewHovered = inside;
        repaint (previewButtonArea());
    }
}

void TrackInfoSheet::mouseExit (const juce::MouseEvent&)
{
    if (previewHovered)
    {
        previewHovered = false;
        repaint (previewButtonArea());
    }
}

void TrackInfoSheet::focusOfChildComponentChanged (FocusChangeType)
{
    // The field boxes and focus outlines are drawn by this sheet, not by the editors, so a focus
    // change needs a repaint here.
    repaint();
}

//==============================================================================
void TrackInfoSheet::resized()
{
    auto area = getLocalBounds().reduced (24);
    // Kept whole for the bottom buttons, which are placed from the lower edge. The rows above use
    // 692 px and the buttons 30, so with both 24 px margins a height below 770 px would put the
    // buttons over the pads.
    const auto full = area;

    area.removeFromTop (78);
    gridEditor.setBounds (area.removeFromTop (180));
    area.removeFromTop (16);

    auto row = area.removeFromTop (66);
    areas[tempoArea] = row.removeFromLeft (290);
    row.removeFromLeft (20);
    areas[downbeatArea] = row.removeFromLeft (200);
    row.removeFromLeft (20);
    areas[keyArea] = row;

    const int controlsY = areas[tempoArea].getY() + 20;
    bpmEditor.setBounds (areas[tempoArea].getX(), controlsY, 80, 28);
    {
        // The tempo area's right edge, 80 + 210 = 290 px from its left. Each button takes 48 px
        // with its gap; one that reached past the limit would shrink, down to a width of 0.
        const int limit = bpmEditor.getRight() + 210;
        int x = bpmEditor.getRight();
        for (auto& b : tempoButtons)
        {
            x += 6;
            b->setBounds (x, controlsY, std::max (0, std::min (42, limit - x)), 28);
            x += 42;
        }
    }
    {
        int x = areas[downbeatArea].getX();
        for (auto& b : nudgeButtons)
        {
            b->setBounds (x, controlsY, 42, 28);
            x += 42 + 6;
        }
    }
    keyBox.setBounds (areas[keyArea].getX(), controlsY, std::min (areas[keyArea].getWidth(), 140), 28);

    area.removeFromTop (14);
    areas[infoCaption] = area.removeFromTop (12);
    area.removeFromTop (12);
    const auto grid = area.removeFromTop (216);
    // Two columns with a 12 px gap. In each, 92 px go to the label: 84 px of text, drawn in
    // paint(), and 8 px of space. A grid 732 px wide gives c = 360, so the second column's editors
    // start at 372 + 92 = 464 and are 268 wide.
    const int c = (grid.getWidth() - 12) / 2;
    for (auto& f : fields)
    {
        const int x = grid.getX() + f->column * (c + 12) + 92;
        const int y = grid.getY() + f->row * 36;
        int w = c - 92;
        if (f->target == Target::year)
            w = 70;
        else if (f->span == 2)
            w = grid.getWidth() - 92;
        f->editor.setBounds (x, y, std::max (w, 0), 28);
    }

    const auto linkRow = area.removeFromTop (22);
    // Indented by the label width, so the link lines up with the first column's editors.
    sourceLink.setBounds (linkRow.getX() + 92, linkRow.getY(), std::max (linkRow.getWidth() - 92, 0), linkRow.getHeight());
    area.removeFromTop (12);
    areas[cueCaption] = area.removeFromTop (12);
    area.removeFromTop (8);
    areas[padsArea] = area.removeFromTop (44);
    pads.setBounds (areas[padsArea]);

    auto buttons = full.withTop (std::max (full.getY(), full.getBottom() - 30));
    actionButtons[done]->setBounds (buttons.removeFromRight (70));
    // Starts again from the full row, so the left group is placed without regard to "Done". It
    // runs to 568 px, so a row narrower than 638 px would make the two meet.
    buttons = full.withTop (std::max (full.getY(), full.getBottom() - 30));
    actionButtons[redetect]->setBounds (buttons.removeFromLeft (190));
    buttons.removeFromLeft (10);
    actionButtons[rereadTags]->setBounds (buttons.removeFromLeft (124));
    buttons.removeFromLeft (10);
    helpButton.setBounds (buttons.removeFromLeft (30));
    buttons.removeFromLeft (10);
    actionButtons[autoCues]->setBounds (buttons.removeFromLeft (90));
    buttons.removeFromLeft (8);
    actionButtons[fixedGrid]->setBounds (buttons.removeFromLeft (96));
}

void TrackInfoSheet::paint (juce::Graphics& g)
{
    const auto* t = state.library.track (trackId);
    // The track can be gone before the change message that closes the sheet has arrived.
    if (t == nullptr)
        return;

    const auto area = getLocalBounds().reduced (24).toFloat();
    const auto header = area.withHeight (std::min (64.0f, area.getHeight()));

    // Header: cover, title block, key chip and the preview button.
    const auto cover = header.withWidth (64.0f);
    Artwork::draw (g, cover, ArtworkCache::getInstance()->forTrack (trackId));

    const juce::Rectangle<float> keyBoxArea (header.getRight() - 100.0f, header.getY(), 100.0f, 34.0f);
    Theme::keyChip (g, t->keyText, keyBoxArea, juce::Justification::centredRight);

    // The title block lies between the cover and the key chip's area; each line cuts its height
    // off the top, so the licence takes its place under the subtitle only when there is one.
    auto text = header.withLeft (cover.getRight() + 14.0f).withRight (keyBoxArea.getX());
    g.setColour (juce::Colours::white);
    g.setFont (Theme::font (22.0f, Theme::Weight::ExtraBold));
    g.drawText (t->title, text.removeFromTop (30.0f), juce::Justification::bottomLeft, true);
    g.setColour (Theme::label);
    g.setFont (Theme::font (14.0f, Theme::Weight::Regular));
    g.drawText (t->subtitle(), text.removeFromTop (20.0f), juce::Justification::centredLeft, true);
    if (t->license.isNotEmpty())
    {
        g.setColour (Theme::transport);
        g.setFont (Theme::font (11.5f, Theme::Weight::SemiBold));
        g.drawText (t->license, text.removeFromTop (16.0f), juce::Justification::centredLeft, true);
    }

    // Another track may be the one playing, and this one may be paused, so both the id and the
    // transport count.
    const bool previewing = state.preview.getCurrentId() == trackId && state.preview.getTransport().isPlaying();
    LibraryDrawing::previewButton (g, previewButtonArea().toFloat(), previewing, previewHovered);

    // Captions.
    auto caption = [&] (Area a, const char* words)
    {
        // The areas differ in height, and the tempo, downbeat and key ones also hold controls from
        // 20 px down, so a caption uses just the top 12 px.
        Theme::silk (g, words, areas[a].toFloat().withHeight (12.0f), juce::Justification::centredLeft, Theme::label);
    };
    caption (tempoArea, "Tempo");
    caption (downbeatArea, "Downbeat");
    caption (keyArea, "Key");
    caption (infoCaption, "Info");
    caption (cueCaption, "Hot cues");

    g.setColour (Theme::labelDim);
    g.setFont (Theme::font (11.5f, Theme::Weight::Regular));
    const auto& downbeat = areas[downbeatArea];
    g.drawText ("First beat at " + juce::String (t->firstBeat, 3) + " s",
                juce::Rectangle<int> (downbeat.getX(), downbeat.getY() + 52, downbeat.getWidth(), 16),
                juce::Justification::centredLeft, true);

    paintStems (g, *t);

    // Field boxes behind the editors, with their labels.
    for (auto& f : fields)
    {
        const auto r = f->editor.getBounds().toFloat();
        const bool focused = hasFocus (f->editor);
        g.setColour (juce::Colours::white.withAlpha (focused ? 0.1f : 0.06f));
        g.fillRoundedRectangle (r, 5.0f);
        if (focused)
            focusOutline (g, r);

        g.setColour (Theme::labelDim);
        g.setFont (Theme::font (14.0f, Theme::Weight::Regular));
        g.drawText (f->label, juce::Rectangle<float> (r.getX() - 8.0f - 84.0f, r.getY(), 84.0f, r.getHeight()),
                    juce::Justification::centredRight, true);
    }

    const auto bpmBox = bpmEditor.getBounds().toFloat();
    // The cast picks the 0 to 255 overload of withAlpha: 15 / 255 is about 0.06, the tint of an
    // unfocused field box.
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0f));
    g.fillRoundedRectangle (bpmBox, 5.0f);
    if (hasFocus (bpmEditor))
        focusOutline (g, bpmBox);

    g.setColour (Theme::labelDim);
    g.setFont (Theme::font (11.0f, Theme::Weight::Regular));
    g.drawText ("Click to set or jump, right-click to rename or clear", areas[cueCaption],
                juce::Justification::centredRight, true);
}

void TrackInfoSheet::paintStems (juce::Graphics& g, const orvantis::Track& t)
{
    auto row = areas[infoCaption].toFloat();
    g.setFont (Theme::font (11.0f, Theme::Weight::Regular));

    // A "ready" status with no stems counts as not split. The text shares the Info caption's row,
    // aligned to its right end.
    if (t.stemStatus != orvantis::StemStatus::ready || t.stemCount <= 0)
    {
        g.setColour (Theme::labelDim);
        g.drawText (t.stemStatus == orvantis::StemStatus::splitting ? utf8 ("Splitting stems\xe2\x80\xa6") : juce::String ("Stems not split"),
                    row, juce::Justification::centredRight, true);
        return;
    }

    const auto stems = orvantis::stemList (t.stemCount);
    // The row is filled from the right, so the list is walked backwards to read in its own order
    // from left to right. For the same reason each name is placed before the dot that stands to
    // its left.
    for (auto it = stems.rbegin(); it != stems.rend(); ++it)
    {
        const juce::String name (orvantis::stemShortName (*it));
        // Two spare pixels keep rounding from clipping the last letter, and the clamp stops at
        // what is left of the row.
        const float w = std::min (g.getCurrentFont().getStringWidthFloat (name) + 2.0f, row.getWidth());
        g.setColour (Theme::label);
        g.drawText (name, row.removeFromRight (w).withHeight (14.0f), juce::Justification::centredRight, false);

        const auto slot = row.removeFromRight (std::min (10.0f, row.getWidth()));
        g.setColour (Theme::stem (*it));
        // A 7 px dot centred in the 10 px slot and in the name's 14 px height: 1.5 + 7 + 1.5
        // across, 3.5 + 7 + 3.5 down.
        g.fillEllipse (slot.getX() + 1.5f, row.getY() + 3.5f, 7.0f, 7.0f);
        row.removeFromRight (std::min (8.0f, row.getWidth()));
    }

    g.setColour (Theme::labelDim);
    // Takes whatever the names left over and ends right before the first dot.
    g.drawText (juce::String (t.stemCount) + " stems:", row, juce::Justification::centredRight, true);
}
