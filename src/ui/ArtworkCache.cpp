#include "ui/ArtworkCache.h"

#include "library/Library.h"
#include "ui/Artwork.h"

#include <cstdio>

JUCE_IMPLEMENT_SINGLETON (ArtworkCache)

namespace
{
    // A cover file larger than this is not read (covers written from tags are
    // far smaller; this keeps a stray huge file off the message thread).
    constexpr juce::int64 maxCoverFileBytes = 64 * 1024 * 1024;

    ArtworkCache::Fetch& installedFetch()
    {
        static ArtworkCache::Fetch fetch;
        return fetch;
    }

    ArtworkCache::Fetch currentFetch()
    {
        if (auto& installed = installedFetch())
            return installed;
        return [] (const juce::String&, int, const std::function<bool()>&) { return juce::MemoryBlock(); };
    }

    juce::Image decodeFile (const juce::File& file)
    {
        if (file.getSize() > maxCoverFileBytes)
            return {};
        juce::MemoryBlock bytes;
        if (! file.loadFileAsData (bytes))
            return {};
        return Artwork::decode (bytes.getData(), bytes.getSize());
    }
}

//==============================================================================
// Touches no cache member: it owns copies of what it needs and posts its result
// to the message thread, where the shared flag tells whether the cache is still there.
class ArtworkCache::DownloadJob : public juce::ThreadPoolJob
{
public:
    DownloadJob (ArtworkCache& c, juce::String u, Fetch f, std::shared_ptr<std::atomic<bool>> a)
        : juce::ThreadPoolJob ("Orvantis artwork"), cache (&c), url (std::move (u)), fetch (std::move (f)), alive (std::move (a))
    {
    }

    JobStatus runJob() override
    {
        if (! alive->load())
            return jobHasFinished;

        const auto bytes = fetch (url, downloadTimeoutMs, [this] { return shouldExit() || ! alive->load(); });
        juce::Image image;
        if (! bytes.isEmpty() && ! shouldExit())
            image = Artwork::thumbnail (Artwork::decode (bytes.getData(), bytes.getSize()), remoteSize);

        juce::MessageManager::callAsync ([cache = cache, alive = alive, url = url, image]
        {
            if (alive->load())
                cache->arrived (url, image);
        });
        return jobHasFinished;
    }

private:
    ArtworkCache* cache;
    juce::String url;
    Fetch fetch;
    std::shared_ptr<std::atomic<bool>> alive;
};

//==============================================================================
ArtworkCache::ArtworkCache()
    : ArtworkCache ([] { return juce::Time::getMillisecondCounterHiRes() / 1000.0; }, {})
{
}

ArtworkCache::ArtworkCache (Clock c, Fetch f)
    : clock (std::move (c)), fetch (std::move (f))
{
}

ArtworkCache::~ArtworkCache()
{
    alive->store (false);

    if (pool != nullptr && ! pool->removeAllJobs (true, 4000))
    {
        // A download that ignores its cancel check is still running. Destroying
        // the pool now would kill its thread mid-transfer (JUCE's stopThread),
        // which can leave the network library's locks held: let the pool go
        // instead. Its jobs own everything they use and post nothing now.
        std::printf ("[artwork] a download did not stop in time; its thread is left to finish\n");
        pool.release();
    }

    clearSingletonInstance();
    pool.reset();
}

void ArtworkCache::setFetch (Fetch f)
{
    JUCE_ASSERT_MESSAGE_THREAD
    installedFetch() = std::move (f);
}

juce::Image ArtworkCache::forTrack (const juce::String& trackId)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const double now = clock();
    auto& entry = trackImages[trackId];

    if (entry.lastCheck > 0.0 && now - entry.lastCheck < recheckSeconds)
        return entry.image;
    entry.lastCheck = now;

    const auto file = orvantis::Library::artworkFile (trackId);
    if (file == juce::File())
    {
        entry.image = {};
        return {};
    }

    const auto modified = file.getLastModificationTime().toMilliseconds();
    const juce::int64 fileTime = modified > 0 ? modified / 1000 * 1000 : 0;
    if (entry.image.isValid() && fileTime == entry.fileTime)
        return entry.image;

    entry.image = Artwork::thumbnail (decodeFile (file), trackSize);
    entry.fileTime = fileTime;
    return entry.image;
}

juce::Image ArtworkCache::remote (const juce::String& url)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (url.isEmpty())
        return {};

    if (const auto found = remoteImages.find (url); found != remoteImages.end())
        return found->second;

    // Only https with a host: JUCE's URL would read a file: address from the
    // disk, and a plain http fetch can be altered on the way.
    if (! Artwork::isFetchableURL (url))
        return {};

    if (remoteInFlight.insert (url).second)
    {
        if (pool == nullptr)
            pool = std::make_unique<juce::ThreadPool> (4);
        pool->addJob (new DownloadJob (*this, url, fetch ? fetch : currentFetch(), alive), true);
    }
    return {};
}

void ArtworkCache::forget (const juce::String& trackId)
{
    JUCE_ASSERT_MESSAGE_THREAD
    trackImages.erase (trackId);
}

void ArtworkCache::arrived (const juce::String& url, const juce::Image& image)
{
    remoteInFlight.erase (url);
    if (remoteImages.size() > maxRemoteEntries)
        remoteImages.clear();
    remoteImages[url] = image;
    sendChangeMessage();
}
