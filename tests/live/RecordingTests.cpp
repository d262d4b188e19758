// Set recording: the WAV file the engine's recorder writes (checked with sox),
// its name and folder from the XDG music folder of a test HOME, the tracklist's
// exact bytes, the audible-deck rule, failures, and the "record_set" event.

#include "LiveLoadTestSupport.h"

#include "engine/DeckEngine.h"
#include "support/AnalyticsCapture.h"

#include <cmath>

using namespace orvantis::test;

namespace
{
    /** HOME on a temp folder whose user-dirs.dirs names "Musik" as the music folder. */
    struct MusicHome
    {
        // The members below are set up before this body runs, so the temp folder already exists
        // and HOME already points to it. Declare a MusicHome before the LiveRig: the app then
        // starts with this HOME and is gone before the old one comes back.
        MusicHome()
        {
            (home / ".config").createDirectory();
            music.createDirectory();
            (home / ".config/user-dirs.dirs").replaceWithText ("XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_MUSIC_DIR=\"$HOME/Musik\"\n");
        }

        // Only names the folder and doesn't create it. The first recording has to do that, and one
        // test puts a plain file at this path instead.
        juce::File recordings() const { return music.getChildFile ("Orvantis Recordings"); }

        ScopedTempFolder home { "orvantis-home" };
        juce::File music = home / "Musik";
        // Declared after the folder because it needs its path, and so undone before the folder
        // goes away.
        ScopedEnv env { "HOME", home.folder().getFullPathName() };
    };

    // Points both model variables at files that don't exist, so a stem model set up on the machine
    // can't start separating the tracks loaded here. It too has to come before the rig.
    struct NoModels
    {
        ScopedTempFolder none { "orvantis-no-models" };
        ScopedEnv model4 { "ORVANTIS_STEM_MODEL", (none / "none4.onnx").getFullPathName() };
        ScopedEnv model6 { "ORVANTIS_STEM_MODEL_6S", (none / "none6.onnx").getFullPathName() };
    };

    /** The standard tracks plus a 440 Hz tone at half scale. */
    std::vector<TrackSpec> tracksWithTone (const juce::File& folder)
    {
        // The caller's folder has to outlive the rig, since the library entry only refers to the
        // file.
        const auto file = folder.getChildFile ("tone.wav");
        const auto tone = sine (440.0, 44100 * 10);
        // EXPECT rather than ASSERT, because an ASSERT returns without a value and can't be used
        // in a function that returns one.
        EXPECT_TRUE (writeWav (file, 44100.0, { tone, tone }, 16));

        auto v = standardTracks();
        TrackSpec t;
        t.id = "TONE";
        t.file = file;
        t.duration = 10.0;
        v.push_back (t);
        return v;
    }

    // Asks sox for a single header field: -b for bits, -c for channels, -r for the rate and -s for
    // samples per channel. The answer comes back as trimmed text, so callers compare strings; a
    // failing sox shows its output in the message.
    juce::String soxInfo (const juce::File& file, const char* option)
    {
        juce::String out;
        EXPECT_EQ (runProgram ({ "sox", "--i", option, file.getFullPathName() }, &out), 0) << out;
        return out.trim();
    }

    /** Stops the recording the way a running device sees it: callbacks go on
        while the engine waits for two of them before it lets go of the writer. */
    void stopRecording (LiveRig& rig)
    {
        // The callbacks have to be running before the toggle, which blocks until two have passed.
        // More frames are recorded meanwhile, so a test may read the final count only after this
        // returns.
        rig.device->runFreely (512);
        rig.live->toggleRecording();
        rig.device->stopRunning();
    }

    // Takes every name, hidden ones included, but not subfolders. Counting the result therefore
    // also catches temporary files left behind.
    juce::Array<juce::File> filesIn (const juce::File& folder)
    {
        return folder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no);
    }
}

// The frame count is followed from the callback to the finished file: the engine's counter, sox's
// reading of the header and the decoded samples have to agree.
TEST (LiveRecording, ThreeSecondsOfAToneBecomeA24BitStereoWavAtTheDeviceRate)
{
    MusicHome home;
    NoModels models;
    ScopedTempFolder audio;
    LiveRig rig (tracksWithTone (audio.folder()));
    auto& live = *rig.live;
    auto& engine = rig.app->engine;

    live.load ("TONE", 0, false);
    // Playing before the decoder is done could record silence in place of the tone.
    ASSERT_TRUE (LiveRig::waitDecoded (rig.deck (0)));
    live.togglePlay (0);
    // These frames play before the recording starts and must not show up in its count.
    rig.step (4096, 512);

    EXPECT_FALSE (live.isRecording());
    live.toggleRecording();
    ASSERT_TRUE (live.isRecording());
    EXPECT_EQ (engine.recordingRate, 44100.0);
    EXPECT_TRUE (engine.recorderThread.isThreadRunning());
    // The path is already known at the start, so the name is fixed here and not when the file is
    // finished.
    const auto file = live.recordingFile;
    EXPECT_EQ (file.getParentDirectory(), home.recordings());
    EXPECT_TRUE (file.getFileName().startsWith ("Orvantis set "));
    EXPECT_TRUE (file.getFileName().endsWith (".wav"));
    EXPECT_EQ (live.recordedTracks.size(), 1u) << "deck A plays at the start";

    rig.step (44100 * 3, 512);
    // 132300 frames are 258 blocks of 512 and a rest of 204, so a short last block has to be
    // counted by its real length.
    EXPECT_EQ (engine.recordedFrames.load(), 44100 * 3);

    stopRecording (rig);
    // Read again after the stop, as the freely running device has added to the 132300 frames. The
    // file has to match this number.
    const auto frames = engine.recordedFrames.load();
    EXPECT_FALSE (live.isRecording());
    // The audio thread finds the writer through this pointer, so it has to be empty once the
    // writer is gone.
    EXPECT_EQ (engine.recorder.load(), nullptr);
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (filesIn (home.recordings()).size(), 2) << "the WAV and its tracklist, nothing half-written";

    EXPECT_EQ (soxInfo (file, "-b"), "24");
    EXPECT_EQ (soxInfo (file, "-c"), "2");
    EXPECT_EQ (soxInfo (file, "-r"), "44100");
    EXPECT_EQ (soxInfo (file, "-s"), juce::String (frames));

    // The recording holds the master output: the tone at the channel's gain.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> buffer (2, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    // Measured over the second second, away from the start. A sine at half scale has an RMS of
    // about 0.354, and the default fader of 0.85 makes that 0.30; the wide limits only rule out
    // silence and a doubled level.
    const float rms = buffer.getRMSLevel (0, 44100, 44100);
    EXPECT_GT (rms, 0.1f);
    EXPECT_LT (rms, 0.5f);
}

// Fixes the format byte for byte: minutes and seconds, artist, an en dash in UTF-8, title and a CR
// LF on every line, the last one included.
TEST (LiveRecording, TracklistBytesAreExact)
{
    MusicHome home;
    NoModels models;
    LiveRig rig (standardTracks());
    auto& live = *rig.live;
    // An empty artist still leaves its space, so the line reads "00:09" with two spaces before the
    // dash.
    rig.app->library.track ("B120")->artist = "";
    rig.app->library.track ("T122")->title = utf8 ("Caf\xc3\xa9");

    live.toggleRecording();
    ASSERT_TRUE (live.isRecording());
    EXPECT_TRUE (live.recordedTracks.empty()) << "nothing plays at the start";
    // The list is replaced by hand to reach the edge cases. Seconds are cut and not rounded (9.9
    // gives 00:09), minutes run past 59 without hours (61:05 and 100:00), and an id that the
    // library doesn't know is left out.
    live.recordedTracks = { { "A120", 61 * 60 + 5.9 }, { "B120", 9.9 }, { "GONE", 20.0 }, { "T122", 100 * 60.0 } };
    stopRecording (rig);

    const auto txt = live.recordingFile.withFileExtension ("txt");
    juce::MemoryBlock bytes;
    ASSERT_TRUE (txt.loadFileAsData (bytes));
    const std::string expected = "61:05 Artist \xe2\x80\x93 Title A120\r\n"
                                 "00:09  \xe2\x80\x93 Title B120\r\n"
                                 "100:00 Artist \xe2\x80\x93 Caf\xc3\xa9\r\n";
    EXPECT_EQ (bytes.toString().toStdString(), expected);
    // Compares the raw bytes with their exact length, so extra bytes before the first line or
    // after the last one fail too.
    EXPECT_EQ (std::string ((const char*) bytes.getData(), bytes.getSize()), expected) << "no byte-order mark";
}

// Three recordings without a playing deck. Each leaves a WAV alone in the folder, and each sends
// one event whose numbers are strings.
TEST (LiveRecording, StopWithNothingHeardWritesNoTracklistAndSendsTextValues)
{
    MusicHome home;
    NoModels models;
    LiveRig rig (standardTracks());
    AnalyticsCapture capture (rig.app->settings());
    auto& live = *rig.live;
    int changed = 0;
    live.onRecordingChanged = [&] { ++changed; };

    struct Case { double seconds; const char* minutes; };
    // Minutes are rounded to the nearest: 29 s is 0.48 and gives 0, 30 s is 0.5 and gives 1, and
    // 149 s is 2.48 and gives 2.
    for (const auto& c : { Case { 29.0, "0" }, Case { 30.0, "1" }, Case { 149.0, "2" } })
    {
        SCOPED_TRACE (c.seconds);
        live.toggleRecording();
        ASSERT_TRUE (live.isRecording());
        // The length comes from the high-resolution clock and not from the recorded frames, so
        // moving the clock is enough to make a long set.
        rig.hiResMs += c.seconds * 1000.0;
        stopRecording (rig);
        EXPECT_FALSE (live.recordingFile.withFileExtension ("txt").exists());
        EXPECT_TRUE (live.recordingFile.existsAsFile());
    }
    // Six toggles but three calls: the callback runs once for each recording.
    EXPECT_EQ (changed, 3);
    EXPECT_EQ (filesIn (home.recordings()).size(), 3) << "three recordings, three names, no tracklist";

    // Events are delivered in the background, so they have to be flushed before the list is read.
    ASSERT_TRUE (capture.sync());
    std::vector<AnalyticsCapture::Event> sets;
    for (auto& e : capture.events())
        if (e.name == "record_set")
            sets.push_back (e);
    ASSERT_EQ (sets.size(), 3u);
    const char* minutes[] = { "0", "1", "2" };
    for (size_t i = 0; i < 3; ++i)
    {
        // The type is checked as well as the value, since a number would turn into the same text
        // in the next comparison.
        EXPECT_TRUE (sets[i].params["minutes"].isString());
        EXPECT_EQ (sets[i].params["minutes"].toString(), minutes[i]);
        EXPECT_TRUE (sets[i].params["tracks"].isString());
        EXPECT_EQ (sets[i].params["tracks"].toString(), "0");
    }
}

// A start that fails has to leave everything as it was: no writer in the engine, no file, and one
// message that names the path it tried.
TEST (LiveRecording, AFileInTheFoldersPlaceRefusesTheStart)
{
    MusicHome home;
    NoModels models;
    LiveRig rig (standardTracks());
    ScopedErrors errors;
    auto& live = *rig.live;
    // A plain file with the folder's name means that the folder can't be created.
    ASSERT_TRUE (home.recordings().replaceWithText ("in the way"));

    live.toggleRecording();
    EXPECT_FALSE (live.isRecording());
    EXPECT_EQ (rig.app->engine.recorderOwner, nullptr);
    ASSERT_EQ (errors.shown.size(), 1);
    EXPECT_TRUE (errors.shown[0].startsWith ("Couldn't start recording to " + home.recordings().getFullPathName() + "/Orvantis set "))
        << errors.shown[0];
    EXPECT_TRUE (errors.shown[0].endsWith (".wav"));
    EXPECT_EQ (live.recordingFile, juce::File()) << "a failed start leaves the last recording's values";
    EXPECT_TRUE (home.recordings().existsAsFile());
    // The one entry is the file placed there above.
    EXPECT_EQ (filesIn (home.music).size(), 1) << "no stream, no file";
}

// Both starts fall within the same second, so a name made from the time alone would be used twice
// and the first set overwritten.
TEST (LiveRecording, TwoStartsInOneSecondGiveTwoFiles)
{
    MusicHome home;
    NoModels models;
    LiveRig rig (standardTracks());
    auto& live = *rig.live;

    live.toggleRecording();
    const auto first = live.recordingFile;
    rig.step (4096, 512);
    stopRecording (rig);
    // The engine has one counter, which the next recording starts again, so the first result has
    // to be kept before the second start.
    const auto firstFrames = rig.app->engine.recordedFrames.load();
    live.toggleRecording();
    const auto second = live.recordingFile;
    rig.step (4096, 512);
    stopRecording (rig);
    const auto secondFrames = rig.app->engine.recordedFrames.load();

    EXPECT_NE (first, second);
    EXPECT_EQ (first.getParentDirectory(), second.getParentDirectory());
    EXPECT_TRUE (first.existsAsFile());
    EXPECT_TRUE (second.existsAsFile());
    // At least 4096 and not exactly, because stopRecording lets further callbacks through. The
    // exact counts are compared with the files.
    EXPECT_GE (firstFrames, 4096);
    EXPECT_EQ (soxInfo (first, "-s"), juce::String (firstFrames));
    EXPECT_EQ (soxInfo (second, "-s"), juce::String (secondFrames));
}

// A deck's level is its fader times its crossfader gain. The louder playing deck is listed, deck A
// wins a tie, and a level has to be above 0.05 to count.
TEST (LiveRecording, TheAudibleDeckIsListedOnceAtItsFirstTime)
{
    struct Case
    {
        const char* name;
        double crossfader, faderA, faderB;
        bool playA, playB;
        const char* listed;   // nullptr: nothing
    };
    // Fully to A, deck B's 1.0 is multiplied by 0, so deck A's 0.2 wins. A crossfader of 1.5
    // counts as 1.0: deck A falls to 0 and deck B's 0.06 is just above the limit.
    const Case cases[] = {
        { "equal levels: deck A", 0.0, 0.85, 0.85, true, true, "A120" },
        { "deck B louder", 0.0, 0.5, 0.85, true, true, "B120" },
        { "deck A's fader down", 0.0, 0.0, 0.3, true, true, "B120" },
        { "fully crossfaded to A", -1.0, 0.2, 1.0, true, true, "A120" },
        { "beyond the crossfader's end", 1.5, 1.0, 0.06, true, true, "B120" },
        { "a level of exactly 0.05 is silent", 0.0, 0.05, 0.05, true, true, nullptr },
        { "paused decks are not heard", 0.0, 0.85, 0.85, false, false, nullptr },
        { "only deck B plays", 0.0, 0.85, 0.2, false, true, "B120" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MusicHome home;
        NoModels models;
        LiveRig rig (standardTracks());
        auto& live = *rig.live;
        live.load ("A120", 0, false);
        live.load ("B120", 1, false);
        if (c.playA)
            live.togglePlay (0);
        if (c.playB)
            live.togglePlay (1);
        // Written straight into the controller, without applyMixer or setCrossfader, so the rule
        // has to work from these fields and not from the engine's gains.
        live.decks[0].fader = c.faderA;
        live.decks[1].fader = c.faderB;
        live.crossfader = c.crossfader;

        live.logRecordedTrack();
        EXPECT_TRUE (live.recordedTracks.empty()) << "no recording, no list";

        live.toggleRecording();
        // The start of the recording has already listed the audible deck. The second call, 2.5 s
        // later, must neither add it again nor change its time.
        rig.hiResMs += 2500.0;
        live.logRecordedTrack();
        if (c.listed == nullptr)
        {
            EXPECT_TRUE (live.recordedTracks.empty());
        }
        else
        {
            ASSERT_EQ (live.recordedTracks.size(), 1u);
            EXPECT_EQ (live.recordedTracks[0].trackId, c.listed);
            EXPECT_NEAR (live.recordedTracks[0].seconds, 0.0, 1e-9) << "heard when the recording started";
        }
        stopRecording (rig);
    }
}

// The list grows in three ways: at the start, on a load and from tick. Times are counted from the
// start of the recording: 0.4 s, then 1.5 s, then 1.6 s.
TEST (LiveRecording, LoadsAndTheOnceASecondTickGrowTheList)
{
    MusicHome home;
    NoModels models;
    LiveRig rig (standardTracks());
    auto& live = *rig.live;

    live.toggleRecording();
    live.load ("A120", 0, false);
    EXPECT_TRUE (live.recordedTracks.empty()) << "a paused deck is not heard";
    live.togglePlay (0);

    rig.advance (400);
    live.tick (0.4);   // the first tick does the once-a-second work
    ASSERT_EQ (live.recordedTracks.size(), 1u);
    EXPECT_EQ (live.recordedTracks[0].trackId, "A120");
    EXPECT_NEAR (live.recordedTracks[0].seconds, 0.4, 1e-9);

    live.load ("T122", 1, false);
    live.togglePlay (1);
    // Deck B keeps its default of 0.85 and so passes deck A's 0.3. Nothing is listed yet, because
    // a fader move doesn't touch the list.
    live.decks[0].fader = 0.3;   // deck B is louder now
    rig.advance (200);
    live.tick (0.2);
    EXPECT_EQ (live.recordedTracks.size(), 1u) << "not a once-a-second tick";
    // 1.1 s have now passed since the tick that listed deck A, so the work is due again: 0.4 + 0.2
    // + 0.9 = 1.5 s.
    rig.advance (900);
    live.tick (0.9);
    ASSERT_EQ (live.recordedTracks.size(), 2u);
    EXPECT_EQ (live.recordedTracks[1].trackId, "T122");
    EXPECT_NEAR (live.recordedTracks[1].seconds, 1.5, 1e-9);

    // A load lists the deck heard at that moment: here the other one.
    live.load ("B120", 1, false);
    live.togglePlay (1);
    rig.advance (100);
    // The load goes to deck A, but B120 on deck B is the one heard, and that is what gets listed.
    // The new track itself is loaded paused.
    live.load ("T128", 0, false);
    ASSERT_EQ (live.recordedTracks.size(), 3u);
    EXPECT_EQ (live.recordedTracks[2].trackId, "B120");
    EXPECT_NEAR (live.recordedTracks[2].seconds, 1.6, 1e-9);

    // A track heard again is not listed again.
    live.load ("A120", 0, false);
    live.togglePlay (0);
    live.decks[0].fader = 1.0;
    live.decks[1].fader = 0.1;
    // A little more than a second, so the once-a-second work is due with A120 as the loudest deck
    // again.
    rig.advance (1001);
    live.tick (0.016);
    EXPECT_EQ (live.recordedTracks.size(), 3u);
    stopRecording (rig);
}

// A device that hangs while the recording stops: the engine must keep the writer
// (a callback may be inside it), so the WAV is finished later. It gets its name
// at once and, once the engine lets go of the writer, every recorded frame.
TEST (LiveRecording, StopOnAStalledDeviceLosesNoFrame)
{
    MusicHome home;
    NoModels models;
    ScopedTempFolder audio;
    LiveRig rig (tracksWithTone (audio.folder()));
    auto& live = *rig.live;
    auto& engine = rig.app->engine;
    live.load ("TONE", 0, false);
    ASSERT_TRUE (LiveRig::waitDecoded (rig.deck (0)));
    live.togglePlay (0);

    live.toggleRecording();
    // One second of sound, and the only frames that belong to the recording.
    rig.step (44100, 512);
    live.toggleRecording();   // no callback comes: the engine parks the writer
    // For the user the recording is over at once, although the writer still waits in the engine.
    EXPECT_FALSE (live.isRecording());
    EXPECT_EQ (engine.pendingReleases(), 1);
    const auto file = live.recordingFile;
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (filesIn (home.recordings()).size(), 2) << "the WAV under its own name and the tracklist";

    // Two callbacks have to pass before the engine can be sure that none is still using the
    // writer.
    rig.step (512, 512);
    rig.step (512, 512);
    engine.release (nullptr);   // any later engine operation frees what is parked
    EXPECT_EQ (engine.pendingReleases(), 0);
    // The two blocks played after the stop are not in the file: 44100 frames and not 45124.
    EXPECT_EQ (soxInfo (file, "-s"), "44100");
}
