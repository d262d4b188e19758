#include "app/SmartCrate.h"

#include "library/JsonReader.h"

#include <limits>

namespace orvantis
{

namespace
{
    // A crate list is a few hundred bytes per crate; anything far larger or
    // deeper is not one, and JUCE's parser recurses once per nesting level.
    constexpr int maxTextBytes = 4 * 1024 * 1024;
    constexpr int maxDepth = 16;

    juce::var crateObject (const SmartCrate& c)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("id", c.id);
        o->setProperty ("name", c.name);
        o->setProperty ("bpmMin", c.bpmMin);
        o->setProperty ("bpmMax", c.bpmMax);
        o->setProperty ("key", c.key);
        o->setProperty ("genre", c.genre);
        o->setProperty ("text", c.text);
        o->setProperty ("addedDays", c.addedDays);
        o->setProperty ("stems", c.stems);
        o->setProperty ("vocals", c.vocals);
        return juce::var (o);
    }

    // A member as text; void (missing) reads as empty.
    juce::String textOf (const juce::var& v) { return v.isVoid() || v.isUndefined() ? juce::String() : v.toString(); }

    SmartCrate crateFrom (const juce::var& o)
    {
        SmartCrate c;
        c.id = textOf (o["id"]);
        c.name = textOf (o["name"]);
        // var converts text to numbers itself ("120" -> 120); objects and arrays read as 0.
        const auto number = [] (const juce::var& v) { return v.isObject() || v.isArray() ? 0.0 : (double) v; };
        const auto integer = [] (const juce::var& v) { return v.isObject() || v.isArray() ? 0 : (int) v; };
        c.bpmMin = number (o["bpmMin"]);
        c.bpmMax = number (o["bpmMax"]);
        c.key = textOf (o["key"]);
        c.genre = textOf (o["genre"]);
        c.text = textOf (o["text"]);
        c.addedDays = integer (o["addedDays"]);
        c.stems = integer (o["stems"]);
        c.vocals = integer (o["vocals"]);
        return c;
    }
}

bool SmartCrate::operator== (const SmartCrate& o) const
{
    return id == o.id && name == o.name && bpmMin == o.bpmMin && bpmMax == o.bpmMax && key == o.key
        && genre == o.genre && text == o.text && addedDays == o.addedDays && stems == o.stems && vocals == o.vocals;
}

bool matchesSmartCrate (const SmartCrate& crate, const Track& track, juce::Time now)
{
    const bool hasLow = crate.bpmMin > 0.0;
    const bool hasHigh = crate.bpmMax > 0.0;
    if (hasLow || hasHigh)
    {
        if (! track.bpm)
            return false;
        // 0.05 of slack, so a tempo shown as 120.0 is inside a crate starting at 120.
        const double lo = hasLow ? crate.bpmMin - 0.05 : -std::numeric_limits<double>::infinity();
        const double hi = hasHigh ? crate.bpmMax + 0.05 : std::numeric_limits<double>::infinity();
        const auto inside = [lo, hi] (double bpm) { return bpm >= lo && bpm <= hi; };
        const double bpm = *track.bpm;
        if (! inside (bpm) && ! inside (bpm * 0.5) && ! inside (bpm * 2.0))
            return false;
    }

    if (crate.key.isNotEmpty())
    {
        const auto wanted = MusicalKey::fromCamelot (crate.key.toUpperCase().toStdString());
        const auto own = track.key();
        if (! wanted || ! own || ! wanted->isCompatible (*own))
            return false;
    }

    if (crate.genre.isNotEmpty() && ! track.genre.containsIgnoreCase (crate.genre))
        return false;

    if (crate.text.isNotEmpty())
    {
        const auto& w = crate.text;
        if (! track.title.containsIgnoreCase (w) && ! track.artist.containsIgnoreCase (w)
            && ! track.album.containsIgnoreCase (w) && ! track.label.containsIgnoreCase (w)
            && ! track.comment.containsIgnoreCase (w))
            return false;
    }

    if (crate.addedDays > 0)
    {
        const double ageDays = (double) (now.toMilliseconds() - track.addedAt) * 0.001 / 86400.0;
        if (ageDays > (double) crate.addedDays)
            return false;
    }

    if (crate.stems == 1 && track.stemStatus != StemStatus::ready)
        return false;
    if (crate.stems == 2 && track.stemStatus == StemStatus::ready)
        return false;

    // Vocal presence exists only once measured: an unmeasured track fits neither rule.
    if (crate.vocals == 1 && ! (track.vocalPresence && *track.vocalPresence >= 0.25))
        return false;
    if (crate.vocals == 2 && ! (track.vocalPresence && *track.vocalPresence < 0.1))
        return false;

    return true;
}

juce::String smartCratesToJson (const std::vector<SmartCrate>& crates)
{
    juce::Array<juce::var> list;
    for (const auto& c : crates)
        list.add (crateObject (c));
    return juce::JSON::toString (juce::var (list), true);
}

std::optional<std::vector<SmartCrate>> smartCratesFromJson (const juce::String& text)
{
    if (text.trim().isEmpty())
        return std::vector<SmartCrate> {};

    const auto utf8 = text.toUTF8();
    if (utf8.sizeInBytes() > (size_t) maxTextBytes)
        return std::nullopt;

    juce::var parsed;
    if (! parseJson (utf8.getAddress(), parsed, maxDepth) || ! parsed.isArray())
        return std::nullopt;

    std::vector<SmartCrate> crates;
    for (const auto& element : *parsed.getArray())
        crates.push_back (crateFrom (element));
    return crates;
}

} // namespace orvantis
