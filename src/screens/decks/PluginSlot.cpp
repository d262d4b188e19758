/*
 * Shows what the plug-in host holds for one deck and turns clicks into calls on that host. The
 * painted text and colours are asked of the host on each paint, while the tooltip is stored text
 * that refresh renews on the host's change messages. A click runs showMenu, where buildMenu fills
 * menuBuiltIns and menuPlugins and gives out item ids that are offsets into them. menuChosen later
 * turns an id back into an entry, so those lists must stay as they were when the menu was built.
 */
#include "screens/decks/PluginSlot.h"

#include "engine/builtin/BuiltInKinds.h"
#include "screens/decks/OrvantisTesk.h"
#include "ui/Theme.h"

namespace TeskUI
{

PluginSlot::PluginSlot (OrvantisTesk& h, int deckIndex) : hub (h), deck (deckIndex)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    hub.host.addChangeListener (this);
    // Change messages only report later changes, so the first tooltip has to be set by hand.
    refresh();
}

PluginSlot::~PluginSlot()
{
    // The host would otherwise keep a pointer to a destroyed bar and call it on its next change.
    hub.host.removeChangeListener (this);
}

void PluginSlot::refresh()
{
    const auto name = hub.host.name (deck);
    if (name.isNotEmpty())
        setTooltip ("Plug-in: " + name + (hub.host.isBypassed (deck) ? " (bypassed)" : ""));
    else
        setTooltip ("Insert an effect plug-in");
}

void PluginSlot::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refresh();
    repaint();
}

void PluginSlot::mouseEnter (const juce::MouseEvent&) { repaint(); }
void PluginSlot::mouseExit (const juce::MouseEvent&) { repaint(); }

void PluginSlot::mouseDown (const juce::MouseEvent&)
{
    // The first look at the menu is when a user expects the list to be there.
    if (! hub.host.hasScanned() && ! hub.host.isScanning())
        hub.host.refresh();
    // Built from what the host lists at this moment. An open menu is not refilled, so plug-ins
    // found later show up when it is opened again.
    showMenu();
}

//==============================================================================
juce::String PluginSlot::shownText() const
{
    // Loading is tested first, so it wins over any name the host reports for the slot.
    if (hub.host.isLoading (deck))
        return juce::String::fromUTF8 ("LOADING\xe2\x80\xa6");
    const auto name = hub.host.name (deck);
    return name.isNotEmpty() ? name.toUpperCase() : juce::String ("PLUG-IN");
}

void PluginSlot::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    // A bypassed plug-in is drawn in the colours of an empty slot; only its name tells the two
    // apart.
    const bool active = hub.host.hasPlugin (deck) && ! hub.host.isBypassed (deck);
    const auto background = active ? Theme::transport
                                   : (isMouseOver() ? Theme::faceRaised.brighter (0.12f) : Theme::faceRaised);
    const auto ink = active ? juce::Colours::black : Theme::label;

    g.setColour (background);
    g.fillRoundedRectangle (b, 5.0f);

    const auto text = shownText();
    const auto font = Theme::font (10.0f, Theme::Weight::ExtraBold);
    // Icon and text are centred as one block: 15 px for the icon and its gap, then the text,
    // leaving at least 14 px of margin in total. In a bar 120 px wide, text of 60 px gets 62, the
    // block is 77 and starts at 21.5. Under 29 px this width turns negative, hence the jmax where
    // the text is drawn.
    const auto textWidth = juce::jmin (b.getWidth() - 29.0f, font.getStringWidthFloat (text) + 2.0f);
    const auto x0 = b.getX() + b.getWidth() / 2.0f - (15.0f + textWidth) / 2.0f;
    const auto cy = b.getY() + b.getHeight() / 2.0f;

    g.setColour (ink);
    // An 8 px square with a circle over its right edge and one over its top edge, drawn as a
    // single shape in one colour. It ends 11 px from x0, 4 px before the text.
    g.fillRoundedRectangle ({ x0, cy - 4.0f, 8.0f, 8.0f }, 1.5f);
    g.fillEllipse (x0 + 6.0f, cy - 2.5f, 5.0f, 5.0f);
    g.fillEllipse (x0 + 1.5f, cy - 6.5f, 5.0f, 5.0f);

    g.setFont (font);
    g.drawText (text, juce::Rectangle<float> (x0 + 15.0f, b.getY(), juce::jmax (0.0f, textWidth), b.getHeight()),
                juce::Justification::centredLeft, true);
}

//==============================================================================
juce::PopupMenu PluginSlot::buildMenu (const std::vector<juce::PluginDescription>& available)
{
    auto& host = hub.host;
    juce::PopupMenu menu;
    const auto loadedName = host.name (deck);

    if (loadedName.isNotEmpty())
    {
        menu.addItem (editorId, juce::String::fromUTF8 ("Open editor\xe2\x80\xa6"));
        menu.addItem (bypassId, host.isBypassed (deck) ? "Turn on" : "Bypass");
        menu.addItem (removeId, "Remove");
        menu.addSeparator();
    }

    juce::String loadedFormat;
    // The tick below compares the format as well as the name, since a scanned plug-in may share
    // its name with a built-in effect.
    if (auto* insert = host.insert (deck))
        loadedFormat = insert->plugin->getPluginDescription().pluginFormatName;

    menu.addSectionHeader ("Orvantis effects");
    // Kept in a member because the menu is answered after this function has returned, and
    // menuChosen indexes the list then.
    menuBuiltIns = builtin::descriptions();
    for (size_t i = 0; i < menuBuiltIns.size(); ++i)
    {
        const auto& d = menuBuiltIns[i];
        const bool ticked = loadedName.isNotEmpty() && d.name == loadedName && d.pluginFormatName == loadedFormat;
        menu.addItem (builtInBaseId + (int) i, d.name, true, ticked);
    }

    menu.addSeparator();
    menu.addSectionHeader ("Plug-ins");
    menuPlugins = available;
    const bool scanning = host.isScanning();
    if (menuPlugins.empty())
    {
        // The notes use negative ids and are disabled. An id of 0 is not possible, as JUCE reports
        // a dismissed menu with it.
        menu.addItem (-1, scanning ? juce::String::fromUTF8 ("Looking for plug-ins\xe2\x80\xa6")
                                   : juce::String ("No effect plug-ins installed"),
                      false);
    }
    else
    {
        // The list comes sorted by maker, so each maker is one run; no maker
        // sorts first and is shown as "Other".
        size_t start = 0;
        while (start < menuPlugins.size())
        {
            const auto maker = menuPlugins[start].manufacturerName;
            size_t end = start;
            // Makers "", "A", "A", "B" give the runs 0 to 1, 1 to 3 and 3 to 4 (end excluded). An
            // unsorted list would give one maker several sub-menus.
            while (end < menuPlugins.size() && menuPlugins[end].manufacturerName == maker)
                ++end;

            juce::PopupMenu group;
            for (size_t i = start; i < end; ++i)
            {
                const auto& d = menuPlugins[i];
                int sameName = 0;
                // The count includes the entry itself, so 1 means a unique name. Above 1 the
                // format is added to tell the entries apart.
                for (size_t j = start; j < end; ++j)
                    sameName += menuPlugins[j].name == d.name ? 1 : 0;
                // The id holds the index in the whole list, not in the group, because menuChosen
                // knows nothing of groups.
                group.addItem (pluginBaseId + (int) i, sameName > 1 ? d.name + " (" + d.pluginFormatName + ")" : d.name);
            }
            menu.addSubMenu (maker.isNotEmpty() ? maker : juce::String ("Other"), group);
            start = end;
        }
        if (scanning)
            menu.addItem (-2, juce::String::fromUTF8 ("Looking for more plug-ins\xe2\x80\xa6"), false);
    }

    menu.addSeparator();
    menu.addItem (rescanId, "Rescan plug-ins", ! scanning);
    return menu;
}

void PluginSlot::showMenu()
{
    auto menu = buildMenu (hub.host.available());
    juce::Component::SafePointer<PluginSlot> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                        [safe] (int chosen)
                        {
                            if (safe != nullptr && chosen != 0)
                                safe->menuChosen (chosen);
                        });
}

// Plug-in ids are tested before built-in ones because they lie above both bases: 1002 is
// menuPlugins[2], and 102 is menuBuiltIns[2]. An id past the end of its list does nothing.
void PluginSlot::menuChosen (int itemId)
{
    auto& host = hub.host;
    const auto load = [this, &host] (const juce::PluginDescription& description)
    {
        // The callback takes the hub and the slot number instead of this, so it does not depend on
        // the bar still existing when loading ends. The hub must still exist by then.
        const int slot = deck;
        auto* owner = &hub;
        host.load (description, slot, [owner, slot] { owner->host.openEditor (slot); });
    };

    if (itemId == editorId)
        host.openEditor (deck);
    else if (itemId == bypassId)
        host.toggleBypass (deck);
    else if (itemId == removeId)
        host.unload (deck);
    else if (itemId == rescanId)
    {
        // A scan may have begun while the menu was open, after the item was enabled.
        if (! host.isScanning())
            host.refresh();
    }
    else if (itemId >= pluginBaseId && itemId - pluginBaseId < (int) menuPlugins.size())
        load (menuPlugins[(size_t) (itemId - pluginBaseId)]);
    else if (itemId >= builtInBaseId && itemId - builtInBaseId < (int) menuBuiltIns.size())
        load (menuBuiltIns[(size_t) (itemId - builtInBaseId)]);
}

} // namespace TeskUI
