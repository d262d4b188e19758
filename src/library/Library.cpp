/*
 * Keeps the tracks and mixes in memory and stores them as one JSON file, with waveforms and covers
 * in separate files named after the track id. The constructor loads the file and queues pending
 * analysis; edits happen directly on the vectors and reach the disk through `save`, which streams
 * the text into a temporary file and then swaps it in. A file that cannot be parsed is copied
 * aside before a save may replace it. Ids are checked before they become part of a file name.
 */
#include "library/Library.h"
#include "library/UserFolders.h"

#include "library/TrackId.h"
#include "library/JsonReader.h"
#include "library/JsonWriter.h"
#include "library/TrackJson.h"
#include "library/MixJson.h"
#include "library/WaveformFile.h"
#include "platform/ThreadPools.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace orvantis
{

namespace
{
    // library.json is our own file, but a damaged or hostile one must not crash
    // the parser (it recurses) or exhaust memory.
    constexpr juce::int64 maxLibraryFileBytes = (juce::int64) 1 << 30;  // also keeps sizes within int
    constexpr int maxJsonDepth = 64;

    // Counts open brackets outside strings, so that JUCE's parser, which recurses per level, is
    // not handed text nested deeper than the limit. Whether the brackets match is left to the
    // parser.
    bool nestingWithin (const juce::String& text, int maxDepth)
    {
        int depth = 0;
        bool inString = false, escaped = false;

        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;
            if (inString)
            {
                if (escaped)          escaped = false;
                else if (c == '\\')   escaped = true;
                else if (c == '"')    inString = false;
            }
            else if (c == '"')
                inString = true;
            else if (c == '[' || c == '{')
            {
                if (++depth > maxDepth)
                    return false;
            }
            else if (c == ']' || c == '}')
                --depth;
        }
        return true;
    }

    juce::File configFolder()
    {
        // Only the user-dirs file is asked, not the environment: the data folder
        // stays where earlier versions put it.
        const auto entry = orvantis::userDirsEntry ("XDG_CONFIG_HOME");
        if (entry.isNotEmpty() && juce::File (entry).isDirectory())
            return juce::File (entry);
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");
    }
}

bool replaceFileAtomically (const juce::File& target, const void* data, size_t size)
{
    // The temporary file sits beside the target and is deleted when this object goes out of scope,
    // so an early return leaves just the untouched target.
    juce::TemporaryFile temp (target);
    {
        // The stream lives in its own block so that it is closed before the size check and the
        // rename.
        juce::FileOutputStream out (temp.getFile());
        if (out.failedToOpen())
            return false;
        if (size > 0 && ! out.write (data, size))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    // A short write (full disk) must never replace the good file.
    if (temp.getFile().getSize() != (juce::int64) size)
        return false;
    return temp.overwriteTargetFileWithTemporary();
}

//==============================================================================
Library::Library()
{
    load();

    // `startAnalysis` must not add or remove tracks, because this loop holds a reference into the
    // vector.
    for (const auto& t : tracks)
        if (t.analysis == AnalysisState::pending)
            startAnalysis (t.id);
}

Library::~Library()
{
    // Cleared before the wait, so a job that finishes while the pool is being stopped has its
    // result dropped.
    aliveToken->store (false);
    stopAllJobs (analysisPool, "library");
}

juce::File Library::dataFolder()
{
    juce::File folder;

    // An empty variable counts as unset. A relative path is resolved against the working
    // directory; an absolute one is taken as it is.
    if (const char* env = std::getenv ("ORVANTIS_DATA"); env != nullptr && *env != 0)
        folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (env));
    else
        folder = configFolder().getChildFile ("Orvantis");

    folder.createDirectory();
    return folder;
}

juce::File Library::libraryFile()
{
    return dataFolder().getChildFile ("library.json");
}

// Hints go stale when tracks are erased: if the track at index 3 is removed, a hint of 7 lands on
// a neighbour or past the end, the check fails, and the scan finds the track at 6 and corrects the
// hint. The returned pointer is valid until the vector is changed.
Track* Library::track (const juce::String& id)
{
    // Painting a long track list looks tracks up per cell: a scan each time
    // would make every repaint proportional to the library's size.
    if (const auto hint = indexHint.find (id); hint != indexHint.end())
        if (hint->second < tracks.size() && tracks[hint->second].id == id)
            return &tracks[hint->second];

    for (size_t i = 0; i < tracks.size(); ++i)
    {
        if (tracks[i].id == id)
        {
            // Hints of removed tracks pile up only until the map outgrows the library.
            if (indexHint.size() > 2 * tracks.size() + 64)
                indexHint.clear();
            indexHint[id] = i;
            return &tracks[i];
        }
    }
    return nullptr;
}

const Track* Library::track (const juce::String& id) const
{
    return const_cast<Library*> (this)->track (id);
}

//==============================================================================
void Library::load()
{
    mixes.clear();

    const auto file = libraryFile();
    if (! file.existsAsFile() || file.getSize() == 0)
        return;

    juce::var root;
    bool readable = false;

    // Larger files are not read at all; they count as unreadable and are kept aside below.
    if (file.getSize() <= maxLibraryFileBytes)
    {
        // One buffer, zero-terminated by std::string, parsed in place.
        std::string bytes;
        {
            juce::FileInputStream in (file);
            if (in.openedOk())
            {
                bytes.resize ((size_t) in.getTotalLength());
                bytes.resize ((size_t) juce::jmax (0, in.read (bytes.data(), (int) bytes.size())));
            }
        }

        size_t offset = 0;
        if (bytes.size() >= 3 && std::memcmp (bytes.data(), "\xef\xbb\xbf", 3) == 0)
            offset = 3;

        bool blank = true;
        for (size_t i = offset; i < bytes.size() && blank; ++i)
            blank = juce::CharacterFunctions::isWhitespace (bytes[i]);
        if (blank)
            return;

        const auto* start = bytes.data() + offset;
        const auto size = bytes.size() - offset;

        // `parseJson` needs valid UTF-8 and takes a zero byte as the end, so an embedded zero
        // would hide the rest of the file; such files take the other route. The string's own
        // terminator supplies the final zero.
        if (juce::CharPointer_UTF8::isValidString (start, (int) size)
             && std::memchr (start, 0, size) == nullptr)
        {
            readable = parseJson (start, root, maxJsonDepth);
        }
        else
        {
            // Other encodings and damaged UTF-8: read the way JUCE reads text.
            const auto text = file.loadFileAsString();
            readable = nestingWithin (text, maxJsonDepth) && juce::JSON::parse (text, root).wasOk();
        }
        // Valid JSON whose root is an array or a plain value is no library either.
        readable = readable && root.getDynamicObject() != nullptr;
    }

    if (! readable)
    {
        // Set before the copy is tried: if copying fails the flag stays up, and `save` tries again
        // and refuses to write until it succeeds.
        mustKeepAside = true;
        keepUnreadableFileAside();
        return;
    }

    if (const auto* list = root["tracks"].getArray())
    {
        tracks.reserve ((size_t) list->size());

        for (const auto& element : *list)
        {
            if (! element.isObject())
                continue;

            auto t = trackFromJson (element);
            // The id names this track's files: one that cannot must not survive.
            if (! isSafeTrackId (t.id))
                t.id = newTrackId();
            tracks.push_back (std::move (t));
        }
    }

    if (const auto* list = root["mixes"].getArray())
        for (const auto& element : *list)
            mixes.push_back (mixFromVar (element));
}

// Returns true once library.json may be overwritten: it is gone, an identical copy exists already,
// or a new copy was made. `mustKeepAside` is cleared in just these cases.
bool Library::keepUnreadableFileAside()
{
    // A copy, so the original stays where it was until a save replaces it.
    const auto file = libraryFile();
    if (! file.existsAsFile())
    {
        mustKeepAside = false;
        return true;
    }

    // Starting again before anything was saved must not pile up copies.
    for (const auto& existing : file.getParentDirectory().findChildFiles (juce::File::findFiles, false,
                                                                         "library.json.unreadable-*",
                                                                         juce::File::FollowSymlinks::no))
    {
        if (existing.getSize() == file.getSize() && existing.hasIdenticalContentTo (file))
        {
            keptAside = existing;
            mustKeepAside = false;
            return true;
        }
    }

    const auto stamp = juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");
    const auto aside = file.getParentDirectory()
                           .getNonexistentChildFile ("library.json.unreadable-" + stamp, {}, false);

    if (file.copyFileTo (aside) && aside.getSize() == file.getSize())
    {
        keptAside = aside;
        mustKeepAside = false;
        return true;
    }
    // A partial copy is removed, so it cannot be mistaken for a full one.
    aside.deleteFile();
    return false;
}

juce::String Library::toJsonText() const
{
    const auto bytes = toJsonBytes();
    return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
}

// The size is a reservation and no limit: 1000 tracks reserve about 1.4 MB, and longer text still
// grows the buffer. With no sink, the flushes in `write` do nothing.
std::string Library::toJsonBytes() const
{
    JsonWriter w (tracks.size() * 1400 + 256);
    write (w);
    return w.take();
}

// The outer layout is spelled out by hand to avoid building a var for the tracks: keys sit at
// column 2, each track at column 4, and an empty list becomes "[]". Flushing after each track
// keeps the buffer near one block, while the mixes go out in one piece at the end. Returns false
// as soon as the sink fails.
bool Library::write (JsonWriter& w) const
{
    // The same bytes juce::JSON::toString gives for the library as a var (a test
    // holds the two together), several times faster for a large library.
    w.raw ("{\r\n  \"version\": 1,\r\n  \"tracks\": [");

    if (! tracks.empty())
    {
        w.raw ("\r\n");
        for (size_t i = 0; i < tracks.size(); ++i)
        {
            w.raw ("    ");
            w.track (tracks[i], 4);
            w.raw (i + 1 < tracks.size() ? ",\r\n" : "\r\n");
            if (! w.flush())
                return false;
        }
        w.raw ("  ");
    }

    w.raw ("],\r\n  \"mixes\": ");
    juce::Array<juce::var> mixList;
    mixList.ensureStorageAllocated ((int) mixes.size());
    for (const auto& m : mixes)
        mixList.add (mixToVar (m));
    w.value (mixList, 2);
    w.raw ("\r\n}");
    return w.flush (true);
}

void Library::save()
{
    // Never replace a library we could not read before a copy of it is safe.
    if (mustKeepAside && ! keepUnreadableFileAside())
        return;

    // Streamed into the temporary file: a large library never sits in memory
    // twice. Any failure leaves the previous library.json as it was.
    juce::TemporaryFile temp (libraryFile());
    {
        juce::FileOutputStream out (temp.getFile());
        if (out.failedToOpen())
            return;

        JsonWriter w (out);
        if (! write (w))
            return;

        out.flush();
        // The file size must equal the number of bytes written, which catches a write cut short by
        // a full disk.
        if (out.getStatus().failed() || temp.getFile().getSize() != out.getPosition())
            return;
    }
    temp.overwriteTargetFileWithTemporary();
}

void Library::changed()
{
    save();
    sendChangeMessage();
}

//==============================================================================
void Library::remove (const juce::StringArray& ids)
{
    tracks.erase (std::remove_if (tracks.begin(), tracks.end(),
                                  [&ids] (const Track& t) { return ids.contains (t.id); }),
                  tracks.end());

    for (auto& m : mixes)
        m.entries.erase (std::remove_if (m.entries.begin(), m.entries.end(),
                                         [&ids] (const MixEntry& e) { return ids.contains (e.track); }),
                         m.entries.end());

    for (const auto& id : ids)
    {
        waveformCache.erase (id);

        if (auto flag = analysisRemovedFlags.find (id); flag != analysisRemovedFlags.end())
        {
            // Raised before the files are deleted below, so that a running job can see the
            // removal. Jobs share ownership of the flag, so it outlives the map entry erased next.
            flag->second->store (true);
            analysisRemovedFlags.erase (flag);
        }

        if (! isSafeTrackId (id))
            continue;

        waveformFile (id).deleteFile();
        artworkFile (id).deleteFile();
    }

    // The callback runs after the tracks and entries are gone but before the save, so whatever it
    // changes in the library is stored too.
    if (onTracksRemoved)
        onTracksRemoved (ids);

    save();
    sendChangeMessage();
}

//==============================================================================
const Waveform& Library::waveform (const juce::String& id)
{
    // The result is cached even when it is empty, so a missing file is not looked for again until
    // the entry is erased, as `remove` does. The map keeps references stable while other waveforms
    // are added.
    if (auto found = waveformCache.find (id); found != waveformCache.end())
        return found->second;

    // A missing or damaged file gives an empty waveform.
    return waveformCache.emplace (id, WaveformFile::read (waveformFile (id))).first->second;
}

juce::File Library::waveformFile (const juce::String& id) const
{
    if (! isSafeTrackId (id))
        return {};
    return dataFolder().getChildFile ("Waveforms").getChildFile (id + ".bin");
}

juce::File Library::artworkFile (const juce::String& id)
{
    if (! isSafeTrackId (id))
        return {};

    const auto folder = dataFolder().getChildFile ("Artwork");
    const auto jpg = folder.getChildFile (id + ".jpg");
    if (jpg.existsAsFile())
        return jpg;
    const auto png = folder.getChildFile (id + ".png");
    if (png.existsAsFile())
        return png;
    return {};
}

bool Library::saveArtwork (const juce::String& id, const juce::MemoryBlock& data, bool overwrite)
{
    if (data.getSize() < 9 || ! isSafeTrackId (id))
        return false;

    // The type is judged by the first two bytes, not by a file name, and decides the extension.
    const auto* bytes = static_cast<const juce::uint8*> (data.getData());
    const bool jpeg = bytes[0] == 0xff && bytes[1] == 0xd8;
    const bool png  = bytes[0] == 0x89 && bytes[1] == 0x50;
    if (! jpeg && ! png)
        return false;

    if (! overwrite && artworkFile (id) != juce::File())
        return false;

    const auto folder = dataFolder().getChildFile ("Artwork");
    folder.createDirectory();
    // `artworkFile` prefers the jpg, so an old one left behind would hide a new png.
    folder.getChildFile (id + (jpeg ? ".png" : ".jpg")).deleteFile();

    return replaceFileAtomically (folder.getChildFile (id + (jpeg ? ".jpg" : ".png")),
                                  data.getData(), data.getSize());
}

// Callers read and set the switch through the returned reference. It starts as true in each
// process, and `write` does not store it.
bool& Library::autoCuesFlag()
{
    static bool flag = true;
    return flag;
}

} // namespace orvantis
