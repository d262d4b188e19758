/*
 * Runs the side panel of the decks screen: three tabs over two scrolling lists, one for the chosen
 * mix and one that the Library and Next tabs fill in turn. showTab() stores the tab, sets what is
 * visible, fills the list and then lays out. Library changes come in through
 * changeListenerCallback(), while followAutoMix() and slowRefresh() read the state of the decks.
 * nextKey records what the suggestions were computed from, and clearing it forces a new
 * computation. selectedMixId and the mix list's mixId are set together.
 */
#include "screens/decks/DeckSidePanel.h"

#include "live/LiveDecks.h"
#include "ui/LibraryDrawing.h"
#include "ui/Theme.h"
#include "ui/TrackDrag.h"

#include <cmath>

namespace
{
// Must stay the inverse of the mapping in showTab(), because these names are what the settings
// store.
juce::String tabName (int index)
{
    return index == 1 ? "library" : index == 2 ? "next" : "mix";
}

/** The menu text of a mix: its name, or a stand-in for a nameless mix, which a
    combo box would otherwise leave out and so shift every later item. */
juce::String menuText (const orvantis::Mix& mix)
{
    return mix.name.isNotEmpty() ? mix.name : juce::String ("Untitled mix");
}
} // namespace

//==============================================================================
DeckSidePanel::DeckSidePanel (LiveDecks& d)
    : decks (d),
      autoMixButton (Icons::Name::Play, Theme::transport),
      mixList (std::make_unique<MixList> (d)),
      libraryList (std::make_unique<LibraryList> (d))
{
    auto& settings = *decks.app.settings();

    mixViewport.setScrollBarsShown (true, false);
    listViewport.setScrollBarsShown (true, false);
    // False leaves ownership with the unique_ptr members, so the viewports do not delete the
    // lists.
    mixViewport.setViewedComponent (mixList.get(), false);
    listViewport.setViewedComponent (libraryList.get(), false);

    addAndMakeVisible (tabs);
    tabs.onChange = [this] (int index) { showTab (tabName (index)); };

    // Added hidden, like the controls below; setVisibilities() shows those that belong to the
    // current tab.
    addChildComponent (vocalsFilter);
    // Clamped, because the stored number could lie outside the filter's three choices.
    vocalsFilter.selected = juce::jlimit (0, 2, settings.getIntValue ("decks.nextVocals", 0));
    vocalsFilter.onChange = [this] (int index)
    {
        decks.app.settings()->setValue ("decks.nextVocals", index);
        nextKey = {};
        updateNext();
    };

    addChildComponent (mixMenu);
    mixMenu.onChange = [this] { chooseMix (mixMenu.getSelectedItemIndex()); };
    addChildComponent (autoMixButton);
    autoMixButton.setTooltip ("Auto-mix: play this mix across decks A and B");
    autoMixButton.onClick = [this] { autoMixClicked(); };
    addChildComponent (search);
    search.onChange = [this] (juce::String text)
    {
        libraryList->update (text);
        resized();
    };
    addChildComponent (mixViewport);
    addChildComponent (listViewport);

    // Comes before showTab(), whose setVisibilities() reads mixIds to decide whether the menu and
    // button appear.
    rebuildMixMenu();
    libraryList->update (search.getEditor().getText());
    decks.app.library.addChangeListener (this);
    showTab (settings.getValue ("decks.panelTab", "mix"));
}

DeckSidePanel::~DeckSidePanel()
{
    // Without this the library would go on calling a destroyed panel.
    decks.app.library.removeChangeListener (this);
    removeAllChildren();
}

//==============================================================================
void DeckSidePanel::showTab (const juce::String& name)
{
    // Any unknown name, such as an odd value in the settings, opens the Mix tab.
    const auto index = name == "library" ? 1 : name == "next" ? 2 : 0;
    tabs.selected = index;
    tabs.repaint();
    decks.app.settings()->setValue ("decks.panelTab", tabName (index));
    setVisibilities();
    // The Library and Next tabs share one list. Without this, coming back to Next with unchanged
    // inputs would return early and leave the library's rows in place.
    nextKey = {};
    if (index == 2)
        updateNext();
    else
        libraryList->update (search.getEditor().getText());
    resized();
    repaint();
}

void DeckSidePanel::setVisibilities()
{
    const auto t = tab();
    // Without mixes the menu and button are hidden, and paint() shows createMixText instead.
    const auto hasMixes = ! mixIds.isEmpty();
    mixMenu.setVisible (t == 0 && hasMixes);
    autoMixButton.setVisible (t == 0 && hasMixes);
    search.setVisible (t == 1);
    vocalsFilter.setVisible (t == 2);
    mixViewport.setVisible (t == 0);
    listViewport.setVisible (t != 0);
}

void DeckSidePanel::rebuildMixMenu()
{
    const auto& library = decks.app.library;
    mixIds.clear();
    // Silent, as is the selection below, since a notification would run chooseMix() and change the
    // app's current mix.
    mixMenu.clear (juce::dontSendNotification);
    for (size_t i = 0; i < library.mixes.size(); ++i)
    {
        mixIds.add (library.mixes[i].id);
        // Item ids start at 1 because a JUCE combo box uses 0 for "nothing selected". Items go in
        // beside mixIds so that a menu index is also an index into it.
        mixMenu.addItem (menuText (library.mixes[i]), (int) i + 1);
    }

    // The chosen mix stays; else the one open in the mix editor, else the first
    // mix with tracks, else the first mix.
    juce::String chosen;
    if (mixIds.contains (selectedMixId))
        chosen = selectedMixId;
    else if (mixIds.contains (decks.app.currentMixId))
        chosen = decks.app.currentMixId;
    else
    {
        for (const auto& mix : library.mixes)
            if (! mix.entries.empty())
            {
                chosen = mix.id;
                break;
            }
        if (chosen.isEmpty() && ! mixIds.isEmpty())
            chosen = mixIds[0];
    }
    // Empty when the library has no mixes; the index is then -1 and the mix list is emptied.
    selectedMixId = chosen;

    const auto index = mixIds.indexOf (chosen);
    if (index >= 0)
        mixMenu.setSelectedItemIndex (index, juce::dontSendNotification);
    mixList->mixId = chosen;
    mixList->update();

    setVisibilities();
    resized();
    repaint();
}

void DeckSidePanel::chooseMix (int index)
{
    // The menu reports -1 when nothing is selected.
    if (index < 0 || index >= mixIds.size())
        return;
    selectedMixId = mixIds[index];
    // A choice made by hand also becomes the app's current mix; rebuildMixMenu() and
    // followAutoMix() leave that field alone.
    decks.app.currentMixId = selectedMixId;
    mixList->mixId = selectedMixId;
    mixList->update();
    resized();
}

bool DeckSidePanel::chosenMixPlays() const
{
    return decks.autoMix.has_value() && selectedMixId.isNotEmpty() && decks.autoMix->mixId == selectedMixId;
}

void DeckSidePanel::autoMixClicked()
{
    if (selectedMixId.isEmpty())
        return;
    // The button stops only the mix it shows. If another mix is playing, it starts the chosen one
    // from its first track.
    if (chosenMixPlays())
        decks.stopAutoMix();
    else
        decks.startAutoMix (selectedMixId, 0);
}

void DeckSidePanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    rebuildMixMenu();
    if (tab() == 2)
    {
        // An edited key or a new vocal measurement leaves the track count, and so the old key,
        // unchanged; clearing it makes the suggestions follow.
        nextKey = {};
        updateNext();
    }
    else
    {
        libraryList->update (search.getEditor().getText());
    }
}

//==============================================================================
void DeckSidePanel::followAutoMix()
{
    // Brings the menu and list to the mix that is playing. If that mix is no longer in the menu,
    // the selection stays.
    if (decks.autoMix && decks.autoMix->mixId != selectedMixId)
    {
        const auto index = mixIds.indexOf (decks.autoMix->mixId);
        if (index >= 0)
        {
            selectedMixId = mixIds[index];
            mixMenu.setSelectedItemIndex (index, juce::dontSendNotification);
            mixList->mixId = selectedMixId;
            mixList->update();
            resized();
        }
    }

    const auto plays = chosenMixPlays();
    const auto icon = plays ? Icons::Name::Stop : Icons::Name::Play;
    // Touches the button only when its state changes, so repeated calls cause no needless
    // repaints.
    if (autoMixButton.icon != icon || autoMixButton.lit != plays)
    {
        autoMixButton.icon = icon;
        autoMixButton.colour = plays ? Theme::fx : Theme::transport;
        autoMixButton.lit = plays;
        autoMixButton.setTooltip (plays ? "Stop auto-mix" : "Auto-mix: play this mix across decks A and B");
        autoMixButton.repaint();
    }
}

void DeckSidePanel::slowRefresh()
{
    // Cheap to repeat, because updateNext() returns early while its inputs are the same.
    if (tab() == 2)
        updateNext();
    autoMixButton.repaint();

    // Starting or stopping auto-mix changes the list's height, for one by the room for the hint.
    // The panel is laid out again only in that case.
    const auto height = mixList->getHeight();
    mixList->update();
    if (mixList->getHeight() != height)
        resized();
    repaint (headerArea);

    if (listViewport.isVisible())
    {
        const auto row = libraryList->ids.indexOf (decks.browseSelection);
        if (row >= 0 && decks.browseSelection.isNotEmpty())
        {
            const auto top = row * LibraryList::rowHeight;
            const auto viewTop = listViewport.getViewPositionY();
            const auto viewHeight = listViewport.getViewHeight();
            // Brings a selected row that is not fully visible back to about the middle. With rows
            // 44 high, a view 400 high and scrolled to 0, row 10 starts at 440 and the view moves
            // to 240.
            if (top < viewTop || top + LibraryList::rowHeight - 1 >= viewTop + viewHeight)
                listViewport.setViewPosition (0, juce::jmax (0, top - viewHeight / 2));
        }
        libraryList->repaint();
    }
}

//==============================================================================
void DeckSidePanel::resized()
{
    const auto w = juce::jmax (0, getWidth() - 24);
    auto y = 12;
    auto rest = juce::jmax (0, getHeight() - 24);
    // Hands out height from the top and never more than is left, so in a low panel the later parts
    // shrink to nothing instead of overlapping. At height 100, 76 px remain inside the margins;
    // tabs and gap take 40, and the 40 px button row gets 36.
    const auto take = [&] (int want)
    {
        const auto h = juce::jmin (rest, want);
        const auto top = y;
        y += h;
        rest -= h;
        return top;
    };
    const auto gap = [&] (int want) { take (want); };

    // Worked out before take() is called, since take() reduces rest; the other heights below
    // follow the same order.
    const auto tabsHeight = juce::jmin (rest, 28);
    tabs.setBounds (12, take (28), juce::jmin (w, 216), tabsHeight);
    gap (12);

    // Only the current tab's parts get new bounds, which is why showTab() must call this after
    // switching.
    switch (tab())
    {
        case 0:
        {
            const auto rowHeight = juce::jmin (rest, 40);
            const auto rowTop = take (40);
            const auto buttonWidth = juce::jmin (w, 40);
            autoMixButton.setBounds (12 + w - buttonWidth, rowTop, buttonWidth, rowHeight);
            const auto menuHeight = juce::jmin (28, rowHeight);
            // Centred in the row: with the full 40 px, the 28 px menu sits 6 px down.
            mixMenu.setBounds (12, rowTop + (rowHeight - menuHeight) / 2,
                               juce::jlimit (0, 180, w - buttonWidth - 8), menuHeight);
            gap (8);
            const auto headerHeight = juce::jmin (rest, 14);
            headerArea = { 12, take (14), w, headerHeight };
            gap (6);
            mixViewport.setBounds (12, y, w, rest);
            // Only the width is set here, as the height belongs to the list's own update().
            mixList->setSize (juce::jmax (0, w - 4), mixList->getHeight());
            break;
        }
        case 1:
        {
            const auto searchHeight = juce::jmin (rest, 28);
            search.setBounds (12, take (28), w, searchHeight);
            gap (6);
            listViewport.setBounds (12, y, w, rest);
            libraryList->setSize (juce::jmax (0, w - 10), libraryList->getHeight());
            break;
        }
        default:
        {
            const auto filterHeight = juce::jmin (rest, 26);
            vocalsFilter.setBounds (12, take (26), juce::jmin (w, 240), filterHeight);
            gap (6);
            const auto headerHeight = juce::jmin (rest, 14);
            headerArea = { 12, take (14), w, headerHeight };
            gap (4);
            listViewport.setBounds (12, y, w, rest);
            libraryList->setSize (juce::jmax (0, w - 10), libraryList->getHeight());
            break;
        }
    }
}

// An empty result means that no mix is selected or the selected one is gone; paint() relies on it
// to choose between header and createMixText.
juce::String DeckSidePanel::mixHeaderText() const
{
    if (decks.app.library.mix (selectedMixId) == nullptr)
        return {};
    // chosenMixPlays() has checked that autoMix holds a value, so it can be read here.
    if (chosenMixPlays())
        return "Auto-mixing at " + juce::String (decks.autoMix->masterBPM, 1) + " BPM";
    return juce::String::fromUTF8 ("Tracklist \xc2\xb7 click a track to start there");
}

void DeckSidePanel::paint (juce::Graphics& g)
{
    face.draw (g, *this, [&] (juce::Graphics& bg)
    {
        Theme::panel (bg, *this, 22.0f);
    });

    const auto fitted = [&g] (const juce::String& text, juce::Rectangle<int> area, int lines)
    {
        g.setColour (Theme::labelDim);
        g.setFont (Theme::font (13.0f));
        // A minimum scale of 1 keeps the letters from being squeezed; the text wraps up to the
        // given number of lines.
        g.drawFittedText (text, area, juce::Justification::topLeft, lines, 1.0f);
    };

    if (tab() == 2)
    {
        // With suggestions the text is a one-line caption above the list; without any it is a
        // message wrapped over the empty list area.
        if (! libraryList->ids.isEmpty())
        {
            Theme::silk (g, nextText, headerArea.toFloat(), juce::Justification::centredLeft, Theme::label);
        }
        else
        {
            const auto v = listViewport.getBounds();
            fitted (nextText, { v.getX() + 2, v.getY() + 4, v.getWidth() - 4, juce::jmin (80, v.getHeight() - 8) }, 4);
        }
    }
    else if (tab() == 0)
    {
        const auto header = mixHeaderText();
        if (header.isNotEmpty())
            Theme::silk (g, header, headerArea.toFloat(), juce::Justification::centredLeft, Theme::label);
        else if (mixIds.isEmpty())
            fitted (createMixText, { 14, 64, getWidth() - 28, juce::jmin (60, juce::jmax (0, getHeight() - 78)) }, 3);
    }
}

//==============================================================================
void DeckSidePanel::startTrackDrag (juce::Component* source, const orvantis::Track* track)
{
    // The lists pass the result of a library lookup straight in, which is null for a track that
    // has been removed.
    if (source == nullptr || track == nullptr)
        return;
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (source);
    // The mouse handlers call this on each movement past the threshold, so a drag already under
    // way must not be started again.
    if (container == nullptr || container->isDragAndDropActive())
        return;
    // The final false keeps the drag inside the app's own windows.
    container->startDragging (TrackDrag::describe ({ track->id }), source, LibraryDrawing::dragImage (*track), false);
}
