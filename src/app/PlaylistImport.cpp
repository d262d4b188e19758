// The import command: audio files and folders go to the library's file import;
// M3U/M3U8 playlists, rekordbox collections and Serato library folders become
// mixes, and a rekordbox collection also hands over grids, keys, cues and tags.

#include "app/AppState.h"

#include "app/Analytics.h"
#include "library/TrackId.h"
#include "mix/Interop.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>

namespace Interop = orvantis::Interop;

std::function<void (const juce::String&)> AppState::importedPresenter;

namespace
{
// The file an entry names when it is an absolute or home-relative path; anything
// else (a drive path, a relative path no reader resolved) names nothing here.
std::optional<juce::File> fileOfEntry (const juce::String& entry)
{
    if (! entry.startsWithChar ('/') && ! entry.startsWithChar ('~'))
        return std::nullopt;
    return juce::File (entry);
}

// Only regular files (symbolic links followed): a folder, a device or a FIFO
// passes JUCE's existsAsFile, and reading a FIFO would block an analysis thread
// for good.
bool isRegularFile (const juce::File& file)
{
    struct stat info {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

void recordImport (const char* from, int lists)
{
    juce::NamedValueSet parameters;
    parameters.set ("from", juce::String (from));
    parameters.set ("lists", lists);
    Analytics::event ("import_library", parameters);
}

// Full path -> index into library.tracks, for the tracks as they are now.
std::unordered_map<juce::String, size_t> tracksByPath (const orvantis::Library& library)
{
    std::unordered_map<juce::String, size_t> byPath;
    byPath.reserve (library.tracks.size());
    for (size_t i = 0; i < library.tracks.size(); ++i)
        byPath.emplace (library.tracks[i].path, i);  // the first track of a path wins
    return byPath;
}

/** Turns playlists into mixes named prefix + playlist name, each holding the
    playlist's existing files in order (duplicates kept). A playlist without
    any existing file makes no mix. The library is saved and announced once at
    the end, also when no mix was made. Returns the number of mixes made. */
int makeMixes (orvantis::Library& library, const std::vector<Interop::Playlist>& playlists, const juce::String& prefix)
{
    std::vector<juce::Array<juce::File>> kept (playlists.size());
    juce::Array<juce::File> allKept;

    for (size_t p = 0; p < playlists.size(); ++p)
    {
        for (const auto& entry : playlists[p].entries)
            if (const auto file = fileOfEntry (entry); file && isRegularFile (*file))
                kept[p].add (*file);
        allKept.addArray (kept[p]);
    }

    // One import for every playlist: the library is written once, not once per
    // playlist that brought new files. Files already in the library are skipped.
    if (! allKept.isEmpty())
        library.importFiles (allKept);

    const auto byPath = tracksByPath (library);
    int made = 0;

    for (size_t p = 0; p < playlists.size(); ++p)
    {
        if (kept[p].isEmpty())
            continue;

        // Not Library::newMix: it saves the whole library per mix, and an empty
        // mix gets no automatic order anyway.
        orvantis::Mix m;
        m.id = orvantis::newTrackId();
        m.name = prefix + playlists[p].name;
        m.createdAt = juce::Time::getCurrentTime();
        const auto mixId = m.id;
        library.mixes.push_back (std::move (m));

        for (const auto& file : kept[p])
        {
            const auto found = byPath.find (file.getFullPathName());
            if (found == byPath.end())
                continue;
            // Looked up again for every append: the appended-entry handler runs
            // application code that could add mixes and move the vector.
            const auto trackId = library.tracks[found->second].id;
            if (auto* target = library.mix (mixId))
                library.append (*target, trackId);
        }
        ++made;
    }

    library.save();
    library.sendChangeMessage();
    return made;
}

// The loop length in beats between two times on the collection's grid, to the
// nearest quarter beat; empty when the grid gives no positive length.
std::optional<double> loopBeats (const orvantis::BeatGrid& grid, double startSeconds, double endSeconds)
{
    const double beats = std::round ((grid.beatAt (endSeconds) - grid.beatAt (startSeconds)) * 4.0) / 4.0;
    if (! std::isfinite (beats) || beats <= 0.0)
        return std::nullopt;
    return beats;
}

// Merges one collection record into its library track; true when anything changed.
bool mergeRecord (orvantis::Track& track, const Interop::TrackInfo& record)
{
    bool changed = false;

    if (record.grid && record.grid->bpm > 0.0)
    {
        track.bpm = record.grid->bpm;
        track.firstBeat = record.grid->firstBeat;
        track.gridAnchors = record.grid->anchors;
        track.importedGrid = true;
        changed = true;
    }

    if (record.key.isNotEmpty() && track.keyText.isEmpty())
    {
        track.keyText = record.key;
        changed = true;
    }

    const bool anyHotCue = std::any_of (track.hotCues.begin(), track.hotCues.end(),
                                        [] (const auto& cue) { return cue.has_value(); });
    if (! anyHotCue)
    {
        for (const auto& cue : record.cues)
        {
            if (cue.num >= 0 && cue.num < orvantis::Track::numHotCues)
            {
                const auto slot = (size_t) cue.num;
                track.hotCues[slot] = cue.start;
                track.hotCueNames[slot] = cue.name;
                // A later cue of the same number replaces the whole pad, loop included.
                track.hotCueLoops[slot].reset();
                if (cue.end && record.grid && record.grid->bpm > 0.0)
                    track.hotCueLoops[slot] = loopBeats (*record.grid, cue.start, *cue.end);
                changed = true;
            }
            else if (! track.cuePoint)
            {
                track.cuePoint = cue.start;
                changed = true;
            }
        }
    }

    const auto copyWhenEmpty = [&changed] (juce::String& mine, const juce::String& theirs)
    {
        if (mine.isEmpty() && theirs.isNotEmpty())
        {
            mine = theirs;
            changed = true;
        }
    };
    copyWhenEmpty (track.genre, record.genre);
    copyWhenEmpty (track.album, record.album);
    copyWhenEmpty (track.comment, record.comments);

    return changed;
}
} // namespace

//==============================================================================
void AppState::chooseImport()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);

    importChooser = std::make_unique<juce::FileChooser> (importChooserTitle, music, importFilePatterns, true);

    const int flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                    | juce::FileBrowserComponent::canSelectDirectories
                    | juce::FileBrowserComponent::canSelectMultipleItems;

    auto* chooser = importChooser.get();
    juce::WeakReference<AppState> self (this);

    chooser->launchAsync (flags, [self, chooser] (const juce::FileChooser& done)
    {
        auto* state = self.get();
        if (state == nullptr)
            return;

        state->importChosen (done.getResults());

        // Never deleted from inside its own callback; a newer chooser stays.
        juce::MessageManager::callAsync ([self, chooser]
        {
            if (auto* s = self.get(); s != nullptr && s->importChooser.get() == chooser)
                s->importChooser.reset();
        });
    });
}

void AppState::importChosen (const juce::Array<juce::File>& items)
{
    JUCE_ASSERT_MESSAGE_THREAD
    juce::StringArray messages;
    juce::Array<juce::File> audio;

    for (const auto& item : items)
        if (! importPlaylistFile (item, messages))
            audio.add (item);

    if (! audio.isEmpty())
        library.importFiles (audio);

    if (! messages.isEmpty())
        showImported (messages.joinIntoString ("\n"));
}

void AppState::showImported (const juce::String& message)
{
    if (importedPresenter)
    {
        importedPresenter (message);
        return;
    }
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, "Imported", message, "OK", nullptr);
}

bool AppState::importPlaylistFile (const juce::File& item, juce::StringArray& messages)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (Interop::isSeratoFolder (item))
    {
        const auto crates = Interop::readSeratoCrates (item);
        const int made = makeMixes (library, crates, "Serato: ");

        juce::String line;
        line << "Serato: " << made << " of " << (int) crates.size() << " crates made into mixes";
        if (made < (int) crates.size())
            line << " (the rest had no files on this computer)";
        messages.add (line);
        recordImport ("serato", made);
        return true;
    }

    const auto extension = item.getFileExtension().toLowerCase();

    if (extension == ".m3u" || extension == ".m3u8")
    {
        // An unreadable (or oversized) file reads as an empty playlist.
        auto playlist = Interop::readM3U (item);
        if (! playlist)
            playlist = Interop::Playlist { item.getFileNameWithoutExtension(), {} };

        const int made = makeMixes (library, { *playlist }, {});
        messages.add (made > 0 ? "Playlist " + playlist->name + " made into a mix"
                               : "None of the files in " + item.getFileName() + " are on this computer");
        recordImport ("m3u", made);
        return true;
    }

    if (extension == ".xml")
    {
        importRekordbox (item, messages);
        return true;
    }

    return false;
}

void AppState::importRekordbox (const juce::File& file, juce::StringArray& messages)
{
    Interop::ImportResult collection;

    if (! file.existsAsFile())
        collection.error = "File not found: " + file.getFullPathName();
    else if (file.getSize() > (juce::int64) Interop::maxDocumentBytes)
        collection.error = "Not a rekordbox XML file";  // refused before a byte is read
    else
        collection = Interop::parseRekordboxXML (file.loadFileAsString());

    if (collection.error.isNotEmpty())
    {
        messages.add (file.getFileName() + ": " + collection.error);
        return;
    }

    juce::Array<juce::File> existing;
    for (const auto& record : collection.tracks)
        if (const auto audio = fileOfEntry (record.path); audio && isRegularFile (*audio))
            existing.add (*audio);
    if (! existing.isEmpty())
        library.importFiles (existing);

    const auto byPath = tracksByPath (library);
    int notFound = 0;
    int updated = 0;

    for (const auto& record : collection.tracks)
    {
        const auto audio = fileOfEntry (record.path);
        const auto found = audio ? byPath.find (audio->getFullPathName()) : byPath.end();
        if (found == byPath.end())
        {
            ++notFound;
            continue;
        }
        if (mergeRecord (library.tracks[found->second], record))
            ++updated;
    }

    // Also stores the merged fields.
    const int made = makeMixes (library, collection.playlists, "rekordbox: ");

    juce::String line;
    line << "rekordbox: " << ((int) collection.tracks.size() - notFound) << " tracks (" << updated
         << " with their beat grid and cues), " << made << " playlists made into mixes";
    if (notFound > 0)
        line << ", " << notFound << " files not found on this computer";
    messages.add (line);
    recordImport ("rekordbox", made);
}
