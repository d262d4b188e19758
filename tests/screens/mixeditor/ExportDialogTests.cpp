// The export sheet and its job: layout with and without the stems row, the
// rules for the files it writes (extension, playlist names, M3U8 text), the
// status line, and real exports of a small three-track mix through the sheet
// with the desktop (save dialog, file manager, web pages, clipboard) and the
// statistics answered by test doubles.

#include "MixEditorTestSupport.h"

#include "screens/mixeditor/ExportDialog.h"
#include "stems/StemCache.h"
#include "support/AnalyticsCapture.h"
#include "ui/Globals.h"
#include "ui/OrvantisLookAndFeel.h"

#include <algorithm>

using orvantis::Interop::TrackInfo;
using namespace orvantis::test;

// An extension is swapped only when it is a known audio one, matched without regard to case:
// "live.AIF" saved as AAC becomes "live.m4a". In "Vol. 2" and "notes.txt" the text after the dot
// is part of the name, so the new extension is appended instead.
TEST (ExportFiles, AnAudioExtensionIsReplacedAnyOtherTextKeepsIt)
{
    const auto folder = juce::File ("/tmp/out");
    const struct { const char* typed; MixExporter::Format format; const char* expected; } cases[] = {
        { "set.mp3", MixExporter::Format::FLAC, "set.flac" },
        { "set.wav", MixExporter::Format::WAV, "set.wav" },
        { "set", MixExporter::Format::AIFF, "set.aiff" },
        { "Vol. 2", MixExporter::Format::WAV, "Vol. 2.wav" },
        { "notes.txt", MixExporter::Format::WAV, "notes.txt.wav" },
        { "live.AIF", MixExporter::Format::AAC, "live.m4a" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        EXPECT_EQ (ExportDialog::withFormatExtension (folder.getChildFile (c.typed), c.format).getFileName(), c.expected);
    }
}

// Playlist files are named after the mix, so the name is free text that has to become one file
// name: slashes, line breaks and tabs are dropped, ".x" loses its leading dot, and a name with
// nothing usable left ("..", "") falls back to "Mix".
TEST (ExportFiles, PlaylistNamesKeepDotsAndStayInTheFolder)
{
    const auto folder = juce::File ("/tmp/out");
    const struct { const char* name; const char* expected; } cases[] = {
        { "Vol. 1", "Vol. 1.xml" }, { "Vol. 2", "Vol. 2.xml" }, { "..", "Mix.xml" }, { "", "Mix.xml" },
        { ".x", "x.xml" }, { "../../etc/passwd", "etcpasswd.xml" }, { "Late\nnight\t", "Latenight.xml" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = ExportDialog::playlistFile (folder, c.name, "xml");
        EXPECT_EQ (file.getParentDirectory(), folder);
        // Only the path-like row contains "etcpasswd"; there the expected base comes from
        // playlistBaseName, so the row checks that both functions agree. For the other rows the
        // replace finds nothing and the literal is compared.
        EXPECT_EQ (file.getFileName(), juce::String (c.expected).replace ("etcpasswd", ExportDialog::playlistBaseName ("../../etc/passwd")));
    }
    // If the text after the last dot were treated as an extension, both names would end up as
    // "Vol.xml" and one mix's playlist would overwrite the other's.
    EXPECT_NE (ExportDialog::playlistFile (folder, "Vol. 1", "xml"), ExportDialog::playlistFile (folder, "Vol. 2", "xml"));
}

// Five paths go in and four entries come out. Each record is shaped to reach one rule: a full
// label, a missing artist, a missing title, a path with a line break, and a title with control
// characters.
TEST (ExportFiles, M3U8LabelsAndLines)
{
    std::vector<TrackInfo> records (5);
    records[0].path = "/music/a.mp3";
    records[0].title = "Alpha";
    records[0].artist = "Ann";
    // Lengths go to the nearest second: 200.5 is written as 201, and 61.4 further down as 61.
    records[0].duration = 200.5;
    records[1].path = "/music/b.mp3";
    records[1].title = "Only title";
    // A zero length is written as -1, the usual extended M3U value for an unknown duration.
    records[1].duration = 0.0;
    records[2].path = "/music/sub/intro.mp3";
    // With no title, the label uses the file name without its extension, giving "Kit - intro".
    records[2].artist = "Kit";
    records[2].duration = 61.4;
    // M3U8 holds one path per line, so a path with a line break in it cannot be written; the whole
    // entry is left out, title included.
    records[3].path = "/music/c\nd.mp3";
    records[3].title = "Broken";
    records[4].path = "/music/e.mp3";
    // The control characters vanish without a space in their place, giving "Linebreak". The entry
    // itself stays, because its path is sound.
    records[4].title = "Line\r\nbreak\x01";
    records[4].duration = 10.0;

    const juce::StringArray paths { "/music/a.mp3", "/music/b.mp3", "/music/sub/intro.mp3", "/music/c\nd.mp3", "/music/e.mp3" };
    EXPECT_EQ (ExportDialog::m3u8Text (paths, records),
               "#EXTM3U\n"
               "#EXTINF:201,Ann - Alpha\n/music/a.mp3\n"
               "#EXTINF:-1,Only title\n/music/b.mp3\n"
               "#EXTINF:61,Kit - intro\n/music/sub/intro.mp3\n"
               "#EXTINF:10,Linebreak\n/music/e.mp3\n");
}

// The second argument is the number of tracks whose stems were saved, and -1 leaves that part out.
// Seconds are cut, not rounded (61.5 shows as 1:01), while loudness keeps one decimal (-9.34 shows
// as -9.3).
TEST (ExportFiles, StatusLineOfAFinishedExport)
{
    MixExporter::Result r;
    r.file = juce::File ("/tmp/out/Sunset set.wav");
    r.seconds = 61.5;
    r.measuredLUFS = -9.34;
    // The separator is a middle dot given as UTF-8 bytes, which juce::String has to be told about;
    // its plain char constructor expects ASCII.
    const auto dot = juce::String::fromUTF8 (" \xc2\xb7 ");
    EXPECT_EQ (ExportDialog::successStatus (r, -1), "Saved Sunset set.wav" + dot + "1:01" + dot + "-9.3 LUFS before normalising");
    EXPECT_EQ (ExportDialog::successStatus (r, 2), "Saved Sunset set.wav" + dot + "1:01" + dot + "-9.3 LUFS before normalising" + dot + "stems of 2 tracks");
    EXPECT_TRUE (ExportDialog::successStatus (r, 1).endsWith ("stems of 1 track"));
    // A silent mix measures minus infinity, which must appear as a word rather than as a number.
    r.measuredLUFS = -std::numeric_limits<double>::infinity();
    EXPECT_TRUE (ExportDialog::successStatus (r, -1).endsWith (dot + "silent"));
}

namespace
{
// Runs the real sheet inside a component of 1440 x 900, with each desktop action replaced by a
// lambda that answers at once or records its argument. Tests set up a mix, call open(), set the
// switches, then call exportTo() and read the dialog's fields and the recorded calls.
struct Sheet : MixEditorFixture
{
    OrvantisLookAndFeel lookAndFeel;
    ScopedTempFolder out { "orvantis-export" };
    // Copied while the fixture is constructed, before SetUp overwrites the callbacks. desktop()
    // hands out shared state, so without the copy the doubles would outlive the test.
    ExportDialog::Desktop savedDesktop = ExportDialog::desktop();
    juce::File answer;
    juce::Array<juce::File> shownFolders;
    juce::StringArray openedPages, copiedTexts;
    std::unique_ptr<ExportSheetOverlay> sheet;
    juce::Component window;

    void SetUp() override
    {
        MixEditorFixture::SetUp();
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        auto& d = ExportDialog::desktop();
        // Answers inside the call, with no dialog and no waiting, so `answer` must be set before
        // the export button is pressed.
        d.chooseFile = [this] (const juce::File&, const juce::String&, std::function<void (juce::File)> done) { done (answer); };
        d.confirmReplace = [] (const juce::File&, std::function<void (bool)> done) { done (true); };
        d.showFolder = [this] (const juce::File& f) { shownFolders.add (f); return true; };
        d.openPage = [this] (const juce::String& url) { openedPages.add (url); return true; };
        d.copyText = [this] (const juce::String& text) { copiedTexts.add (text); };
        window.setSize (1440, 900);
    }

    // The order matters: the job is stopped before its sheet goes, and the sheet goes before the
    // things it uses. The desktop doubles capture `this` and the default look-and-feel points at a
    // member, so both are taken out before the fixture is destroyed.
    void TearDown() override
    {
        if (sheet != nullptr)
            sheet->dialog.stopExport (10000);
        sheet.reset();
        ExportDialog::desktop() = savedDesktop;
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        MixEditorFixture::TearDown();
    }

    /** Three tracks of `seconds` with audio files, in a mix made current. */
    juce::String threeTrackMix (double seconds = 12.0)
    {
        juce::StringArray ids;
        const char* titles[] = { "Night Drive", "Glass Harbour", "Low Tide" };
        for (int i = 0; i < 3; ++i)
        {
            ids.add (addTrack (titles[i], 124.0, seconds, true));
            // The middle track gets an empty artist, so that each mix made here also exercises the
            // texts for a missing one.
            library().track (ids[i])->artist = i == 1 ? "" : "Artist " + juce::String (i);
        }
        return addMix ("Sunset set", ids);
    }

    // The returned reference belongs to `sheet`: it dangles once the sheet is reset, released and
    // closed, or replaced by another open().
    ExportDialog& open()
    {
        sheet = std::make_unique<ExportSheetOverlay> (*controller);
        window.addAndMakeVisible (*sheet);
        sheet->setBounds (window.getLocalBounds());
        sheet->dialog.refreshState();
        return sheet->dialog;
    }

    /** Presses Export… and waits for the status line. */
    void exportTo (const juce::File& file)
    {
        answer = file;
        auto& d = sheet->dialog;
        // ASSERT leaves only this helper, not the calling test, which carries on with its own
        // checks.
        ASSERT_TRUE (d.exportButton.isEnabled());
        d.exportButton.onClick();
        // Any status ends the wait, an error as much as a success, so callers check statusIsError
        // themselves. Pumping is needed because the test occupies the message thread on which the
        // sheet is updated.
        pumpMessagesUntil ([&] { return d.status.isNotEmpty(); }, std::chrono::seconds (60 * orvantis::test::slowBuildFactor));
    }

    // The output options strip section wrappers and key names, so a single requested entry comes
    // back as its bare value, such as "44100".
    static juce::String probe (const juce::File& file, const juce::String& entries)
    {
        juce::String output;
        runProgram ({ "ffprobe", "-v", "error", "-show_entries", entries, "-of", "default=nw=1:nk=1", file.getFullPathName() }, &output);
        return output.trim();
    }
};
} // namespace

// Rows are 44 px high from y 66, and controls are centred in them: a 30 px box sits 7 px down (66
// + 7 = 73), a 24 px switch 10 px down (fourth row: 66 + 132 + 10 = 208). Eight rows make 352 px,
// and the status area starts 12 px below them.
TEST_F (Sheet, LayoutWithAndWithoutTheStemsRow)
{
    auto& d = open();
    EXPECT_EQ (d.getWidth(), 480);
    EXPECT_EQ (d.getHeight(), 552);
    EXPECT_EQ (d.rowsArea, juce::Rectangle<int> (24, 66, 432, 352));
    EXPECT_EQ (d.mixBox.getBounds(), juce::Rectangle<int> (196, 73, 250, 30));
    EXPECT_EQ (d.formatBox.getBounds(), juce::Rectangle<int> (276, 117, 170, 30));
    EXPECT_EQ (d.rateBox.getBounds(), juce::Rectangle<int> (276, 161, 170, 30));
    const int ys[] = { 208, 252, 296, 340, 384, 428 };
    ExportDialog::Switch* switches[] = { &d.normaliseSwitch, &d.tracklistSwitch, &d.soundcloudSwitch, &d.mixcloudSwitch,
                                         &d.playlistsSwitch, &d.stemsSwitch };
    // The stems switch is included although its row is hidden: it already has its place at y 428,
    // below the end of the rows area at 418.
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ (switches[k]->getBounds(), juce::Rectangle<int> (402, ys[k], 40, 24)) << k;
    EXPECT_EQ (d.statusArea, juce::Rectangle<int> (24, 430, 432, 36));
    EXPECT_EQ (d.helpButton.getBounds(), juce::Rectangle<int> (24, 498, 30, 30));
    EXPECT_EQ (d.cancelButton.getBounds(), juce::Rectangle<int> (266, 498, 84, 30));
    EXPECT_EQ (d.exportButton.getBounds(), juce::Rectangle<int> (360, 498, 96, 30));
    // No mix: nothing to export.
    EXPECT_FALSE (d.exportButton.isEnabled());

    // The ninth row adds 44 px to the dialog and the rows area, and all that lies below moves by
    // the same amount: the status area from 430 to 474, the buttons from 498 to 542.
    d.stemsSwitch.setVisible (true);
    d.setSize (480, 596);
    EXPECT_EQ (d.rowsArea, juce::Rectangle<int> (24, 66, 432, 396));
    EXPECT_EQ (d.stemsSwitch.getBounds(), juce::Rectangle<int> (402, 428, 40, 24));
    EXPECT_EQ (d.statusArea, juce::Rectangle<int> (24, 474, 432, 36));
    EXPECT_EQ (d.exportButton.getY(), 542);
}

TEST_F (Sheet, ListsMixesFormatsAndTheStemsRowFollowsTheMix)
{
    const auto withStems = addTrack ("Split", 124.0);
    const auto plain = addTrack ("Plain", 124.0);
    const auto a = addMix ("Warm-up", { plain });
    addMix ("Peak", { plain, withStems });
    // A placeholder file for each of the four kinds is enough for the track to count as having
    // stems. One such track in a mix brings up the row, as "Peak" shows.
    for (auto* kind : { "vocals", "drums", "bass", "other" })
    {
        const auto f = orvantis::StemCache::file (withStems, *orvantis::stemFromRaw (kind));
        f.getParentDirectory().createDirectory();
        f.replaceWithText ("x");
    }
    app->currentMixId = a;
    auto& d = open();
    ASSERT_EQ (d.mixBox.getNumItems(), 2);
    EXPECT_EQ (d.mixBox.getItemText (0), "Warm-up (1 tracks)");
    // Item ids are the list index plus one, since a JUCE combo box keeps id 0 for "nothing
    // selected".
    EXPECT_EQ (d.mixBox.getSelectedId(), 1);
    EXPECT_EQ (d.formatBox.getItemText (0), "WAV (24-bit)");
    EXPECT_EQ (d.formatBox.getNumItems(), (int) orvantis::exportFormats.size());
    EXPECT_EQ (d.rateBox.getItemText (1), "48 kHz");
    EXPECT_FALSE (d.stemsSwitch.isVisible());

    const auto centre = d.getBounds().getCentre();
    // The synchronous notification runs the sheet's handler before the call returns, so the checks
    // below need no message pumping.
    d.mixBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_TRUE (d.stemsSwitch.isVisible());
    EXPECT_EQ (d.getHeight(), 596);
    // The sheet grows by 22 px at the top and at the bottom, rather than only downwards.
    EXPECT_EQ (d.getBounds().getCentre(), centre);

    // Turned on before the row disappears, to show that hiding also switches it off. Otherwise a
    // mix without stems would be exported with an option the user cannot see.
    d.stemsSwitch.setToggleState (true, juce::dontSendNotification);
    d.mixBox.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_FALSE (d.stemsSwitch.isVisible());
    EXPECT_FALSE (d.stemsSwitch.getToggleState());
    EXPECT_EQ (d.getHeight(), 552);
}

TEST_F (Sheet, EscapeClosesAndEveryKeyIsTaken)
{
    open();
    auto* raw = sheet.release();  // closing deletes it
    juce::Component::SafePointer<ExportSheetOverlay> safe (raw);
    EXPECT_TRUE (raw->keyPressed (juce::KeyPress ('a')));
    // Escape with a modifier is swallowed like any other key but must not close the sheet; the
    // short pump gives a deferred deletion time to show up.
    EXPECT_TRUE (raw->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    pumpFor (30);
    ASSERT_NE (safe.getComponent(), nullptr);
    EXPECT_TRUE (raw->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    // Deletion is awaited through the message loop, as it need not have happened by the time
    // keyPressed returns. The SafePointer turns null when the component dies.
    pumpMessagesUntil ([&] { return safe.getComponent() == nullptr; }, std::chrono::seconds (5));
    EXPECT_EQ (safe.getComponent(), nullptr);
}

TEST_F (Sheet, ExportsWavAiffAndFlacAt24BitsWithTracklists)
{
    threeTrackMix();
    AnalyticsCapture capture (app->settings());
    // `format` and `rate` are combo box ids counted from 1: rate 1 is 44.1 kHz and rate 2 is 48
    // kHz.
    const struct { int format; int rate; const char* name; const char* codec; const char* sampleRate; } cases[] = {
        { 1, 1, "set.wav", "pcm_s24le", "44100" },
        { 2, 2, "set.aiff", "pcm_s24be", "48000" },
        { 3, 1, "set.flac", "flac", "44100" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& d = open();
        d.formatBox.setSelectedId (c.format, juce::dontSendNotification);
        d.rateBox.setSelectedId (c.rate, juce::dontSendNotification);
        exportTo (out.folder().getChildFile ("set.mp3"));  // the typed audio extension is replaced
        const auto file = out.folder().getChildFile (c.name);
        EXPECT_FALSE (d.statusIsError) << d.status;
        EXPECT_TRUE (d.status.startsWith ("Saved " + juce::String (c.name))) << d.status;
        EXPECT_EQ (d.cancelButton.getButtonText(), "Done");
        ASSERT_TRUE (file.existsAsFile());
        EXPECT_EQ (probe (file, "stream=codec_name"), c.codec);
        EXPECT_EQ (probe (file, "stream=sample_rate"), c.sampleRate);
        // The two PCM codec names already state 24 bits; "flac" says nothing about depth, so it is
        // asked for separately.
        if (juce::String (c.codec) == "flac")
        {
            EXPECT_EQ (probe (file, "stream=bits_per_raw_sample"), "24");
        }
        // The test never touches the tracklist switch, so both files come from the state in which
        // the sheet opens.
        EXPECT_TRUE (file.withFileExtension ("cue").existsAsFile());
        EXPECT_TRUE (file.withFileExtension ("txt").existsAsFile());
        EXPECT_EQ (shownFolders.getLast(), out.folder());
        sheet.reset();
    }
    ASSERT_TRUE (capture.sync());
    int exports = 0;
    for (const auto& e : capture.events())
        if (e.name == "mix_export")
        {
            ++exports;
            EXPECT_EQ ((int) e.params["stems"], 0);
            EXPECT_EQ ((int) e.params["soundcloud"], 0);
        }
    EXPECT_EQ (exports, 3);
}

TEST_F (Sheet, ExportsAacThroughFfmpegWhenItIsInstalled)
{
    const auto& formats = orvantis::exportFormats;
    const auto aac = std::find (formats.begin(), formats.end(), MixExporter::Format::AAC);
    // The format list itself lacks AAC when ffmpeg is absent, so the test looks the entry up
    // instead of assuming a position; the id selected below is that index plus one.
    if (aac == formats.end())
        GTEST_SKIP() << "ffmpeg is not installed: the sheet offers no AAC";

    threeTrackMix();
    auto& d = open();
    d.formatBox.setSelectedId ((int) (aac - formats.begin()) + 1, juce::dontSendNotification);
    d.rateBox.setSelectedId (2, juce::dontSendNotification);
    exportTo (out.folder().getChildFile ("set.wav"));  // the typed audio extension is replaced
    const auto file = out.folder().getChildFile ("set.m4a");
    EXPECT_FALSE (d.statusIsError) << d.status;
    EXPECT_TRUE (d.status.startsWith ("Saved set.m4a")) << d.status;
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_FALSE (out.folder().getChildFile ("set.wav").existsAsFile());
    EXPECT_EQ (probe (file, "stream=codec_name"), "aac");
    EXPECT_EQ (probe (file, "stream=sample_rate"), "48000");
    // Three 12 s tracks mixed: the encoded length is the mix's, not a fragment of it.
    EXPECT_GT (probe (file, "format=duration").getDoubleValue(), 20.0);
    EXPECT_TRUE (file.withFileExtension ("cue").existsAsFile());
    // Nothing of the intermediate PCM file is left beside the export.
    EXPECT_EQ (out.folder().getNumberOfChildFiles (juce::File::findFiles, "*.wav"), 0);
}

TEST_F (Sheet, NormalisesToMinus14LufsUnlessThePeakCapHolds)
{
    threeTrackMix (20.0);
    auto& d = open();
    exportTo (out.folder().getChildFile ("loud.wav"));
    ASSERT_FALSE (d.statusIsError) << d.status;
    juce::String output;
    runProgram ({ "ffmpeg", "-hide_banner", "-nostats", "-i", out.folder().getChildFile ("loud.wav").getFullPathName(),
                  "-af", "ebur128", "-f", "null", "-" }, &output);
    // The filter prints running values before its summary, so the last "I:" is the figure for the
    // whole file. The number parser stops at the unit that follows.
    const auto integrated = output.fromLastOccurrenceOf ("I:", false, false).trim().getDoubleValue();
    // The result is shared with the export job, so it is read under the dialog's lock.
    const juce::ScopedLock sl (d.lock);
    ASSERT_TRUE (d.result.has_value());
    // The gain needed is -14 minus the measured loudness: a mix at -20 LUFS needs +6 dB. An
    // applied gain more than 0.01 dB short of that means the peak cap stepped in, and the file
    // then has to be quieter than the target.
    if (d.result->gainDb < d.result->measuredLUFS * -1.0 - 14.0 - 0.01)
    {
        EXPECT_LT (integrated, -14.0);  // the peak cap held the gain back
    }
    else
    {
        EXPECT_NEAR (integrated, -14.0, 0.5);
    }
}

TEST_F (Sheet, PlaylistsUploadsAndStemsAfterASuccessfulExport)
{
    const auto id = threeTrackMix();
    juce::ignoreUnused (id);
    // Only the first of the three tracks gets stems, hence "stems of 1 track" in the status.
    const auto stemsTrack = entries()[0].track;
    for (auto* kind : { "vocals", "drums", "bass", "other" })
    {
        const auto f = orvantis::StemCache::file (stemsTrack, *orvantis::stemFromRaw (kind));
        f.getParentDirectory().createDirectory();
        f.replaceWithText ("stem");
    }
    // The mix name and the typed file name differ on purpose: playlists are named after the mix
    // ("Vol. 2.xml"), the stems folder after the exported file ("vol2 stems").
    controller->mix()->name = "Vol. 2";
    auto& d = open();
    ASSERT_TRUE (d.stemsSwitch.isVisible());
    d.stemsSwitch.setToggleState (true, juce::dontSendNotification);
    d.playlistsSwitch.setToggleState (true, juce::dontSendNotification);
    d.mixcloudSwitch.setToggleState (true, juce::dontSendNotification);
    d.soundcloudSwitch.setToggleState (true, juce::dontSendNotification);
    exportTo (out.folder().getChildFile ("vol2"));

    const auto dot = juce::String::fromUTF8 (" \xc2\xb7 ");
    EXPECT_TRUE (d.status.contains (dot + "stems of 1 track" + dot + "rekordbox XML and M3U8 saved")) << d.status;
    EXPECT_TRUE (d.status.endsWith ("Mixcloud is open: drag the file in and paste the copied description" + dot
                                    + "SoundCloud is open: drag the file in and paste the copied description"));
    ASSERT_EQ (openedPages.size(), 2);
    EXPECT_TRUE (openedPages[0].contains ("mixcloud.com"));
    EXPECT_TRUE (openedPages[1].contains ("soundcloud.com"));
    ASSERT_EQ (copiedTexts.size(), 2);
    EXPECT_EQ (copiedTexts[0], d.soundcloudDescription());
    EXPECT_TRUE (copiedTexts[0].startsWith ("Vol. 2\n\nTracklist\n"));
    EXPECT_TRUE (copiedTexts[0].endsWith ("\n\nMixed in Orvantis: " + orvantisSite));
    // Comes from the middle track, whose artist is empty.
    EXPECT_TRUE (copiedTexts[0].contains ("Unknown artist"));

    const auto xml = out.folder().getChildFile ("Vol. 2.xml");
    const auto m3u = out.folder().getChildFile ("Vol. 2.m3u8");
    ASSERT_TRUE (xml.existsAsFile());
    ASSERT_TRUE (m3u.existsAsFile());
    // xmllint exits with 0 only when the file is well-formed XML.
    EXPECT_EQ (runProgram ({ "xmllint", "--noout", xml.getFullPathName() }), 0);
    EXPECT_TRUE (m3u.loadFileAsString().startsWith ("#EXTM3U\n#EXTINF:12,Artist 0 - Night Drive\n"));
    EXPECT_TRUE (out.folder().getChildFile ("vol2 stems").isDirectory());
}

TEST_F (Sheet, AFailedExportShowsTheErrorAndNothingElse)
{
    threeTrackMix();
    AnalyticsCapture capture (app->settings());
    auto& d = open();
    d.playlistsSwitch.setToggleState (true, juce::dontSendNotification);
    // A folder that cannot exist: its parent is a file.
    const auto blocker = out.folder().getChildFile ("file");
    blocker.replaceWithText ("x");
    // A regular file in place of the parent folder makes the write fail whatever rights the tests
    // run with.
    exportTo (blocker.getChildFile ("set.wav"));
    EXPECT_TRUE (d.statusIsError);
    EXPECT_FALSE (d.status.startsWith ("Saved"));
    EXPECT_EQ (d.cancelButton.getButtonText(), "Cancel");
    EXPECT_TRUE (shownFolders.isEmpty());
    EXPECT_TRUE (openedPages.isEmpty());
    // Events are synced first, so that finding no mix_export among them means something.
    ASSERT_TRUE (capture.sync());
    for (const auto& e : capture.events())
        EXPECT_NE (e.name, "mix_export");
}

TEST_F (Sheet, ClosingWhileExportingLeavesNoFile)
{
    // Tracks of four minutes keep the job busy past the 150 ms pump, so the sheet is closed in the
    // middle of an export.
    threeTrackMix (240.0);
    auto& d = open();
    answer = out.folder().getChildFile ("long.wav");
    d.exportButton.onClick();
    ASSERT_TRUE (d.isExporting());
    EXPECT_FALSE (d.exportButton.isEnabled());
    EXPECT_FALSE (d.formatBox.isEnabled());
    pumpFor (150);
    // Ownership passes to dispose, so the fixture's pointer is released and TearDown finds no
    // sheet to stop.
    ExportSheetOverlay::dispose (sheet.release());
    pumpFor (100);
    EXPECT_FALSE (out.folder().getChildFile ("long.wav").exists());
    // Counts files of any name, so a partly written temporary file would fail the test as well.
    EXPECT_EQ (out.folder().getNumberOfChildFiles (juce::File::findFiles), 0);
}
