/*
 * Lets a host treat the built-in effects as plug-ins. Each lookup here turns the identifier text
 * into a kind through kindFromIdentifier; a text that matches none gives an empty or negative
 * answer, the text itself or an error, never an effect. No state is kept between calls.
 */
#include "engine/builtin/BuiltInFormat.h"

#include "engine/builtin/BuiltInEffect.h"

namespace builtin
{

void Format::findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>& results,
                                  const juce::String& fileOrIdentifier)
{
    if (auto kind = kindFromIdentifier (fileOrIdentifier))
    {
        auto description = std::make_unique<juce::PluginDescription>();
        describe (*kind, *description);
        // The array takes ownership, so the pointer is released only once the description is
        // filled in.
        results.add (description.release());
    }
}

bool Format::fileMightContainThisPluginType (const juce::String& fileOrIdentifier)
{
    return kindFromIdentifier (fileOrIdentifier).has_value();
}

juce::String Format::getNameOfPluginFromIdentifier (const juce::String& fileOrIdentifier)
{
    if (auto kind = kindFromIdentifier (fileOrIdentifier))
        return infoOf (*kind).displayName;
    return fileOrIdentifier;
}

bool Format::doesPluginStillExist (const juce::PluginDescription& description)
{
    // The identifier alone decides; name, version and ids are ignored.
    return kindFromIdentifier (description.fileOrIdentifier).has_value();
}

void Format::createPluginInstance (const juce::PluginDescription& description, double, int,
                                   PluginCreationCallback callback)
{
    if (auto kind = kindFromIdentifier (description.fileOrIdentifier))
        callback (std::make_unique<Effect> (*kind), {});
    else
        callback (nullptr, "Unknown Orvantis effect " + description.fileOrIdentifier);
}

} // namespace builtin
