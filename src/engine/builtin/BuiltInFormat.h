#pragma once

#include "engine/builtin/BuiltInKinds.h"

namespace builtin
{

/** The plug-in format of the built-in effects. It never scans folders: its six
    plug-ins are known by identifier ("orvantis:" + raw name), and creating one
    builds a `builtin::Effect` synchronously on the calling thread. Stateless;
    any thread may call it. */
class Format : public juce::AudioPluginFormat
{
public:
    Format() = default;

    juce::String getName() const override { return formatName; }
    /** Appends one description for a kind's identifier, nothing for anything else. */
    void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>& results,
                              const juce::String& fileOrIdentifier) override;
    bool fileMightContainThisPluginType (const juce::String& fileOrIdentifier) override;
    /** The kind's display name; an unknown text comes back unchanged. */
    juce::String getNameOfPluginFromIdentifier (const juce::String& fileOrIdentifier) override;
    bool pluginNeedsRescanning (const juce::PluginDescription&) override { return false; }
    bool doesPluginStillExist (const juce::PluginDescription& description) override;
    bool canScanForPlugins() const override { return false; }
    bool isTrivialToScan() const override { return true; }
    juce::StringArray searchPathsForPlugins (const juce::FileSearchPath&, bool, bool) override { return {}; }
    juce::FileSearchPath getDefaultLocationsToSearch() override { return {}; }
    bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override { return false; }

    /** Calls `callback` once, before returning: with a new, unprepared effect and an
        empty text, or with no instance and "Unknown Orvantis effect <identifier>".
        The initial rate and block size are not used; the host prepares the effect. */
    void createPluginInstance (const juce::PluginDescription& description, double initialSampleRate,
                               int initialBufferSize, PluginCreationCallback callback) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Format)
};

} // namespace builtin
