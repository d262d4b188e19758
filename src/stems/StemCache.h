#pragma once

#include "library/StemFile.h"
#include "library/StemKind.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvantis
{

class Library;

/** The on-disk store of separated stems under "Stems" in the data folder, and the
    only judge of whether a track has stems: "Stems"/<id>/ holding vocals, drums,
    bass and other (plus guitar and piano for six stems) as FLAC files. Work folders
    "Stems"/<id>.partial are ignored by readers. Paths are built only from ids that
    can name a file; nothing outside "Stems" is ever deleted. Static only. */
class StemCache
{
public:
    StemCache() = delete;

    /** The cache root, <data folder>/Stems (it need not exist). Any thread. */
    static juce::File root();

    /** "Stems"/<id>, or an empty File for an id that can't name a folder. Any thread. */
    static juce::File folder (const juce::String& id);

    /** "Stems"/<id>.partial, the work folder of a split; empty File for an unsafe id. Any thread. */
    static juce::File partialFolder (const juce::String& id);

    /** "Stems"/<id>/<raw name>.flac (a kind outside the enumeration gives "other");
        an empty File for an unsafe id. The file need not exist. Any thread. */
    static juce::File file (const juce::String& id, StemKind kind);

    /** The track's stem kinds in cache order (vocals, drums, bass, [guitar, piano,]
        other), or empty when it has no complete set. Checks the disk on every call. Any thread. */
    static std::vector<StemKind> stemsFor (const juce::String& id);

    /** One StemFile per kind of `stemsFor`, or nothing when the track has no stems. Any thread. */
    static std::optional<std::vector<StemFile>> files (const juce::String& id);

    /** Rebuilds the process-wide table from audio-file path to track id. Message thread;
        never while holding `detail::sourcesLock()`. */
    static void registerTracks (const Library& library);

    /** The stems of the track whose audio file this is, or nothing (the stem look-up
        the mix renderer uses). Any thread. */
    static std::optional<std::vector<StemFile>> lookup (const juce::File& audioFile);

    /** Copies the stems of the listed (track id, label) entries into "<target name> stems"
        beside `target`, one numbered folder per entry with stems; returns how many were copied. Any thread. */
    static int exportForMix (const std::vector<std::pair<juce::String, juce::String>>& entries, const juce::File& target);

    /** Total bytes of every file under "Stems", work folders included. Any thread. */
    static juce::int64 sizeOnDisk();

    /** Deletes a folder recursively, but only when it lies inside "Stems". Any thread. */
    static bool deleteInside (const juce::File& folder);

    /** After a crash during `install`: each "<id>.previous" left in the cache is
        put back as "<id>" when that is missing (the new stems never arrived) and
        deleted otherwise. Run at start, before any split. */
    static void recoverInterruptedInstalls();

    /** How one folder is renamed to another; replaceable so a failing disk can be simulated. */
    using MoveFolder = std::function<bool (const juce::File& from, const juce::File& to)>;

    /** Puts a finished work folder in place of the track's stems. Earlier stems are
        set aside first and deleted only once the new folder is in place; when the
        move fails they are put back and false is returned. Worker thread. */
    static bool install (const juce::File& partial, const juce::File& target, const MoveFolder& move = {});

    struct detail
    {
        static std::map<std::string, std::string>& sourcesByPath();
        static juce::CriticalSection& sourcesLock();
    };
};

} // namespace orvantis
