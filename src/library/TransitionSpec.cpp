/*
 * Describes the built-in transition presets and builds a TransitionSpec from one. A table holds
 * each preset's stored name, label and length, while presetCurves holds the gain curves for both
 * sides of the handover. The constructor draws on both, so a new spec starts complete, and
 * curveFor then finds the curve for a stem. The table is indexed by the enum's numeric value, so
 * the enum, the table and allPresets have to change together.
 */
#include "library/TransitionSpec.h"

namespace orvantis
{

namespace
{
    struct PresetInfo { const char* raw; const char* label; int bars; };
    // Row i belongs to the preset with value i. The raw names are also what presetFromRaw matches,
    // so changing one makes names already stored unrecognisable.
    constexpr PresetInfo presetInfo[] = {
        { "blend", "Blend", 16 },          { "bassSwap", "Bass swap", 16 }, { "vocalOut", "Vocal out", 8 },
        { "drumSwap", "Drum swap", 8 },    { "echoOut", "Echo out", 4 },    { "cut", "Cut", 1 },
    };

    const PresetInfo* infoOf (TransitionPreset preset) noexcept
    {
        const auto i = (int) preset;
        // Checks the range because an enum can hold a number outside its named values; the limit
        // is the number of rows above.
        return (i >= 0 && i < 6) ? &presetInfo[i] : nullptr;
    }
}

std::string presetRawValue (TransitionPreset preset)
{
    const auto* info = infoOf (preset);
    return info != nullptr ? info->raw : presetInfo[(int) TransitionPreset::bassSwap].raw;
}

juce::String presetLabel (TransitionPreset preset)
{
    const auto* info = infoOf (preset);
    return info != nullptr ? info->label : presetInfo[(int) TransitionPreset::bassSwap].label;
}

int presetDefaultBars (TransitionPreset preset) noexcept
{
    const auto* info = infoOf (preset);
    // The fallback equals the length of `bassSwap`, the preset whose name and label are also used
    // for unknown values.
    return info != nullptr ? info->bars : 16;
}

std::optional<TransitionPreset> presetFromRaw (const std::string& raw)
{
    for (auto p : allPresets)
        if (raw == presetInfo[(int) p].raw)
            return p;
    // An unknown name gives no preset, unlike the lookups above, so the caller decides what to
    // fall back to.
    return std::nullopt;
}

void presetCurves (TransitionPreset preset, CurveMap& outgoing, CurveMap& incoming)
{
    outgoing.clear();
    incoming.clear();

    // Sets both sides of one stem together, so a stem never ends up with a curve in one map and
    // none in the other.
    const auto set = [&] (StemKind stem, GainCurve out, GainCurve in)
    {
        outgoing[stem] = std::move (out);
        incoming[stem] = std::move (in);
    };

    using C = GainCurve;
    const auto vocals = StemKind::vocals, drums = StemKind::drums, bass = StemKind::bass, other = StemKind::other;

    switch (preset)
    {
        case TransitionPreset::blend:
            set (vocals, C::fadeOut(), C::fadeIn());
            set (drums, C::fadeOut(), C::fadeIn());
            set (bass, C::cutOut (0.5), C::cutIn (0.5));
            set (other, C::fadeOut(), C::fadeIn());
            break;

        // The outgoing drums use the hold-then-fade curve while the incoming ones already fade in;
        // the bass cuts out and in at the same 0.5.
        case TransitionPreset::bassSwap:
            set (vocals, C::fadeOut(), C::cutIn (0.5));
            set (drums, C::holdThenFadeOut(), C::fadeIn());
            set (bass, C::cutOut (0.5), C::cutIn (0.5));
            set (other, C::fadeOut(), C::fadeIn());
            break;

        case TransitionPreset::vocalOut:
            set (vocals, C::quickFadeOut(), C::cutIn (0.75));
            set (drums, C::fadeOut(), C::fadeIn());
            set (bass, C::cutOut (0.5), C::cutIn (0.5));
            set (other, C::fadeOut(), C::fadeIn());
            break;

        case TransitionPreset::drumSwap:
            set (vocals, C::fadeOut(), C::fadeIn());
            set (drums, C::cutOut (0.5), C::cutIn (0.5));
            set (bass, C::cutOut (0.5), C::cutIn (0.5));
            set (other, C::fadeOut(), C::fadeIn());
            break;

        // All four stems share one pair of curves, so no stem is treated differently here or in
        // `cut`.
        case TransitionPreset::echoOut:
            for (auto stem : fourStems)
                set (stem, C::quickFadeOut(), C::cutIn (0.25));
            break;

        case TransitionPreset::cut:
            for (auto stem : fourStems)
                set (stem, C::cutOut (0.5), C::cutIn (0.5));
            break;

        default:
            break;
    }
}

const GainCurve* curveFor (const CurveMap& curves, StemKind stem) noexcept
{
    // A stem's own entry wins, so giving guitar or piano a curve overrides the one borrowed from
    // `other`. The pointer refers into the map and dangles once that entry is erased or the map is
    // cleared, as presetCurves does.
    if (const auto it = curves.find (stem); it != curves.end())
        return &it->second;

    if (stem == StemKind::guitar || stem == StemKind::piano)
        if (const auto it = curves.find (StemKind::other); it != curves.end())
            return &it->second;

    return nullptr;
}

TransitionSpec::TransitionSpec (TransitionPreset presetToUse, std::optional<int> barsToUse,
                                TempoMatcher::RampMode mode)
    : preset (presetToUse),
      bars (barsToUse.value_or (presetDefaultBars (presetToUse))),
      rampMode (mode)
{
    presetCurves (preset, outgoing, incoming);
}

bool TransitionSpec::operator== (const TransitionSpec& o) const
{
    // Specs with identical curves still differ when only one is marked custom.
    return preset == o.preset && bars == o.bars && rampMode == o.rampMode
        && outgoing == o.outgoing && incoming == o.incoming && isCustom == o.isCustom;
}

} // namespace orvantis
