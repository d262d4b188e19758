/*
 * Writes tracks and playlists as one rekordbox XML document, the counterpart of parseRekordboxXML.
 * rekordboxXMLString first gives each path a TrackID, including paths found only in playlists,
 * because the playlist entries refer to tracks by that number. It then fills the collection, adds
 * the playlists with their folders and sets the folder counts last. Beat grids are turned back
 * into tempo markers by temposFromGrid as each track element is built.
 */
#include "mix/Interop.h"

#include "library/MusicalKey.h"
#include "mix/InteropText.h"

#include <cmath>
#include <unordered_map>

namespace orvantis::Interop
{

namespace
{
    // Identifiers made once: each juce::Identifier made from text takes the
    // string pool's lock, and a large collection sets hundreds of thousands.
    struct Names
    {
        const juce::Identifier trackID { "TrackID" }, name { "Name" }, artist { "Artist" }, album { "Album" },
            genre { "Genre" }, kind { "Kind" }, totalTime { "TotalTime" }, averageBpm { "AverageBpm" },
            comments { "Comments" }, location { "Location" }, tonality { "Tonality" }, inizio { "Inizio" },
            bpm { "Bpm" }, metro { "Metro" }, battito { "Battito" }, type { "Type" }, start { "Start" },
            end { "End" }, num { "Num" }, keyType { "KeyType" }, entries { "Entries" }, key { "Key" },
            count { "Count" };
    };

    // Being a local static, the set is built on the first call and shared by later ones, and C++
    // makes that construction thread-safe.
    const Names& names()
    {
        static const Names n;
        return n;
    }

    // Two paths with the same hash cost only time, since the map still compares the strings
    // themselves.
    struct PathHash
    {
        size_t operator() (const juce::String& s) const noexcept { return (size_t) s.hashCode64(); }
    };

    // Folders are cut off at both kinds of separator before the dot is looked for, so "/a.b/song"
    // has no extension and gives plain "File". Unlisted extensions are upper-cased, as in "OGG
    // File".
    juce::String kindOf (const juce::String& path)
    {
        const auto fileName = path.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("\\", false, false);
        const auto ext = fileName.containsChar ('.') ? fileName.fromLastOccurrenceOf (".", false, false).toLowerCase()
                                                     : juce::String();
        if (ext == "mp3") return "MP3 File";
        if (ext == "wav") return "WAV File";
        if (ext == "aif" || ext == "aiff") return "AIFF File";
        if (ext == "flac") return "FLAC File";
        if (ext == "m4a" || ext == "aac" || ext == "mp4") return "M4A File";
        return (ext.toUpperCase() + " File").trim();
    }

    juce::String tonalityOf (const juce::String& camelot)
    {
        if (const auto key = MusicalKey::fromCamelot (camelot.toStdString()))
            return juce::String (key->name());
        return {};
    }

    // Returns the TRACK element; the caller links it in.
    juce::XmlElement* trackElement (const TrackInfo& t, int trackID)
    {
        const auto& n = names();
        auto* e = new juce::XmlElement ("TRACK");
        e->setAttribute (n.trackID, trackID);
        // The file name stands in for an empty title, which is the case for records made from a
        // playlist path alone.
        e->setAttribute (n.name, t.title.isNotEmpty() ? t.title : detail::fileNameWithoutExtension (t.path));
        e->setAttribute (n.artist, t.artist);
        e->setAttribute (n.album, t.album);
        e->setAttribute (n.genre, t.genre);
        e->setAttribute (n.kind, kindOf (t.path));
        e->setAttribute (n.totalTime, detail::fixed (t.duration, 0));
        // The track's own tempo goes first, then the grid's, and 0 is written when there is
        // neither.
        const double averageBpm = t.bpm ? *t.bpm : (t.grid ? t.grid->bpm : 0.0);
        e->setAttribute (n.averageBpm, detail::fixed (averageBpm, 2));
        e->setAttribute (n.comments, t.comments);
        e->setAttribute (n.location, fileURLFromPath (t.path));
        e->setAttribute (n.tonality, tonalityOf (t.key));

        if (t.grid && t.grid->bpm > 0.0)
        {
            for (const auto& tempo : temposFromGrid (*t.grid))
            {
                auto* m = e->createNewChildElement ("TEMPO");
                m->setAttribute (n.inizio, detail::fixed (tempo.time, 3));
                m->setAttribute (n.bpm, detail::fixed (tempo.bpm, 3));
                m->setAttribute (n.metro, "4/4");
                m->setAttribute (n.battito, tempo.beatInBar);
            }
        }

        for (const auto& cue : t.cues)
        {
            auto* m = e->createNewChildElement ("POSITION_MARK");
            m->setAttribute (n.name, cue.name);
            // The presence of an end alone decides between 4 and 0. A cue read from Type 3
            // therefore goes out as 0.
            m->setAttribute (n.type, cue.end ? "4" : "0");
            m->setAttribute (n.start, detail::fixed (cue.start, 3));
            if (cue.end)
                m->setAttribute (n.end, detail::fixed (*cue.end, 3));
            m->setAttribute (n.num, cue.num >= 0 && cue.num <= 7 ? cue.num : -1);
        }
        return e;
    }

    bool isPlaylistNode (const juce::XmlElement& node)
    {
        return node.hasAttribute ("Type") && node.getStringAttribute ("Type").getIntValue() == 1;
    }

    // Splits the name at "/" into folders and a final playlist name, trimming the parts and
    // dropping blank ones, so "House / Late" and "House/Late" end up in the same place. This
    // undoes the joining done by readPlaylistNode. A name with nothing left is called "Playlist".
    void addPlaylist (juce::XmlElement& rootNode, const Playlist& playlist,
                      const std::unordered_map<juce::String, int, PathHash>& trackIDs)
    {
        const auto& n = names();
        juce::StringArray parts;
        for (const auto& part : juce::StringArray::fromTokens (playlist.name, "/", {}))
            if (part.trim().isNotEmpty())
                parts.add (part.trim());
        if (parts.isEmpty())
            parts.add ("Playlist");

        // Walks down one level per folder part and creates a folder only if none of that name
        // exists, so playlists with a common prefix share it. A playlist node of the same name
        // isn't a match, as it can't hold other nodes.
        auto* folder = &rootNode;
        for (int i = 0; i < parts.size() - 1; ++i)
        {
            juce::XmlElement* match = nullptr;
            for (auto* child : folder->getChildWithTagNameIterator ("NODE"))
            {
                const bool isFolder = ! child->hasAttribute ("Type") || child->getStringAttribute ("Type").getIntValue() == 0;
                if (isFolder && child->getStringAttribute (n.name) == parts[i])
                    match = child;  // the last one when several match
            }
            if (match == nullptr)
            {
                match = folder->createNewChildElement ("NODE");
                match->setAttribute (n.type, "0");
                match->setAttribute (n.name, parts[i]);
            }
            folder = match;
        }

        auto* node = folder->createNewChildElement ("NODE");
        node->setAttribute (n.name, parts[parts.size() - 1]);
        node->setAttribute (n.type, "1");
        node->setAttribute (n.keyType, "0");
        node->setAttribute (n.entries, playlist.entries.size());
        // at() throws for an unknown path, so the ID map must already contain each entry;
        // rekordboxXMLString sees to that before it calls this. The keys are TrackIDs, in line
        // with KeyType 0 above.
        for (const auto& path : playlist.entries)
            node->createNewChildElement ("TRACK")->setAttribute (n.key, trackIDs.at (path));
    }

    // Folders (and ROOT) carry the number of their child nodes; playlists do not.
    void setCounts (juce::XmlElement& node)
    {
        if (isPlaylistNode (node))
            return;
        int count = 0;
        for (auto* child : node.getChildWithTagNameIterator ("NODE"))
        {
            ++count;
            setCounts (*child);
        }
        node.setAttribute (names().count, count);
    }
}

//==============================================================================
std::vector<Tempo> temposFromGrid (const BeatGrid& grid)
{
    const Tempo single { grid.firstBeat, grid.bpm, 1 };
    if (grid.anchors.empty())
        return { single };

    std::vector<BeatGrid::Anchor> points;
    points.reserve (grid.anchors.size() + 1);
    // The anchors begin after the first beat, so that beat is put in front as beat 0; otherwise
    // the stretch up to the first anchor would be lost.
    points.push_back ({ 0.0, grid.firstBeat });
    points.insert (points.end(), grid.anchors.begin(), grid.anchors.end());

    std::vector<Tempo> tempos;
    for (size_t i = 0; i + 1 < points.size(); ++i)
    {
        const auto& a = points[i];
        const auto& b = points[i + 1];
        // Skips pairs that don't move forward in both time and beats, which also keeps the
        // division below from meeting zero or a negative span.
        if (! (b.time > a.time && b.beat > a.beat))
            continue;

        // From beat 0 at 0.5 s to beat 60 at 30.52 s this is 3600 / 30.02, about 119.92 BPM. The
        // final anchor only ends a stretch and gets no marker of its own.
        const double bpm = (b.beat - a.beat) * 60.0 / (b.time - a.time);
        // The marker before it already describes this stretch, so equal tempos in a row are merged
        // into one.
        if (! tempos.empty() && std::abs (bpm - tempos.back().bpm) < 0.0001)
            continue;

        // Beat modulo 4, counted the way two's-complement low bits would be.
        double beatInBar = std::fmod (std::round (a.beat), 4.0);
        // fmod keeps the sign of its first operand: beat -1 gives -1, which becomes 3 and so
        // Battito 4. Beat 62 gives 2 and Battito 3.
        if (beatInBar < 0.0)
            beatInBar += 4.0;
        tempos.push_back ({ a.time, bpm, (std::int32_t) beatInBar + 1 });
    }

    if (tempos.empty())
        return { single };
    return tempos;
}

juce::String rekordboxXMLString (const std::vector<TrackInfo>& tracks, const std::vector<Playlist>& playlists)
{
    const auto& n = names();

    // A path's TrackID is the position of its first record; repeats keep it.
    std::vector<TrackInfo> extra;
    std::vector<int> ids;
    ids.reserve (tracks.size());
    std::unordered_map<juce::String, int, PathHash> trackIDs;
    trackIDs.reserve (tracks.size());

    // emplace leaves an existing entry alone and returns it, so the paths a, b, a get the IDs 1,
    // 2, 1.
    for (size_t i = 0; i < tracks.size(); ++i)
        ids.push_back (trackIDs.emplace (tracks[i].path, (int) i + 1).first->second);

    for (const auto& playlist : playlists)
    {
        for (const auto& path : playlist.entries)
        {
            // New IDs continue after the number of records, not of distinct paths: after a, b, a
            // the next is 4. The ids vector stays parallel to the tracks followed by the extras,
            // which the collection loops depend on.
            const int next = (int) (tracks.size() + extra.size()) + 1;
            if (trackIDs.emplace (path, next).second)
            {
                TrackInfo record;
                record.path = path;
                extra.push_back (std::move (record));
                ids.push_back (next);
            }
        }
    }

    juce::XmlElement root ("DJ_PLAYLISTS");
    root.setAttribute ("Version", "1.0.0");

    auto* product = root.createNewChildElement ("PRODUCT");
    product->setAttribute (n.name, "Orvantis");
    product->setAttribute ("Version", "1.0");
    product->setAttribute ("Company", "Orvantis");

    // Since each record is put in front, the extras have to go in before the tracks to end up
    // behind them.
    auto* collection = root.createNewChildElement ("COLLECTION");
    collection->setAttribute (n.entries, (int) (tracks.size() + extra.size()));
    // Appending walks JUCE's child list to its end each time: prepend from the
    // last record instead, so a large collection is not quadratic.
    for (size_t i = extra.size(); i-- > 0;)
        collection->prependChildElement (trackElement (extra[i], ids[tracks.size() + i]));
    for (size_t i = tracks.size(); i-- > 0;)
        collection->prependChildElement (trackElement (tracks[i], ids[i]));

    auto* rootNode = root.createNewChildElement ("PLAYLISTS")->createNewChildElement ("NODE");
    rootNode->setAttribute (n.type, "0");
    rootNode->setAttribute (n.name, "ROOT");
    for (const auto& playlist : playlists)
        addPlaylist (*rootNode, playlist, trackIDs);
    // Has to wait until all playlists are in place, because later nodes would make the stored
    // counts wrong.
    setCounts (*rootNode);

    return root.toString();
}

} // namespace orvantis::Interop
