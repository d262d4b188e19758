#pragma once

#include "engine/Looper.h"
#include "engine/LooperRecording.h"
#include "engine/SoundPadBank.h"
#include "engine/SoundPads.h"

#include <memory>

class DeckEngine;

namespace tesk
{

/** The performance hub's audio side: the six sound pads, their bank and the
    master looper, wired into the deck engine the way the hub owns them.

    Building it makes the pads (at the device's rate, 44100 without one, level
    0.8) and loads the bank from the settings, makes the looper, adds the pads
    and then the looper to the engine's auxiliary sources and installs the
    looper's master tap. Replaced sounds, captures and loops go to the engine's
    late release, so nothing a stalled callback may still read is freed. A
    device restart at another rate rebuilds every pad sound at that rate on the
    message thread. Destroying it removes the tap, then the looper and the pads
    from the engine, which keeps them until no callback can be inside them.

    Message thread, except where a hook says otherwise. */
class HubAudio
{
public:
    HubAudio (DeckEngine& engine, juce::PropertiesFile& settings);
    ~HubAudio();

    SoundPads& getPads() noexcept { return *pads; }
    SoundPadBank& getBank() noexcept { return *bank; }
    Looper& getLooper() noexcept { return *looper; }

    /** The looper strip's record action: plans a recording of `bars` bars in time
        with the playing deck and arms the looper. False when no deck qualifies
        (show `looperNoDeckText`) or the loop would not fit in memory. */
    bool record (int bars);

    /** The live controller's pad hook: a press or release, then a change message
        of the bank so the strip redraws. Pads outside 0 … 5 are ignored. */
    void padEdge (int pad, bool down);

    /** The pad is held (false outside 0 … 5); MIDI lights ask this. */
    bool padHeld (int pad) const noexcept { return pads->isHeld (pad); }

    /** The audio device's current rate, 44100 without a device. */
    static double deviceRateOf (DeckEngine& engine);

private:
    void rateChanged (double rate);

    DeckEngine& engine;
    std::shared_ptr<SoundPads> pads;
    std::unique_ptr<SoundPadBank> bank;
    std::shared_ptr<Looper> looper;
    // Posted rate changes hold a weak reference: once the hub goes they do nothing.
    std::shared_ptr<HubAudio*> liveness;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HubAudio)
};

} // namespace tesk
