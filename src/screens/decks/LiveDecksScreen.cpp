/*
 * Wires two deck panels, a mixer, a waveform strip and a side panel to one live controller, then
 * refreshes them from a 16 ms timer and fits them to the window in resized(). The deck panels and
 * mixer keep fixed coordinates inside one area, so a new window size changes just that area's
 * transform. Delayed, posted and modal callbacks hold a SafePointer, because they can run after
 * the screen is gone. When a recording ends, the controller's callback opens a sheet whose result
 * can turn the tracklist into a library mix and switch the application to the mix editor.
 */
#include "screens/decks/LiveDecksScreen.h"

#include "engine/DeckEngine.h"
#include "live/AudioSettings.h"
#include "live/MidiSettings.h"
#include "platform/Opener.h"
#include "screens/decks/OrvantisTesk.h"
#include "screens/decks/Placeholders.h"

#include <cmath>
#include <cstdio>

namespace
{
constexpr int deckAreaWidth = 1240;
constexpr int deckAreaHeight = 610;
constexpr int sidePanelWidth = 270;
// At exactly 1334 the wide layout applies: the content gets 1334 - 280 = 1054 px, a deck scale of
// 0.85. One pixel less and the side panel becomes an overlay.
constexpr int narrowBelow = 1334;

juce::String environment (const char* name)
{
    return juce::SystemStats::getEnvironmentVariable (name, {});
}
} // namespace

//==============================================================================
LiveDecksScreen::LiveDecksScreen (AppState& app, LiveDecks::Clock clock,
                                  std::shared_ptr<orvantis::midi::Backend> midiBackend)
    : appState (app),
      decks (app, std::move (clock), std::move (midiBackend)),
      sidePanel (decks),
      waveforms (decks),
      mixer (decks)
{
    // The live controller's settings sections (adding again replaces in place).
    AudioSettings::registerSection();
    MidiSettings::registerSections();

    waveforms.setMouseCursor (juce::MouseCursor::DraggingHandCursor);

    decks.onRecordingChanged = [this] { showRecordingSaved(); };

    addAndMakeVisible (sidePanel);
    // Added hidden, because resized() decides its visibility from the window width.
    addChildComponent (sidePanelToggle);
    sidePanelToggle.setTooltip ("Show or hide the Mix and Library panel");
    sidePanelToggle.onClick = [this]
    {
        sidePanelOpen = ! sidePanelOpen;
        resized();
    };

    addAndMakeVisible (waveforms);
    // This already runs resized(), before the deck panels below exist, so resized() must not touch
    // them.
    setSoundPadStrip (std::make_unique<PadStripPlaceholder>());

    addAndMakeVisible (deckArea);
    for (int d = 0; d < 2; ++d)
    {
        deckPanels[(size_t) d] = std::make_unique<DeckPanel> (decks, d);
        deckArea.addAndMakeVisible (*deckPanels[(size_t) d]);
    }
    deckArea.addAndMakeVisible (mixer);
    // The three panels and two 10 px gaps fill the area exactly: 480 + 10 + 260 + 10 + 480 = 1240.
    // Changing one width means moving its neighbours or the area constants.
    deckPanels[0]->setBounds (0, 0, 480, deckAreaHeight);
    mixer.setBounds (490, 0, 260, deckAreaHeight);
    deckPanels[1]->setBounds (760, 0, 480, deckAreaHeight);
    deckArea.setBounds (0, 0, deckAreaWidth, deckAreaHeight);
    deckArea.setInterceptsMouseClicks (false, true);   // clicks reach the panels only
    setWantsKeyboardFocus (true);

    startTimer (16);

    loadFromEnvironment ("ORVANTIS_LOAD_A", 0);
    loadFromEnvironment ("ORVANTIS_LOAD_B", 1);
    if (environment ("ORVANTIS_SMOKE") == "1")
        scheduleSmoke();

    hub = std::make_unique<OrvantisTesk> (app, decks, *this);
}

LiveDecksScreen::~LiveDecksScreen()
{
    stopTimer();
    hub.reset();
    // The sheet's result handler reaches this screen through a safe pointer;
    // the sheet itself belongs to the desktop and goes with its modal state.
    if (auto* sheet = recordingSheet.getComponent())
        sheet->exitModalState (0);
    // The callback captures this screen, while the controller is a member that outlives the
    // destructor's body. Clearing it keeps a late notification from reaching a half-destroyed
    // screen.
    decks.onRecordingChanged = nullptr;
}

void LiveDecksScreen::loadFromEnvironment (const char* variable, int deck)
{
    const auto value = environment (variable);
    if (value.isEmpty())
        return;
    // A relative juce::File is an assertion and an unusable path: a relative
    // value is taken from the working folder, as a shell user would mean it.
    const auto file = juce::File::isAbsolutePath (value) ? juce::File (value)
                                                         : juce::File::getCurrentWorkingDirectory().getChildFile (value);
    decks.loadFile (file, deck);
}

//==============================================================================
void LiveDecksScreen::scheduleSmoke()
{
    // The delays add up: play at 2.5 s, sync at 2.8 s, the printed line at about 4.8 s. Each stage
    // tests the pointer again, as the screen may be deleted during any wait.
    juce::Component::SafePointer<LiveDecksScreen> safe (this);
    juce::Timer::callAfterDelay (2500, [safe]
    {
        if (safe == nullptr)
            return;
        safe->decks.togglePlay (0);
        safe->decks.togglePlay (1);
        juce::Timer::callAfterDelay (300, [safe]
        {
            if (safe == nullptr)
                return;
            safe->decks.sync (1);
            juce::Timer::callAfterDelay (2000, [safe]
            {
                if (safe == nullptr)
                    return;
                std::printf ("%s\n", safe->smokeLine().toRawUTF8());
                // Flushed at once, so that a process reading the output through a pipe need not
                // wait for the buffer to fill.
                std::fflush (stdout);
            });
        });
    });
}

juce::String LiveDecksScreen::smokeLine()
{
    auto& a = appState.engine.deck (0);
    auto& b = appState.engine.deck (1);
    // The tempo as played: 0.5 seconds per beat at rate 1.02 gives 60 / 0.5 * 1.02 = 122.4. A deck
    // without a grid, or with a beat length that is not positive, reports 0 and avoids the
    // division.
    const auto tempo = [] (Deck& deck)
    {
        if (! deck.grid)
            return 0.0;
        const auto spb = deck.grid->secondsPerBeatAt (deck.position());
        return spb > 0.0 ? 60.0 / spb * deck.rate.load() : 0.0;
    };
    char line[256];
    std::snprintf (line, sizeof (line), "SMOKE a=%.2fs playing=%d b=%.2fs rate=%.4f synced=%d bpmA=%.2f bpmB=%.2f",
                   a.position(), a.isPlaying() ? 1 : 0, b.position(), b.rate.load(), decks.decks[1].synced ? 1 : 0,
                   tempo (a), tempo (b));
    return line;
}

//==============================================================================
void LiveDecksScreen::mouseDown (const juce::MouseEvent&)
{
    // JUCE expects a component to be showing when it takes the focus. Clicks in the gaps between
    // the deck panels also arrive here, since the deck area passes them through.
    if (isShowing())
        grabKeyboardFocus();
}

void LiveDecksScreen::visibilityChanged()
{
    if (! isShowing())
        return;
    juce::Component::SafePointer<LiveDecksScreen> safe (this);
    // Taking the focus waits until the current message has been handled. By then the screen may be
    // hidden again or deleted, so both are checked once more.
    juce::MessageManager::callAsync ([safe]
    {
        if (safe != nullptr && safe->isShowing())
            safe->grabKeyboardFocus();
    });
}

void LiveDecksScreen::paint (juce::Graphics&)
{
}

//==============================================================================
void LiveDecksScreen::setSoundPadStrip (std::unique_ptr<juce::Component> strip)
{
    // The old strip has to leave the child list while it is still alive, as the assignment below
    // deletes it.
    if (soundPadSlot != nullptr)
        removeChildComponent (soundPadSlot.get());
    soundPadSlot = std::move (strip);
    if (soundPadSlot != nullptr)
        addAndMakeVisible (*soundPadSlot);
    resized();
}

void LiveDecksScreen::resized()
{
    const auto W = getWidth();
    const auto H = getHeight();

    narrow = W < narrowBelow;
    sidePanelToggle.setVisible (narrow);

    int x0 = 0, Wc = 0;
    // Limited to the window, so a window narrower than 270 px gets a panel of its own width.
    const auto panelWidth = juce::jmin (W, sidePanelWidth);
    if (! narrow)
    {
        sidePanel.setVisible (true);
        sidePanel.setBounds (0, 0, panelWidth, H);
        x0 = sidePanelWidth + 10;
        Wc = W - x0;
    }
    else
    {
        sidePanel.setVisible (sidePanelOpen);
        int toggleX = 0;
        if (sidePanelOpen)
        {
            sidePanel.setBounds (0, 0, panelWidth, H);
            sidePanel.toFront (false);
            // The button sits 6 px right of the open panel, at 276 for windows of 276 px and up.
            // In a smaller window the gap shrinks, and at 270 px or less it is gone.
            toggleX = panelWidth + juce::jmin (6, juce::jmin (W, 316) - panelWidth);
        }
        sidePanelToggle.setBounds (toggleX, 0, 34, juce::jmin (H, 110));
        sidePanelToggle.toFront (false);
        // An open panel lies over the content, which keeps its place.
        x0 = 46;
        // The 46 px margin holds the 34 px button and a 12 px gap, whether the panel is open or
        // not.
        Wc = juce::jmax (0, W - 46);
    }

    const auto padHeight = soundPadSlot != nullptr ? 54 : 0;
    const auto widthScale = (double) Wc / deckAreaWidth;
    // An estimate of the decks' height from the width alone, needed to see what is left for the
    // waveforms. 793 is 610 at the 1.3 limit used below.
    const auto deckHeight = widthScale > 1.3 ? 793 : (int) std::ceil (deckAreaHeight * widthScale);
    // The strip takes the spare height between 80 and 132 px, but never more than the window has.
    // With a sound-pad row and a 1520 x 800 window, the decks want 610, so the strip gets 800 - 54
    // - 20 - 610 = 116.
    const auto stripHeight = juce::jmin (juce::jlimit (80, 132, H - padHeight - 20 - deckHeight), H);
    waveforms.setBounds (x0, 0, Wc, stripHeight);

    auto y = stripHeight;
    // A gap shrinks to what is left, so y never passes H and the room for the decks cannot turn
    // negative.
    const auto gap = [&] { y += juce::jmin (10, H - y); };
    gap();
    if (soundPadSlot != nullptr)
    {
        const auto h = juce::jmin (54, H - y);
        soundPadSlot->setBounds (x0, y, Wc, h);
        y += h;
        gap();
    }

    const auto room = H - y;
    // The tighter of width and height decides, up to 1.3. In the 1520 x 800 example y is 190, the
    // room is 610 and the scale is exactly 1.
    const auto scale = juce::jmin ((double) Wc / deckAreaWidth, (double) room / deckAreaHeight, 1.3);
    deckScale = (float) juce::jmax (0.0, scale);
    // A zero scale has no inverse: with no room left the area is hidden instead.
    deckArea.setVisible (deckScale > 0.001f);
    // Scales first and then moves, so the offsets are in screen pixels and centre the picture in
    // the space left over.
    if (deckScale > 0.001f)
        deckArea.setTransform (juce::AffineTransform::scale (deckScale)
                                   .translated ((float) x0 + ((float) Wc - deckAreaWidth * deckScale) / 2.0f,
                                                (float) y + ((float) room - deckAreaHeight * deckScale) / 2.0f));
}

//==============================================================================
void LiveDecksScreen::timerCallback()
{
    // Counts while hidden too, so the number measures ticks since construction, not refreshes.
    ++tick;
    runDemoHooks();
    if (demoHooks)
        demoHooks();
    if (isShowing())
        refreshShown();
}

void LiveDecksScreen::refreshShown()
{
    waveforms.repaint();
    deckPanels[0]->refresh (tick);
    deckPanels[1]->refresh (tick);
    mixer.refresh (tick);
    sidePanel.followAutoMix();
    // About every 160 ms, for work that need not follow each frame.
    if (tick % 10 == 0)
        sidePanel.slowRefresh();
}

//==============================================================================
juce::String LiveDecksScreen::recordingSavedMessage (const juce::String& fileName, int numTracks)
{
    auto text = fileName + " is in Music / Orvantis Recordings";
    if (numTracks >= 1)
        text << ", with a tracklist of the " << numTracks << (numTracks == 1 ? " track" : " tracks") << " you played.";
    else
        text << ".";
    return text;
}

void LiveDecksScreen::showRecordingSaved()
{
    // The sheet keeps what it shows: a recording started while it is open must
    // not hand this file the next recording's tracks.
    const auto file = decks.recordingFile;
    const auto tracks = decks.recordedTracks;
    const auto n = (int) tracks.size();

    auto* sheet = new juce::AlertWindow ("Recording saved", recordingSavedMessage (file.getFileName(), n),
                                         juce::MessageBoxIconType::InfoIcon);
    // Without tracks there is nothing to build a mix from, so result 1 is not offered.
    if (n >= 1)
        sheet->addButton ("Open as a mix", 1);
    sheet->addButton ("Show file", 2);
    sheet->addButton ("Close", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    recordingSheet = sheet;

    juce::Component::SafePointer<LiveDecksScreen> safe (this);
    // The final true makes JUCE delete the sheet once dismissed, which is why the plain new has no
    // matching delete and recordingSheet is a safe pointer. The handler captures copies of the
    // file and tracks.
    sheet->enterModalState (true, juce::ModalCallbackFunction::create ([safe, file, tracks] (int result)
    {
        if (auto* screen = safe.getComponent())
            screen->recordingSheetResult (result, file, tracks);
    }), true);
}

void LiveDecksScreen::recordingSheetResult (int result, const juce::File& file,
                                            const std::vector<LiveDecks::RecordedTrack>& tracks)
{
    if (result == 2)
    {
        const auto folder = file.getParentDirectory();
        if (folderOpener)
            folderOpener (folder);
        else
            orvantis::openFolder (folder);
        return;
    }
    // Tests for an empty list as well, because this method is public and can be called without the
    // sheet.
    if (result != 1 || tracks.empty())
        return;

    auto& library = appState.library;
    const auto mixId = library.newMix (file.getFileNameWithoutExtension(), {});
    // Looked up again for every append: the append hook runs application code.
    for (const auto& entry : tracks)
        if (auto* mix = library.mix (mixId))
            library.append (*mix, entry.trackId);

    // The appends may have removed the mix or moved it, so the pointer is fetched afresh. If it is
    // gone, the screen stays as it is.
    auto* mix = library.mix (mixId);
    if (mix == nullptr)
        return;
    // The fallback when the first entry's track is missing or has no positive tempo. Otherwise
    // that tempo is rounded to the nearest half: 123.7 doubles to 247.4, rounds to 247 and gives
    // 123.5.
    mix->masterBPM = 124.0;
    if (! mix->entries.empty())
        if (const auto* first = library.track (mix->entries.front().track))
            if (first->bpm && *first->bpm > 0.0)
                mix->masterBPM = std::round (2.0 * *first->bpm) / 2.0;
    library.changed();

    // The mix id is set before the screen changes and listeners are told, so the editor finds the
    // new mix selected.
    appState.currentMixId = mixId;
    // Set directly, not through setScreen: this switch records no usage event.
    appState.screen = Screen::MixEditor;
    appState.preview.stop();
    appState.sendChangeMessage();
}
