// Remote covers fetched for the artwork cache through the online service's
// fetchData, as the application installs it, from a local HTTPS server that
// only clients trusting the tests' CA reach.

#include "online/OnlineMusic.h"
#include "support/HttpsTestServer.h"
#include "support/TestSupport.h"
#include "ui/ArtworkCache.h"

#include <gtest/gtest.h>

#include <chrono>

using orvantis::test::HttpsRoute;
using orvantis::test::HttpsTestServer;
using orvantis::test::pumpMessagesUntil;

namespace
{
    juce::MemoryBlock pngOf (int w, int h, juce::Colour colour)
    {
        juce::Image image (juce::Image::RGB, w, h, false);
        image.clear (image.getBounds(), colour);
        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream (image, out);
        return out.getMemoryBlock();
    }

    ArtworkCache::Fetch onlineFetch()
    {
        return orvantis::OnlineMusic::fetchData;
    }
}

TEST (ArtworkFetch, CoversFromALocalServer)
{
    orvantis::test::ScopedTestCa ca;
    HttpsTestServer server;
    ASSERT_TRUE (server.isRunning());

    HttpsRoute cover;
    cover.binaryBody = pngOf (512, 256, juce::Colours::green);
    server.setRoute ("/cover.png", cover);
    server.setRoute ("/missing.png", HttpsRoute::text ("not here", 404));
    HttpsRoute huge = HttpsRoute::text ("0123456789abcdef");
    huge.repeat = 9 * 1024 * 1024 / 16;  // 9 MiB: the first 8 arrive, and are no picture
    server.setRoute ("/huge.png", huge);
    HttpsRoute cut = cover;
    cut.truncateAt = (int) cover.binaryBody.getSize() / 2;
    server.setRoute ("/cut.png", cut);

    ArtworkCache cache ([] { return 0.0; }, onlineFetch());
    for (const char* path : { "/cover.png", "/missing.png", "/huge.png", "/cut.png" })
        cache.remote (server.url (path));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return cache.remoteInFlight.empty(); },
                                    std::chrono::seconds (60 * orvantis::test::slowBuildFactor)));

    const auto image = cache.remote (server.url ("/cover.png"));
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 128);
    EXPECT_EQ (image.getHeight(), 64);
    EXPECT_EQ (image.getPixelAt (10, 10), juce::Colours::green);

    for (const char* path : { "/missing.png", "/huge.png", "/cut.png" })
    {
        SCOPED_TRACE (path);
        EXPECT_EQ (cache.remoteImages.count (server.url (path)), 1u);
        EXPECT_TRUE (cache.remote (server.url (path)).isNull());
    }
    EXPECT_EQ (server.requests().size(), 4u);
}

// The fault: the cache going away while a download waits on a server that
// never answers must cancel it (within the client's 50 ms polling), not wait
// out the 12 s time-out or kill the thread.
TEST (ArtworkFetch, DestructionCancelsAStalledDownload)
{
    orvantis::test::ScopedTestCa ca;
    HttpsTestServer server;
    ASSERT_TRUE (server.isRunning());
    HttpsRoute stall;
    stall.stall = true;
    server.setRoute ("/stalled.png", stall);

    auto cache = std::make_unique<ArtworkCache> ([] { return 0.0; }, onlineFetch());
    cache->remote (server.url ("/stalled.png"));
    ASSERT_TRUE (server.waitForRequests (1));

    const auto t0 = std::chrono::steady_clock::now();
    cache.reset();
    EXPECT_LT (std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count(), 2.0);
    pumpMessagesUntil ([] { return false; }, std::chrono::milliseconds (50));
}
