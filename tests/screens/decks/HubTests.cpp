// The performance hub in the Live decks screen, its engine on a stepping test
// device. Faults caught: a recording that starts on the wrong beat or the
// wrong deck, a take of the wrong length, a tempo that ignores the playback
// rate, a tap that copies from the wrong offset of a straddling block or past
// the take's end, an end sample off by the cut, pad hooks that restart a held
// pad or announce nothing, errors shown twice or in the wrong order, and a
// hub that leaves its strips, hooks or audio behind when it goes.

#include "ScreenRig.h"
#include "screens/decks/LooperStrip.h"
#include "screens/decks/OrvantisTesk.h"
#include "screens/decks/PluginSlot.h"
#include "screens/decks/SoundPadStrip.h"

using namespace orvantis::test;

namespace
{
/** A quiet, never repeating signal on the master, so a take can be matched
    sample by sample against what the device played. */
struct RampSource : juce::AudioSource
{
    void prepareToPlay (int, double) override {}
    void releaseResources() override {}
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
    {
        for (int k = 0; k < info.numSamples; ++k, ++frame)
        {
            const float v = (float) (frame % 4001) / 40000.0f;
            info.buffer->addSample (0, info.startSample + k, v);
            if (info.buffer->getNumChannels() > 1)
                info.buffer->addSample (1, info.startSample + k, -v);
        }
    }
    juce::int64 frame = 0;
};

/** Deck d reports playing at `position` seconds, engine sample `sample` and
    playback rate `rate` on a grid of `bpm` from 0 s (the audio thread would
    publish the same fields). */
void fakePlaying (ScreenRig& rig, int d, double bpm, double position, juce::int64 sample, double rate)
{
    orvantis::BeatGrid grid;
    grid.bpm = bpm;
    auto& deck = rig.deck (d);
    deck.grid = grid;
    deck.clockPosition.store (position);
    deck.clockSample.store (sample);
    deck.clockRate.store (rate);
    deck.clockPlaying.store (true);
}

struct ErrorCapture
{
    ErrorCapture() { AppState::errorPresenter = [this] (const juce::String& m) { messages.add (m); }; }
    ~ErrorCapture() { AppState::errorPresenter = nullptr; }
    juce::StringArray messages;
};

struct WarningCapture
{
    WarningCapture()
    {
        OrvantisTesk::warningPresenter = [this] (const juce::String& title, const juce::String& text)
        { shown.add (title + ": " + text); };
    }
    ~WarningCapture() { OrvantisTesk::warningPresenter = nullptr; }
    juce::StringArray shown;
};

struct ChangeCounter : juce::ChangeListener
{
    explicit ChangeCounter (juce::ChangeBroadcaster& b) : broadcaster (b) { b.addChangeListener (this); }
    ~ChangeCounter() override { broadcaster.removeChangeListener (this); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    /** Delivers a pending message now and returns the count. */
    int flush()
    {
        broadcaster.dispatchPendingMessages();
        return count;
    }
    juce::ChangeBroadcaster& broadcaster;
    int count = 0;
};
} // namespace

//==============================================================================
TEST (PerformanceHub, FillsThePlacesAndEmptiesThemWhenItGoes)
{
    ScreenRig rig;
    auto& s = *rig.screen;
    ASSERT_NE (s.hub, nullptr);
    EXPECT_EQ (OrvantisTesk::current(), s.hub.get());
    EXPECT_NE (dynamic_cast<TeskUI::SoundPadStrip*> (s.soundPadSlot.get()), nullptr);
    EXPECT_NE (dynamic_cast<TeskUI::LooperStrip*> (s.mixer.looperSlot.get()), nullptr);
    for (int d = 0; d < 2; ++d)
    {
        auto* slot = dynamic_cast<TeskUI::PluginSlot*> (s.deckPanels[(size_t) d]->pluginSlot.get());
        ASSERT_NE (slot, nullptr);
        EXPECT_EQ (slot->deck, d);
        EXPECT_EQ (s.hub->slots[(size_t) d].get(), slot);
    }
    EXPECT_EQ (s.hub->padStrip.get(), s.soundPadSlot.get());
    EXPECT_EQ (s.hub->looperStrip.get(), s.mixer.looperSlot.get());
    EXPECT_EQ (s.hub->looperBars, 4);
    EXPECT_TRUE ((bool) rig.live().onSoundPad);
    EXPECT_TRUE ((bool) rig.live().soundPadHeld);
    EXPECT_EQ (rig.app->engine.numSources(), 3);   // preview player, pads, looper
    EXPECT_EQ (s.hub->padMenuItems()[0], "Pad 1: replace Air horn");
    EXPECT_EQ (s.hub->padMenuItems()[5], "Pad 6: replace Boom");

    s.setSize (1440, 900);
    EXPECT_EQ (s.soundPadSlot->getBounds(), juce::Rectangle<int> (280, 142, 1160, 54));
    EXPECT_EQ (s.mixer.looperSlot->getBounds(), juce::Rectangle<int> (16, 520, 228, 76));

    rig.app->engine.getDeviceManager().closeAudioDevice();   // no waits for callbacks
    s.hub.reset();
    EXPECT_EQ (OrvantisTesk::current(), nullptr);
    EXPECT_EQ (s.soundPadSlot, nullptr);
    EXPECT_EQ (s.mixer.looperSlot, nullptr);
    EXPECT_EQ (s.deckPanels[0]->pluginSlot, nullptr);
    EXPECT_EQ (s.deckPanels[1]->pluginSlot, nullptr);
    EXPECT_FALSE ((bool) rig.live().onSoundPad);
    EXPECT_FALSE ((bool) rig.live().soundPadHeld);
    EXPECT_EQ (rig.app->engine.numSources(), 1);
}

TEST (PerformanceHub, LooperRecordFollowsThePlayingDeck)
{
    constexpr double rate = 48000.0;
    ScreenRig rig ({}, rate);
    auto& hub = *rig.screen->hub;
    ErrorCapture errors;

    struct Case
    {
        const char* name;
        double bpmA, positionA, rateA;   // bpm 0: deck A not playing
        double bpmB, positionB, rateB;
        double crossfader;
        int bars;
        juce::int64 start;               // -1: nothing armed
        double loopSeconds;
    };
    const Case cases[] = {
        // 10.30 s is beat 20.6: the next beat after 0.05 is 21, at 10.5 s.
        { "worked example", 120, 10.30, 1.0, 0, 0, 0, 0.0, 4, 1000 + 9600, 8.0 },
        { "beat 3.97 starts on beat 5", 120, 1.985, 1.0, 0, 0, 0, 0.0, 4, 1000 + 24720, 8.0 },
        { "beat 3.5 starts on beat 4", 120, 1.75, 1.0, 0, 0, 0, 0.0, 4, 1000 + 12000, 8.0 },
        { "beat 4.0 starts on beat 5", 120, 2.0, 1.0, 0, 0, 0, 0.0, 4, 1000 + 24000, 8.0 },
        // Effective tempo 125 x 1.06 = 132.5 BPM; the wait is in real seconds.
        { "rate 1.06 at 125 BPM", 125, 1.0, 1.06, 0, 0, 0, 0.0, 8, 1000 + std::llround (48000.0 * (1.44 - 1.0) / 1.06),
          32.0 * 60.0 / 132.5 },
        { "both play, crossfader 0: A", 120, 10.30, 1.0, 100, 1.0, 1.0, 0.0, 1, 1000 + 9600, 2.0 },
        { "both play, crossfader 0.01: B", 120, 10.30, 1.0, 100, 1.0, 1.0, 0.01, 1, 1000 + 9600, 2.4 },
        { "only deck B plays", 0, 0, 0, 100, 1.0, 1.0, -1.0, 2, 1000 + 9600, 4.8 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        for (int d = 0; d < 2; ++d)
        {
            rig.deck (d).grid.reset();
            rig.deck (d).clockPlaying.store (false);
        }
        if (c.bpmA > 0)
            fakePlaying (rig, 0, c.bpmA, c.positionA, 1000, c.rateA);
        if (c.bpmB > 0)
            fakePlaying (rig, 1, c.bpmB, c.positionB, 1000, c.rateB);
        rig.live().crossfader = c.crossfader;
        hub.looper.clear();
        hub.looperBars = c.bars;

        hub.looperRecord();
        EXPECT_EQ (hub.looper.getState(), tesk::Looper::State::armed);
        EXPECT_EQ (hub.looper.getStartSample(), c.start);
        EXPECT_NEAR (hub.looper.getLoopSeconds(), c.loopSeconds, 1e-9);
        EXPECT_EQ (hub.looper.getBars(), c.bars);
    }
    EXPECT_TRUE (errors.messages.isEmpty());

    // No playing deck with a grid: the message, and the looper as it was.
    hub.looper.clear();
    rig.deck (1).clockPlaying.store (false);
    rig.deck (0).grid.reset();                       // deck A plays a track without a grid
    rig.deck (0).clockPlaying.store (true);
    hub.looperRecord();
    EXPECT_EQ (hub.looper.getState(), tesk::Looper::State::idle);
    ASSERT_EQ (errors.messages.size(), 1);
    EXPECT_EQ (errors.messages[0], "Play a deck first. The looper records in time with the playing deck.");

    // A tempo of zero: nothing happens and nothing is said.
    fakePlaying (rig, 0, 120, 1.0, 0, 0.0);
    hub.looperRecord();
    EXPECT_EQ (hub.looper.getState(), tesk::Looper::State::idle);
    EXPECT_EQ (errors.messages.size(), 1);
}

TEST (PerformanceHub, TheTakeStartsAtTheStartSampleAndEndsAtTheCut)
{
    constexpr double rate = 48000.0;
    ScreenRig rig ({}, rate);
    auto& hub = *rig.screen->hub;
    auto& engine = rig.app->engine;
    engine.addSource (std::make_shared<RampSource>());

    // Every frame the device plays, by engine sample.
    std::vector<float> left, right;
    const auto run = [&] (juce::int64 frames)
    {
        while (frames > 0)
        {
            const int n = (int) std::min<juce::int64> (frames, 8192);
            ASSERT_TRUE (rig.device->step (n));
            const auto& out = rig.device->lastOutput();
            left.insert (left.end(), out[0].begin(), out[0].begin() + n);
            right.insert (right.end(), out[1].begin(), out[1].begin() + n);
            frames -= n;
        }
    };
    run (2048);
    ASSERT_EQ (engine.sampleClock.load(), 2048);

    // Start 10,600 + 2048: inside a 512-frame sub-block (a straddling first
    // block); 384,000 frames end inside one too (a cut last block).
    fakePlaying (rig, 0, 120, 10.30, 1000 + 2048, 1.0);
    hub.looperRecord();
    const auto start = hub.looper.getStartSample();
    ASSERT_EQ (start, 1000 + 2048 + 9600);
    ASSERT_NE (start % 512, 0);

    run (start - 2048 + 384000 + 4096);
    hub.timerCallback();   // the looper's update turns the complete take into the loop
    ASSERT_EQ (hub.looper.getState(), tesk::Looper::State::playing);
    const auto* loop = hub.looper.getLoop();
    ASSERT_NE (loop, nullptr);
    ASSERT_EQ (loop->getNumSamples(), 384000);
    EXPECT_EQ (hub.looper.getLoopStart(), start + 384000);   // the engine sample after the last one copied

    for (int i = 0; i < 384000; ++i)
    {
        const auto p = (size_t) (start + i);
        ASSERT_EQ (loop->getSample (0, i), left[p]) << "take frame " << i;
        ASSERT_EQ (loop->getSample (1, i), right[p]) << "take frame " << i;
    }
    EXPECT_NE (loop->getSample (0, 1), 0.0f);
    engine.getDeviceManager().closeAudioDevice();
}

TEST (PerformanceHub, PadHooksPressReleaseAndAnnounce)
{
    ScreenRig rig;
    auto& hub = *rig.screen->hub;
    ChangeCounter changes (hub.bank);
    auto& live = rig.live();

    live.onSoundPad (1, true);
    EXPECT_TRUE (hub.pads.isHeld (1));
    EXPECT_EQ (changes.flush(), 1);
    live.onSoundPad (1, true);                // already held: not restarted, not announced
    EXPECT_EQ (changes.flush(), 1);
    EXPECT_EQ (live.soundPadHeld (1), std::optional<bool> (true));
    live.onSoundPad (1, false);
    EXPECT_FALSE (hub.pads.isHeld (1));
    EXPECT_EQ (changes.flush(), 2);
    live.onSoundPad (1, false);               // not held: nothing
    EXPECT_EQ (changes.flush(), 2);

    // A pad without a sound: nothing sounds, but the strip is still told.
    ASSERT_TRUE (hub.pads.setBuffer ({}, 3));
    live.onSoundPad (3, true);
    EXPECT_FALSE (hub.pads.isHeld (3));
    EXPECT_EQ (changes.flush(), 3);

    for (int pad : { -1, 6, 99 })
    {
        live.onSoundPad (pad, true);
        EXPECT_EQ (live.soundPadHeld (pad), std::optional<bool> (false));
    }
    EXPECT_EQ (changes.flush(), 3);
    rig.app->engine.getDeviceManager().closeAudioDevice();
}

TEST (PerformanceHub, RestoresPadsAndLevelFromTheSettings)
{
    ScreenRig rig;
    auto* settings = rig.app->settings();
    const juce::String six = R"([{"builtIn":"siren","file":"","name":"One"},{"builtIn":"","file":"","name":"Two"},)"
                             R"({"builtIn":"boom","file":"","name":"Three"},{"builtIn":"laser","file":"","name":"Four"},)"
                             R"({"builtIn":"riser","file":"","name":"Five"},{"builtIn":"airHorn","file":"","name":"Six"}])";
    struct Case
    {
        const char* name;
        juce::String pads;
        double level;
        juce::String firstName;
        float padLevel;
    };
    const Case cases[] = {
        { "six elements", six, 1.4, "One", 1.0f },
        { "five elements: defaults", R"([{},{},{},{},{}])", 0.5, "Air horn", 0.5f },
        { "seven elements: defaults", R"([{},{},{},{},{},{},{}])", 0.5, "Air horn", 0.5f },
        { "not JSON: defaults", "[{", 0.5, "Air horn", 0.5f },
        { "nested too deep: defaults", juce::String::repeatedString ("[", 5000), 0.5, "Air horn", 0.5f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        rig.app->engine.getDeviceManager().closeAudioDevice();
        rig.screen.reset();
        settings->setValue ("soundPads", c.pads);
        settings->setValue ("soundPadLevel", c.level);
        rig.makeScreen();
        auto& hub = *rig.screen->hub;
        EXPECT_EQ (hub.bank.slot (0).name, c.firstName);
        EXPECT_DOUBLE_EQ (hub.bank.getLevel(), c.level);
        EXPECT_FLOAT_EQ (hub.pads.level.load(), c.padLevel);
    }
}

TEST (PerformanceHub, WaitingErrorsAreShownOnceSoundPadFirst)
{
    ScreenRig rig;
    auto& hub = *rig.screen->hub;
    WarningCapture warnings;
    CapturedOutput output;
    hub.bank.lastError = "Couldn't use x.wav: That file couldn't be read as audio.";
    hub.host.lastError = "The plug-in failed.";
    hub.timerCallback();
    hub.timerCallback();
    const auto lines = output.lines();
    ASSERT_EQ (warnings.shown.size(), 2);
    EXPECT_EQ (warnings.shown[0], "Sound pad: Couldn't use x.wav: That file couldn't be read as audio.");
    EXPECT_EQ (warnings.shown[1], "Plug-in: The plug-in failed.");
    EXPECT_TRUE (lines.contains ("[tesk] plug-in error: The plug-in failed.")) << lines.joinIntoString ("\n");
    EXPECT_TRUE (hub.bank.lastError.isEmpty());
    EXPECT_TRUE (hub.host.lastError.isEmpty());
    rig.app->engine.getDeviceManager().closeAudioDevice();
}
