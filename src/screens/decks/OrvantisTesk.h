#pragma once

#include "engine/HubAudio.h"
#include "engine/plugins/PluginHost.h"
#include "online/OnlineTrack.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

class AppState;
class LiveDecks;
class LiveDecksScreen;

/** The performance hub of the Live decks screen: six hold-to-play sound pads,
    a master looper that records bars of the master in time with the playing
    deck, one effect insert slot per deck and sending an online sound to a pad.

    It owns the audio objects (through `tesk::HubAudio`, which wires the pads,
    the looper and the looper's master tap into the engine) and the plug-in
    host, builds the sound pad strip, the two plug-in slot strips and the
    looper strip into the screen's places and keeps them current from a 33 ms
    timer. The screen builds it last and destroys it first.

    Threads: everything here runs on the message thread. The audio thread only
    reaches the pads, the looper and the master tap, through their atomics;
    send-to-pad downloads run on the one-thread pool `padDownloads` and come
    back through posted callbacks that hold a weak reference to `alive`. */
class OrvantisTesk : private juce::Timer
{
public:
    /** Builds everything in the order the engine needs: audio, host, pool, the
        strips in their places, the pad hooks, the restored plug-in slots and a
        first plug-in scan; then starts the timer. */
    OrvantisTesk (AppState& app, LiveDecks& decks, LiveDecksScreen& screen);
    /** Stops the timer and the downloads, saves the slots, releases held pads,
        empties the screen's places (leaving them empty) and takes the audio
        objects out of the engine. */
    ~OrvantisTesk() override;

    /** The live hub, null while no Live decks screen exists. Message thread. */
    static OrvantisTesk* current() noexcept;

    // message thread -------------------------------------------------------------
    /** Arms the looper for `looperBars` bars from the next beat of the deck that
        sets the tempo; shows `tesk::looperNoDeckText` when no deck qualifies. */
    void looperRecord();

    /** A pad press or release from a controller or a script: a press starts a
        pad that is not held (when it has a sound), a release lets a held pad
        go; either is announced through the bank's change message. */
    void padEdge (int pad, bool down);

    /** Offers the six pads for a catalogue result ("Pad N: replace <name>"). */
    void showPadMenu (const orvantis::OnlineTrack& result, std::function<void()> onStarted,
                      std::function<void (const juce::String&)> onFinished);
    /** The items of that menu, in order. */
    juce::StringArray padMenuItems() const;

    /** Downloads a result into the "Sound pads" folder beside the downloads
        folder and puts it on a pad, named after its title. `onStarted` runs at
        once; `onFinished` later, once, with an empty text on success or the
        message to show, unless the hub is gone by then. */
    void sendToPad (const orvantis::OnlineTrack& result, int pad, std::function<void()> onStarted,
                    std::function<void (const juce::String&)> onFinished);

    /** Where sent sounds go: the "Sound pads" sibling of the downloads folder. */
    static juce::File soundPadsFolder();

    /** "held 0,0,1,0,0,0 peak 0.512 names Air horn/…"; reading the peak resets it. */
    juce::String padsDescription();

    /** One step of the scripted demonstration (ORVANTIS_DEMO_PAD_FILE and the
        rest); run at the end of every timer tick. */
    void runDemoHooks();

    /** One timer tick: the looper, the strips, waiting errors, the demo hooks. */
    void timerCallback() override;

    /** Shows a warning box ("Sound pad", "Plug-in"); tests replace it to read the
        title and text. Empty: an asynchronous alert window. */
    static std::function<void (const juce::String& title, const juce::String& text)> warningPresenter;

    //==========================================================================
    AppState& app;
    LiveDecks& decks;
private:
    std::unique_ptr<tesk::HubAudio> audio;
public:
    tesk::SoundPads& pads;
    SoundPadBank& bank;
    tesk::Looper& looper;
    PluginHost host;
    int looperBars = 4;
    LiveDecksScreen& screen;
    juce::ThreadPool padDownloads { 1 };
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    /** The strips this hub built; the screen and its panels own them. */
    juce::WeakReference<juce::Component> padStrip, looperStrip;
    std::array<juce::WeakReference<juce::Component>, 2> slots;

private:
    void showWarning (const juce::String& title, const juce::String& text);
    void completeSend (const orvantis::OnlineTrack& result, int pad, const juce::File& file,
                       const juce::String& error, const std::function<void (const juce::String&)>& onFinished);
    void startDemo (double now);
    void demoSendToPad (int pad, const juce::String& query);
    void demoScanFinished (juce::String wanted);
    void demoStatusLine (double now);

    // The scripted demonstration's state.
    int demoState = 0;           // 0 not started, -1 off, 1 per-tick hooks, 2 status log
    double demoStart = 0.0;
    double nextTime = 0.0;
    double logUntil = 0.0;
    double padHoldDone = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvantisTesk)
};
