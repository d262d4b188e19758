// Sending a catalogue sound to a pad against the fake catalogue server.
// Faults caught: a download into the downloads folder instead of its "Sound
// pads" sibling, a pad named after the file instead of the title (or not cut
// to 40 characters), a failure reported as success or with the wrong text,
// `onFinished` called twice or for a hub that has gone, and a hub whose
// destruction waits out a stalled download.

#include "ScreenRig.h"
#include "screens/decks/OrvantisTesk.h"
#include "support/AudioFixtures.h"
#include "support/FakeCatalogue.h"

using namespace orvantis::test;

namespace
{
juce::MemoryBlock wavBytes (double seconds)
{
    ScopedTempFolder folder;
    const auto file = folder / "x.wav";
    EXPECT_TRUE (writeWav (file, 8000.0, 1, (int) (seconds * 8000.0), sineSignal (500.0, 8000.0), 16));
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data;
}

HttpsRoute binary (const juce::MemoryBlock& data)
{
    HttpsRoute r;
    r.binaryBody = data;
    return r;
}

orvantis::OnlineTrack bbcSound (const juce::String& title, const juce::String& url)
{
    orvantis::OnlineTrack t;
    t.id = "bbc:X1";
    t.source = orvantis::OnlineTrack::Source::BBCSoundEffects;
    t.title = title;
    t.artist = "BBC";
    t.duration = 2.0;
    t.downloadUrl = url;
    t.format = "wav";
    return t;
}

struct SendRig
{
    SendRig() { rig.app->engine.getDeviceManager().closeAudioDevice(); }

    /** Sends and waits for the outcome; returns the onFinished texts. */
    juce::StringArray send (const orvantis::OnlineTrack& t, int pad)
    {
        juce::StringArray finished;
        bool started = false;
        hub().sendToPad (t, pad, [&] { started = true; }, [&] (const juce::String& m) { finished.add (m); });
        EXPECT_TRUE (started) << "onStarted runs before sendToPad returns";
        EXPECT_TRUE (pumpMessagesUntil ([&] { return ! finished.isEmpty(); }, std::chrono::seconds (30)));
        int settle = 0;
        pumpMessagesUntil ([&] { return ++settle > 20; });
        return finished;
    }

    OrvantisTesk& hub() { return *rig.screen->hub; }

    ScopedTempFolder home { "orvantis-music" };
    ScopedEnv downloads { "ORVANTIS_DOWNLOADS", (home / "Downloads").getFullPathName() };
    FakeCatalogue catalogue;
    ScreenRig rig;
};
} // namespace

TEST (SendToPad, DownloadsBesideTheDownloadsFolderAndNamesThePad)
{
    SendRig r;
    r.catalogue.server.setRoute ("/media/wav/X1.wav", binary (wavBytes (2.0)));
    EXPECT_EQ (OrvantisTesk::soundPadsFolder(), r.home / "Sound pads");

    CapturedOutput output;
    const auto finished = r.send (bbcSound ("  Thunder clap ", r.catalogue.url ("/media/wav/X1.wav")), 2);
    const auto lines = output.lines();
    EXPECT_EQ (finished, juce::StringArray (""));
    const juce::File file (r.hub().bank.slot (2).file);
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.getParentDirectory(), r.home / "Sound pads");
    EXPECT_FALSE ((r.home / "Downloads").exists());
    EXPECT_EQ (r.hub().bank.slot (2).name, "Thunder clap");
    EXPECT_TRUE (r.hub().pads.hasSound (2));
    EXPECT_TRUE (lines.contains ("[tesk] send to pad 3: " + file.getFullPathName() + " as \"Thunder clap\""))
        << lines.joinIntoString ("\n");

    // A title of 56 characters between spaces: the first 40 of the trimmed title.
    const auto title = juce::String::repeatedString ("abcdefg ", 7);
    ASSERT_EQ (title.length(), 56);
    EXPECT_EQ (r.send (bbcSound ("  " + title + "  ", r.catalogue.url ("/media/wav/X1.wav")), 5),
               juce::StringArray (""));
    EXPECT_EQ (r.hub().bank.slot (5).name, title.substring (0, 40));
    EXPECT_TRUE (r.hub().bank.slot (5).name.endsWith (" "));
}

TEST (SendToPad, FailuresKeepThePadAndSayWhy)
{
    SendRig r;
    r.catalogue.server.setRoute ("/media/wav/long.wav", binary (wavBytes (31.0)));
    r.catalogue.server.setRoute ("/media/wav/gone.wav", HttpsRoute::text ("missing", 404));
    juce::StringArray warnings;
    OrvantisTesk::warningPresenter = [&] (const juce::String& t, const juce::String& m) { warnings.add (t + ": " + m); };

    CapturedOutput output;
    const auto tooLong = r.send (bbcSound ("Long drone", r.catalogue.url ("/media/wav/long.wav")), 0);
    const auto missing = r.send (bbcSound ("Thunder clap", r.catalogue.url ("/media/wav/gone.wav")), 0);
    r.hub().timerCallback();
    const auto lines = output.lines();
    OrvantisTesk::warningPresenter = nullptr;

    ASSERT_EQ (tooLong.size(), 1);
    EXPECT_EQ (tooLong[0], "Couldn't use BBC - Long drone.wav: Pad sounds can be up to 30 seconds long.");
    ASSERT_EQ (missing.size(), 1);
    EXPECT_TRUE (missing[0].startsWith ("Couldn't download Thunder clap: ")) << missing[0];
    EXPECT_GT (missing[0].length(), juce::String ("Couldn't download Thunder clap: ").length());
    EXPECT_EQ (r.hub().bank.slot (0).name, "Air horn");
    EXPECT_TRUE (r.hub().bank.slot (0).file.isEmpty());
    // Reported through onFinished only: the hub's own alert stays silent.
    EXPECT_TRUE (warnings.isEmpty()) << warnings.joinIntoString ("\n");
    EXPECT_TRUE (lines.contains ("[tesk] send to pad 1: " + missing[0] + " as \"Air horn\"")) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines.contains ("[tesk] send to pad 1: " + tooLong[0] + " as \"Air horn\"")) << lines.joinIntoString ("\n");
}

TEST (SendToPad, AHubDestroyedMidDownloadReturnsWithoutFinishing)
{
    SendRig r;
    HttpsRoute slow = binary (wavBytes (2.0));
    slow.chunkSize = 64;
    slow.chunkDelayMs = 200;   // half a minute for the whole file
    r.catalogue.server.setRoute ("/media/wav/slow.wav", slow);

    int finished = 0;
    bool started = false;
    r.hub().sendToPad (bbcSound ("Slow", r.catalogue.url ("/media/wav/slow.wav")), 1, [&] { started = true; },
                       [&] (const juce::String&) { ++finished; });
    EXPECT_TRUE (started);
    ASSERT_TRUE (r.catalogue.server.waitForRequests (1));
    juce::Thread::sleep (300);   // well inside the transfer

    const auto before = juce::Time::getMillisecondCounterHiRes();
    r.rig.screen->hub.reset();
    const auto took = juce::Time::getMillisecondCounterHiRes() - before;
    EXPECT_LT (took, 4000.0);
    int settle = 0;
    pumpMessagesUntil ([&] { return ++settle > 50; });
    EXPECT_EQ (finished, 0);
}
