/*
 * Builds the device set-up path from the library's data folder on each call.
 */
#include "engine/EngineFiles.h"

#include "library/Library.h"

namespace orvantis::engine
{

juce::File deviceStateFile()
{
    return orvantis::Library::dataFolder().getChildFile ("audio-device.xml");
}

} // namespace orvantis::engine
