/*
 * Starts a local HTTPS server for a test, maps paths to prepared answers, sends requests through
 * HttpClient and checks the outcome, status and body that come back. Where the answer alone proves
 * too little, the tests also read what the server recorded: handshakes, request lines, headers and
 * bodies. Routes are set before the request that uses them, and tests that need a good handshake
 * create the test CA before the server and keep both until the last request has returned.
 * HttpClient::perform blocks, so callbacks can capture a test's locals by reference.
 */
#include "platform/HttpClient.h"
#include "support/HttpsTestServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using orvantis::HttpClient;
using orvantis::test::HttpsRoute;
using orvantis::test::HttpsTestServer;
using orvantis::test::ScopedEnv;
using orvantis::test::ScopedTestCa;
using Outcome = HttpClient::Outcome;

namespace
{
// Repeats 0123456789 until n characters are written, so digits (12) gives "012345678901". All are
// ASCII, so n is the length in bytes too, which the size limits below rely on. Zero or a negative
// n gives an empty string.
juce::String digits (int n)
{
    juce::String s;
    for (int i = 0; i < n; ++i)
        s << juce::String (i % 10);
    return s;
}

// Unsigned subtraction keeps the result right when the millisecond counter wraps: a start of
// 4294967290 and a counter of 4 give 10. The start must not lie in the future, or the result is
// huge.
juce::uint32 elapsedSince (juce::uint32 startMs)
{
    return juce::Time::getMillisecondCounter() - startMs;
}
} // namespace

// Every way a request can end, against one local server: only a whole 2xx body
// is a success, and each failure says which it was.
TEST (HttpClient, OutcomesTable)
{
    ScopedTestCa ca;
    HttpsTestServer server;
    ASSERT_TRUE (server.isRunning());

    // The cap cases below sit on both sides of this length: 999 is one byte too few and 1000 just
    // fits.
    const auto body = digits (1000);
    server.setRoute ("/ok", HttpsRoute::text ("hello"));
    server.setRoute ("/empty", HttpsRoute::text ("", 204));
    // The body looks like a usable version document on purpose: a caller that parsed it would be
    // misled, so the table expects the 404 to come back without it.
    server.setRoute ("/missing", HttpsRoute::text ("{\"version\": \"9.9\"}", 404));
    server.setRoute ("/broken", HttpsRoute::text ("server trouble", 500));
    // The port is known only once the server runs, so the absolute target carries a placeholder
    // that has to become the real port for the hop to arrive.
    server.setRoute ("/hop", HttpsRoute::redirectTo ("https://127.0.0.1:{port}/ok"));
    // A relative target with a 301, leading to /hop with its 302. The chain therefore takes two
    // redirects, one relative and one absolute, before the 200 at /ok.
    server.setRoute ("/hop2", HttpsRoute::redirectTo ("/hop", 301));
    server.setRoute ("/to-http", HttpsRoute::redirectTo ("http://127.0.0.1:{port}/ok"));
    server.setRoute ("/loop", HttpsRoute::redirectTo ("/loop"));

    // The headers arrive whole and the body stops early, so the expected result pairs status 200
    // with an incomplete outcome.
    HttpsRoute truncated = HttpsRoute::text (body);
    truncated.truncateAt = 400;
    server.setRoute ("/truncated", truncated);

    HttpsRoute chunked = HttpsRoute::text (body);
    // With chunks there is no total length up front: 1000 bytes travel as ten chunks of 100, and
    // the client can find a body too large only by counting as it reads.
    chunked.chunked = true;
    chunked.chunkSize = 100;
    server.setRoute ("/chunked", chunked);

    // Copied after the chunk settings are in place, so it differs from the good chunked answer in
    // the break alone.
    HttpsRoute brokenChunks = chunked;
    brokenChunks.breakAt = 300;
    server.setRoute ("/broken-chunks", brokenChunks);

    // With neither a length nor chunks, the closing of the connection is the one sign that the
    // body has ended, so the close must count as success here.
    HttpsRoute unannounced = HttpsRoute::text (body);
    unannounced.noLength = true;
    server.setRoute ("/unannounced", unannounced);

    HttpsRoute stalled;
    stalled.stall = true;
    server.setRoute ("/stall", stalled);

    // 1000 bytes in pieces of 10, 100 ms apart, take about 10 s. A total limit of 500 ms therefore
    // strikes in mid-body, after the status 200 has been read.
    HttpsRoute drip = HttpsRoute::text (body);
    drip.chunkSize = 10;
    drip.chunkDelayMs = 100;
    server.setRoute ("/drip", drip);

    // One request and what must come of it. The body is what bodyText() has to return, not what
    // the server sent, and the status is that of the last answer read, or 0 if there was none. An
    // empty adjust leaves the request as the loop sets it up.
    struct Case
    {
        const char* name;
        juce::String url;
        Outcome outcome;
        int status;
        juce::String body;
        std::function<void (HttpClient::Request&)> adjust;
    };

    const auto noBody = juce::String();
    // Built after the server has started, because the URLs contain its port. With one redirect
    // allowed, /hop2 spends it on the 301 and stops at the 302 from /hop. With none allowed, the
    // same 302 is a plain httpError instead of tooManyRedirects. The body "hello" is 5 bytes, one
    // over the cap of 4.
    const Case cases[] = {
        { "200 with a body", server.url ("/ok"), Outcome::ok, 200, "hello", {} },
        { "204 without one", server.url ("/empty"), Outcome::ok, 204, noBody, {} },
        { "query kept", server.url ("/ok?a=1&b=%20"), Outcome::ok, 200, "hello", {} },
        { "404 is no document", server.url ("/missing"), Outcome::httpError, 404, noBody, {} },
        { "500 body kept on request", server.url ("/broken"), Outcome::httpError, 500, "server trouble",
          [] (auto& r) { r.keepErrorBody = true; } },
        { "https redirect followed", server.url ("/hop"), Outcome::ok, 200, "hello", {} },
        { "two redirects", server.url ("/hop2"), Outcome::ok, 200, "hello", {} },
        { "two redirects, one allowed", server.url ("/hop2"), Outcome::tooManyRedirects, 302, noBody,
          [] (auto& r) { r.maxRedirects = 1; } },
        { "redirects not followed", server.url ("/hop"), Outcome::httpError, 302, noBody,
          [] (auto& r) { r.maxRedirects = 0; } },
        { "redirect to http refused", server.url ("/to-http"), Outcome::refused, 302, noBody, {} },
        { "redirect loop", server.url ("/loop"), Outcome::tooManyRedirects, 302, noBody,
          [] (auto& r) { r.maxRedirects = 8; } },
        { "body short of its length", server.url ("/truncated"), Outcome::incomplete, 200, noBody, {} },
        { "chunked body", server.url ("/chunked"), Outcome::ok, 200, body, {} },
        { "chunked body broken off", server.url ("/broken-chunks"), Outcome::incomplete, 200, noBody, {} },
        { "body ended by closing", server.url ("/unannounced"), Outcome::ok, 200, body, {} },
        { "announced body over the cap", server.url ("/ok"), Outcome::tooLarge, 200, noBody,
          [] (auto& r) { r.maxBodyBytes = 4; } },
        { "chunked body over the cap", server.url ("/chunked"), Outcome::tooLarge, 200, noBody,
          [] (auto& r) { r.maxBodyBytes = 999; } },
        { "body exactly at the cap", server.url ("/chunked"), Outcome::ok, 200, body,
          [] (auto& r) { r.maxBodyBytes = 1000; } },
        { "no answer", server.url ("/stall"), Outcome::timedOut, 0, noBody,
          [] (auto& r) { r.connectTimeoutMs = 600; } },
        { "too slow overall", server.url ("/drip"), Outcome::timedOut, 200, noBody,
          [] (auto& r) { r.totalTimeoutMs = 500; } },
        { "plain http refused", "http://127.0.0.1:" + juce::String (server.port()) + "/ok", Outcome::refused, 0, noBody, {} },
        { "not an address", "https://", Outcome::refused, 0, noBody, {} },
        { "space in the address", server.url ("/ok two"), Outcome::refused, 0, noBody, {} },
        { "header with a line break", server.url ("/ok"), Outcome::refused, 0, noBody,
          [] (auto& r) { r.headers.add ("X-A: 1\r\nX-Injected: 2"); } },
        { "host the certificate does not name", "https://localhost:" + juce::String (server.port()) + "/ok",
          Outcome::tlsFailed, 0, noBody, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HttpClient::Request request;
        request.url = c.url;
        // Set before adjust runs, so that a case can override it, as the stalled one does with 600
        // ms.
        request.connectTimeoutMs = 8000;
        if (c.adjust)
            c.adjust (request);

        const auto response = HttpClient::perform (request);
        // EXPECT instead of ASSERT lets the remaining cases run after a mismatch, and the trace
        // names the case that failed.
        EXPECT_EQ (response.outcome, c.outcome) << HttpClient::describe (response.outcome) << " " << response.error;
        EXPECT_EQ (response.status, c.status);
        EXPECT_EQ (response.bodyText(), c.body);
        EXPECT_EQ (response.ok(), c.outcome == Outcome::ok);
    }

    // Nothing reached the server for the requests refused before sending.
    for (const auto& r : server.requests())
        EXPECT_FALSE (r.target.contains (" two")) << r.target;
}

// The server must be vouched for by a trusted CA: without the test CA, or with a
// certificate the CA did not sign, the handshake fails and no request is sent.
TEST (HttpClient, UntrustedCertificatesSeeAHandshakeAndNoRequest)
{
    {
        SCOPED_TRACE ("test CA not trusted");
        ScopedEnv noCa ("ORVANTIS_EXTRA_CA", "");
        HttpsTestServer server;
        ASSERT_TRUE (server.isRunning());
        // Gives /x an answer, so a request that did get through would succeed and be recorded, and
        // the checks below would notice it.
        server.setRoute ("*", HttpsRoute::text ("secret"));

        const auto response = HttpClient::get (server.url ("/x"), 8000);
        EXPECT_EQ (response.outcome, Outcome::tlsFailed) << response.error;
        // The client can return before the server has noted its side of the failed handshake, so
        // the counters are read after this wait.
        EXPECT_TRUE (server.waitForHandshakes (1));
        EXPECT_EQ (server.failedHandshakes(), 1);
        EXPECT_TRUE (server.requests().empty());
    }
    {
        SCOPED_TRACE ("certificate not signed by the test CA");
        ScopedTestCa ca;
        // The test CA is in place this time, so the certificate is what makes the handshake fail.
        HttpsTestServer server (HttpsTestServer::Certificate::selfSigned);
        ASSERT_TRUE (server.isRunning());
        server.setRoute ("*", HttpsRoute::text ("secret"));

        const auto response = HttpClient::get (server.url ("/x"), 8000);
        EXPECT_EQ (response.outcome, Outcome::tlsFailed) << response.error;
        EXPECT_TRUE (response.body.isEmpty());
        // This wait has to count failed handshakes as well: the lines below expect one failure and
        // no completed handshake.
        EXPECT_TRUE (server.waitForHandshakes (1));
        EXPECT_EQ (server.failedHandshakes(), 1);
        EXPECT_EQ (server.handshakes(), 0);
        EXPECT_TRUE (server.requests().empty());
    }
    {
        SCOPED_TRACE ("an unreadable CA file adds nothing");
        // A CA path that cannot be read must leave verification as strict as before, so the result
        // is the same tlsFailed as with no CA added.
        ScopedEnv badCa ("ORVANTIS_EXTRA_CA", "/nonexistent/ca.pem");
        HttpsTestServer server;
        ASSERT_TRUE (server.isRunning());
        EXPECT_EQ (HttpClient::get (server.url ("/x"), 8000).outcome, Outcome::tlsFailed);
    }
}

// What a peer receives: method, path and query, the body byte for byte, the
// caller's headers and User-Agent, and no "Expect: 100-continue" round trip.
TEST (HttpClient, SendsExactlyWhatTheCallerGave)
{
    ScopedTestCa ca;
    HttpsTestServer server;
    ASSERT_TRUE (server.isRunning());
    server.setRoute ("/collect", HttpsRoute::text ("", 204));
    server.setRoute ("/page", HttpsRoute::text ("page"));

    // The doubled backslash puts the six characters of a JSON escape into the payload, not the
    // letter itself. A client that decoded or re-encoded the body would change the bytes.
    juce::String payload = "{\"client_id\": \"1.2\", \"x\": \"\\u00e9 ";
    // Depending on its version, libcurl can add an Expect header to larger POST bodies by itself,
    // which is why the payload is long and the header is checked below.
    payload << digits (3000) << "\"}";

    HttpClient::Request post;
    post.url = server.url ("/collect?measurement_id=G-1&api_secret=abc");
    post.method = HttpClient::Method::post;
    // The byte count leaves out the terminating zero, which would otherwise be sent as an extra
    // byte of the body.
    post.body.append (payload.toRawUTF8(), payload.getNumBytesAsUTF8());
    post.headers.add ("Content-Type: application/json");
    EXPECT_TRUE (HttpClient::perform (post).ok());

    HttpClient::Request get;
    get.url = server.url ("/page");
    get.userAgent = "Orvantis/0.1 (Windows, Ubuntu and Mac DJ app)";
    get.headers.add ("Accept: application/json");
    EXPECT_EQ (HttpClient::perform (get).bodyText(), "page");

    // Both requests must be on record before the list is copied. They ran one after the other, so
    // index 0 is the POST and index 1 the GET, and the size check guards those indexes.
    ASSERT_TRUE (server.waitForRequests (2));
    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 2u);

    EXPECT_EQ (requests[0].method, "POST");
    EXPECT_EQ (requests[0].target, "/collect?measurement_id=G-1&api_secret=abc");
    EXPECT_EQ (requests[0].bodyText(), payload);
    EXPECT_EQ (requests[0].header ("Content-Type"), "application/json");
    // The POST set no User-Agent of its own, so the default must have gone out.
    EXPECT_EQ (requests[0].header ("User-Agent"), HttpClient::defaultUserAgent());
    EXPECT_EQ (requests[0].header ("Expect"), "");
    // Pins the version and the platform by their text, so this line has to change with the version
    // and holds on Linux.
    EXPECT_EQ (HttpClient::defaultUserAgent(), "Orvantis/0.1.8 (Linux)");

    EXPECT_EQ (requests[1].method, "GET");
    EXPECT_EQ (requests[1].header ("User-Agent"), "Orvantis/0.1 (Windows, Ubuntu and Mac DJ app)");
    EXPECT_EQ (requests[1].header ("Accept"), "application/json");
    EXPECT_TRUE (requests[1].body.isEmpty());
}

// Streaming hands the body to the sink in order with progress against the
// announced length; a sink that refuses ends the request.
TEST (HttpClient, StreamsIntoASinkWithProgress)
{
    ScopedTestCa ca;
    HttpsTestServer server;
    ASSERT_TRUE (server.isRunning());

    juce::MemoryBlock data (300000);
    // A fixed seed gives the same bytes on each run. The values span 0 to 255, so zero bytes
    // occur, and a path that treated the body as text would corrupt it.
    juce::Random random (7);
    for (size_t i = 0; i < data.getSize(); ++i)
        data[i] = (char) random.nextInt (256);
    HttpsRoute file;
    file.binaryBody = data;
    // 300000 bytes make nine pieces of 32768 and one of 5088, enough for several sink and progress
    // calls.
    file.chunkSize = 32768;
    server.setRoute ("/file.bin", file);
    server.setRoute ("/missing.bin", HttpsRoute::text ("no such file", 404));

    juce::MemoryBlock received;
    std::vector<std::pair<juce::int64, juce::int64>> progress;
    HttpClient::Request request;
    request.url = server.url ("/file.bin");
    request.maxBodyBytes = HttpClient::maxStreamedBytes;
    // Returning true asks for more; false ends the request as sinkFailed. The bytes are copied
    // during the call, so nothing depends on the pointer afterwards.
    request.sink = [&] (const void* bytes, size_t n) { received.append (bytes, n); return true; };
    request.progress = [&] (juce::int64 soFar, juce::int64 total) { progress.emplace_back (soFar, total); };

    const auto response = HttpClient::perform (request);
    EXPECT_TRUE (response.ok()) << response.error;
    EXPECT_TRUE (response.body.isEmpty()) << "the sink took the body";
    EXPECT_EQ (response.receivedBytes, 300000);
    EXPECT_EQ (response.expectedBytes, 300000);
    EXPECT_TRUE (received == data);
    // Guards the back() below, which is undefined on an empty vector.
    ASSERT_FALSE (progress.empty());
    EXPECT_EQ (progress.back(), std::make_pair ((juce::int64) 300000, (juce::int64) 300000));
    // Strictly greater, so reporting the same count twice fails as well as going backwards.
    for (size_t i = 1; i < progress.size(); ++i)
        EXPECT_GT (progress[i].first, progress[i - 1].first);

    // An error page never reaches the sink (a download must not save it).
    received.reset();
    // The request is reused with its sink and progress callbacks. The buffer had to be emptied
    // first, or the 300000 bytes of the first download would still be in it.
    request.url = server.url ("/missing.bin");
    EXPECT_EQ (HttpClient::perform (request).outcome, Outcome::httpError);
    EXPECT_TRUE (received.isEmpty());

    // A full disk.
    request.url = server.url ("/file.bin");
    request.sink = [&] (const void*, size_t) { return false; };
    EXPECT_EQ (HttpClient::perform (request).outcome, Outcome::sinkFailed);
}

// Cancelling ends a request within a second wherever it is: in the middle of
// the TLS handshake with a peer that never answers, or in the middle of a body.
TEST (HttpClient, CancelEndsARequestWithinASecond)
{
    ScopedTestCa ca;

    {
        SCOPED_TRACE ("mid-connect");
        // A listening socket that never accepts: the kernel completes the TCP
        // handshake, then the TLS hello waits forever.
        juce::StreamingSocket listener;
        // Port 0 lets the system choose a free port, which getBoundPort then reports.
        ASSERT_TRUE (listener.createListener (0, "127.0.0.1"));

        // Written by the canceller thread while the request polls it, hence atomic.
        std::atomic<bool> cancel { false };
        HttpClient::Request request;
        request.url = "https://127.0.0.1:" + juce::String (listener.getBoundPort()) + "/";
        // Far above the one second allowed, so a connect timeout cannot be mistaken for the
        // cancellation.
        request.connectTimeoutMs = 60000;
        request.shouldCancel = [&] { return cancel.load(); };

        std::atomic<juce::uint32> cancelledAt { 0 };
        std::thread canceller ([&]
        {
            juce::Thread::sleep (300);
            // Stored before the flag, so whoever sees cancel as true can also read the time it was
            // raised.
            cancelledAt = juce::Time::getMillisecondCounter();
            cancel = true;
        });
        const auto response = HttpClient::perform (request);
        // Taken before the join, so waiting for the thread is not counted. Had the request ended
        // before the cancel, the start would still be 0 and the lateness would come out as the
        // whole counter.
        const auto lateness = elapsedSince (cancelledAt.load());
        canceller.join();

        EXPECT_EQ (response.outcome, Outcome::cancelled);
        EXPECT_LT (lateness, 1000u * orvantis::test::slowBuildFactor);
    }
    {
        SCOPED_TRACE ("mid-body");
        HttpsTestServer server;
        ASSERT_TRUE (server.isRunning());
        // 100 pieces of 1000 bytes, 50 ms apart, last about 5 s, while the cancel comes at 3000
        // bytes, after roughly 150 ms. The body therefore cannot end by itself within the limit.
        HttpsRoute slow = HttpsRoute::text (digits (100000));
        slow.chunkSize = 1000;
        slow.chunkDelayMs = 50;
        server.setRoute ("/slow", slow);

        // A plain integer, unlike the atomic above: this relies on perform calling progress and
        // shouldCancel on the calling thread.
        juce::uint32 cancelledAt = 0;
        HttpClient::Request request;
        request.url = server.url ("/slow");
        // The test for 0 keeps the first moment. Without it, later progress calls would move the
        // start forward and hide a late stop.
        request.progress = [&] (juce::int64 soFar, juce::int64) { if (soFar >= 3000 && cancelledAt == 0) cancelledAt = juce::Time::getMillisecondCounter(); };
        request.shouldCancel = [&] { return cancelledAt != 0; };

        const auto response = HttpClient::perform (request);
        EXPECT_EQ (response.outcome, Outcome::cancelled);
        EXPECT_LT (elapsedSince (cancelledAt), 1000u * orvantis::test::slowBuildFactor);
        EXPECT_TRUE (response.body.isEmpty());
    }
}

// Refused and closed ports are connection failures, not successes or hangs.
TEST (HttpClient, NothingListening)
{
    // Binding and closing a socket yields a port number that was free a moment ago and has no
    // listener now.
    juce::StreamingSocket probe;
    ASSERT_TRUE (probe.createListener (0, "127.0.0.1"));
    const int port = probe.getBoundPort();
    probe.close();

    const auto response = HttpClient::get ("https://127.0.0.1:" + juce::String (port) + "/", 5000);
    EXPECT_EQ (response.outcome, Outcome::connectFailed) << response.error;
    EXPECT_EQ (response.status, 0);
}

// Several threads at once share nothing but libcurl's global state (also run
// under ThreadSanitizer).
TEST (HttpClient, ConcurrentRequests)
{
    ScopedTestCa ca;
    HttpsTestServer server;
    ASSERT_TRUE (server.isRunning());
    for (int i = 0; i < 6; ++i)
        server.setRoute ("/r" + juce::String (i), HttpsRoute::text ("answer " + juce::String (i)));

    // Each thread writes its own slot of a fixed-size array, so the results need no lock. The
    // index is captured by value because the loop goes on changing it.
    std::vector<std::thread> threads;
    std::array<juce::String, 6> bodies;
    for (int i = 0; i < 6; ++i)
        threads.emplace_back ([&, i] { bodies[(size_t) i] = HttpClient::get (server.url ("/r" + juce::String (i)), 8000).bodyText(); });
    // All threads must be joined before the bodies are read and before the vector goes away, since
    // destroying a joinable std::thread ends the program.
    for (auto& t : threads)
        t.join();

    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (bodies[(size_t) i], "answer " + juce::String (i));
}
