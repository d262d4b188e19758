/*
 * Runs a Python HTTPS server as a child process and exchanges everything with it through files in
 * a temporary folder. The constructor picks a certificate pair, writes the route table, starts the
 * script and polls for the file that holds its port number. Setting or clearing routes changes the
 * table in memory and writes the whole of it out again. The queries parse the script's log afresh
 * on every call, and the waits repeat such a query until it is satisfied or time runs out.
 */
#include "support/HttpsTestServer.h"

#include <gtest/gtest.h>

#include <mutex>

namespace orvantis::test
{
namespace
{
juce::String python()
{
    // Debian's interpreter: the first python3 on PATH may be another installation.
    return juce::File ("/usr/bin/python3").existsAsFile() ? "/usr/bin/python3" : "python3";
}

// The condition is tested before the clock, so even a timeout of 0 tests it once. The extra test
// after the deadline catches a condition that came true during the last 10 ms sleep.
bool sleepUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return done();
        juce::Thread::sleep (10);
    }
    return true;
}
} // namespace

const TestCertificates& TestCertificates::get()
{
    // One set per test process, in a folder removed at exit.
    static ScopedTempFolder folder ("orvantis-certs");
    static TestCertificates certs;
    static std::once_flag once;
    // Later callers get the same paths without another run, even after a failed one: the failure
    // is recorded only for the test that ran the script.
    std::call_once (once, []
    {
        const auto& dir = folder.folder();
        const int code = runScript ("make-test-certs.sh", { dir.getFullPathName() });
        certs.ca = dir.getChildFile ("ca.pem");
        certs.serverCert = dir.getChildFile ("server.pem");
        certs.serverKey = dir.getChildFile ("server.key");
        certs.rogueCert = dir.getChildFile ("rogue.pem");
        certs.rogueKey = dir.getChildFile ("rogue.key");
        if (code != 0 || ! certs.serverCert.existsAsFile())
            ADD_FAILURE() << "make-test-certs.sh failed (" << code << ")";
    });
    return certs;
}

ScopedTestCa::ScopedTestCa()
    : env ("ORVANTIS_EXTRA_CA", TestCertificates::get().ca.getFullPathName())
{
}

juce::String HttpsTestServer::Request::header (const juce::String& name) const
{
    for (const auto& [key, value] : headers)
        if (key.equalsIgnoreCase (name))
            return value;
    return {};
}

HttpsTestServer::HttpsTestServer (Certificate certificate, const juce::File& fixtureFolder)
{
    const auto& certs = TestCertificates::get();
    const bool rogue = certificate == Certificate::selfSigned;
    // Puts the still empty table on disk before the script that is given its path starts.
    writeRoutes();

    const auto portFile = work / "port";
    // Certificate and key switch together, as a key from the other pair would not match.
    juce::StringArray argv { python(), juce::String (ORVANTIS_TEST_SCRIPTS) + "/https_test_server.py",
                             "--cert", (rogue ? certs.rogueCert : certs.serverCert).getFullPathName(),
                             "--key", (rogue ? certs.rogueKey : certs.serverKey).getFullPathName(),
                             "--routes", (work / "routes.json").getFullPathName(),
                             "--log", (work / "log.jsonl").getFullPathName(),
                             "--port-file", portFile.getFullPathName() };
    if (fixtureFolder != juce::File())
        argv.addArray ({ "--fixtures", fixtureFolder.getFullPathName() });

    process = std::make_unique<juce::ChildProcess>();
    // The 0 asks for neither stdout nor stderr, so the child cannot block on a full pipe that
    // nobody reads. Its error text is taken from a file below instead.
    if (! process->start (argv, 0))
    {
        ADD_FAILURE() << "could not start the HTTPS test server";
        return;
    }

    // Python starts in well under a second; a loaded machine gets generous slack.
    if (sleepUntil ([&] { return portFile.existsAsFile() || ! process->isRunning(); }, 20000))
        listeningPort = portFile.loadFileAsString().trim().getIntValue();

    // The port is still 0 after a time-out, and also when the script exited early: a missing port
    // file reads as an empty string, which converts to 0.
    if (listeningPort <= 0)
        ADD_FAILURE() << "the HTTPS test server did not start: "
                      << (work / "log.jsonl.err").loadFileAsString();
}

HttpsTestServer::~HttpsTestServer()
{
    stop();
}

// A second call finds no process and does nothing, so a test may stop the server early and leave
// the destructor to call this again. The wait gives the child time to end before the temporary
// folder goes.
void HttpsTestServer::stop()
{
    if (process != nullptr)
    {
        process->kill();
        process->waitForProcessToFinish (5000);
        process.reset();
    }
}

juce::String HttpsTestServer::url (const juce::String& target) const
{
    return "https://127.0.0.1:" + juce::String (listeningPort) + target;
}

void HttpsTestServer::writeRoutes()
{
    // Replaced in one rename: the server reads the table for every request.
    const auto file = work / "routes.json";
    const auto temp = work / "routes.json.tmp";
    temp.replaceWithText (juce::JSON::toString (juce::var (routes.get()), true));
    temp.moveFileTo (file);
}

// Apart from the body and the headers, a field is written only when it differs from its default.
// For example, redirectTo ("/b") becomes {"status": 302, "body": "", "redirect": "/b", "headers":
// {}}.
void HttpsTestServer::setRoute (const juce::String& target, const HttpsRoute& route)
{
    juce::DynamicObject::Ptr r = new juce::DynamicObject();
    if (route.status != 0)       r->setProperty ("status", route.status);
    // Base64, because a JSON string cannot carry arbitrary bytes.
    if (route.binaryBody.getSize() > 0)
        r->setProperty ("body_b64", juce::Base64::toBase64 (route.binaryBody.getData(), route.binaryBody.getSize()));
    else
        r->setProperty ("body", route.body);
    if (route.repeat != 1)       r->setProperty ("repeat", route.repeat);
    if (route.redirect.isNotEmpty()) r->setProperty ("redirect", route.redirect);
    if (route.delayMs > 0)       r->setProperty ("delay_ms", route.delayMs);
    if (route.stall)             r->setProperty ("stall", true);
    // Here and for breakAt, -1 means unset, because 0 is a real request: send no body bytes at
    // all.
    if (route.truncateAt >= 0)   r->setProperty ("truncate_at", route.truncateAt);
    if (route.chunked)           r->setProperty ("chunked", true);
    if (route.breakAt >= 0)      r->setProperty ("break_at", route.breakAt);
    if (route.noLength)          r->setProperty ("no_length", true);
    if (route.chunkSize > 0)     r->setProperty ("chunk_size", route.chunkSize);
    if (route.chunkDelayMs > 0)  r->setProperty ("chunk_delay_ms", route.chunkDelayMs);

    juce::DynamicObject::Ptr headers = new juce::DynamicObject();
    for (const auto& key : route.headers.getAllKeys())
        headers->setProperty (key, route.headers[key]);
    r->setProperty ("headers", juce::var (headers.get()));

    // A second route for the same target replaces the first.
    routes->setProperty (target, juce::var (r.get()));
    writeRoutes();
}

void HttpsTestServer::clearRoutes()
{
    routes = new juce::DynamicObject();
    writeRoutes();
}

std::vector<juce::var> HttpsTestServer::logRecords() const
{
    juce::StringArray lines;
    // A log that does not exist yet reads as empty text and gives no records. A half-written line
    // fails to parse and is skipped, then turns up whole in a later call.
    lines.addLines ((work / "log.jsonl").loadFileAsString());
    std::vector<juce::var> records;
    for (const auto& line : lines)
    {
        // The last line may still be being written.
        auto record = juce::JSON::parse (line);
        if (record.isObject())
            records.push_back (record);
    }
    return records;
}

std::vector<HttpsTestServer::Request> HttpsTestServer::requests() const
{
    std::vector<Request> result;
    for (const auto& record : logRecords())
    {
        if (record["event"].toString() != "request")
            continue;
        Request r;
        r.method = record["method"].toString();
        r.target = record["target"].toString();
        // Headers are logged as an array of [name, value] pairs, which keeps their order and any
        // repeated names.
        if (const auto* pairs = record["headers"].getArray())
            for (const auto& pair : *pairs)
                r.headers.emplace_back (pair[0].toString(), pair[1].toString());
        {
            // The inner scope matters: the stream trims the block to the bytes written when it is
            // destroyed, and that must happen before r is moved away.
            juce::MemoryOutputStream body (r.body, false);
            juce::Base64::convertFromBase64 (body, record["body_b64"].toString());
        }
        result.push_back (std::move (r));
    }
    return result;
}

bool HttpsTestServer::waitForRequests (size_t count, int timeoutMs) const
{
    // The count covers the whole log, not just what arrives from now on: after 2 requests, pass 3
    // to wait for one more.
    return sleepUntil ([&] { return requests().size() >= count; }, timeoutMs);
}

int HttpsTestServer::handshakes() const
{
    int n = 0;
    for (const auto& record : logRecords())
        n += record["event"].toString() == "handshake" ? 1 : 0;
    return n;
}

int HttpsTestServer::failedHandshakes() const
{
    int n = 0;
    for (const auto& record : logRecords())
        n += record["event"].toString() == "handshake_failed" ? 1 : 0;
    return n;
}

bool HttpsTestServer::waitForHandshakes (int count, int timeoutMs) const
{
    // The two counts come from separate reads of the log. Both only grow, so a record added in
    // between can delay success by one poll but cannot cause it too early.
    return sleepUntil ([&] { return handshakes() + failedHandshakes() >= count; }, timeoutMs);
}

} // namespace orvantis::test
