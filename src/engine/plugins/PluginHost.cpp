#include "engine/plugins/PluginHost.h"

#include "engine/builtin/BuiltInFormat.h"
#include "library/Library.h"

#include <algorithm>
#include <mutex>

namespace
{
constexpr size_t maxKnownPluginsBytes = 16 * 1024 * 1024;
constexpr int maxXmlDepth = 64;

/** The nesting depth of the elements in `text`, stopping once it passes `limit`:
    juce::XmlDocument recurses once per level, so a deep document overruns the stack. */
int nestingDepth (const juce::String& text, int limit)
{
    int depth = 0, deepest = 0;
    auto p = text.getCharPointer();
    juce::juce_wchar previous = 0;
    bool inTag = false, closing = false;
    while (! p.isEmpty())
    {
        const auto c = p.getAndAdvance();
        if (! inTag && c == '<')
        {
            const auto next = *p;
            if (next == '?' || next == '!')
                continue;
            inTag = true;
            closing = next == '/';
        }
        else if (inTag && c == '>')
        {
            inTag = false;
            if (closing)
                --depth;
            else if (previous != '/')
                deepest = std::max (deepest, ++depth);
            if (deepest > limit)
                return deepest;
        }
        previous = c;
    }
    return deepest;
}
} // namespace

//==============================================================================
std::unique_ptr<juce::XmlElement> PluginHost::parseStoredXml (const juce::String& text, size_t maxBytes)
{
    if (text.getNumBytesAsUTF8() > maxBytes)
        return {};
    if (text.contains ("<!DOCTYPE") || text.contains ("<!ENTITY"))
        return {};
    if (nestingDepth (text, maxXmlDepth) > maxXmlDepth)
        return {};
    return juce::XmlDocument::parse (text);
}

//==============================================================================
PluginHost::ScanThread::ScanThread (PluginHost& owner)
    : juce::Thread ("Orvantis plug-in scan"), host (owner), alive (owner.alive)
{
}

void PluginHost::ScanThread::run()
{
    const auto start = juce::Time::getMillisecondCounterHiRes();

    for (auto* format : host.formats.getFormats())
    {
        if (! format->canScanForPlugins())
            continue;

        juce::PluginDirectoryScanner scanner (host.knownPlugins, *format, searchPathFor (*format),
                                              true, host.crashFile, true);
        // JUCE describes a VST3 plug-in by creating it, which it (and many
        // plug-ins) require on the message thread: those files are examined there.
        const bool onMessageThread = dynamic_cast<juce::VST3PluginFormat*> (format) != nullptr;
        juce::String pluginName;
        while (! threadShouldExit()
               && (onMessageThread ? scanNextOnMessageThread (scanner) : scanner.scanNextFile (true, pluginName)))
        {
        }

        if (threadShouldExit())
            return;
    }

    seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    auto* owner = &host;
    juce::MessageManager::callAsync ([owner, weak = alive, s = seconds] {
        if (auto token = weak.lock(); token != nullptr && *token)
            owner->scanFinished (s);
    });
}

bool PluginHost::ScanThread::scanNextOnMessageThread (juce::PluginDirectoryScanner& scanner)
{
    // The examination holds the hand-over's lock while it runs, so this thread
    // cannot give up (and destroy the scanner) in the middle of it; one not yet
    // started when an exit is asked for is dropped. The host's destructor runs on
    // the message thread, so it never waits for an examination queued behind it.
    struct Handover
    {
        std::mutex lock;
        bool abandoned = false, done = false, more = false;
        juce::WaitableEvent finished;
    };
    auto handover = std::make_shared<Handover>();

    juce::MessageManager::callAsync ([handover, &scanner]
    {
        const std::lock_guard<std::mutex> l (handover->lock);
        if (handover->abandoned)
            return;
        juce::String pluginName;
        handover->more = scanner.scanNextFile (true, pluginName);
        handover->done = true;
        handover->finished.signal();
    });

    while (! handover->finished.wait (20))
    {
        if (! threadShouldExit())
            continue;
        const std::lock_guard<std::mutex> l (handover->lock);
        if (handover->done)
            break;
        handover->abandoned = true;
        return false;
    }
    return handover->more;
}

juce::FileSearchPath PluginHost::searchPathFor (juce::AudioPluginFormat& format)
{
    auto path = format.getDefaultLocationsToSearch();
    const auto extra = juce::SystemStats::getEnvironmentVariable ("ORVANTIS_PLUGIN_PATH", {});
    for (const auto& piece : juce::StringArray::fromTokens (extra, ";", {}))
    {
        if (piece.isEmpty() || ! juce::File::isAbsolutePath (piece))
            continue;
        const juce::File folder (piece);
        if (! folder.isDirectory())
            continue;
        bool present = false;
        for (int i = 0; i < path.getNumPaths() && ! present; ++i)
            present = path[i] == folder;
        if (! present)
            path.add (folder);
    }
    return path;
}

//==============================================================================
PluginHost::PluginHost (DeckEngine& engineIn, juce::PropertiesFile& settingsIn)
    : engine (engineIn),
      settings (settingsIn),
      knownPluginsFile (orvantis::Library::dataFolder().getChildFile ("Plugins.xml")),
      crashFile (orvantis::Library::dataFolder().getChildFile ("PluginScanCrash.txt")),
      alive (std::make_shared<bool> (true))
{
    formats.addFormat (new juce::VST3PluginFormat());
    formats.addFormat (new juce::LV2PluginFormat());
    formats.addFormat (new builtin::Format());

    if (knownPluginsFile.existsAsFile() && (size_t) knownPluginsFile.getSize() <= maxKnownPluginsBytes)
        if (auto xml = parseStoredXml (knownPluginsFile.loadFileAsString(), maxKnownPluginsBytes))
            knownPlugins.recreateFromXml (*xml);
}

PluginHost::~PluginHost()
{
    *alive = false;

    if (scanThread != nullptr)
    {
        // juce::Thread::stopThread kills a thread that overruns its time-out,
        // possibly inside a plug-in's code and holding the list's lock: ask, give
        // it four seconds, then keep waiting for the examination to end.
        scanThread->signalThreadShouldExit();
        if (! scanThread->waitForThreadToExit (4000))
            scanThread->waitForThreadToExit (-1);
        scanThread.reset();
    }

    for (int slot = 0; slot < numSlots; ++slot)
    {
        windows[index (slot)].reset();
        takeOutOfEngine (slot, std::move (processors[index (slot)]));
    }

    // Inserts whose deletion message has not run yet go now: the message loop
    // may shut down before it runs, dropping it.
    pending.reset();
}

void PluginHost::refresh()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (scanThread != nullptr)
        return;
    scanThread = std::make_unique<ScanThread> (*this);
    scanThread->startThread (juce::Thread::Priority::low);
    sendChangeMessage();
}

void PluginHost::scanFinished (double seconds)
{
    lastScanSeconds = seconds;
    if (scanThread != nullptr)
    {
        // The thread posted this as the last thing it does: it is returning.
        scanThread->waitForThreadToExit (-1);
        scanThread.reset();
    }
    scanned = true;

    if (auto xml = knownPlugins.createXml())
    {
        // Written whole through a temporary file, so a failed write keeps the old list.
        knownPluginsFile.getParentDirectory().createDirectory();
        juce::TemporaryFile temp (knownPluginsFile);
        if (xml->writeTo (temp.getFile()))
            temp.overwriteTargetFileWithTemporary();
    }

    sendChangeMessage();
    if (onScanFinished)
    {
        auto callback = onScanFinished;
        callback();
    }
}

bool PluginHost::isUsableEffect (const juce::PluginDescription& d)
{
    if (d.pluginFormatName == "AudioUnit")
        return d.category == "Effect";
    if (d.isInstrument)
        return false;
    if (d.pluginFormatName == "VST3")
        return d.category.containsIgnoreCase ("Fx");
    return d.numInputChannels > 0;
}

std::vector<juce::PluginDescription> PluginHost::available() const
{
    std::vector<juce::PluginDescription> result;
    for (const auto& d : knownPlugins.getTypes())
        if (isUsableEffect (d))
            result.push_back (d);

    std::sort (result.begin(), result.end(), [] (const juce::PluginDescription& a, const juce::PluginDescription& b) {
        if (const int c = a.manufacturerName.compareIgnoreCase (b.manufacturerName); c != 0)
            return c < 0;
        if (const int c = a.name.compareIgnoreCase (b.name); c != 0)
            return c < 0;
        return a.pluginFormatName < b.pluginFormatName;
    });
    return result;
}

juce::StringArray PluginHost::formatNames() const
{
    juce::StringArray names;
    for (auto* format : formats.getFormats())
        names.add (format->getName());
    return names;
}

juce::String PluginHost::name (int slot) const
{
    const auto& insert = processors[index (slot)];
    return insert != nullptr ? insert->plugin->getName() : juce::String();
}

double PluginHost::deviceRate() const
{
    if (auto* device = engine.getDeviceManager().getCurrentAudioDevice())
        if (device->getCurrentSampleRate() > 0.0)
            return device->getCurrentSampleRate();
    return 44100.0;
}
