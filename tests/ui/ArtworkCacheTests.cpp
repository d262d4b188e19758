#include "ui/ArtworkCache.h"

#include "library/Library.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

using orvantis::test::DataFolderTest;
using orvantis::test::pumpMessagesUntil;

namespace
{
    const juce::String trackId = "5D1F0B7A-3C4E-4F60-9A8B-0123456789AB";

    juce::MemoryBlock pngOf (int w, int h, juce::Colour colour)
    {
        juce::Image image (juce::Image::RGB, w, h, false);
        image.clear (image.getBounds(), colour);
        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream (image, out);
        return out.getMemoryBlock();
    }

    struct ChangeCounter : juce::ChangeListener
    {
        int count = 0;
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    };

    // A data folder with covers whose modification times the test sets, and a
    // clock the test moves.
    struct ArtworkCacheLocal : DataFolderTest
    {
        double now = 1000.0;
        ArtworkCache cache { [this] { return now; }, {} };

        juce::File cover (const juce::String& extension) const
        {
            return data.folder().getChildFile ("Artwork").getChildFile (trackId + extension);
        }

        void writeCover (const juce::String& extension, const juce::MemoryBlock& bytes, juce::int64 modifiedSeconds)
        {
            const auto file = cover (extension);
            file.getParentDirectory().createDirectory();
            ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
            ASSERT_TRUE (file.setLastModificationTime (juce::Time (modifiedSeconds * 1000)));
        }

        static juce::Colour centre (const juce::Image& image)
        {
            return image.getPixelAt (image.getWidth() / 2, image.getHeight() / 2);
        }
    };
}

TEST_F (ArtworkCacheLocal, ChecksTheFileAtMostEveryThreeSeconds)
{
    writeCover (".png", pngOf (1000, 500, juce::Colours::red), 1700000000);

    const auto first = cache.forTrack (trackId);
    ASSERT_TRUE (first.isValid());
    EXPECT_EQ (first.getWidth(), 256);
    EXPECT_EQ (first.getHeight(), 128);
    EXPECT_EQ (centre (first), juce::Colours::red);
    EXPECT_EQ (cache.trackImages.at (trackId).fileTime, (juce::int64) 1700000000 * 1000);

    // A new cover within 3 s is not seen: no file check yet.
    writeCover (".png", pngOf (200, 100, juce::Colours::blue), 1700000005);
    now += 2.9;
    EXPECT_EQ (centre (cache.forTrack (trackId)), juce::Colours::red);

    // 3 s after the last check it is.
    now += 0.1;
    const auto replaced = cache.forTrack (trackId);
    EXPECT_EQ (centre (replaced), juce::Colours::blue);
    EXPECT_EQ (replaced.getWidth(), 200);  // fits: not scaled

    // Same modification time (whole seconds): the file is not decoded again.
    writeCover (".png", pngOf (50, 50, juce::Colours::green), 1700000005);
    now += 10.0;
    EXPECT_EQ (centre (cache.forTrack (trackId)), juce::Colours::blue);

    // Forgetting the track reads the file at once, without the wait.
    cache.forget (trackId);
    EXPECT_EQ (centre (cache.forTrack (trackId)), juce::Colours::green);

    // Deleting the cover gives null at the next check; its time is kept.
    ASSERT_TRUE (cover (".png").deleteFile());
    EXPECT_TRUE (cache.forTrack (trackId).isValid());
    now += 3.0;
    EXPECT_TRUE (cache.forTrack (trackId).isNull());
    EXPECT_EQ (cache.trackImages.at (trackId).fileTime, (juce::int64) 1700000005 * 1000);
}

TEST_F (ArtworkCacheLocal, UndecodableCoversAreTriedAgain)
{
    static const char notAPicture[] = "\xff\xd8\xff not a picture at all, only text";
    writeCover (".jpg", juce::MemoryBlock (notAPicture, sizeof (notAPicture) - 1), 1700000000);
    EXPECT_TRUE (cache.forTrack (trackId).isNull());

    // Without a picture the file is decoded again at the next check, whatever its time.
    const auto good = pngOf (10, 10, juce::Colours::orange);
    cover (".jpg").deleteFile();
    writeCover (".png", good, 1700000000);
    now += 3.0;
    EXPECT_EQ (centre (cache.forTrack (trackId)), juce::Colours::orange);

    EXPECT_TRUE (cache.forTrack ("../../etc/passwd").isNull());
    EXPECT_TRUE (cache.forTrack ({}).isNull());
}

namespace
{
    // Remote covers through an injected fetch that serves a table of URLs.
    struct ArtworkCacheRemote : ::testing::Test
    {
        std::map<juce::String, juce::MemoryBlock> bodies;
        std::shared_ptr<std::atomic<int>> fetches = std::make_shared<std::atomic<int>> (0);
        std::shared_ptr<std::atomic<bool>> hold = std::make_shared<std::atomic<bool>> (false);

        ArtworkCache::Fetch tableFetch()
        {
            return [table = bodies, fetches = fetches, hold = hold] (const juce::String& url, int timeoutMs,
                                                                     const std::function<bool()>& shouldCancel)
            {
                EXPECT_EQ (timeoutMs, 12000);
                fetches->fetch_add (1);
                while (hold->load() && ! shouldCancel())
                    std::this_thread::sleep_for (std::chrono::milliseconds (2));
                const auto found = table.find (url);
                return found != table.end() ? found->second : juce::MemoryBlock();
            };
        }
    };
}

TEST_F (ArtworkCacheRemote, OneDownloadPerAddressThenAThumbnail)
{
    bodies["https://covers.test/a.png"] = pngOf (600, 300, juce::Colours::red);
    ArtworkCache cache ([] { return 0.0; }, tableFetch());
    ChangeCounter changes;
    cache.addChangeListener (&changes);

    hold->store (true);
    EXPECT_TRUE (cache.remote ("https://covers.test/a.png").isNull());
    EXPECT_TRUE (cache.remote ("https://covers.test/a.png").isNull());
    EXPECT_TRUE (cache.remote ("https://covers.test/a.png").isNull());
    EXPECT_EQ (cache.remoteInFlight.size(), 1u);
    hold->store (false);

    ASSERT_TRUE (pumpMessagesUntil ([&] { return changes.count > 0; }));
    EXPECT_EQ (fetches->load(), 1);
    EXPECT_TRUE (cache.remoteInFlight.empty());
    const auto image = cache.remote ("https://covers.test/a.png");
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 128);
    EXPECT_EQ (image.getHeight(), 64);
    EXPECT_EQ (image.getPixelAt (64, 32), juce::Colours::red);

    // A failed download is remembered as null and not tried again.
    EXPECT_TRUE (cache.remote ("https://covers.test/missing.png").isNull());
    ASSERT_TRUE (pumpMessagesUntil ([&] { return changes.count > 1; }));
    EXPECT_EQ (cache.remoteImages.count ("https://covers.test/missing.png"), 1u);
    EXPECT_TRUE (cache.remote ("https://covers.test/missing.png").isNull());
    EXPECT_TRUE (cache.remoteInFlight.empty());
    EXPECT_EQ (fetches->load(), 2);

    cache.removeChangeListener (&changes);
}

TEST_F (ArtworkCacheRemote, AddressesThatStartNoDownload)
{
    ArtworkCache cache ([] { return 0.0; }, tableFetch());
    for (const char* url : { "", "http://covers.test/a.png", "file:///etc/hostname", "FILE:///tmp/a.png",
                             "data:image/png;base64,iVBORw0KGgo=", "https://", "https:///a.png", "javascript:x" })
    {
        SCOPED_TRACE (url);
        EXPECT_TRUE (cache.remote (url).isNull());
    }
    EXPECT_TRUE (cache.remoteInFlight.empty());
    pumpMessagesUntil ([] { return false; }, std::chrono::milliseconds (50));
    EXPECT_EQ (fetches->load(), 0);
}

TEST_F (ArtworkCacheRemote, PastSixHundredEntriesTheRemoteCoversAreEmptied)
{
    const auto cover = pngOf (10, 10, juce::Colours::blue);
    bodies["https://covers.test/601"] = cover;
    bodies["https://covers.test/602"] = cover;
    ArtworkCache cache ([] { return 0.0; }, tableFetch());
    ChangeCounter changes;
    cache.addChangeListener (&changes);

    for (int i = 0; i < 600; ++i)
        cache.remoteImages["https://covers.test/old" + juce::String (i)] = {};

    cache.remote ("https://covers.test/601");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return cache.remoteInFlight.empty(); }));
    EXPECT_EQ (cache.remoteImages.size(), 601u);  // 600 held: simply added

    cache.remote ("https://covers.test/602");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return cache.remoteInFlight.empty(); }));
    ASSERT_EQ (cache.remoteImages.size(), 1u);    // over 600: emptied first
    EXPECT_TRUE (cache.remoteImages.begin()->second.isValid());
    EXPECT_EQ (cache.remoteImages.begin()->first, "https://covers.test/602");

    // The emptied addresses may be fetched again.
    cache.remote ("https://covers.test/601");
    EXPECT_EQ (cache.remoteInFlight.size(), 1u);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return cache.remoteInFlight.empty(); }));
    EXPECT_EQ (fetches->load(), 3);
    cache.removeChangeListener (&changes);
}

// The fault: a download still running when the cache goes must be cancelled,
// not killed with its thread (JUCE's pool kills threads that do not stop in
// time), and its result must not reach the deleted cache.
TEST_F (ArtworkCacheRemote, DestructionCancelsRunningDownloads)
{
    bodies["https://covers.test/slow.png"] = pngOf (10, 10, juce::Colours::red);
    auto cancelled = std::make_shared<std::atomic<int>> (0);
    auto started = std::make_shared<std::atomic<int>> (0);
    auto fetch = [cancelled, started] (const juce::String&, int, const std::function<bool()>& shouldCancel)
    {
        started->fetch_add (1);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (30);
        while (std::chrono::steady_clock::now() < until)
        {
            if (shouldCancel())
            {
                cancelled->fetch_add (1);
                break;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        return juce::MemoryBlock ("x", 1);
    };

    auto cache = std::make_unique<ArtworkCache> ([] { return 0.0; }, fetch);
    for (int i = 0; i < 6; ++i)  // more than the pool's four threads: two wait in the queue
        cache->remote ("https://covers.test/slow" + juce::String (i) + ".png");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (started->load() < 4 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    ASSERT_EQ (started->load(), 4);

    const auto t0 = std::chrono::steady_clock::now();
    cache.reset();
    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ (cancelled->load(), 4);
    EXPECT_EQ (started->load(), 4);  // queued jobs never ran
    EXPECT_LT (seconds, 3.0);

    // Results posted by the cancelled jobs are dropped.
    pumpMessagesUntil ([] { return false; }, std::chrono::milliseconds (50));
}

TEST (ArtworkCacheSingleton, OneCachePerProcess)
{
    auto* cache = ArtworkCache::getInstance();
    ASSERT_NE (cache, nullptr);
    EXPECT_EQ (ArtworkCache::getInstance(), cache);
    EXPECT_EQ (ArtworkCache::getInstanceWithoutCreating(), cache);
    // Deleted at shut-down with the other DeletedAtShutdown objects; a test cache
    // of its own does not take its place.
    {
        ArtworkCache other ([] { return 0.0; }, {});
    }
    EXPECT_EQ (ArtworkCache::getInstanceWithoutCreating(), cache);
}
