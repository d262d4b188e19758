#include "engine/EngineFiles.h"

#include "library/AudioLoader.h"
#include "library/Library.h"

namespace orvantis::engine
{

juce::File deviceStateFile()
{
    return orvantis::Library::dataFolder().getChildFile ("audio-device.xml");
}

juce::AudioFormatManager& audioFormats()
{
    return *orvantis::AudioLoader::formats();
}

} // namespace orvantis::engine
