#pragma once

// Shared by the catalogue client sources and their tests; not for other areas.

#include "online/OnlineTrack.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace orvantis::OnlineMusic::detail
{

/** One catalogue request as it goes on the wire. */
struct Request
{
    juce::String url;        // full address with its query string
    bool post = false;
    juce::String body;       // POST body (UTF-8)
    juce::String headers;    // extra header lines, each ending in "\r\n"
    int timeoutMs = 20000;
    std::function<bool()> shouldCancel;  // may be empty; polled while the request runs
};

/** Throws "The catalogue returned an unexpected response (<detail>)." */
[[noreturn]] void bad (const juce::String& detail);

/** Parses an answer; an empty, malformed or too deeply nested body throws the
    "not JSON" error. */
juce::var parseJSON (const juce::String& body);

/** A JSON value as text: strings as they are, string arrays joined with ", ",
    numbers in decimal, booleans as words, anything else empty. */
juce::String str (const juce::var& value);

/** True when `object` is a JSON object that has `key` (whatever its value). */
bool hasKey (const juce::var& object, const char* key);

/** Year from a date text: its first four characters when they are four digits, else 0. */
int yearOf (const juce::String& text);

/** Text of a response body: UTF-16 with a byte-order mark, else UTF-8 (a UTF-8
    byte-order mark dropped, malformed sequences replaced by U+FFFD). */
juce::String textFromBytes (const void* data, size_t size);

/** True for an address the program may request: https, a host, no user part,
    no spaces or control characters. */
bool isSafeRemoteURL (const juce::String& url);

/** Query-string value encoding: everything but ASCII letters, digits and
    "_-.~()" becomes %XX. */
juce::String encodeQueryComponent (const juce::String& text);

/** Appends key=value pairs (an empty value as its key alone). */
juce::String withQuery (const juce::String& base, const juce::StringArray& keysAndValues);

/** Two-letter country code for the iTunes Search API, lower-case: from LC_ALL,
    else LC_ADDRESS, else LANG; "us" when that names no country. */
juce::String storeCountry();

/** The request that `search` sends. Throws the Jamendo client-id error. */
Request searchRequest (OnlineTrack::Source source, const juce::String& query, int page,
                       const juce::String& jamendoClientId);

/** The iTunes Search API answer into results. */
std::vector<OnlineTrack> parseITunes (const juce::String& body);

/** The file name (without folder) that downloadTrack tries for candidate n
    (1 = no number): "Artist - Title.ext", "Artist - Title 2.ext"..., cut so
    that the name plus ".part" fits in 255 bytes. */
juce::String downloadFileName (const OnlineTrack& track, int n);

/** Sends a request and returns the whole body as text (at most 32 MiB). */
juce::String get (const Request& request);

} // namespace orvantis::OnlineMusic::detail
