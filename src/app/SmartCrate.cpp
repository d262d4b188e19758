/*
 * Decides which library tracks a smart crate holds, and turns crate lists into JSON settings text
 * and back. The matcher's constructor reduces a crate to flags, limits and folded text once;
 * matches then tests one track at a time and gives up at the first rule that fails. Rules without
 * a value are skipped, so a crate with no rules takes every track. crateObject and crateFrom must
 * agree on the member names.
 */
#include "app/SmartCrate.h"

#include "library/JsonReader.h"

#include <algorithm>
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

    // Indexing a var that is not an object gives void, so an array element such as 5 becomes a
    // crate of empty texts and zeros instead of failing the whole list.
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

// Tempos compare exactly, without the matcher's slack. A field added to the struct has to be added
// here too, or two crates that differ only in it compare equal.
bool SmartCrate::operator== (const SmartCrate& o) const
{
    return id == o.id && name == o.name && bpmMin == o.bpmMin && bpmMax == o.bpmMax && key == o.key
        && genre == o.genre && text == o.text && addedDays == o.addedDays && stems == o.stems && vocals == o.vocals;
}

bool matchesSmartCrate (const SmartCrate& crate, const Track& track, juce::Time now)
{
    return SmartCrateMatcher (crate, now).matches (track);
}

//==============================================================================
SmartCrateMatcher::SmartCrateMatcher (const SmartCrate& crate, juce::Time now)
{
    // A limit of zero or less leaves that side open: with bpmMin 120 and bpmMax 0, lo is 119.95
    // and hi is infinite.
    const bool hasLow = crate.bpmMin > 0.0;
    const bool hasHigh = crate.bpmMax > 0.0;
    tempoRule = hasLow || hasHigh;
    // 0.05 of slack, so a tempo shown as 120.0 is inside a crate starting at 120.
    lo = hasLow ? crate.bpmMin - 0.05 : -std::numeric_limits<double>::infinity();
    hi = hasHigh ? crate.bpmMax + 0.05 : std::numeric_limits<double>::infinity();

    keyRule = crate.key.isNotEmpty();
    // Text that gives no key leaves wantedKey empty while keyRule stays true, so matches turns
    // down every track rather than dropping the rule.
    if (keyRule)
        wantedKey = MusicalKey::fromCamelot (crate.key.toUpperCase().toStdString());

    fold (crate.genre, genre);
    fold (crate.text, words);

    ageRule = crate.addedDays > 0;
    addedDays = crate.addedDays;
    nowMs = now.toMilliseconds();
    stems = crate.stems;
    vocals = crate.vocals;
}

void SmartCrateMatcher::fold (const juce::String& text, Folded& into)
{
    into.clear();
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        into.push_back ((char32_t) juce::CharacterFunctions::toUpperCase (p.getAndAdvance()));
}

// Overwrites scratch on each call, which is why one matcher must not be used by two threads at
// once. Callers pass a needle that is not empty.
bool SmartCrateMatcher::contains (const juce::String& haystack, const Folded& needle) const
{
    fold (haystack, scratch);
    return std::search (scratch.begin(), scratch.end(), needle.begin(), needle.end()) != scratch.end();
}

bool SmartCrateMatcher::matches (const Track& track) const
{
    if (tempoRule)
    {
        if (! track.bpm)
            return false;
        const auto inside = [this] (double bpm) { return bpm >= lo && bpm <= hi; };
        const double bpm = *track.bpm;
        // A range of 120 to 130 takes a track at 62, because 62 doubled is 124, and one at 250,
        // because half of it is 125.
        if (! inside (bpm) && ! inside (bpm * 0.5) && ! inside (bpm * 2.0))
            return false;
    }

    if (keyRule)
    {
        const auto own = track.key();
        if (! wantedKey || ! own || ! wantedKey->isCompatible (*own))
            return false;
    }

    if (! genre.empty() && ! contains (track.genre, genre))
        return false;

    if (! words.empty() && ! contains (track.title, words) && ! contains (track.artist, words)
        && ! contains (track.album, words) && ! contains (track.label, words) && ! contains (track.comment, words))
        return false;

    if (ageRule)
    {
        // Milliseconds to days: 604800000 * 0.001 / 86400 is 7, which still passes an addedDays of
        // 7. A track stamped later than nowMs has a negative age and passes too.
        const double ageDays = (double) (nowMs - track.addedAt) * 0.001 / 86400.0;
        if (ageDays > (double) addedDays)
            return false;
    }

    if (stems == 1 && track.stemStatus != StemStatus::ready)
        return false;
    if (stems == 2 && track.stemStatus == StemStatus::ready)
        return false;

    // Vocal presence exists only once measured: an unmeasured track fits neither rule.
    if (vocals == 1 && ! (track.vocalPresence && *track.vocalPresence >= 0.25))
        return false;
    // A presence from 0.1 up to just under 0.25 fits neither choice: 0.18 fails both rules.
    if (vocals == 2 && ! (track.vocalPresence && *track.vocalPresence < 0.1))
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

// An empty vector means there are no crates; nullopt means the text could not be used.
// AppState::readSmartCrates relies on the difference to keep such text before the next save
// replaces it.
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
