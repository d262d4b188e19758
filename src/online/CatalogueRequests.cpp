// Catalogue requests over the program's HTTPS client, and what their failures
// say to the user.

#include "online/CatalogueRequests.h"

#include "ui/Globals.h"

namespace orvantis::OnlineMusic::detail
{
namespace
{
constexpr int maxRedirects = 8;

// The host part of an address, without user part or port, for the connection message.
juce::String hostOf (const juce::String& url)
{
    auto authority = url.fromFirstOccurrenceOf ("://", false, false);
    const auto end = authority.indexOfAnyOf ("/?#");
    if (end >= 0)
        authority = authority.substring (0, end);
    authority = authority.fromLastOccurrenceOf ("@", false, false);
    if (authority.startsWithChar ('['))
        return authority.upToFirstOccurrenceOf ("]", true, false);
    return authority.upToFirstOccurrenceOf (":", false, false);
}
} // namespace

HttpClient::Response open (const Request& request, const HttpClient::Request& transfer)
{
    if (! isSafeRemoteURL (request.url))
        bad ("unsafe address");

    auto r = transfer;
    r.url = request.url;
    r.method = request.post ? HttpClient::Method::post : HttpClient::Method::get;
    if (request.post)
        r.body.append (request.body.toRawUTF8(), request.body.getNumBytesAsUTF8());
    r.headers = juce::StringArray::fromLines (request.headers);
    r.headers.removeEmptyStrings();
    r.userAgent = OnlineMusic::userAgent;
    r.connectTimeoutMs = request.timeoutMs;
    r.stallTimeoutMs = request.timeoutMs;
    r.maxRedirects = maxRedirects;

    auto response = HttpClient::perform (r);

    using Outcome = HttpClient::Outcome;
    switch (response.outcome)
    {
        case Outcome::httpError:
            bad ("HTTP " + juce::String (response.status));

        case Outcome::tooManyRedirects:
            bad ("too many redirects");

        case Outcome::refused:
            // The address itself was checked above: a redirect led away from https.
            bad ("redirect to an insecure address");

        case Outcome::connectFailed:
        case Outcome::tlsFailed:
            throw OnlineMusicError ("Couldn't connect to " + hostOf (request.url) + ". Check your internet connection.");

        case Outcome::timedOut:
            // A time-out once a good answer had begun is a cut-off body, which the
            // caller reports; before that the server never answered.
            if (! answerBegan (response))
                throw OnlineMusicError ("Couldn't connect to " + hostOf (request.url) + ". Check your internet connection.");
            break;

        case Outcome::ok:
        case Outcome::tooLarge:
        case Outcome::incomplete:
        case Outcome::cancelled:
        case Outcome::sinkFailed:
            break;
    }
    return response;
}

bool answerBegan (const HttpClient::Response& response)
{
    return response.status >= 200 && response.status < 300;
}

juce::String get (const Request& request)
{
    HttpClient::Request transfer;
    transfer.maxBodyBytes = maxAnswerBytes;
    transfer.shouldCancel = request.shouldCancel;
    const auto response = open (request, transfer);

    using Outcome = HttpClient::Outcome;
    switch (response.outcome)
    {
        case Outcome::ok:
            return textFromBytes (response.body.getData(), response.body.getSize());
        case Outcome::tooLarge:
            bad ("too large");
        case Outcome::cancelled:
            throw OnlineMusicError ("Cancelled");
        default:
            bad ("incomplete");
    }
}

} // namespace orvantis::OnlineMusic::detail
