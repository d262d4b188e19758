#include "library/TrackJson.h"

namespace orvantis
{

namespace
{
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

    juce::var slotsToJson (const std::array<std::optional<double>, Track::numHotCues>& slots)
    {
        juce::Array<juce::var> list;
        for (const auto& s : slots)
            list.add (s.has_value() ? juce::var (*s) : juce::var());
        return list;
    }

    void slotsFromJson (const juce::var& v, std::array<std::optional<double>, Track::numHotCues>& slots)
    {
        if (const auto* list = v.getArray())
            for (int i = 0; i < juce::jmin (list->size(), Track::numHotCues); ++i)
                if (! list->getReference (i).isVoid())
                    slots[(size_t) i] = (double) list->getReference (i);
    }

    const char* analysisText (AnalysisState s)
    {
        switch (s)
        {
            case AnalysisState::done:   return "done";
            case AnalysisState::failed: return "failed";
            default:                    return "pending";  // a running analysis is redone at the next start
        }
    }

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
    const TagKey tagKeys[] = {
        { "album", &Track::album }, { "albumArtist", &Track::albumArtist }, { "label", &Track::label },
        { "isrc", &Track::isrc }, { "genre", &Track::genre }, { "composer", &Track::composer },
        { "comment", &Track::comment }, { "license", &Track::license }, { "sourceURL", &Track::sourceURL },
    };
}

juce::String addedAtText (juce::int64 millisSinceEpoch)
{
    return juce::Time (millisSinceEpoch).toISO8601 (true);
}

juce::var toJson (const Track& t)
{
    auto* o = new juce::DynamicObject();
    juce::var result (o);

    o->setProperty ("id", t.id);
    o->setProperty ("title", t.title);
    o->setProperty ("artist", t.artist);
    o->setProperty ("path", t.path);
    o->setProperty ("duration", t.duration);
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

    o->setProperty ("hotCues", slotsToJson (t.hotCues));

    bool anyName = false;
    for (const auto& n : t.hotCueNames)
        anyName = anyName || n.isNotEmpty();
    if (anyName)
    {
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
    if (o == nullptr)
        return t;

    const auto& p = o->getProperties();
    auto get = [&p] (const char* key) -> const juce::var* { return p.getVarPointer (juce::Identifier (key)); };

    t.id     = p["id"].toString();
    t.title  = p["title"].toString();
    t.artist = p["artist"].toString();
    t.path   = p["path"].toString();
    t.duration = (double) p["duration"];

    if (auto* bpm = get ("bpm"); bpm != nullptr && ! bpm->isVoid())
        t.bpm = (double) *bpm;
    t.firstBeat = (double) p["firstBeat"];
    if (auto* d = get ("detectedFirstBeat"))   t.detectedFirstBeat = (double) *d;
    if (auto* c = get ("cuePoint"))            t.cuePoint = (double) *c;
    t.gridAnchors = anchorsFromJson (p["gridAnchors"]);
    t.detectedAnchors = anchorsFromJson (p["detectedAnchors"]);
    if (auto* vp = get ("vocalPresence"))      t.vocalPresence = (double) *vp;
    t.importedGrid = (bool) p["importedGrid"];
    slotsFromJson (p["hotCueLoops"], t.hotCueLoops);
    t.keyText = p["key"].toString();
    if (auto* e = get ("energy"))              t.energy = (double) *e;

    const auto analysis = p["analysis"].toString();
    t.analysis = analysis == "done" ? AnalysisState::done
               : analysis == "failed" ? AnalysisState::failed : AnalysisState::pending;

    const auto stems = p["stemStatus"].toString();
    t.stemStatus = stems == "ready" ? StemStatus::ready
                 : stems == "failed" ? StemStatus::failed : StemStatus::none;

    t.addedAt = juce::Time::fromISO8601 (p["addedAt"].toString()).toMilliseconds();

    for (const auto& k : tagKeys)
        t.*k.field = p[k.name].toString();

    t.year = (std::int32_t) (int) p["year"];
    slotsFromJson (p["hotCues"], t.hotCues);

    if (const auto* names = p["hotCueNames"].getArray())
        for (int i = 0; i < juce::jmin (names->size(), Track::numHotCues); ++i)
            t.hotCueNames[(size_t) i] = names->getReference (i).toString();

    return t;
}

} // namespace orvantis
