// The Live decks screen's keyboard shortcuts, checked on the live controller's
// and the engine's state after each key.

#include "ScreenRig.h"
#include "live/LiveLoadTestSupport.h"

using namespace orvantis::test;

namespace
{
using Mods = juce::ModifierKeys;

// An explicit text of 0 means the same as leaving it out: the key code then doubles as the text.
// So key ('F') carries the text "F", while key ('/', shift, '?') keeps the code of the slash key
// and the text a layout would type with it.
juce::KeyPress key (int code, int mods = 0, juce::juce_wchar text = 0)
{
    return juce::KeyPress (code, Mods (mods), text != 0 ? text : (juce::juce_wchar) code);
}

// The rig is a member, so every test gets its own library, engine and screen, and cues, mutes or
// loops left by one test can't reach the next.
struct Shortcuts : ::testing::Test
{
    ScreenRig rig { twoClickTracks() };

    // The assertions inside put() return only from put(), so a failed load of the first deck
    // doesn't stop the second. GoogleTest then skips the test body, because a fatal failure was
    // recorded during SetUp.
    void SetUp() override
    {
        // Both decks take the stems made for A120, which works because the two tracks are written
        // from the same click signal. All six kinds are needed, as the stem pad test toggles six
        // pads per deck.
        const auto stems = stemFiles (juce::File (rig.app->library.track ("A120")->path), sixKinds());
        rig.put (0, "A120", stems);
        rig.put (1, "B120", stems);
    }

    // Calls the handler directly, so no window or keyboard focus is needed. The result tells
    // whether the screen consumed the key; false lets JUCE offer it to the parent components.
    bool press (const juce::KeyPress& k) { return rig.screen->keyPressed (k); }
    // Toggles a deck only if it is playing, since togglePlay() would start a paused one.
    void pauseBoth()
    {
        for (int d = 0; d < 2; ++d)
            if (rig.deck (d).isPlaying())
                rig.live().togglePlay (d);
    }
};
} // namespace

// A false result alone would not prove that a key did nothing, so the test also checks that decks,
// cues, crossfader, overlay and mutes are untouched once all keys have been pressed.
TEST_F (Shortcuts, ModifiedKeysAreLeftToTheParents)
{
    struct Case { const char* name; juce::KeyPress k; };
    // The last four have no modifier: "5" and "6" on deck A and "-" and "=" on deck B sit where
    // stem pads five and six are. They act only with Shift, as hot cues stop at the fourth pad.
    const Case cases[] = {
        { "Ctrl+F", key ('F', Mods::ctrlModifier) },
        { "Alt+1", key ('1', Mods::altModifier) },
        { "Ctrl+Left", key (juce::KeyPress::leftKey, Mods::ctrlModifier, 0) },
        { "Ctrl+Shift+?", key ('/', Mods::ctrlModifier | Mods::shiftModifier, '?') },
        { "Shift+Space", key (juce::KeyPress::spaceKey, Mods::shiftModifier) },
        { "5", key ('5') }, { "6", key ('6') }, { "-", key ('-') }, { "=", key ('=') },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_FALSE (press (c.k));
    }
    EXPECT_FALSE (rig.deck (0).isPlaying());
    EXPECT_FALSE (rig.state (0).hotCues[0].has_value());
    EXPECT_FALSE (rig.state (1).hotCues[0].has_value());
    EXPECT_DOUBLE_EQ (rig.live().crossfader, 0.0);
    EXPECT_FALSE (rig.screen->shortcutsShown);
    for (int d = 0; d < 2; ++d)
        for (bool muted : rig.state (d).stemMutes)
            EXPECT_FALSE (muted);
}

TEST_F (Shortcuts, QuestionMarkAndEscapeDriveTheOverlay)
{
    auto& screen = *rig.screen;
    EXPECT_FALSE (press (key (juce::KeyPress::escapeKey))) << "Escape with the overlay hidden is passed on";

    EXPECT_TRUE (press (key ('/', Mods::shiftModifier, '?')));
    EXPECT_TRUE (screen.shortcutsShown);
    // Space has to be consumed and start deck A too, so the overlay can't be a modal layer that
    // swallows keys.
    EXPECT_TRUE (press (key (juce::KeyPress::spaceKey))) << "other keys keep working under the overlay";
    EXPECT_TRUE (rig.deck (0).isPlaying());
    EXPECT_TRUE (press (key (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (screen.shortcutsShown);

    // "?" is tested before anything else: even a key code that would act on a deck.
    EXPECT_TRUE (press (key ('C', Mods::shiftModifier, '?')));
    EXPECT_TRUE (screen.shortcutsShown);
    // A plain C on this device leaves a headphone message in the deck's status, so an empty status
    // shows that the key went to the overlay alone.
    EXPECT_TRUE (rig.state (0).status.isEmpty()) << "no headphone-cue attempt";
    EXPECT_TRUE (press (key ('/', Mods::shiftModifier, '?')));
    EXPECT_FALSE (screen.shortcutsShown);
}

TEST_F (Shortcuts, SpaceAndTheArrows)
{
    EXPECT_TRUE (press (key (juce::KeyPress::spaceKey)));
    EXPECT_TRUE (rig.deck (0).isPlaying());
    EXPECT_TRUE (rig.state (0).playing);
    EXPECT_TRUE (press (key (juce::KeyPress::spaceKey)));
    EXPECT_FALSE (rig.deck (0).isPlaying());
    EXPECT_FALSE (rig.deck (1).isPlaying());

    // Left and Right move the crossfader by 0.1 and stop at the ends: 0.95 + 0.1 would be 1.05 and
    // becomes 1.0. Shift doesn't change the step, and Down returns to the centre from either side.
    struct Step { const char* name; juce::KeyPress k; double from; double to; };
    const Step steps[] = {
        { "Right at 0.95", key (juce::KeyPress::rightKey, 0, 0), 0.95, 1.0 },
        { "Right at 1.0 stays", key (juce::KeyPress::rightKey, 0, 0), 1.0, 1.0 },
        { "Shift+Right", key (juce::KeyPress::rightKey, Mods::shiftModifier, 0), 0.2, 0.3 },
        { "Left", key (juce::KeyPress::leftKey, 0, 0), 0.0, -0.1 },
        { "Left at -0.95", key (juce::KeyPress::leftKey, 0, 0), -0.95, -1.0 },
        { "Down from 0.7", key (juce::KeyPress::downKey, 0, 0), 0.7, 0.0 },
        { "Down from -1", key (juce::KeyPress::downKey, 0, 0), -1.0, 0.0 },
    };
    for (auto& s : steps)
    {
        SCOPED_TRACE (s.name);
        // Each row sets its own start value, so the rows don't depend on their order.
        rig.live().setCrossfader (s.from);
        EXPECT_TRUE (press (s.k));
        // The tolerance absorbs floating-point rounding: 0.2 + 0.1 is not exactly 0.3 in a double.
        EXPECT_NEAR (rig.live().crossfader, s.to, 1e-12);
        EXPECT_NEAR (rig.app->engine.getCrossfader(), s.to, 1e-12) << "the engine got it too";
    }
}

TEST_F (Shortcuts, NumberRowHotCuesAndStemPads)
{
    // Hot cues: "1"-"4" deck A, "7", "8", "9", "0" deck B; an empty pad stores a cue.
    const char* rows[2] = { "1234", "7890" };
    for (int d = 0; d < 2; ++d)
        for (int i = 0; i < 4; ++i)
        {
            SCOPED_TRACE (juce::String::charToString ((juce::juce_wchar) rows[d][i]));
            // A different position per pad shows which press stored which cue: "3" on deck A must
            // hold 3.0 s, as i is 2 there.
            rig.deck (d).seek (1.0 + i);
            EXPECT_TRUE (press (key (rows[d][i])));
            ASSERT_TRUE (rig.state (d).hotCues[(size_t) i].has_value());
            EXPECT_NEAR (*rig.state (d).hotCues[(size_t) i], 1.0 + i, 0.01);
            // Checked in the first pass only. When deck B's turn comes, deck A's four pads are
            // already filled.
            if (d == 0)
            {
                EXPECT_FALSE (rig.state (1).hotCues[(size_t) i].has_value()) << "the other deck's pad stays empty";
            }
        }

    // Stem pads: the digits with Shift and the shifted characters toggle the same pad.
    struct Case { juce::KeyPress k; int deck; int pad; };
    std::vector<Case> cases;
    const char* digits[2] = { "123456", "7890-=" };
    const char* shifted[2] = { "!@#$%^", "&*()_+" };
    for (int d = 0; d < 2; ++d)
        for (int i = 0; i < 6; ++i)
        {
            // Three forms of the same press, for example code "1" with Shift and text "!", code
            // "!" with Shift, and code "!" without it. Twelve pads give 36 presses.
            cases.push_back ({ key (digits[d][i], Mods::shiftModifier, shifted[d][i]), d, i });
            cases.push_back ({ key (shifted[d][i], Mods::shiftModifier), d, i });
            cases.push_back ({ key (shifted[d][i]), d, i });   // layouts that report no Shift with it
        }
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.k.getTextDescription() + " code " + juce::String (c.k.getKeyCode()));
        // Copies taken before the press, because each pad is toggled three times and its expected
        // state is the opposite of the last one, not a fixed value.
        const auto before = rig.state (c.deck).stemMutes;
        const auto other = rig.state (1 - c.deck).stemMutes;
        EXPECT_TRUE (press (c.k));
        // Exactly one mute may change: the pad of this case flips and the other five keep their
        // value.
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ (rig.state (c.deck).stemMutes[(size_t) i], i == c.pad ? ! before[(size_t) i] : before[(size_t) i]) << i;
        EXPECT_EQ (rig.state (1 - c.deck).stemMutes, other);
    }
}

TEST_F (Shortcuts, LetterKeysInEitherCase)
{
    auto& live = rig.live();
    // Each case starts from both decks paused at 5 s and acts on the controller.
    struct Case
    {
        const char* name;
        juce::KeyPress k;
        std::function<void()> before;
        std::function<void()> check;
    };
    // References into the controller's deck states, so the checks captured below read the values
    // as they are after the key press.
    auto& a = rig.state (0);
    auto& b = rig.state (1);
    // Rows with a `before` step set up what the key needs. V arms deck A only while deck B plays,
    // and S has to bring a pitch of 3 back to 0 because both tracks run at 120 BPM.
    const Case cases[] = {
        { "F", key ('F'), {}, [&] { EXPECT_TRUE (rig.deck (0).isPlaying()); EXPECT_FALSE (rig.deck (1).isPlaying()); } },
        { "f", key ('f'), {}, [&] { EXPECT_TRUE (rig.deck (0).isPlaying()); } },
        { "Shift+F", key ('F', Mods::shiftModifier), {}, [&] { EXPECT_TRUE (rig.deck (0).isPlaying()); } },
        { "J", key ('J'), {}, [&] { EXPECT_TRUE (rig.deck (1).isPlaying()); EXPECT_FALSE (rig.deck (0).isPlaying()); } },
        { "D", key ('D'), [&] { live.togglePlay (0); },
          [&] { EXPECT_FALSE (rig.deck (0).isPlaying()); EXPECT_NEAR (rig.deck (0).position(), 0.0, 0.01); } },
        { "Shift+D", key ('D', Mods::shiftModifier), {},
          [&] { auto cue = rig.app->library.track ("A120")->cuePoint; ASSERT_TRUE (cue.has_value()); EXPECT_NEAR (*cue, 5.0, 0.01); } },
        { "k", key ('k'), [&] { live.togglePlay (1); }, [&] { EXPECT_FALSE (rig.deck (1).isPlaying()); } },
        { "Shift+K", key ('K', Mods::shiftModifier), {},
          [&] { EXPECT_TRUE (rig.app->library.track ("B120")->cuePoint.has_value()); EXPECT_FALSE (rig.app->library.track ("A120")->cuePoint.has_value()); } },
        { "S", key ('S'), [&] { live.setPitch (0, 3.0); }, [&] { EXPECT_TRUE (a.synced); EXPECT_NEAR (a.pitch, 0.0, 0.01); } },
        { "l", key ('l'), [&] { live.setPitch (1, -2.0); }, [&] { EXPECT_TRUE (b.synced); EXPECT_FALSE (b.syncLock); } },
        { "Shift+S on", key ('S', Mods::shiftModifier), {}, [&] { EXPECT_TRUE (a.syncLock); } },
        { "Shift+S off", key ('S', Mods::shiftModifier), [&] { live.setSyncLock (0, true); }, [&] { EXPECT_FALSE (a.syncLock); } },
        { "Shift+L", key ('L', Mods::shiftModifier), {}, [&] { EXPECT_TRUE (b.syncLock); EXPECT_FALSE (a.syncLock); } },
        { "V", key ('V'), [&] { live.togglePlay (1); }, [&] { EXPECT_TRUE (a.playArmed); EXPECT_FALSE (a.playArmedBar); } },
        { "Shift+V", key ('V', Mods::shiftModifier), [&] { live.togglePlay (1); }, [&] { EXPECT_TRUE (a.playArmed); EXPECT_TRUE (a.playArmedBar); } },
        { "m", key ('m'), [&] { live.togglePlay (0); }, [&] { EXPECT_TRUE (b.playArmed); EXPECT_FALSE (b.playArmedBar); } },
        { "Shift+M", key ('M', Mods::shiftModifier), [&] { live.togglePlay (0); }, [&] { EXPECT_TRUE (b.playArmedBar); } },
        { "G", key ('G'), {}, [&] { EXPECT_TRUE (a.loopStart.has_value()); EXPECT_EQ (a.loopBeats, std::optional<int> (4)); EXPECT_FALSE (b.loopStart); } },
        { "h", key ('h'), {}, [&] { EXPECT_EQ (b.loopBeats, std::optional<int> (4)); EXPECT_FALSE (a.loopStart); } },
        { "Z", key ('Z'), {}, [&] { EXPECT_NEAR (rig.deck (0).position(), 5.0 - 0.144, 0.001); } },
        { "x", key ('x'), {}, [&] { EXPECT_NEAR (rig.deck (0).position(), 5.0 + 0.144, 0.001); } },
        { ",", key (','), {}, [&] { EXPECT_NEAR (rig.deck (1).position(), 5.0 - 0.144, 0.001); EXPECT_NEAR (rig.deck (0).position(), 5.0, 0.001); } },
        { ".", key ('.'), {}, [&] { EXPECT_NEAR (rig.deck (1).position(), 5.0 + 0.144, 0.001); } },
        // No headphone pair runs on the test device: the deck is told why.
        { "C", key ('C'), {}, [&] { EXPECT_TRUE (a.status.contains ("headphone")); EXPECT_TRUE (b.status.isEmpty()); } },
        { "/", key ('/'), {}, [&] { EXPECT_TRUE (b.status.contains ("headphone")); EXPECT_TRUE (a.status.isEmpty()); } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // F toggles, so a deck still playing from the "F" row would be stopped by the "f" row,
        // which expects it to play.
        pauseBoth();
        for (int d = 0; d < 2; ++d)
        {
            auto& s = rig.state (d);
            // Shift+S and Shift+L flip the lock, so it has to start off; the "Shift+S off" row
            // turns it on again in its own `before` step.
            live.setSyncLock (d, false);
            s.synced = false;
            s.playArmed = s.playArmedBar = false;
            // A loop left by the "G" row would break the "h" row, which expects none on deck A.
            // The controller ends it first, then the fields are cleared so that nothing of it
            // remains in the state.
            if (s.loopStart)
                live.leaveLoop (d);
            s.loopStart.reset();
            s.loopBeats.reset();
            // Without this the headphone message from the "C" row would still be on deck A when
            // the "/" row expects it empty.
            s.status.clear();
            // The start point for the nudge rows, which expect 5.0 s plus or minus 0.144, and for
            // Shift+D, which stores 5.0 s as the cue.
            rig.deck (d).seek (5.0);
            // Cue points live in the library track, not in the deck state. The one Shift+D stores
            // on A120 has to go before the Shift+K row checks that A120 has none, and D returns to
            // 0.0 only while no cue is set.
            if (auto* t = rig.app->library.track (s.trackId))
                t->cuePoint.reset();
        }
        // Most rows leave `before` empty, and calling an empty std::function throws.
        if (c.before)
            c.before();
        EXPECT_TRUE (press (c.k));
        // An ASSERT inside a check leaves only that lambda, so the remaining rows still run.
        c.check();
    }
}

TEST_F (Shortcuts, OtherKeysArePassedOn)
{
    // The 13 letters that the table of letter keys doesn't use, plus punctuation without a
    // shortcut. A new shortcut on one of them has to be taken out of this string.
    for (auto c : juce::String ("ABEINOPQRTUWY;'[]\\`"))
    {
        SCOPED_TRACE (juce::String::charToString (c));
        EXPECT_FALSE (press (key (c)));
        EXPECT_FALSE (press (key (c, Mods::shiftModifier)));
    }
    EXPECT_FALSE (press (key (juce::KeyPress::F1Key, 0, 0)));
    EXPECT_FALSE (press (key (juce::KeyPress::upKey, 0, 0)));
    EXPECT_FALSE (press (key (juce::KeyPress::returnKey, 0, 0)));
    EXPECT_FALSE (rig.deck (0).isPlaying());
    EXPECT_FALSE (rig.deck (1).isPlaying());
}
