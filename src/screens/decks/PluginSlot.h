#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class OrvantisTesk;

namespace TeskUI
{

/** A deck's effect insert as a small bar on the deck panel: shows what the
    plug-in host holds in the deck's slot (name, loading, bypassed) and opens
    a menu of the built-in effects and the scanned plug-ins, grouped by maker,
    with editor, bypass and remove for a loaded one. Redraws on every change
    message of the host. Message thread only. */
class PluginSlot : public juce::Component, public juce::ChangeListener, public juce::SettableTooltipClient
{
public:
    PluginSlot (OrvantisTesk& hub, int deck);
    ~PluginSlot() override;

    /** Sets the tooltip from the slot's content. */
    void refresh();
    /** Builds and shows the slot's menu. */
    void showMenu();

    /** The menu for this slot with the plug-in list `available`; choosing an
        item calls `onChoice` with its id (the ids below). */
    juce::PopupMenu buildMenu (const std::vector<juce::PluginDescription>& available);
    /** Runs a menu choice. */
    void menuChosen (int itemId);

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** The text the slot shows. */
    juce::String shownText() const;

    OrvantisTesk& hub;
    const int deck;

    enum MenuIds { editorId = 1, bypassId = 2, removeId = 3, rescanId = 4, builtInBaseId = 100, pluginBaseId = 1000 };

private:
    std::vector<juce::PluginDescription> menuBuiltIns, menuPlugins;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginSlot)
};

} // namespace TeskUI
