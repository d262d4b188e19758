/*
 * Holds the table of built-in effects and derives their identifiers, ids and plug-in descriptions
 * from it. A kind leads to its row through infoOf, the row's raw name to the identifier, and the
 * identifier to the hash used as unique id; kindFromIdentifier goes the other way by comparing
 * against the rows. Changing a raw name therefore changes both identifier and id, and stored ones
 * no longer match.
 */
#include "engine/builtin/BuiltInKinds.h"

#include <cstdint>

namespace builtin
{

// Rows must stand in the order of the enum values, because infoOf uses the value as index:
// Kind::filter is 3 and finds row 3.
const std::array<Info, 6> infos { {
    { Kind::phaser, "phaser", "Phaser" },
    { Kind::flanger, "flanger", "Flanger" },
    { Kind::chorus, "chorus", "Chorus" },
    { Kind::filter, "filter", "Resonant filter" },
    { Kind::drive, "drive", "Drive" },
    { Kind::compressor, "compressor", "Compressor" },
} };

const std::array<Kind, 6> allKinds { Kind::phaser, Kind::flanger, Kind::chorus,
                                     Kind::filter, Kind::drive, Kind::compressor };

const Info& infoOf (Kind kind) noexcept
{
    const auto index = static_cast<int> (kind);
    return infos[index >= 0 && index < (int) infos.size() ? (size_t) index : 0];
}

juce::String identifierOf (Kind kind)
{
    return juce::String ("orvantis:") + infoOf (kind).rawName;
}

std::optional<Kind> kindFromIdentifier (const juce::String& identifier)
{
    for (const auto& info : infos)
        if (identifier == identifierOf (info.kind))
            return info.kind;
    return std::nullopt;
}

int identifierHash (const juce::String& identifier) noexcept
{
    // Unsigned, so that overflow wraps instead of being undefined. "ab" gives 31 × 97 + 98 = 3105.
    std::uint32_t h = 0;
    for (auto p = identifier.getCharPointer(); ! p.isEmpty();)
        h = 31u * h + (std::uint32_t) p.getAndAdvance();
    return (int) h;
}

void describe (Kind kind, juce::PluginDescription& d)
{
    const auto& info = infoOf (kind);
    d.name = info.displayName;
    d.descriptiveName = info.displayName;
    d.pluginFormatName = formatName;
    d.category = "Effect";
    d.manufacturerName = "Orvantis";
    d.version = "1.0";
    d.fileOrIdentifier = identifierOf (info.kind);
    d.uniqueId = identifierHash (d.fileOrIdentifier);
    d.deprecatedUid = d.uniqueId;
    d.isInstrument = false;
    d.numInputChannels = 2;
    d.numOutputChannels = 2;
    d.hasSharedContainer = false;
}

std::vector<juce::PluginDescription> descriptions()
{
    std::vector<juce::PluginDescription> result;
    result.reserve (infos.size());
    for (auto kind : allKinds)
    {
        juce::PluginDescription d;
        describe (kind, d);
        result.push_back (d);
    }
    return result;
}

} // namespace builtin
