/*
 * Turns a list of files and folders into new library tracks. importFiles first gathers the
 * candidates with an accepted extension, searching folders recursively, then appends a track for
 * each path the library does not hold yet and starts its analysis. Saving and the change message
 * come once, after the whole batch, and only if something was added.
 */
#include "library/Library.h"

#include "library/TrackId.h"

#include <set>
#include <unordered_set>

namespace orvantis
{

namespace
{
    const std::set<juce::String>& acceptedExtensions()
    {
        static const std::set<juce::String> list { "mp3", "wav", "aiff", "aif", "flac", "ogg",
                                                   "alac", "m4a", "aac", "caf" };
        return list;
    }

    // Splits at the first " - " only: "A - B - C" gives artist "A" and title "B - C". Without that
    // separator the whole name becomes the title.
    void splitName (const juce::File& file, Track& t)
    {
        const auto name = file.getFileNameWithoutExtension();
        const int dash = name.indexOf (" - ");

        if (dash >= 0)
        {
            t.artist = name.substring (0, dash).trim();
            t.title = name.substring (dash + 3).trim();
        }
        else
        {
            t.title = name;
            t.artist = "Unknown artist";
        }
    }
}

bool Library::isAudioFile (const juce::File& file)
{
    const auto path = file.getFullPathName();
    const int dot = path.lastIndexOfChar ('.');
    // A dot in a folder name is not an extension.
    if (dot < 0 || dot < path.lastIndexOfChar ('/'))
        return false;
    // Lower-casing lets "Song.MP3" match the list; a name ending in a dot leaves an empty
    // extension and is refused.
    return acceptedExtensions().count (path.substring (dot + 1).toLowerCase()) > 0;
}

int Library::importFiles (const juce::Array<juce::File>& files)
{
    juce::Array<juce::File> candidates;

    for (const auto& entry : files)
    {
        if (entry.isDirectory())
        {
            // Symbolic links are followed, but never round a cycle.
            for (const auto& found : juce::RangedDirectoryIterator (entry, true, "*",
                                                                    juce::File::findFiles,  // hidden files included
                                                                    juce::File::FollowSymlinks::noCycles))
                if (isAudioFile (found.getFile()))
                    candidates.add (found.getFile());
        }
        else if (entry.existsAsFile() && isAudioFile (entry))
        {
            candidates.add (entry);
        }
    }

    int added = 0;

    // A set, not a scan of the library per file: importing a large collection
    // into a large library would otherwise be quadratic.
    std::unordered_set<juce::String> known;
    known.reserve (tracks.size() + (size_t) candidates.size());
    for (const auto& t : tracks)
        known.insert (t.path);

    for (const auto& file : candidates)
    {
        const auto path = file.getFullPathName();
        // The insert fails for a path already in the library and also for one met earlier in this
        // batch, such as a file listed beside its own folder.
        if (! known.insert (path).second)
            continue;

        Track t;
        t.id = newTrackId();
        t.path = path;
        splitName (file, t);
        t.addedAt = juce::Time::currentTimeMillis();

        tracks.push_back (std::move (t));
        // The id is read back from the stored track because t has been moved from.
        startAnalysis (tracks.back().id);
        ++added;
    }

    if (added > 0)
    {
        save();
        sendChangeMessage();
    }
    return added;
}

} // namespace orvantis
