#pragma once

#include "../EngineTestSupport.h"

#include "engine/builtin/BuiltInKinds.h"
#include "engine/plugins/PluginHost.h"

#include <memory>

namespace orvantis::test
{

/** An engine on a test device with its own data folder and settings file, and
    a plug-in host over both. The host is a pointer so a test can destroy it and
    build another over the same folder. */
struct HostRig
{
    explicit HostRig (double rate = 44100.0) : engineRig (rate, 512) { makeSettings(); }

    void makeSettings()
    {
        juce::PropertiesFile::Options options;
        options.millisecondsBeforeSaving = -1;   // saved when the test says so
        settings = std::make_unique<juce::PropertiesFile> (engineRig.data / "settings.xml", options);
    }

    PluginHost& makeHost()
    {
        host = std::make_unique<PluginHost> (*engineRig.engine, *settings);
        return *host;
    }

    DeckEngine& engine() { return *engineRig.engine; }
    TestAudioDevice& device() { return *engineRig.device; }

    /** Loads a description into a slot and pumps messages until the load finished. */
    bool loadAndWait (const juce::PluginDescription& d, int slot, const juce::MemoryBlock* state = nullptr,
                      bool bypassed = false)
    {
        host->load (d, slot, [] {}, state, bypassed);
        return pumpMessagesUntil ([&] { return ! host->isLoading (slot); }, std::chrono::seconds (20));
    }

    /** Runs a scan to its end. */
    bool scanAndWait()
    {
        host->refresh();
        return pumpMessagesUntil ([&] { return ! host->isScanning(); }, std::chrono::seconds (60));
    }

    EngineWithTestDevice engineRig;
    std::unique_ptr<juce::PropertiesFile> settings;
    std::unique_ptr<PluginHost> host;
};

/** Runs one stereo block through the insert record the host published for a
    deck, exactly as the engine's render does. False when the deck has none. */
inline bool runInsert (DeckEngine& engine, int deck, juce::AudioBuffer<float>& block)
{
    auto* slot = engine.inserts[(size_t) deck].load();
    if (slot == nullptr || slot->processor == nullptr)
        return false;
    const int n = block.getNumSamples();
    const int channels = slot->buffer.getNumChannels();
    slot->buffer.copyFrom (0, 0, block, 0, 0, n);
    slot->buffer.copyFrom (1, 0, block, 1, 0, n);
    for (int ch = 2; ch < channels; ++ch)
        slot->buffer.clear (ch, 0, n);
    juce::AudioBuffer<float> view (slot->buffer.getArrayOfWritePointers(), channels, n);
    slot->midi.clear();
    slot->processor->processBlock (view, slot->midi);
    block.copyFrom (0, 0, slot->buffer, 0, 0, n);
    block.copyFrom (1, 0, slot->buffer, 1, 0, n);
    return true;
}

/** The description of a built-in kind. */
inline juce::PluginDescription builtInDescription (builtin::Kind kind)
{
    return builtin::descriptions()[(size_t) kind];
}

/** The first known type whose name is `name`. */
inline std::optional<juce::PluginDescription> knownType (const PluginHost& host, const juce::String& name)
{
    for (const auto& d : host.knownList().getTypes())
        if (d.name == name)
            return d;
    return std::nullopt;
}

} // namespace orvantis::test
