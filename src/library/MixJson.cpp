/*
 * Converts mixes to JSON variant trees and back. mixToVar works downwards through entries to their
 * transitions, curves and lanes, and mixFromVar follows the same path in reverse. Stems,
 * parameters and presets are keyed by their raw names, so each writer and its reader must agree on
 * them. The writers leave out some unset parts, and the readers take a missing key as the default,
 * which is what lets the two sides match.
 */
#include "library/MixJson.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvantis
{

namespace
{
    // Equals the initial masterBPM of Mix. A missing key keeps that initial value while an invalid
    // one takes this constant, so the two have to change together.
    constexpr double defaultMasterBPM = 124.0;

    // The returned variant holds a counted reference to the object, so raw pointers from
    // getDynamicObject() stay valid only while some variant still refers to it.
    juce::var newObject() { return juce::var (new juce::DynamicObject()); }

    std::string rawText (const juce::Identifier& key) { return key.toString().toStdString(); }

    // The variant's own double-to-int conversion is undefined outside the int range;
    // a hand-edited number like 1e20 is clamped first. Fractions are dropped.
    std::int32_t toInt32 (const juce::var& v)
    {
        if (v.isDouble())
        {
            const double d = (double) v;
            // NaN is caught before the clamp, which would pass it through to an undefined
            // conversion.
            if (std::isnan (d))
                return 0;
            constexpr double lo = (double) std::numeric_limits<std::int32_t>::min();
            constexpr double hi = (double) std::numeric_limits<std::int32_t>::max();
            // 1e20 becomes 2147483647, 3.9 becomes 3 and -3.9 becomes -3.
            return (std::int32_t) std::clamp (d, lo, hi);
        }
        return (std::int32_t) (int) v;
    }

    // Yields a void variant when the owner is not an object or has no such key; getArray() on that
    // is null, so the callers simply read no points.
    juce::var pointsArray (const juce::var& owner)
    {
        return owner.getProperty ("points", juce::var());
    }

    //==========================================================================
    template <typename Key>
    juce::var lanesToVar (const std::map<Key, StemAutomation>& lanes, std::string (*rawName) (Key))
    {
        auto object = newObject();
        for (const auto& [key, lane] : lanes)
        {
            // An empty lane gets no key, in line with lanesFromVar, which drops lanes without
            // points when reading.
            if (lane.points.empty())
                continue;

            juce::Array<juce::var> points;
            for (const auto& p : lane.points)
            {
                auto point = newObject();
                point.getDynamicObject()->setProperty ("bar", p.bar);
                point.getDynamicObject()->setProperty ("gain", p.gain);
                points.add (point);
            }
            auto laneObject = newObject();
            laneObject.getDynamicObject()->setProperty ("points", points);
            object.getDynamicObject()->setProperty (juce::Identifier (rawName (key)), laneObject);
        }
        return object;
    }

    // Lets entryToVar leave out the whole key. A map holding only empty lanes is not empty itself,
    // yet lanesToVar would turn it into an object without keys.
    template <typename Key>
    bool hasDrawnLane (const std::map<Key, StemAutomation>& lanes)
    {
        for (const auto& lane : lanes)
            if (! lane.second.points.empty())
                return true;
        return false;
    }

    template <typename Key>
    std::map<Key, StemAutomation> lanesFromVar (const juce::var& value, std::optional<Key> (*fromRaw) (const std::string&))
    {
        std::map<Key, StemAutomation> lanes;
        auto* object = value.getDynamicObject();
        if (object == nullptr)
            return lanes;

        for (const auto& property : object->getProperties())
        {
            // A name that matches no known key is skipped, and the other lanes are still read.
            const auto key = fromRaw (rawText (property.name));
            if (! key)
                continue;

            std::vector<StemAutomation::Point> points;
            // A missing coordinate reads as 0, so a point holding only "bar": 4 becomes bar 4 at
            // gain 0. Points keep their stored order here.
            if (const auto* array = pointsArray (property.value).getArray())
                for (const auto& p : *array)
                    points.push_back ({ (double) p.getProperty ("bar", 0.0), (double) p.getProperty ("gain", 0.0) });

            if (! points.empty())
                lanes[*key] = StemAutomation (std::move (points));
        }
        return lanes;
    }

    // The enumerations' own raw-name helpers, in the shape the templates above take.
    std::string stemName (StemKind k)  { return stemRawValue (k); }
    std::string paramName (AutoParam p) { return paramRawValue (p); }

    //==========================================================================
    juce::var transitionToVar (const TransitionSpec& transition)
    {
        auto object = newObject();
        auto* o = object.getDynamicObject();
        o->setProperty ("preset", juce::String (presetRawValue (transition.preset)));
        o->setProperty ("bars", (int) transition.bars);
        // A mode other than instant or hold is written as "ramp", which is also what
        // transitionFromVar assumes for text it does not know.
        o->setProperty ("tempoMode", transition.rampMode == TempoMatcher::RampMode::instant ? "instant"
                                   : transition.rampMode == TempoMatcher::RampMode::hold    ? "hold"
                                                                                        : "ramp");
        o->setProperty ("outgoing", curvesToVar (transition.outgoing));
        o->setProperty ("incoming", curvesToVar (transition.incoming));
        o->setProperty ("isCustom", transition.isCustom);
        return object;
    }

    TransitionSpec transitionFromVar (const juce::var& value)
    {
        // A missing transition arrives here as a void variant and gets the same value that a fresh
        // MixEntry starts with.
        if (! value.isObject())
            return TransitionSpec (TransitionPreset::bassSwap, std::nullopt, TempoMatcher::RampMode::ramp);

        const auto preset = presetFromRaw (value.getProperty ("preset", juce::var()).toString().toStdString())
                                .value_or (TransitionPreset::bassSwap);

        const auto modeText = value.getProperty ("tempoMode", juce::var()).toString();
        const auto mode = modeText == "instant" ? TempoMatcher::RampMode::instant
                        : modeText == "hold"    ? TempoMatcher::RampMode::hold
                                                : TempoMatcher::RampMode::ramp;

        // Stays empty when the key is missing, which leaves the length to the TransitionSpec
        // constructor.
        std::optional<int> bars;
        if (value.hasProperty ("bars"))
            bars = toInt32 (value["bars"]);

        // Construction has to come first: the stored curves and the custom flag then replace what
        // the constructor set, and a missing curves key leaves its value in place.
        TransitionSpec transition (preset, bars, mode);
        if (value.hasProperty ("outgoing"))
            transition.outgoing = curvesFromVar (value["outgoing"]);
        if (value.hasProperty ("incoming"))
            transition.incoming = curvesFromVar (value["incoming"]);
        transition.isCustom = (bool) value.getProperty ("isCustom", false);
        return transition;
    }

    //==========================================================================
    juce::var entryToVar (const MixEntry& entry)
    {
        auto object = newObject();
        auto* o = object.getDynamicObject();
        o->setProperty ("id", entry.id);
        o->setProperty ("track", entry.track);
        o->setProperty ("transition", transitionToVar (entry.transition));
        o->setProperty ("offsetBars", (int) entry.offsetBars);

        // No gains means no key, which reads back as an empty map, so every stem plays at 1.
        if (! entry.stemGains.empty())
        {
            auto gains = newObject();
            for (const auto& [stem, level] : entry.stemGains)
                gains.getDynamicObject()->setProperty (juce::Identifier (stemRawValue (stem)), level);
            o->setProperty ("stemGains", gains);
        }

        if (hasDrawnLane (entry.stemAutomation))
            o->setProperty ("stemAutomation", lanesToVar (entry.stemAutomation, stemName));
        if (hasDrawnLane (entry.automation))
            o->setProperty ("automation", lanesToVar (entry.automation, paramName));

        // Tests whether a cue is set, not its value: a cue at bar 0 is still written, while an
        // unset one leaves no key and reads back as unset.
        if (entry.cueIn)
            o->setProperty ("cueIn", *entry.cueIn);
        if (entry.cueOut)
            o->setProperty ("cueOut", *entry.cueOut);
        if (entry.joined)
            o->setProperty ("joined", true);
        return object;
    }

    // Needs no valid object: each lookup has a fallback, so a malformed value gives an entry with
    // empty id and track. No new id is made up here.
    MixEntry entryFromVar (const juce::var& value)
    {
        MixEntry entry;
        entry.id = value.getProperty ("id", juce::var()).toString();
        entry.track = value.getProperty ("track", juce::var()).toString();
        entry.transition = transitionFromVar (value.getProperty ("transition", juce::var()));
        entry.offsetBars = value.hasProperty ("offsetBars") ? toInt32 (value["offsetBars"]) : 0;

        // Gains under unknown stem names are ignored; the others are taken as stored, without a
        // range limit.
        if (auto* gains = value.getProperty ("stemGains", juce::var()).getDynamicObject())
            for (const auto& property : gains->getProperties())
                if (const auto stem = stemFromRaw (rawText (property.name)))
                    entry.stemGains[*stem] = (double) property.value;

        entry.stemAutomation = lanesFromVar<StemKind> (value.getProperty ("stemAutomation", juce::var()), stemFromRaw);
        entry.automation = lanesFromVar<AutoParam> (value.getProperty ("automation", juce::var()), paramFromRaw);

        if (value.hasProperty ("cueIn"))
            entry.cueIn = (double) value["cueIn"];
        if (value.hasProperty ("cueOut"))
            entry.cueOut = (double) value["cueOut"];
        entry.joined = (bool) value.getProperty ("joined", false);
        return entry;
    }
}

//==============================================================================
juce::var curvesToVar (const CurveMap& curves)
{
    // Unlike lanesToVar, this keeps a curve without points: its key is written with an empty
    // array, which curvesFromVar reads back as flat at 1.
    auto object = newObject();
    for (const auto& [stem, curve] : curves)
    {
        juce::Array<juce::var> points;
        for (const auto& p : curve.points)
        {
            auto point = newObject();
            point.getDynamicObject()->setProperty ("x", p.x);
            point.getDynamicObject()->setProperty ("gain", p.gain);
            points.add (point);
        }
        auto curveObject = newObject();
        curveObject.getDynamicObject()->setProperty ("points", points);
        object.getDynamicObject()->setProperty (juce::Identifier (stemRawValue (stem)), curveObject);
    }
    return object;
}

CurveMap curvesFromVar (const juce::var& value)
{
    CurveMap curves;
    auto* object = value.getDynamicObject();
    if (object == nullptr)
        return curves;

    for (const auto& property : object->getProperties())
    {
        const auto stem = stemFromRaw (rawText (property.name));
        // An unknown stem adds nothing to the map, whereas a known stem with unusable points still
        // gets the flat curve below.
        if (! stem)
            continue;

        std::vector<GainCurve::Point> points;
        if (const auto* array = pointsArray (property.value).getArray())
            for (const auto& p : *array)
                points.push_back ({ (double) p.getProperty ("x", 0.0), (double) p.getProperty ("gain", 0.0) });

        // A lone point cannot shape a transition: such a curve plays flat.
        curves[*stem] = points.size() >= 2 ? GainCurve (std::move (points))
                                           : GainCurve ({ { 0.0, 1.0 }, { 1.0, 1.0 } });
    }
    return curves;
}

juce::var mixToVar (const Mix& mix)
{
    auto object = newObject();
    auto* o = object.getDynamicObject();
    // The object keeps its properties in insertion order, so the order of these calls is the key
    // order of the written mix.
    o->setProperty ("id", mix.id);
    o->setProperty ("name", mix.name);
    o->setProperty ("masterBPM", mix.masterBPM);
    o->setProperty ("followTempo", mix.followTempo);
    // Text with date and time separators, precise to the millisecond, so that fromISO8601 restores
    // the same instant.
    o->setProperty ("createdAt", mix.createdAt.toISO8601 (true));

    juce::Array<juce::var> entries;
    for (const auto& entry : mix.entries)
        entries.add (entryToVar (entry));
    o->setProperty ("entries", entries);
    return object;
}

Mix mixFromVar (const juce::var& value)
{
    Mix mix;
    mix.id = value.getProperty ("id", juce::var()).toString();
    mix.name = value.getProperty ("name", juce::var()).toString();

    // Null, zero, negative or non-numeric tempos would only reach a division later.
    if (value.hasProperty ("masterBPM"))
    {
        const double bpm = (double) value["masterBPM"];
        // Text such as "fast" converts to 0 and so becomes 124, as does -90. Any finite tempo
        // above zero passes, however small.
        mix.masterBPM = (std::isfinite (bpm) && bpm > 0.0) ? bpm : defaultMasterBPM;
    }

    mix.followTempo = (bool) value.getProperty ("followTempo", false);

    // Text that cannot be parsed gives time 0, the same value as a missing key, meaning unknown.
    if (value.hasProperty ("createdAt"))
        mix.createdAt = juce::Time::fromISO8601 (value["createdAt"].toString());

    // Anything but an array leaves the mix without entries. Otherwise each element adds one entry,
    // so play order follows the array.
    if (const auto* entries = value.getProperty ("entries", juce::var()).getArray())
        for (const auto& e : *entries)
            mix.entries.push_back (entryFromVar (e));

    return mix;
}

} // namespace orvantis
