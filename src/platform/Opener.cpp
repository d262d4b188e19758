#include "platform/Opener.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace orvantis
{
namespace
{
bool isHexDigit (juce::juce_wchar c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// RFC 3986 characters minus the ones a shell gives meaning to ($ ` ( ) ' and
// the like); '&', ';' and '=' stay because query strings need them.
bool isCleanURLChar (juce::juce_wchar c)
{
    if (c >= 'a' && c <= 'z') return true;
    if (c >= 'A' && c <= 'Z') return true;
    if (c >= '0' && c <= '9') return true;
    return juce::String ("-._~:/?#[]@!&*+,;=%").containsChar (c);
}

bool isCleanHost (const juce::String& authority)
{
    // No user info: "https://bank.example@evil.example" is a classic disguise.
    if (authority.isEmpty() || authority.containsChar ('@'))
        return false;

    auto host = authority;
    if (host.startsWithChar ('['))
    {
        const auto close = host.indexOfChar (']');
        if (close < 2)
            return false;
        const auto inner = host.substring (1, close);
        if (! inner.containsOnly ("0123456789abcdefABCDEF:."))
            return false;
        host = host.substring (close + 1);
        if (host.isEmpty())
            return true;
        if (! host.startsWithChar (':'))
            return false;
        return host.length() > 1 && host.substring (1).containsOnly ("0123456789");
    }

    const auto colon = host.indexOfChar (':');
    if (colon >= 0)
    {
        const auto port = host.substring (colon + 1);
        if (port.isEmpty() || ! port.containsOnly ("0123456789") || port.length() > 5)
            return false;
        host = host.substring (0, colon);
    }

    if (host.isEmpty() || host.startsWithChar ('.') || host.startsWithChar ('-'))
        return false;
    return host.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-");
}

// Finished children are reaped here, so opening many links leaves no zombies
// behind; xdg-open itself returns as soon as it has handed the link over.
// The handles go with JUCE's other shared objects at shutdown (a plain static
// would outlive JUCE's leak detector); the children themselves keep running.
struct Children final : juce::DeletedAtShutdown
{
    ~Children() override { clearSingletonInstance(); }

    std::vector<std::unique_ptr<juce::ChildProcess>> running;

    JUCE_DECLARE_SINGLETON (Children, false)
};

JUCE_IMPLEMENT_SINGLETON (Children)

std::mutex childLock;

bool launch (const juce::String& target)
{
    std::lock_guard<std::mutex> lock (childLock);
    auto& children = Children::getInstance()->running;
    children.erase (std::remove_if (children.begin(), children.end(),
                                    [] (auto& c) { return ! c->isRunning(); }),
                    children.end());

    auto child = std::make_unique<juce::ChildProcess>();
    if (! child->start (juce::StringArray { "xdg-open", target }, 0))
        return false;

    children.push_back (std::move (child));
    return true;
}
} // namespace

bool isOpenableURL (const juce::String& url)
{
    if (url.length() > 8192)
        return false;

    const auto schemeEnd = url.indexOf ("://");
    if (schemeEnd <= 0)
        return false;
    const auto scheme = url.substring (0, schemeEnd).toLowerCase();
    if (scheme != "http" && scheme != "https")
        return false;

    const auto chars = url.toUTF32();
    const auto n = (int) chars.length();
    for (int i = 0; i < n; ++i)
    {
        const auto c = chars[i];
        if (! isCleanURLChar (c))
            return false;
        if (c == '%' && (i + 2 >= n || ! isHexDigit (chars[i + 1]) || ! isHexDigit (chars[i + 2])))
            return false;
    }

    const auto rest = url.substring (schemeEnd + 3);
    auto authorityEnd = rest.length();
    for (auto stop : { '/', '?', '#' })
    {
        const auto i = rest.indexOfChar (stop);
        if (i >= 0)
            authorityEnd = juce::jmin (authorityEnd, i);
    }
    return isCleanHost (rest.substring (0, authorityEnd));
}

bool openURL (const juce::String& url)
{
    if (! isOpenableURL (url))
        return false;
    return launch (url);
}

bool openFolder (const juce::File& folder)
{
    if (folder.getFullPathName().isEmpty() || ! folder.isDirectory())
        return false;
    return launch (folder.getFullPathName());
}

} // namespace orvantis
