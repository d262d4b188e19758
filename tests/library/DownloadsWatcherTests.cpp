/*
 * Drives a DownloadsWatcher against a real Library and temporary folders, and checks which files
 * it imports, on which look, and which names it remembers. A file new to a started watcher waits
 * in pending until a look finds it unchanged and not empty, or until its fortieth look, and is
 * then imported and listed in recent. The fixture's tests call timerCallback directly and run no
 * message loop between looks, so the timer adds none of its own and the counts are exact.
 */
#include "library/DownloadsWatcher.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using orvantis::Library;
using orvantis::test::DataFolderTest;
using orvantis::test::ScopedDataFolder;
using orvantis::test::ScopedTempFolder;

namespace
{
    struct ChangeCounter : juce::ChangeListener
    {
        int count = 0;
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    };

    // A real library in a temporary data folder, a watched folder, and a watcher
    // whose looks the test takes by calling timerCallback itself.
    struct DownloadsWatcherTest : DataFolderTest
    {
        ScopedTempFolder downloads { "orvantis-downloads" };
        Library library;
        DownloadsWatcher watcher { library, nullptr, downloads.folder() };

        // Runs before the members are destroyed, so the timer is off while the library and the
        // folder still exist.
        ~DownloadsWatcherTest() override { watcher.stop(); }

        // The name may hold a subfolder, which is created first. The bytes are all zero, so the
        // tests rest on names and sizes and not on audio that can be decoded.
        juce::File write (const juce::String& name, int bytes)
        {
            const auto file = downloads / name;
            file.getParentDirectory().createDirectory();
            if (bytes == 0)
                file.create();  // replaceWithData deletes the file for no bytes
            else
                file.replaceWithData (juce::MemoryBlock ((size_t) bytes, true).getData(), (size_t) bytes);
            return file;
        }

        // An existing file is opened for writing at its end, so the bytes are added. The stream is
        // flushed when it goes out of scope, before the next look.
        void grow (const juce::File& file, int bytes)
        {
            juce::FileOutputStream out (file);
            juce::MemoryBlock more ((size_t) bytes, true);
            out.write (more.getData(), more.getSize());
        }

        // Points into library.tracks, so the result holds only until the list of tracks changes.
        const orvantis::Track* trackFor (const juce::File& file) const
        {
            for (const auto& t : library.tracks)
                if (t.path == file.getFullPathName())
                    return &t;
            return nullptr;
        }

        // Looks until the file is in the library; the number of looks it took, or -1.
        int looksUntilImported (const juce::File& file, int maxLooks, const std::function<void (int)>& beforeLook = {})
        {
            for (int look = 1; look <= maxLooks; ++look)
            {
                if (beforeLook)
                    beforeLook (look);
                watcher.timerCallback();
                if (trackFor (file) != nullptr)
                    return look;
            }
            return -1;
        }
    };
}

TEST_F (DownloadsWatcherTest, AFileCopiedInOneStepIsImportedOnTheSecondLook)
{
    watcher.start();
    EXPECT_TRUE (watcher.active);
    EXPECT_TRUE (watcher.isTimerRunning());

    const auto file = write ("Artist - Song.mp3", 5000);
    EXPECT_EQ (looksUntilImported (file, 5), 2);  // first look: measured; second: unchanged

    const auto* track = trackFor (file);
    ASSERT_NE (track, nullptr);
    EXPECT_EQ (track->title, "Song");
    EXPECT_EQ (track->sourceURL, file.getFullPathName());
    EXPECT_EQ (watcher.recent, juce::StringArray ({ "Song" }));
    EXPECT_TRUE (watcher.pending.empty());
    // An import moves the name from pending to seen, which is keyed by file name and not by full
    // path.
    EXPECT_EQ (watcher.seen.count ("Artist - Song.mp3"), 1u);

    // Saved by the watcher's look.
    EXPECT_TRUE (Library::libraryFile().loadFileAsString().contains ("Artist - Song.mp3"));
}

TEST_F (DownloadsWatcherTest, FilesPresentAtStartAreNeverImported)
{
    const auto old = write ("old.mp3", 1000);
    watcher.start();
    grow (old, 1000);  // modified later: still not new
    // More looks than the forty after which a pending file is taken whatever its state, so a late
    // import would show here too.
    for (int look = 0; look < 45; ++look)
        watcher.timerCallback();
    EXPECT_EQ (trackFor (old), nullptr);
    EXPECT_TRUE (watcher.pending.empty());
}

TEST_F (DownloadsWatcherTest, AGrowingOrEmptyFileIsTakenOnItsFortiethLook)
{
    watcher.start();
    const auto growing = write ("growing.wav", 100);
    const auto empty = write ("empty.flac", 0);

    // The file grows before every look but the first, so look n finds 100 * n bytes and no two
    // looks agree. It is imported on look 40 with 4000 bytes, because of the count alone; 50 only
    // bounds the loop.
    EXPECT_EQ (looksUntilImported (growing, 50, [&] (int look) { if (look > 1) grow (growing, 100); }), 40);
    EXPECT_NE (trackFor (empty), nullptr);  // zero bytes never settle either
    EXPECT_EQ (watcher.recent, juce::StringArray ({ "growing", "empty" }));  // name order within a look, newest first
}

TEST_F (DownloadsWatcherTest, WhatIsNotANewAudioFileIsIgnored)
{
    watcher.start();
    // Library::isAudioFile accepts hidden names, so skipping this one is a rule of the watcher.
    // The others are ignored for lying in a subfolder, having no audio extension, and ending in
    // .part.
    write (".hidden.mp3", 500);
    write ("sub/inside.mp3", 500);
    write ("notes.txt", 500);
    write ("download.mp3.part", 500);
    for (int look = 0; look < 41; ++look)
        watcher.timerCallback();
    EXPECT_TRUE (library.tracks.empty());
    EXPECT_TRUE (watcher.pending.empty());
}

TEST_F (DownloadsWatcherTest, AFileThatDisappearsWhilePendingIsForgotten)
{
    watcher.start();
    const auto file = write ("gone.mp3", 500);
    // One look only measures the file. The next would have imported it had it stayed, so the
    // deletion comes between the two.
    watcher.timerCallback();
    ASSERT_EQ (watcher.pending.size(), 1u);
    file.deleteFile();
    watcher.timerCallback();
    EXPECT_TRUE (watcher.pending.empty());
    EXPECT_TRUE (library.tracks.empty());
    EXPECT_EQ (watcher.seen.count ("gone.mp3"), 0u);  // a later file of that name is new
}

TEST_F (DownloadsWatcherTest, AnImportedNameIsNotImportedAgainUntilRestart)
{
    watcher.start();
    const auto file = write ("again.mp3", 700);
    ASSERT_EQ (looksUntilImported (file, 3), 2);

    // Removed from the library and from the folder, then downloaded again.
    library.remove ({ trackFor (file)->id });
    file.deleteFile();
    write ("again.mp3", 900);
    for (int look = 0; look < 5; ++look)
        watcher.timerCallback();
    EXPECT_EQ (trackFor (file), nullptr);

    // Disabling and enabling rebuilds what was seen from the folder as it is now.
    watcher.stop();
    EXPECT_FALSE (watcher.active);
    EXPECT_EQ (watcher.seen.count ("again.mp3"), 1u);  // stop keeps the names
    // Arrives while the watcher is stopped, so the next start finds it in the folder and counts it
    // as seen without importing it.
    const auto fresh = write ("fresh.mp3", 100);
    watcher.start();
    EXPECT_EQ (watcher.seen, (std::set<juce::String> { "again.mp3", "fresh.mp3" }));
    for (int look = 0; look < 5; ++look)
        watcher.timerCallback();
    EXPECT_EQ (trackFor (fresh), nullptr);
}

TEST_F (DownloadsWatcherTest, ATrackTheLibraryAlreadyHadCountsAsTheImport)
{
    watcher.start();

    // Arrived after the start, but added to the library by hand before the watcher took them.
    const auto known = write ("Known.mp3", 100);
    const auto other = write ("Other.mp3", 100);
    ASSERT_EQ (library.importFiles ({ known, other }), 2);
    for (auto& t : library.tracks)
        if (t.path == known.getFullPathName())
            t.sourceURL = "https://archive.example/known.mp3";

    // Two looks settle both files. Known.mp3 is handled before Other.mp3, which therefore stands
    // first in recent.
    for (int look = 0; look < 2; ++look)
        watcher.timerCallback();

    EXPECT_EQ (library.tracks.size(), 2u);  // nothing added twice
    EXPECT_EQ (trackFor (known)->sourceURL, "https://archive.example/known.mp3");  // kept
    EXPECT_EQ (trackFor (other)->sourceURL, other.getFullPathName());
    EXPECT_EQ (watcher.recent, juce::StringArray ({ "Other", "Known" }));
    EXPECT_EQ (watcher.seen, (std::set<juce::String> { "Known.mp3", "Other.mp3" }));
}

TEST_F (DownloadsWatcherTest, StartStopAndFolderChanges)
{
    ChangeCounter changes;
    watcher.addChangeListener (&changes);

    // Set directly on the member, without going through setFolder. The folder does not exist, so
    // start leaves the watcher inactive.
    watcher.folder = downloads / "missing";
    watcher.start();
    EXPECT_FALSE (watcher.active);
    EXPECT_FALSE (watcher.isTimerRunning());

    watcher.setFolder (downloads.folder());  // inactive: stays idle
    EXPECT_FALSE (watcher.active);

    watcher.setEnabled (true);
    EXPECT_TRUE (watcher.active);
    const auto file = write ("a.mp3", 10);
    watcher.timerCallback();
    EXPECT_EQ (watcher.pending.size(), 1u);

    const auto other = downloads / "other";
    other.createDirectory();
    (other.getChildFile ("there.mp3")).replaceWithText ("x");
    // there.mp3 was in the folder before the switch and counts as seen, while a.mp3, pending after
    // one look at the old folder, is dropped.
    watcher.setFolder (other);  // active: watching restarts on the new folder
    EXPECT_TRUE (watcher.active);
    EXPECT_TRUE (watcher.pending.empty());
    EXPECT_EQ (watcher.seen, (std::set<juce::String> { "there.mp3" }));

    watcher.setEnabled (false);
    EXPECT_FALSE (watcher.active);
    EXPECT_FALSE (watcher.isTimerRunning());

    EXPECT_TRUE (orvantis::test::pumpMessagesUntil ([&] { return changes.count > 0; }));
    // The counter is a local and is destroyed before the fixture, whose destructor still calls
    // stop on the watcher; a listener left in place would dangle.
    watcher.removeChangeListener (&changes);
    (void) file;
}

TEST (DownloadsWatcherSettings, FolderAndSwitchFromTheSettings)
{
    ScopedDataFolder data;
    ScopedTempFolder watched;
    Library library;
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    struct Case { juce::String path; juce::File folder; };
    // An absolute path is kept, spaces included, and ~ stands for the home folder. An empty,
    // relative or Windows path falls back to Downloads in the home folder.
    const Case cases[] {
        { "", home.getChildFile ("Downloads") },
        { "relative/folder", home.getChildFile ("Downloads") },
        { "C:\\Downloads", home.getChildFile ("Downloads") },
        { "/srv/music in", juce::File ("/srv/music in") },
        { "~/Music/Incoming", home.getChildFile ("Music/Incoming") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        EXPECT_EQ (DownloadsWatcher::folderFromSetting (c.path), c.folder);
    }

    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    juce::PropertiesFile settings (data.folder().getChildFile ("settings.xml"), options);

    // Off by default.
    settings.setValue ("watchFolderPath", watched.folder().getFullPathName());
    auto idle = DownloadsWatcher::fromSettings (library, &settings);
    EXPECT_EQ (idle->folder, watched.folder());
    EXPECT_FALSE (idle->active);

    settings.setValue ("watchFolderEnabled", true);
    auto running = DownloadsWatcher::fromSettings (library, &settings);
    EXPECT_TRUE (running->active);

    // The switch and the folder choice are stored.
    running->setEnabled (false);
    // The default passed here is true, so false can only come from a stored value.
    EXPECT_FALSE (settings.getBoolValue ("watchFolderEnabled", true));
    running->setFolder (data.folder());
    EXPECT_EQ (settings.getValue ("watchFolderPath"), data.folder().getFullPathName());
}
