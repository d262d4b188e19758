/*
 * Fetches the update document on a worker thread and reports a newer version on the message
 * thread. checkAsync settles the address, then its thread runs check, which downloads the text and
 * passes it to readDocument for validation and version comparison. A failed download or unusable
 * document gives the same empty result as no newer version. The threads and the current quitting
 * flag live in one static Checks object, so shutdown can cancel transfers, join the threads and
 * silence callbacks already queued.
 */
#include "app/UpdateChecker.h"

#include "app/BuildSettings.h"
#include "app/Channel.h"
#include "library/JsonReader.h"
#include "platform/AppVersion.h"
#include "platform/HttpClient.h"
#include "platform/Opener.h"
#include "ui/Globals.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr int maxJsonDepth = 16;

juce::String environment (const char* name)
{
    const char* value = std::getenv (name);
    return value != nullptr ? juce::String::fromUTF8 (value) : juce::String();
}

juce::String cleanVersion (const juce::String& text)
{
    auto s = text.trim();
    while (s.startsWithChar ('v') || s.startsWithChar ('V'))
        s = s.substring (1);
    return s;
}

// Stops at the first character that is not a digit: "9-beta" gives 9 and "beta" gives 0.
juce::int64 leadingNumber (const juce::String& part)
{
    juce::int64 value = 0;
    int digits = 0;
    for (auto c : part)
    {
        if (c < '0' || c > '9' || ++digits > 18)  // 18 digits cannot overflow
            break;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Release notes are shown as text: no control characters apart from line breaks
// and tabs, and a length a notice can hold.
juce::String plainNotes (const juce::String& text)
{
    juce::String out;
    // A carriage return with its line feed becomes one line feed first; a carriage return left
    // alone fails the test below and is dropped.
    for (auto c : text.replace ("\r\n", "\n"))
    {
        if (out.length() >= UpdateChecker::maxNotesLength)
            break;
        if (c == '\n' || c == '\t' || (c >= 0x20 && c != 0x7f && ! (c >= 0x80 && c < 0xa0)))
            out << juce::String::charToString (c);
    }
    return out.trim();
}

/** The checks under way, so that quitting can stop them and wait for them:
    a thread left running past the end of the program would call into freed
    JUCE state. */
struct Checks
{
    // Guards the thread list and the quitting pointer. The flag behind the pointer is atomic, so
    // workers read it through their own copy without the lock.
    std::mutex lock;
    std::vector<std::thread> threads;
    std::shared_ptr<std::atomic<bool>> quitting = std::make_shared<std::atomic<bool>> (false);

    void stopAll()
    {
        std::vector<std::thread> running;
        {
            const std::lock_guard<std::mutex> guard (lock);
            quitting->store (true);
            // Taking the threads out lets the joins run without the lock. The flag is set before
            // them, since a join would otherwise wait until the transfer ended by itself.
            running.swap (threads);
        }
        for (auto& t : running)
            if (t.joinable())
                t.join();

        // Checks started afterwards (a test, never a quitting program) run afresh.
        const std::lock_guard<std::mutex> guard (lock);
        // A new flag, not the old one reset: callbacks still queued hold the old flag, see true
        // and stay silent.
        quitting = std::make_shared<std::atomic<bool>> (false);
    }

    // Destroying a std::thread that is still joinable terminates the program, so whatever is left
    // is joined here.
    ~Checks() { stopAll(); }
};

Checks& checks()
{
    static Checks c;
    return c;
}
} // namespace

bool UpdateChecker::shouldCheck (const juce::String& channel, const juce::String& dataFolderVariable,
                                 const juce::String& updateUrlVariable)
{
    if (updateUrlVariable.isNotEmpty())
        return true;
    return (channel == "direct" || channel == "itch") && dataFolderVariable.isEmpty();
}

bool UpdateChecker::shouldCheckAtStart()
{
    return shouldCheck (Channel::id(), environment ("ORVANTIS_DATA"), environment ("ORVANTIS_UPDATE_URL"));
}

juce::String UpdateChecker::documentAddress()
{
    auto address = environment ("ORVANTIS_UPDATE_URL").trim();
    // Only an empty variable falls back to the build's address. One that is set but fails the test
    // below gives an empty result instead.
    if (address.isEmpty())
        address = juce::String (orvantis::build::updateDocumentURL).trim();
    return orvantis::isOpenableURL (address) && address.startsWithIgnoreCase ("https://") ? address : juce::String();
}

// The address differs from minute to minute, so a cache keyed on the whole address cannot answer
// with a document from an earlier one.
juce::String UpdateChecker::withTimeParameter (const juce::String& address, juce::int64 unixMinutes)
{
    return address + (address.containsChar ('?') ? "&" : "?") + "t=" + juce::String (unixMinutes);
}

bool UpdateChecker::isNewer (const juce::String& candidate, const juce::String& running)
{
    auto a = juce::StringArray::fromTokens (cleanVersion (candidate), ".", {});
    auto b = juce::StringArray::fromTokens (cleanVersion (running), ".", {});
    const int parts = juce::jmax (a.size(), b.size());
    // The first differing part decides: "0.1.10" is newer than "0.1.9" because 10 > 9, while "1.2"
    // against "1.2.0" finds no difference.
    for (int i = 0; i < parts; ++i)
    {
        const auto x = leadingNumber (a[i]);  // a missing part reads as empty: 0
        const auto y = leadingNumber (b[i]);
        if (x != y)
            return x > y;
    }
    return false;
}

std::optional<UpdateChecker::Latest> UpdateChecker::readDocument (const juce::String& text,
                                                                  const juce::String& runningVersion)
{
    // Size- and depth-checked before parsing: JUCE's parser recurses per bracket.
    const std::string utf8 = text.toStdString();
    if (utf8.size() > (size_t) maxDocumentBytes)
        return {};
    juce::var document;
    if (! orvantis::parseJson (utf8.c_str(), document, maxJsonDepth) || ! document.isObject())
        return {};

    // Takes strings only: a version written as a JSON number reads as empty and makes the whole
    // document unusable.
    auto textOf = [] (const juce::var& v) { return v.isString() ? v.toString() : juce::String(); };

    Latest latest;
    latest.version = textOf (document["version"]).trim();

    const auto& url = document["url"];
    // A missing url gets the download page, but a number here reads as empty and fails the https
    // test below.
    latest.url = url.isVoid() ? orvantisSite + "/download" : textOf (url).trim();
    latest.notes = plainNotes (textOf (document["notes"]));

    // Only a clean https address is ever offered: the top bar hands it to the opener.
    if (latest.version.isEmpty() || ! latest.url.startsWith ("https://") || ! orvantis::isOpenableURL (latest.url))
        return {};
    if (! isNewer (latest.version, runningVersion))
        return {};
    return latest;
}

std::optional<UpdateChecker::Latest> UpdateChecker::check (const juce::String& address,
                                                           const juce::String& runningVersion,
                                                           std::function<bool()> shouldCancel)
{
    if (address.isEmpty())
        return {};

    const auto minutes = juce::Time::currentTimeMillis() / 60000;
    orvantis::HttpClient::Request request;
    request.url = withTimeParameter (address, minutes);
    request.connectTimeoutMs = timeoutMs;   // also the longest wait for each piece of the answer
    request.totalTimeoutMs = 4 * timeoutMs; // a server dripping bytes cannot hold the thread forever
    request.maxRedirects = 5;
    request.maxBodyBytes = maxDocumentBytes;
    request.shouldCancel = std::move (shouldCancel);

    const auto response = orvantis::HttpClient::perform (request);
    if (! response.ok())
        return {};
    // The bytes are checked before they become a juce::String, which expects valid UTF-8.
    if (! juce::CharPointer_UTF8::isValidString (static_cast<const char*> (response.body.getData()),
                                                 (int) response.body.getSize()))
        return {};
    return readDocument (response.body.toString(), runningVersion);
}

void UpdateChecker::checkAsync (Callback callback)
{
    auto& c = checks();
    // Held until the thread is listed, so stopAll cannot slip in between the flag test and the
    // listing and miss a thread it has to join.
    const std::lock_guard<std::mutex> guard (c.lock);
    auto quitting = c.quitting;
    if (quitting->load())
        return;

    const auto address = documentAddress();
    c.threads.emplace_back ([callback = std::move (callback), quitting, address]
    {
        juce::Thread::setCurrentThreadName ("Orvantis update check");
        auto result = check (address, orvantis::appVersion, [quitting] { return quitting->load(); });
        if (quitting->load())
            return;
        juce::MessageManager::callAsync ([callback, quitting, result]
        {
            // Tested again because shutdown can run on the message thread between posting and
            // delivery.
            if (! quitting->load() && callback)
                callback (result);
        });
    });
}

void UpdateChecker::shutdown()
{
    checks().stopAll();
}
