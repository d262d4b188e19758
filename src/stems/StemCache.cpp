/*
 * Maps track ids to folders of separated stems, decides from the files on disk whether a track has
 * a full set, and swaps finished sets in by renaming folders. Paths start from folder() or
 * partialFolder(), which give an empty File for an id that isSafeTrackId() refuses, and callers
 * test for that. lookup() goes from an audio file to an id through a table shared by the process,
 * so it finds nothing until registerTracks() has filled it. install() sets earlier stems aside
 * under a ".previous" name, which recoverInterruptedInstalls() looks for after a crash.
 */
#include "stems/StemCache.h"

#include "library/Library.h"
#include "library/TrackId.h"

namespace orvantis
{

// Callers hold sourcesLock() for as long as they use the reference, since registerTracks()
// replaces the contents.
std::map<std::string, std::string>& StemCache::detail::sourcesByPath()
{
    static std::map<std::string, std::string> table;
    return table;
}

juce::CriticalSection& StemCache::detail::sourcesLock()
{
    static juce::CriticalSection lock;
    return lock;
}

juce::File StemCache::root()
{
    return Library::dataFolder().getChildFile ("Stems");
}

juce::File StemCache::folder (const juce::String& id)
{
    return isSafeTrackId (id) ? root().getChildFile (id) : juce::File();
}

juce::File StemCache::partialFolder (const juce::String& id)
{
    return isSafeTrackId (id) ? root().getChildFile (id + ".partial") : juce::File();
}

juce::File StemCache::file (const juce::String& id, StemKind kind)
{
    auto dir = folder (id);
    if (dir == juce::File())
        return {};
    return dir.getChildFile (juce::String (stemRawValue (kind)) + ".flac");
}

std::vector<StemKind> StemCache::stemsFor (const juce::String& id)
{
    auto dir = folder (id);
    if (dir == juce::File())
        return {};

    // Tests only that the file exists; its contents aren't opened.
    auto has = [&dir] (StemKind k) { return dir.getChildFile (juce::String (stemRawValue (k)) + ".flac").existsAsFile(); };

    for (auto k : { StemKind::vocals, StemKind::drums, StemKind::bass, StemKind::other })
        if (! has (k))
            return {};

    // Guitar and piano count only as a pair: a folder with the four basic stems and guitar alone
    // is reported as a four-stem set.
    if (has (StemKind::guitar) && has (StemKind::piano))
        return stemList (6);
    return stemList (4);
}

std::optional<std::vector<StemFile>> StemCache::files (const juce::String& id)
{
    auto kinds = stemsFor (id);
    if (kinds.empty())
        return std::nullopt;

    std::vector<StemFile> result;
    for (auto k : kinds)
        result.push_back ({ k, file (id, k) });
    return result;
}

void StemCache::registerTracks (const Library& library)
{
    // Built before the lock is taken, so look-ups wait only for the move. A relative track path is
    // resolved against the working directory and an absolute one is kept. If two tracks share a
    // path, the later one wins.
    std::map<std::string, std::string> table;
    for (const auto& t : library.tracks)
        table[juce::File::getCurrentWorkingDirectory().getChildFile (t.path).getFullPathName().toStdString()] = t.id.toStdString();

    const juce::ScopedLock sl (detail::sourcesLock());
    detail::sourcesByPath() = std::move (table);
}

std::optional<std::vector<StemFile>> StemCache::lookup (const juce::File& audioFile)
{
    // The id is copied out so that the disk checks in files() run without the lock. Paths are
    // compared as exact text, so the same file reached through a symbolic link isn't found.
    std::string id;
    {
        const juce::ScopedLock sl (detail::sourcesLock());
        auto& table = detail::sourcesByPath();
        auto it = table.find (audioFile.getFullPathName().toStdString());
        if (it != table.end())
            id = it->second;
    }

    if (id.empty())
        return std::nullopt;
    return files (juce::String (id));
}

int StemCache::exportForMix (const std::vector<std::pair<juce::String, juce::String>>& entries, const juce::File& target)
{
    // A target of "Set.wav" gives the folder "Set stems" beside it.
    auto exportFolder = target.getSiblingFile (target.getFileNameWithoutExtension() + " stems");
    int copied = 0;

    for (size_t j = 0; j < entries.size(); ++j)
    {
        const auto& [id, label] = entries[j];
        if (stemsFor (id).empty())
            continue;

        // The number is the entry's place in the whole list, so entries without stems leave gaps:
        // with stems for the first and third only, the folders begin with "01" and "03".
        auto name = juce::File::createLegalFileName (juce::String ((int) j + 1).paddedLeft ('0', 2) + " " + label);
        auto entryFolder = exportFolder.getChildFile (name);
        // Only a child of the export folder is ever replaced.
        if (! entryFolder.isAChildOf (exportFolder))
            continue;

        // Clears an earlier export first; otherwise a four-stem copy over a six-stem one would
        // keep the old guitar and piano files.
        entryFolder.deleteRecursively();
        if (! entryFolder.createDirectory())
            continue;
        if (folder (id).copyDirectoryTo (entryFolder))
            ++copied;
    }
    return copied;
}

juce::int64 StemCache::sizeOnDisk()
{
    juce::int64 total = 0;
    auto dir = root();
    if (! dir.isDirectory())
        return 0;

    // Symbolic links aren't followed, so a link can't add files from elsewhere or send the walk
    // round in a loop.
    for (const auto& entry : juce::RangedDirectoryIterator (dir, true, "*", juce::File::findFiles,
                                                            juce::File::FollowSymlinks::no))
        total += entry.getFileSize();
    return total;
}

bool StemCache::deleteInside (const juce::File& target)
{
    // The root is not a child of itself, so it is refused too, as is the empty File of an unsafe
    // id.
    if (target == juce::File() || ! target.isAChildOf (root()))
        return false;
    // A folder that is already gone counts as deleted.
    if (! target.exists())
        return true;
    return target.deleteRecursively (false);
}

void StemCache::recoverInterruptedInstalls()
{
    const auto dir = root();
    if (! dir.isDirectory())
        return;

    for (const auto& left : dir.findChildFiles (juce::File::findDirectories, false, "*.previous",
                                                juce::File::FollowSymlinks::no))
    {
        const auto id = left.getFileName().dropLastCharacters (juce::String (".previous").length());
        const auto target = folder (id);
        // Rebuilding the name proves the match: "abc.previous" gives "abc" and back again, while a
        // bare ".previous" leaves an empty id.
        if (target == juce::File() || target.getSiblingFile (target.getFileName() + ".previous") != left)
            continue;  // not a name the cache makes: leave it alone

        // A target that exists means the new stems had arrived before the crash, so the set-aside
        // copy is surplus.
        if (target.exists() || ! left.moveFileTo (target))
            deleteInside (left);
    }
}

bool StemCache::install (const juce::File& partial, const juce::File& target, const MoveFolder& moveFolder)
{
    auto move = moveFolder ? moveFolder : [] (const juce::File& from, const juce::File& to) { return from.moveFileTo (to); };

    // Earlier stems stay usable until the new ones are in place.
    juce::File previous;
    if (target.exists())
    {
        // An empty `previous` means there were no earlier stems; the steps below use it as that
        // flag. A leftover of the same name is cleared first so that it can't block the rename.
        previous = target.getSiblingFile (target.getFileName() + ".previous");
        deleteInside (previous);
        if (! move (target, previous))
            return false;
    }

    if (! move (partial, target))
    {
        if (previous != juce::File())
        {
            deleteInside (target);  // a half-made target must not block the way back
            move (previous, target);
        }
        return false;
    }

    // Deleted last: a crash before this point leaves the ".previous" folder for
    // recoverInterruptedInstalls() to settle.
    if (previous != juce::File())
        deleteInside (previous);
    return true;
}

} // namespace orvantis
