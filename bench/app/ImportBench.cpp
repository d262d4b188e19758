// Importing a rekordbox collection of 10,000 tracks (empty audio files) with
// beat grids and cues and 100 playlists of 100 entries into an empty library:
// files imported, records merged, 100 mixes made and the library saved once.
// Goal: under 2 s on one core (the message thread's CPU time; analysis of the
// empty files fails on its own pool).

#include "app/AppState.h"
#include "mix/Interop.h"
#include "support/BenchSupport.h"

#include <cstdio>

using namespace orvantis;

// Builds the collection on disk, exports it as XML and times one import of it. The exit code
// reflects only the imported counts, so a slow import still returns 0.
int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto music = juce::File::createTempFile ("orvantis-import-bench");
    music.createDirectory();

    // The fixed seed gives each run the same tempos and first beats, so timings can be compared.
    juce::Random random (20261217);
    std::vector<Interop::TrackInfo> tracks;
    for (int i = 0; i < 10000; ++i)
    {
        Interop::TrackInfo t;
        // Spreads the files over 97 folders of about 103 tracks; track 98 lands in "Artist 1".
        // create() also makes the missing parent folder.
        const auto file = music.getChildFile ("Artist " + juce::String (i % 97)).getChildFile ("Track " + juce::String (i) + ".mp3");
        file.create();
        t.path = file.getFullPathName();
        t.title = "Track " + juce::String (i);
        t.genre = i % 2 == 0 ? "House" : "Techno";
        t.duration = 300.0;
        t.bpm = 118.0 + random.nextDouble() * 12.0;
        BeatGrid grid { *t.bpm, random.nextDouble() * 0.5, {} };
        // Every third grid gets a second anchor at beat 64, placed as if the tempo were 0.1 BPM
        // higher. At 120 BPM it falls 31.97 s after the first beat instead of 32 s.
        if (i % 3 == 0)
            grid.anchors.push_back ({ 64.0, grid.firstBeat + 64.0 * 60.0 / (*t.bpm + 0.1) });
        t.grid = grid;
        t.key = "8A";
        for (int c = 0; c < 4; ++c)
        {
            Interop::Cue cue;
            cue.num = c;
            cue.start = grid.beatTime (32.0 * c);
            cue.name = "Cue " + juce::String (c + 1);
            // The third cue becomes a loop from beat 64 to beat 72; the others have no end.
            if (c == 2)
                cue.end = grid.beatTime (32.0 * c + 8.0);
            t.cues.push_back (cue);
        }
        tracks.push_back (std::move (t));
    }
    std::vector<Interop::Playlist> playlists;
    for (int p = 0; p < 100; ++p)
    {
        Interop::Playlist playlist { "Set " + juce::String (p), {} };
        // 31 shares no factor with 10,000, so the 100 entries of a playlist are all different
        // tracks.
        for (int k = 0; k < 100; ++k)
            playlist.entries.add (tracks[(size_t) ((p * 397 + k * 31) % 10000)].path);
        playlists.push_back (playlist);
    }
    const auto xml = music.getChildFile ("collection.xml");
    xml.replaceWithText (Interop::rekordboxXMLString (tracks, playlists));

    // Stays 1 unless the counts below match. The inner scope destroys the state before its music
    // folder is deleted.
    int status = 1;
    {
        AppState state;
        juce::StringArray messages;
        const double cpu0 = bench::threadCpuSeconds();
        const double wall0 = bench::wallSeconds();
        state.importPlaylistFile (xml, messages);
        const double cpu = bench::threadCpuSeconds() - cpu0;
        const double wall = bench::wallSeconds() - wall0;

        std::printf ("%s\n", messages.joinIntoString ("\n").toRawUTF8());
        bench::report ("rekordbox import, 10,000 tracks and 100 playlists of 100, message thread (goal < 2 s)", cpu, "s");
        bench::report ("same, wall clock", wall, "s");
        bench::report ("peak memory", bench::peakMemoryMB(), "MB");
        // Both counts must match exactly: one track lost or duplicated gives exit code 1.
        status = state.library.tracks.size() == 10000 && state.library.mixes.size() == 100 ? 0 : 1;
    }
    music.deleteRecursively();
    return status;
}
