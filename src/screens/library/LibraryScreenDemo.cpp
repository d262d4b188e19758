// The Library screen's scripted demonstration runs: ORVANTIS_DEMO_SELECT,
// _PREVIEW, _INFO, _ADD_TO_MIX and _SWITCH act once the library is idle and
// print "[library]" lines for the scripts that watch them.

#include "screens/library/LibraryScreen.h"

#include <cstdio>

namespace
{
juce::String env (const char* name)
{
    return juce::SystemStats::getEnvironmentVariable (name, {});
}
} // namespace

void LibraryScreen::runDemoHooks()
{
    // Cleared before the actions, so that a change message they cause cannot run them a second
    // time.
    demoPending = false;

    if (const auto select = env ("ORVANTIS_DEMO_SELECT"); select.isNotEmpty())
    {
        // Lenient: leading digits count, text without digits is 0.
        const int n = select.getIntValue();
        const int shown = panel.table.rowIds().size();
        // Both ends of the range are included: 5 asked for with 3 rows shown selects rows 0 to 2,
        // and 2 asked for selects rows 0 and 1.
        if (n > 0 && shown > 0)
            panel.table.list().selectRangeOfRows (0, juce::jmin (n, shown) - 1);
    }

    if (const auto text = env ("ORVANTIS_DEMO_PREVIEW"); text.isNotEmpty())
        if (const auto* t = firstTrackTitled (text); t != nullptr && juce::File::isAbsolutePath (t->path))
            app.preview.play (t->id, juce::File (t->path), 0.3);

    if (const auto text = env ("ORVANTIS_DEMO_INFO"); text.isNotEmpty())
        if (const auto* t = firstTrackTitled (text))
            showInfo (juce::String (t->id));

    if (const auto text = env ("ORVANTIS_DEMO_ADD_TO_MIX"); text.isNotEmpty())
        demoAddToMix (text);

    if (const auto value = env ("ORVANTIS_DEMO_SWITCH"); value.isNotEmpty())
        demoSwitch (value);
}

const orvantis::Track* LibraryScreen::firstTrackTitled (const juce::String& text) const
{
    // Searches in library order, not in the table's sort order, and matches parts of words:
    // "house" finds "Warehouse". The pointer returned leads into library.tracks and holds only
    // until that container changes.
    for (const auto& t : app.library.tracks)
        if (t.title.containsIgnoreCase (text))
            return &t;
    return nullptr;
}

void LibraryScreen::demoAddToMix (const juce::String& text)
{
    auto& library = app.library;
    // Without a mix nothing is added and no line is printed, so a script waiting for one sees
    // none.
    if (library.mixes.empty())
        return;
    const auto* found = firstTrackTitled (text);
    if (found == nullptr)
        return;

    // By id from here on: no record pointer is kept across the append.
    const juce::String trackId = found->id;
    const juce::String mixId = library.mixes.front().id;
    library.addToMix (mixId, { trackId });

    // Both records are looked up afresh after the append, so the count printed below includes the
    // new entry.
    const auto* t = library.track (trackId);
    const auto* m = library.mix (mixId);
    if (t == nullptr || m == nullptr)
        return;
    // "ready" is tested first; a track still waiting in the queue is reported as "splitting", like
    // the one being worked on.
    const char* stems = t->stemStatus == orvantis::StemStatus::ready ? "ready"
                        : (t->stemStatus == orvantis::StemStatus::splitting || app.stems.isQueued (trackId)) ? "splitting"
                                                                                                               : "not split";
    std::printf ("[library] added \"%s\" to %s (%d tracks); stems %s\n", t->title.toRawUTF8(), m->name.toRawUTF8(),
                 (int) m->entries.size(), stems);
    // Output to a pipe is buffered, so without the flush a watching script would get the line
    // late.
    std::fflush (stdout);
}

void LibraryScreen::demoSwitch (const juce::String& value)
{
    // The screen may be gone when the delay ends, hence the SafePointer; value is copied into the
    // lambda for the same reason.
    juce::Component::SafePointer<LibraryScreen> self (this);
    juce::Timer::callAfterDelay (demoSwitchDelayMs, [self, value]
    {
        if (self == nullptr)
            return;
        // Taken before the switch, and self is not used after it, so the second line can be
        // printed even if setScreen() destroys this screen.
        auto& app = self->app;
        std::printf ("[library] before switch: preview playing %d\n", app.preview.getTransport().isPlaying() ? 1 : 0);
        // Only the exact text "decks" leads to the live decks; any other value, "Decks" included,
        // opens the Mix editor. The lines before and after show whether the preview went on
        // playing.
        app.setScreen (value == "decks" ? Screen::LiveDecks : Screen::MixEditor);
        std::printf ("[library] after switch to %s: preview playing %d\n", value.toRawUTF8(),
                     app.preview.getTransport().isPlaying() ? 1 : 0);
        std::fflush (stdout);
    });
}
