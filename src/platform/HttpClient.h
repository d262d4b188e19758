#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace orvantis
{

/** The program's one HTTP client, over libcurl. Every network request of the
    program (statistics, update check, online catalogues, remote artwork,
    downloads) goes through `perform`.

    What it guarantees whatever the caller asks:
    - https only: a plain http address is refused before anything is sent, and
      a redirect is followed only to another https address, at most
      `Request::maxRedirects` of them;
    - the server's certificate is checked against the system's trust store and,
      when ORVANTIS_EXTRA_CA names a PEM file, that file's certificates too (the
      tests' throwaway CA); the host name must match; TLS 1.2 or later;
    - only a 2xx answer with its whole body is `Outcome::ok`: another status is
      `httpError` with the code, a body past the cap is `tooLarge`, and a body
      cut short (fewer bytes than Content-Length, a chunked stream that stops) is
      `incomplete`;
    - `Request::shouldCancel` is polled about every 50 ms, also while connecting,
      so a cancelled request ends well within a second.

    `perform` blocks: call it on a worker thread, never on the message thread
    or the audio thread. Any number of threads may call it at once. */
class HttpClient
{
public:
    HttpClient() = delete;

    enum class Method { get, post };

    enum class Outcome
    {
        ok,               // a 2xx answer with its whole body
        httpError,        // the server answered with a status outside 200 to 299 (`Response::status`)
        tooLarge,         // the body was longer than `Request::maxBodyBytes`
        incomplete,       // the body stopped short of its announced length or its chunked end
        cancelled,        // `Request::shouldCancel` said so
        timedOut,         // connecting, waiting for data or the whole request took too long
        connectFailed,    // host unknown, connection refused or lost before an answer
        tlsFailed,        // TLS handshake failed: untrusted certificate, wrong host, protocol error
        refused,          // nothing was sent or followed: not an https address, a redirect away
                          // from https, a header line with a line break
        tooManyRedirects, // more redirects than `Request::maxRedirects`
        sinkFailed        // `Request::sink` refused bytes (a full disk)
    };

    static constexpr juce::int64 defaultMaxBodyBytes = 8 * 1024 * 1024;
    /** The cap for streamed downloads into a file. */
    static constexpr juce::int64 maxStreamedBytes = juce::int64 (2) * 1024 * 1024 * 1024;

    struct Request
    {
        juce::String url;                         // must be https://
        Method method = Method::get;
        juce::MemoryBlock body;                   // sent with a POST
        juce::StringArray headers;                // extra "Name: value" lines, no line breaks
        juce::String userAgent = defaultUserAgent();
        int connectTimeoutMs = 10000;             // TCP and TLS set-up
        int stallTimeoutMs = -1;                  // longest wait without a byte; -1 = connectTimeoutMs
        int totalTimeoutMs = 0;                   // the whole request; 0 = no limit
        int maxRedirects = 5;                     // 0 = a redirect is not followed (it is an httpError)
        juce::int64 maxBodyBytes = defaultMaxBodyBytes;
        bool keepErrorBody = false;               // keep the body of a non-2xx answer (up to the cap)

        /** Polled on the calling thread about every 50 ms; true ends the request. */
        std::function<bool()> shouldCancel;

        /** Streaming: when set, the body of a 2xx answer goes here piece by piece
            instead of into `Response::body`; returning false ends the request
            (`sinkFailed`). Called on the calling thread. */
        std::function<bool (const void* data, size_t numBytes)> sink;

        /** Called on the calling thread as body bytes arrive: bytes so far and the
            announced total (-1 when the server did not say). */
        std::function<void (juce::int64 receivedBytes, juce::int64 expectedBytes)> progress;
    };

    struct Response
    {
        Outcome outcome = Outcome::refused;
        int status = 0;                           // last HTTP status seen, 0 when none
        juce::MemoryBlock body;                   // the body (not with a sink)
        juce::int64 receivedBytes = 0;            // body bytes taken (also with a sink)
        juce::int64 expectedBytes = -1;           // Content-Length of the answer, -1 unknown
        juce::StringPairArray headers;            // the final answer's headers, names in lower case
        juce::String error;                       // what went wrong, for logs; never the address

        bool ok() const noexcept { return outcome == Outcome::ok; }

        /** The body as text: UTF-8, or UTF-16 after a byte-order mark. */
        juce::String bodyText() const;
    };

    /** Runs one request to its end. Blocking; any worker thread. */
    static Response perform (const Request& request);

    /** A GET of `url` with `timeoutMs` for connecting and for each wait for data,
        the body capped at `maxBodyBytes`. Blocking; any worker thread. */
    static Response get (const juce::String& url, int timeoutMs,
                         juce::int64 maxBodyBytes = defaultMaxBodyBytes,
                         std::function<bool()> shouldCancel = {});

    /** The User-Agent sent unless a request names another: "Orvantis/<version> (Linux)". */
    static juce::String defaultUserAgent();

    /** A short name of an outcome, for logs and test output. */
    static const char* describe (Outcome outcome) noexcept;
};

} // namespace orvantis
