// The Get Info sheet on made-up tracks in a temporary data folder: the tempo
// editor and its buttons, nudges, the key box, the metadata fields, saving rules,
// re-reading tags, automatic cues, the source link and the layout.

#include "library/Structure.h"
#include "screens/library/TrackInfoSheet.h"
#include "SheetTestSupport.h"
#include "support/AudioFixtures.h"
#include "ui/ArtworkCache.h"

using namespace orvantis::test;

namespace
{
// Fixture for driving one real TrackInfoSheet at a time. A test puts a made-up track into the
// library, opens the sheet on its id, works the controls directly and then compares three things:
// what the editors show, what track (id) holds in memory and what savedTrack (id) or
// libraryBytes() finds on disk. Keeping the last two apart matters, because most edits reach the
// track before they reach the file.
struct SheetTest : SheetFixture
{
    // Being a member of the derived struct, the sheet is destroyed before anything the base
    // fixture holds, so its closing save still finds the library in place.
    std::unique_ptr<TrackInfoSheet> sheet;
    int closes = 0;

    // Replaces the sheet of the previous call. The new one is fully built before the assignment
    // destroys the old one, which may still save if it was dirty, and references taken from the
    // old sheet dangle from then on.
    TrackInfoSheet& open (const juce::String& id)
    {
        sheet = std::make_unique<TrackInfoSheet> (state, id);
        // The callback only counts and leaves the sheet alive, so a test can go on looking at it.
        // The count runs on across sheets.
        sheet->onClose = [this] { ++closes; };
        return *sheet;
    }

    /** Types into an editor as the keyboard would (input filter and change
        callback included), then lets the change callback arrive. Broadcasts
        still queued are delivered first: they would refresh an editor that has
        no keyboard focus, as they do on screen. */
    static void type (juce::TextEditor& e, const juce::String& text)
    {
        settle (5);
        // Selecting everything first makes the insertion replace the old text, and inserting an
        // empty string then clears the editor.
        e.selectAll();
        e.insertTextAtCaret (text);
        settle (5);
    }

    /** Forgets library.json, so the next save shows up as a new file. */
    juce::File forgetSavedLibrary()
    {
        auto file = orvantis::Library::libraryFile();
        file.deleteFile();
        return file;
    }

    // Runs the handler directly, so its effects are there when the call returns, without pumping
    // messages. A failed ASSERT leaves just this helper, not the calling test.
    static void click (juce::Button& b)
    {
        ASSERT_TRUE (b.onClick != nullptr);
        b.onClick();
    }
};

// juce::String expects plain ASCII from a bare char pointer, so labels with other characters have
// to be wrapped as UTF-8 before they can be compared.
juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }
} // namespace

TEST_F (SheetTest, BuildsItsControlsAtTheirPlaces)
{
    auto& s = open (addTrack (200.0, 128.0).id);
    EXPECT_EQ (s.getWidth(), 720);
    EXPECT_EQ (s.getHeight(), 780);
    EXPECT_EQ (s.grid().getBounds(), juce::Rectangle<int> (24, 102, 672, 180));
    EXPECT_EQ (s.tempoEditor().getBounds(), juce::Rectangle<int> (24, 318, 80, 28));
    // Both button groups step by 48 px, 42 wide with a gap of 6: button 3 starts at 110 + 3 * 48 =
    // 254 here and at 334 + 3 * 48 = 478 for the nudges. Checking the first and the last covers
    // the spacing.
    EXPECT_EQ (s.tempoButton (0).getBounds(), juce::Rectangle<int> (110, 318, 42, 28));
    EXPECT_EQ (s.tempoButton (3).getBounds(), juce::Rectangle<int> (254, 318, 42, 28));
    EXPECT_EQ (s.nudgeButton (0).getBounds(), juce::Rectangle<int> (334, 318, 42, 28));
    EXPECT_EQ (s.nudgeButton (3).getBounds(), juce::Rectangle<int> (478, 318, 42, 28));
    EXPECT_EQ (s.key().getBounds(), juce::Rectangle<int> (554, 318, 140, 28));
    EXPECT_EQ (s.field (0).editor.getBounds(), juce::Rectangle<int> (116, 402, 238, 28));
    // The right column ends at 458 + 238 = 696, which is the sheet's 720 less the 24 px margin.
    // The comment field and the link span both columns, 116 + 580, to the same edge.
    EXPECT_EQ (s.field (1).editor.getBounds(), juce::Rectangle<int> (458, 402, 238, 28));
    EXPECT_EQ (s.field (7).editor.getBounds(), juce::Rectangle<int> (458, 510, 70, 28)) << "year";
    EXPECT_EQ (s.field (10).editor.getBounds(), juce::Rectangle<int> (116, 582, 580, 28)) << "comment";
    EXPECT_EQ (s.link().getBounds(), juce::Rectangle<int> (116, 618, 580, 22));
    EXPECT_EQ (s.cuePads().getBounds(), juce::Rectangle<int> (24, 672, 672, 44));
    // The index of an action button is not its place: from left to right they stand as 0, 1, 3, 4,
    // 2.
    EXPECT_EQ (s.actionButton (0).getBounds(), juce::Rectangle<int> (24, 726, 190, 30));
    EXPECT_EQ (s.actionButton (1).getBounds(), juce::Rectangle<int> (224, 726, 124, 30));
    EXPECT_EQ (s.actionButton (3).getBounds(), juce::Rectangle<int> (398, 726, 90, 30));
    EXPECT_EQ (s.actionButton (4).getBounds(), juce::Rectangle<int> (496, 726, 96, 30));
    EXPECT_EQ (s.actionButton (2).getBounds(), juce::Rectangle<int> (626, 726, 70, 30));

    // Texts in index order, so "Done" comes third here although it stands last on the sheet.
    const char* texts[] { "Re-detect BPM and key", "Re-read tags", "Done", "Auto cues", "Fixed grid" };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (s.actionButton (i).getButtonText(), texts[i]);
    EXPECT_EQ (s.tempoButton (0).getButtonText(), utf8 ("\xc2\xbd"));
    // The literal is split after the last byte because a hex escape swallows every hex digit that
    // follows it, and the 0 of "0.01" would otherwise become part of the escape.
    EXPECT_EQ (s.tempoButton (2).getTooltip(), utf8 ("\xe2\x88\x92" "0.01 BPM"));
    EXPECT_EQ (s.nudgeButton (3).getButtonText(), utf8 ("\xe2\x87\xa5"));
    EXPECT_EQ (s.tempoEditor().getText(), "128.00");
    EXPECT_FALSE (s.link().isVisible());
}

// What the BPM editor does with what was typed into it, as a table.
TEST_F (SheetTest, TempoEditorCommit)
{
    struct Case
    {
        const char* name;
        // An empty optional means a track without tempo, here and in after.
        std::optional<double> before;
        const char* typed;
        std::optional<double> after;
    };
    // The table fixes how text becomes a tempo. 120.003 is too close to 120 to count as a change,
    // while 120.006 is taken with all its decimals and not rounded to the two the editor shows.
    const Case cases[] {
        { "a comma reads as a point", 120.0, "128,5", 128.5 },
        { "a change of 0.004 or less keeps the tempo", 120.0, "120.003", 120.0 },
        { "a bigger change takes", 120.0, "120.006", 120.006 },
        { "empty removes the tempo", 120.0, "", std::nullopt },
        { "0 removes the tempo", 120.0, "0", std::nullopt },
        { "a track without tempo gets one", std::nullopt, "96", 96.0 },
        { "trailing characters are ignored", 100.0, "99.5.3", 99.5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh track and sheet for each case, so neither a tempo nor a dirty mark carries over
        // from the case before.
        const auto id = addTrack (200.0, c.before).id;
        auto& s = open (id);
        type (s.tempoEditor(), "1");  // typed first, so even an empty final text was typed
        type (s.tempoEditor(), c.typed);
        EXPECT_TRUE (s.isDirty());
        // Deleted after the typing and just before the commit, so a file found afterwards can only
        // come from the commit.
        const auto file = forgetSavedLibrary();
        s.commit();
        // Compares optionals, so a removed tempo must be absent and not merely 0.
        EXPECT_EQ (track (id).bpm, c.after);
        EXPECT_TRUE (file.existsAsFile()) << "typing marked the sheet dirty, so it saves";
        EXPECT_FALSE (s.isDirty());
        EXPECT_EQ (savedTrack (id)->bpm, c.after);
    }
}

// The editor shows two decimals: committing an untouched editor must not round
// an analysed tempo (nor save anything).
TEST_F (SheetTest, UntouchedTempoSurvivesACommit)
{
    const auto id = addTrack (200.0, 127.99523).id;
    auto& s = open (id);
    EXPECT_EQ (s.tempoEditor().getText(), "128.00");
    // Byte for byte, so even a save that changed one value would show.
    const auto before = libraryBytes();
    s.commit();
    // The point lies above the beat grid, which starts at y 102, and left of the preview button at
    // x 606, so the click lands on the sheet's own background.
    s.mouseDown (mouseAt (s, { 400.0f, 60.0f }));  // a click on the sheet commits too
    EXPECT_EQ (track (id).bpm, 127.99523);
    EXPECT_EQ (libraryBytes(), before);

    // Typing the shown text back is a typed value: within 0.004, so kept.
    type (s.tempoEditor(), "128.00");
    s.commit();
    EXPECT_EQ (track (id).bpm, 127.99523);
}

TEST_F (SheetTest, TempoButtons)
{
    struct Case
    {
        const char* name;
        std::optional<double> before;
        int button;
        std::optional<double> after;
    };
    // Buttons 0 to 3 halve, double, subtract 0.01 and add 0.01. Half of 1.5 would be 0.75, so the
    // lower limit of 1.0 decides that case.
    const Case cases[] {
        { "halve 1.5 stops at 1.0", 1.5, 0, 1.0 },
        { "halve", 128.0, 0, 64.0 },
        { "double", 64.0, 1, 128.0 },
        { "minus", 120.0, 2, 119.99 },
        { "plus", 120.0, 3, 120.01 },
        { "no tempo: nothing", std::nullopt, 1, std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto id = addTrack (200.0, c.before).id;
        auto& s = open (id);
        const auto file = forgetSavedLibrary();
        click (s.tempoButton (c.button));
        // Has to be an ASSERT: going on with a missing tempo would dereference an empty optional
        // below.
        ASSERT_EQ (track (id).bpm.has_value(), c.after.has_value());
        if (c.after)
        {
            // 119.99 and 120.01 have no exact binary form, so the arithmetic is compared with a
            // tolerance.
            EXPECT_NEAR (*track (id).bpm, *c.after, 1e-9);
        }
        // Holds for the track without tempo as well: the click saves even when it changed nothing.
        EXPECT_TRUE (file.existsAsFile());
    }

    // The editor is committed first: a typed tempo is what gets doubled.
    const auto id = addTrack (200.0).id;
    // This track starts without a tempo, so 122 can only come about if the typed 61 is applied
    // before the doubling. In the other order there would be nothing to double.
    auto& s = open (id);
    type (s.tempoEditor(), "61");
    click (s.tempoButton (1));
    EXPECT_EQ (track (id).bpm, 122.0);
}

TEST_F (SheetTest, NudgesMoveTheFirstBeatButNotTheAnchors)
{
    struct Case
    {
        const char* name;
        std::optional<double> bpm;
        int button;
        double after;
    };
    // At 120 BPM a beat lasts 60 / 120 = 0.5 s, so the outer buttons move the first beat from 1.0
    // to 0.5 or 1.5. The inner two move by a fixed 0.01 s and therefore work without a tempo,
    // where a beat has no length.
    const Case cases[] {
        { "one beat earlier", 120.0, 0, 0.5 },
        { "10 ms earlier", 120.0, 1, 0.99 },
        { "10 ms later", 120.0, 2, 1.01 },
        { "one beat later", 120.0, 3, 1.5 },
        { "10 ms later without tempo", std::nullopt, 2, 1.01 },
        { "one beat later without tempo: nothing", std::nullopt, 3, 1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& t = addTrack (200.0, c.bpm, 1.0);
        // At 120 BPM, 32 beats from the first beat at 1.0 s end at 1.0 + 32 * 0.5 = 17.0 s, so the
        // anchor starts out in step with the grid.
        t.gridAnchors = { { 32.0, 17.0 } };
        const auto id = t.id;
        auto& s = open (id);
        const auto file = forgetSavedLibrary();
        click (s.nudgeButton (c.button));
        EXPECT_NEAR (track (id).firstBeat, c.after, 1e-12);
        // Exact comparison on purpose: the anchor's time must not be recalculated at all.
        EXPECT_EQ (track (id).gridAnchors[0].time, 17.0);
        EXPECT_TRUE (file.existsAsFile()) << "saved either way";
    }

    // "Fixed grid" drops the anchors.
    auto& t = addTrack (200.0, 120.0, 1.0);
    t.gridAnchors = { { 32.0, 17.0 } };
    const auto id = t.id;
    click (open (id).actionButton (4));
    EXPECT_TRUE (track (id).gridAnchors.empty());
    EXPECT_TRUE (savedTrack (id)->gridAnchors.empty());
}

// Item ids follow from the key: 1 is "Unknown", and number n takes 2 * n for A and 2 * n + 1 for
// B. So 8A is 16, 11B is 23 and 12B is 25, which gives 1 + 24 items.
TEST_F (SheetTest, KeyBox)
{
    auto& s = open (addTrack (200.0).id);
    auto& box = s.key();
    ASSERT_EQ (box.getNumItems(), 25);
    EXPECT_EQ (box.getItemText (0), "Unknown");
    EXPECT_EQ (box.getItemId (0), 1);
    const std::pair<int, const char*> items[] {
        { 2, "1A \xc2\xb7 Abm" }, { 3, "1B \xc2\xb7 B" }, { 16, "8A \xc2\xb7 Am" }, { 17, "8B \xc2\xb7 C" }, { 23, "11B \xc2\xb7 A" },
    };
    for (const auto& [id, text] : items)
        EXPECT_EQ (box.getItemText (box.indexOfItemId (id)), utf8 (text)) << id;

    // Numbers outside 1 to 12 and text that is no key select "Unknown", while a lower-case letter
    // is accepted.
    const std::pair<const char*, int> loads[] {
        { "13A", 1 }, { "", 1 }, { "X", 1 }, { "11b", 23 }, { "8A", 16 }, { "12B", 25 }, { "0A", 1 },
    };
    for (const auto& [keyText, expected] : loads)
    {
        const auto id = addTrack (200.0).id;
        // Set before the sheet is opened, since opening is what loads the key into the box.
        track (id).keyText = keyText;
        EXPECT_EQ (open (id).key().getSelectedId(), expected) << keyText;
        // "13A" shows as "Unknown" but stays in the track. If loading fired the change callback,
        // merely opening the sheet would wipe such a key.
        EXPECT_EQ (track (id).keyText, keyText) << "loading never writes the key back";
    }

    const auto id = addTrack (200.0).id;
    track (id).keyText = "3B";
    auto& keyed = open (id);
    // The synchronous notification runs the sheet's change callback before the call returns, so
    // the track can be checked on the next line.
    keyed.key().setSelectedId (16, juce::sendNotificationSync);
    EXPECT_EQ (track (id).keyText, "8A");
    keyed.key().setSelectedId (1, juce::sendNotificationSync);
    // "Unknown" is stored as an empty text, not as the word, and choosing it saves without a
    // commit.
    EXPECT_EQ (track (id).keyText, "");
    EXPECT_EQ (savedTrack (id)->keyText, "");
}

// Fields differ from the tempo editor: their text reaches the track while typing, and the commit
// just writes the library out.
TEST_F (SheetTest, FieldsWriteIntoTheTrackAtOnceAndSaveOnCommit)
{
    auto& t = addTrack (200.0);
    t.year = 1999;
    const auto id = t.id;
    auto& s = open (id);
    ASSERT_EQ (s.field (7).label, "Year");
    EXPECT_EQ (s.field (7).editor.getText(), "1999");
    EXPECT_EQ (s.field (0).editor.getTextToShowWhenEmpty(), "Title");

    const auto before = libraryBytes();
    type (s.field (2).editor, "New album");
    type (s.field (9).editor, "CC BY 4.0");
    // The filter drops x and y, which leaves 20241, and the limit of four characters cuts that to
    // 2024.
    type (s.field (7).editor, "20x2y41");
    EXPECT_EQ (track (id).album, "New album");
    EXPECT_EQ (track (id).license, "CC BY 4.0");
    EXPECT_EQ (s.field (7).editor.getText(), "2024") << "digits only, at most 4";
    EXPECT_EQ (track (id).year, 2024);
    EXPECT_EQ (libraryBytes(), before) << "typing alone saves nothing";

    s.commit();
    EXPECT_EQ (savedTrack (id)->album, "New album");

    type (s.field (7).editor, "");
    s.commit();
    // An empty year is stored as 0, and 0 must be shown as empty again.
    EXPECT_EQ (track (id).year, 0);
    // Lets the refresh that follows the save arrive, since that is what could put a "0" into the
    // editor.
    settle();
    EXPECT_EQ (s.field (7).editor.getText(), "");
}

// A sheet closed (or replaced) with typed text that no commit saved yet keeps it.
TEST_F (SheetTest, DirtySheetSavesWhenItGoes)
{
    const auto id = addTrack (200.0, 120.0).id;
    auto& s = open (id);
    type (s.field (0).editor, "Typed title");
    type (s.tempoEditor(), "90");
    // Destroying the sheet is the only thing that can save here. The title is already in the track
    // by then, while the tempo waits for a commit that never comes, so 120 stays.
    sheet.reset();
    const auto saved = savedTrack (id);
    EXPECT_EQ (saved->title, "Typed title");
    EXPECT_EQ (saved->bpm, 120.0) << "the BPM text is not applied on the way out";
}

TEST_F (SheetTest, RemovedTrackClosesTheSheet)
{
    const auto id = addTrack (200.0).id;
    // The second track shows that the sheet reacts to its own id and not to any removal.
    const auto other = addTrack (200.0).id;
    open (id);
    state.library.remove ({ other });
    settle();
    EXPECT_EQ (closes, 0);
    state.library.remove ({ id });
    settle();
    EXPECT_EQ (closes, 1);
}

// Keyboard focus is the X server's, shared by every test process on the same
// display: another process that takes it mid-way makes a round meaningless, so
// a round counts only when the editor kept the focus to its end.
TEST_F (SheetTest, ALibraryChangeLeavesTheFocusedEditorAlone)
{
    // Keyboard focus needs a real window, so the sheet is put into a component that has its own
    // place on the desktop.
    juce::Component window;
    window.setSize (720, 780);
    window.addToDesktop (0);
    window.setVisible (true);

    bool heldFocus = false;
    for (int round = 0; round < 10 && ! heldFocus; ++round)
    {
        // A new track and sheet for each round, so a round broken off half-way leaves nothing
        // behind for the next.
        const auto id = addTrack (200.0, 120.0).id;
        auto& s = open (id);
        window.addAndMakeVisible (s);

        auto& title = s.field (0).editor;
        title.grabKeyboardFocus();
        // The focus is granted by the window system and may come later than the call that asks for
        // it, hence the wait. After five seconds without it the next round starts.
        if (! pumpMessagesUntil ([&] { return title.hasKeyboardFocus (true); }, std::chrono::seconds (5)))
            continue;
        type (title, "Half typ");
        // The typing has already put "Half typ" into the track. Overwriting it makes the track and
        // the editor differ, so a refresh that touched the focused editor would show.
        track (id).title = "Changed elsewhere";
        track (id).artist = "New artist";
        track (id).bpm = 100.0;
        state.library.changed();
        settle();
        // Read before the focus is checked: if the editor still has the focus afterwards, the text
        // was not refreshed for want of it.
        const auto typed = title.getText();
        if (! title.hasKeyboardFocus (true))
            continue;

        // Set before the expectations, so a failing one is reported and not hidden by another
        // round.
        heldFocus = true;
        EXPECT_EQ (typed, "Half typ");
        EXPECT_EQ (s.field (1).editor.getText(), "New artist");
        EXPECT_EQ (s.tempoEditor().getText(), "100.00");

        // The argument forces every editor to reload, the focused one included. Re-reading the
        // tags depends on this.
        s.load (true);
        EXPECT_EQ (title.getText(), "Changed elsewhere");
    }
    ASSERT_TRUE (heldFocus) << "the editor never kept the keyboard focus for a whole round";
    // The window is a local and the sheet belongs to the fixture, so the sheet is taken down here
    // while its parent still exists.
    sheet.reset();
}

TEST_F (SheetTest, ReReadTags)
{
    ScopedTempFolder fixtures ("orvantis-tags");
    const auto cover = fixtures / "cover.png";
    const auto flac = fixtures / "tagged.flac";
    const auto mp3 = fixtures / "tagged.mp3";
    // The cover has to be made first, because the two tagged files embed it.
    ASSERT_EQ (runScript ("make-analysis-fixture.sh", { "cover", cover.getFullPathName() }), 0);
    ASSERT_EQ (runScript ("make-analysis-fixture.sh", { "tagged", flac.getFullPathName(), cover.getFullPathName() }), 0);
    ASSERT_EQ (runScript ("make-analysis-fixture.sh", { "tagged", mp3.getFullPathName(), cover.getFullPathName() }), 0);
    const auto bare = fixtures / "bare.wav";
    // 4410 samples at 44100 Hz, a tenth of a second of sound with no tags in it.
    ASSERT_TRUE (writeWav (bare, 44100.0, { std::vector<float> (4410, 0.1f) }, 16));

    // A small blue picture stands as the cover the library had before.
    juce::Image blue (juce::Image::RGB, 8, 8, true);
    blue.clear (blue.getBounds(), juce::Colours::blue);
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream (blue, png);

    // Fills every field the test looks at with an old value, so a field that was emptied, replaced
    // or left alone can be told apart afterwards.
    auto make = [&] (const juce::File& file)
    {
        auto& t = addTrack (1.0);
        t.path = file.getFullPathName();
        t.title = "Old title";
        t.artist = "Old artist";
        t.label = "Old label";
        t.license = "CC BY";
        t.sourceURL = "https://example.com/x";
        t.year = 1990;
        EXPECT_TRUE (orvantis::Library::saveArtwork (t.id, png.getMemoryBlock(), true));
        const auto id = t.id;
        // Asking the cache now loads the blue cover into it. Without this, a re-read that forgot
        // to refresh the cached picture would go unnoticed.
        EXPECT_EQ (ArtworkCache::getInstance()->forTrack (id).getPixelAt (2, 2), juce::Colours::blue);
        return id;
    };
    // Limits rather than an exact red leave room for small colour shifts when the picture is
    // converted.
    auto isRed = [] (const juce::Image& image)
    {
        const auto c = image.getPixelAt (2, 2);
        return image.isValid() && c.getRed() > 240 && c.getGreen() < 16 && c.getBlue() < 16;
    };

    // A file without tags keeps every field and the cover.
    const auto plainId = make (bare);
    // A copy, not a reference: it has to keep the state from before the click.
    const auto plainBefore = track (plainId);
    click (open (plainId).actionButton (1));
    EXPECT_EQ (track (plainId), plainBefore);
    EXPECT_EQ (ArtworkCache::getInstance()->forTrack (plainId).getPixelAt (2, 2), juce::Colours::blue);

    // A tagged FLAC with a PNG cover: the cover is replaced (and shown at once);
    // no field is emptied by a tag the file does not carry.
    const auto flacId = make (flac);
    click (open (flacId).actionButton (1));
    EXPECT_TRUE (isRed (ArtworkCache::getInstance()->forTrack (flacId))) << "the file's red cover replaced the blue one";
    EXPECT_EQ (track (flacId).label, "Old label");
    EXPECT_EQ (track (flacId).license, "CC BY");

    // A tagged MP3: its tags replace the fields, even in a focused or typed-in editor.
    const auto id = make (mp3);
    auto& s = open (id);
    // Field 3 is the album artist, which the typing puts into the track at once. The MP3 replaces
    // other fields but not this one, so the text is still there in the save checked below.
    type (s.field (3).editor, "typed, not committed");
    click (s.actionButton (1));
    EXPECT_FALSE (s.isDirty());
    EXPECT_EQ (track (id).title, "Fixture Title");
    EXPECT_EQ (track (id).artist, "Fixture Artist");
    EXPECT_EQ (track (id).album, "Fixture Album");
    EXPECT_EQ (track (id).composer, "Fixture Composer");
    EXPECT_EQ (track (id).year, 2019);
    EXPECT_EQ (track (id).label, "Old label") << "the file has no label tag";
    EXPECT_EQ (track (id).license, "CC BY") << "never read from tags";
    EXPECT_EQ (track (id).sourceURL, "https://example.com/x");
    EXPECT_EQ (s.field (0).editor.getText(), "Fixture Title");
    EXPECT_EQ (s.field (7).editor.getText(), "2019");
    EXPECT_EQ (savedTrack (id)->title, "Fixture Title");
    EXPECT_EQ (savedTrack (id)->albumArtist, "typed, not committed") << "the re-read saves what was typed too";
    EXPECT_TRUE (isRed (ArtworkCache::getInstance()->forTrack (id)));
}

TEST_F (SheetTest, AutoCuesFillOnlyTheEmptyPadsOneToFour)
{
    auto& t = addTrack (240.0, 120.0, 0.0);
    const auto id = t.id;
    // Pads count from 0 here, so of the first four just index 2 is free.
    t.hotCues[0] = 1.0;
    t.hotCues[1] = 2.0;
    t.hotCues[3] = 4.0;
    // Quiet intro, loud drop, quiet break, loud again: sections to find.
    orvantis::Waveform w = waveform (240.0, 50.0);
    // The waveform has 50 points per second, so point i lies at i / 50 s and the 240 s give 12000
    // points. The loud parts run from 32 to 96 s and from 128 to 208 s.
    for (size_t i = 0; i < w.low.size(); ++i)
    {
        const double s = (double) i / 50.0;
        const bool loud = (s >= 32.0 && s < 96.0) || (s >= 128.0 && s < 208.0);
        w.low[i] = loud ? 0.9f : 0.15f;
        w.mid[i] = loud ? 0.7f : 0.1f;
        w.high[i] = loud ? 0.5f : 0.05f;
    }
    // Placed in the cache under the track's id, where the button finds it without any audio being
    // analysed.
    state.library.waveformCache[id] = w;
    // Taken from the same function the program uses, so this test is about which pad gets which
    // cue and not about how sections are found.
    const auto expected = orvantis::Structure::autoCues (w, *track (id).grid(), 8);
    ASSERT_GE (expected.size(), 2u) << "the made-up structure gives several cues";

    auto& s = open (id);
    click (s.actionButton (3));
    EXPECT_EQ (track (id).hotCues[0], 1.0);
    EXPECT_EQ (track (id).hotCues[1], 2.0);
    // The first cue found goes to the first free pad. Cues are not matched to pads by index, or
    // pad index 2 would hold the third one.
    EXPECT_EQ (track (id).hotCues[2], expected[0].first);
    EXPECT_EQ (track (id).hotCueNames[2], juce::String (expected[0].second));
    EXPECT_EQ (track (id).hotCues[3], 4.0);
    // Further cues may have been found, but pads five to eight are left to the user.
    for (size_t pad = 4; pad < 8; ++pad)
        EXPECT_FALSE (track (id).hotCues[pad].has_value()) << pad;
    EXPECT_EQ (savedTrack (id)->hotCues[2], expected[0].first);

    // Without a tempo there is no grid: no cues, nothing saved.
    const auto noTempo = addTrack (240.0).id;
    state.library.waveformCache[noTempo] = w;
    auto& s2 = open (noTempo);
    const auto file = forgetSavedLibrary();
    click (s2.actionButton (3));
    EXPECT_FALSE (track (noTempo).hotCues[0].has_value());
    EXPECT_FALSE (file.existsAsFile());
}

TEST_F (SheetTest, PreviewButtonTogglesThisTrack)
{
    const auto id = addTrack (20.0).id;
    // A real file is needed for the transport to play. Its two seconds are enough, although the
    // track claims twenty.
    writeWav (juce::File (track (id).path), 8000.0, { std::vector<float> (8000 * 2, 0.01f) }, 16);
    auto& s = open (id);
    EXPECT_EQ (s.previewButtonArea(), juce::Rectangle<int> (606, 28, 26, 26));

    // The area covers x 606 to 631 and y 28 to 53, so 632 is the first column outside. The next
    // two clicks take its bottom left and top right pixels.
    s.mouseDown (mouseAt (s, { 632.0f, 40.0f }));  // just right of the button
    EXPECT_TRUE (state.preview.getCurrentId().isEmpty());
    s.mouseDown (mouseAt (s, { 606.0f, 53.0f }));
    EXPECT_EQ (state.preview.getCurrentId(), id);
    EXPECT_TRUE (state.preview.getTransport().isPlaying());
    s.mouseDown (mouseAt (s, { 631.0f, 28.0f }));
    EXPECT_FALSE (state.preview.getTransport().isPlaying());
    state.preview.stop();
}

// The source link opens only what the program's opener accepts, as one argument
// to xdg-open; anything else is plain text and runs nothing.
TEST_F (SheetTest, SourceLinkOpensOnlySafeAddresses)
{
    ScopedTempFolder temp ("orvantis-xdg");
    const auto log = temp / "argv.txt";
    const auto bin = temp / "bin";
    bin.createDirectory();
    const auto script = bin.getChildFile ("xdg-open");
    // Stands in for the real opener and records the number of arguments, then each one on its own
    // line. It writes under another name and renames at the end, so the log never appears half
    // written to the wait below. The forced "\n" keeps a carriage return out of the interpreter
    // line.
    script.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$ORVANTIS_FAKE_XDG_LOG.tmp\"\n"
                            "mv \"$ORVANTIS_FAKE_XDG_LOG.tmp\" \"$ORVANTIS_FAKE_XDG_LOG\"\n",
                            false, false, "\n");
    script.setExecutePermission (true);
    ScopedEnv path ("PATH", bin.getFullPathName() + ":/usr/bin:/bin");
    ScopedEnv logEnv ("ORVANTIS_FAKE_XDG_LOG", log.getFullPathName());
    // Would come into being if a shell ever evaluated the address in the second case.
    const auto touched = temp / "touched";

    struct Case
    {
        juce::String url;
        const char* shown;
        bool opens;
    };
    // The label is cut to the host for web addresses and shows the whole text otherwise. Having a
    // host is not enough to be opened, as the second case shows.
    const Case cases[] {
        { "https://archive.example.org/details/track?id=7", "Source: archive.example.org", true },
        { "https://x/$(touch " + touched.getFullPathName() + ")", "Source: x", false },
        { "file:///etc/passwd", "Source: file:///etc/passwd", false },
        { "/home/me/Music/song.mp3", "Source: /home/me/Music/song.mp3", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.url);
        // Removed for each case, so a log left by an earlier one cannot be mistaken for this
        // one's.
        log.deleteFile();
        const auto id = addTrack (20.0).id;
        track (id).sourceURL = c.url;
        auto& s = open (id);
        auto& link = s.link();
        EXPECT_TRUE (link.isVisible());
        EXPECT_EQ (link.getButtonText(), c.shown);
        // Unlike the click helper, this posts the click as a message, so both branches have to
        // pump before they look.
        link.triggerClick();
        if (c.opens)
        {
            ASSERT_TRUE (pumpMessagesUntil ([&] { return log.existsAsFile(); }, std::chrono::seconds (20)));
            // The leading 1 is the argument count: the address arrived whole, its ? and =
            // included.
            EXPECT_EQ (log.loadFileAsString(), "1\n" + c.url + "\n");
        }
        else
        {
            // The pumping comes before the sleep because the posted click is handled in it.
            // Sleeping first would give a child process no time at all.
            settle (40);
            juce::Thread::sleep (200);  // time for a child process, if one had been started
            EXPECT_FALSE (log.existsAsFile());
            EXPECT_FALSE (touched.existsAsFile());
        }
    }
}
