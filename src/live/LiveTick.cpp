// The live controller's periodic upkeep, run by its 16 ms timer.

#include "live/LiveDecks.h"

#include "engine/DeckEngine.h"
#include "live/LiveTime.h"

using namespace orvantis;

void LiveDecks::tick (double dt)
{
    const auto nowMs = now();

    for (int d = 0; d < 2; ++d)
    {
        auto& s = decks[(size_t) d];
        auto& D = engine.deck (d);
        const int o = 1 - d;

        // Read back what the audio thread did.
        s.position = D.position();
        s.meter = D.meter.load();
        s.playing = D.isPlaying();

        // An armed start ends once the deck plays, or when its leader stops.
        if (s.playArmed && (s.playing || ! engine.deck (o).isPlaying()))
            s.playArmed = false;

        if (s.playing)
            s.platterAngle += 200.0 * dt * D.tempo;

        auto& bend = jogBend[(size_t) d];
        if (bend.active && livetime::reached (nowMs, bend.releaseAt))
        {
            setRate (d, bend.baseRate);
            bend.active = false;
        }

        if (s.status.isNotEmpty() && livetime::elapsed (nowMs, s.statusTime) > 3000)
            s.status.clear();

        // A sync control held past 599 ms locks, once per press.
        if (syncPressTime[(size_t) d] != 0 && ! syncHoldLocked[(size_t) d] && ! s.syncLock
            && syncHeld[(size_t) d] && livetime::elapsed (nowMs, syncPressTime[(size_t) d]) > 599)
        {
            syncHoldLocked[(size_t) d] = true;
            setSyncLock (d, true);
        }

        auto& resync = resyncAt[(size_t) d];
        if (! s.syncLock)
        {
            resync = 0;
        }
        else if (resync != 0 && ! autoMix && (resync == 1 || livetime::reached (nowMs, resync)))
        {
            // Due: re-align the beat phase once both decks play; until then it waits.
            if (D.isPlaying() && engine.deck (o).isPlaying())
            {
                resync = 0;
                if (const auto r = engine.sync (d, o, s.pitchRange))
                    s.pitch = (r->rate - 1.0) * 100.0;
            }
        }

        if (s.slipAnchor.active && ! s.loopStart)
            s.slipAnchor.active = false;
    }

    // After a tempo-blend move the deck on the far side of the crossfader
    // follows the phase of the deck the crossfader favours.
    if (blendAlignAt != 0 && livetime::reached (nowMs, blendAlignAt))
    {
        blendAlignAt = 0;
        if (engine.deck (0).isPlaying() && engine.deck (1).isPlaying())
        {
            const int follower = crossfader < 0.0 ? 1 : 0;
            if (const auto r = engine.sync (follower, 1 - follower, 1000.0))
                decks[(size_t) follower].pitch = (r->rate - 1.0) * 100.0;
        }
    }
}
