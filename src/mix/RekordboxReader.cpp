/*
 * Turns the text of a rekordbox XML export into tracks with cues, keys and beat grids, plus a flat
 * list of playlists. parseRekordboxXML first checks size, declarations and nesting on the raw
 * text, and only then lets JUCE build the element tree. The collection must be read before the
 * playlists, because readTrack fills the map from TrackID to path that readPlaylistNode looks
 * entries up in. Tempo markers go through gridFromTempos and key names through camelotFromKeyName.
 * A bad document sets the error and returns at once, whereas a track without a path or an entry
 * with an unknown ID is just left out.
 */
#include "mix/Interop.h"

#include "library/MusicalKey.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

namespace orvantis::Interop
{

namespace
{
    const char* const notRekordbox = "Not a rekordbox XML file";

    bool named (const juce::XmlElement& e, const char* name)
    {
        return e.getTagName().equalsIgnoreCase (name);
    }

    const juce::XmlElement* firstChildNamed (const juce::XmlElement& e, const char* name)
    {
        for (auto* child : e.getChildIterator())
            if (named (*child, name))
                return child;
        return nullptr;
    }

    // The leading integer of a text, clamped to 32 bits: JUCE's own conversion
    // overflows on long digit strings.
    std::int32_t intValue (const juce::String& text)
    {
        auto p = text.getCharPointer();
        while (p.isWhitespace())
            ++p;
        bool negative = false;
        if (*p == '-' || *p == '+')
        {
            negative = *p == '-';
            ++p;
        }
        std::int64_t value = 0;
        while (*p >= '0' && *p <= '9')
        {
            // Holding the value at 2147483648 or less before each multiplication keeps the 64-bit
            // sum from overflowing. The limit is one above the 32-bit maximum so that -2147483648
            // can still be reached; a positive value is cut back by the final clamp.
            value = std::min<std::int64_t> (value * 10 + (*p - '0'), (std::int64_t) std::numeric_limits<std::int32_t>::max() + 1);
            ++p;
        }
        if (negative)
            value = -value;
        return (std::int32_t) std::clamp<std::int64_t> (value, std::numeric_limits<std::int32_t>::min(),
                                                        std::numeric_limits<std::int32_t>::max());
    }

    // The fallback applies only when the attribute is absent; one that is present but has no
    // leading digits reads as 0.
    std::int32_t intAttribute (const juce::XmlElement& e, const char* name, std::int32_t missing)
    {
        if (! e.hasAttribute (name))
            return missing;
        return intValue (e.getStringAttribute (name));
    }

    // An absent attribute reads as 0.0, so a caller that must tell absent from zero has to ask
    // hasAttribute first, as is done for End.
    double numberAttribute (const juce::XmlElement& e, const char* name)
    {
        return e.getStringAttribute (name).getDoubleValue();
    }

    // Refuses what JUCE's parser must never see: any declaration other than a
    // comment or CDATA (JUCE expands internal entities: a few hundred bytes can
    // grow to gigabytes) and nesting deeper than maxDepth (its parser recurses
    // once per level and runs out of stack). A cheap scan that follows the same
    // lexical rules for tags, quotes, comments and processing instructions.
    bool safeToParse (const char* p, const char* end, int maxDepth)
    {
        // Returns the position just past the token, so the scan resumes after the construct, or
        // null when the token doesn't occur before the end.
        auto find = [end] (const char* from, const char* token) -> const char*
        {
            const auto n = std::strlen (token);
            for (auto* q = from; q + n <= end; ++q)
                if (std::memcmp (q, token, n) == 0)
                    return q + n;
            return nullptr;
        };

        int depth = 0;
        while (p < end)
        {
            p = static_cast<const char*> (std::memchr (p, '<', (size_t) (end - p)));
            if (p == nullptr)
                return true;
            ++p;

            if (p < end && *p == '?')
            {
                p = find (p, "?>");
            }
            else if (p < end && *p == '!')
            {
                // Comments and CDATA are skipped whole, since a '<' inside them opens no element
                // and must not count towards the depth.
                if (end - p >= 3 && std::memcmp (p, "!--", 3) == 0)
                    p = find (p + 3, "-->");
                else if (end - p >= 8 && std::memcmp (p, "![CDATA[", 8) == 0)
                    p = find (p + 8, "]]>");
                else
                    return false;  // <!DOCTYPE, <!ENTITY and every other declaration
            }
            else if (p < end && *p == '/')
            {
                --depth;
                p = static_cast<const char*> (std::memchr (p, '>', (size_t) (end - p)));
            }
            else
            {
                // A '>' inside a quoted value doesn't end the tag: in <A n="x>y"> only the second
                // one does. A quote of the other kind inside a value is plain text, hence the
                // stored quote character.
                char quote = 0;
                while (p < end && (quote != 0 || *p != '>'))
                {
                    if (quote != 0)
                    {
                        if (*p == quote)
                            quote = 0;
                    }
                    else if (*p == '"' || *p == '\'')
                    {
                        quote = *p;
                    }
                    ++p;
                }
                if (p >= end)
                    return true;  // unterminated: JUCE refuses it
                // The character before '>' tells a self-closing tag, which leaves the depth as it
                // is. Reading p[-1] is in bounds because the opening '<' always lies before p.
                if (p[-1] != '/' && ++depth > maxDepth)
                    return false;
            }

            if (p == nullptr)
                return true;  // unterminated: JUCE refuses it
        }
        return true;
    }

    // Adds one track to the result and records its ID. A track whose Location yields no path
    // returns before either step, so playlist entries that refer to it by ID are dropped later
    // too.
    void readTrack (const juce::XmlElement& e, ImportResult& result, std::map<juce::String, juce::String>& pathOfTrackID)
    {
        TrackInfo t;
        t.path = pathFromFileURL (e.getStringAttribute ("Location"));
        if (t.path.isEmpty())
            return;

        t.title = e.getStringAttribute ("Name");
        t.artist = e.getStringAttribute ("Artist");
        t.album = e.getStringAttribute ("Album");
        t.genre = e.getStringAttribute ("Genre");
        t.comments = e.getStringAttribute ("Comments");
        t.duration = numberAttribute (e, "TotalTime");
        t.key = camelotFromKeyName (e.getStringAttribute ("Tonality"));

        std::vector<Tempo> tempos;
        for (auto* child : e.getChildIterator())
        {
            if (named (*child, "TEMPO"))
            {
                tempos.push_back ({ numberAttribute (*child, "Inizio"), numberAttribute (*child, "Bpm"),
                                    intAttribute (*child, "Battito", 1) });
            }
            else if (named (*child, "POSITION_MARK"))
            {
                const auto type = intAttribute (*child, "Type", 0);
                if (type != 0 && type != 3 && type != 4)
                    continue;  // fades and other marks are not cues here
                Cue c;
                c.start = numberAttribute (*child, "Start");
                c.name = child->getStringAttribute ("Name");
                const auto num = intAttribute (*child, "Num", -1);
                // Numbers outside 0 to 7 collapse to -1, the same value as a missing Num.
                c.num = num >= 0 && num <= 7 ? num : -1;
                // Only type 4 can receive an end, and only when End is present; otherwise the mark
                // stays a plain cue.
                if (type == 4 && child->hasAttribute ("End"))
                    c.end = numberAttribute (*child, "End");
                t.cues.push_back (std::move (c));
            }
        }

        // A positive, finite AverageBpm wins over the tempo found from the markers. With neither,
        // t.bpm is left as it was constructed.
        const double averageBpm = numberAttribute (e, "AverageBpm");
        t.grid = gridFromTempos (std::move (tempos), averageBpm, t.duration);
        if (averageBpm > 0.0 && std::isfinite (averageBpm))
            t.bpm = averageBpm;
        else if (t.grid)
            t.bpm = t.grid->bpm;

        // The path has to be stored before t is moved from on the next line. When a TrackID occurs
        // twice, the later path replaces the earlier one in the map, though both tracks stay in
        // the result.
        pathOfTrackID[e.getStringAttribute ("TrackID")] = t.path;
        result.tracks.push_back (std::move (t));
    }

    // Flattens the folder tree by recursion, carrying the folder names along in prefix. A playlist
    // "Late" in folder "House" comes out as "House / Late". The top node is passed in with an
    // empty prefix and its own name is never read, so ROOT doesn't show up in the names. The depth
    // check made before parsing also bounds this recursion.
    void readPlaylistNode (const juce::XmlElement& node, const juce::String& prefix,
                           const std::map<juce::String, juce::String>& pathOfTrackID, std::vector<Playlist>& out)
    {
        for (auto* child : node.getChildIterator())
        {
            if (! named (*child, "NODE"))
                continue;

            const auto name = child->getStringAttribute ("Name");
            const auto fullName = prefix.isEmpty() ? name : prefix + " / " + name;

            // Any node that isn't explicitly Type 1, including one without a Type, is treated as a
            // folder and searched for more nodes.
            if (child->hasAttribute ("Type") && intValue (child->getStringAttribute ("Type")) == 1)
            {
                // With KeyType 1 the keys are file URLs and need no lookup; otherwise they are
                // TrackIDs, and those missing from the map are skipped.
                const bool keysAreLocations = intAttribute (*child, "KeyType", 0) == 1;
                Playlist p;
                p.name = fullName;
                for (auto* entry : child->getChildIterator())
                {
                    if (! named (*entry, "TRACK"))
                        continue;
                    const auto key = entry->getStringAttribute ("Key");
                    if (keysAreLocations)
                    {
                        p.entries.add (pathFromFileURL (key));
                    }
                    else if (auto found = pathOfTrackID.find (key); found != pathOfTrackID.end())
                    {
                        p.entries.add (found->second);
                    }
                }
                out.push_back (std::move (p));
            }
            else
            {
                readPlaylistNode (*child, fullName, pathOfTrackID, out);
            }
        }
    }
}

//==============================================================================
ImportResult parseRekordboxXML (const juce::String& document)
{
    ImportResult result;
    // The limit applies to UTF-8 bytes, not characters, and both checks have to pass before the
    // parser sees the text.
    const auto* text = document.toRawUTF8();
    const auto size = std::strlen (text);

    if (size > maxDocumentBytes || ! safeToParse (text, text + size, maxDocumentDepth))
    {
        result.error = notRekordbox;
        return result;
    }

    const auto root = juce::XmlDocument::parse (document);
    if (root == nullptr || ! named (*root, "DJ_PLAYLISTS"))
    {
        result.error = notRekordbox;
        return result;
    }

    std::map<juce::String, juce::String> pathOfTrackID;
    if (auto* collection = firstChildNamed (*root, "COLLECTION"))
        for (auto* e : collection->getChildIterator())
            if (named (*e, "TRACK"))
                readTrack (*e, result, pathOfTrackID);

    if (auto* playlists = firstChildNamed (*root, "PLAYLISTS"))
        for (auto* node : playlists->getChildIterator())
            if (named (*node, "NODE"))
                readPlaylistNode (*node, {}, pathOfTrackID, result.playlists);

    return result;
}

// Accepts Camelot, Open Key and written key names and returns Camelot, or an empty string for text
// it can't place. Musical sharp and flat signs are first replaced by '#' and 'b', so the code
// below has one spelling to test.
juce::String camelotFromKeyName (const juce::String& keyName)
{
    const auto text = keyName.trim().replace (juce::CharPointer_UTF8 ("\xe2\x99\xaf"), "#")
                                    .replace (juce::CharPointer_UTF8 ("\xe2\x99\xad"), "b");
    if (text.isEmpty())
        return {};

    if (text[0] >= '0' && text[0] <= '9')
    {
        // Camelot (8A) or Open Key (1m, 12d) notation.
        const auto n = intValue (text);
        // Exactly one mode letter may remain: "8A" leaves "a", while a bare "8" leaves nothing and
        // is refused.
        const auto letters = text.retainCharacters ("ABabdm").toLowerCase();
        if (n < 1 || n > 12 || letters.length() != 1)
            return {};
        switch (letters[0])
        {
            // Letters a and b mark Camelot and keep their number. Open Key is shifted by seven
            // places round the circle of twelve: 1d gives (1 + 6) % 12 + 1 = 8B, and 12d gives 18
            // % 12 + 1 = 7B.
            case 'a': return juce::String (n) + "A";
            case 'b': return juce::String (n) + "B";
            case 'd': return juce::String ((n + 6) % 12 + 1) + "B";
            default:  return juce::String ((n + 6) % 12 + 1) + "A";
        }
    }

    int pitch = 0;
    switch (juce::CharacterFunctions::toUpperCase (text[0]))
    {
        case 'A': pitch = 9; break;
        case 'B': pitch = 11; break;
        case 'C': pitch = 0; break;
        case 'D': pitch = 2; break;
        case 'E': pitch = 4; break;
        case 'F': pitch = 5; break;
        case 'G': pitch = 7; break;
        default: return {};
    }

    // The first letter is already used up as the note, so a 'b' here can only be a flat: "Bbm"
    // goes from pitch 11 to 10 and leaves "m".
    auto rest = text.substring (1).trim();
    if (rest.startsWithChar ('#'))
    {
        ++pitch;
        rest = rest.substring (1);
    }
    else if (rest.startsWithChar ('b'))
    {
        --pitch;
        rest = rest.substring (1);
    }

    const auto mode = rest.trim().toLowerCase();
    int minor = 0;
    if (mode.isEmpty() || mode == "maj" || mode == "major")
        minor = 0;
    else if (mode == "m" || mode == "min" || mode == "minor")
        minor = 1;
    else
        return {};

    // The double modulo brings pitches back into 0 to 11: "Cb" is -1 and becomes 11, "B#" is 12
    // and becomes 0.
    return juce::String (MusicalKey { (pitch % 12 + 12) % 12, minor }.camelot());
}

// Turns tempo markers into a grid made of a first downbeat, a tempo and, if the tempo isn't
// steady, anchors that tie beat numbers to times. Returns nothing when no usable marker is left or
// the result isn't finite.
std::optional<BeatGrid> gridFromTempos (std::vector<Tempo> tempos, double averageBpm, double duration)
{
    // The negated test also drops NaN tempos. This must come before the sort, because a NaN time
    // would break the ordering that the sort relies on.
    tempos.erase (std::remove_if (tempos.begin(), tempos.end(), [] (const Tempo& t)
                  {
                      return ! (t.bpm > 0.0 && std::isfinite (t.bpm) && std::isfinite (t.time));
                  }),
                  tempos.end());
    if (tempos.empty())
        return std::nullopt;

    std::stable_sort (tempos.begin(), tempos.end(), [] (const Tempo& a, const Tempo& b) { return a.time < b.time; });

    // Beat index of every marker, in doubles: a huge Inizio must not overflow.
    const auto count = tempos.size();
    // Each gap is counted in the earlier marker's tempo and rounded to whole beats, with a minimum
    // of 1 so that close or equal times still advance. At 120 BPM, markers at 0.5 s and 30.52 s
    // are 60.04 beats apart, which gives beat 60.
    std::vector<double> beats (count, 0.0);
    for (size_t i = 1; i < count; ++i)
        beats[i] = beats[i - 1] + std::max (1.0, std::round ((tempos[i].time - tempos[i - 1].time) * tempos[i - 1].bpm / 60.0));

    // Beat 1 of the first marker's bar, or of the next bar when that lies before 0 s.
    const auto& first = tempos.front();
    // With a first marker at 0.2 s, 120 BPM and Battito 3, the bar began two beats earlier at -0.8
    // s, so the origin moves from -2 to (5 - 3) % 4 = 2, which is 1.2 s. Battito 1 gives 0 either
    // way.
    const int m = std::clamp<std::int32_t> (first.beatInBar, 1, 4);
    double origin = 1 - m;
    if (first.time + origin * 60.0 / first.bpm < 0.0)
        origin = (5 - m) % 4;

    // The last marker at or before the origin; with Battito above 1 no marker
    // is (they all start at beat 0 or later), and the first marker is used.
    size_t k = 0;
    for (size_t i = 0; i < count; ++i)
        if (beats[i] <= origin)
            k = i;

    BeatGrid grid;
    grid.firstBeat = tempos[k].time + (origin - beats[k]) * 60.0 / tempos[k].bpm;

    for (size_t i = 1; i < count; ++i)
    {
        const auto& a = tempos[i - 1];
        const auto& b = tempos[i];
        const double expected = a.time + (beats[i] - beats[i - 1]) * 60.0 / a.bpm;
        // A marker that only confirms the running tempo, within 0.001 BPM and 5 ms, adds nothing,
        // so a steady track ends up without anchors. In the 120 BPM example beat 60 is expected at
        // 30.5 s but marked at 30.52 s, so it becomes an anchor. Beats at or before the origin are
        // left out because firstBeat covers them.
        if (std::abs (b.bpm - a.bpm) > 0.001 || std::abs (b.time - expected) > 0.005)
            if (beats[i] - origin > 0.0)
                grid.anchors.push_back ({ beats[i] - origin, b.time });
    }

    if (! grid.anchors.empty())
    {
        const auto& last = tempos.back();
        // Anchors express tempo only through the distance between neighbours, so the last marker's
        // tempo needs one more anchor after it. That one is placed near the end of the track, at
        // least four beats on: from beat 60 at 30.52 s, 120 BPM and a duration of 60.52 s it is
        // beat 120 at 60.52 s. The negated test sends NaN to 4 as well.
        double closing = std::round ((duration - last.time) * last.bpm / 60.0);
        if (! (closing > 4.0) || ! std::isfinite (closing))
            closing = 4.0;
        grid.anchors.push_back ({ beats.back() - origin + closing, last.time + 60.0 * closing / last.bpm });
        grid.bpm = averageBpm > 0.0 && std::isfinite (averageBpm) ? averageBpm : first.bpm;
    }
    else
    {
        grid.bpm = first.bpm;
    }

    // Extreme markers can overflow the arithmetic above; such a grid is unusable.
    if (! std::isfinite (grid.firstBeat))
        return std::nullopt;
    for (const auto& anchor : grid.anchors)
        if (! std::isfinite (anchor.beat) || ! std::isfinite (anchor.time))
            return std::nullopt;

    return grid;
}

} // namespace orvantis::Interop
