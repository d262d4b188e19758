#include "engine/EngineFiles.h"

namespace orvantis::engine
{

namespace
{
juce::File dataFolder()
{
    const auto env = juce::SystemStats::getEnvironmentVariable ("ORVANTIS_DATA", {});
    if (env.isNotEmpty())
        return juce::File (env);
    auto config = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    const auto base = config.isNotEmpty() ? juce::File (config)
                                          : juce::File ("~/.config");
    return base.getChildFile ("Orvantis");
}
} // namespace

juce::File deviceStateFile()
{
    return dataFolder().getChildFile ("audio-device.xml");
}

juce::AudioFormatManager& audioFormats()
{
    static juce::AudioFormatManager* formats = []
    {
        auto* f = new juce::AudioFormatManager();
        f->registerBasicFormats();
        return f;
    }();
    return *formats;
}

} // namespace orvantis::engine
