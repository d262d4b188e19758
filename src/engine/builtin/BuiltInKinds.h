#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <optional>
#include <vector>

/** The effects Orvantis ships itself: a deck's insert slot loads them exactly
    like an installed plug-in, through `builtin::Format`. */
namespace builtin
{

/** The six built-in effect kinds; the raw value never leaves 0 … 5. */
enum class Kind : int
{
    phaser = 0,
    flanger = 1,
    chorus = 2,
    filter = 3,
    drive = 4,
    compressor = 5
};

/** The names of a kind: `rawName` is the stored word (identifiers, saved
    state), `displayName` is what users see. */
struct Info
{
    Kind kind;
    const char* rawName;
    const char* displayName;
};

extern const std::array<Info, 6> infos;
extern const std::array<Kind, 6> allKinds;

/** The name under which the format registers itself. */
inline constexpr const char* formatName = "Orvantis";

/** The kind's row of `infos`; a value outside the table gives the phaser's. */
const Info& infoOf (Kind kind) noexcept;

/** "orvantis:" followed by the kind's raw name: the one key by which a stored
    built-in effect is found again. */
juce::String identifierOf (Kind kind);

/** The kind whose identifier equals `identifier` exactly (case-sensitive, no trimming). */
std::optional<Kind> kindFromIdentifier (const juce::String& identifier);

/** The 32-bit string hash h = 31 × h + c over the code points, with wrap-around;
    stable from run to run, unlike juce::String::hashCode's platform choices. */
int identifierHash (const juce::String& identifier) noexcept;

/** Fills the fields of a description that describe `kind`; the others keep their values. */
void describe (Kind kind, juce::PluginDescription& description);

/** One fresh description per kind, phaser first: the built-in effects offered to users. */
std::vector<juce::PluginDescription> descriptions();

} // namespace builtin
