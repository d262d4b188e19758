// Cost of the engine's audio callback with both decks playing six-stem tracks
// with key lock, stems on the effects path, EQ, filter, echo and reverb on.
//
//   bench_EngineBench [--callbacks N] [--realtime-seconds S] [--no-realtime]
//
// Direct calls: the callback is called directly (512 frames at 44.1 kHz),
// reporting p50 / p99 / max cost against the 11.6 ms budget and the mean load of
// one core. Real-time run: the same set-up plays in real time on ALSA's default
// device routed to a private JACK dummy server (scripts/jack-dummy.sh), counting
// late blocks. The goal run is ten minutes (--realtime-seconds 600); by default it
// runs 20 s so that `make bench` stays quick.

#include "support/BenchSupport.h"

#include "engine/Deck.h"
#include "engine/DeckEngine.h"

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

bool loadDecks (DeckEngine& engine, const std::vector<orvantis::StemFile> stems[2])
{
    for (int d = 0; d < 2; ++d)
    {
        orvantis::BeatGrid grid;
        grid.bpm = 126.0;
        engine.deck (d).load (stems[d].front().file, stems[d], grid);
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

/** Everything on: key lock, two stems on the effects path, EQ, filter, echo,
    reverb; a loop keeps a long run on short tracks. */
void startPlaying (DeckEngine& engine)
{
    for (int d = 0; d < 2; ++d)
    {
        auto& deck = engine.deck (d);
        deck.keyLock.store (true);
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

bool hasFlag (int argc, char** argv, const char* name)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp (argv[i], name) == 0)
            return true;
    return false;
}

//==============================================================================
void offlineRun (const std::vector<orvantis::StemFile> stems[2], int callbacks)
{
    DeckEngine engine;
    engine.getDeviceManager().closeAudioDevice();  // the bench is the audio thread here
    OfflineDevice device;
    engine.audioDeviceAboutToStart (&device);
    if (! loadDecks (engine, stems))
    {
        std::printf ("[bench] decks did not load\n");
        return;
    }
    startPlaying (engine);

    std::vector<float> left (kBlock), right (kBlock);
    float* outs[2] = { left.data(), right.data() };
    const juce::AudioIODeviceCallbackContext context {};
    for (int i = 0; i < 200; ++i)  // warm-up: stretchers primed, echo and reverb ringing
        engine.audioDeviceIOCallbackWithContext (nullptr, 0, outs, 2, kBlock, context);

    std::vector<double> costMs;
    costMs.reserve ((size_t) callbacks);
    const double cpuBefore = orvantis::bench::threadCpuSeconds();
    for (int i = 0; i < callbacks; ++i)
    {
        const auto t0 = std::chrono::steady_clock::now();
        engine.audioDeviceIOCallbackWithContext (nullptr, 0, outs, 2, kBlock, context);
        costMs.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - t0).count());
    }
    const double cpu = orvantis::bench::threadCpuSeconds() - cpuBefore;
    const double audioSeconds = callbacks * kBlock / kRate;
    const double budgetMs = kBlock / kRate * 1000.0;

    double sum = 0.0;
    for (double c : costMs)
        sum += c;
    const double p50 = orvantis::bench::percentile (costMs, 50.0);
    const double p99 = orvantis::bench::percentile (costMs, 99.0);
    const double worst = orvantis::bench::percentile (costMs, 100.0);

    using orvantis::bench::report;
    report ("engine callback p50 (512 frames, 2 decks x 6 stems, key lock, fx path, EQ, filter, echo, reverb)", p50, "ms");
    report ("engine callback p99", p99, "ms");
    report ("engine callback max", worst, "ms");
    report ("engine callback p99 share of the 11.6 ms budget (goal < 30)", p99 / budgetMs * 100.0, "%");
    report ("engine mean audio-thread load, one core (goal < 7)", sum / callbacks / budgetMs * 100.0, "%");
    report ("engine audio-thread CPU per audio second", cpu / audioSeconds * 100.0, "%");
    report ("engine callbacks measured", callbacks, "callbacks");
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

void realtimeRun (const std::vector<orvantis::StemFile> stems[2], int seconds, const juce::File& stateDir)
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

    {
        DeckEngine engine;
        auto* device = engine.getDeviceManager().getCurrentAudioDevice();
        if (device == nullptr || ! engine.running.load() || ! loadDecks (engine, stems))
        {
            std::printf ("[bench] real-time run skipped: ALSA's default device did not open\n");
        }
        else
        {
            startPlaying (engine);
            std::this_thread::sleep_for (std::chrono::seconds (1));
            const auto xruns = engine.getDeviceManager().getXRunCount();
            const auto frames = engine.sampleClock.load();
            const auto cpu = orvantis::bench::processCpuSeconds();
            const auto start = orvantis::bench::wallSeconds();
            std::this_thread::sleep_for (std::chrono::seconds (seconds));
            const double wall = orvantis::bench::wallSeconds() - start;

            using orvantis::bench::report;
            report ("engine real-time run length (goal run: 600 s with --realtime-seconds 600)", wall, "s");
            report ("engine real-time late blocks", engine.getDeviceManager().getXRunCount() - xruns, "blocks");
            report ("engine real-time pace", (double) (engine.sampleClock.load() - frames) / wall, "frames/s");
            report ("engine real-time device load (JUCE measurer)", engine.getDeviceManager().getCpuUsage() * 100.0, "%");
            report ("engine real-time process CPU (all threads, one core)", (orvantis::bench::processCpuSeconds() - cpu) / wall * 100.0, "%");
        }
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

    const std::vector<orvantis::StemFile> stems[2] = { writeStems (folder, 0), writeStems (folder, 1) };

    // The real-time run goes first: ALSA reads its configuration once per process.
    if (! hasFlag (argc, argv, "--no-realtime"))
        realtimeRun (stems, realtimeSeconds, folder.getChildFile ("jack"));
    offlineRun (stems, callbacks);
    chainRun (callbacks);

    folder.deleteRecursively();
    return 0;
}
