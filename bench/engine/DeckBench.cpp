// Per-block cost of the deck's source step (command drain, aligned start and the
// playback source) over 60 s of audio at 48 kHz in 512-frame blocks, for a plain
// track and a 6-stem track, with and without key lock, effects path on where the
// media has stems. Goal: both decks together, 6 stems, key lock and effects path
// on, under 20 % of the block budget at p99 on one core.

#include "support/BenchSupport.h"
#include "engine/Deck.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace
{
    constexpr double deviceRate = 48000.0;
    constexpr int blockFrames = 512;
    // Sets both the audio time rendered per run and, with 2 s added, the length of the test files.
    constexpr double seconds = 60.0;

    void writeWav (const juce::File& file, float freq, float noise, int seed)
    {
        // An output stream opened on an existing file appends to it, so any old file has to go
        // first.
        file.deleteFile();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::FileOutputStream> out (file.createOutputStream());
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), 44100, 2, 16, {}, 0));
        // The writer owns the stream from here on; without the release it would be deleted twice.
        out.release();
        juce::Random random (seed);
        // The 2 s margin covers decks running fast: at rate 1.03, 60 s of output uses 61.8 s of
        // the 62 s file.
        const int frames = (int) (44100 * (seconds + 2));
        juce::AudioBuffer<float> buf (2, 44100);
        for (int start = 0; start < frames; start += 44100)
        {
            const auto n = std::min (44100, frames - start);
            for (int i = 0; i < n; ++i)
            {
                // Time counts from the start of the file, not of the chunk, so the sine runs on
                // without a jump at each one-second boundary.
                const auto t = (start + i) / 44100.0;
                const auto v = 0.3f * (float) std::sin (2 * juce::MathConstants<double>::pi * freq * t)
                             + noise * (random.nextFloat() * 2 - 1);
                buf.setSample (0, i, v);
                buf.setSample (1, i, v * 0.9f);
            }
            writer->writeFromAudioSampleBuffer (buf, 0, n);
        }
    }

    // Polls until the whole file is decoded, so that the timed blocks never run alongside
    // decoding. A failed load ends the wait too.
    void waitDecoded (Deck& d)
    {
        while (! (d.media->failed.load() || (d.media->ready.load() && d.media->decodedFrames.load() == d.media->frames.load())))
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    // Only posts the command; the deck picks it up at the first drainCommands in run().
    void play (Deck& d)
    {
        Deck::Command c;
        c.kind = Deck::Command::play;
        d.post (c);
    }

    /** Renders 60 s on the given decks; returns per-block milliseconds (all decks summed). */
    std::vector<double> run (std::vector<Deck*> decks)
    {
        juce::AudioBuffer<float> bus (2, blockFrames);
        std::vector<double> ms;
        // 60 s at 48 kHz in 512-frame blocks gives 5,625 blocks.
        const auto blocks = (int) (seconds * deviceRate / blockFrames);
        ms.reserve ((size_t) blocks);
        juce::int64 clock = 0;

        for (int b = 0; b < blocks; ++b)
        {
            // Thread CPU time, not wall time: on a shared machine preemption would
            // otherwise show up as deck cost.
            const auto t0 = orvantis::bench::threadCpuSeconds();
            // Each step finishes for all decks before the next begins, so an aligned start sees
            // every deck's commands already applied.
            for (auto* d : decks)
                d->drainCommands (clock);
            // With a single deck, front and back are the same object, so it is passed as both.
            for (auto* d : decks)
                d->processAlignedStart (*decks.front(), *decks.back(), blockFrames, deviceRate);
            for (auto* d : decks)
                d->renderSource (bus, blockFrames);
            // One entry covers all decks in the same block, so the two-deck percentiles describe
            // their combined cost rather than a sum of separate percentiles.
            ms.push_back ((orvantis::bench::threadCpuSeconds() - t0) * 1000.0);
            clock += blockFrames;
        }
        return ms;
    }

    void report (const std::string& name, const std::vector<double>& ms)
    {
        using namespace orvantis::bench;
        // 512 frames at 48 kHz last 10.67 ms, so a p99 of 2.13 ms is about 20 %.
        const auto budget = blockFrames / deviceRate * 1000.0;
        // The full name is needed: a plain report would find this function, which hides the one
        // from the using directive.
        orvantis::bench::report ((name + " p50").c_str(), percentile (ms, 50), "ms");
        orvantis::bench::report ((name + " p99").c_str(), percentile (ms, 99), "ms");
        orvantis::bench::report ((name + " max").c_str(), percentile (ms, 100), "ms");
        orvantis::bench::report ((name + " p99 of block budget").c_str(), 100.0 * percentile (ms, 99) / budget, "%");
    }
}

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::TemporaryFile tmpFolder;
    const auto folder = tmpFolder.getFile();
    folder.createDirectory();

    const auto plain = folder.getChildFile ("plain.wav");
    writeWav (plain, 440.0f, 0.05f, 1);
    std::vector<orvantis::StemFile> stems;
    for (int k = 0; k < 6; ++k)
    {
        const auto f = folder.getChildFile ("stem" + juce::String (k) + ".wav");
        // Each stem has its own pitch, 110 to 660 Hz, and its own noise seed, so no two files are
        // alike.
        writeWav (f, 110.0f * (float) (k + 1), 0.03f, 10 + k);
        stems.push_back ({ (orvantis::StemKind) k, f });
    }

    // Declared before the decks, which hold a reference to it, so it outlives them all.
    juce::ThreadPool pool (2);

    struct Case
    {
        const char* name;
        bool stems;
        bool keyLock;
    };
    for (const auto c : { Case { "deck plain", false, false }, Case { "deck plain key lock", false, true },
                          Case { "deck 6 stems fx path", true, false }, Case { "deck 6 stems fx path key lock", true, true } })
    {
        // A new deck per case keeps settings and playback position from carrying over to the next.
        Deck deck (0, pool);
        deck.prepareToPlay (deviceRate);
        deck.keyLock.store (c.keyLock);
        deck.rate.store (1.03);
        deck.load (plain, c.stems ? stems : std::vector<orvantis::StemFile> {});
        waitDecoded (deck);
        // One bit per stem: 0b000011 puts the first two on the effects path, while the plain cases
        // use none.
        deck.fxStems.store (c.stems ? 0b000011 : 0);
        play (deck);
        report (c.name, run ({ &deck }));
    }

    {
        Deck a (0, pool), b (1, pool);
        for (auto* d : { &a, &b })
        {
            d->prepareToPlay (deviceRate);
            d->keyLock.store (true);
            d->load (plain, stems);
            waitDecoded (*d);
            d->fxStems.store (0b000011);
            play (*d);
        }
        // One deck runs 3 % fast and the other 3 % slow, so neither plays at its original speed.
        a.rate.store (1.03);
        b.rate.store (0.97);
        report ("both decks 6 stems fx path key lock", run ({ &a, &b }));
    }

    // The folder still holds the WAV files, and the TemporaryFile destructor can't remove a folder
    // that isn't empty.
    folder.deleteRecursively();
    return 0;
}
