/*
 * Converts a track to and from its JSON object and formats the time it was added. Writing goes
 * through toJson, which leaves out optional values that are unset and turns states still in
 * progress into ones that can be resumed from; reading goes through trackFromJson, which starts
 * from a default Track and overwrites what the object supplies. Both directions share one table of
 * tag keys, and the reader looks properties up through a set of identifiers built once. A new
 * field has to be added to both directions and to that set, or it is lost on the next save and
 * load.
 */
#include "library/TrackJson.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace orvantis
{

namespace
{
    // Each anchor becomes a two-element array, beat first and time second; anchorsFromJson relies
    // on that order.
    juce::var anchorsToJson (const std::vector<BeatGrid::Anchor>& anchors)
    {
        juce::Array<juce::var> list;
        list.ensureStorageAllocated ((int) anchors.size());
        for (const auto& a : anchors)
            list.add (juce::Array<juce::var> { a.beat, a.time });
        return list;
    }

    std::vector<BeatGrid::Anchor> anchorsFromJson (const juce::var& v)
    {
        std::vector<BeatGrid::Anchor> anchors;
        if (const auto* list = v.getArray())
        {
            // An element that is not a pair is skipped on its own, so one bad anchor does not
            // discard the others. A value that is not an array gives an empty list.
            for (const auto& element : *list)
                if (const auto* pair = element.getArray(); pair != nullptr && pair->size() == 2)
                    anchors.push_back ({ (double) pair->getReference (0), (double) pair->getReference (1) });
        }
        return anchors;
    }

    template <typename Slots>
    bool anySet (const Slots& slots)
    {
        for (const auto& s : slots)
            if (s.has_value())
                return true;
        return false;
    }

    // Unset slots are written as null rather than left out, because the position in the array is
    // the pad number. With only pads 0 and 2 set, the list is [a, null, b, null, null, null, null,
    // null].
    juce::var slotsToJson (const std::array<std::optional<double>, Track::numHotCues>& slots)
    {
        juce::Array<juce::var> list;
        for (const auto& s : slots)
            list.add (s.has_value() ? juce::var (*s) : juce::var());
        return list;
    }

    void slotsFromJson (const juce::var& v, std::array<std::optional<double>, Track::numHotCues>& slots)
    {
        // Null entries leave their slot unset, entries beyond the last pad are ignored, and a
        // short list leaves the remaining pads as they were.
        if (const auto* list = v.getArray())
            for (int i = 0; i < juce::jmin (list->size(), Track::numHotCues); ++i)
                if (! list->getReference (i).isVoid())
                    slots[(size_t) i] = (double) list->getReference (i);
    }

    // Both `pending` and `analysing` are stored as "pending", so the running state never reaches
    // the file.
    const char* analysisText (AnalysisState s)
    {
        switch (s)
        {
            case AnalysisState::done:   return "done";
            case AnalysisState::failed: return "failed";
            default:                    return "pending";  // a running analysis is redone at the next start
        }
    }

    // `splitting` is stored as "notSplit", the same as `none`, so a separation cut short by
    // closing the program does not load as still running.
    const char* stemStatusText (StemStatus s)
    {
        switch (s)
        {
            case StemStatus::ready:  return "ready";
            case StemStatus::failed: return "failed";
            default:                 return "notSplit";
        }
    }

    // Tag keys, written in this order and only when not empty.
    struct TagKey { const char* name; juce::String Track::* field; };
    // Keys::tags is filled from this table and trackFromJson pairs the two by index. Reordering
    // the rows changes the order in the file but not how existing files are read; renaming a key
    // makes the old one unreadable.
    const TagKey tagKeys[] = {
        { "album", &Track::album }, { "albumArtist", &Track::albumArtist }, { "label", &Track::label },
        { "isrc", &Track::isrc }, { "genre", &Track::genre }, { "composer", &Track::composer },
        { "comment", &Track::comment }, { "license", &Track::license }, { "sourceURL", &Track::sourceURL },
    };
}

namespace
{
    // Identifiers are pooled strings: looking one up from text takes a lock, so
    // the reader makes each once.
    struct Keys
    {
        juce::Identifier id { "id" }, title { "title" }, artist { "artist" }, path { "path" },
            duration { "duration" }, bpm { "bpm" }, firstBeat { "firstBeat" },
            detectedFirstBeat { "detectedFirstBeat" }, cuePoint { "cuePoint" }, gridAnchors { "gridAnchors" },
            detectedAnchors { "detectedAnchors" }, vocalPresence { "vocalPresence" },
            importedGrid { "importedGrid" }, hotCueLoops { "hotCueLoops" }, key { "key" }, energy { "energy" },
            analysis { "analysis" }, stemStatus { "stemStatus" }, addedAt { "addedAt" }, year { "year" },
            hotCues { "hotCues" }, hotCueNames { "hotCueNames" };
        // Element i is the identifier for tagKeys[i].
        std::vector<juce::Identifier> tags;

        Keys()
        {
            for (const auto& t : tagKeys)
                tags.emplace_back (t.name);
        }
    };

    const Keys& keys()
    {
        // Built on the first call; C++ makes the initialisation of a local static thread-safe, so
        // concurrent first readers are fine.
        static const Keys k;
        return k;
    }
}

int addedAtChars (juce::int64 millisSinceEpoch, char (&text)[addedAtCapacity]) noexcept
{
    // The offset is the one in force at this instant (tm_gmtoff). JUCE's own
    // ISO 8601 writer takes it at the wall-clock time equal to the UTC time, which
    // is an hour off in the hours after a daylight-saving change; elsewhere the
    // text is the same as JUCE's.
    auto seconds = millisSinceEpoch / 1000;
    // Division truncates towards zero, so times before 1970 leave a negative remainder. For -1 ms,
    // seconds is 0 and millis is -1; the correction below makes them -1 and 999, which is one
    // millisecond before the epoch.
    auto millis = (int) (millisSinceEpoch % 1000);
    if (millis < 0)
    {
        millis += 1000;
        --seconds;
    }

    const auto t = (std::time_t) seconds;
    std::tm local {};
    // Fails when the year does not fit in std::tm; the result 0 tells the caller that there is no
    // text to use.
    if (::localtime_r (&t, &local) == nullptr)
        return 0;

    int length = std::snprintf (text, sizeof (text), "%04d-%02d-%02dT%02d:%02d:%02d.%03d",
                                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                local.tm_hour, local.tm_min, local.tm_sec, millis);
    // Keeps at least eight characters free for the suffix: an offset such as "+05:30" needs six
    // and the terminator one, and "Z" needs less. A four-digit year gives 23 characters here.
    if (length <= 0 || length >= (int) sizeof (text) - 8)
        return 0;

    const long offset = local.tm_gmtoff;
    // Any zone whose offset is zero at this instant gets "Z", not only UTC itself.
    if (offset == 0)
    {
        text[length++] = 'Z';
        text[length] = 0;
        return length;
    }

    // The sign is printed separately, so the division works on the absolute value. An offset of
    // -12600 seconds is 210 minutes and gives "-03:30"; dividing the signed value would put a
    // second minus sign in the text.
    const long minutes = std::labs (offset) / 60;
    const int more = std::snprintf (text + length, sizeof (text) - (size_t) length, "%c%02ld:%02ld",
                                    offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return more > 0 && length + more < (int) sizeof (text) ? length + more : 0;
}

juce::String addedAtText (juce::int64 millisSinceEpoch)
{
    char text[addedAtCapacity];
    if (const int length = addedAtChars (millisSinceEpoch, text); length > 0)
        return juce::String (text);
    return juce::Time (millisSinceEpoch).toISO8601 (true);
}

juce::var toJson (const Track& t)
{
    auto* o = new juce::DynamicObject();
    // The var takes a counted reference to the object at once, so the raw pointer `o` needs no
    // delete and stays valid until `result` is returned.
    juce::var result (o);

    o->setProperty ("id", t.id);
    o->setProperty ("title", t.title);
    o->setProperty ("artist", t.artist);
    o->setProperty ("path", t.path);
    o->setProperty ("duration", t.duration);
    // The order of these calls is the order of the keys in the file. A missing "bpm" is how the
    // absence of a grid is stored; a 0 would load as a tempo.
    if (t.bpm)                 o->setProperty ("bpm", *t.bpm);
    o->setProperty ("firstBeat", t.firstBeat);
    if (t.detectedFirstBeat)   o->setProperty ("detectedFirstBeat", *t.detectedFirstBeat);
    if (t.cuePoint)            o->setProperty ("cuePoint", *t.cuePoint);
    if (! t.gridAnchors.empty())     o->setProperty ("gridAnchors", anchorsToJson (t.gridAnchors));
    if (! t.detectedAnchors.empty()) o->setProperty ("detectedAnchors", anchorsToJson (t.detectedAnchors));
    if (t.vocalPresence)       o->setProperty ("vocalPresence", *t.vocalPresence);
    if (t.importedGrid)        o->setProperty ("importedGrid", true);
    if (anySet (t.hotCueLoops)) o->setProperty ("hotCueLoops", slotsToJson (t.hotCueLoops));
    o->setProperty ("key", t.keyText);
    o->setProperty ("energy", t.energy);
    o->setProperty ("analysis", analysisText (t.analysis));
    o->setProperty ("stemStatus", stemStatusText (t.stemStatus));
    o->setProperty ("addedAt", addedAtText (t.addedAt));

    for (const auto& k : tagKeys)
        if ((t.*k.field).isNotEmpty())
            o->setProperty (k.name, t.*k.field);

    if (t.year != 0)
        o->setProperty ("year", (int) t.year);

    // Written even when no pad is set, unlike the loop lengths and the names, which appear only
    // when at least one pad has them.
    o->setProperty ("hotCues", slotsToJson (t.hotCues));

    bool anyName = false;
    for (const auto& n : t.hotCueNames)
        anyName = anyName || n.isNotEmpty();
    if (anyName)
    {
        // As soon as one pad is named, all eight names are written, empty ones included, to keep
        // each name at its pad's position.
        juce::Array<juce::var> names;
        for (const auto& n : t.hotCueNames)
            names.add (n);
        o->setProperty ("hotCueNames", names);
    }
    return result;
}

Track trackFromJson (const juce::var& v)
{
    Track t;
    auto* o = v.getDynamicObject();
    // Anything but an object gives a default track with an empty id, which the caller can test
    // for.
    if (o == nullptr)
        return t;

    const auto& p = o->getProperties();
    const auto& k = keys();
    // Returns null for a missing key, whereas p[...] gives a void value that converts to 0, false
    // or an empty string. It is used where a missing key must differ from zero.
    auto get = [&p] (const juce::Identifier& key) -> const juce::var* { return p.getVarPointer (key); };

    t.id     = p[k.id].toString();
    t.title  = p[k.title].toString();
    t.artist = p[k.artist].toString();
    t.path   = p[k.path].toString();
    t.duration = (double) p[k.duration];

    // A null "bpm" counts as missing, so it does not become a grid with tempo 0.
    if (auto* bpm = get (k.bpm); bpm != nullptr && ! bpm->isVoid())
        t.bpm = (double) *bpm;
    t.firstBeat = (double) p[k.firstBeat];
    if (auto* d = get (k.detectedFirstBeat))   t.detectedFirstBeat = (double) *d;
    if (auto* c = get (k.cuePoint))            t.cuePoint = (double) *c;
    t.gridAnchors = anchorsFromJson (p[k.gridAnchors]);
    t.detectedAnchors = anchorsFromJson (p[k.detectedAnchors]);
    if (auto* vp = get (k.vocalPresence))      t.vocalPresence = (double) *vp;
    t.importedGrid = (bool) p[k.importedGrid];
    slotsFromJson (p[k.hotCueLoops], t.hotCueLoops);
    t.keyText = p[k.key].toString();
    // Goes through `get` so that a missing key keeps the default of 0.5 instead of becoming 0.
    if (auto* e = get (k.energy))              t.energy = (double) *e;

    const auto analysis = p[k.analysis].toString();
    // Unknown or missing text falls back to `pending`, so such a track counts as not yet analysed.
    t.analysis = analysis == "done" ? AnalysisState::done
               : analysis == "failed" ? AnalysisState::failed : AnalysisState::pending;

    const auto stems = p[k.stemStatus].toString();
    t.stemStatus = stems == "ready" ? StemStatus::ready
                 : stems == "failed" ? StemStatus::failed : StemStatus::none;

    // The offset in the text is applied, so the instant survives a change of time zone between
    // saving and loading. Missing or malformed text gives 0.
    t.addedAt = juce::Time::fromISO8601 (p[k.addedAt].toString()).toMilliseconds();

    // Missing tags become empty strings, which is also why toJson can leave empty ones out.
    for (size_t i = 0; i < std::size (tagKeys); ++i)
        t.*tagKeys[i].field = p[k.tags[i]].toString();

    t.year = (std::int32_t) (int) p[k.year];
    slotsFromJson (p[k.hotCues], t.hotCues);

    if (const auto* names = p[k.hotCueNames].getArray())
        for (int i = 0; i < juce::jmin (names->size(), Track::numHotCues); ++i)
            t.hotCueNames[(size_t) i] = names->getReference (i).toString();

    return t;
}

} // namespace orvantis
