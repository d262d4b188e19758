#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

/** Looks for a newer version: fetches a small JSON document naming the latest
    version, compares it with this one on a background thread and hands the
    result to a callback on the message thread.

    The document: {"version": "0.1.9", "url": "https://...", "notes": "..."}. Only
    a 2xx answer of at most 64 KiB counts; "url" (default: the download page of
    the product's site) must be a clean https address, since the top bar offers
    to open it; "notes" is kept as plain text. */
class UpdateChecker
{
public:
    UpdateChecker() = delete;

    struct Latest
    {
        juce::String version;   // as the document gives it, trimmed
        juce::String url;       // where to download it (https)
        juce::String notes;     // release notes, plain text
    };

    using Callback = std::function<void (std::optional<Latest>)>;

    /** Starts one check on a thread of its own and returns at once. The callback
        runs once on the message thread: with the record when the document names a
        newer version, else empty (no address, no connection, not newer, an
        unusable document). It may run after its owner has gone, so it must hold a
        safe reference. After `shutdown` no callback runs. Message thread. */
    static void checkAsync (Callback callback);

    /** Whether the check runs at start: when ORVANTIS_UPDATE_URL is set, or else on
        the "direct" and "itch" channels when ORVANTIS_DATA is not set. The top bar
        asks this once. Any thread. */
    static bool shouldCheckAtStart();

    /** The rule of `shouldCheckAtStart` over its inputs. */
    static bool shouldCheck (const juce::String& channel, const juce::String& dataFolderVariable,
                             const juce::String& updateUrlVariable);

    /** The document's address: ORVANTIS_UPDATE_URL when set, else the build's;
        empty when that is empty or not an https address. Any thread. */
    static juce::String documentAddress();

    /** The address with the query parameter "t" = `unixMinutes` appended. */
    static juce::String withTimeParameter (const juce::String& address, juce::int64 unixMinutes);

    /** Fetches and reads the document (blocking; a worker thread): the record when
        it names a version newer than `runningVersion`. `shouldCancel` is polled. */
    static std::optional<Latest> check (const juce::String& address, const juce::String& runningVersion,
                                        std::function<bool()> shouldCancel = {});

    /** Reads a document's text: the record when it is usable and newer. */
    static std::optional<Latest> readDocument (const juce::String& text, const juce::String& runningVersion);

    /** True when `candidate` is a later version than `running`: both trimmed, leading
        "v"/"V" dropped, split at "." and compared part by part as numbers (a part's
        leading digits, 0 when none; a missing part counts as 0). */
    static bool isNewer (const juce::String& candidate, const juce::String& running);

    /** At quit: cancels checks still waiting on the network and waits for their
        threads (well under a second); no callback runs afterwards. Message thread. */
    static void shutdown();

    static constexpr int timeoutMs = 8000;
    static constexpr int maxDocumentBytes = 64 * 1024;
    static constexpr int maxNotesLength = 4000;
};
