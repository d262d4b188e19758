#pragma once

#include "library/StemKind.h"
#include "library/TempoMatcher.h"
#include "library/GainCurve.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace orvantis
{

/** The transition styles a mix offers; the raw names are stored in library.json. */
enum class TransitionPreset : std::int32_t
{
    blend = 0,
    bassSwap = 1,
    vocalOut = 2,
    drumSwap = 3,
    echoOut = 4,
    cut = 5
};

inline constexpr std::array<TransitionPreset, 6> allPresets {
    TransitionPreset::blend, TransitionPreset::bassSwap, TransitionPreset::vocalOut,
    TransitionPreset::drumSwap, TransitionPreset::echoOut, TransitionPreset::cut
};

/** The stems of a four- and a six-stem separation, in display order. */
inline constexpr std::array<StemKind, 4> fourStems { StemKind::vocals, StemKind::drums, StemKind::bass, StemKind::other };
inline constexpr std::array<StemKind, 6> sixStems { StemKind::vocals, StemKind::drums, StemKind::bass,
                                                    StemKind::guitar, StemKind::piano, StemKind::other };

using CurveMap = std::map<StemKind, GainCurve>;

/** "blend", "bassSwap", ...; a value outside the enumeration gives "bassSwap". */
std::string presetRawValue (TransitionPreset preset);

/** The preset's label on screen ("Blend", "Bass swap", ...); any other value is
    labelled "Bass swap". */
juce::String presetLabel (TransitionPreset preset);

/** The preset's usual length in bars; 16 for a value outside the enumeration. */
int presetDefaultBars (TransitionPreset preset) noexcept;

/** The preset whose raw name equals `raw` exactly (case matters). */
std::optional<TransitionPreset> presetFromRaw (const std::string& raw);

/** Replaces both maps by the preset's default curves for the four base stems;
    a value outside the enumeration leaves both empty. */
void presetCurves (TransitionPreset preset, CurveMap& outgoing, CurveMap& incoming);

/** The stem's curve in the map; guitar and piano without one of their own use the
    curve of `other`, so six-stem tracks follow four-stem presets. Null otherwise. */
const GainCurve* curveFor (const CurveMap& curves, StemKind stem) noexcept;

/** How one entry of a mix hands over to the next. A plain value. */
struct TransitionSpec
{
    TransitionPreset preset = TransitionPreset::bassSwap;
    std::int32_t bars = 16;
    TempoMatcher::RampMode rampMode = TempoMatcher::RampMode::ramp;
    CurveMap outgoing;  // per stem of the entry that leaves
    CurveMap incoming;  // per stem of the entry that arrives
    bool isCustom = false;

    /** The preset's transition: its default length unless `barsToUse` is given
        (taken as it is), and its default curves. */
    explicit TransitionSpec (TransitionPreset presetToUse = TransitionPreset::bassSwap,
                             std::optional<int> barsToUse = std::nullopt,
                             TempoMatcher::RampMode mode = TempoMatcher::RampMode::ramp);

    bool operator== (const TransitionSpec& o) const;
    bool operator!= (const TransitionSpec& o) const { return ! (*this == o); }
};

} // namespace orvantis
