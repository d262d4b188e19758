// The usage events of the live controller as the statistics service sends
// them, seen by a local capture server: their names, their parameters, and
// that refused or undone actions send nothing.

#include "LiveTestSupport.h"

#include "support/AnalyticsCapture.h"

using namespace orvantis::test;

TEST (LiveStatistics, EveryLiveEventArrivesWithItsParameters)
{
    LiveRig rig (standardTracks());
    AnalyticsCapture capture;
    ASSERT_TRUE (capture.sync()) << "statistics are not being sent";
    const auto before = capture.events().size();

    auto& live = *rig.live;
    rig.put (0, "A120");
    rig.put (1, "T122");

    live.brake (0);                         // paused: nothing
    live.setCue (0);                        // set_cue
    live.sync (0);                          // deck_sync
    live.setSyncLock (0, false);            // already off: nothing
    live.setSyncLock (0, true);             // deck_sync, deck_sync_lock
    live.beatJump (0, 4);                   // beat_jump
    live.beatJump (0, 10000);               // outside the track: nothing
    live.loopIn (0);
    live.loopOut (0);                       // manual_loop (one beat)
    live.toggleEffect (0, Deck::reverb);    // deck_effect reverb
    live.toggleEffect (0, Deck::reverb);    // switched off: nothing
    live.toggleEffect (1, Deck::crush);     // deck_effect crush
    live.toggleEffect (1, Deck::none);      // no such effect: nothing
    live.togglePlay (0);
    rig.step (4096);
    live.playOnNextBeat (1, true);          // play_on_next bar
    live.playOnNextBeat (1, true);          // cancels: nothing
    live.playOnNextBeat (1, false);         // play_on_next beat
    for (int i = 0; i < 4; ++i)
        live.cycleFaderFX();                // fader_fx bass, vocal, drums; off sends nothing
    live.toggleTempoBlend();                // tempo_blend
    live.toggleTempoBlend();                // off: nothing
    live.brake (0);                         // deck_brake

    ASSERT_TRUE (capture.sync());
    const auto all = capture.events();
    ASSERT_GE (all.size(), before);
    const std::vector<AnalyticsCapture::Event> events (all.begin() + (std::ptrdiff_t) before, all.end());

    struct Expected
    {
        const char* name;
        const char* key;     // the one parameter of the caller's own, or null
        const char* value;
    };
    const Expected expected[] = {
        { "set_cue", nullptr, nullptr },
        { "deck_sync", nullptr, nullptr },
        { "deck_sync", nullptr, nullptr },
        { "deck_sync_lock", nullptr, nullptr },
        { "beat_jump", nullptr, nullptr },
        { "manual_loop", nullptr, nullptr },
        { "deck_effect", "effect", "reverb" },
        { "deck_effect", "effect", "crush" },
        { "play_on_next", "on", "bar" },
        { "play_on_next", "on", "beat" },
        { "fader_fx", "fx", "bass" },
        { "fader_fx", "fx", "vocal" },
        { "fader_fx", "fx", "drums" },
        { "tempo_blend", nullptr, nullptr },
        { "deck_brake", nullptr, nullptr },
    };

    juce::StringArray names;
    for (const auto& e : events)
        names.add (e.name);
    ASSERT_EQ (events.size(), std::size (expected)) << names.joinIntoString (", ");

    // The service adds its standard parameters (session, version, os, channel)
    // after the caller's own; the caller's come first.
    static const juce::StringArray standard { "session_id", "engagement_time_msec", "app_version", "os", "channel" };
    for (size_t i = 0; i < events.size(); ++i)
    {
        const auto& e = events[i];
        const auto& x = expected[i];
        SCOPED_TRACE (juce::String (x.name) + " #" + juce::String ((int) i));
        EXPECT_EQ (e.name, x.name);
        juce::StringArray own;
        if (auto* object = e.params.getDynamicObject())
            for (const auto& p : object->getProperties())
                if (! standard.contains (p.name.toString()))
                    own.add (p.name.toString());
        if (x.key == nullptr)
        {
            EXPECT_TRUE (own.isEmpty()) << own.joinIntoString (", ");
        }
        else
        {
            EXPECT_EQ (own, juce::StringArray (x.key));
            EXPECT_EQ (e.params[x.key].toString(), x.value);
        }
    }
}
