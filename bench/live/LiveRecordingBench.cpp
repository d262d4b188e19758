// A long set recording at real-time pace: the engine on ALSA's default device,
// routed to a private JACK dummy server (the program runs itself again under
// scripts/jack-dummy.sh), one deck looping a tone, recorded through the live
// controller for ORVANTIS_BENCH_RECORD_MINUTES minutes (default 10). Goal: no frame
// lost, that is the file holds every frame the device played while recording.

#include "support/BenchSupport.h"

#include "engine/DeckEngine.h"
#include "live/LiveDecks.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <thread>

namespace
{
    // Writes a stereo 16-bit sine and returns the file, so the call can stand in an initialiser.
    // 441 Hz at 44100 Hz makes one cycle exactly 100 frames.
    juce::File writeTone (const juce::File& file, double seconds)
    {
        juce::WavAudioFormat wav;
        // An existing file would be appended to, so it is removed first.
        file.deleteFile();
        std::unique_ptr<juce::FileOutputStream> out (file.createOutputStream());
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), 44100, 2, 16, {}, 0));
        // The writer has taken over the stream and closes it.
        out.release();
        const int frames = (int) (44100 * seconds);
        // Holds the whole tone in memory: 30 s are 1,323,000 frames, about 10.6 MB in two float
        // channels.
        juce::AudioBuffer<float> buffer (2, frames);
        for (int i = 0; i < frames; ++i)
        {
            const auto v = 0.3f * (float) std::sin (2 * juce::MathConstants<double>::pi * 441.0 * i / 44100.0);
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, v);
        }
        writer->writeFromAudioSampleBuffer (buffer, 0, frames);
        return file;
    }
}

// Runs in two roles. Without ORVANTIS_JACK_DUMMY set to 1 it only starts itself again through the
// script, passes the output on and returns the child's exit code. With it, it makes the recording
// and checks the file.
int main (int argc, char**)
{
    if (juce::SystemStats::getEnvironmentVariable ("ORVANTIS_JACK_DUMMY", {}) != "1")
    {
        // The restarted program gets an argument. An argument without the variable therefore means
        // the restart did not set up the server, and giving up here prevents an endless chain of
        // restarts.
        if (argc > 1)
            return 1;
        // Run again under the JACK dummy server, which paces the ALSA default device.
        juce::ChildProcess child;
        // Passed as a list and not as one command line, so paths with spaces stay whole. The value
        // of --under-jack is not read; its presence alone raises argc.
        const juce::StringArray command { "bash", juce::String (ORVANTIS_SOURCE_DIR) + "/scripts/jack-dummy.sh", "run", "--",
                                          juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                          "--under-jack" };
        if (! child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        {
            std::printf ("[bench] live recording: could not start scripts/jack-dummy.sh\n");
            return 1;
        }
        for (;;)
        {
            // Passes output on as it arrives. Reading also keeps the child going, since it would
            // block on a full pipe during a long recording.
            char buffer[4096];
            const auto n = child.readProcessOutput (buffer, sizeof (buffer));
            if (n <= 0)
                break;
            std::fwrite (buffer, 1, (size_t) n, stdout);
        }
        // -1 waits without a time limit, as the length of the recording is up to the user.
        child.waitForProcessToFinish (-1);
        return (int) child.getExitCode();
    }

    juce::ScopedJuceInitialiser_GUI juce;
    // Fractions work: 0.5 records for 30 s. Text that is not a number reads as 0.
    const double minutes = juce::SystemStats::getEnvironmentVariable ("ORVANTIS_BENCH_RECORD_MINUTES", "10").getDoubleValue();

    juce::TemporaryFile homeFolder;
    const auto home = homeFolder.getFile();
    home.getChildFile ("Music").createDirectory();
    // HOME and ORVANTIS_DATA must both be set before AppState is built, so that the run works in
    // the temporary folder and leaves the user's data alone.
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    const auto data = home.getChildFile ("data");
    data.createDirectory();
    setenv ("ORVANTIS_DATA", data.getFullPathName().toRawUTF8(), 1);

    const auto tone = writeTone (home.getChildFile ("tone.wav"), 30.0);
    // The vars below take over both raw DynamicObject pointers, so nothing here deletes them.
    auto* track = new juce::DynamicObject();
    track->setProperty ("id", "TONE");
    track->setProperty ("title", "Tone");
    track->setProperty ("path", tone.getFullPathName());
    track->setProperty ("duration", 30.0);
    track->setProperty ("analysis", "done");
    auto* root = new juce::DynamicObject();
    root->setProperty ("tracks", juce::Array<juce::var> { juce::var (track) });
    // Has to be on disk before AppState is built, because the library reads it on construction;
    // load ("TONE") looks the track up by this id.
    data.getChildFile ("library.json").replaceWithText (juce::JSON::toString (juce::var (root)));

    // Outside the block so that it outlives app and live, which must be gone before the folder is
    // deleted.
    int status = 0;
    {
        AppState app;
        auto* device = app.engine.getDeviceManager().getCurrentAudioDevice();
        if (device == nullptr)
        {
            std::printf ("[bench] live recording: ALSA's default device did not open\n");
            return 1;
        }
        // Declared after app, which it uses, and so destroyed before it.
        LiveDecks live (app);
        live.load ("TONE", 0, false);
        // Loading finishes in the background; this waits up to 5,000 sleeps of 1 ms, at least 5 s
        // if the deck never loads.
        for (int i = 0; i < 5000 && ! app.engine.deck (0).isLoaded(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        // The tone lasts 30 s but the recording runs for minutes, so the deck has to loop to keep
        // playing.
        Deck::Command loop;
        loop.kind = Deck::Command::setLoop;
        loop.a = 0.0;
        loop.b = 29.0;
        app.engine.deck (0).post (loop);
        live.togglePlay (0);

        // The device's counter is cumulative, so only the difference across the recording is
        // reported.
        const auto xrunsBefore = app.engine.getDeviceManager().getXRunCount();
        live.toggleRecording();
        // Read just after recording starts, and again just after it stops, so the two counts can
        // differ slightly at the ends.
        const auto clockAtStart = app.engine.sampleClock.load();
        // This thread only waits while the device's callbacks do the work. 10 minutes are 600,000
        // ms.
        std::this_thread::sleep_for (std::chrono::milliseconds ((int) (minutes * 60000.0)));
        const auto file = live.recordingFile;
        live.toggleRecording();
        const auto elapsed = app.engine.sampleClock.load() - clockAtStart;
        const auto recorded = app.engine.recordedFrames.load();
        const auto late = app.engine.getDeviceManager().getXRunCount() - xrunsBefore;

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (live.recordingFile));
        // -1 stands for a file that cannot be opened. It can never equal the recorded count, so
        // the check below fails.
        const auto inFile = reader != nullptr ? reader->lengthInSamples : (juce::int64) -1;

        using namespace orvantis::bench;
        report ("live recording minutes", minutes, "min");
        report ("live recording frames played", (double) elapsed, "frames");
        report ("live recording frames recorded", (double) recorded, "frames");
        report ("live recording frames in the file", (double) inFile, "frames");
        // Frames the engine counted as recorded but the file lacks. If 28,800,000 were recorded
        // and 28,799,488 are in the file, this shows 512 and the run fails.
        report ("live recording frames not in the file (goal 0)", (double) (recorded - inFile), "frames");
        report ("live recording frames played but not recorded", (double) (elapsed - recorded), "frames");
        // For information only: late blocks do not change the exit status.
        report ("live recording late device blocks", (double) late, "blocks");
        // The recorder is installed and removed between callbacks: at most one block
        // at either end can differ from the device's count.
        if (inFile != recorded || std::abs ((double) (elapsed - recorded)) > 4096)
            status = 1;
        juce::ignoreUnused (file);
    }
    // The temporary file object only tries a plain delete, which does not remove a folder with
    // content.
    home.deleteRecursively();
    return status;
}
