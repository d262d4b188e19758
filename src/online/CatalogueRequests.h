#pragma once

// The catalogue clients' side of the HTTPS client; private to src/online.

#include "online/OnlineMusicInternal.h"
#include "platform/HttpClient.h"

namespace orvantis::OnlineMusic::detail
{

/** Largest search or metadata answer read into memory. */
constexpr juce::int64 maxAnswerBytes = 32 * 1024 * 1024;

/** Sends `request` with the catalogue User-Agent, its time-out (for connecting
    and for every wait for data) and at most 8 redirects; `transfer` supplies
    the body cap, sink and cancel test. Throws the user's messages for a refused
    address, a failed connection or TLS check, a non-2xx status and a bad
    redirect; returns the response for the caller to judge the body (ok,
    tooLarge, incomplete, cancelled, sinkFailed, or timedOut after a 2xx answer
    began). */
HttpClient::Response open (const Request& request, const HttpClient::Request& transfer);

/** True when a 2xx answer had begun (a later time-out cut its body short). */
bool answerBegan (const HttpClient::Response& response);

} // namespace orvantis::OnlineMusic::detail
