#pragma once

#include "online/OnlineTrack.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

/** The online catalogue clients: Internet Archive, Jamendo, the iTunes Search
    API, BBC Sound Effects and Deezer. Free functions without state of their own:
    the network ones block the calling worker thread (never call them on the
    message thread) and report every failure as an OnlineMusicError whose text is
    shown to the user as it stands. Every request and redirect is HTTPS with
    certificate and host checks; addresses taken from an answer must be https
    with a host and no user part, or they are refused before any request. */
namespace orvantis::OnlineMusic
{

// The BBC licence name and page and the User-Agent are program-wide constants
// (ui/Globals.h: bbcLicenceName, bbcLicenceURL, userAgent).

/** The catalogue's display name ("Internet Archive", "Apple Music"...); empty
    for a value outside the enumeration. // any thread */
juce::String sourceName (OnlineTrack::Source source);

/** Short licence name for a licence address: "CC BY-SA 4.0", "CC0", "Public
    domain"; other text unchanged; "Unknown licence" for empty text. // any thread */
juce::String licenseName (const juce::String& licenceUrl);

/** Percent-encodes a path byte by byte (UTF-8), keeping letters, digits, '/'
    and -._~!$&'()*+,;=:@ so a whole folder path can be encoded at once. */
juce::String encodePath (const juce::String& path);

/** Display price: "$1.29", "¥250", or "1.50 CHF" for a currency without a symbol. */
juce::String formatPrice (double amount, const juce::String& currencyCode);

/** One page (1-based; below 1 counts as 1) of results from one catalogue, in
    the catalogue's order. The Jamendo client id is read only for Jamendo. An
    unknown source gives an empty list without a request. `isCancelled` (may be
    empty) is polled while the request runs; true ends it with "Cancelled".
    Throws OnlineMusicError. // worker thread */
std::vector<OnlineTrack> search (OnlineTrack::Source source, const juce::String& query,
                                 int page, const juce::String& jamendoClientId,
                                 const std::function<bool()>& isCancelled = {});

/** Search answers of each catalogue into results. Throw OnlineMusicError. // any thread */
std::vector<OnlineTrack> parseArchiveSearch (const juce::String& body);
std::vector<OnlineTrack> parseJamendo (const juce::String& body);
std::vector<OnlineTrack> parseDeezer (const juce::String& body);
std::vector<OnlineTrack> parseBBC (const juce::String& body);

/** An Internet Archive item's metadata into one track per recording (the best
    format of its copies, an MP3 copy as stream), in track-number order.
    Throws OnlineMusicError. // any thread */
std::vector<OnlineTrack> parseArchiveItem (const juce::String& metadataBody, const OnlineTrack& item);

/** Fetches an item's metadata and expands it with parseArchiveItem;
    `isCancelled` as for `search`. Throws OnlineMusicError. // worker thread */
std::vector<OnlineTrack> fetchArchiveItem (const OnlineTrack& item, const std::function<bool()>& isCancelled = {});

/** A small resource (a cover) in memory, at most 8 MiB (a longer body is cut).
    Empty for an empty or refused address, on any failure and when
    `isCancelled` (may be empty; polled while the transfer runs) says so;
    never throws. // worker thread */
juce::MemoryBlock fetchData (const juce::String& url, int timeoutMs,
                             const std::function<bool()>& isCancelled = {});

/** Streams `url` into `file` through "<file name>.part" beside it, then renames
    it over `file` (an older file survives any failure). `limitBytes` > 0 stops
    after the chunk that reaches it and keeps the file. `isCancelled` (may be
    empty) is polled on this thread while the transfer runs. Throws
    OnlineMusicError ("Cancelled" on cancel); a failed download leaves no
    ".part" file behind, except when only the final rename failed. // worker thread */
void download (const juce::String& url, const juce::File& file, juce::int64 limitBytes,
               const std::function<bool()>& isCancelled);

/** Downloads a result into `folder` as "Artist - Title.ext", or "... 2.ext" and
    so on when that name (or its ".part" file) is taken. Returns the file.
    Throws OnlineMusicError. // worker thread */
juce::File downloadTrack (const OnlineTrack& track, const juce::File& folder,
                          const std::function<bool()>& isCancelled);

} // namespace orvantis::OnlineMusic
