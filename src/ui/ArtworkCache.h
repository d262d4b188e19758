#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>

/** Decoded cover thumbnails for painting, so that a paint never decodes a file
    or touches the network: local covers of library tracks (at most 256 pixels
    a side, the file checked at most every 3 seconds) and remote covers of
    online results (at most 128 pixels, fetched once on a pool of 4 threads).
    A change message goes out whenever a remote cover arrives, with or without
    a picture. One per process (`getInstance`), deleted at shut-down and not
    made again after that. Everything but the download jobs runs on the message
    thread. */
class ArtworkCache : public juce::ChangeBroadcaster,
                     public juce::DeletedAtShutdown
{
public:
    /** Seconds on a steady clock. */
    using Clock = std::function<double()>;

    /** Fetches a cover body: (URL, time-out in ms, cancel check) to the bytes,
        empty on any failure. Called on the download pool. */
    using Fetch = std::function<juce::MemoryBlock (const juce::String& url, int timeoutMs,
                                                   const std::function<bool()>& shouldCancel)>;

    struct Entry
    {
        juce::Image image;          // the thumbnail, or null
        juce::int64 fileTime = 0;   // the cover file's modification time: whole seconds x 1000
        double lastCheck = 0.0;     // clock seconds of the last file check; 0 = never
    };

    static constexpr double recheckSeconds = 3.0;
    static constexpr int trackSize = 256;
    static constexpr int remoteSize = 128;
    static constexpr size_t maxRemoteEntries = 600;
    static constexpr int downloadTimeoutMs = 12000;

    /** The process's cache uses the high-resolution millisecond counter and
        the fetch installed with `setFetch`. */
    ArtworkCache();  // message thread

    /** A cache with its own clock and fetch (tests). */
    ArtworkCache (Clock clock, Fetch fetch);  // message thread

    /** Drops late results, cancels the downloads (waiting up to 4 s for them to
        stop) and clears the singleton if it is this cache. */
    ~ArtworkCache() override;  // message thread

    JUCE_DECLARE_SINGLETON (ArtworkCache, true)

    /** The fetch of every cache made without one: the application installs the
        online service's at start (the online layer sits above this one).
        Until then, and after an empty function, remote covers stay null. */
    static void setFetch (Fetch fetch);  // message thread

    /** The track's cover thumbnail, or null when it has none or it does not
        decode. Checks the file at most every 3 seconds. */
    juce::Image forTrack (const juce::String& trackId);  // message thread

    /** The remote cover's thumbnail once it has arrived, else null; the first
        request for an https address starts its download. Any other address
        gives null and starts nothing. A failed download is not retried until
        the remote covers are emptied (past 600 of them). */
    juce::Image remote (const juce::String& url);  // message thread

    /** Makes the next `forTrack` read the track's cover file again at once
        (after a new cover was stored). */
    void forget (const juce::String& trackId);  // message thread

    /** Local covers, one entry per track id asked for; never trimmed. */
    std::map<juce::String, Entry> trackImages;

    /** Remote covers by URL; a null image records a failed fetch. */
    std::map<juce::String, juce::Image> remoteImages;

    /** URLs with a download queued or running. */
    std::set<juce::String> remoteInFlight;

private:
    class DownloadJob;

    void arrived (const juce::String& url, const juce::Image& image);

    Clock clock;
    Fetch fetch;  // empty: the installed one, taken when a download is queued

    // Shared with download jobs and their posted results; cleared first by the
    // destructor so nothing arrives at a cache that has gone.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    std::unique_ptr<juce::ThreadPool> pool;  // made on the first remote request

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ArtworkCache)
};
