/*
 * Checks what Library::importFiles adds for files, folders, repeats and symbolic links, what a new
 * track holds, and how the formats registered by AudioLoader open and decode an Opus file. An
 * import makes its tracks at once and queues their analysis; the results are merged later, and a
 * merge saves library.json and notifies listeners. Tests that count notifications or look for that
 * file have to allow for those merges. The files to import hold plain text, so only names and
 * places matter, while the Opus test makes real audio with ffmpeg.
 */
#include "library/AudioLoader.h"
#include "library/Library.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <unistd.h>

using namespace orvantis;
using orvantis::test::ScopedTempFolder;

namespace
{
struct ImportFixture : orvantis::test::DataFolderTest
{
    ScopedTempFolder music;

    juce::File touch (const juce::String& relative) const
    {
        auto f = music.folder().getChildFile (relative);
        f.getParentDirectory().createDirectory();
        f.replaceWithText ("not really audio");
        return f;
    }

    static juce::StringArray titles (const Library& lib)
    {
        juce::StringArray s;
        for (const auto& t : lib.tracks)
            s.add (t.artist + "|" + t.title);
        s.sort (false);
        return s;
    }
};

// JUCE makes this callback from the message loop and merges messages sent close together, so the
// count moves only while messages are pumped and may be lower than the number of changes.
struct ChangeCounter : juce::ChangeListener
{
    int count = 0;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
};
} // namespace

TEST (IsAudioFile, ExtensionTable)
{
    // The extension decides, in upper or lower case, and only the last one counts: Song.mp3.part
    // is refused, and so is a plain Song inside a folder named dir.mp3. Opus is refused here
    // although AudioLoader can decode it.
    const std::pair<const char*, bool> cases[] = {
        { "/m/Song.mp3", true },  { "/m/Song.MP3", true },   { "/m/a.wav", true },   { "/m/a.aiff", true },
        { "/m/a.aif", true },     { "/m/a.FLAC", true },     { "/m/a.ogg", true },   { "/m/a.alac", true },
        { "/m/a.m4a", true },     { "/m/a.aac", true },      { "/m/a.caf", true },   { "/m/a.opus", false },
        { "/m/Song", false },     { "/m/Song.mp3.part", false }, { "/m/dir.mp3/Song", false },
        { "/m/a.txt", false },    { "/m/a.", false },        { "/m/.hidden.wav", true },
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ (Library::isAudioFile (juce::File (path)), expected) << path;
}

TEST_F (ImportFixture, ImportCases)
{
    struct Case
    {
        const char* name;
        std::vector<const char*> files;       // created under the music folder
        std::vector<const char*> inputs;      // given to importFiles; "." is the music folder
        int expectedCount;
        std::vector<const char*> expectedArtistTitle;  // sorted "artist|title"
    };

    // A name is split at the first " - ": "A - B - C" gives the artist "A" and the title "B - C",
    // and " - Intro" gives an empty artist, while a name without the separator gets "Unknown
    // artist". Spaces are kept, as in "  Pad  ". The walk enters hidden folders, and twice.wav is
    // reached three times, twice by name and once through the folder, but added once.
    const std::vector<Case> cases = {
        { "folder with mixed files", { "a.mp3", "b.txt", "sub/c.FLAC" }, { "." }, 2,
          { "Unknown artist|a", "Unknown artist|c" } },
        { "m4a imported, opus not", { "x.m4a", "y.opus" }, { "x.m4a", "y.opus" }, 1, { "Unknown artist|x" } },
        { "name splits", { "Artist - Song (Edit).mp3", "A - B - C.mp3", " - Intro.wav", "Intro.wav", "  Pad  .wav" },
          { "." }, 5, { "|Intro", "A|B - C", "Artist|Song (Edit)", "Unknown artist|  Pad  ", "Unknown artist|Intro" } },
        { "hidden files and folders", { ".hidden.mp3", ".cache/deep.wav" }, { "." }, 2,
          { "Unknown artist|.hidden", "Unknown artist|deep" } },
        { "same file listed twice", { "twice.wav" }, { "twice.wav", "twice.wav", "." }, 1, { "Unknown artist|twice" } },
        { "missing and unsupported", { "notes.txt" }, { "nothing.mp3", "notes.txt" }, 0, {} },
        { "empty input", {}, {}, 0, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Both folders last for the whole table. Files left by an earlier case would be imported
        // again, and an old library.json would fail the check in a case that adds nothing.
        music.folder().deleteRecursively();
        music.folder().createDirectory();
        data.folder().getChildFile ("library.json").deleteFile();

        for (auto* f : c.files)
            touch (f);

        juce::Array<juce::File> inputs;
        for (auto* i : c.inputs)
            inputs.add (juce::String (i) == "." ? music.folder() : music.folder().getChildFile (i));

        Library lib;
        ChangeCounter counter;
        lib.addChangeListener (&counter);
        EXPECT_EQ (lib.importFiles (inputs), c.expectedCount);

        juce::StringArray expected;
        for (auto* e : c.expectedArtistTitle)
            expected.add (e);
        expected.sort (false);
        EXPECT_EQ (titles (lib), expected);

        EXPECT_EQ (data.folder().getChildFile ("library.json").existsAsFile(), c.expectedCount > 0);
        for (const auto& t : lib.tracks)
        {
            EXPECT_TRUE (juce::File (t.path).existsAsFile());
            EXPECT_EQ (t.analysis, AnalysisState::analysing) << "queued at once";
        }

        // Each merged analysis result notifies as well, so only the import's own
        // notification is counted exactly: none when nothing was added.
        orvantis::test::pumpMessagesUntil ([&] { return counter.count > 0; }, std::chrono::milliseconds (c.expectedCount > 0 ? 5000 : 100));
        if (c.expectedCount > 0)
        {
            EXPECT_GE (counter.count, 1);
        }
        else
        {
            EXPECT_EQ (counter.count, 0);
        }
        // Lets the analyses finish before the library goes out of scope and the next case deletes
        // the music folder.
        orvantis::test::pumpMessagesUntil ([&] { return lib.analysesInFlight == 0; }, std::chrono::seconds (30));
        lib.removeChangeListener (&counter);
    }
}

TEST_F (ImportFixture, NewTrackRecord)
{
    const auto f = touch ("Artist - Title.wav");
    const auto before = juce::Time::currentTimeMillis();
    Library lib;
    ASSERT_EQ (lib.importFiles ({ f }), 1);
    const auto& t = lib.tracks[0];

    // A UUID in text form is 32 hex digits and 4 dashes. Index 14 is the first digit of the third
    // group, which holds the version.
    EXPECT_EQ (t.id.length(), 36);
    EXPECT_EQ (t.id, t.id.toUpperCase());
    for (int dash : { 8, 13, 18, 23 })
        EXPECT_EQ (t.id[dash], '-');
    EXPECT_EQ (t.id[14], '4') << "version 4";
    EXPECT_EQ (t.path, f.getFullPathName());
    EXPECT_GE (t.addedAt, before);
    EXPECT_LE (t.addedAt, juce::Time::currentTimeMillis());
    EXPECT_EQ (t.energy, 0.5);
    EXPECT_FALSE (t.bpm.has_value());
    EXPECT_EQ (t.stemStatus, StemStatus::none);
}

TEST_F (ImportFixture, SecondImportOfTheSameFileAddsNothingAndDoesNotSave)
{
    const auto f = touch ("a.wav");
    Library lib;
    ASSERT_EQ (lib.importFiles ({ f }), 1);
    // Let the analysis of the first import finish: its merge saves and notifies.
    ASSERT_TRUE (orvantis::test::pumpMessagesUntil ([&] { return lib.analysesInFlight == 0; }, std::chrono::seconds (30)));

    const auto libraryFile = data.folder().getChildFile ("library.json");
    // With the file gone, a save by the second import would create it again and show up below.
    ASSERT_TRUE (libraryFile.deleteFile());

    ChangeCounter counter;
    lib.addChangeListener (&counter);
    EXPECT_EQ (lib.importFiles ({ f, music.folder() }), 0);
    // The condition is never met, so messages are pumped for the full 100 ms and a late
    // notification has time to arrive.
    orvantis::test::pumpMessagesUntil ([] { return false; }, std::chrono::milliseconds (100));
    EXPECT_EQ (counter.count, 0);
    EXPECT_FALSE (libraryFile.exists());
    lib.removeChangeListener (&counter);
}

TEST_F (ImportFixture, SymlinkLoopIsWalkedOnce)
{
    touch ("top.mp3");
    touch ("sub/inner.wav");
    touch ("sub/deeper/low.flac");
    // The first link leads from sub/deeper back to sub, the second from sub to the music folder,
    // so a walk that did not remember where it had been would go round again. top.mp3, for one, is
    // also reachable as sub/root/top.mp3.
    ASSERT_EQ (::symlink ("..", music.folder().getChildFile ("sub/deeper/up").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink (music.folder().getFullPathName().toRawUTF8(),
                          music.folder().getChildFile ("sub/root").getFullPathName().toRawUTF8()), 0);

    Library lib;
    const int added = lib.importFiles ({ music.folder() });

    // Each file once, whichever path the walk reached it by first.
    EXPECT_EQ (added, 3);
    EXPECT_EQ (titles (lib), juce::StringArray ({ "Unknown artist|inner", "Unknown artist|low", "Unknown artist|top" }));
}

//==============================================================================
TEST (AudioLoader, RegistryOrder)
{
    auto* formats = AudioLoader::formats();
    ASSERT_EQ (formats, AudioLoader::formats());
    ASSERT_EQ (formats->getNumKnownFormats(), 6);
    // The order matters because JUCE tries the registered formats in turn when it opens a file.
    const char* names[] = { "WAV file", "AIFF file", "FLAC file", "Ogg-Vorbis file", "Opus file", "MP3 file" };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (formats->getKnownFormat (i)->getFormatName(), names[i]);
    EXPECT_NE (formats->findFormatForFileExtension ("opus"), nullptr);
    EXPECT_NE (formats->findFormatForFileExtension ("bwf"), nullptr);
}

namespace
{
double rms (const juce::AudioBuffer<float>& b, int ch)
{
    return b.getRMSLevel (ch, 0, b.getNumSamples());
}

// Counts changes of sign between neighbours, with zero taken as positive. A sine crosses twice per
// period: 440 Hz over 0.1 s has 44 periods and so 88 crossings.
int zeroCrossings (const float* x, int n)
{
    int count = 0;
    for (int i = 1; i < n; ++i)
        count += (x[i - 1] < 0.0f) != (x[i] < 0.0f);
    return count;
}
} // namespace

TEST (OpusReader, DecodesSeeksAndRejectsOtherData)
{
    ScopedTempFolder temp;
    const auto opus = temp / "tone.opus";
    // Needs an ffmpeg with libopus on the machine. The two expressions parted by | become the left
    // and right channels, and 2 seconds at 48000 Hz make the 96000 samples expected below.
    ASSERT_EQ (orvantis::test::runProgram ({ "ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                                             "aevalsrc=0.5*sin(2*PI*440*t)|0.25*sin(2*PI*880*t):s=48000:d=2",
                                             "-c:a", "libopus", "-b:a", "128k", opus.getFullPathName() }), 0);

    std::unique_ptr<juce::AudioFormatReader> reader (AudioLoader::formats()->createReaderFor (opus));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->getFormatName(), "Opus file");
    EXPECT_EQ (reader->sampleRate, 48000.0);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_NEAR ((double) reader->lengthInSamples, 96000.0, 1000.0);

    // A block from the middle: left 440 Hz at half scale, right 880 Hz at a quarter.
    juce::AudioBuffer<float> block (2, 4800);
    ASSERT_TRUE (reader->read (&block, 0, 4800, 48000, true, true));
    EXPECT_NEAR (rms (block, 0), 0.5 / std::sqrt (2.0), 0.02);
    EXPECT_NEAR (rms (block, 1), 0.25 / std::sqrt (2.0), 0.02);
    EXPECT_NEAR (zeroCrossings (block.getReadPointer (0), 4800), 88, 3) << "440 Hz over 0.1 s";
    EXPECT_NEAR (zeroCrossings (block.getReadPointer (1), 4800), 176, 3) << "880 Hz over 0.1 s";

    // Reading elsewhere and coming back gives the same samples.
    juce::AudioBuffer<float> start (2, 1024), again (2, 4800);
    // Reading from sample 0 in between makes the second read of the middle a real seek and not a
    // continuation.
    ASSERT_TRUE (reader->read (&start, 0, 1024, 0, true, true));
    ASSERT_TRUE (reader->read (&again, 0, 4800, 48000, true, true));
    float worst = 0.0f;
    for (int i = 0; i < 4800; ++i)
        worst = juce::jmax (worst, std::abs (again.getSample (0, i) - block.getSample (0, i)));
    EXPECT_LT (worst, 1.0e-3f);

    // Past the end: silence, no failure.
    juce::AudioBuffer<float> tail (2, 2000);
    tail.applyGain (0.0f);
    ASSERT_TRUE (reader->read (&tail, 0, 2000, reader->lengthInSamples + 100, true, true));
    EXPECT_EQ (tail.getMagnitude (0, 2000), 0.0f);

    // The extension fits the Opus format but the content does not, so no format makes a reader and
    // the result is null.
    const auto wav = temp / "not-opus.opus";
    wav.replaceWithText ("RIFF....WAVEfmt nonsense");
    std::unique_ptr<juce::AudioFormatReader> none (AudioLoader::formats()->createReaderFor (wav));
    EXPECT_EQ (none, nullptr);
}
