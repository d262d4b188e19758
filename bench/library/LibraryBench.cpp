// library.json load and save times and peak memory for generated libraries of
// 1,000, 10,000 and 50,000 tracks. Goal: 10,000 tracks save in under 100 ms
// and load in under 200 ms on one core.

#include "support/BenchSupport.h"

#include "library/Library.h"
#include "library/JsonReader.h"
#include "library/TrackId.h"
#include "library/TrackJson.h"

#include <juce_events/juce_events.h>

#include <cstdlib>

using namespace orvantis;

namespace
{
// Builds one track with most fields filled, so that a saved record has a realistic size. The order
// of the draws from r is part of the data: adding or moving one changes every value after it.
Track makeTrack (juce::Random& r, int i)
{
    Track t;
    t.id = newTrackId();
    t.title = "Track number " + juce::String (i) + " (Extended Mix)";
    t.artist = "Artist " + juce::String (r.nextInt (2000));
    // Only text for the record; no audio file is created at this path.
    t.path = "/home/dj/Music/Collection/Artist " + juce::String (i % 500) + "/" + t.artist + " - " + t.title + ".mp3";
    t.duration = 180.0 + r.nextDouble() * 240.0;
    // 110.0 to 149.9 in steps of 0.1. It has to be set before the anchors below, which read it.
    t.bpm = 110.0 + r.nextInt (400) / 10.0;
    t.firstBeat = r.nextDouble() * 0.5;
    t.detectedFirstBeat = t.firstBeat;
    // Anchors at beats 64, 128 and 192, each paired with its time in seconds plus up to 10 ms of
    // jitter. At 120 BPM the first lies 32 s after the first beat.
    for (int a = 0; a < 3; ++a)
        t.detectedAnchors.push_back ({ 64.0 * (a + 1), t.firstBeat + 64.0 * (a + 1) * 60.0 / *t.bpm + r.nextDouble() * 0.01 });
    t.cuePoint = t.firstBeat;
    t.vocalPresence = r.nextDouble();
    t.keyText = juce::String (1 + r.nextInt (12)) + (r.nextBool() ? "A" : "B");
    t.energy = r.nextDouble();
    t.analysis = AnalysisState::done;
    t.stemStatus = r.nextBool() ? StemStatus::ready : StemStatus::none;
    // Up to 10^9 ms back, about 11.6 days. This follows the current time, so it differs between
    // runs despite the fixed seed.
    t.addedAt = juce::Time::currentTimeMillis() - r.nextInt (1000000000);
    t.album = "Album " + juce::String (i / 12);
    t.genre = "House";
    t.label = "Label " + juce::String (i % 40);
    t.year = 1990 + r.nextInt (35);
    // Cues at 0, 30 and 60 s after the first beat, well inside the shortest duration of 180 s.
    for (int c = 0; c < 3; ++c)
        t.hotCues[(size_t) c] = t.firstBeat + 30.0 * c;
    t.hotCueNames[0] = "Drop";
    return t;
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;

    // Picks a name that is not in use yet, so a folder left by another run is neither read nor
    // overwritten.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("orvantis-library-bench", {}, false);
    folder.createDirectory();
    ::setenv ("ORVANTIS_DATA", folder.getFullPathName().toRawUTF8(), 1);

    juce::Random r (42);

    // Ascending order matters for the peak memory line at the end: the process peak never falls,
    // so a large library first would hide the smaller ones.
    for (int n : { 1000, 10000, 50000 })
    {
        const juce::String tag (n);
        // Declared outside the block because they are reported after the library that produced
        // them is gone.
        double saveMs = 0.0, saveCpuMs = 0.0;
        {
            Library lib;
            // The constructor loads the library.json that the previous size left in the folder, so
            // those tracks have to go before n new ones are added.
            lib.tracks.clear();
            for (int i = 0; i < n; ++i)
                lib.tracks.push_back (makeTrack (r, i));

            // Three saves of the same content; the median keeps one slow disk write from deciding
            // the figure.
            std::vector<double> wall, cpu;
            for (int rep = 0; rep < 3; ++rep)
            {
                const auto c0 = bench::threadCpuSeconds();
                const auto w0 = bench::wallSeconds();
                lib.save();
                wall.push_back ((bench::wallSeconds() - w0) * 1000.0);
                cpu.push_back ((bench::threadCpuSeconds() - c0) * 1000.0);
            }
            saveMs = bench::percentile (wall, 50);
            saveCpuMs = bench::percentile (cpu, 50);

            // Where the time goes: building the text alone, and the same text
            // through juce::JSON as the reference the writer replaces.
            auto c0 = bench::threadCpuSeconds();
            // Kept for the comparison with the reference text further down.
            const auto bytes = lib.toJsonBytes();
            bench::report (("serialise only CPU, " + tag + " tracks").toRawUTF8(), (bench::threadCpuSeconds() - c0) * 1000.0, "ms");

            // The reference time includes turning each track into a var, since juce::JSON can only
            // write from such a tree.
            c0 = bench::threadCpuSeconds();
            juce::Array<juce::var> list;
            for (const auto& t : lib.tracks)
                list.add (toJson (t));
            // The var on the next line takes over this reference-counted object, so it must not be
            // deleted by hand.
            auto* root = new juce::DynamicObject();
            juce::var rootVar (root);
            // Properties are written in the order they are set, and the texts are compared byte
            // for byte, so version, tracks, mixes has to stay in this order.
            root->setProperty ("version", 1);
            root->setProperty ("tracks", list);
            root->setProperty ("mixes", juce::Array<juce::var>());
            const auto reference = juce::JSON::toString (rootVar);
            bench::report (("juce::JSON serialise CPU (reference), " + tag + " tracks").toRawUTF8(), (bench::threadCpuSeconds() - c0) * 1000.0, "ms");
            if (reference.toStdString() != bytes)
            {
                std::fprintf (stderr, "writer output differs from juce::JSON\n");
                return 1;
            }
        }

        std::vector<double> wall, cpu;
        for (int rep = 0; rep < 3; ++rep)
        {
            const auto c0 = bench::threadCpuSeconds();
            const auto w0 = bench::wallSeconds();
            {
                // The constructor does the loading, from the file saved last in the block above.
                Library lib;
                // Guards the timing: a load that failed or stopped early would otherwise pass as a
                // very fast one.
                if ((int) lib.tracks.size() != n)
                {
                    std::fprintf (stderr, "loaded %d tracks, expected %d\n", (int) lib.tracks.size(), n);
                    return 1;
                }
                // Taken while lib is still alive, so that freeing its tracks is not part of the
                // load time.
                wall.push_back ((bench::wallSeconds() - w0) * 1000.0);
                cpu.push_back ((bench::threadCpuSeconds() - c0) * 1000.0);
            }
        }

        {
            // Read before the clock starts, so both parsers are timed on the same text in memory
            // without the disk.
            const auto text = folder.getChildFile ("library.json").loadFileAsString();
            auto c0 = bench::threadCpuSeconds();
            juce::var parsed;
            parseJson (text.toRawUTF8(), parsed, 64);
            bench::report (("parse only CPU, " + tag + " tracks").toRawUTF8(), (bench::threadCpuSeconds() - c0) * 1000.0, "ms");
            c0 = bench::threadCpuSeconds();
            parsed = juce::JSON::parse (text);
            bench::report (("juce::JSON parse CPU (reference), " + tag + " tracks").toRawUTF8(), (bench::threadCpuSeconds() - c0) * 1000.0, "ms");
        }

        const auto sizeMB = (double) folder.getChildFile ("library.json").getSize() / (1024.0 * 1024.0);
        bench::report (("library.json size, " + tag + " tracks").toRawUTF8(), sizeMB, "MB");
        // The goals are set for 10,000 tracks only; the other sizes are printed under the same
        // label without one.
        if (n == 10000)
            bench::report (("save, " + tag + " tracks").toRawUTF8(), saveMs, "ms", bench::Goal::atMost, 100.0);
        else
            bench::report (("save, " + tag + " tracks").toRawUTF8(), saveMs, "ms");
        bench::report (("save CPU, " + tag + " tracks").toRawUTF8(), saveCpuMs, "ms");
        if (n == 10000)
            bench::report (("load, " + tag + " tracks").toRawUTF8(), bench::percentile (wall, 50), "ms", bench::Goal::atMost, 200.0);
        else
            bench::report (("load, " + tag + " tracks").toRawUTF8(), bench::percentile (wall, 50), "ms");
        bench::report (("load CPU, " + tag + " tracks").toRawUTF8(), bench::percentile (cpu, 50), "ms");
        // The peak of the whole process so far, including the reference tree and text, not the
        // size of the library alone.
        bench::report (("peak memory after " + tag + " tracks").toRawUTF8(), bench::peakMemoryMB(), "MB");
    }

    folder.deleteRecursively();
    return 0;
}
