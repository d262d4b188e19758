// Internet Archive items: copies grouped per recording, best format chosen, an
// MP3 copy streamed, tracks ordered by number.

#include "online/OnlineMusic.h"
#include "online/OnlineMusicInternal.h"
#include "support/OnlineTestSupport.h"

#include <gtest/gtest.h>

using namespace orvantis;
using namespace orvantis::OnlineMusic;

namespace
{
// Needed for names with bytes above 127, as JUCE's plain const char* constructor takes ASCII only.
juce::String utf8 (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }

// Stands for the item being expanded, with isItem set. Its year, genre, page and artwork are
// expected on the fixture's tracks, and its artist and licence are the fallback where the body
// gives none.
OnlineTrack item (const juce::String& id = "night_drive_ep")
{
    OnlineTrack t;
    t.id = id;
    t.isItem = true;
    t.title = "Item title";
    t.artist = "Item Artist";
    t.year = 2010;
    t.genre = "electronic";
    t.licenceUrl = "http://creativecommons.org/licenses/by-nc/3.0/";
    t.licenceName = licenseName (t.licenceUrl);
    t.pageUrl = "https://archive.org/details/" + id;
    t.artworkUrl = "https://archive.org/services/img/" + id;
    return t;
}

// A metadata body with the given files (JSON objects) and no licence.
juce::String itemWith (const juce::String& files)
{
    // The files text is pasted in as it stands, so it must be comma-separated JSON objects; an
    // empty string gives an empty array.
    return R"({"metadata": {"title": "Album"}, "files": [)" + files + "]}";
}

juce::StringArray titles (const std::vector<OnlineTrack>& tracks)
{
    juce::StringArray out;
    for (const auto& t : tracks)
        out.add (t.title);
    return out;
}
} // namespace

TEST (ArchiveItem, ExpandsTheFixtureItem)
{
    const auto tracks = parseArchiveItem (test::fixture ("archive-item.json"), item());
    ASSERT_EQ (tracks.size(), 6u);
    EXPECT_EQ (titles (tracks).joinIntoString ("|"),
               utf8 ("b|Song|a|a_64kb|Caf\xc3\xa9 mix #1|Caf\xc3\xa9 mix #1_128"));

    const auto base = juce::String ("https://archive.org/download/night_drive_ep/");
    struct Expect { const char* id; const char* artist; const char* format; const char* download; const char* stream; double duration; };
    // The FLAC and AIFF rows stream an MP3 copy of the same name, while b.wav has none and streams
    // itself. The _64kb and _128 files stay separate tracks because their names without the
    // extension differ.
    const Expect expected[] = {
        { "b.wav", "Item Artist", "wav", "b.wav", "b.wav", 3723.0 },
        { "song.flac", "Item Artist", "flac", "song.flac", "song.mp3", 205.0 },
        { "a.mp3", "Guest", "mp3", "a.mp3", "a.mp3", -1 },
        { "a_64kb.mp3", "Kaleo Sun", "mp3", "a_64kb.mp3", "a_64kb.mp3", -1 },
        { "side/Caf\xc3\xa9 mix #1.aiff", "Item Artist", "aiff", "side/Caf%C3%A9%20mix%20%231.aiff", "side/Caf%C3%A9%20mix%20%231.mp3", -1 },
        { "side/Caf\xc3\xa9 mix #1_128.mp3", "Item Artist", "mp3", "side/Caf%C3%A9%20mix%20%231_128.mp3", "side/Caf%C3%A9%20mix%20%231_128.mp3", -1 },
    };
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        const auto& t = tracks[i];
        const auto& e = expected[i];
        SCOPED_TRACE (t.title);
        EXPECT_EQ (t.id, "night_drive_ep/" + utf8 (e.id));  // raw name in the id
        EXPECT_EQ (t.source, OnlineTrack::Source::InternetArchive);
        EXPECT_EQ (t.artist, e.artist);
        EXPECT_EQ (t.format, e.format);
        // URLs carry the name percent-encoded as UTF-8 bytes: %C3%A9 for the accented letter and
        // %23 for #, which would otherwise start a fragment. The slash after side stays.
        EXPECT_EQ (t.downloadUrl, base + e.download);
        EXPECT_EQ (t.streamUrl, base + e.stream);
        EXPECT_EQ (t.duration.has_value(), e.duration >= 0);
        if (t.duration) { EXPECT_DOUBLE_EQ (*t.duration, e.duration); }
        EXPECT_EQ (t.album, "Night Drive EP");
        // The licence in the fixture wins over the by-nc one passed in with item().
        EXPECT_EQ (t.licenceUrl, "https://creativecommons.org/licenses/by/4.0/");
        EXPECT_EQ (t.licenceName, "CC BY 4.0");
        EXPECT_EQ (t.year, 2010);
        EXPECT_EQ (t.genre, "electronic");
        EXPECT_EQ (t.pageUrl, "https://archive.org/details/night_drive_ep");
        EXPECT_EQ (t.artworkUrl, "https://archive.org/services/img/night_drive_ep");
        EXPECT_FALSE (t.isItem);
        EXPECT_TRUE (t.price.isEmpty());
    }
}

TEST (ArchiveItem, BestFormatPerRecording)
{
    struct Case { const char* name; const char* files; const char* format; const char* download; const char* stream; };
    // Files belong to one recording when their names match apart from the extension, and the
    // format field decides the kind, not the extension: c.mp3 and c.hq share the key c, and c.hq
    // is reported as mp3. The best copy is downloaded and the best MP3 streamed, or the download
    // itself when there is no MP3. So s downloads the FLAC, streams s.mp3 and passes over the PNG
    // and Ogg files. With equal ranks d.mp3 stays because it is listed first.
    const Case cases[] = {
        { "flac beats mp3 and ogg",
          R"({"name":"s.ogg","format":"Ogg Vorbis"},{"name":"s.mp3","format":"VBR MP3"},{"name":"s.flac","format":"Flac"},{"name":"s.png","format":"PNG"})",
          "flac", "s.flac", "s.mp3" },
        { "wav only streams itself", R"({"name":"b.wav","format":"WAVE"})", "wav", "b.wav", "b.wav" },
        { "320 streams over 128", R"({"name":"c.mp3","format":"128Kbps MP3"},{"name":"c.hq","format":"320Kbps MP3"})", "mp3", "c.hq", "c.hq" },
        { "equal ranks keep the earlier", R"({"name":"d.mp3","format":"VBR MP3"},{"name":"d.MP3","format":"VBR MP3"})", "mp3", "d.mp3", "d.mp3" },
        { "apple lossless with 256 mp3", R"({"name":"e.mp3","format":"256Kbps MP3"},{"name":"e.m4a","format":"Apple Lossless Audio"})",
          "m4a", "e.m4a", "e.mp3" },
        { "aiff over every mp3", R"({"name":"f.mp3","format":"64Kbps MP3"},{"name":"f.aif","format":"AIFF"})", "aiff", "f.aif", "f.mp3" },
        { "no dot: the name is its key", R"({"name":"noext","format":"WAVE"})", "wav", "noext", "noext" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto tracks = parseArchiveItem (itemWith (c.files), item ("it"));
        ASSERT_EQ (tracks.size(), 1u);
        EXPECT_EQ (tracks[0].format, c.format);
        EXPECT_EQ (tracks[0].downloadUrl, juce::String ("https://archive.org/download/it/") + c.download);
        EXPECT_EQ (tracks[0].streamUrl, juce::String ("https://archive.org/download/it/") + c.stream);
    }
}

TEST (ArchiveItem, CopiesWithDifferentKeysAreDifferentRecordings)
{
    // The suffix looks like a bitrate but is part of the key, so nothing is merged.
    const auto tracks = parseArchiveItem (itemWith (R"({"name":"a.mp3","format":"VBR MP3"},{"name":"a_64kb.mp3","format":"64Kbps MP3"})"), item());
    EXPECT_EQ (titles (tracks).joinIntoString ("|"), "a|a_64kb");
}

TEST (ArchiveItem, TrackOrder)
{
    struct Case { const char* name; const char* files; const char* order; };
    // Tracks sort by number, then title, then key. 3/12 counts as 3 and comes before 10 because
    // the comparison is numeric; A1 and a missing number count as 999. Byte order puts Z (0x5A)
    // before a (0x61). In the huge and negative case n follows 7 and still precedes h, which a tie
    // would have reversed by title, so the huge number ranks above the negative one.
    const Case cases[] = {
        { "numbers, with a total",
          R"({"name":"x.mp3","format":"VBR MP3","track":"3/12"},{"name":"y.mp3","format":"VBR MP3","track":"10"},{"name":"z.mp3","format":"VBR MP3","track":"2"})",
          "z|x|y" },
        { "unnumbered after 998",
          R"({"name":"v.mp3","format":"VBR MP3","track":"A1"},{"name":"w.mp3","format":"VBR MP3"},{"name":"u.mp3","format":"VBR MP3","track":"998"})",
          "u|v|w" },
        { "999 ties with unnumbered, then title",
          R"({"name":"b.mp3","format":"VBR MP3"},{"name":"a.mp3","format":"VBR MP3","track":"999"})", "a|b" },
        { "equal numbers by title, byte-wise",
          R"({"name":"1.mp3","format":"VBR MP3","track":"1","title":"beta"},{"name":"2.mp3","format":"VBR MP3","track":"1","title":"Zed"},{"name":"3.mp3","format":"VBR MP3","track":" 1 /4","title":"alpha"})",
          "Zed|alpha|beta" },
        { "equal number and title keep key order",
          R"({"name":"k2.mp3","format":"VBR MP3","track":"1","title":"Same"},{"name":"k1.mp3","format":"VBR MP3","track":"1","title":"Same"})",
          "k1|k2" },
        { "huge and negative numbers",
          R"({"name":"h.mp3","format":"VBR MP3","track":"99999999999999999999"},{"name":"n.mp3","format":"VBR MP3","track":"-1"},{"name":"o.mp3","format":"VBR MP3","track":"0007"})",
          "o|n|h" },
        { "number as JSON number", R"({"name":"q.mp3","format":"VBR MP3","track":5},{"name":"p.mp3","format":"VBR MP3","track":"6"})", "q|p" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto tracks = parseArchiveItem (itemWith (c.files), item());
        juce::StringArray order;
        // Both titles are Same in that one case, so the key is cut from the id instead:
        // night_drive_ep/k2.mp3 gives k2.
        for (const auto& t : tracks)
            order.add (juce::String (c.name) == "equal number and title keep key order" ? t.id.fromLastOccurrenceOf ("/", false, false).upToFirstOccurrenceOf (".", false, false)
                                                                                     : t.title);
        EXPECT_EQ (order.joinIntoString ("|"), c.order);
    }
}

TEST (ArchiveItem, LengthsAndMetadataFallbacks)
{
    struct Case { const char* length; double seconds; };
    // Colon parts count in base 60: 3:25 is 3 * 60 + 25 = 205 and 1:02:03 is 3600 + 120 + 3 =
    // 3723. Unreadable text gives 0 seconds, not a missing duration.
    const Case cases[] = { { "3:25", 205.0 }, { "1:02:03", 3723.0 }, { "205.71", 205.71 }, { "0:07.5", 7.5 }, { "abc", 0.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.length);
        const auto tracks = parseArchiveItem (itemWith (juce::String (R"({"name":"l.mp3","format":"VBR MP3","length":")") + c.length + "\"}"), item());
        ASSERT_EQ (tracks.size(), 1u);
        ASSERT_TRUE (tracks[0].duration.has_value());
        EXPECT_DOUBLE_EQ (*tracks[0].duration, c.seconds);
    }

    // No licence in the metadata: the item's licence stays.
    const auto tracks = parseArchiveItem (R"({"files":[{"name":"m.mp3","format":"VBR MP3"}]})", item());
    ASSERT_EQ (tracks.size(), 1u);
    EXPECT_FALSE (tracks[0].duration.has_value());
    EXPECT_EQ (tracks[0].licenceUrl, "http://creativecommons.org/licenses/by-nc/3.0/");
    EXPECT_EQ (tracks[0].licenceName, "CC BY-NC 3.0");
    // The body has no metadata to name an album, and the item's own title is not used instead.
    EXPECT_EQ (tracks[0].album, "");
    EXPECT_EQ (tracks[0].artist, "Item Artist");
}

TEST (ArchiveItem, ItemIdentifierIsEncodedIntoTheDownloadPath)
{
    // A raw ? would start a query and a raw # a fragment, cutting the path short, so the
    // identifier is encoded as well as the file name. The track id keeps both raw.
    const auto tracks = parseArchiveItem (itemWith (R"({"name":"a b.mp3","format":"VBR MP3"})"), item ("odd id?#"));
    ASSERT_EQ (tracks.size(), 1u);
    EXPECT_EQ (tracks[0].downloadUrl, "https://archive.org/download/odd%20id%3F%23/a%20b.mp3");
    EXPECT_EQ (tracks[0].id, "odd id?#/a b.mp3");
}

TEST (ArchiveItem, NoPlayableFilesAndBadBodies)
{
    // Ogg alone is not enough to make a track, and format names match by case, so vbr mp3 is not
    // VBR MP3.
    EXPECT_TRUE (parseArchiveItem (itemWith (R"({"name":"x.png","format":"PNG"},{"name":"y.ogg","format":"Ogg Vorbis"},{"name":"z.mp3","format":"vbr mp3"})"), item()).empty());
    // An empty files array is a valid answer with no tracks; the bodies below have no array there
    // and must throw.
    EXPECT_TRUE (parseArchiveItem (itemWith (""), item()).empty());

    for (const char* body : { "{}", R"({"files": {}})", R"({"files": "a.mp3"})", "[]" })
    {
        SCOPED_TRACE (body);
        // Caught by hand to check the message; without a throw, ADD_FAILURE reports the body as
        // accepted.
        try
        {
            parseArchiveItem (body, item());
            ADD_FAILURE() << "accepted";
        }
        catch (const OnlineMusicError& e)
        {
            EXPECT_EQ (e.message(), "The catalogue returned an unexpected response (no files).");
        }
    }
    EXPECT_THROW (parseArchiveItem ("", item()), OnlineMusicError);
}
