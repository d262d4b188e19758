/*
 * Redirects the catalogue clients to a local server by writing a JSON file of base addresses and
 * naming it in an environment variable. The constructor sets this up, but the fixture answers are
 * routed only once serveFixtures is called. Tests can then read back what the server received.
 */
#include "support/FakeCatalogue.h"
#include "support/OnlineTestSupport.h"

namespace orvantis::test
{

FakeCatalogue::FakeCatalogue (bool trustCa, HttpsTestServer::Certificate certificate)
    : server (certificate)
{
    if (trustCa)
        ca = std::make_unique<ScopedTestCa>();

    auto* e = new juce::DynamicObject();
    e->setProperty ("archive", server.url ("/ia/"));
    e->setProperty ("jamendo", server.url ("/jamendo/"));
    e->setProperty ("itunes", server.url ("/itunes/"));
    e->setProperty ("deezer", server.url ("/deezer/"));
    e->setProperty ("bbcApi", server.url ("/bbc/"));
    e->setProperty ("bbcMedia", server.url ("/media"));  // the final slash is added when read
    const auto file = folder / "endpoints.json";
    // The var holds a reference to the object made with new above and frees it when the temporary
    // goes.
    file.replaceWithText (juce::JSON::toString (juce::var (e)));
    endpoints = std::make_unique<ScopedEnv> ("ORVANTIS_CATALOGUE_ENDPOINTS", file.getFullPathName());
}

void FakeCatalogue::serveFixtures()
{
    server.setRoute ("/ia/advancedsearch.php", HttpsRoute::text (fixture ("archive-search.json")));
    server.setRoute ("/jamendo/v3.0/tracks/", HttpsRoute::text (fixture ("jamendo.json")));
    server.setRoute ("/itunes/search", HttpsRoute::text (fixture ("itunes.json")));
    server.setRoute ("/deezer/search", HttpsRoute::text (fixture ("deezer.json")));
    server.setRoute ("/bbc/api/sfx/search", HttpsRoute::text (fixture ("bbc.json")));
    server.setRoute ("/ia/metadata/night_drive_ep", HttpsRoute::text (fixture ("archive-item.json")));
}

std::vector<HttpsTestServer::Request> FakeCatalogue::requests (size_t skip) const
{
    auto all = server.requests();
    // Skipping everything gives an empty list and keeps the iterator below in range; 5 requests
    // with skip 3 give the last 2.
    if (skip >= all.size())
        return {};
    return { all.begin() + (std::ptrdiff_t) skip, all.end() };
}

} // namespace orvantis::test
