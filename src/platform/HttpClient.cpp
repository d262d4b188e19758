/*
 * Runs one blocking https request per call on libcurl. perform checks the request, sets up an easy
 * and a private multi handle, then loops until the transfer ends, is cancelled or stalls. A
 * Transfer on its stack links libcurl's C callbacks to the request and response: header lines and
 * body bytes pass through it, and its flags record why this code stopped a transfer. outcomeFor
 * then turns those flags and libcurl's result code into one Outcome. Only the one-time libcurl and
 * SIGPIPE set-up is process-wide.
 */
#include "platform/HttpClient.h"

#include "platform/AppVersion.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace orvantis
{
namespace
{
constexpr int pollIntervalMs = 50;

// Must run before the first libcurl handle is made. Threads that arrive during the first call wait
// in call_once until it has finished.
void initialiseOnce()
{
    static std::once_flag once;
    std::call_once (once, []
    {
        curl_global_init (CURL_GLOBAL_DEFAULT);

        // OpenSSL writes to the socket with plain write(): a server that hangs up
        // mid-request would raise SIGPIPE and end the program. CURLOPT_NOSIGNAL
        // (needed with threads) stops libcurl from masking it, so ignore it here
        // unless the program already installed a handler of its own.
        struct sigaction current {};
        if (sigaction (SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            std::signal (SIGPIPE, SIG_IGN);
    });
}

juce::String environment (const char* name)
{
    const char* value = std::getenv (name);
    return value != nullptr ? juce::String::fromUTF8 (value) : juce::String();
}

bool isHttpsAddress (const juce::String& url)
{
    if (! url.startsWithIgnoreCase ("https://") || url.length() <= 8)
        return false;
    for (auto c : url)
        if (c <= ' ' || c == 0x7f)
            return false;
    return true;
}

// Adds the certificates of the file ORVANTIS_EXTRA_CA names to the store libcurl
// already filled from the system bundle: trusted in addition, never instead.
CURLcode addExtraCertificates (CURL*, void* sslContext, void* pathArgument)
{
    const auto* path = static_cast<const std::string*> (pathArgument);
    if (path == nullptr || path->empty())
        return CURLE_OK;

    auto* store = SSL_CTX_get_cert_store (static_cast<SSL_CTX*> (sslContext));
    std::unique_ptr<BIO, decltype (&BIO_free)> bio (BIO_new_file (path->c_str(), "r"), &BIO_free);
    if (store == nullptr || bio == nullptr)
        return CURLE_OK;  // unreadable: the system store alone decides

    // PEM_read_bio_X509 returns null at the end of the file or at a block it cannot read;
    // certificates before that point stay added. The store takes its own reference, so each one is
    // freed here.
    while (X509* cert = PEM_read_bio_X509 (bio.get(), nullptr, nullptr, nullptr))
    {
        X509_STORE_add_cert (store, cert);  // "already in store" is fine
        X509_free (cert);
    }
    // The read that ends the loop leaves an error in OpenSSL's per-thread queue; left there, a
    // later TLS call on this thread could be blamed for it.
    ERR_clear_error();
    return CURLE_OK;
}

// State of one transfer, shared by the callbacks and the loop in perform. All of them run on the
// calling thread, so it needs no lock.
struct Transfer
{
    const HttpClient::Request& request;
    HttpClient::Response& response;
    CURL* easy = nullptr;

    juce::int64 cap = 0;
    juce::uint32 startMs = 0, lastActivityMs = 0;
    int stallTimeoutMs = 0;
    curl_off_t lastTransferred = 0;

    bool statusKnown = false;     // the status of the answer now arriving was read
    bool successStatus = false;
    bool discarding = false;      // a redirect's or an error's body: not the caller's
    bool capExceeded = false, sinkRefused = false, cancelled = false, stalled = false;
    bool errorAnswer = false;     // stopped on a non-2xx answer

    // Called from the progress callback and from perform's loop. The unsigned subtraction survives
    // the counter's wrap: last activity at 4294967290 and now at 10 gives 16 ms. A cancel wins
    // over a stall, and a stall limit of 0 turns the stall test off.
    bool shouldStop()
    {
        const auto now = juce::Time::getMillisecondCounter();
        if (request.shouldCancel && request.shouldCancel())
            cancelled = true;
        else if (stallTimeoutMs > 0 && now - lastActivityMs > (juce::uint32) stallTimeoutMs)
            stalled = true;
        return cancelled || stalled;
    }

    void noteActivity() { lastActivityMs = juce::Time::getMillisecondCounter(); }

    // The body grows by half again whenever it is full and is trimmed when the
    // transfer ends: MemoryBlock::append reallocates to the exact size, which
    // copies the whole body for every network chunk on most allocators.
    size_t bodyBytes = 0;

    // bodyBytes is the real length, getSize() the room reserved. With 16384 bytes full, a
    // 1000-byte chunk needs 17384, but half again is 24576, so the block grows to that and the
    // next chunks fit without reallocating.
    void appendBody (const char* data, size_t numBytes)
    {
        auto& body = response.body;
        if (bodyBytes + numBytes > body.getSize())
            body.setSize (juce::jmax (bodyBytes + numBytes, body.getSize() + body.getSize() / 2, (size_t) 16384), false);
        std::memcpy (static_cast<char*> (body.getData()) + bodyBytes, data, numBytes);
        bodyBytes += numBytes;
    }

    // Does its work once per answer, at the first body chunk, when the headers are complete.
    // header clears statusKnown, so the answer after a redirect is read anew.
    void readStatus()
    {
        if (statusKnown)
            return;
        statusKnown = true;
        long code = 0;
        curl_easy_getinfo (easy, CURLINFO_RESPONSE_CODE, &code);
        response.status = (int) code;
        successStatus = code >= 200 && code < 300;
        discarding = ! successStatus;

        curl_off_t length = -1;
        curl_easy_getinfo (easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        response.expectedBytes = length >= 0 ? (juce::int64) length : -1;
    }

    // Returning fewer bytes than given makes libcurl end the transfer with a write error; the flag
    // set just before tells outcomeFor the real reason.
    size_t write (const char* data, size_t numBytes)
    {
        noteActivity();
        readStatus();

        if (discarding)
        {
            const bool redirect = response.status >= 300 && response.status < 400 && request.maxRedirects > 0;
            if (redirect)
                return numBytes;  // the body of a redirect being followed
            // Without keepErrorBody the first body chunk settles it, so the rest of an error page
            // is not downloaded.
            if (! request.keepErrorBody)
            {
                errorAnswer = true;
                return 0;
            }
            // An error body past the cap stays an httpError, not tooLarge, and the part stored so
            // far is kept.
            if (response.receivedBytes + (juce::int64) numBytes > cap)
            {
                errorAnswer = true;
                return 0;
            }
            appendBody (data, numBytes);
            response.receivedBytes += (juce::int64) numBytes;
            return numBytes;
        }

        // The announced length is tested at the first chunk, so with a cap of 1000 and a
        // Content-Length of 5000 nothing is stored or passed to the sink. A body of exactly cap
        // bytes passes.
        if (response.receivedBytes + (juce::int64) numBytes > cap
            || (response.receivedBytes == 0 && response.expectedBytes > cap))
        {
            capExceeded = true;
            return 0;
        }

        if (request.sink)
        {
            if (! request.sink (data, numBytes))
            {
                sinkRefused = true;
                return 0;
            }
        }
        else
        {
            appendBody (data, numBytes);
        }

        response.receivedBytes += (juce::int64) numBytes;
        if (request.progress)
            request.progress (response.receivedBytes, response.expectedBytes);
        return numBytes;
    }

    void header (const char* data, size_t numBytes)
    {
        noteActivity();
        const auto line = juce::String::fromUTF8 (data, (int) numBytes).trimEnd();
        if (line.startsWith ("HTTP/"))
        {
            // A new answer (after a redirect or a 100 Continue): start afresh.
            response.headers.clear();
            statusKnown = false;
            return;
        }
        // "Content-Type: text/html" is stored as content-type with the value text/html. Splitting
        // at the first colon keeps later ones in the value; the blank line that ends the headers
        // has none and is skipped.
        const auto colon = line.indexOfChar (':');
        if (colon > 0)
            response.headers.set (line.substring (0, colon).trim().toLowerCase(), line.substring (colon + 1).trim());
    }
};

size_t writeCallback (char* data, size_t size, size_t count, void* user)
{
    return static_cast<Transfer*> (user)->write (data, size * count);
}

size_t headerCallback (char* data, size_t size, size_t count, void* user)
{
    static_cast<Transfer*> (user)->header (data, size * count);
    return size * count;
}

// libcurl calls this even when nothing moves, so activity is noted only when the byte total
// differs from the last one seen. Counting uploaded bytes keeps a long POST from looking stalled.
// A non-zero return aborts the transfer.
int progressCallback (void* user, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow)
{
    juce::ignoreUnused (dlTotal, ulTotal);
    auto* transfer = static_cast<Transfer*> (user);
    if (dlNow + ulNow != transfer->lastTransferred)
    {
        transfer->lastTransferred = dlNow + ulNow;
        transfer->noteActivity();
    }
    return transfer->shouldStop() ? 1 : 0;
}

// The proxy settings of the environment apply, but loopback never goes through a proxy.
std::string noProxyList()
{
    // CURLOPT_NOPROXY replaces libcurl's own reading of these variables, so their value is merged
    // in here.
    auto list = environment ("no_proxy");
    if (list.isEmpty())
        list = environment ("NO_PROXY");
    // libcurl takes "*" as every host only when it is the whole list, so nothing may be appended.
    if (list.trim() == "*")
        return "*";
    if (list.isNotEmpty())
        list << ",";
    list << "localhost,127.0.0.1,::1";
    return list.toStdString();
}

HttpClient::Outcome outcomeFor (CURLcode code, const Transfer& t)
{
    using Outcome = HttpClient::Outcome;
    // Our own flags come first because libcurl reports a stop we asked for only as a write error
    // or an aborted callback, which the switch would turn into connectFailed.
    if (t.cancelled)
        return Outcome::cancelled;
    if (t.stalled)
        return Outcome::timedOut;
    if (t.capExceeded)
        return Outcome::tooLarge;
    if (t.sinkRefused)
        return Outcome::sinkFailed;
    if (t.errorAnswer)
        return Outcome::httpError;

    switch (code)
    {
        // libcurl calls any complete answer a success, so an empty 404, which never reaches write,
        // is sorted out by its status here.
        case CURLE_OK:
            if (t.response.status >= 200 && t.response.status < 300)
                return Outcome::ok;
            return Outcome::httpError;

        case CURLE_PARTIAL_FILE:
            return Outcome::incomplete;

        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_BAD_CONTENT_ENCODING:
            // Lost after the answer began: whatever arrived is a fragment.
            return t.response.status != 0 ? Outcome::incomplete : Outcome::connectFailed;

        case CURLE_OPERATION_TIMEDOUT:
            return Outcome::timedOut;

        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
        case CURLE_BAD_FUNCTION_ARGUMENT:
            return Outcome::refused;

        case CURLE_TOO_MANY_REDIRECTS:
            return Outcome::tooManyRedirects;

        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_USE_SSL_FAILED:
            return Outcome::tlsFailed;

        default:
            return Outcome::connectFailed;
    }
}
} // namespace

juce::String HttpClient::Response::bodyText() const
{
    return juce::String::createStringFromData (body.getData(), (int) body.getSize());
}

juce::String HttpClient::defaultUserAgent()
{
    return juce::String ("Orvantis/") + appVersion + " (Linux)";
}

const char* HttpClient::describe (Outcome outcome) noexcept
{
    switch (outcome)
    {
        case Outcome::ok:               return "ok";
        case Outcome::httpError:        return "HTTP error";
        case Outcome::tooLarge:         return "too large";
        case Outcome::incomplete:       return "incomplete";
        case Outcome::cancelled:        return "cancelled";
        case Outcome::timedOut:         return "timed out";
        case Outcome::connectFailed:    return "connection failed";
        case Outcome::tlsFailed:        return "TLS failed";
        case Outcome::refused:          return "refused";
        case Outcome::tooManyRedirects: return "too many redirects";
        case Outcome::sinkFailed:       return "sink failed";
    }
    return "?";
}

HttpClient::Response HttpClient::get (const juce::String& url, int timeoutMs, juce::int64 maxBodyBytes,
                                      std::function<bool()> shouldCancel)
{
    // timeoutMs also becomes the stall limit, since stallTimeoutMs stays -1. No total limit is
    // set, so a slow body that keeps arriving may take longer than timeoutMs.
    Request request;
    request.url = url;
    request.connectTimeoutMs = timeoutMs;
    request.maxBodyBytes = maxBodyBytes;
    request.shouldCancel = std::move (shouldCancel);
    return perform (request);
}

HttpClient::Response HttpClient::perform (const Request& request)
{
    Response response;

    // The outcome starts as refused, so these early returns set only the error text.
    if (! isHttpsAddress (request.url))
    {
        response.error = "not an https address";
        return response;
    }
    for (const auto& line : request.headers)
    {
        if (line.containsAnyOf ("\r\n") || ! line.containsChar (':'))
        {
            response.error = "malformed header line";
            return response;
        }
    }
    if (request.userAgent.containsAnyOf ("\r\n"))
    {
        response.error = "malformed User-Agent";
        return response;
    }

    initialiseOnce();

    std::unique_ptr<CURL, decltype (&curl_easy_cleanup)> easy (curl_easy_init(), &curl_easy_cleanup);
    std::unique_ptr<CURLM, decltype (&curl_multi_cleanup)> multi (curl_multi_init(), &curl_multi_cleanup);
    if (easy == nullptr || multi == nullptr)
    {
        response.outcome = Outcome::connectFailed;
        response.error = "libcurl could not start";
        return response;
    }

    Transfer t { request, response };
    t.easy = easy.get();
    // A negative cap counts as 0, which turns any body byte of a 2xx answer into tooLarge.
    t.cap = juce::jmax ((juce::int64) 0, request.maxBodyBytes);
    t.startMs = t.lastActivityMs = juce::Time::getMillisecondCounter();
    t.stallTimeoutMs = request.stallTimeoutMs >= 0 ? request.stallTimeoutMs : request.connectTimeoutMs;

    // These locals must stay alive until the transfer is over: libcurl keeps bare pointers to
    // extraCa and errorBuffer instead of copying them.
    const auto url = request.url.toStdString();
    const auto userAgent = request.userAgent.toStdString();
    const auto extraCa = environment ("ORVANTIS_EXTRA_CA").toStdString();
    const auto noProxy = noProxyList();
    char errorBuffer[CURL_ERROR_SIZE] = {};

    curl_slist* headerList = nullptr;
    for (const auto& line : request.headers)
        headerList = curl_slist_append (headerList, line.toRawUTF8());
    if (request.method == Method::post)
        headerList = curl_slist_append (headerList, "Expect:");  // no 100-continue round trip
    std::unique_ptr<curl_slist, decltype (&curl_slist_free_all)> headers (headerList, &curl_slist_free_all);

    auto* e = easy.get();
    curl_easy_setopt (e, CURLOPT_URL, url.c_str());
    curl_easy_setopt (e, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt (e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt (e, CURLOPT_FOLLOWLOCATION, request.maxRedirects > 0 ? 1L : 0L);
    curl_easy_setopt (e, CURLOPT_MAXREDIRS, (long) juce::jmax (0, request.maxRedirects));
    curl_easy_setopt (e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt (e, CURLOPT_SSL_VERIFYHOST, 2L);
    // This sets the lowest version allowed, not the only one.
    curl_easy_setopt (e, CURLOPT_SSLVERSION, (long) CURL_SSLVERSION_TLSv1_2);
    curl_easy_setopt (e, CURLOPT_SSL_CTX_FUNCTION, &addExtraCertificates);
    curl_easy_setopt (e, CURLOPT_SSL_CTX_DATA, &extraCa);
    curl_easy_setopt (e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt (e, CURLOPT_NOPROXY, noProxy.c_str());
    curl_easy_setopt (e, CURLOPT_USERAGENT, userAgent.c_str());
    curl_easy_setopt (e, CURLOPT_HTTPHEADER, headers.get());
    // 0 would select libcurl's built-in default of 300 seconds, hence the floor of 1 ms.
    curl_easy_setopt (e, CURLOPT_CONNECTTIMEOUT_MS, (long) juce::jmax (1, request.connectTimeoutMs));
    if (request.totalTimeoutMs > 0)
        curl_easy_setopt (e, CURLOPT_TIMEOUT_MS, (long) request.totalTimeoutMs);
    curl_easy_setopt (e, CURLOPT_WRITEFUNCTION, &writeCallback);
    curl_easy_setopt (e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt (e, CURLOPT_HEADERFUNCTION, &headerCallback);
    curl_easy_setopt (e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt (e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt (e, CURLOPT_XFERINFOFUNCTION, &progressCallback);
    curl_easy_setopt (e, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt (e, CURLOPT_ERRORBUFFER, errorBuffer);

    if (request.method == Method::post)
    {
        curl_easy_setopt (e, CURLOPT_POST, 1L);
        // The explicit size lets the body hold zero bytes. libcurl does not copy the data, so
        // request.body must not change meanwhile. An empty body passes "" because a null pointer
        // would make libcurl turn to a read callback.
        curl_easy_setopt (e, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t) request.body.getSize());
        curl_easy_setopt (e, CURLOPT_POSTFIELDS, request.body.getSize() > 0 ? request.body.getData() : "");
    }
    else
    {
        curl_easy_setopt (e, CURLOPT_HTTPGET, 1L);
    }

    // One easy handle driven by a private multi handle, so the cancel test and
    // the stall clock are checked every 50 ms even while libcurl waits on a
    // socket (curl_easy_perform only comes back to us about once a second).
    curl_multi_add_handle (multi.get(), e);
    CURLcode result = CURLE_OK;
    bool finished = false;
    while (! finished)
    {
        int running = 0;
        if (curl_multi_perform (multi.get(), &running) != CURLM_OK)
        {
            result = CURLE_FAILED_INIT;
            break;
        }

        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read (multi.get(), &queued))
        {
            if (message->msg == CURLMSG_DONE)
            {
                result = message->data.result;
                finished = true;
            }
        }
        if (finished || running == 0)
            break;

        if (t.shouldStop())
        {
            // This code is only a placeholder: shouldStop has set cancelled or stalled, and
            // outcomeFor looks at those first.
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        curl_multi_poll (multi.get(), nullptr, 0, pollIntervalMs, nullptr);
    }
    curl_multi_remove_handle (multi.get(), e);
    // Cuts off the spare room appendBody reserved, so getSize() is the real length again.
    response.body.setSize (t.bodyBytes);

    // An answer with no body, such as a 204, never called readStatus. Its code must be read before
    // outcomeFor, which would otherwise see status 0 and report an httpError.
    if (! t.statusKnown)
    {
        long code = 0;
        curl_easy_getinfo (e, CURLINFO_RESPONSE_CODE, &code);
        response.status = (int) code;
    }

    response.outcome = outcomeFor (result, t);
    if (response.outcome != Outcome::ok)
    {
        // Only an ok answer, or an error answer the caller asked to keep, leaves with a body;
        // fragments are dropped, though receivedBytes still counts them.
        if (response.outcome != Outcome::httpError || ! request.keepErrorBody)
            response.body.reset();
        // A 404 gives "HTTP error 404"; other failures add libcurl's message when there is one,
        // except a cancel.
        response.error = juce::String (HttpClient::describe (response.outcome));
        if (response.outcome == Outcome::httpError)
            response.error << " " << response.status;
        else if (errorBuffer[0] != 0 && response.outcome != Outcome::cancelled)
            response.error << ": " << juce::String::fromUTF8 (errorBuffer);
    }
    return response;
}

} // namespace orvantis
