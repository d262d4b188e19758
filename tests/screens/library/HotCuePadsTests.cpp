// The hot-cue pads: the cue clock, where a new cue goes (preview position or the
// grid editor's centre, snapped to the beat), the menu, set, move, clear, jump,
// the rename dialog and the mouse rules.

#include "screens/library/BeatGridEditor.h"
#include "screens/library/HotCuePads.h"
#include "SheetTestSupport.h"
#include "support/AudioFixtures.h"
#include "ui/Theme.h"

using namespace orvantis::test;

namespace
{
// Builds hot-cue pads over a real grid editor and the fixture's state, then drives them with
// direct calls and made-up mouse events. Tests look tracks up again by id after each step, because
// the pads change the library's own record and not a copy. The pads hold a reference to the
// editor, so the editor is declared first and destroyed last.
struct PadsTest : SheetFixture
{
    std::unique_ptr<BeatGridEditor> editor;
    std::unique_ptr<HotCuePads> pads;

    // Replaces both components, so a reference from an earlier call dangles once this is called
    // again. The width of 672 fits eight pads of 77 with seven gaps of 8: 616 + 56.
    HotCuePads& open (const juce::String& id)
    {
        // The old pads must go before the next line destroys the editor they refer to.
        pads.reset();
        editor = std::make_unique<BeatGridEditor> (state, id);
        editor->setSize (672, 180);
        pads = std::make_unique<HotCuePads> (state, id, *editor);
        pads->setSize (672, 44);
        return *pads;
    }

    /** A quiet 20-second mono file the preview can load. */
    juce::File audioFile (const juce::String& id)
    {
        // The file is named after the track id. Some tests ignore the returned file and need only
        // its presence in the data folder.
        const auto file = data.folder().getChildFile (id + ".wav");
        writeWav (file, 8000.0, { std::vector<float> (8000 * 20, 0.01f) }, 16);
        return file;
    }

    // Text and state are copied out because the menus under test are temporaries that end with the
    // statement that reads them.
    struct MenuItem
    {
        juce::String text;
        bool enabled;
    };

    // Separators are left out, so the indexes used in the tests count real entries only. Submenus
    // are not entered.
    static std::vector<MenuItem> items (const juce::PopupMenu& menu)
    {
        std::vector<MenuItem> out;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (! it.getItem().isSeparator)
                out.push_back ({ it.getItem().text, it.getItem().isEnabled });
        return out;
    }
};
} // namespace

// Rounding to tenths comes before the split into minutes, so 59.96 becomes 600 tenths and shows as
// 1:00.0, never 0:60.0. 75.25 is 752.5 tenths and goes up to 753, where rounding half to even
// would give 752. Negative times show as zero, and an hour stays 60 minutes.
TEST (CueClock, TenthsRoundedHalfAwayFromZero)
{
    const std::pair<double, const char*> cases[] {
        { 0.0, "0:00.0" },   { -3.0, "0:00.0" },    { 75.25, "1:15.3" },   { 59.96, "1:00.0" },
        { 3599.96, "60:00.0" }, { 12.1, "0:12.1" }, { 0.04, "0:00.0" },   { 0.05, "0:00.1" },
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ (cueClock (seconds), text) << seconds;
}

// Pads repeat every 85 pixels, 77 of pad and 8 of gap. Left and top edges belong to a pad, right
// and bottom edges do not: 76.9 hits pad 0 and 77.0 misses. The last pad runs from 595 to 672.
TEST_F (PadsTest, PadGeometryAndHitTest)
{
    auto& p = open (addTrack (100.0).id);
    EXPECT_EQ (p.padBounds (0), juce::Rectangle<float> (0, 0, 77, 44));
    EXPECT_EQ (p.padBounds (7), juce::Rectangle<float> (7 * 85, 0, 77, 44));
    EXPECT_EQ (p.padAt ({ 0.0f, 0.0f }), 0);
    EXPECT_EQ (p.padAt ({ 76.9f, 43.0f }), 0);
    EXPECT_EQ (p.padAt ({ 77.0f, 20.0f }), -1) << "the gap";
    EXPECT_EQ (p.padAt ({ 85.0f, 20.0f }), 1);
    EXPECT_EQ (p.padAt ({ 671.9f, 20.0f }), 7);
    EXPECT_EQ (p.padAt ({ 100.0f, 44.0f }), -1);
    EXPECT_EQ (p.padAt ({ 100.0f, -1.0f }), -1);

    // Moving into the gap clears the hover.
    p.mouseMove (mouseAt (p, { 90.0f, 20.0f }));
    // x 90 lies in pad 1, which covers 85 to 162, while x 80 below lies in the gap from 77 to 85.
    EXPECT_EQ (p.hoveredPad(), 1);
    p.mouseMove (mouseAt (p, { 80.0f, 20.0f }));
    EXPECT_EQ (p.hoveredPad(), -1);
    EXPECT_TRUE (p.getTooltip().isEmpty());
}

// Where a new cue goes, as a table: the preview of this track at 12.34 s, the
// grid editor's centre otherwise, always snapped to the nearest beat.
TEST_F (PadsTest, CurrentPositionSnapsToTheBeat)
{
    // At 120 BPM beats are 0.5 s apart. From 0.1 s, 12.34 is 24.48 beats along, so it snaps to
    // beat 24 at 12.1. With the first beat at 0.3, 0.04 snaps to -0.2, which lies before the track
    // and moves on one beat to 0.3. Without a tempo, firstBeat has no effect on the expected
    // value.
    struct Case
    {
        const char* name;
        std::optional<double> bpm;
        double firstBeat;
        double centre;
        bool previewThisTrack;
        double expected;
    };
    const Case cases[] {
        { "preview at 12.34 s, 120 BPM from 0.1 s", 120.0, 0.1, 40.0, true, 12.1 },
        { "preview of another track: the centre, snapped", 120.0, 0.1, 20.33, false, 20.1 },
        { "a beat before 0 s moves to the first beat after it", 120.0, 0.3, 0.04, false, 0.3 },
        { "no tempo: the raw position", std::nullopt, 0.0, 7.77, false, 7.77 },
        { "no tempo, never below 0", std::nullopt, 0.0, -1.0, false, 0.0 },
    };

    const auto other = addTrack (20.0).id;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case gets its own track and, through open, a new editor, so no centre or grid
        // carries over.
        const auto id = addTrack (20.0, c.bpm, c.firstBeat).id;
        auto& p = open (id);
        editor->centre = c.centre;

        const auto playing = c.previewThisTrack ? id : other;
        state.preview.play (playing, audioFile (playing), 0.0);
        // JUCE's transport ignores setPosition until it has a sample rate. No audio device runs
        // here, so the test prepares the source by hand.
        state.preview.audioSource().prepareToPlay (512, 8000.0);
        state.preview.getTransport().setPosition (12.34);
        // Makes sure the preview really runs in both kinds of case. If the pads failed to compare
        // ids, the second case would give 12.1 from the preview instead of 20.1 from the centre.
        ASSERT_EQ (state.preview.getCurrentId(), playing);

        EXPECT_NEAR (p.currentPosition(), c.expected, 1e-9);
        state.preview.stop();
    }
}

TEST_F (PadsTest, SetMoveAndClearKeepWhatTheyShould)
{
    auto& t = addTrack (100.0, 120.0, 0.0);
    t.hotCueNames[2] = "Drop";
    t.hotCueLoops[2] = 8.0;
    const auto id = t.id;
    auto& p = open (id);
    // Beats fall on multiples of 0.5 s here, so 30.1 snaps to 30.0, while 44.0 further down is
    // already on a beat.
    editor->centre = 30.1;

    ChangeCounter broadcasts (state.library);
    p.set (2);
    EXPECT_EQ (track (id).hotCues[2], 30.0);
    EXPECT_EQ (track (id).hotCueNames[2], "Drop") << "setting keeps the name";
    editor->centre = 44.0;
    p.set (2);
    EXPECT_EQ (track (id).hotCues[2], 44.0);
    EXPECT_EQ (track (id).hotCueNames[2], "Drop") << "moving keeps the name";
    // Reads the stored copy as well, so a change made only in memory would fail.
    EXPECT_EQ (savedTrack (id)->hotCues[2], 44.0);

    p.clear (2);
    EXPECT_FALSE (track (id).hotCues[2].has_value());
    EXPECT_TRUE (track (id).hotCueNames[2].isEmpty());
    EXPECT_EQ (track (id).hotCueLoops[2], 8.0) << "the loop length is never touched";
    // Lets pending change messages arrive before counting. The check asks for at least one, not
    // one per edit, so merged messages pass.
    settle();
    EXPECT_GE (broadcasts.count, 1);

    // A track that has gone: nothing happens, nothing breaks.
    auto& gone = open ("0F0F0F0F-0000-0000-0000-000000000000");
    // Opening these pads destroyed the ones behind p, so p must not be used from here on. Each
    // call has to cope with an id that finds no track.
    gone.set (0);
    gone.clear (0);
    gone.rename (0);
    gone.jump (0);
    EXPECT_EQ (gone.renameDialog(), nullptr);
}

TEST_F (PadsTest, MenuOfAnEmptyAndASetPad)
{
    auto& t = addTrack (100.0, 120.0, 0.1);
    t.hotCues[0] = 75.25;
    const auto id = t.id;
    auto& p = open (id);
    editor->centre = 12.34;

    const auto empty = items (p.menuFor (3));
    // Stops the test here on a wrong count, since the lines below index the vector directly.
    ASSERT_EQ (empty.size(), 4u);
    // Pads are numbered from 0 in code and from 1 in text, so pad 3 reads as cue 4.
    EXPECT_EQ (empty[0].text, "Jump to cue 4");
    EXPECT_EQ (empty[1].text, "Set at 0:12.1");
    // The last character is outside ASCII, so the literal has to be handed over explicitly as
    // UTF-8.
    EXPECT_EQ (empty[2].text, juce::String (juce::CharPointer_UTF8 ("Rename\xe2\x80\xa6")));
    EXPECT_EQ (empty[3].text, "Clear");
    // Jump, rename and clear need a cue to act on, so an empty pad offers only the set entry.
    EXPECT_FALSE (empty[0].enabled);
    EXPECT_TRUE (empty[1].enabled);
    EXPECT_FALSE (empty[2].enabled);
    EXPECT_FALSE (empty[3].enabled);

    const auto set = items (p.menuFor (0));
    // The entry names the target position, 12.34 snapped to 12.1, and not the pad's present cue at
    // 75.25.
    EXPECT_EQ (set[1].text, "Move to 0:12.1");
    for (const auto& item : set)
        EXPECT_TRUE (item.enabled) << item.text;
}

TEST_F (PadsTest, ClicksSetOrJumpAndADragDoesNothing)
{
    const auto id = addTrack (100.0, 120.0, 0.0).id;
    track (id).hotCues[1] = 50.0;
    auto& p = open (id);
    // Written for the jump at the end of the test, which needs a file to preview.
    audioFile (id);
    editor->centre = 10.0;

    // Released after a drag: nothing.
    p.mouseUp (mouseAt (p, { 20.0f, 20.0f }, juce::Point<float> (300.0f, 20.0f), {}, 1, true));
    EXPECT_FALSE (track (id).hotCues[0].has_value());

    // In the gap: nothing.
    p.mouseUp (mouseAt (p, { 80.0f, 20.0f }));
    EXPECT_FALSE (track (id).hotCues[0].has_value());

    // Right button: the menu opens, nothing is set.
    const juce::ModifierKeys right (juce::ModifierKeys::rightButtonModifier);
    p.mouseUp (mouseAt (p, { 20.0f, 20.0f }, {}, right));
    EXPECT_FALSE (track (id).hotCues[0].has_value());
    // Dismissing returns true only if a menu was open, so polling it both proves that the menu
    // appeared and closes it before the next click.
    EXPECT_TRUE (pumpMessagesUntil ([] { return juce::PopupMenu::dismissAllActiveMenus(); }, std::chrono::seconds (5)))
        << "a menu was showing";

    // Empty pad: set at the centre.
    p.mouseUp (mouseAt (p, { 20.0f, 20.0f }));
    EXPECT_EQ (track (id).hotCues[0], 10.0);

    // Set pad: jump recentres and previews from cue / length.
    p.mouseUp (mouseAt (p, { 100.0f, 20.0f }));
    // The click at x 100 landed on pad 1, whose cue is 50.0. With a length of 100 s, cue / length
    // is 0.5.
    EXPECT_DOUBLE_EQ (editor->centre, 50.0);
    EXPECT_EQ (state.preview.getCurrentId(), id);
    EXPECT_TRUE (state.preview.getTransport().isPlaying());
    state.preview.stop();
}

// A preview start is the cue divided by the track length, so a zero duration needs another source
// for the length. The cached waveform supplies it for one track; the other has none.
TEST_F (PadsTest, JumpWithoutDurationUsesTheWaveformAndWithNeitherOnlyRecentres)
{
    const auto withWave = addTrack (0.0).id;
    const auto bare = addTrack (0.0).id;
    state.library.waveformCache[withWave] = waveform (20.0, 50.0);
    track (withWave).hotCues[0] = 5.0;
    track (bare).hotCues[0] = 6.0;
    // Both tracks get a file, so the bare one stays silent for want of a length and not for want
    // of audio.
    audioFile (withWave);
    audioFile (bare);

    // The bare track goes first, while no preview has run yet; otherwise an empty current id would
    // prove nothing.
    open (bare).jump (0);
    EXPECT_DOUBLE_EQ (editor->centre, 6.0);
    EXPECT_TRUE (state.preview.getCurrentId().isEmpty());

    open (withWave).jump (0);
    EXPECT_DOUBLE_EQ (editor->centre, 5.0);
    EXPECT_EQ (state.preview.getCurrentId(), withWave);
    state.preview.stop();
}

TEST_F (PadsTest, RenameDialog)
{
    auto& t = addTrack (100.0, 120.0, 0.0);
    t.hotCues[4] = 20.0;
    t.hotCueNames[4] = "Old";
    const auto id = t.id;
    auto& p = open (id);

    // The cases share one track and run in order: the name stays Old, becomes Build up, then ends
    // empty. Result 1 accepts the text and 0 cancels.
    struct Case
    {
        const char* name;
        const char* typed;
        int result;
        const char* expected;
    };
    const Case cases[] {
        { "Cancel changes nothing", "Something", 0, "Old" },
        { "Rename trims the name", "  Build up  ", 1, "Build up" },
        { "a blank name brings the default label back", "   ", 1, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        p.rename (4);
        auto* dialog = p.renameDialog();
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (dialog->getName(), "Name hot cue 5");
        ASSERT_NE (dialog->getTextEditor ("name"), nullptr);
        dialog->getTextEditor ("name")->setText (c.typed);
        dialog->exitModalState (c.result);
        // The result reaches the pads through the message loop, so the name may be read only once
        // the dialog is gone.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return p.renameDialog() == nullptr; }));
        EXPECT_EQ (track (id).hotCueNames[4], c.expected);
    }
    EXPECT_EQ (savedTrack (id)->hotCueNames[4], "");

    // A second rename replaces an open dialog.
    p.rename (4);
    // Kept for comparison only: the second rename may already have destroyed this dialog, so it
    // must not be dereferenced.
    auto* first = p.renameDialog();
    p.rename (4);
    EXPECT_NE (p.renameDialog(), first);

    // Pads that go while their dialog is open: the late callback does nothing.
    track (id).hotCueNames[4] = "Kept";
    // Destroys the pads while the dialog is open; settle then runs whatever callback is still
    // pending. A callback that still wrote the name would overwrite Kept.
    pads.reset();
    settle();
    EXPECT_EQ (track (id).hotCueNames[4], "Kept");
}

TEST_F (PadsTest, PaintsSetAndEmptyPads)
{
    auto& t = addTrack (100.0, 120.0, 0.0);
    t.hotCues[0] = 75.25;
    const auto id = t.id;
    auto& p = open (id);
    p.mouseMove (mouseAt (p, { 100.0f, 20.0f }));  // hover pad 2 (empty)

    // Starts fully transparent, so the alpha of a pixel shows what the pads themselves painted.
    juce::Image image (juce::Image::ARGB, 672, 44, true);
    {
        juce::Graphics g (image);
        p.paintEntireComponent (g, false);
    }
    // Set pad: hot-cue orange at 0.9 alpha; empty pads: the raised face, brighter under the mouse.
    const auto setPixel = image.getPixelAt (60, 38);
    // The tolerance of 2 absorbs rounding when a translucent colour is stored and read back. An
    // alpha of 0.9 is 229.5 of 255, hence the 230 below.
    EXPECT_NEAR (setPixel.getRed(), Theme::fx.getRed(), 2);
    EXPECT_NEAR (setPixel.getGreen(), Theme::fx.getGreen(), 2);
    EXPECT_NEAR (setPixel.getAlpha(), 230, 2);
    const auto hovered = image.getPixelAt (140, 38);
    // One pad pitch to the right of the hovered sample, so both pixels sit at the same spot within
    // their pads and differ only by the hover. Alpha is forced to 1 below to compare the colours
    // alone.
    const auto plain = image.getPixelAt (140 + 85, 38);
    EXPECT_EQ (plain.withAlpha (1.0f), Theme::faceRaised);
    EXPECT_EQ (hovered.withAlpha (1.0f), Theme::faceRaised.brighter (0.15f));

    // A gone track paints nothing.
    auto& gone = open ("0F0F0F0F-0000-0000-0000-000000000000");
    juce::Image blank (juce::Image::ARGB, 672, 44, true);
    {
        juce::Graphics g (blank);
        gone.paintEntireComponent (g, false);
    }
    EXPECT_EQ (blank.getPixelAt (30, 20).getAlpha(), 0);
}
