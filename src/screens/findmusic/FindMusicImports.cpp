// Previews and imports of catalogue results: the jobs that download them and
// what their results do on the message thread.

#include "screens/findmusic/FindMusicView.h"

#include "app/Analytics.h"
#include "online/OnlineMusic.h"
#include "ui/ArtworkCache.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using orvantis::OnlineTrack;
namespace OnlineMusic = orvantis::OnlineMusic;

// About 30 ticks a second.
constexpr int timerMs = 33;
// 8 * 1024 * 1024 bytes.
constexpr juce::int64 previewLimitBytes = 8388608;
constexpr int coverTimeoutMs = 15000;
constexpr double previewMaxAgeDays = 30.0;

juce::String errorText (const std::exception& e)
{
    // The app's own error type carries a ready message; for other exceptions the what() text is
    // read as UTF-8.
    if (const auto* online = dynamic_cast<const orvantis::OnlineMusicError*> (&e))
        return online->message();
    return juce::String::fromUTF8 (e.what());
}

/** The lower-cased text after the last "." of the address's last path segment
    (query and fragment left out); the whole segment when it has no dot. */
juce::String extensionOf (const juce::String& url)
{
    // For example "a/Song.MP3?x=1" gives "mp3". The query goes first, since a slash or dot inside
    // it would be taken for the file name's. Both callers compare the result with a list of known
    // formats, so an odd ending leads to their default.
    auto path = url.upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false);
    if (path.contains ("://"))
        path = path.fromFirstOccurrenceOf ("://", false, false);
    const auto name = path.fromLastOccurrenceOf ("/", false, false);
    return name.fromLastOccurrenceOf (".", false, false).toLowerCase();
}

/** A folder this account alone owns and may use: a real directory (not a
    symbolic link), owned by the current user, with no access for others. It is
    made with mode 0700 when missing; an existing one of ours is tightened to 0700. */
bool privateFolder (const juce::File& folder)
{
    const auto path = folder.getFullPathName();
    const auto parent = folder.getParentDirectory();
    if (! parent.isDirectory() && ! parent.createDirectory())
        return false;
    // Creating comes first and looking afterwards, so there is no gap between a check and the
    // mkdir. EEXIST is returned for a file or a link as well, which is why the entry is examined
    // next.
    if (::mkdir (path.toRawUTF8(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info {};
    // lstat describes the entry itself. stat would follow a link and report the folder behind it,
    // and the directory test would then pass.
    if (::lstat (path.toRawUTF8(), &info) != 0)
        return false;
    if (! S_ISDIR (info.st_mode) || info.st_uid != ::geteuid())
        return false;
    // Done last, once the folder is known to be ours. Mode 0755 leaves 055 under the mask and is
    // tightened; 0700 leaves 0 and is not touched.
    if ((info.st_mode & 077) != 0 && ::chmod (path.toRawUTF8(), 0700) != 0)
        return false;
    return true;
}
} // namespace

//==============================================================================
struct FindMusicView::PreviewAnswer
{
    // Filled on a pool thread and then handed to the message thread. An empty error means that the
    // file is there.
    OnlineTrack result;
    juce::File file;
    juce::String error;
};

// Travels like PreviewAnswer, with the artwork's bytes added. An empty cover is allowed and leaves
// the track's artwork alone.
struct FindMusicView::ImportAnswer
{
    OnlineTrack result;
    juce::File file;
    juce::String error;
    juce::MemoryBlock cover;
};

//==============================================================================
juce::File FindMusicView::previewCacheFolder()
{
    // A shared temporary folder lets anyone create "Orvantis previews" first, as a
    // link into another account's files or a folder whose previews they control;
    // such a folder is passed over for the private cache in the home folder.
    const auto shared = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Orvantis previews");
    if (privateFolder (shared))
        return shared;

    auto cacheHome = juce::SystemStats::getEnvironmentVariable ("XDG_CACHE_HOME", {});
    // A relative XDG_CACHE_HOME is ignored. JUCE counts a path starting with "~" as absolute, so
    // that case is ruled out separately.
    const auto base = juce::File::isAbsolutePath (cacheHome) && ! cacheHome.startsWithChar ('~')
                          ? juce::File (cacheHome)
                          : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".cache");
    const auto own = base.getChildFile ("Orvantis").getChildFile ("previews");
    privateFolder (own);
    return own;
}

juce::String FindMusicView::previewCacheName (const juce::String& streamUrl)
{
    // The same address gives the same name, which is how a later preview finds the cached file.
    // The sum wraps at 64 bits, which does no harm to a hash. "ab" gives 97 * 101 + 98 = 9895, hex
    // 26a7, so the name is "26a7.mp3".
    juce::uint64 hash = 0;
    for (auto p = streamUrl.getCharPointer(); ! p.isEmpty();)
        hash = hash * 101u + (juce::uint64) p.getAndAdvance();

    juce::String hex;
    // Runs at least once, so a hash of 0 becomes "0" and not an empty name. Digits come off the
    // low end and are put in front.
    do
    {
        hex = juce::String::charToString ("0123456789abcdef"[hash & 15u]) + hex;
        hash >>= 4;
    } while (hash != 0);

    auto extension = extensionOf (streamUrl);
    if (! juce::StringArray { "mp3", "m4a", "wav", "flac", "aiff", "aif", "ogg" }.contains (extension))
        extension = "mp3";
    return hex + "." + extension;
}

void FindMusicView::prunePreviewCache (const juce::File& folder)
{
    // Age counts from the file's last modification; playing a cached preview does not renew it.
    // Sub-folders are not entered.
    const auto cutoff = juce::Time::getCurrentTime() - juce::RelativeTime::days (previewMaxAgeDays);
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles,
                                                            juce::File::FollowSymlinks::no))
        if (entry.getModificationTime() < cutoff)
            entry.getFile().deleteFile();
}

//==============================================================================
void FindMusicView::toggleStream (const OnlineTrack& result)
{
    auto& player = appState.preview;
    // A second click on the same result stops it, whether it is playing or still loading.
    if (playingId == result.id || loadingId == result.id)
    {
        // The player may have gone on to something else since, and that must not be stopped here.
        if (player.getCurrentId() == "online:" + result.id)
            player.stop();
        // This also calls off a running download: its answer no longer matches loadingId, so
        // previewArrived drops it. The job itself goes on, and its file can serve the next click.
        loadingId.clear();
        playingId.clear();
        resultsList.repaint();
        return;
    }
    if (result.streamUrl.isEmpty())
        return;

    if (player.getCurrentId().isNotEmpty() && player.getTransport().isPlaying())
        player.stop();
    playingId.clear();
    loadingId = result.id;
    startTimer (timerMs);
    resultsList.repaint();

    // The job must not touch the view, which may be destroyed while it runs. It only carries the
    // pointer along, and the pointer is used on the message thread after the shared alive flag has
    // been checked. The result is copied in for the same reason.
    pool.addJob ([view = this, result, token = alive]
    {
        PreviewAnswer answer;
        answer.result = result;
        try
        {
            answer.file = previewCacheFolder().getChildFile (previewCacheName (result.streamUrl));
            // A file already there is taken as the preview and nothing is downloaded.
            if (! answer.file.existsAsFile())
                OnlineMusic::download (result.streamUrl, answer.file, previewLimitBytes, [token] { return ! token->load(); });
        }
        catch (const std::exception& e)
        {
            answer.error = errorText (e);
        }
        juce::MessageManager::callAsync ([view, token, answer = std::move (answer)]
        {
            if (token->load())
                view->previewArrived (answer);
        });
    });
}

void FindMusicView::previewArrived (const PreviewAnswer& answer)
{
    const auto& r = answer.result;
    if (loadingId != r.id)
        return;  // stopped, or another preview started meanwhile
    loadingId.clear();

    if (answer.error.isNotEmpty())
    {
        status = "Couldn't preview " + r.title + ": " + answer.error;
        resized();
        repaint();
        return;
    }

    auto& player = appState.preview;
    player.play ("online:" + r.id, answer.file, 0.0);
    // Whether playing worked is seen from the player having taken this id.
    const bool playing = player.getCurrentId() == "online:" + r.id;
    if (playing)
        playingId = r.id;
    else
        status = "Couldn't play the preview of " + r.title + " on this computer.";

    const double seconds = playing ? player.getTransport().getLengthInSeconds() : 0.0;
    findMusicLog ("preview " + r.title + (playing ? " playing" : " failed") + " (" + answer.file.getFileName() + ", "
                  + juce::String (seconds, 1) + " s)");

    startTimer (timerMs);
    resized();
    repaint();
}

//==============================================================================
void FindMusicView::importTrack (const OnlineTrack& result)
{
    // After a failure the id is in neither set, so the import can be tried again.
    if (importing.count (result.id) > 0 || imported.count (result.id) > 0)
        return;

    juce::NamedValueSet parameters;
    parameters.set ("source", OnlineMusic::sourceName (result.source));
    // The title's ending is what marks a preview here, so it must match the text importPreview
    // appends.
    parameters.set ("preview", result.title.endsWith (" (preview)") ? 1 : 0);
    Analytics::event ("find_music_import", parameters);

    // Entered before the job is queued, so a second click is refused from this moment on.
    importing.insert (result.id);
    startTimer (timerMs);
    resultsList.repaint();

    // Worked out here because the job may not use the view.
    const auto folder = downloadsRoot().getChildFile (OnlineMusic::sourceName (result.source));
    pool.addJob ([view = this, result, folder, token = alive]
    {
        ImportAnswer answer;
        answer.result = result;
        // Turns true once the view's alive flag is cleared, so that a long download need not run
        // to its end.
        const auto cancelled = [token] { return ! token->load(); };
        try
        {
            answer.file = OnlineMusic::downloadTrack (result, folder, cancelled);
            answer.cover = OnlineMusic::fetchData (result.artworkUrl, coverTimeoutMs, cancelled);
        }
        catch (const std::exception& e)
        {
            answer.error = errorText (e);
        }
        juce::MessageManager::callAsync ([view, token, answer = std::move (answer)]
        {
            if (token->load())
                view->importArrived (answer);
        });
    });
}

void FindMusicView::importArrived (const ImportAnswer& answer)
{
    const auto& r = answer.result;
    // Removed for success and failure alike; otherwise a failed import would block every later
    // try.
    importing.erase (r.id);

    auto fail = [this, &r] (const juce::String& why)
    {
        status = "Couldn't import " + r.title + ": " + why;
        findMusicLog ("import FAILED " + r.title + ": " + why);
    };

    if (answer.error.isNotEmpty())
    {
        fail (answer.error);
    }
    else
    {
        auto& library = appState.library;
        library.importFiles ({ answer.file });
        const auto path = answer.file.getFullPathName();
        orvantis::Track* track = nullptr;
        // Whether the library took the file is judged by finding its path among the tracks. The
        // pointer leads into library.tracks, so the list must not change while it is in use.
        for (auto& t : library.tracks)
            if (t.path == path)
                track = &t;

        if (track == nullptr)
        {
            // The library does not take the file as audio: say so and keep the
            // file, and let the user try again rather than showing "In library".
            fail ("the file isn't audio the library can read.");
        }
        else
        {
            // The catalogue's title always wins, and its artist when it has one. Album, genre and
            // year only fill gaps in what the library read: a track with year 1999 keeps it even
            // if the catalogue says 2005, and 0 counts as no year.
            track->title = r.title;
            if (r.artist.isNotEmpty())
                track->artist = r.artist;
            if (track->album.isEmpty())
                track->album = r.album;
            if (track->genre.isEmpty())
                track->genre = r.genre;
            if (track->year == 0)
                track->year = r.year;
            track->license = r.licenceName;
            track->sourceURL = r.pageUrl.isNotEmpty() ? r.pageUrl : r.downloadUrl;
            const auto id = track->id;
            // Only newly saved artwork makes the cached picture outdated. The cache is not created
            // just to forget something.
            if (! answer.cover.isEmpty() && orvantis::Library::saveArtwork (id, answer.cover, false))
                if (auto* cache = ArtworkCache::getInstanceWithoutCreating())
                    cache->forget (id);

            const auto line = "imported " + path + " licence=" + track->license + " source=" + track->sourceURL
                              + " artwork=" + (orvantis::Library::artworkFile (id) != juce::File() ? "yes" : "no");
            // Comes after the fields and artwork are set, so listeners see the finished track. The
            // log line is put together beforehand, and track is not used after this call.
            library.changed();
            findMusicLog (line);
            imported.insert (r.id);
        }
    }

    resized();
    repaint();
}

void FindMusicView::importPreview (const OnlineTrack& result)
{
    if (result.streamUrl.isEmpty())
        return;

    // The stream address takes the place of the download address, so importTrack fetches the clip
    // by its normal path. The id stays the same, so once a preview is imported, importTrack
    // refuses the full track of that result too.
    auto copy = result;
    copy.downloadUrl = result.streamUrl;
    // An address whose last segment is just "preview" yields "preview", which is not in the list,
    // and so becomes "m4a".
    auto format = extensionOf (result.streamUrl);
    if (! juce::StringArray { "m4a", "mp3", "aac", "wav" }.contains (format))
        format = "m4a";
    copy.format = format;
    copy.title = result.title + " (preview)";
    copy.licenceName = OnlineMusic::sourceName (result.source) + " preview (30 seconds)";
    importTrack (copy);
}
