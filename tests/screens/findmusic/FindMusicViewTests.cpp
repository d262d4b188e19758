// The Find music view against the fake catalogue server: searches, pages,
// catalogue switches, item expansion, previews, imports, links and the timer.

#include "FindMusicTestSupport.h"

#include "library/Library.h"
#include "platform/Opener.h"
#include "support/AnalyticsCapture.h"
#include "support/AudioFixtures.h"
#include "support/OnlineTestSupport.h"

#include <cmath>
#include <sys/stat.h>

namespace orvantis::test
{
namespace
{
/** One second of a quiet tone as WAV bytes. */
juce::MemoryBlock wavBytes (double seconds = 1.0)
{
    // The tone goes through a file because writeWav writes to one; the bytes are read back into
    // memory before the folder's scope ends, so the caller holds no path.
    ScopedTempFolder folder { "orvantis-wav" };
    const auto file = folder / "tone.wav";
    // The sample count is cut to a whole number: 0.2 s gives 8820 samples, the default 1.0 s gives
    // 44100. Both channels carry the same tone.
    const auto tone = sine (440.0, (int) (44100.0 * seconds), 44100.0, 0.2);
    EXPECT_TRUE (writeWav (file, 44100.0, { tone, tone }, 16));
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

// Encodes a small orange picture in memory, so the import test can serve a decodable cover without
// a fixture file.
juce::MemoryBlock jpegBytes()
{
    juce::Image image (juce::Image::RGB, 8, 8, true);
    image.clear (image.getBounds(), juce::Colours::orange);
    juce::MemoryOutputStream out;
    juce::JPEGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

// Sets only the body and leaves the route's other fields at their defaults; for text or an error
// status the tests use HttpsRoute::text instead.
HttpsRoute binary (const juce::MemoryBlock& bytes)
{
    HttpsRoute r;
    r.binaryBody = bytes;
    return r;
}

// Builds a JSON object from key and value pairs, and nests, since a value may itself come from
// object(). If a key is given twice, the later value replaces the earlier one.
juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    // DynamicObject is reference counted: the var returned below takes hold of it, so it must not
    // be deleted here.
    auto* o = new juce::DynamicObject();
    for (const auto& [key, value] : members)
        o->setProperty (key, value);
    return juce::var (o);
}

// With nothing captured this gives an empty string, so a test that expects a line fails on the
// comparison and shows what was missing.
juce::String lastLine (const ScopedStdoutCapture& out)
{
    const auto lines = out.findLines();
    return lines.isEmpty() ? juce::String() : lines[lines.size() - 1];
}

// Adds Jamendo answers, request counts and a library lookup to the shared fixture. The usual order
// in a test is makeView, useJamendo, setRoute, searchFor, settle: the helpers need a view, and the
// route must be in place before the search asks for it.
struct FindMusicViewTest : FindMusicFixture
{
    /** A Jamendo page whose audio, downloads and covers live on the server. */
    juce::String jamendoPage (std::initializer_list<std::pair<juce::String, juce::String>> idsAndTitles)
    {
        // Tracks differ only in id, title and the addresses made from the id. Id "1" gives
        // /files/1.wav for the preview, /files/1-full.wav for the import and /files/1.jpg for the
        // cover, so a test can serve or count each one separately. An empty list gives a
        // successful answer with no results, not an error.
        juce::Array<juce::var> list;
        for (const auto& [id, title] : idsAndTitles)
            list.add (object ({ { "id", id }, { "name", title }, { "duration", 95.7 }, { "artist_name", "Lumen" },
                                { "album_name", "Mornings" }, { "releasedate", "2015-03-02" },
                                { "license_ccurl", "http://creativecommons.org/licenses/by-sa/3.0/" },
                                { "shareurl", "https://www.jamendo.com/track/" + id },
                                { "audio", catalogue.url ("/files/" + id + ".wav") },
                                { "audiodownload", catalogue.url ("/files/" + id + "-full.wav") },
                                { "audiodownload_allowed", true },
                                { "album_image", catalogue.url ("/files/" + id + ".jpg") },
                                { "musicinfo", object ({ { "tags", object ({ { "genres", juce::Array<juce::var> { "house" } } }) } }) } }));
        return juce::JSON::toString (object ({ { "headers", object ({ { "status", "success" } }) }, { "results", list } }), true);
    }

    // Stores a client id before choosing the catalogue, because without one a Jamendo search sends
    // nothing. It works on the view, so makeView has to come first.
    void useJamendo()
    {
        settings().setValue ("jamendoClientID", "test-client");
        view->setPicker (1, true);
    }

    // Counts over the whole test so far, not since the last call; a count that stays the same
    // after an action shows that the action sent nothing to this path.
    int requestsTo (const juce::String& path) const
    {
        int n = 0;
        for (const auto& r : catalogue.requests())
            if (r.path() == path)
                ++n;
        return n;
    }

    // Finds an imported track by its full path, or gives null if the library doesn't hold it. The
    // pointer leads into the library's own list, so use it before anything adds or removes tracks.
    const Track* trackAt (const juce::File& file)
    {
        for (const auto& t : app->library.tracks)
            if (t.path == file.getFullPathName())
                return &t;
        return nullptr;
    }
};
} // namespace

TEST_F (FindMusicViewTest, SearchLogsAndMergesPages)
{
    ScopedStdoutCapture out;
    makeView();
    useJamendo();
    catalogue.server.setRoute ("/jamendo/v3.0/tracks/", HttpsRoute::text (jamendoPage ({ { "1", "One" }, { "2", "Two" } })));

    // The spaces around the word test the trimming: the log lines expected below name the query as
    // "deep".
    searchFor ("  deep   ");
    EXPECT_TRUE (view->searching);
    EXPECT_TRUE (view->isTimerRunning());
    ASSERT_TRUE (settle());
    ASSERT_EQ (view->results.size(), 2u);
    EXPECT_TRUE (view->status.isEmpty());
    EXPECT_TRUE (view->viewport.isVisible());
    // Two results make three rows: the last row is the one that loads the next page.
    EXPECT_EQ (view->resultsList.rows.size(), 3u);

    // The next page repeats one result: only the new one is appended.
    catalogue.server.setRoute ("/jamendo/v3.0/tracks/", HttpsRoute::text (jamendoPage ({ { "2", "Two" }, { "3", "Three" } })));
    // Clicks 5 px below the top of the last row, so the page is requested through the list's own
    // mouse handling and not by a direct call.
    view->resultsList.clickAt ({ 100.0f, (float) view->resultsList.rows.back().y + 5.0f });
    EXPECT_EQ (view->page, 2);
    ASSERT_TRUE (settle());
    ASSERT_EQ (view->results.size(), 3u);
    EXPECT_EQ (view->results[2].title, "Three");

    // A page of known results only adds nothing and says nothing.
    view->search (false);
    // The route still serves tracks 2 and 3, both already listed, so the merge by id has nothing
    // to append.
    ASSERT_TRUE (settle());
    EXPECT_EQ (view->results.size(), 3u);
    EXPECT_TRUE (view->status.isEmpty());

    // Nothing found, and an error.
    catalogue.server.setRoute ("/jamendo/v3.0/tracks/", HttpsRoute::text (jamendoPage ({})));
    searchFor ("nothing");
    ASSERT_TRUE (settle());
    EXPECT_EQ (view->status, juce::String::fromUTF8 ("Nothing found for \xe2\x80\x9cnothing\xe2\x80\x9d."));
    catalogue.server.setRoute ("/jamendo/v3.0/tracks/", HttpsRoute::text ("oops", 500));
    searchFor ("broken");
    ASSERT_TRUE (settle());
    EXPECT_TRUE (view->status.isNotEmpty());
    // The error must have its own text, so that a failing server isn't shown as a search without
    // matches.
    EXPECT_FALSE (view->status.startsWith ("Nothing found"));

    // The logged number is the size of each answer, not of the merged list. All three "deep" pages
    // held two tracks, so each logs 2, though the second added one result and the third none. A
    // failed search logs 0 and repeats the status text.
    const juce::StringArray expected {
        "Jamendo \"deep\": 2 results",
        "Jamendo \"deep\": 2 results",
        "Jamendo \"deep\": 2 results",
        "Jamendo \"nothing\": 0 results",
        "Jamendo \"broken\": 0 results (error: " + view->status + ")",
    };
    EXPECT_EQ (out.findLines(), expected);

    // A blank query does nothing at all, not even clearing the list.
    const auto sent = catalogue.requests().size();
    searchFor ("   ");
    EXPECT_FALSE (view->searching);
    EXPECT_EQ (catalogue.requests().size(), sent);
}

TEST_F (FindMusicViewTest, CatalogueSwitchDropsTheLateAnswer)
{
    makeView();
    useJamendo();
    auto slow = HttpsRoute::text (jamendoPage ({ { "1", "Late" } }));
    slow.delayMs = 2000;
    catalogue.server.setRoute ("/jamendo/v3.0/tracks/", slow);
    searchFor ("late");
    // Waits until the request has reached the server. If the switch came earlier, there might be
    // no late answer to drop and the test would prove nothing.
    ASSERT_TRUE (catalogue.server.waitForRequests (1));

    view->setPicker (0, true);
    EXPECT_FALSE (view->searching) << "the spinner goes with the old catalogue";
    EXPECT_EQ (settings().getValue ("findMusicSource"), "Internet Archive");
    // The list has to be checked after the old answer had its chance to arrive; right after the
    // switch it would be empty in any case.
    drain();
    EXPECT_TRUE (view->results.empty()) << "the late Jamendo answer was dropped";
    EXPECT_FALSE (view->viewport.isVisible());
}

// expand() works as a toggle: the first call fetches the item's files and keeps them in itemFiles
// under its id, the second removes them again. A new search has to discard both the stored files
// and an answer still on its way.
TEST_F (FindMusicViewTest, ItemsExpandAndANewSearchDropsTheAnswer)
{
    ScopedStdoutCapture out;
    catalogue.serveFixtures();
    makeView();
    searchFor ("night");
    ASSERT_TRUE (settle());
    ASSERT_GE (view->results.size(), 1u);
    // A copy, so it stays usable for the second expand() whatever the view does with its results.
    const auto item = view->results[0];
    ASSERT_TRUE (item.isItem);

    view->expand (item);
    // The id is set as soon as expand() returns, before the answer, so the row being loaded is
    // known at once.
    EXPECT_EQ (view->expandingId, "night_drive_ep");
    ASSERT_TRUE (settle());
    ASSERT_EQ (view->itemFiles.count ("night_drive_ep"), 1u);
    EXPECT_EQ (view->itemFiles["night_drive_ep"].size(), 6u);
    EXPECT_TRUE (out.findLines().contains ("item night_drive_ep: 6 tracks"));
    // Row 0 is the item itself; its files follow directly below as playable rows marked as
    // children.
    EXPECT_EQ (view->resultsList.rows[1].kind, FindMusicResults::Row::Kind::playable);
    EXPECT_TRUE (view->resultsList.rows[1].child);

    // A second call closes it without a request.
    const auto sent = catalogue.requests().size();
    view->expand (item);
    EXPECT_EQ (view->itemFiles.count ("night_drive_ep"), 0u);
    EXPECT_EQ (catalogue.requests().size(), sent);

    // Expanding, then searching again before the answer: the answer is dropped.
    auto slow = HttpsRoute::text (fixture ("archive-item.json"));
    slow.delayMs = 800;
    catalogue.server.setRoute ("/ia/metadata/night_drive_ep", slow);
    view->expand (view->results[0]);
    // The closing call sent nothing, so the total is still `sent` and the new metadata request is
    // number sent + 1. It must be on its way before the next search starts, or there is no answer
    // to drop.
    ASSERT_TRUE (catalogue.server.waitForRequests (sent + 1));
    searchFor ("night again");
    ASSERT_TRUE (settle());
    drain();
    EXPECT_TRUE (view->itemFiles.empty());
    // A dropped answer must not log either: had the slow one been applied, a fourth line would
    // stand here.
    EXPECT_EQ (out.findLines().size(), 3) << "two searches and one expansion were applied";
}

// Follows one preview through its states: loadingId while it downloads, then playingId once the
// player has the cached file, and neither after a stop. The cache file is named after the stream
// address, which is why a later press finds it again.
TEST_F (FindMusicViewTest, PreviewsPlayFromTheCache)
{
    ScopedStdoutCapture out;
    makeView();
    useJamendo();
    catalogue.server.setRoute ("/jamendo/v3.0/tracks/", HttpsRoute::text (jamendoPage ({ { "1", "One" }, { "2", "Two" } })));
    catalogue.server.setRoute ("/files/1.wav", binary (wavBytes()));
    searchFor ("tone");
    ASSERT_TRUE (settle());
    const auto first = view->results[0];

    view->toggleStream (first);
    EXPECT_EQ (view->loadingId, "1");
    ASSERT_TRUE (settle());
    EXPECT_EQ (view->playingId, "1");
    // The player is shared with the library, so online previews carry the prefix "online:" in the
    // player's id, while the view's own playingId holds the bare "1".
    EXPECT_EQ (app->preview.getCurrentId(), "online:1");
    EXPECT_EQ (requestsTo ("/files/1.wav"), 1);
    const auto cached = FindMusicView::previewCacheFolder().getChildFile (FindMusicView::previewCacheName (first.streamUrl));
    EXPECT_TRUE (cached.existsAsFile());
    EXPECT_EQ (cached.getParentDirectory(), temp / "Orvantis previews");
    EXPECT_EQ (lastLine (out), "preview One playing (" + cached.getFileName() + ", 1.0 s)");

    // A second press stops it; a third plays the cached file without a request.
    view->toggleStream (first);
    EXPECT_TRUE (view->playingId.isEmpty());
    EXPECT_TRUE (app->preview.getCurrentId().isEmpty());
    view->toggleStream (first);
    ASSERT_TRUE (settle());
    EXPECT_EQ (view->playingId, "1");
    // Still one request in total, the one from the first press: the third press was served from
    // the cache.
    EXPECT_EQ (requestsTo ("/files/1.wav"), 1);

    // The player stopping elsewhere clears the playing state on the next tick.
    app->preview.stop();
    // Nothing tells the view directly that the player stopped. Its timer notices, clears playingId
    // and then stops as well, so both conditions are awaited together.
    ASSERT_TRUE (pumpMessagesUntil ([this] { return view->playingId.isEmpty() && ! view->isTimerRunning(); }));
}

TEST_F (FindMusicViewTest, PreviewFailures)
{
    ScopedStdoutCapture out;
    makeView();
    useJamendo();
    catalogue.server.setRoute ("/jamendo/v3.0/tracks/", HttpsRoute::text (jamendoPage ({ { "1", "One" } })));
    searchFor ("tone");
    ASSERT_TRUE (settle());

    // An M4A preview downloads but this computer has no decoder for it.
    auto m4a = view->results[0];
    m4a.id = "m4a";
    m4a.streamUrl = catalogue.url ("/files/preview.m4a?x=1");
    // The body is a readable WAV and the download succeeds, so the failure comes from the .m4a
    // name. That extension is taken from the address without its query "?x=1".
    catalogue.server.setRoute ("/files/preview.m4a", binary (wavBytes()));
    view->toggleStream (m4a);
    ASSERT_TRUE (settle());
    EXPECT_TRUE (view->playingId.isEmpty());
    EXPECT_EQ (view->status, "Couldn't play the preview of One on this computer.");
    EXPECT_TRUE (lastLine (out).startsWith ("preview One failed ("));
    EXPECT_TRUE (lastLine (out).contains (".m4a, 0.0 s)"));

    // A download that fails.
    auto missing = view->results[0];
    missing.id = "missing";
    missing.streamUrl = catalogue.url ("/files/none.wav");
    catalogue.server.setRoute ("/files/none.wav", HttpsRoute::text ("", 404));
    view->toggleStream (missing);
    ASSERT_TRUE (settle());
    // A failed download reads "Couldn't preview", a file that arrived but won't play reads
    // "Couldn't play the preview of"; the two cases stay apart for the user.
    EXPECT_TRUE (view->status.startsWith ("Couldn't preview One: ")) << view->status;

    // No stream address: nothing happens.
    auto silent = view->results[0];
    silent.id = "silent";
    silent.streamUrl = {};
    view->toggleStream (silent);
    EXPECT_TRUE (view->loadingId.isEmpty());
}

TEST_F (FindMusicViewTest, PreviewCacheNames)
{
    // The extension comes from the path alone, in lower case, with the query and the fragment left
    // out. A path without an extension, or with one that isn't audio such as .php, falls back to
    // mp3.
    const struct { const char* url; const char* extension; } cases[] = {
        { "https://a.example/x/song.M4A?token=1", "m4a" },
        { "https://a.example/stream.php?id=3", "mp3" },
        { "https://a.example/x/track.flac", "flac" },
        { "https://a.example/x/noext", "mp3" },
        { "https://a.example/x/take.ogg#t=1", "ogg" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.url);
        EXPECT_EQ (FindMusicView::previewCacheName (c.url).fromLastOccurrenceOf (".", false, false), c.extension);
    }
    // h = h × 101 + code point, as hexadecimal without leading zeros.
    EXPECT_EQ (FindMusicView::previewCacheName ("A"), "41.mp3");
    // Traced: h starts at 0, "A" makes it 65, then "B" makes it 65 × 101 + 66 = 6631, which is
    // 19e7 in hexadecimal, so the name is 19e7.mp3.
    EXPECT_EQ (FindMusicView::previewCacheName ("AB"), juce::String::toHexString ((juce::int64) (65 * 101 + 66)) + ".mp3");
    // Without characters h stays at its start value, which is written as a single 0.
    EXPECT_EQ (FindMusicView::previewCacheName (""), "0.mp3");
    // Long addresses wrap modulo 2^64 instead of overflowing into nonsense.
    const auto name = FindMusicView::previewCacheName (juce::String::repeatedString ("z", 400));
    // A 64-bit value has at most 16 hexadecimal digits, however long the address is.
    EXPECT_LE (name.upToFirstOccurrenceOf (".", false, false).length(), 16);
}

TEST_F (FindMusicViewTest, PreviewCacheFolderIsPrivate)
{
    // A name taken in the shared temporary folder by a link is passed over.
    const auto shared = temp / "Orvantis previews";
    const auto elsewhere = temp / "elsewhere";
    ASSERT_TRUE (elsewhere.createDirectory());
    // The link leads to a real directory, so a plain test for an existing directory would accept
    // it; only a look at the link itself tells them apart.
    ASSERT_TRUE (elsewhere.createSymbolicLink (shared, true));
    const auto folder = FindMusicView::previewCacheFolder();
    EXPECT_EQ (folder, (temp / "cache").getChildFile ("Orvantis").getChildFile ("previews"));
    struct stat info {};
    ASSERT_EQ (::stat (folder.getFullPathName().toRawUTF8(), &info), 0);
    // The mask drops the file type bits from st_mode and leaves the permissions; 0700 lets only
    // the owner read, write and enter.
    EXPECT_EQ (info.st_mode & 0777, 0700u);

    // Our own folder is used, and tightened to 0700.
    ASSERT_TRUE (shared.deleteFile());
    ASSERT_TRUE (shared.createDirectory());
    ::chmod (shared.getFullPathName().toRawUTF8(), 0755);
    EXPECT_EQ (FindMusicView::previewCacheFolder(), shared);
    ASSERT_EQ (::stat (shared.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0700u);

    // Old previews go at start, recent ones stay.
    const auto old = shared.getChildFile ("1.mp3"), recent = shared.getChildFile ("2.mp3");
    old.replaceWithText ("x");
    recent.replaceWithText ("y");
    old.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::days (31));
    // The file's age has to be set before this, because the clean-up runs when the view starts.
    // The test shows that 31 days is too old and a new file is not; it doesn't fix the exact
    // limit.
    makeView();
    drain();
    EXPECT_FALSE (old.exists());
    EXPECT_TRUE (recent.exists());
}

TEST_F (FindMusicViewTest, ImportWritesTheTrackOnce)
{
    ScopedStdoutCapture out;
    AnalyticsCapture statistics (app->settings());
    makeView();
    useJamendo();
    catalogue.server.setRoute ("/jamendo/v3.0/tracks/", HttpsRoute::text (jamendoPage ({ { "1", "Sunrise: Run" } })));
    // The import fetches the full download address; /files/1.wav has no route here, as that is the
    // preview.
    catalogue.server.setRoute ("/files/1-full.wav", binary (wavBytes()));
    catalogue.server.setRoute ("/files/1.jpg", binary (jpegBytes()));
    searchFor ("sunrise");
    ASSERT_TRUE (settle());
    auto r = view->results[0];
    r.format = "wav";  // Jamendo files are MP3; this one is served as WAV

    view->importTrack (r);
    // The id is in `importing` at once and moves to `imported` when the file is in the library.
    // These two sets are what keeps a track from being imported twice.
    EXPECT_EQ (view->importing.count ("1"), 1u);
    ASSERT_TRUE (settle());
    EXPECT_EQ (view->imported.count ("1"), 1u);
    // The path is built from the catalogue, the artist, the title and the format. The colon in
    // "Sunrise: Run" becomes a hyphen in the file name only; the library keeps the title as it
    // was.
    const auto file = (temp / "Downloads").getChildFile ("Jamendo").getChildFile ("Lumen - Sunrise- Run.wav");
    ASSERT_TRUE (file.existsAsFile());
    const auto* track = trackAt (file);
    ASSERT_NE (track, nullptr);
    EXPECT_EQ (track->title, "Sunrise: Run");
    EXPECT_EQ (track->artist, "Lumen");
    EXPECT_EQ (track->album, "Mornings");
    EXPECT_EQ (track->genre, "house");
    // Derived values: the year is cut from the release date 2015-03-02, and the licence name is
    // made from the address part by-sa/3.0.
    EXPECT_EQ (track->year, 2015);
    EXPECT_EQ (track->license, "CC BY-SA 3.0");
    EXPECT_EQ (track->sourceURL, "https://www.jamendo.com/track/1");
    // The cover is stored under the track's own id, so it can be found from the track alone.
    const auto cover = Library::artworkFile (track->id);
    EXPECT_EQ (cover.getFileName(), track->id + ".jpg");
    EXPECT_EQ (cover.getParentDirectory().getFileName(), "Artwork");
    EXPECT_EQ (lastLine (out), "imported " + file.getFullPathName() + " licence=CC BY-SA 3.0 source=https://www.jamendo.com/track/1 artwork=yes");

    // Once imported, a second import sends nothing.
    const auto sent = catalogue.requests().size();
    view->importTrack (r);
    EXPECT_TRUE (view->importing.empty());
    drain();
    EXPECT_EQ (catalogue.requests().size(), sent);

    // Events are read only after a successful sync, so that the count below doesn't miss one still
    // under way.
    ASSERT_TRUE (statistics.sync());
    const auto events = statistics.events();
    int imports = 0;
    for (const auto& e : events)
        if (e.name == "find_music_import")
        {
            ++imports;
            EXPECT_EQ (e.params["source"].toString(), "Jamendo");
            EXPECT_EQ ((int) e.params["preview"], 0);
        }
    // One event for two importTrack calls: the refused second call isn't counted as an import.
    EXPECT_EQ (imports, 1);
}

TEST_F (FindMusicViewTest, StorePreviewImport)
{
    makeView();
    const auto page = juce::JSON::toString (object ({ { "data", juce::Array<juce::var> { object ({
        { "id", 31 }, { "readable", true }, { "title", "Harder" }, { "duration", 224 }, { "type", "track" },
        { "link", "https://www.deezer.com/track/31" }, { "preview", catalogue.url ("/files/31.mp3") },
        { "artist", object ({ { "name", "Duo" } }) }, { "album", object ({ { "title", "Discovery" } }) } }) } } }));
    catalogue.server.setRoute ("/deezer/search", HttpsRoute::text (page));
    // WAV bytes under an .mp3 name; the test expects the import to accept them and keep the name.
    catalogue.server.setRoute ("/files/31.mp3", binary (wavBytes (0.2)));
    view->setPicker (3, true);
    searchFor ("harder");
    ASSERT_TRUE (settle());
    ASSERT_EQ (view->results.size(), 1u);

    view->importPreview (view->results[0]);
    ASSERT_TRUE (settle());
    const auto file = (temp / "Downloads").getChildFile ("Deezer").getChildFile ("Duo - Harder (preview).mp3");
    ASSERT_TRUE (file.existsAsFile());
    const auto* track = trackAt (file);
    ASSERT_NE (track, nullptr);
    // The suffix goes into the library title as well as the file name, so the short excerpt can't
    // be mistaken for the full track.
    EXPECT_EQ (track->title, "Harder (preview)");
    EXPECT_EQ (track->license, "Deezer preview (30 seconds)");
    EXPECT_EQ (track->sourceURL, "https://www.deezer.com/track/31");
    EXPECT_EQ (view->imported.count (view->results[0].id), 1u) << "a preview import and a full one exclude each other";
}

TEST_F (FindMusicViewTest, FailedImportsAreNotMarkedInLibrary)
{
    ScopedStdoutCapture out;
    makeView();
    auto archive = result (OnlineTrack::Source::InternetArchive, "zip-only", "Bundle");
    archive.downloadUrl = catalogue.url ("/files/bundle.zip");
    archive.format = "zip";
    catalogue.server.setRoute ("/files/bundle.zip", HttpsRoute::text ("PK not audio"));

    view->importTrack (archive);
    ASSERT_TRUE (settle());
    // The id stays out of `imported`, so the same track can be tried again.
    EXPECT_EQ (view->imported.count ("zip-only"), 0u);
    EXPECT_EQ (view->status, "Couldn't import Bundle: the file isn't audio the library can read.");
    EXPECT_TRUE (((temp / "Downloads").getChildFile ("Internet Archive").getChildFile ("Lumen - Bundle.zip")).existsAsFile()) << "the file is kept";
    EXPECT_TRUE (app->library.tracks.empty());

    // A download the catalogue refuses.
    auto refused = archive;
    // Imports are tracked by id, so a new one keeps this case apart from the one above.
    refused.id = "gone";
    refused.title = "Gone";
    refused.downloadUrl = catalogue.url ("/files/gone.mp3");
    catalogue.server.setRoute ("/files/gone.mp3", HttpsRoute::text ("", 404));
    view->importTrack (refused);
    ASSERT_TRUE (settle());
    EXPECT_TRUE (view->status.startsWith ("Couldn't import Gone: ")) << view->status;
    EXPECT_TRUE (lastLine (out).startsWith ("import FAILED Gone: "));
}

TEST_F (FindMusicViewTest, HidingStopsOnlyOnlinePreviews)
{
    makeView();
    ScopedTempFolder audio { "orvantis-findmusic-audio" };
    const auto wav = audio / "library.wav";
    const auto bytes = wavBytes();
    ASSERT_TRUE (wav.replaceWithData (bytes.getData(), bytes.getSize()));

    // JUCE reports a visibility change only when the state really changes, so the view has to be
    // shown before hiding it can have an effect.
    view->setVisible (true);
    app->preview.play ("LIBRARY-TRACK", wav, 0.0);
    view->setVisible (false);
    EXPECT_EQ (app->preview.getCurrentId(), "LIBRARY-TRACK");

    view->setVisible (true);
    app->preview.play ("online:1", wav, 0.0);
    // Set by hand because the preview was started on the player directly and not through
    // toggleStream, which would have set it.
    view->playingId = "1";
    view->setVisible (false);
    EXPECT_TRUE (app->preview.getCurrentId().isEmpty());
    EXPECT_TRUE (view->playingId.isEmpty());
}

TEST_F (FindMusicViewTest, LinksGoOnlyToHttpsThroughTheOpener)
{
    // A stand-in xdg-open on the search path records what it was given.
    ScopedTempFolder bin { "orvantis-bin" };
    const auto log = bin / "opened.txt";
    const auto script = bin / "xdg-open";
    // The line ending is passed explicitly because replaceWithText writes CR LF by default, which
    // would break the "#!/bin/sh" line. Each call appends its first argument as one line, so the
    // number of lines is the number of opened links.
    script.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log.getFullPathName() + "'\n", false, false, "\n");
    ASSERT_TRUE (script.setExecutePermission (true));
    // The folder goes in front, so this script is found before a real xdg-open; the rest of the
    // path stays for other programs.
    ScopedEnv path ("PATH", bin.folder().getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", {}));

    makeView();
    view->setPicker (5, true);
    EXPECT_EQ (view->searchButton.text, "Open FMA");
    EXPECT_TRUE (view->fmaPanel.isVisible());
    // For this catalogue a search opens the web site instead of asking a server; with an empty box
    // it opens the start page.
    searchFor ("lo-fi (live) & more");
    searchFor ("");
    view->openLink ("javascript:alert(1)");
    EXPECT_EQ (view->status, "Couldn't open this link.");

    // The opener runs as a separate process, so the log fills some time after the calls return.
    ASSERT_TRUE (waitUntil ([&] { juce::StringArray l; l.addLines (log.loadFileAsString()); l.removeEmptyStrings(); return l.size() >= 2; }));
    juce::StringArray opened;
    opened.addLines (log.loadFileAsString());
    opened.removeEmptyStrings();
    opened.sort (false);  // the two openers run side by side
    // The start page's address is the beginning of the search address, so it sorts first whichever
    // opener finished first.
    EXPECT_EQ (opened.joinIntoString ("\n"), "https://freemusicarchive.org/\n"
                                               "https://freemusicarchive.org/search?quicksearch=lo-fi%20%28live%29%20%26%20more");
    EXPECT_TRUE (view->results.empty());
    EXPECT_FALSE (view->searching);
}

TEST_F (FindMusicViewTest, IdleViewHasNoTimer)
{
    makeView();
    EXPECT_FALSE (view->isTimerRunning());
    // The condition is never true, so messages are pumped for the full 150 ms and a timer left
    // running would have time to tick.
    pumpMessagesUntil ([] { return false; }, std::chrono::milliseconds (150));
    EXPECT_EQ (view->timerTicks, 0);

    // A search runs the timer only until its answer has arrived.
    catalogue.serveFixtures();
    searchFor ("night");
    EXPECT_TRUE (view->isTimerRunning());
    ASSERT_TRUE (settle());
    ASSERT_TRUE (pumpMessagesUntil ([this] { return ! view->isTimerRunning(); }));
    // Taken only once the timer has stopped; a tick after this point would mean that it was
    // started again without a reason.
    const int ticks = view->timerTicks;
    pumpMessagesUntil ([] { return false; }, std::chrono::milliseconds (150));
    EXPECT_EQ (view->timerTicks, ticks);
}

TEST_F (FindMusicViewTest, DestructionCancelsRequestsInFlight)
{
    makeView();
    catalogue.serveFixtures();
    HttpsRoute stall;
    stall.stall = true;
    catalogue.server.setRoute ("/ia/advancedsearch.php", stall);
    searchFor ("never");
    // The request must be in flight before the view goes, or the test would only measure the
    // removal of a job that had not begun.
    ASSERT_TRUE (catalogue.server.waitForRequests (1));

    // Without a cancel the job would hold its thread for the 20 s request
    // time-out and the pool would kill it after 3 s.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    view.reset();
    // Two seconds lies below both the 3 s after which the pool gives up and the 20 s time-out, so
    // neither of them can make this pass.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 2000.0);
}

TEST_F (FindMusicViewTest, StoredPickerNames)
{
    // Names are matched in full: "BBC" alone is unknown and, like an empty setting, falls back to
    // the first entry.
    const struct { const char* stored; int picker; } cases[] = {
        { "Internet Archive", 0 }, { "Jamendo", 1 }, { "Apple Music", 2 }, { "Deezer", 3 },
        { "BBC Sound Effects", 4 }, { "Free Music Archive", 5 }, { "BBC", 0 }, { "", 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        settings().setValue ("findMusicSource", c.stored);
        // The setting is read when the view is made, so each case stores its name first and then
        // makes a new view.
        makeView();
        EXPECT_EQ (view->picker, c.picker);
        EXPECT_EQ (view->sourcePicker.selected, c.picker);
        EXPECT_EQ (settings().getValue ("findMusicSource"), c.stored) << "reading does not store";
    }
    // Calls the picker's handler as a user's choice would; unlike reading at the start, this does
    // store the name.
    view->sourcePicker.onChange (4);
    EXPECT_EQ (settings().getValue ("findMusicSource"), "BBC Sound Effects");
    // Deezer and BBC Sound Effects stand in opposite order in the picker and in the source
    // numbering, so an index must go through sourceOfPicker and can't be used as a source
    // directly.
    EXPECT_EQ (FindMusicView::sourceOfPicker (3), 4);
    EXPECT_EQ (FindMusicView::sourceOfPicker (4), 3);
    // An index past the end is limited to the last entry, 5.
    view->setPicker (9, false);
    EXPECT_EQ (view->picker, 5);
}

TEST_F (FindMusicViewTest, PanelsFollowTheSettings)
{
    makeView();
    view->setPicker (1, true);
    EXPECT_TRUE (view->jamendoPanel.isVisible());
    searchFor ("x");
    EXPECT_FALSE (view->searching) << "no client id: nothing is sent";

    // Typing an id and leaving the field stores it, trimmed.
    view->jamendoPanel.clientIdField.setText ("  abc  ", false);
    // setText was told not to notify, so it is this callback that stores the id.
    view->jamendoPanel.clientIdField.onFocusLost();
    EXPECT_EQ (settings().getValue ("jamendoClientID"), "abc");
    EXPECT_FALSE (view->jamendoPanel.isVisible());
    settings().setValue ("jamendoClientID", "");
    EXPECT_TRUE (pumpMessagesUntil ([this] { return view->jamendoPanel.isVisible(); }))
        << "a change in the Settings sheet reaches the view";

    // Agreeing with an empty box stores the agreement and does not search.
    view->setPicker (4, true);
    EXPECT_TRUE (view->bbcPanel.isVisible());
    view->searchBox.setText ("", false);
    // triggerClick only posts the click, so messages have to be pumped before its effect can be
    // seen.
    view->bbcPanel.agreeButton.triggerClick();
    pumpMessagesUntil ([this] { return ! view->bbcPanel.isVisible(); });
    EXPECT_TRUE (settings().getBoolValue ("bbcLicenceAccepted", false));
    EXPECT_FALSE (view->searching);
}

TEST (FindMusicDownloads, RootFollowsTheEnvironment)
{
    ScopedTempFolder home { "orvantis-home" };
    ScopedEnv music ("XDG_MUSIC_DIR", (home / "Musik").getFullPathName());
    {
        ScopedEnv downloads ("ORVANTIS_DOWNLOADS", (home / "Here").getFullPathName());
        EXPECT_EQ (FindMusicView::downloadsRoot(), home / "Here");
    }
    {
        // An empty variable counts as not set, so the music folder decides and Orvantis/Downloads
        // is added below it.
        ScopedEnv downloads ("ORVANTIS_DOWNLOADS", "");
        EXPECT_EQ (FindMusicView::downloadsRoot(), (home / "Musik").getChildFile ("Orvantis").getChildFile ("Downloads"));
        EXPECT_FALSE ((home / "Musik").exists()) << "nothing is created";
    }
}

TEST (FindMusicLinks, FmaSearchIsFullyEncoded)
{
    EXPECT_EQ (FindMusicView::fmaSearchURL ("  "), "https://freemusicarchive.org/");
    // Encoding works on UTF-8 bytes: é is C3 A9 and becomes %C3%A9. The space becomes %20 and not
    // a plus sign, and the brackets are encoded too.
    EXPECT_EQ (FindMusicView::fmaSearchURL (juce::String::fromUTF8 ("Caf\xc3\xa9 (edit)")), "https://freemusicarchive.org/search?quicksearch=Caf%C3%A9%20%28edit%29");
    // Quotes, a backtick, a dollar sign and separators go into the query, and the address built
    // from them must still pass the opener's own check.
    EXPECT_TRUE (orvantis::isOpenableURL (FindMusicView::fmaSearchURL ("a'b\"c$(d)`e;f|g<h>i")));
}

} // namespace orvantis::test
