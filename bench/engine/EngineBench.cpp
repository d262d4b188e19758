// Cost of the engine's audio callback in two set-ups, side by side:
//   plain: two decks playing stereo tracks at +4 % with key lock, EQ flat, no
//          effects (what a user compares first);
//   full:  both decks playing six-stem tracks with key lock, two stems on the
//          effects path, EQ, filter, echo and reverb on.
//
//   bench_EngineBench [--callbacks N] [--realtime-seconds S] [--no-realtime] [--only plain|full]
//
// Direct calls: the callback is called directly (512 frames at 44.1 kHz),
// reporting p50 / p99 / max cost against the 11.6 ms budget and the mean load of
// one core, in the calling thread's CPU time (on a shared machine wall time
// would count the other programs' turns too). Real-time run: each set-up plays
// in real time on ALSA's default device routed to a private JACK dummy server
// (scripts/jack-dummy.sh), every callback timed (wall time, which is what a
// deadline is, and the audio thread's CPU time for the mean load), counting
// late blocks. The goal run is ten minutes of one set-up
// (--realtime-seconds 600 --only full); by default each set-up runs 20 s so
// that `make bench` stays quick.

#include "support/BenchSupport.h"

#include "engine/Deck.h"
#include "engine/DeckEngine.h"
#include "library/AudioLoader.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <random>
#include <thread>

namespace
{
constexpr double kRate = 44100.0;
constexpr int kBlock = 512;
constexpr double kTrackSeconds = 20.0;

/** A device that is never opened: it only tells the engine its rate and channels. */
class OfflineDevice : public juce::AudioIODevice
{
public:
    OfflineDevice() : juce::AudioIODevice ("Offline", "Bench") {}
    juce::StringArray getOutputChannelNames() override { return { "L", "R" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { kRate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { kBlock }; }
    int getDefaultBufferSize() override { return kBlock; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return kBlock; }
    double getCurrentSampleRate() override { return kRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return juce::BigInteger (0b11); }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }
};

/** Six stems of a 126 BPM groove: kick, hats, bass, chords, a lead and noise. */
std::vector<orvantis::StemFile> writeStems (const juce::File& folder, int variant)
{
    std::vector<orvantis::StemFile> stems;
    const auto kinds = orvantis::stemList (6);
    const int frames = (int) (kTrackSeconds * kRate);
    const double beat = 60.0 / 126.0 * kRate;
    std::mt19937 gen ((unsigned) (17 + variant));
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

    for (size_t s = 0; s < kinds.size(); ++s)
    {
        juce::AudioBuffer<float> b (2, frames);
        for (int i = 0; i < frames; ++i)
        {
            const double t = i / kRate;
            const double inBeat = std::fmod ((double) i, beat) / beat;
            float v = 0.0f;
            switch (s)
            {
                case 0: v = (float) (0.6 * std::exp (-inBeat * 12.0) * std::sin (2.0 * M_PI * 55.0 * t)); break;
                case 1: v = 0.15f * noise (gen) * (float) std::exp (-std::fmod (inBeat * 2.0, 1.0) * 30.0); break;
                case 2: v = (float) (0.3 * std::sin (2.0 * M_PI * (41.2 + 10.0 * variant) * t)); break;
                case 3: v = (float) (0.1 * (std::sin (2.0 * M_PI * 261.6 * t) + std::sin (2.0 * M_PI * 329.6 * t))); break;
                case 4: v = (float) (0.15 * std::sin (2.0 * M_PI * (440.0 + 20.0 * std::sin (t)) * t)); break;
                default: v = 0.05f * noise (gen); break;
            }
            b.setSample (0, i, v);
            b.setSample (1, i, v * 0.9f);
        }
        const auto file = folder.getChildFile ("deck" + juce::String (variant) + "-stem" + juce::String ((int) s) + ".wav");
        juce::WavAudioFormat wav;
        auto stream = file.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (stream.get(), kRate, 2, 16, {}, 0));
        stream.release();
        w->writeFromAudioSampleBuffer (b, 0, frames);
        stems.push_back ({ kinds[s], file });
    }
    return stems;
}

/** The six stems of a deck mixed into one stereo track. */
juce::File writePlainTrack (const juce::File& folder, const std::vector<orvantis::StemFile>& stems, int variant)
{
    juce::AudioBuffer<float> sum;
    auto& formats = *orvantis::AudioLoader::formats();
    for (const auto& stem : stems)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (stem.file));
        juce::AudioBuffer<float> b (2, (int) reader->lengthInSamples);
        reader->read (&b, 0, b.getNumSamples(), 0, true, true);
        if (sum.getNumSamples() == 0)
            sum.setSize (2, b.getNumSamples());
        for (int c = 0; c < 2; ++c)
            sum.addFrom (c, 0, b, c, 0, std::min (b.getNumSamples(), sum.getNumSamples()), 0.5f);
    }
    const auto file = folder.getChildFile ("deck" + juce::String (variant) + "-plain.wav");
    juce::WavAudioFormat wav;
    auto stream = file.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (stream.get(), kRate, 2, 16, {}, 0));
    stream.release();
    w->writeFromAudioSampleBuffer (sum, 0, sum.getNumSamples());
    return file;
}

/** What both decks play, and how. */
struct Setup
{
    const char* name;
    bool full;                                        // six stems and every effect, else plain
    std::vector<orvantis::StemFile> stems[2];         // full: each deck's stems
    juce::File plain[2];                              // plain: each deck's track
    double meanGoal, p99Goal;                         // % of a core, % of the block budget
};

bool loadDecks (DeckEngine& engine, const Setup& setup)
{
    for (int d = 0; d < 2; ++d)
    {
        orvantis::BeatGrid grid;
        grid.bpm = 126.0;
        if (setup.full)
            engine.deck (d).load (setup.stems[d].front().file, setup.stems[d], grid);
        else
            engine.deck (d).load (setup.plain[d], {}, grid);
    }
    for (int i = 0; i < 30000; ++i)
    {
        bool done = true;
        for (int d = 0; d < 2; ++d)
        {
            auto& deck = engine.deck (d);
            done = done && deck.isLoaded() && deck.media->decodedFrames.load() == deck.media->frames.load();
        }
        if (done)
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return false;
}

/** Full: key lock, two stems on the effects path, EQ, filter, echo, reverb.
    Plain: key lock at +4 %, nothing else. A loop keeps a long run on short tracks. */
void startPlaying (DeckEngine& engine, const Setup& setup)
{
    for (int d = 0; d < 2; ++d)
    {
        auto& deck = engine.deck (d);
        deck.keyLock.store (true);
        if (setup.full)
        {
            deck.rate.store (d == 0 ? 1.03 : 0.97);
            deck.fxStems.store (0b000110);
            deck.eqLow.store (-8.0f);
            deck.eqMid.store (2.0f);
            deck.eqHigh.store (-3.0f);
            deck.filter.store (d == 0 ? -0.4f : 0.3f);
            deck.echoOn.store (true);
            deck.reverbOn.store (true);
            deck.echoAmount.store (0.6f);
            deck.reverbAmount.store (0.5f);
        }
        else
        {
            deck.rate.store (1.04);
        }

        Deck::Command loop;
        loop.kind = Deck::Command::setLoop;
        loop.a = 2.0;
        loop.b = 2.0 + 32 * 60.0 / 126.0;
        deck.post (loop);
        Deck::Command play;
        play.kind = Deck::Command::play;
        deck.post (play);
    }
}

int intOption (int argc, char** argv, const char* name, int fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp (argv[i], name) == 0)
            return std::atoi (argv[i + 1]);
    return fallback;
}

juce::String stringOption (int argc, char** argv, const char* name)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp (argv[i], name) == 0)
            return argv[i + 1];
    return {};
}

bool hasFlag (int argc, char** argv, const char* name)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp (argv[i], name) == 0)
            return true;
    return false;
}

/** Reports a set-up's block costs (milliseconds) against the budget and its
    goals: the percentiles from `costMs`, the mean load from `cpuMs`. */
void reportCosts (const Setup& setup, const char* phase, const std::vector<double>& costMs,
                  const std::vector<double>& cpuMs, double seconds)
{
    using namespace orvantis::bench;
    const double budgetMs = kBlock / kRate * 1000.0;
    double sum = 0.0;
    for (double c : cpuMs)
        sum += c;
    const auto name = [&] (const char* what) { return juce::String ("engine ") + setup.name + ", " + phase + ": " + what; };
    report (name ("callback p50").toRawUTF8(), percentile (costMs, 50.0), "ms");
    report (name ("callback max").toRawUTF8(), percentile (costMs, 100.0), "ms");
    report (name ("callback p99 share of the 11.6 ms budget").toRawUTF8(), percentile (costMs, 99.0) / budgetMs * 100.0, "%",
            Goal::atMost, setup.p99Goal);
    report (name ("mean audio-thread load, one core").toRawUTF8(), sum / 1000.0 / seconds * 100.0, "%",
            Goal::atMost, setup.meanGoal);
}

//==============================================================================
void offlineRun (const Setup& setup, int callbacks)
{
    DeckEngine engine;
    engine.getDeviceManager().closeAudioDevice();  // the bench is the audio thread here
    OfflineDevice device;
    engine.audioDeviceAboutToStart (&device);
    if (! loadDecks (engine, setup))
    {
        std::printf ("[bench] decks did not load\n");
        return;
    }
    startPlaying (engine, setup);

    std::vector<float> left (kBlock), right (kBlock);
    float* outs[2] = { left.data(), right.data() };
    const juce::AudioIODeviceCallbackContext context {};
    for (int i = 0; i < 200; ++i)  // warm-up: stretchers primed, echo and reverb ringing
        engine.audioDeviceIOCallbackWithContext (nullptr, 0, outs, 2, kBlock, context);

    const auto costMs = orvantis::bench::cpuMsEach (callbacks, [&]
    {
        engine.audioDeviceIOCallbackWithContext (nullptr, 0, outs, 2, kBlock, context);
    });
    reportCosts (setup, "direct calls", costMs, costMs, callbacks * kBlock / kRate);
    engine.audioDeviceStopped();
}

/** The signal chain alone, to tell its share from the playback source's. */
void chainRun (int blocks)
{
    deckdsp::DeckChain chain;
    chain.prepare (kRate, kBlock);
    deckdsp::ChainSettings s;
    s.eqLowDb = -8.0f; s.eqMidDb = 2.0f; s.eqHighDb = -3.0f;
    s.filter = -0.4f;
    s.echoOn = s.reverbOn = true;
    s.echoAmount = 0.6f;
    s.bpmNow = 126.0;
    std::vector<float> dl (kBlock), dr (kBlock), fl (kBlock), fr (kBlock);
    std::mt19937 gen (3);
    std::uniform_real_distribution<float> noise (-0.3f, 0.3f);

    std::vector<double> costMs;
    costMs.reserve ((size_t) blocks);
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < kBlock; ++i)
        {
            dl[(size_t) i] = dr[(size_t) i] = noise (gen);
            fl[(size_t) i] = fr[(size_t) i] = noise (gen);
        }
        const auto t0 = std::chrono::steady_clock::now();
        chain.process (dl.data(), dr.data(), fl.data(), fr.data(), kBlock, 0b0110, s);
        costMs.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - t0).count());
    }
    orvantis::bench::report ("deck signal chain alone p50 (EQ, filter, echo, reverb, one deck, stems on the fx path)",
                             orvantis::bench::percentile (costMs, 50.0), "ms");
    orvantis::bench::report ("deck signal chain alone p99", orvantis::bench::percentile (costMs, 99.0), "ms");
}

//==============================================================================
juce::File findJackScript()
{
    for (auto base : { juce::File::getCurrentWorkingDirectory(),
                       juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory().getParentDirectory().getParentDirectory() })
        if (auto f = base.getChildFile ("scripts/jack-dummy.sh"); f.existsAsFile())
            return f;
    return {};
}

/** Stands between the device and the engine, timing every callback into a
    buffer sized beforehand (the audio thread allocates nothing). */
struct TimedCallback : juce::AudioIODeviceCallback
{
    explicit TimedCallback (DeckEngine& e, size_t capacity) : engine (e)
    {
        costMs.reserve (capacity);
        cpuMs.reserve (capacity);
    }

    void audioDeviceIOCallbackWithContext (const float* const* in, int numIn, float* const* out, int numOut, int n,
                                           const juce::AudioIODeviceCallbackContext& context) override
    {
        const auto t0 = std::chrono::steady_clock::now();
        const auto c0 = orvantis::bench::threadCpuSeconds();
        engine.audioDeviceIOCallbackWithContext (in, numIn, out, numOut, n, context);
        if (recording.load() && costMs.size() < costMs.capacity())
        {
            cpuMs.push_back ((orvantis::bench::threadCpuSeconds() - c0) * 1000.0);
            costMs.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - t0).count());
        }
    }
    void audioDeviceAboutToStart (juce::AudioIODevice* d) override { engine.audioDeviceAboutToStart (d); }
    void audioDeviceStopped() override { engine.audioDeviceStopped(); }
    void audioDeviceError (const juce::String& e) override { engine.audioDeviceError (e); }

    DeckEngine& engine;
    std::vector<double> costMs, cpuMs;
    std::atomic<bool> recording { false };
};

void realtimeRun (const std::vector<Setup>& setups, int seconds, const juce::File& stateDir)
{
    const auto script = findJackScript();
    if (! script.existsAsFile())
    {
        std::printf ("[bench] real-time run skipped: scripts/jack-dummy.sh not found\n");
        return;
    }

    juce::ChildProcess starter;
    if (! starter.start (juce::StringArray { "bash", script.getFullPathName(), "start", stateDir.getFullPathName() })
        || ! starter.waitForProcessToFinish (30000) || starter.getExitCode() != 0)
    {
        std::printf ("[bench] real-time run skipped: the JACK dummy server did not start\n%s\n",
                     starter.readAllProcessOutput().toRawUTF8());
        return;
    }
    for (auto line : juce::StringArray::fromLines (stateDir.getChildFile ("env").loadFileAsString()))
        if (line.containsChar ('='))
            ::setenv (line.upToFirstOccurrenceOf ("=", false, false).toRawUTF8(),
                      line.fromFirstOccurrenceOf ("=", false, false).toRawUTF8(), 1);

    for (const auto& setup : setups)
    {
        DeckEngine engine;
        auto& dm = engine.getDeviceManager();
        auto* device = dm.getCurrentAudioDevice();
        if (device == nullptr || ! engine.running.load())
        {
            std::printf ("[bench] real-time run skipped: ALSA's default device did not open\n");
            break;
        }
        TimedCallback timed (engine, (size_t) (seconds + 5) * 200);
        dm.removeAudioCallback (&engine);
        dm.addAudioCallback (&timed);

        if (! loadDecks (engine, setup))
        {
            std::printf ("[bench] real-time run skipped: the decks did not load\n");
        }
        else
        {
            startPlaying (engine, setup);
            std::this_thread::sleep_for (std::chrono::seconds (1));
            const auto xruns = dm.getXRunCount();
            const auto frames = engine.sampleClock.load();
            const auto start = orvantis::bench::wallSeconds();
            timed.recording.store (true);
            std::this_thread::sleep_for (std::chrono::seconds (seconds));
            timed.recording.store (false);
            const double wall = orvantis::bench::wallSeconds() - start;

            using namespace orvantis::bench;
            const auto name = [&] (const char* what) { return juce::String ("engine ") + setup.name + ", real-time run: " + what; };
            report (name ("length (goal run: 600 s with --realtime-seconds 600)").toRawUTF8(), wall, "s");
            report (name ("pace").toRawUTF8(), (double) (engine.sampleClock.load() - frames) / wall, "frames/s");
            if (setup.full)
                report (name ("late blocks").toRawUTF8(), dm.getXRunCount() - xruns, "blocks", Goal::atMost, 0.0);
            else
                report (name ("late blocks").toRawUTF8(), dm.getXRunCount() - xruns, "blocks");
            reportCosts (setup, "real-time run", timed.costMs, timed.cpuMs, wall);
        }

        dm.removeAudioCallback (&timed);
    }

    juce::ChildProcess stopper;
    if (stopper.start (juce::StringArray { "bash", script.getFullPathName(), "stop", stateDir.getFullPathName() }))
        stopper.waitForProcessToFinish (30000);
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const int callbacks = intOption (argc, argv, "--callbacks", 3000);
    const int realtimeSeconds = intOption (argc, argv, "--realtime-seconds", 20);

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("orvantis-engine-bench", {}, false);
    folder.createDirectory();
    if (juce::SystemStats::getEnvironmentVariable ("ORVANTIS_DATA", {}).isEmpty())
        ::setenv ("ORVANTIS_DATA", folder.getChildFile ("data").getFullPathName().toRawUTF8(), 1);

    std::vector<Setup> setups (2);
    setups[0].name = "plain (2 stereo decks at +4 %, key lock, EQ flat, no effects)";
    setups[0].full = false;
    setups[0].meanGoal = 5.0;
    setups[0].p99Goal = 30.0;
    setups[1].name = "full (2 decks x 6 stems, key lock, fx path, EQ, filter, echo, reverb)";
    setups[1].full = true;
    setups[1].meanGoal = 12.0;
    setups[1].p99Goal = 30.0;
    for (int d = 0; d < 2; ++d)
    {
        setups[1].stems[d] = writeStems (folder, d);
        setups[0].plain[d] = writePlainTrack (folder, setups[1].stems[d], d);
    }

    // --only plain|full keeps one set-up (a ten-minute run of one is long enough).
    if (const auto only = stringOption (argc, argv, "--only"); only == "plain" || only == "full")
        setups.erase (setups.begin() + (only == "plain" ? 1 : 0));
    else if (only.isNotEmpty())
    {
        std::fprintf (stderr, "--only takes plain or full\n");
        return 2;
    }

    // The real-time run goes first: ALSA reads its configuration once per process.
    if (! hasFlag (argc, argv, "--no-realtime"))
        realtimeRun (setups, realtimeSeconds, folder.getChildFile ("jack"));
    for (const auto& setup : setups)
        offlineRun (setup, callbacks);
    if (setups.back().full)
        chainRun (callbacks);

    folder.deleteRecursively();
    return 0;
}
