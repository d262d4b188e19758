#pragma once

#include "support/TestSupport.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <utility>
#include <vector>

namespace orvantis::test
{

/** A throwaway certificate authority and two certificates for 127.0.0.1, made
    with openssl once per test process (tests/scripts/make-test-certs.sh). */
struct TestCertificates
{
    juce::File ca;                       // the test CA (PEM)
    juce::File serverCert, serverKey;    // 127.0.0.1, signed by the test CA
    juce::File rogueCert, rogueKey;      // 127.0.0.1, self-signed

    /** Makes them on first use; fails the calling test when openssl fails. */
    static const TestCertificates& get();
};

/** Trusts the test CA (ORVANTIS_EXTRA_CA) for its lifetime. */
class ScopedTestCa
{
public:
    ScopedTestCa();

private:
    ScopedEnv env;
};

/** How the test server answers one target. */
struct HttpsRoute
{
    int status = 0;                      // 0: 200, or 302 with a redirect
    juce::String body;                   // text body (UTF-8)
    juce::MemoryBlock binaryBody;        // used instead of `body` when not empty
    int repeat = 1;                      // the body repeated this many times
    juce::StringPairArray headers;       // extra answer headers
    juce::String redirect;               // Location; "{port}" becomes the server's port
    int delayMs = 0;                     // wait before answering
    bool stall = false;                  // never answer (the connection stays open)
    int truncateAt = -1;                 // announce the whole length, send only this many bytes
    bool chunked = false;                // chunked transfer encoding ...
    int breakAt = -1;                    // ... broken off after this many bytes
    bool noLength = false;               // body ends when the connection closes
    int chunkSize = 0;                   // send in pieces of this size ...
    int chunkDelayMs = 0;                // ... with this pause between them

    static HttpsRoute text (const juce::String& body, int status = 200)
    {
        HttpsRoute r;
        r.body = body;
        r.status = status;
        return r;
    }

    static HttpsRoute redirectTo (const juce::String& location, int status = 302)
    {
        HttpsRoute r;
        r.redirect = location;
        r.status = status;
        return r;
    }
};

/** A local HTTPS server on 127.0.0.1 for one test (tests/scripts/https_test_server.py,
    Python's standard library): started on a free port by the constructor, which
    waits until it accepts connections, and stopped by the destructor.

    It answers from a route table the test sets (and may change while it runs) or
    from a fixture folder, and records every TLS handshake and every request
    (method, path and query, headers in order, body) for the test to read.
    Clients reach it only when they trust the test CA: hold a `ScopedTestCa`. */
class HttpsTestServer
{
public:
    enum class Certificate { signedByTestCa, selfSigned };

    explicit HttpsTestServer (Certificate certificate = Certificate::signedByTestCa,
                              const juce::File& fixtureFolder = {});
    ~HttpsTestServer();

    /** True once the server accepts connections. */
    bool isRunning() const noexcept { return listeningPort > 0; }
    int port() const noexcept { return listeningPort; }

    /** "https://127.0.0.1:<port>" followed by `target` (which starts with "/"). */
    juce::String url (const juce::String& target) const;

    /** Answers requests whose target (path and query) or path equals `target`;
        "*" answers everything not otherwise routed. */
    void setRoute (const juce::String& target, const HttpsRoute& route);
    void clearRoutes();

    struct Request
    {
        juce::String method;
        juce::String target;                                      // path and query as sent
        std::vector<std::pair<juce::String, juce::String>> headers; // in arrival order
        juce::MemoryBlock body;

        juce::String path() const  { return target.upToFirstOccurrenceOf ("?", false, false); }
        juce::String query() const { return target.fromFirstOccurrenceOf ("?", false, false); }
        juce::String bodyText() const { return body.toString(); }
        /** The first header of that name (any case); empty when absent. */
        juce::String header (const juce::String& name) const;
    };

    /** Every request received so far, in order. */
    std::vector<Request> requests() const;

    /** Waits until at least `count` requests arrived; false on time-out. */
    bool waitForRequests (size_t count, int timeoutMs = 10000) const;

    /** Completed and failed TLS handshakes so far. */
    int handshakes() const;
    int failedHandshakes() const;

    /** Waits until at least `count` handshakes (completed or failed) happened. */
    bool waitForHandshakes (int count, int timeoutMs = 10000) const;

    /** Stops the server; connections it held are dropped. */
    void stop();

private:
    std::vector<juce::var> logRecords() const;
    void writeRoutes();

    ScopedTempFolder work { "orvantis-https" };
    juce::DynamicObject::Ptr routes = new juce::DynamicObject();
    std::unique_ptr<juce::ChildProcess> process;
    int listeningPort = 0;

    JUCE_DECLARE_NON_COPYABLE (HttpsTestServer)
};

} // namespace orvantis::test
