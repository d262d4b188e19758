#pragma once

#include "support/HttpsTestServer.h"
#include "support/TestSupport.h"

#include <memory>

namespace orvantis::test
{

/** Every catalogue on one local HTTPS server: the catalogue clients' request
    bases point at it through ORVANTIS_CATALOGUE_ENDPOINTS, and the test CA is
    trusted (unless `trustCa` is false), for the object's lifetime.

    Bases: /ia/ (Internet Archive), /jamendo/, /itunes/, /deezer/, /bbc/ (BBC
    Sound Effects API) and /media/ (BBC media). `serveFixtures` answers the five
    search paths and the item metadata with the JSON files of tests/online/fixtures. */
class FakeCatalogue
{
public:
    explicit FakeCatalogue (bool trustCa = true,
                            HttpsTestServer::Certificate certificate = HttpsTestServer::Certificate::signedByTestCa);

    HttpsTestServer server;

    /** Routes the search and metadata paths to the fixture answers. */
    void serveFixtures();

    /** Requests received so far, and those after the first `skip`. */
    std::vector<HttpsTestServer::Request> requests (size_t skip = 0) const;

    juce::String url (const juce::String& target) const { return server.url (target); }

private:
    ScopedTempFolder folder { "orvantis-catalogue" };
    std::unique_ptr<ScopedTestCa> ca;
    std::unique_ptr<ScopedEnv> endpoints;
};

} // namespace orvantis::test
