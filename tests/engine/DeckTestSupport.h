#pragma once

#include "engine/Deck.h"
#include "support/AudioFixtures.h"
#include "support/TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

namespace orvantis::test
{

/** Frequency of a clean tone from its interpolated rising zero crossings. */
inline double zeroCrossingFrequency (const float* x, int n, double sampleRate)
{
    double first = -1, last = -1;
    int count = 0;
    for (int i = 1; i < n; ++i)
    {
        if (x[i - 1] < 0 && x[i] >= 0)
        {
            const auto t = (i - 1) + (double) -x[i - 1] / (double) (x[i] - x[i - 1]);
            if (first < 0)
                first = t;
            last = t;
            ++count;
        }
    }
    if (count < 2)
        return 0;
    return (count - 1) / ((last - first) / sampleRate);
}

/** Runs `body` on a thread of its own and waits for it: the test thread plays the
    audio thread while the test's main thread stays the message thread. */
inline void onAudioThread (const std::function<void()>& body)
{
    std::thread t (body);
    t.join();
}

/** Two decks on a private decode pool, driven like the engine drives them. */
struct DeckRig
{
    explicit DeckRig (double deviceRate = 44100.0)
        : rate (deviceRate)
    {
        a.prepareToPlay (rate);
        b.prepareToPlay (rate);
        busA.setSize (2, Deck::maxBlockFrames);
        busB.setSize (2, Deck::maxBlockFrames);
    }

    ~DeckRig()
    {
        for (auto* d : { &a, &b })
            for (auto& m : d->live)
                m->cancelled.store (true);
        pool.removeAllJobs (true, 4000);
    }

    /** One device callback of `frames` frames (audio thread); deck outputs are
        appended to outA/outB (dry plus effects path). */
    void callback (int frames)
    {
        a.drainCommands (clock);
        b.drainCommands (clock);

        for (int offset = 0; offset < frames; offset += Deck::maxBlockFrames)
        {
            const auto n = std::min (frames - offset, Deck::maxBlockFrames);
            a.processAlignedStart (a, b, n, rate);
            b.processAlignedStart (a, b, n, rate);

            a.renderSource (busA, n);
            b.renderSource (busB, n);

            for (int i = 0; i < n; ++i)
            {
                auto fxA = a.audio.fxBusMask != 0 ? a.fxBus.getSample (0, i) : 0.0f;
                auto fxAR = a.audio.fxBusMask != 0 ? a.fxBus.getSample (1, i) : 0.0f;
                outA[0].push_back (busA.getSample (0, i) + fxA);
                outA[1].push_back (busA.getSample (1, i) + fxAR);
                outB[0].push_back (busB.getSample (0, i));
                outB[1].push_back (busB.getSample (1, i));
            }
        }

        clock += frames;
    }

    void callbacks (int count, int frames = 512)
    {
        onAudioThread ([&] { for (int i = 0; i < count; ++i) callback (frames); });
    }

    static bool waitDecoded (Deck& d)
    {
        return pumpMessagesUntil ([&] {
            return d.media != nullptr
                && (d.media->failed.load()
                    || (d.media->ready.load() && d.media->decodedFrames.load() == d.media->frames.load()));
        });
    }

    void clearOutput()
    {
        for (auto& c : outA) c.clear();
        for (auto& c : outB) c.clear();
    }

    double rate;
    juce::ThreadPool pool { 2 };
    Deck a { 0, pool }, b { 1, pool };
    juce::AudioBuffer<float> busA, busB;
    juce::int64 clock = 0;
    std::vector<float> outA[2], outB[2];
};

inline Deck::Command command (Deck::Command::Kind kind, double a = 0, double b = 0, int deck = 0)
{
    Deck::Command c;
    c.kind = kind;
    c.a = a;
    c.b = b;
    c.deck = deck;
    return c;
}

inline void play (Deck& d)
{
    d.post (command (Deck::Command::play));
    d.pendingPlaying = true;
    d.pendingCount = d.posted.load();
}

} // namespace orvantis::test
