/*
 * Turns values, strings, numbers and whole tracks into JSON text appended to one buffer. `value`
 * walks a juce::var recursively, while `track` goes straight from the struct's fields to text;
 * both use the same `string` and `number` helpers, so the two routes format alike. With a sink
 * set, the caller runs `flush` between pieces and once more with `force` at the end; without one
 * the text stays in the buffer until it is taken.
 */
#include "library/JsonWriter.h"

#include "library/TrackJson.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace orvantis
{

// Without a sink this does nothing and returns true. After a failed write the flag stays set, so
// no later block can land behind a gap in the output; callers stop on false, since the buffer is
// no longer emptied.
bool JsonWriter::flush (bool force)
{
    if (sink != nullptr && ! sinkFailed && (force || out.size() >= blockBytes))
    {
        sinkFailed = ! sink->write (out.data(), out.size());
        out.clear();
    }
    return ! sinkFailed;
}

void JsonWriter::string (const juce::String& s)
{
    out.push_back ('"');

    // Runs of printable ASCII go over as they are, in one append each; anything
    // else is decoded and escaped one character at a time.
    const char* p = s.toRawUTF8();
    // Each round copies one run, possibly empty, then decodes the single character that ended it.
    // The terminating zero is below 32, so it also ends a run and leaves the loop through case 0
    // with the closing quote.
    for (;;)
    {
        const char* run = p;
        while ((unsigned char) *p >= 32 && (unsigned char) *p < 127 && *p != '"' && *p != '\\')
            ++p;
        out.append (run, (size_t) (p - run));

        juce::CharPointer_UTF8 q (p);
        const auto c = q.getAndAdvance();
        p = q.getAddress();

        switch (c)
        {
            case 0:    out.push_back ('"'); return;
            case '"':  out.append ("\\\""); break;
            case '\\': out.append ("\\\\"); break;
            case '\a': out.append ("\\a"); break;
            case '\b': out.append ("\\b"); break;
            case '\f': out.append ("\\f"); break;
            case '\t': out.append ("\\t"); break;
            case '\r': out.append ("\\r"); break;
            case '\n': out.append ("\\n"); break;
            default:
            {
                auto escape = [this] (unsigned int unit)
                {
                    static const char hex[] = "0123456789abcdef";
                    const char buf[6] = { '\\', 'u', hex[(unit >> 12) & 15], hex[(unit >> 8) & 15],
                                          hex[(unit >> 4) & 15], hex[unit & 15] };
                    out.append (buf, 6);
                };
                // Code points above 0xffff do not fit one escape and become a surrogate pair:
                // U+1F600 less 0x10000 is 0xf600, whose upper bits give d83d and whose low ten
                // bits give de00.
                if (c > 0xffff)
                {
                    const auto v = (unsigned int) c - 0x10000;
                    escape (0xd800 + (v >> 10));
                    escape (0xdc00 + (v & 0x3ff));
                }
                else
                {
                    escape ((unsigned int) c);
                }
            }
        }
    }
}

// Nothing is escaped here, so the text must be free of quotes, backslashes, control characters and
// non-ASCII, like the fixed status words in `track`. The juce::String overload handles arbitrary
// text.
void JsonWriter::string (const char* ascii)
{
    out.push_back ('"');
    out.append (ascii);
    out.push_back ('"');
}

void JsonWriter::number (double d)
{
    if (! std::isfinite (d))
    {
        out.append ("null");
        return;
    }

    // JUCE writes doubles in this range as fixed-point text with a number of
    // decimals that depends on the magnitude, then drops trailing zeros (keeping
    // one digit after the point). Doing the same with std::to_chars instead of JUCE's
    // per-number stream object is what makes saving fast; anything outside the
    // range goes through JUCE's own formatting.
    const auto a = std::abs (d);
    // Negative zero is left out here; it also fails the range test below, so JUCE's formatting
    // decides its text.
    if (d == 0.0 && ! std::signbit (d))
    {
        out.append ("0.0");
        return;
    }
    if (a < 1.0e6 && a > 1.0e-5)
    {
        char text[64];
        // The cast to int cannot overflow because the magnitude is below one million. Whole values
        // need no trimming: 128.0 becomes "128" plus ".0".
        if (d == (double) (int) d)
        {
            const auto r = std::to_chars (text, text + sizeof (text), (int) d);
            out.append (text, r.ptr);
            out.append (".0");
            return;
        }

        // The decimals are chosen so that 16 significant digits are printed at each magnitude:
        // 128.5 lies between 100 and 1000 and gets 13, while 0.05 gets 17 because its first
        // significant digit is the second decimal.
        const int places = a < 1.0 ? (a >= 1.0e-3 ? (a >= 1.0e-1 ? 16 : a >= 1.0e-2 ? 17 : 18)
                                                  : (a >= 1.0e-4 ? 19 : 20))
                         : a < 1.0e3 ? (a < 1.0e1 ? 15 : a < 1.0e2 ? 14 : 13)
                         : a < 1.0e4 ? 12 : a < 1.0e5 ? 11 : 10;

        // std::to_chars gives printf's "%.*f" digits exactly, at a third of the cost.
        const auto r = std::to_chars (text, text + sizeof (text), d, std::chars_format::fixed, places);
        if (r.ec == std::errc())
        {
            const char* point = static_cast<const char*> (std::memchr (text, '.', (size_t) (r.ptr - text)));
            // Zeros are cut from the back until a nonzero digit or the first decimal is reached,
            // so 128.5000000000000 shrinks to 128.5, and a value that rounds to a whole number
            // keeps its ".0".
            auto* end = r.ptr;
            if (point != nullptr)
                while (end > point + 2 && end[-1] == '0')
                    --end;
            out.append (text, end);
            return;
        }
    }
    out.append (juce::var (d).toString().toRawUTF8());
}

// The caller has already placed the cursor: no indent is written before the value and no line end
// after it. `indent` is the column of the closing bracket, with children two further in.
void JsonWriter::value (const juce::var& v, int indent)
{
    if (v.isString())
    {
        string (v.toString());
    }
    else if (v.isVoid())
    {
        out.append ("null");
    }
    else if (v.isUndefined())
    {
        out.append ("undefined");
    }
    else if (v.isBool())
    {
        out.append ((bool) v ? "true" : "false");
    }
    else if (v.isDouble())
    {
        number ((double) v);
    }
    else if (const auto* array = v.getArray())
    {
        out.push_back ('[');
        // An empty array stays "[]" on one line, whereas an empty object still gets a line break
        // between its braces.
        if (! array->isEmpty())
        {
            newLine();
            for (int i = 0; i < array->size(); ++i)
            {
                spaces (indent + 2);
                value (array->getReference (i), indent + 2);
                if (i < array->size() - 1)
                    out.push_back (',');
                newLine();
            }
            spaces (indent);
        }
        out.push_back (']');
    }
    else if (auto* object = v.getDynamicObject())
    {
        const auto& props = object->getProperties();
        out.push_back ('{');
        newLine();
        for (int i = 0; i < props.size(); ++i)
        {
            spaces (indent + 2);
            string (props.getName (i).toString());
            out.append (": ");
            value (*props.getVarPointerAt (i), indent + 2);
            if (i < props.size() - 1)
                out.push_back (',');
            newLine();
        }
        spaces (indent);
        out.push_back ('}');
    }
    else
    {
        // Whole numbers of type int and int64 end up here and keep their form without a decimal
        // point.
        out.append (v.toString().toStdString());
    }
}

// Optional fields make it unknown which key comes last, so the comma goes before each key except
// the first, which clears `first`. The name is not escaped.
void JsonWriter::key (const char* name, int indent, bool& first)
{
    if (! first)
        out.push_back (',');
    first = false;
    newLine();
    spaces (indent + 2);
    out.push_back ('"');
    out.append (name);
    out.append ("\": ");
}

// The order of the keys and the conditions for leaving one out have to match what `toJson` builds,
// so a field added here must be added there at the same place.
void JsonWriter::track (const Track& t, int indent)
{
    bool first = true;
    const int inner = indent + 2;

    // Each anchor becomes a two-number array, beat then time. An empty list would get a line break
    // between its brackets, unlike in `value`, so callers test for emptiness first.
    auto anchors = [&] (const std::vector<BeatGrid::Anchor>& list)
    {
        out.push_back ('[');
        newLine();
        for (size_t i = 0; i < list.size(); ++i)
        {
            spaces (inner + 2);
            out.push_back ('[');
            newLine();
            spaces (inner + 4); number (list[i].beat); out.push_back (','); newLine();
            spaces (inner + 4); number (list[i].time); newLine();
            spaces (inner + 2);
            out.push_back (']');
            if (i + 1 < list.size())
                out.push_back (',');
            newLine();
        }
        spaces (inner);
        out.push_back (']');
    };

    // Empty slots are written as null rather than skipped, because a cue's position in the array
    // tells which slot it belongs to.
    auto slots = [&] (const std::array<std::optional<double>, Track::numHotCues>& list)
    {
        out.push_back ('[');
        newLine();
        for (size_t i = 0; i < list.size(); ++i)
        {
            spaces (inner + 2);
            if (list[i]) number (*list[i]);
            else         out.append ("null");
            if (i + 1 < list.size())
                out.push_back (',');
            newLine();
        }
        spaces (inner);
        out.push_back (']');
    };

    out.push_back ('{');
    key ("id", indent, first);        string (t.id);
    key ("title", indent, first);     string (t.title);
    key ("artist", indent, first);    string (t.artist);
    key ("path", indent, first);      string (t.path);
    key ("duration", indent, first);  number (t.duration);
    if (t.bpm)               { key ("bpm", indent, first); number (*t.bpm); }
    key ("firstBeat", indent, first); number (t.firstBeat);
    if (t.detectedFirstBeat) { key ("detectedFirstBeat", indent, first); number (*t.detectedFirstBeat); }
    if (t.cuePoint)          { key ("cuePoint", indent, first); number (*t.cuePoint); }
    if (! t.gridAnchors.empty())     { key ("gridAnchors", indent, first); anchors (t.gridAnchors); }
    if (! t.detectedAnchors.empty()) { key ("detectedAnchors", indent, first); anchors (t.detectedAnchors); }
    if (t.vocalPresence)     { key ("vocalPresence", indent, first); number (*t.vocalPresence); }
    if (t.importedGrid)      { key ("importedGrid", indent, first); out.append ("true"); }

    bool anyLoop = false;
    for (const auto& s : t.hotCueLoops)
        anyLoop = anyLoop || s.has_value();
    if (anyLoop)             { key ("hotCueLoops", indent, first); slots (t.hotCueLoops); }

    key ("key", indent, first);        string (t.keyText);
    key ("energy", indent, first);     number (t.energy);
    key ("analysis", indent, first);
    // Any state besides done and failed is saved as pending, the state that Library queues for
    // analysis after loading.
    string (t.analysis == AnalysisState::done ? "done" : t.analysis == AnalysisState::failed ? "failed" : "pending");
    key ("stemStatus", indent, first);
    string (t.stemStatus == StemStatus::ready ? "ready" : t.stemStatus == StemStatus::failed ? "failed" : "notSplit");
    key ("addedAt", indent, first);
    if (char at[addedAtCapacity]; addedAtChars (t.addedAt, at) > 0)
        string (at);
    else
        string (addedAtText (t.addedAt));

    const std::pair<const char*, const juce::String*> tags[] = {
        { "album", &t.album }, { "albumArtist", &t.albumArtist }, { "label", &t.label }, { "isrc", &t.isrc },
        { "genre", &t.genre }, { "composer", &t.composer }, { "comment", &t.comment },
        { "license", &t.license }, { "sourceURL", &t.sourceURL },
    };
    for (const auto& [name, text] : tags)
        if (text->isNotEmpty())
        {
            key (name, indent, first);
            string (*text);
        }

    // Written as a plain integer, since `number` would turn 1999 into 1999.0; zero counts as no
    // year.
    if (t.year != 0)         { key ("year", indent, first); out.append (std::to_string (t.year)); }
    key ("hotCues", indent, first);    slots (t.hotCues);

    bool anyName = false;
    for (const auto& n : t.hotCueNames)
        anyName = anyName || n.isNotEmpty();
    // One named cue is enough to write all names, the unnamed ones as empty strings, so each name
    // keeps its slot.
    if (anyName)
    {
        key ("hotCueNames", indent, first);
        out.push_back ('[');
        newLine();
        for (size_t i = 0; i < t.hotCueNames.size(); ++i)
        {
            spaces (inner + 2);
            string (t.hotCueNames[i]);
            if (i + 1 < t.hotCueNames.size())
                out.push_back (',');
            newLine();
        }
        spaces (inner);
        out.push_back (']');
    }

    newLine();
    spaces (indent);
    out.push_back ('}');
}

} // namespace orvantis
