#pragma once

#include "library/Mix.h"
#include "library/Track.h"
#include "library/Waveform.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace orvantis
{

class JsonWriter;
class MixTimeline;

/** The one track store of the application, persisted as library.json in the
    data folder. Tracks and mixes are edited in place on the message thread;
    callers then call `changed` (save and notify) or `save` (save only). */
class Library : public juce::ChangeBroadcaster
{
public:
    /** Loads library.json from the data folder and queues analysis of every
        pending track. A missing or broken file gives an empty library. */
    Library();  // message thread

    /** Stops analysis jobs (waiting up to 10 s) without saving. */
    ~Library() override;  // message thread

    //==============================================================================
    /** Called by `remove` with the ids it removed. */
    std::function<void (const juce::StringArray&)> onTracksRemoved;

    /** Called when a track is appended to a mix, with its id. */
    std::function<void (const juce::String&)> onEntryAppended;

    /** All tracks in import order (file order after loading). */
    std::vector<Track> tracks;

    /** All mixes in creation order (the order they are saved in). */
    std::vector<Mix> mixes;

    /** Waveforms read so far, by track id; filled lazily by `waveform`. */
    std::map<juce::String, Waveform> waveformCache;

    /** Runs analysis jobs. */
    juce::ThreadPool analysisPool { 2 };

    /** Analysis jobs started and not yet completed. */
    std::int32_t analysesInFlight = 0;

    /** Captured by every analysis job; cleared first by the destructor so late
        results are dropped. */
    std::shared_ptr<std::atomic<bool>> aliveToken = std::make_shared<std::atomic<bool>> (true);

    /** Per analysed track, the flag its analysis jobs share; `remove` sets it, so a
        job still running for a removed track writes no waveform or artwork. */
    std::map<juce::String, std::shared_ptr<std::atomic<bool>>> analysisRemovedFlags;

    //==============================================================================
    /** The data folder (ORVANTIS_DATA, else "Orvantis" in the configuration
        folder), created when missing. */
    static juce::File dataFolder();  // any thread

    /** The library file inside the data folder. */
    static juce::File libraryFile();  // any thread

    /** The first track whose id equals `id` exactly, or null. Ids are unique, so a
        look-up remembers where it found a track and finds it again at once. */
    Track* track (const juce::String& id);  // message thread
    const Track* track (const juce::String& id) const;  // message thread

    /** Rewrites library.json through a temporary file; sends no change message.
        A failure leaves the previous file as it was. */
    void save();  // message thread

    /** `save`, then an (asynchronous, coalesced) change message. */
    void changed();  // message thread

    /** Removes tracks, their mix entries, waveforms and artwork, then saves and
        notifies. Files are deleted only for ids that can name a file. */
    void remove (const juce::StringArray& ids);  // message thread

    /** The track's waveform, read from its file on the first request. A missing or
        damaged file gives an empty waveform. The reference stays valid until the
        entry is erased. */
    const Waveform& waveform (const juce::String& id);  // message thread

    /** dataFolder()/Waveforms/<id>.bin (the file need not exist); an empty File for
        an id that cannot name a file. */
    juce::File waveformFile (const juce::String& id) const;  // any thread

    /** The track's cover: <id>.jpg, else <id>.png in dataFolder()/Artwork when one
        exists, else an empty File (also for an id that cannot name a file). */
    static juce::File artworkFile (const juce::String& id);  // any thread

    /** Stores a JPEG or PNG cover for a track, replacing the file atomically.
        Returns false for data that is neither, for an unusable id, when a cover
        exists and `overwrite` is false, or when writing fails. */
    static bool saveArtwork (const juce::String& id, const juce::MemoryBlock& data, bool overwrite);  // any thread

    /** The process-wide switch for filling empty hot cues from automatic cues. */
    static bool& autoCuesFlag();  // message thread

    //==============================================================================
    /** Adds every new audio file in the list (folders are walked recursively),
        starts its analysis, then saves and notifies once. Returns the count added. */
    int importFiles (const juce::Array<juce::File>& files);  // message thread

    /** True when the file name's extension is one the library imports. */
    static bool isAudioFile (const juce::File& file);  // any thread

    /** Marks the track as analysing and queues its analysis. */
    void startAnalysis (const juce::String& trackId);  // message thread

    //==============================================================================
    // The mix operations below need the auto-mixer and the timeline, which sit in
    // the mix area above the library: they are defined there (mix/LibraryMixOps.cpp),
    // so calling them takes linking orvantis_mix.

    /** The mix whose id equals `id` exactly, or null. Valid until `mixes` changes. */
    Mix* mix (const juce::String& id);  // message thread
    const Mix* mix (const juce::String& id) const;  // message thread

    /** Appends a new entry for the track (a fresh id, the default bass-swap
        transition) to the mix, then calls `onEntryAppended`. Does not check the
        track, save or notify. */
    void append (Mix& mix, const juce::String& trackId);  // message thread

    /** Appends the tracks that exist to the mix with that id; a mix that was empty
        takes the first track's tempo (to 0.5 BPM) as its master tempo. Saves and
        notifies; an unknown mix id does nothing. */
    void addToMix (const juce::String& mixId, const juce::StringArray& trackIds);  // message thread

    /** Creates, saves and announces a mix of the tracks (two or more put in the
        auto-mix order) and returns its id. */
    juce::String newMix (const juce::String& name, const juce::StringArray& trackIds);  // message thread

    /** The library tracks among the ids, in auto-mix order from `startId` (or the
        slowest). Ids that name no track drop out. */
    juce::StringArray autoOrder (const juce::StringArray& trackIds,
                                 std::optional<juce::String> startId = std::nullopt) const;  // message thread

    /** The playable timeline of the mix; entries whose track is gone are left out.
        An independent value: later edits of the mix do not reach it. */
    MixTimeline timeline (const Mix& mix) const;  // message thread

    //==============================================================================
    /** The whole library as library.json text (CRLF line ends). */
    juce::String toJsonText() const;

    /** The same as UTF-8 bytes, as they are written to the file. */
    std::string toJsonBytes() const;

    /** Where a library.json that could not be read was kept, or an empty File. */
    juce::File unreadableCopy() const { return keptAside; }

private:
    void load();
    bool write (JsonWriter&) const;
    bool keepUnreadableFileAside();

    // Where `track` last found each id. Callers edit `tracks` freely, so an entry
    // is only a hint, checked against the vector before it is used.
    mutable std::unordered_map<juce::String, size_t> indexHint;

    // Set when library.json existed but could not be parsed: it must be kept
    // aside before the next save replaces it.
    bool mustKeepAside = false;
    juce::File keptAside;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Library)
};

/** Replaces `target` with `size` bytes through a temporary file beside it; the
    target is untouched when writing or renaming fails. */
bool replaceFileAtomically (const juce::File& target, const void* data, size_t size);  // any thread

} // namespace orvantis
