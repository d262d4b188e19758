// Reading and writing a rekordbox collection of 20,000 tracks with beat grids
// (a third with tempo changes), cues and playlists, about 15 MB of XML. Goal: each under
// 1.5 s on one core. JUCE's own parse of the same text is printed for scale.

#include "mix/Interop.h"
#include "support/BenchSupport.h"

#include <cstdio>

using namespace orvantis;

namespace
{
    // Fills the records in memory before any timing starts, combining patterns keyed on the index
    // with random durations, tempos and grid offsets. The playlists in `main` are built from the
    // paths set here.
    std::vector<Interop::TrackInfo> collection (int count)
    {
        // The fixed seed gives the same sequence on each run, so two timings compare the same
        // collection.
        juce::Random random (20261217);
        const char* keys[] { "1A", "8B", "11A", "5B", "12A", "7B" };
        std::vector<Interop::TrackInfo> tracks;
        tracks.reserve ((size_t) count);
        for (int i = 0; i < count; ++i)
        {
            Interop::TrackInfo t;
            // The index keeps the path unique although artist names repeat every 997 tracks.
            // Playlists refer to tracks by this path.
            t.path = "/Users/dj/Music/Artist " + juce::String (i % 997) + "/Track " + juce::String (i) + " (Extended Mix).mp3";
            t.title = "Track " + juce::String (i) + " (Extended Mix)";
            t.artist = "Artist " + juce::String (i % 997);
            t.album = "Album " + juce::String (i % 89);
            t.genre = i % 2 == 0 ? "House" : "Techno";
            t.comments = "Bought 2024; energy " + juce::String (i % 10);
            t.duration = 240.0 + random.nextDouble() * 240.0;
            t.bpm = 118.0 + random.nextDouble() * 12.0;
            BeatGrid grid { *t.bpm, random.nextDouble() * 0.5, {} };
            // Anchors at beats 64, 128 and 192 are placed with a tempo 0.05 BPM higher per step.
            // At 120 BPM, beat 64 lands 64 * 60 / 120.05 = 31.987 s after the first beat instead
            // of 32 s.
            if (i % 3 == 0)
                for (int a = 1; a <= 3; ++a)
                    grid.anchors.push_back ({ 64.0 * a, grid.firstBeat + 64.0 * a * 60.0 / (*t.bpm + 0.05 * a) });
            t.grid = grid;
            t.key = keys[i % 6];
            for (int c = 0; c < 4; ++c)
            {
                Interop::Cue cue;
                cue.num = c;
                cue.start = grid.beatTime (32.0 * c);
                cue.name = "Cue " + juce::String (c + 1);
                // The third cue alone gets an end, from beat 64 to beat 72, so the XML holds both
                // plain cues and one with a length.
                if (c == 2)
                    cue.end = grid.beatTime (32.0 * c + 8.0);
                t.cues.push_back (cue);
            }
            tracks.push_back (std::move (t));
        }
        return tracks;
    }
}

int main()
{
    const auto tracks = collection (20000);
    std::vector<Interop::Playlist> playlists;
    for (int p = 0; p < 50; ++p)
    {
        Interop::Playlist playlist { "Sets / " + juce::String (2000 + p / 10) + " / Set " + juce::String (p), {} };
        // The stride of 31 keeps the 40 entries of a playlist distinct, and the modulo wraps the
        // last playlists: for p = 49 and k = 18, 19453 + 558 = 20011 becomes track 11.
        for (int k = 0; k < 40; ++k)
            playlist.entries.add (tracks[(size_t) ((p * 397 + k * 31) % 20000)].path);
        playlists.push_back (playlist);
    }

    double t0 = bench::threadCpuSeconds();
    const auto text = Interop::rekordboxXMLString (tracks, playlists);
    const double writeSeconds = bench::threadCpuSeconds() - t0;

    t0 = bench::threadCpuSeconds();
    const auto result = Interop::parseRekordboxXML (text);
    const double readSeconds = bench::threadCpuSeconds() - t0;

    t0 = bench::threadCpuSeconds();
    const auto juceOnly = juce::XmlDocument::parse (text);
    const double juceSeconds = bench::threadCpuSeconds() - t0;

    std::printf ("collection: %zu tracks, %zu playlists, %.1f MB of XML; read back %zu tracks, %zu playlists%s\n",
                 tracks.size(), playlists.size(), (double) text.getNumBytesAsUTF8() / 1e6,
                 result.tracks.size(), result.playlists.size(), result.error.isEmpty() ? "" : " (error!)");
    bench::report ("rekordbox XML write, 20,000 tracks (goal < 1.5 s)", writeSeconds, "s");
    bench::report ("rekordbox XML read, 20,000 tracks (goal < 1.5 s)", readSeconds, "s");
    bench::report ("JUCE XmlDocument::parse alone, same text", juceSeconds, "s");
    bench::report ("peak memory", bench::peakMemoryMB(), "MB");
    // The exit code checks that JUCE accepted the text and that the track count survived the round
    // trip. The times are reported without affecting it.
    return (juceOnly != nullptr && result.tracks.size() == tracks.size()) ? 0 : 1;
}
