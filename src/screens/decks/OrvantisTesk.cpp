/*
 * Builds the audio objects, plug-in host and strips of the Live decks screen, hooks them to the
 * decks and the Find music menu, and polls them from a timer. Strips and hooks reach back into the
 * hub, so the destructor detaches them before it drops the audio objects that `pads`, `bank` and
 * `looper` refer to. Pad changes go out through the bank's change message, while error texts wait
 * in `lastError` until a tick shows them. Downloads run on a pool thread and finish on the message
 * thread, where the `alive` token tells whether the hub still exists.
 */
#include "screens/decks/OrvantisTesk.h"

#include "app/AppState.h"
#include "engine/Deck.h"
#include "engine/LooperRecording.h"
#include "library/UserFolders.h"
#include "live/LiveDecks.h"
#include "online/OnlineMusic.h"
#include "screens/decks/LiveDecksScreen.h"
#include "screens/decks/LooperStrip.h"
#include "screens/decks/PluginSlot.h"
#include "screens/decks/SoundPadStrip.h"
#include "screens/findmusic/FindMusicResults.h"

#include "platform/ThreadPools.h"
#include <cstdio>
#include <exception>

namespace
{
// Set by the constructor and cleared by the destructor; a plain pointer without a lock, so it is
// for the message thread.
OrvantisTesk* currentHub = nullptr;

void log (const juce::String& text)
{
    // Flushed after each line so that output sent to a pipe or file appears at once.
    std::printf ("[tesk] %s\n", text.toRawUTF8());
    std::fflush (stdout);
}

bool validPad (int pad) noexcept { return pad >= 0 && pad < tesk::SoundPads::numPads; }
} // namespace

std::function<void (const juce::String&, const juce::String&)> OrvantisTesk::warningPresenter;

OrvantisTesk* OrvantisTesk::current() noexcept { return currentHub; }

//==============================================================================
OrvantisTesk::OrvantisTesk (AppState& appState, LiveDecks& liveDecks, LiveDecksScreen& liveScreen)
    : app (appState),
      decks (liveDecks),
      audio (std::make_unique<tesk::HubAudio> (appState.engine, *appState.settings())),
      pads (audio->getPads()),
      bank (audio->getBank()),
      looper (audio->getLooper()),
      host (appState.engine, *appState.settings()),
      screen (liveScreen)
{
    JUCE_ASSERT_MESSAGE_THREAD
    currentHub = this;

    // The pointer is noted before ownership moves to the screen. `padStrip` is a weak reference,
    // so it turns null when the screen deletes the strip.
    auto padStripOwned = std::make_unique<TeskUI::SoundPadStrip> (*this);
    padStrip = padStripOwned.get();
    screen.setSoundPadStrip (std::move (padStripOwned));

    for (int d = 0; d < 2; ++d)
    {
        auto slot = std::make_unique<TeskUI::PluginSlot> (*this, d);
        slots[(size_t) d] = slot.get();
        screen.deckPanels[(size_t) d]->setPluginSlot (std::move (slot));
    }

    auto looperStripOwned = std::make_unique<TeskUI::LooperStrip> (*this);
    looperStrip = looperStripOwned.get();
    screen.mixer.setLooperSlot (std::move (looperStripOwned));

    decks.onSoundPad = [this] (int pad, bool down) { padEdge (pad, down); };
    // The optional is always filled: a pad number out of range answers false, not "no value".
    decks.soundPadHeld = [this] (int pad) -> std::optional<bool> { return validPad (pad) && pads.isHeld (pad); };

    // The results list of the Find music view offers the pads only while a hub lives.
    FindMusicResults::padMenu = [] (const orvantis::OnlineTrack& result, std::function<void()> onStarted,
                                    std::function<void (const juce::String&)> onFinished)
    {
        // Looks the hub up at the moment of the call instead of capturing `this`, so a call
        // without a hub does nothing.
        if (auto* hub = OrvantisTesk::current())
            hub->showPadMenu (result, std::move (onStarted), std::move (onFinished));
    };

    host.restore();
    // Restoring comes first, and a scan already under way is not started a second time.
    if (! host.isScanning())
        host.refresh();

    // Started last, so the first tick finds the strips, hooks and host in place. 33 ms gives about
    // 30 ticks a second.
    startTimer (33);
}

OrvantisTesk::~OrvantisTesk()
{
    JUCE_ASSERT_MESSAGE_THREAD
    stopTimer();
    // Dropping the token (not just clearing it) is what cancels a running
    // download: its cancel condition is the token's expiry. Without that the
    // wait below would end in the pool killing its thread mid-transfer.
    *alive = false;
    // The lambdas hold only weak pointers, so dropping this reference expires the token for the
    // download job and for callbacks already posted.
    alive.reset();
    orvantis::stopAllJobs (padDownloads, "sound pads");

    host.save (0);
    host.save (1);
    if (auto* settings = app.settings())
        settings->saveIfNeeded();

    // Runs while `audio` still exists, because `pads` and `bank` are references into it.
    for (int pad = 0; pad < tesk::SoundPads::numPads; ++pad)
    {
        if (pads.isHeld (pad))
        {
            pads.release (pad);
            bank.sendChangeMessage();
        }
    }

    // These functions capture `this` or lead to the hub, and their holders can outlive it, so they
    // are emptied here.
    decks.onSoundPad = nullptr;
    decks.soundPadHeld = nullptr;
    FindMusicResults::padMenu = nullptr;

    // The strips were built with a reference to this hub, so they leave the screen before the
    // audio objects go.
    screen.setSoundPadStrip (nullptr);
    for (auto& panel : screen.deckPanels)
        panel->setPluginSlot (nullptr);
    screen.mixer.setLooperSlot (nullptr);

    // Removes the master tap, then the looper and the pads from the engine;
    // what a stalled callback may still hold goes to the engine's late release.
    audio.reset();

    // Compared first, so that a hub built later would not lose its registration when this one
    // goes.
    if (currentHub == this)
        currentHub = nullptr;
}

//==============================================================================
void OrvantisTesk::timerCallback()
{
    // Updated before the looper strip refreshes below, so the strip shows this tick's state.
    looper.update();

    // The cast gives null once the strip has been deleted, and the block is then skipped.
    if (auto* strip = dynamic_cast<TeskUI::SoundPadStrip*> (padStrip.get()))
    {
        bool changed = false;
        for (int pad = 0; pad < tesk::SoundPads::numPads; ++pad)
        {
            const bool held = pads.isHeld (pad);
            // Pads can change from a controller, a script or the strip itself, so the state is
            // compared with what was last seen. One repaint covers several changes in a tick, and
            // none happens when nothing changed.
            if (strip->lastHeld[(size_t) pad] != held)
            {
                strip->lastHeld[(size_t) pad] = held;
                changed = true;
            }
        }
        if (changed)
            strip->repaint();
    }

    if (auto* strip = dynamic_cast<TeskUI::LooperStrip*> (looperStrip.get()))
        strip->refresh();

    // Clearing each text is what keeps the next tick from showing it again.
    if (bank.lastError.isNotEmpty())
    {
        // Copied first, since clearing the member would empty the text before it is shown.
        const auto text = bank.lastError;
        bank.lastError.clear();
        showWarning ("Sound pad", text);
    }
    if (host.lastError.isNotEmpty())
    {
        const auto text = host.lastError;
        host.lastError.clear();
        log ("plug-in error: " + text);
        showWarning ("Plug-in", text);
    }

    runDemoHooks();
}

void OrvantisTesk::showWarning (const juce::String& title, const juce::String& text)
{
    if (warningPresenter)
        warningPresenter (title, text);
    else
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, text);
}

//==============================================================================
void OrvantisTesk::looperRecord()
{
    // Takes one snapshot of both decks, so that the check here and the plan below work from the
    // same values.
    std::array<tesk::LooperDeckState, 2> states;
    bool anyCandidate = false;
    for (int d = 0; d < 2; ++d)
    {
        auto& deck = app.engine.deck (d);
        auto& s = states[(size_t) d];
        s.playing = deck.isPlaying();
        s.grid = deck.grid;
        // The clock is read just for a deck that plays and has a beat grid; otherwise it stays
        // empty.
        if (s.playing && s.grid.has_value())
        {
            s.clock = deck.renderClock();
            anyCandidate = true;
        }
    }

    const auto qualifies = [&] (int d) { return states[(size_t) d].playing && states[(size_t) d].grid.has_value(); };
    // With two qualifying decks the crossfader decides: 0.3 picks deck 1, while 0.0 or -0.3 picks
    // deck 0. With one, that deck is chosen. With none this yields 1, which the `anyCandidate`
    // test below rejects.
    const int chosen = qualifies (0) && qualifies (1) ? (decks.crossfader > 0.0 ? 1 : 0) : (qualifies (0) ? 0 : 1);
    if (! anyCandidate || ! states[(size_t) chosen].clock.has_value())
    {
        AppState::showError (tesk::looperNoDeckText);
        return;
    }

    // An empty plan here means a tempo of zero or less: nothing to follow,
    // and nothing the user could do about it, so no message.
    const auto plan = tesk::planLooperRecording (states, decks.crossfader, tesk::HubAudio::deviceRateOf (app.engine),
                                                 looperBars);
    if (! plan.has_value())
        return;
    looper.arm (plan->bars, plan->startSample, plan->loopSeconds);
}

void OrvantisTesk::padEdge (int pad, bool down)
{
    // Drops repeated edges: a second press of a held pad or a release of an idle one changes
    // nothing and sends no message.
    if (! validPad (pad) || pads.isHeld (pad) == down)
        return;
    if (down)
    {
        // An empty pad is not pressed, so it stays unheld and its later release ends at the check
        // above.
        if (pads.hasSound (pad))
            pads.press (pad);
    }
    else
    {
        pads.release (pad);
    }
    bank.sendChangeMessage();
}

juce::String OrvantisTesk::padsDescription()
{
    juce::StringArray held, names;
    for (int pad = 0; pad < tesk::SoundPads::numPads; ++pad)
    {
        held.add (pads.isHeld (pad) ? "1" : "0");
        names.add (bank.slot (pad).name);
    }
    // Reads and zeroes the peak in one atomic step, so a peak written by the audio thread in
    // between is not lost. Each call therefore reports the peak since the previous call, whoever
    // made it.
    const auto peak = pads.peak.exchange (0.0f);
    return "held " + held.joinIntoString (",") + " peak " + juce::String (peak, 3) + " names "
           + names.joinIntoString ("/");
}

//==============================================================================
juce::File OrvantisTesk::soundPadsFolder()
{
    return orvantis::downloadsRoot().getParentDirectory().getChildFile ("Sound pads");
}

juce::StringArray OrvantisTesk::padMenuItems() const
{
    juce::StringArray items;
    // Pads count from 0 in code and from 1 on screen: index 2 reads "Pad 3".
    for (int pad = 0; pad < tesk::SoundPads::numPads; ++pad)
        items.add ("Pad " + juce::String (pad + 1) + ": replace " + bank.slot (pad).name);
    return items;
}

void OrvantisTesk::showPadMenu (const orvantis::OnlineTrack& result, std::function<void()> onStarted,
                                std::function<void (const juce::String&)> onFinished)
{
    juce::PopupMenu menu;
    const auto items = padMenuItems();
    // Item ids start at 1 because JUCE reports 0 for a menu closed without a choice. Id 3
    // therefore means pad index 2.
    for (int i = 0; i < items.size(); ++i)
        menu.addItem (i + 1, items[i]);
    // Returns at once and the choice arrives later, so the result and both callbacks are captured
    // by value and the token is checked first.
    menu.showMenuAsync (juce::PopupMenu::Options(),
                        [this, weak = std::weak_ptr<bool> (alive), result, onStarted, onFinished] (int chosen)
                        {
                            if (weak.lock() == nullptr || chosen < 1 || chosen > tesk::SoundPads::numPads)
                                return;
                            sendToPad (result, chosen - 1, onStarted, onFinished);
                        });
}

void OrvantisTesk::sendToPad (const orvantis::OnlineTrack& result, int pad, std::function<void()> onStarted,
                              std::function<void (const juce::String&)> onFinished)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (onStarted)
        onStarted();

    const auto folder = soundPadsFolder();
    // The job touches only its own copies; it reaches the hub through the
    // posted completion, which checks the token first.
    padDownloads.addJob ([this, result, pad, folder, onFinished, weak = std::weak_ptr<bool> (alive)]
    {
        juce::File file;
        juce::String error;
        try
        {
            // The download polls this condition, which turns true when the destructor drops the
            // token.
            file = orvantis::OnlineMusic::downloadTrack (result, folder, [weak] { return weak.expired(); });
        }
        catch (const orvantis::OnlineMusicError& e)
        {
            error = e.message();
        }
        catch (const std::exception& e)
        {
            // A pool thread must not let anything escape (std::terminate).
            error = juce::String::fromUTF8 (e.what());
        }
        // No exception and no file still counts as a failure, so the completion gets a text to
        // show.
        if (error.isEmpty() && file == juce::File())
            error = "Nothing was downloaded.";

        // The token is checked on the message thread, where the destructor also runs, so the hub
        // cannot go away between the check and the call.
        juce::MessageManager::callAsync ([this, weak, result, pad, file, error, onFinished]
        {
            if (weak.lock() == nullptr)
                return;
            completeSend (result, pad, file, error, onFinished);
        });
    });
}

// An empty `message` means success. A download error skips the bank entirely, so the pad keeps its
// sound.
void OrvantisTesk::completeSend (const orvantis::OnlineTrack& result, int pad, const juce::File& file,
                                 const juce::String& error, const std::function<void (const juce::String&)>& onFinished)
{
    juce::String message;
    if (error.isNotEmpty())
    {
        message = "Couldn't download " + result.title + ": " + error;
    }
    else if (bank.assignFile (file, pad))
    {
        // The assignment named the pad after the file; the title reads better.
        if (validPad (pad))
            bank.rename (pad, result.title);
    }
    else
    {
        message = bank.lastError;
        if (message.isEmpty())
            message = "Couldn't use " + file.getFileName() + ".";
        // Reported through onFinished: the hub's own alert must not repeat it.
        bank.lastError.clear();
    }

    log ("send to pad " + juce::String (pad + 1) + ": " + (message.isNotEmpty() ? message : file.getFullPathName())
         + " as \"" + bank.slot (pad).name + "\"");

    if (onFinished)
        onFinished (message);
}
