// Smart crates: their settings JSON, the list read at start, and the dialog that
// creates and edits one, driven through its editors and combo boxes.

#include "app/AppState.h"
#include "library/StemKind.h"
#include "library/TrackId.h"
#include "stems/StemCache.h"
#include "support/AnalyticsCapture.h"
#include "support/AppStateDevices.h"
#include "support/TestSupport.h"
#include "ui/OrvantisLookAndFeel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using orvantis::SmartCrate;
using orvantis::test::AnalyticsCapture;
using orvantis::test::DataFolderTest;
using orvantis::test::ScopedEnv;
using orvantis::test::pumpMessagesUntil;

namespace
{
/** Counts the change messages a broadcaster delivers. */
struct ChangeCounter : juce::ChangeListener
{
    // The counter registers itself here and unregisters in its destructor through the stored
    // reference, so the broadcaster must outlive it. Tests declare the counter after the AppState,
    // which makes it go first.
    explicit ChangeCounter (juce::ChangeBroadcaster& b) : broadcaster (b) { b.addChangeListener (this); }
    ~ChangeCounter() override { broadcaster.removeChangeListener (this); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }

    juce::ChangeBroadcaster& broadcaster;
    // Change messages are delivered later by the message loop, and several sends before a delivery
    // arrive as one. The count is therefore a lower bound on the sends, and it stays at 0 until
    // messages are pumped.
    int count = 0;
};

/** The window's children of one type, in the order they were added. */
template <typename Type>
std::vector<Type*> childrenOf (juce::Component& parent)
{
    // The pointers still belong to the parent. They dangle once the dialog is deleted, so use them
    // before it is closed.
    std::vector<Type*> found;
    for (auto* c : parent.getChildren())
        if (auto* typed = dynamic_cast<Type*> (c))
            found.push_back (typed);
    return found;
}

/** A key press as the window's peer delivers it from the keyboard. */
void pressKey (juce::Component& window, int keyCode)
{
    // A component has a peer only while it is in a window on the desktop. The failed assertion
    // leaves just this helper, not the calling test.
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    // The peer offers the key to the focused component first and then to its parents, which is how
    // a press in a text field reaches the dialog's button shortcuts.
    peer->handleKeyPress (juce::KeyPress (keyCode));
}

// Pumps messages for a fixed time instead of waiting for a result. It is for checks that something
// does not happen: without the wait, an unwanted late message would simply not have arrived yet.
void settle (int ms)
{
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    pumpMessagesUntil ([until] { return juce::Time::getMillisecondCounter() >= until; });
}

// Base class and members are set up before a test body runs, so the data folder and the
// environment values are in place when the body builds its AppState. A test that needs stored
// crates calls writeSettings before that point, because the list is read at start.
struct SmartCrates : DataFolderTest
{
    ScopedEnv screenEnv { "ORVANTIS_SCREEN", "" };
    ScopedEnv importEnv { "ORVANTIS_IMPORT", "" };
    ScopedEnv demoEnv { "ORVANTIS_DEMO_SPLIT", "" };

    // Writes the XML form that juce::PropertiesFile reads: a PROPERTIES root with one VALUE
    // element per setting. The quotes in the JSON are escaped by XmlElement when it writes the
    // attribute, so callers pass the plain text.
    void writeSettings (const juce::String& cratesText)
    {
        juce::XmlElement root ("PROPERTIES");
        auto* value = root.createNewChildElement ("VALUE");
        value->setAttribute ("name", "library.smartCrates");
        value->setAttribute ("val", cratesText);
        ASSERT_TRUE (root.writeTo (data.folder().getChildFile ("settings.xml")));
    }

    /** The dialog as the user fills it in. Empty optionals leave a field as it is. */
    struct Input
    {
        // Tests fill this by position, so the member order matters: it is that of SmartCrate
        // without the id. An empty {} skips a field and keeps what the dialog put there, while an
        // empty string would clear it.
        std::optional<juce::String> name, bpmMin, bpmMax, key, genre, text, days;
        std::optional<int> stems, vocals;
    };

    // Goes through the dialog's own controls, found by their names, so the save code reads them as
    // it would after typing. The combo values are item indices, and the same numbers end up in the
    // crate: index 2 of "stems" is stored as stems 2.
    static void fill (juce::AlertWindow& d, const Input& in)
    {
        const auto set = [&d] (const char* editor, const std::optional<juce::String>& v)
        {
            if (v)
                d.getTextEditor (editor)->setText (*v, juce::dontSendNotification);
        };
        set ("name", in.name);
        set ("bpmMin", in.bpmMin);
        set ("bpmMax", in.bpmMax);
        set ("key", in.key);
        set ("genre", in.genre);
        set ("text", in.text);
        set ("days", in.days);
        if (in.stems)
            d.getComboBoxComponent ("stems")->setSelectedItemIndex (*in.stems);
        if (in.vocals)
            d.getComboBoxComponent ("vocals")->setSelectedItemIndex (*in.vocals);
    }

    /** Opens the dialog, fills it in and closes it with a result; waits for the
        posted deletion. */
    static void runDialog (AppState& state, const juce::String& id, const Input& in, int result)
    {
        // An empty id opens the dialog for a new crate, and the id of a listed crate opens it for
        // editing.
        state.editSmartCrate (id);
        ASSERT_NE (state.smartCrateDialog, nullptr);
        fill (*state.smartCrateDialog, in);
        // A result of 1 saves and 0 cancels. The call only ends the modal state; its callback runs
        // later from the message loop, so the crate list must not be checked before the wait below
        // has seen the dialog go.
        state.smartCrateDialog->exitModalState (result);
        ASSERT_TRUE (pumpMessagesUntil ([&state] { return state.smartCrateDialog == nullptr; }));
    }

    // Reads the value held by the settings object, so a check does not have to wait for
    // settings.xml to be written.
    static juce::String stored (AppState& state) { return state.settings()->getValue ("library.smartCrates"); }
};

// Builds the expected text by hand rather than with smartCratesToJson, so the two can disagree. It
// escapes nothing: use it only for crates whose texts hold no quotes or backslashes. Tempos get
// one decimal, as in 100.0 or 124.5.
juce::String json (const SmartCrate& c)
{
    return "{\"id\": \"" + c.id + "\", \"name\": \"" + c.name + "\", \"bpmMin\": " + juce::String (c.bpmMin, 1)
         + ", \"bpmMax\": " + juce::String (c.bpmMax, 1) + ", \"key\": \"" + c.key + "\", \"genre\": \"" + c.genre
         + "\", \"text\": \"" + c.text + "\", \"addedDays\": " + juce::String (c.addedDays) + ", \"stems\": "
         + juce::String (c.stems) + ", \"vocals\": " + juce::String (c.vocals) + "}";
}
} // namespace

TEST (SmartCrateJson, WritesOneLineInMemberOrder)
{
    // The first crate sets every member and has quotes in its text, which must come out escaped.
    // The second shows that zeros and empty texts are written too, not left out.
    SmartCrate a { "A1B2C3D4-0000-4000-8000-000000000001", "Warm-up", 120.0, 126.5, "8A", "House", "vinyl \"dub\"", 30, 1, 2 };
    SmartCrate b { "ID-2", "Empty", 0.0, 0.0, {}, {}, {}, 0, 0, 0 };
    EXPECT_EQ (orvantis::smartCratesToJson ({ a, b }),
               "[{\"id\": \"A1B2C3D4-0000-4000-8000-000000000001\", \"name\": \"Warm-up\", \"bpmMin\": 120.0, "
               "\"bpmMax\": 126.5, \"key\": \"8A\", \"genre\": \"House\", \"text\": \"vinyl \\\"dub\\\"\", "
               "\"addedDays\": 30, \"stems\": 1, \"vocals\": 2}, "
               "{\"id\": \"ID-2\", \"name\": \"Empty\", \"bpmMin\": 0.0, \"bpmMax\": 0.0, \"key\": \"\", \"genre\": \"\", "
               "\"text\": \"\", \"addedDays\": 0, \"stems\": 0, \"vocals\": 0}]");
    EXPECT_EQ (orvantis::smartCratesToJson ({}), "[]");

    // Reading the text back must give equal crates, which also covers undoing the escaped quotes.
    const auto back = orvantis::smartCratesFromJson (orvantis::smartCratesToJson ({ a, b }));
    ASSERT_TRUE (back.has_value());
    EXPECT_EQ (*back, (std::vector<SmartCrate> { a, b }));
}

TEST (SmartCrateJson, ReadsWhatItCan)
{
    // An empty optional means the text could not be read, which differs from a readable list with
    // no crates in it. The distinction matters at start, where unreadable text has to be kept
    // aside.
    struct Case { const char* name; juce::String text; std::optional<std::vector<SmartCrate>> crates; };
    // Members the text does not mention keep the defaults of SmartCrate, so only the four that are
    // given are set here. The texts "120.5" and "7" must arrive as the numbers 120.5 and 7.
    SmartCrate fromText;
    fromText.name = "T";
    fromText.bpmMin = 120.5;
    fromText.addedDays = 7;
    fromText.stems = 2;
    SmartCrate dup;
    dup.id = "X";
    const std::vector<Case> cases {
        { "empty text", "", std::vector<SmartCrate> {} },
        { "empty array", "[]", std::vector<SmartCrate> {} },
        { "numbers as text, missing members", "[{\"name\": \"T\", \"bpmMin\": \"120.5\", \"addedDays\": \"7\", \"stems\": 2}]",
          std::vector<SmartCrate> { fromText } },
        { "an element that is no object becomes an empty crate", "[5]", std::vector<SmartCrate> { SmartCrate {} } },
        { "duplicates stay", "[{\"id\": \"X\"}, {\"id\": \"X\"}]", std::vector<SmartCrate> { dup, dup } },
        { "no array", "{\"id\": \"X\"}", std::nullopt },
        { "broken", "[{\"id\": ", std::nullopt },
        { "too deep", juce::String::repeatedString ("[", 10000), std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Compares the optionals as a whole, so a case fails both when the crates differ and when
        // a list is returned where none was expected. The 10000 opening brackets must also be
        // survived by the parser.
        EXPECT_EQ (orvantis::smartCratesFromJson (c.text), c.crates);
    }
}

TEST_F (SmartCrates, ReadAtStart)
{
    SmartCrate a { "ID-A", "One", 100.0, 0.0, "9B", {}, {}, 0, 0, 1 };
    // The same crate twice, id included: the start must neither drop nor merge duplicates.
    writeSettings ("[" + json (a) + ", " + json (a) + "]");
    AppState state { orvantis::test::appStateDevices() };
    EXPECT_EQ (state.smartCrates, (std::vector<SmartCrate> { a, a }));
    EXPECT_TRUE (state.selectedSmartCrate.isEmpty());
}

// Unreadable crate text starts an empty list; the first save keeps the old text
// under its own key before replacing it.
TEST_F (SmartCrates, UnreadableTextIsKeptAsideByTheFirstSave)
{
    // The array and its object are never closed, so the parser gives no list.
    writeSettings ("[{\"id\": \"lost\"");
    AppState state { orvantis::test::appStateDevices() };
    EXPECT_TRUE (state.smartCrates.empty());
    // Reading alone must not write the spare key; the copy belongs to the save.
    EXPECT_FALSE (state.settings()->containsKey ("library.smartCrates.unreadable"));

    state.saveSmartCrates();
    EXPECT_EQ (state.settings()->getValue ("library.smartCrates.unreadable"), "[{\"id\": \"lost\"");
    EXPECT_EQ (stored (state), "[]");

    // Only the first save: a later one leaves the kept copy alone.
    state.settings()->setValue ("library.smartCrates.unreadable", "checked");
    // By now the stored text is "[]". Had this save copied again, the marker "checked" would have
    // been replaced.
    state.saveSmartCrates();
    EXPECT_EQ (state.settings()->getValue ("library.smartCrates.unreadable"), "checked");
}

TEST_F (SmartCrates, DialogTexts)
{
    AppState state { orvantis::test::appStateDevices() };
    SmartCrate c { "ID-C", "Peak", 124.5, 128.0, "8A", "Techno", "remix", 14, 1, 2 };
    // Put straight into the list without a save, since editSmartCrate looks the id up there.
    state.smartCrates = { c };

    // The labels are painted by the window: the screenshot test shows them.
    struct Expect { const char* editor; juce::String newText, editText; };
    // The order of this table is itself checked: entry i must be the dialog's i-th text editor,
    // which is also the order the user tabs and reads through.
    const std::vector<Expect> editors {
        { "name", "Warm-up", "Peak" },
        { "bpmMin", "", "124.5" },
        { "bpmMax", "", "128" },  // as JUCE writes a whole double
        { "key", "", "8A" },
        { "genre", "", "Techno" },
        { "text", "", "remix" },
        { "days", "", "14" },
    };

    for (const bool edit : { false, true })
    {
        SCOPED_TRACE (edit ? "edit" : "new");
        state.editSmartCrate (edit ? "ID-C" : "");
        // A plain pointer into the state's dialog, valid only until the wait at the end of this
        // round.
        auto* d = state.smartCrateDialog.get();
        ASSERT_NE (d, nullptr);
        EXPECT_EQ (d->getName(), edit ? "Edit smart crate" : "New smart crate");
        EXPECT_TRUE (d->isCurrentlyModal());
        const auto textEditors = childrenOf<juce::TextEditor> (*d);
        ASSERT_EQ (textEditors.size(), editors.size());
        for (size_t i = 0; i < editors.size(); ++i)
        {
            const auto& e = editors[i];
            SCOPED_TRACE (e.editor);
            auto* editor = d->getTextEditor (e.editor);
            ASSERT_NE (editor, nullptr);
            EXPECT_EQ (editor, textEditors[i]);  // in this order
            EXPECT_EQ (editor->getText(), edit ? e.editText : e.newText);
        }
        auto* stems = d->getComboBoxComponent ("stems");
        auto* vocals = d->getComboBoxComponent ("vocals");
        ASSERT_NE (stems, nullptr);
        ASSERT_NE (vocals, nullptr);
        EXPECT_EQ (stems->getItemText (0), "Stems: any");
        EXPECT_EQ (stems->getItemText (1), "Stems split");
        EXPECT_EQ (stems->getItemText (2), "Not split yet");
        EXPECT_EQ (vocals->getItemText (0), "Vocals: any");
        EXPECT_EQ (vocals->getItemText (1), "With vocals");
        EXPECT_EQ (vocals->getItemText (2), "Instrumental");
        // The crate has stems 1 and vocals 2, and the boxes must show those very indices.
        // Reordering the items would change the meaning of crates already stored.
        EXPECT_EQ (stems->getSelectedItemIndex(), edit ? 1 : 0);
        EXPECT_EQ (vocals->getSelectedItemIndex(), edit ? 2 : 0);
        const auto buttons = childrenOf<juce::TextButton> (*d);
        ASSERT_EQ (buttons.size(), 2u);
        EXPECT_EQ (buttons[0]->getButtonText(), "Save");
        EXPECT_EQ (buttons[1]->getButtonText(), "Cancel");
        EXPECT_TRUE (buttons[0]->isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::returnKey)));
        EXPECT_TRUE (buttons[1]->isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::escapeKey)));

        // Both rounds use the same smartCrateDialog member, so the first dialog must be gone
        // before the next one is opened.
        d->exitModalState (0);
        ASSERT_TRUE (pumpMessagesUntil ([&state] { return state.smartCrateDialog == nullptr; }));
    }
}

// Return saves, Escape cancels, through the window's own key handling.
TEST_F (SmartCrates, ReturnSavesAndEscapeCancels)
{
    AppState state { orvantis::test::appStateDevices() };
    state.editSmartCrate ("");
    ASSERT_NE (state.smartCrateDialog, nullptr);
    // No result is passed here: the key has to reach the Cancel button by its shortcut, and the
    // empty list afterwards shows that nothing was saved.
    pressKey (*state.smartCrateDialog, juce::KeyPress::escapeKey);
    ASSERT_TRUE (pumpMessagesUntil ([&state] { return state.smartCrateDialog == nullptr; }));
    EXPECT_TRUE (state.smartCrates.empty());

    state.editSmartCrate ("");
    ASSERT_NE (state.smartCrateDialog, nullptr);
    // Typed into the name field: the editor passes Return on to the window.
    state.smartCrateDialog->getTextEditor ("name")->grabKeyboardFocus();
    pressKey (*state.smartCrateDialog, juce::KeyPress::returnKey);
    ASSERT_TRUE (pumpMessagesUntil ([&state] { return state.smartCrateDialog == nullptr; }));
    ASSERT_EQ (state.smartCrates.size(), 1u);
    // Nothing was typed, so the crate carries the name the dialog suggests for a new one.
    EXPECT_EQ (state.smartCrates[0].name, "Warm-up");
}

// The Save rules as a table: what is typed and chosen, and the crate stored.
TEST_F (SmartCrates, SaveRules)
{
    struct Case
    {
        const char* name;
        Input input;
        SmartCrate expected;  // id is checked separately
    };
    // Number fields take the leading number and ignore what follows: "  98 bpm" gives 98.0 and "14
    // days" gives 14. Text without a number gives 0, which means no rule. A minus sign is kept, so
    // "-5" is stored as -5.0.
    const std::vector<Case> cases {
        { "name left as it is", {}, { {}, "Warm-up" } },
        { "empty name", { "   " }, { {}, "Smart crate" } },
        { "name trimmed", { "  Peak time " }, { {}, "Peak time" } },
        { "a number and letters", { {}, "124.5", "fast" }, { {}, "Warm-up", 124.5, 0.0 } },
        { "leading spaces and trailing words", { {}, "  98 bpm", "-5" }, { {}, "Warm-up", 98.0, -5.0 } },
        { "days with words", { {}, {}, {}, {}, {}, {}, "14 days" }, { {}, "Warm-up", 0, 0, {}, {}, {}, 14 } },
        { "days without a number", { {}, {}, {}, {}, {}, {}, "soon" }, { {}, "Warm-up" } },
        { "key upper-cased and trimmed", { {}, {}, {}, "8a " }, { {}, "Warm-up", 0, 0, "8A" } },
        { "key not Camelot kept as typed", { {}, {}, {}, " f#m" }, { {}, "Warm-up", 0, 0, "F#M" } },
        { "genre and words trimmed", { {}, {}, {}, {}, " Deep House ", "  dub " }, { {}, "Warm-up", 0, 0, {}, "Deep House", "dub" } },
        { "choices", { {}, {}, {}, {}, {}, {}, {}, 2, 0 }, { {}, "Warm-up", 0, 0, {}, {}, {}, 0, 2, 0 } },
    };

    AppState state { orvantis::test::appStateDevices() };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // All cases share one state, so the list is emptied first and the crate just saved is the
        // only entry.
        state.smartCrates.clear();
        runDialog (state, "", c.input, 1);
        ASSERT_EQ (state.smartCrates.size(), 1u);
        auto saved = state.smartCrates[0];
        // Parsing the id and writing it out again must give the same text, which proves the dashed
        // upper-case form: 32 hex digits and 4 dashes make the 36 characters.
        EXPECT_TRUE (juce::Uuid (saved.id).toDashedString().toUpperCase() == saved.id && saved.id.length() == 36) << saved.id;
        EXPECT_EQ (saved.id, saved.id.toUpperCase());
        // The id is new on every save, so it is cleared to let the rest be compared in one go.
        saved.id = {};
        EXPECT_EQ (saved, c.expected);
    }
}

// Reopening a saved crate shows the number in the first tempo field and leaves
// the second empty; editing keeps id and place and records nothing; a new crate
// is appended and recorded; every save stores the list byte for byte.
TEST_F (SmartCrates, EditKeepsIdAndPlace)
{
    AppState state { orvantis::test::appStateDevices() };
    AnalyticsCapture capture (state.settings());
    ChangeCounter stateChanges (state);
    ChangeCounter libraryChanges (state.library);

    runDialog (state, "", { "First", "124.5", "fast" }, 1);
    // "5a" is stored as "5A", and "3 weeks" as 3 days, because only the leading number counts and
    // the word is not understood.
    runDialog (state, "", { "Second", {}, {}, "5a", {}, {}, "3 weeks" }, 1);
    ASSERT_EQ (state.smartCrates.size(), 2u);
    const auto firstId = state.smartCrates[0].id;
    const auto secondId = state.smartCrates[1].id;
    EXPECT_NE (firstId, secondId);
    // Saving selects the crate; the later edit of the first one moves the selection back to it.
    EXPECT_EQ (state.selectedSmartCrate, secondId);

    state.editSmartCrate (firstId);
    ASSERT_NE (state.smartCrateDialog, nullptr);
    EXPECT_EQ (state.smartCrateDialog->getTextEditorContents ("bpmMin"), "124.5");
    // The word "fast" was stored as 0.0, and a tempo of 0 is shown as an empty field, not as "0".
    EXPECT_EQ (state.smartCrateDialog->getTextEditorContents ("bpmMax"), "");
    // Only name and genre are given. The tempo field keeps its "124.5", which must survive being
    // read back from the editor.
    fill (*state.smartCrateDialog, { "First, renamed", {}, {}, {}, "Disco" });
    // Switched on by hand so that the check below can tell that the save switched it off.
    state.findMusicVisible = true;
    state.smartCrateDialog->exitModalState (1);
    ASSERT_TRUE (pumpMessagesUntil ([&state] { return state.smartCrateDialog == nullptr; }));

    ASSERT_EQ (state.smartCrates.size(), 2u);
    const SmartCrate first { firstId, "First, renamed", 124.5, 0.0, {}, "Disco", {}, 0, 0, 0 };
    const SmartCrate second { secondId, "Second", 0.0, 0.0, "5A", {}, {}, 3, 0, 0 };
    EXPECT_EQ (state.smartCrates[0], first);
    EXPECT_EQ (state.smartCrates[1], second);
    EXPECT_EQ (state.selectedSmartCrate, firstId);
    EXPECT_FALSE (state.findMusicVisible);
    EXPECT_EQ (stored (state), "[" + json (first) + ", " + json (second) + "]");

    // Written to settings.xml by the file's own delayed save, or at the latest
    // when the state goes; a fresh state reads the same list.
    // Each save announces itself on the state and on the library.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return stateChanges.count >= 1 && libraryChanges.count >= 1; }));

    ASSERT_TRUE (capture.sync());
    EXPECT_EQ (capture.names(), juce::StringArray ({ "app_open", "smart_crate", "smart_crate" }));
}

TEST_F (SmartCrates, CancelChangesNothing)
{
    SmartCrate a { "ID-A", "One", 100.0, 0.0, "9B", {}, {}, 0, 0, 0 };
    writeSettings ("[" + json (a) + "]");
    AppState state { orvantis::test::appStateDevices() };
    state.selectedSmartCrate = "";
    AnalyticsCapture capture (state.settings());
    // Created after the state is built, so it counts only what follows.
    ChangeCounter stateChanges (state);

    // Every field gets a value that differs from the stored crate, so a single one slipping
    // through the cancel would show in the comparison below.
    runDialog (state, "ID-A", { "Changed", "1", "2", "1A", "g", "t", "9", 1, 1 }, 0);
    runDialog (state, "", { "New" }, 0);

    EXPECT_EQ (state.smartCrates, (std::vector<SmartCrate> { a }));
    EXPECT_TRUE (state.selectedSmartCrate.isEmpty());
    EXPECT_EQ (stored (state), "[" + json (a) + "]");
    // Change messages arrive late, so a count of 0 means something only after the message loop has
    // had time to deliver one.
    settle (100);
    EXPECT_EQ (stateChanges.count, 0);
    ASSERT_TRUE (capture.sync());
    EXPECT_EQ (capture.names(), juce::StringArray ({ "app_open" }));
}

// A vocals rule asks for the vocal presence of every library track, once.
TEST_F (SmartCrates, VocalsRuleMeasuresTheWholeLibrary)
{
    AppState state { orvantis::test::appStateDevices() };
    const auto writeStem = [] (const juce::File& file, float amplitude)
    {
        // The output stream cannot create missing folders, so the track's stem folder has to exist
        // first.
        file.getParentDirectory().createDirectory();
        juce::FlacAudioFormat flac;
        // The writer takes over the released stream and deletes it with itself. Leaving the lambda
        // destroys the writer, which completes the FLAC file before anything reads it.
        std::unique_ptr<juce::AudioFormatWriter> w (flac.createWriterFor (file.createOutputStream().release(), 44100.0, 2, 16, {}, 0));
        ASSERT_NE (w, nullptr);
        // Two seconds of a 440 Hz tone at 44100 Hz, that is 88200 samples. Both channels point to
        // this one buffer.
        std::vector<float> mono (44100 * 2);
        for (size_t i = 0; i < mono.size(); ++i)
            mono[i] = amplitude * (float) std::sin (2.0 * M_PI * 440.0 * (double) i / 44100.0);
        const float* ch[] = { mono.data(), mono.data() };
        w->writeFromFloatArrays (ch, 2, (int) mono.size());
    };

    // Tracks 0 and 1 are marked as split and get stem files; track 2 has none. No file is written
    // at the track's own path, so the stems are all there is to measure.
    for (int i = 0; i < 3; ++i)
    {
        orvantis::Track t;
        t.id = orvantis::newTrackId();
        t.title = "T" + juce::String (i);
        t.path = data.folder().getChildFile (t.title + ".wav").getFullPathName();
        t.analysis = orvantis::AnalysisState::done;
        t.stemStatus = i < 2 ? orvantis::StemStatus::ready : orvantis::StemStatus::none;
        // Only the vocals stem holds a tone, at amplitude 0.2; the other three are silent. That is
        // why the presence of both tracks is expected to be 1.0. The files are found by track id,
        // so the id must be set before this.
        if (i < 2)
            for (auto kind : { orvantis::StemKind::vocals, orvantis::StemKind::drums, orvantis::StemKind::bass, orvantis::StemKind::other })
                writeStem (orvantis::StemCache::file (t.id, kind), kind == orvantis::StemKind::vocals ? 0.2f : 0.0f);
        state.library.tracks.push_back (t);
    }

    // Without a vocals rule nothing is measured.
    runDialog (state, "", { "Any" }, 1);
    // Measuring would finish later, so the values are checked after a pause rather than at once.
    settle (300);
    for (const auto& t : state.library.tracks)
        EXPECT_FALSE (t.vocalPresence.has_value());

    // The last value is the vocals box: index 1 is "With vocals". The results come in after the
    // save, hence the wait for both split tracks.
    runDialog (state, "", { "Sung", {}, {}, {}, {}, {}, {}, {}, 1 }, 1);
    ASSERT_TRUE (pumpMessagesUntil ([&state] {
        return state.library.tracks[0].vocalPresence.has_value() && state.library.tracks[1].vocalPresence.has_value();
    }));
    EXPECT_NEAR (*state.library.tracks[0].vocalPresence, 1.0, 1e-9);
    EXPECT_FALSE (state.library.tracks[2].vocalPresence.has_value());  // no stems: nothing to measure
    EXPECT_EQ (state.smartCrates.back().vocals, 1);
}

// The dialog as the user sees it, at the look and feel of the program.
TEST_F (SmartCrates, DialogScreenshot)
{
    // JUCE keeps only a pointer to the default look and feel. The inner block makes the state and
    // its dialog go first, then the default is reset, and only then is this object destroyed.
    OrvantisLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    {
        AppState state { orvantis::test::appStateDevices() };
        state.smartCrates = { { "ID-C", "Peak", 124.5, 0.0, "8A", "Techno", {}, 14, 1, 0 } };
        state.editSmartCrate ("ID-C");
        auto* d = state.smartCrateDialog.get();
        ASSERT_NE (d, nullptr);
        EXPECT_GT (d->getWidth(), 200);
        // Seven text editors at 30 pixels each make 210, the least height that could hold them
        // all.
        EXPECT_GT (d->getHeight(), 7 * 30);

        const auto image = d->createComponentSnapshot (d->getLocalBounds(), true, 1.0f);
        // Two steps up from the test program: a binary at build/tests/app would write to
        // build/gallery.
        const auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                .getParentDirectory().getParentDirectory().getChildFile ("gallery");
        folder.createDirectory();
        juce::PNGImageFormat png;
        auto out = folder.getChildFile ("smart-crate-dialog.png");
        // A JUCE output stream appends to an existing file, so the old picture has to be deleted
        // first.
        out.deleteFile();
        if (auto stream = out.createOutputStream())
            png.writeImageToStream (image, *stream);

        // The editors sit top to bottom in the window, in their order.
        int lastY = -1;
        for (auto* editor : childrenOf<juce::TextEditor> (*d))
        {
            const auto y = editor->getY();
            EXPECT_GT (y, lastY);
            lastY = y;
        }
        d->exitModalState (0);
        ASSERT_TRUE (pumpMessagesUntil ([&state] { return state.smartCrateDialog == nullptr; }));
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

// The state going away while the dialog is open deletes it; the late callback
// finds no state and does nothing.
TEST_F (SmartCrates, StateGoesFirst)
{
    // Held by a pointer so that the test can destroy the state while the dialog is still open.
    auto state = std::make_unique<AppState> (orvantis::test::appStateDevices());
    state->editSmartCrate ("");
    ASSERT_NE (state->smartCrateDialog, nullptr);
    state.reset();
    // Gives the callback of the deleted dialog time to run with the state already gone. A crash
    // here, or a component left modal, would mean it still relied on the state.
    settle (200);
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
}

//==============================================================================
// The crate rules, shared by the track list and the sidebar's counts.
namespace
{
// The edit runs last, so a case can replace the title too. Whatever it leaves alone keeps its
// default, which gives the "no bpm", "no key" and "never measured" cases.
orvantis::Track trackWith (const std::function<void (orvantis::Track&)>& edit)
{
    orvantis::Track t;
    t.id = orvantis::newTrackId();
    t.title = "Title";
    edit (t);
    return t;
}
} // namespace

TEST (SmartCrateRules, Table)
{
    // Months count from 0 in juce::Time, so this is 1 June 2026 at noon. A fixed time keeps the
    // age cases independent of the day the test runs.
    const auto now = juce::Time (2026, 5, 1, 12, 0, 0);
    const juce::int64 day = 86400 * 1000;

    SmartCrate none;
    // Half and double tempo count as well: 62 fits as 124 and 250 as 125. The edges have a small
    // slack, so 119.96 passes and 119.9 does not, and 128.05 still passes.
    SmartCrate tempo;        tempo.bpmMin = 120; tempo.bpmMax = 128;
    // A lower limit of 0 leaves that end open, so 40 passes. Halving meets the same slack at the
    // top: 200.1 gives 100.05 and fits, 200.2 gives 100.1 and does not. A track without a tempo
    // fails even here.
    SmartCrate upTo100;      upTo100.bpmMax = 100;
    // The rule accepts the key itself, one step either way with the same letter, and the same
    // number with the other letter: 7A, 8A, 9A and 8B.
    SmartCrate key8a;        key8a.key = "8a";
    // A key that cannot be parsed matches no track; it is not treated as a missing rule.
    SmartCrate badKey;       badKey.key = "13A";
    SmartCrate genre;        genre.genre = "house";
    SmartCrate words;        words.text = "DUB";
    // The limit is inclusive to the millisecond: 7 times 86400000 ms is inside, and one more
    // second is outside.
    SmartCrate week;         week.addedDays = 7;
    SmartCrate split;        split.stems = 1;
    SmartCrate notSplit;     notSplit.stems = 2;
    // Sung starts at 0.25 and instrumental ends below 0.1, so 0.24 is not sung and 0.1 is not
    // instrumental. A track that was never measured fits neither rule.
    SmartCrate sung;         sung.vocals = 1;
    SmartCrate instrumental; instrumental.vocals = 2;

    struct Case
    {
        const char* name;
        // A reference, not a copy: cases with the same rules share one crate object, and its
        // address is the key of the matcher map below.
        const SmartCrate& crate;
        std::function<void (orvantis::Track&)> edit;
        bool matches;
    };
    const std::vector<Case> cases {
        { "no rules", none, [] (auto&) {}, true },
        { "62 doubled is 124", tempo, [] (auto& t) { t.bpm = 62.0; }, true },
        { "250 halved is 125", tempo, [] (auto& t) { t.bpm = 250.0; }, true },
        { "119.96 within the slack", tempo, [] (auto& t) { t.bpm = 119.96; }, true },
        { "119.9 below", tempo, [] (auto& t) { t.bpm = 119.9; }, false },
        { "128.05 at the top edge", tempo, [] (auto& t) { t.bpm = 128.05; }, true },
        { "no bpm with a tempo rule", tempo, [] (auto&) {}, false },
        { "to 100: 200.1 halved", upTo100, [] (auto& t) { t.bpm = 200.1; }, true },
        { "to 100: 200.2 halved is above", upTo100, [] (auto& t) { t.bpm = 200.2; }, false },
        { "to 100: 40", upTo100, [] (auto& t) { t.bpm = 40.0; }, true },
        { "to 100: no bpm", upTo100, [] (auto&) {}, false },
        { "8a fits 8A", key8a, [] (auto& t) { t.keyText = "8A"; }, true },
        { "8a fits 7A", key8a, [] (auto& t) { t.keyText = "7A"; }, true },
        { "8a fits 9A", key8a, [] (auto& t) { t.keyText = "9A"; }, true },
        { "8a fits 8B", key8a, [] (auto& t) { t.keyText = "8B"; }, true },
        { "8a does not fit 10A", key8a, [] (auto& t) { t.keyText = "10A"; }, false },
        { "8a: no key", key8a, [] (auto&) {}, false },
        { "13A parses as nothing", badKey, [] (auto& t) { t.keyText = "1A"; }, false },
        { "genre contains, any case", genre, [] (auto& t) { t.genre = "Deep House"; }, true },
        { "genre missing", genre, [] (auto& t) { t.genre = "Techno"; }, false },
        { "words in the label", words, [] (auto& t) { t.label = "Dubplate Records"; }, true },
        { "words in the comment", words, [] (auto& t) { t.comment = "a dub mix"; }, true },
        { "words only in the genre do not count", words, [] (auto& t) { t.genre = "Dub"; }, false },
        { "words at the very end", words, [] (auto& t) { t.title = "Roots & Dub"; }, true },
        { "words longer than the field", words, [] (auto& t) { t.title = "Du"; }, false },
        { "added exactly 7 days ago", week, [&] (auto& t) { t.addedAt = now.toMilliseconds() - 7 * day; }, true },
        { "added 7 days and 1 s ago", week, [&] (auto& t) { t.addedAt = now.toMilliseconds() - 7 * day - 1000; }, false },
        { "stems ready", split, [] (auto& t) { t.stemStatus = orvantis::StemStatus::ready; }, true },
        { "stems splitting is not ready", split, [] (auto& t) { t.stemStatus = orvantis::StemStatus::splitting; }, false },
        { "not split: failed counts", notSplit, [] (auto& t) { t.stemStatus = orvantis::StemStatus::failed; }, true },
        { "not split: ready does not", notSplit, [] (auto& t) { t.stemStatus = orvantis::StemStatus::ready; }, false },
        { "vocals 0.25", sung, [] (auto& t) { t.vocalPresence = 0.25; }, true },
        { "vocals 0.24", sung, [] (auto& t) { t.vocalPresence = 0.24; }, false },
        { "vocals never measured", sung, [] (auto&) {}, false },
        { "instrumental 0.09", instrumental, [] (auto& t) { t.vocalPresence = 0.09; }, true },
        { "instrumental 0.1", instrumental, [] (auto& t) { t.vocalPresence = 0.1; }, false },
        { "instrumental never measured", instrumental, [] (auto&) {}, false },
    };
    // A pass over many tracks makes each crate's rules ready once and reuses them.
    std::map<const SmartCrate*, orvantis::SmartCrateMatcher> matchers;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto track = trackWith (c.edit);
        // Each case goes through the one-off function and the reusable matcher, so the two cannot
        // drift apart unnoticed.
        EXPECT_EQ (orvantis::matchesSmartCrate (c.crate, track, now), c.matches);
        // try_emplace builds a matcher only when the crate's address is not in the map yet; later
        // cases get the existing one. A matcher that carried something over from an earlier track
        // would fail here.
        const auto& matcher = matchers.try_emplace (&c.crate, c.crate, now).first->second;
        EXPECT_EQ (matcher.matches (track), c.matches);
    }
}
