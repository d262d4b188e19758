// The library's own JSON writer and reader stand in for juce::JSON for speed:
// they must give exactly the bytes and values juce::JSON gives.

#include "library/JsonReader.h"
#include "library/JsonWriter.h"
#include "library/Library.h"
#include "library/TrackJson.h"
#include "library/MixJson.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace orvantis;

namespace
{
// Draws at random whether many optional fields are set, so the tracks differ in which properties
// they write and which they leave out. The index i makes id and path unique, and the rest comes
// from r in a fixed order: adding or moving a draw changes the later tracks of a seeded run.
Track variedTrack (juce::Random& r, int i)
{
    Track t;
    t.id = "ID-" + juce::String (i);
    // Escapes, control characters, non-ASCII and a character outside the BMP.
    t.title = juce::String::fromUTF8 ("T\xc3\xadtle \"q\" \\ / \t\r\n\x01\x7f \xe2\x82\xac \xf0\x9f\x8e\xa7 ") + juce::String (i);
    t.artist = r.nextBool() ? juce::String() : juce::String ("Artist");
    t.path = "/m/" + juce::String (i) + ".mp3";
    // Values where number formatting tends to go wrong: negative zero, very small and very large
    // magnitudes, 128.00000000000003, which needs all 17 significant digits, and NaN and infinity,
    // for which JSON has no notation.
    const double numbers[] = { 0.0, -0.0, 1.0, -3.0, 0.1, 1.0 / 3.0, 1.0e-7, 2.5e-5, 123456.789, 1.0e6, 5.0e12,
                               -1.0e-3, 999999.0, 1.0e300, 128.00000000000003, std::nan (""), HUGE_VAL };
    auto pick = [&] { return numbers[r.nextInt ((int) std::size (numbers))]; };
    t.duration = pick();
    if (r.nextBool()) t.bpm = pick();
    t.firstBeat = pick();
    if (r.nextBool()) t.detectedFirstBeat = pick();
    if (r.nextBool()) t.cuePoint = pick();
    for (int a = r.nextInt (3); --a >= 0;) t.gridAnchors.push_back ({ pick(), pick() });
    for (int a = r.nextInt (3); --a >= 0;) t.detectedAnchors.push_back ({ pick(), pick() });
    if (r.nextBool()) t.vocalPresence = pick();
    t.importedGrid = r.nextBool();
    for (auto& s : t.hotCueLoops) if (r.nextInt (4) == 0) s = pick();
    t.keyText = r.nextBool() ? "11B" : "";
    t.energy = pick();
    t.analysis = (AnalysisState) r.nextInt (5);
    t.stemStatus = (StemStatus) r.nextInt (5);
    // The remainder keeps the sign of the draw, so times fall on both sides of 1970, up to about
    // 126 years away.
    t.addedAt = r.nextInt64() % 4000000000000LL;
    if (r.nextBool()) t.album = "Alb";
    if (r.nextBool()) t.comment = juce::String::fromUTF8 ("\xe6\x97\xa5\xe6\x9c\xac");
    if (r.nextBool()) t.sourceURL = "https://x.org/?a=1&b=2";
    t.year = r.nextBool() ? 0 : -5 + r.nextInt (3000);
    for (auto& s : t.hotCues) if (r.nextInt (3) == 0) s = pick();
    for (auto& n : t.hotCueNames) if (r.nextInt (5) == 0) n = "n";
    return t;
}
} // namespace

TEST (JsonCodec, LibraryTextEqualsJuceJson)
{
    // Comes before the first Library, because constructing one reads library.json from the data
    // folder and save() writes there.
    orvantis::test::ScopedDataFolder temp;

    // A fixed seed makes the same 300 tracks on each run, so a failure can be repeated.
    juce::Random r (1234);
    Library lib;
    for (int i = 0; i < 300; ++i)
        lib.tracks.push_back (variedTrack (r, i));
    lib.mixes.push_back (mixFromVar (juce::JSON::parse (R"({"id":"M","name":"Set \u00e9","masterBPM":124.5,"entries":[
        {"id":"E1","track":"ID-1","offsetBars":4,"cueIn":1.5,"stemGains":{"vocals":0.5}},{"id":"E2","track":"ID-2"}]})")));
    // A mix read from an empty object holds nothing but defaults, which both writers must spell
    // alike.
    lib.mixes.push_back (mixFromVar (juce::JSON::parse ("{}")));

    juce::Array<juce::var> list;
    for (const auto& t : lib.tracks)
        list.add (toJson (t));
    // rootVar takes shared ownership of the raw object on the next line and frees it at the end.
    // Properties are written in the order they are set and the text is compared byte for byte, so
    // version, tracks, mixes must keep this order.
    auto* root = new juce::DynamicObject();
    juce::var rootVar (root);
    root->setProperty ("version", 1);
    root->setProperty ("tracks", list);
    juce::Array<juce::var> mixList;
    for (const auto& m : lib.mixes)
        mixList.add (mixToVar (m));
    root->setProperty ("mixes", mixList);

    const auto expected = juce::JSON::toString (rootVar).toStdString();
    EXPECT_EQ (lib.toJsonBytes(), expected);

    // Streamed to the file, the same bytes again.
    lib.save();
    juce::MemoryBlock saved;
    Library::libraryFile().loadFileAsData (saved);
    EXPECT_EQ (saved.toString().toStdString(), expected);

    Library empty;
    // The constructor has just loaded what lib.save() wrote above, so both lists must be emptied
    // before the text of an empty library can be checked.
    empty.tracks.clear();
    empty.mixes.clear();
    EXPECT_EQ (empty.toJsonBytes(), "{\r\n  \"version\": 1,\r\n  \"tracks\": [],\r\n  \"mixes\": []\r\n}");
}

TEST (JsonCodec, AnyValueIsWrittenAsJuceJsonWritesIt)
{
    const auto value = juce::JSON::parse (R"([{"id":"M","n":1,"big":12345678901,"d":2.50,"e":{},"a":[],"s":"\u00e9\u20ac\ud83c\udfa7",
        "t":true,"f":false,"z":null,"nested":[[[{"k":[1.5e-9, -0.0, 1e21, 0.1]}]]]}, {}, [], "x\ty"])");
    for (const auto& v : { value, juce::var (juce::Array<juce::var>()), juce::var (new juce::DynamicObject()) })
    {
        JsonWriter w;
        w.value (v, 0);
        EXPECT_EQ (w.text(), juce::JSON::toString (v).toStdString());
    }
}

TEST (JsonCodec, NumbersOfEveryMagnitudeAreWrittenAsJuceWritesThem)
{
    juce::Random r (99);
    std::vector<double> values { 0.0, -0.0, 1.0e-5, -1.0e-5, 1.0e6, -1.0e6, 999999.99999999, 0.1, 0.01, 0.001,
                                 1.0e-4, 10.0, 100.0, 1000.0, 1.0e4, 1.0e5, 2147483647.0, 2147483648.5, 0.5, 1.0 / 3.0 };
    for (int i = 0; i < 20000; ++i)
    {
        const double mantissa = r.nextDouble() * 2.0 - 1.0;
        // Exponents run from -12 to 17, so the products cross the magnitudes at which plain
        // decimals give way to exponent notation.
        const int exponent = r.nextInt (30) - 12;
        values.push_back (mantissa * std::pow (10.0, exponent));
        // For example, a mantissa of 0.1234567 rounds to 123457 here, and a draw of 2 divides it
        // by 100 to give 1234.57.
        values.push_back (std::round (mantissa * 1.0e6) / std::pow (10.0, r.nextInt (7)));  // few decimals, as stored times are
    }
    int mismatches = 0;
    for (const double d : values)
    {
        JsonWriter w;
        w.value (d, 0);
        const auto expected = juce::JSON::toString (d).toStdString();
        // The && skips the increment when the texts agree, so mismatches counts each wrong value
        // while only the first nine are printed; with 40020 values a systematic error would flood
        // the log.
        if (w.text() != expected && ++mismatches < 10)
            ADD_FAILURE() << "value " << juce::String (d, 20) << ": wrote " << w.text() << ", juce::JSON wrote " << expected;
    }
    EXPECT_EQ (mismatches, 0);
}

TEST (JsonCodec, ReaderAcceptsAndBuildsWhatJuceJsonDoes)
{
    // The list mixes texts that parse with texts that do not, and does not say which is which: the
    // verdict of juce::JSON decides, so a new text needs no expected result beside it.
    const char* texts[] = {
        R"({"a": 1, "b": -2, "c": 2147483647, "d": 2147483648, "e": -2147483649, "f": 1.5, "g": -0.25e3, "h": 1E2})",
        R"({"s": "plain", "e": "\"\\\/\b\f\n\r\t\a", "u": "\u00e9\u20ac\ud83c\udfa7", "q": 'single'})",
        R"([1, 2, [3, [4, {}]], {"k": []}, true, false, null])",
        R"({"dup": 1, "x": 2, "dup": 3})",
        R"([1, 2,])",
        R"({"a": 1,})",
        R"({"n": - 5, "m": -7})",
        R"(  {"trailing": 1} garbage)",
        R"({"bad": tru})",
        R"({"bad": 01x})",
        R"({"a" 1})",
        R"({"a": "unterminated)",
        R"({"a": "\u12"})",
        R"({"a": "\u0000"})",
        R"({a: 1})",
        R"("just a string")",
        R"(42)",
        R"([)",
        R"({"a": [1, 2})",
        R"()",
        "  \r\n ",
        "{\"tab\":\t\"x\"\r\n}",
        "{\"utf8\": \"caf\xc3\xa9 \xe2\x82\xac\"}",
        R"({"deep": [[[[[[[[[[1]]]]]]]]]]})",
    };

    for (const char* text : texts)
    {
        SCOPED_TRACE (text);
        juce::var theirs;
        const bool theirOk = juce::JSON::parse (juce::String::fromUTF8 (text), theirs).wasOk();
        juce::var ours;
        const bool ourOk = parseJson (text, ours, 64);

        EXPECT_EQ (ourOk, theirOk);
        if (ourOk && theirOk)
        {
            EXPECT_EQ (juce::JSON::toString (ours).toStdString(), juce::JSON::toString (theirs).toStdString());
            // The same types, not only the same text: whole numbers stay whole.
            if (auto* o = theirs.getDynamicObject())
                for (const auto& p : o->getProperties())
                {
                    // Only the top-level properties of an object are compared by type; for an
                    // array or a plain value getDynamicObject() returns null and the text
                    // comparison stands alone.
                    EXPECT_EQ (ours[p.name].isInt(), p.value.isInt()) << p.name.toString();
                    EXPECT_EQ (ours[p.name].isInt64(), p.value.isInt64()) << p.name.toString();
                    EXPECT_EQ (ours[p.name].isDouble(), p.value.isDouble()) << p.name.toString();
                }
        }
    }

    // JUCE's parser refuses these too, but asserts on the way (an empty property
    // name; a minus sign before no digit), so they are not put to it.
    for (const char* text : { R"({"": 1})", R"({"a": -})" })
    {
        juce::var ours;
        EXPECT_FALSE (parseJson (text, ours, 64)) << text;
    }
}

TEST (JsonCodec, ReaderRefusesDeepNestingWithoutRecursingIntoIt)
{
    // An unclosed text would be refused anyway; the point is that the call returns at all, as one
    // stack frame per bracket could exhaust the stack at 200000 levels. The two balanced texts
    // below then fix the limit: 64 levels are accepted, 65 are not.
    const auto deep = std::string (200000, '[');
    juce::var v;
    EXPECT_FALSE (parseJson (deep.c_str(), v, 64));
    const auto ok = std::string (64, '[') + std::string (64, ']');
    EXPECT_TRUE (parseJson (ok.c_str(), v, 64));
    const auto tooDeep = std::string (65, '[') + std::string (65, ']');
    EXPECT_FALSE (parseJson (tooDeep.c_str(), v, 64));
}

TEST (JsonCodec, LibraryWithUtf8BomAndOtherEncodingsLoads)
{
    orvantis::test::ScopedDataFolder temp;
    const auto file = temp.folder().getChildFile ("library.json");

    // The first three bytes are the UTF-8 byte-order mark. They are no part of the JSON, so
    // loading has to step over them and still decode the two-byte character in the title.
    const std::string withBom = "\xef\xbb\xbf{\"tracks\": [{\"id\": \"A\", \"title\": \"caf\xc3\xa9\"}]}";
    file.replaceWithData (withBom.data(), withBom.size());
    {
        Library lib;
        ASSERT_EQ (lib.tracks.size(), 1u);
        EXPECT_EQ (lib.tracks[0].title, juce::String::fromUTF8 ("caf\xc3\xa9"));
    }

    // UTF-16 with a byte-order mark, as a text editor might save it.
    juce::MemoryOutputStream utf16;
    utf16.writeText ("{\"tracks\": [{\"id\": \"B\", \"title\": \"x\"}]}", true, true, nullptr);
    file.replaceWithData (utf16.getData(), utf16.getDataSize());
    {
        Library lib;
        ASSERT_EQ (lib.tracks.size(), 1u);
        EXPECT_EQ (lib.tracks[0].id, "B");
    }
}
