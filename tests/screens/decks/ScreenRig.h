#pragma once

// The Live decks screen over a library.json fixture, its engine on a stepping
// test device, its controller on a clock the test moves by hand and MIDI from
// a scripted backend with no devices.

#include "engine/Looper.h"
#include "live/LiveTestSupport.h"
#include "screens/decks/LiveDecksScreen.h"
#include "support/AppStateDevices.h"
#include "support/Pictures.h"
#include "ui/Theme.h"

#include <memory>

namespace orvantis::test
{

struct ScreenRig
{
    explicit ScreenRig (const std::vector<TrackSpec>& tracks = {}, double deviceRate = 44100.0)
        : env ("ORVANTIS_DATA", data.folder().getFullPathName())
    {
        writeLibrary (data.folder(), tracks);
        app = std::make_unique<AppState> (appStateDevices());
        juce::String error;
        device = useTestDevice (app->engine.getDeviceManager(), deviceRate, 8192, juce::BigInteger (3), 2, &error);
        EXPECT_NE (device, nullptr) << error;
        makeScreen();
    }

    ~ScreenRig()
    {
        // Close the device first: with a stepping device "running" but idle, the
        // hub's and the preview player's releases would each wait 300 ms for
        // callbacks that never come.
        app->engine.getDeviceManager().closeAudioDevice();
        screen.reset();
        app.reset();
    }

    void makeScreen()
    {
        screen.reset();
        screen = std::make_unique<LiveDecksScreen> (*app, LiveDecks::Clock { [this] { return nowMs; },
                                                                            [this] { return hiResMs; } },
                                                    midi);
    }

    LiveDecks& live() { return screen->decks; }
    Deck& deck (int d) { return app->engine.deck (d); }
    DeckState& state (int d) { return screen->decks.decks[(size_t) d]; }

    /** Puts a library track on a deck as a load leaves it, waiting until it is decoded. */
    void put (int d, const juce::String& id, const std::vector<orvantis::StemFile>& stems = {})
    {
        auto* t = app->library.track (id);
        ASSERT_NE (t, nullptr) << id;
        state (d).trackId = id;
        deck (d).load (juce::File (t->path), stems, t->grid());
        ASSERT_TRUE (LiveRig::waitDecoded (deck (d))) << id;
    }

    ScopedTempFolder data;
    ScopedEnv env;
    std::unique_ptr<AppState> app;
    TestAudioDevice* device = nullptr;
    std::uint32_t nowMs = 1000000;
    double hiResMs = 5000000.0;
    std::shared_ptr<TestMidiBackend> midi = std::make_shared<TestMidiBackend>();
    std::unique_ptr<LiveDecksScreen> screen;
};

/** HOME on a temp folder whose music folder is "Musik", so a set recording
    stays inside it. */
struct MusicHome
{
    MusicHome()
    {
        (home / ".config").createDirectory();
        (home / ".config/user-dirs.dirs").replaceWithText ("XDG_MUSIC_DIR=\"$HOME/Musik\"\n");
        (home / "Musik").createDirectory();
    }
    ScopedTempFolder home { "orvantis-home" };
    ScopedEnv env { "HOME", home.folder().getFullPathName() };
};

/** Two analysed 120 BPM click tracks, "A120" and "B120", 20 s long. */
inline std::vector<TrackSpec> twoClickTracks()
{
    const auto clicks = clickTrack (120, 20);
    std::vector<TrackSpec> v;
    for (auto id : { "A120", "B120" })
    {
        TrackSpec s;
        s.id = id;
        s.file = clicks;
        s.bpm = 120.0;
        s.duration = 20.0;
        v.push_back (s);
    }
    return v;
}

/** A main-window stand-in: the chassis background the root component paints. */
struct ChassisWindow : juce::Component
{
    void paint (juce::Graphics& g) override
    {
        g.setGradientFill (juce::ColourGradient (Theme::chassisLight, 0, 0, Theme::chassisDark, 0, (float) getHeight(), false));
        g.fillAll();
    }
};

/** The screen filling a chassis window of that size, saved to the gallery. */
inline juce::Image shootInChassis (juce::Component& screen, int w, int h, const juce::String& name)
{
    ChassisWindow window;
    window.setSize (w, h);
    window.addAndMakeVisible (screen);
    screen.setBounds (window.getLocalBounds());
    const auto image = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
    window.removeChildComponent (&screen);
    EXPECT_TRUE (savePicture (image, name));
    return image;
}

/** A finished loop of `frames` frames, recorded through the looper's tap. */
inline void recordFinishedLoop (tesk::Looper& looper, int frames)
{
    ASSERT_TRUE (looper.arm (1, 0, frames / looper.getSampleRate()));
    juce::AudioBuffer<float> block (2, frames);
    block.clear();
    looper.tap (block, 0);
    looper.update();
    ASSERT_EQ (looper.getState(), tesk::Looper::State::playing);
}

} // namespace orvantis::test
