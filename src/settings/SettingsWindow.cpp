/*
 * Shows the Settings sheet: a tab or a search picks entries from SettingsRegistry, their factories
 * build the components, and a scrolling column stacks them under headings. The overlay in
 * overlayHolder takes over the window, so resetting that holder is what ends both. showTab and
 * filter follow the same path: collect copies, sort them, call list, set the empty text, then call
 * resized, because new sections have no bounds until Sections::layout has run. Each such pass
 * destroys the old section components and builds new ones.
 */
#include "settings/SettingsWindow.h"

#include "app/AppState.h"
#include "settings/SettingsForm.h"
#include "ui/Globals.h"
#include "ui/SheetOverlay.h"
#include "ui/Theme.h"

#include <algorithm>
#include <map>

namespace
{
    std::unique_ptr<SheetOverlay>& overlayHolder()
    {
        static std::unique_ptr<SheetOverlay> holder;
        return holder;
    }

    // Does not own the window: show sets it and the window's destructor clears it.
    SettingsWindow* current = nullptr;

    // Keys must equal the section titles exactly, including case. A title without an entry can
    // still be found by the words of its title and group.
    const std::map<juce::String, juce::String>& subjects()
    {
        static const std::map<juce::String, juce::String> table {
            { "Audio", "output device speakers headphones cue outputs sample rate buffer latency sound card interface" },
            { "Stem separation", "stems split 4 6 vocals drums bass model gpu cpu accelerated cache disk space" },
            { "Watched folder", "downloads import automatic folder" },
            { "Find music", "jamendo internet archive deezer apple music bbc creative commons download" },
            { "Interface", "size scale zoom bigger text steam deck small screen" },
            { "Library", "hot cues automatic analysis drop breakdown intro outro" },
            { "Privacy", "analytics statistics tracking google" },
            { "About", "version update website help credits" },
            { "Controllers", "midi controller pioneer ddj hercules inpulse plugged connected preset" },
            { "Deck A", "midi learn play cue sync jog pitch loop hot cue beat jump slip brake" },
            { "Deck B", "midi learn play cue sync jog pitch loop hot cue beat jump slip brake" },
            { "Mixer and library", "midi crossfader browse cue mix headphones record quantise tempo blend" },
            { "Mapping", "midi import export built-in clear learn" },
        };
        return table;
    }

    juce::String helpTooltip()
    {
        return "Open help for this screen on " + juce::URL (orvantisSite).getDomain();
    }
}

//==============================================================================
SettingsWindow::Sections::Sections() = default;

SettingsWindow::Sections::~Sections()
{
    // Detaches the contents before items destroys them.
    removeAllChildren();
    items.clear();
}

// Each section takes a 30 px heading band, its content and a 22 px gap. Starting at y 4, a section
// 100 px high is placed at y 34 and the next heading band starts at 156.
void SettingsWindow::Sections::layout (int width)
{
    int y = 4;
    for (auto& item : items)
    {
        int h = 0;
        // A form's height depends on the width, because its notes wrap, so it is asked for the
        // height; any other component keeps the height it already has.
        if (auto* form = dynamic_cast<SettingsForm*> (item.content.get()))
            h = form->totalHeight (width);
        else
            h = item.content->getHeight();
        h = juce::jmax (h, 10);

        item.bounds = { 0, y + 30, width, h };
        item.content->setBounds (item.bounds);
        y += 30 + h + 22;
    }
    // The minimum of 60 leaves room for the empty text when there are no items.
    setSize (width, juce::jmax (y, 60));
}

void SettingsWindow::Sections::paint (juce::Graphics& g)
{
    for (const auto& item : items)
    {
        // The card and heading are painted from the bounds stored by layout; the content, a child
        // component, then draws on top of the card.
        const auto& b = item.bounds;
        g.setColour (juce::Colours::white);
        g.setFont (Theme::font (15.0f, Theme::Weight::SemiBold));
        g.drawText (item.title, juce::Rectangle<int> (b.getX() + 4, b.getY() - 28, juce::jmax (b.getWidth() - 4, 0), 24),
                    juce::Justification::centredLeft, true);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0e));
        g.fillRoundedRectangle (b.toFloat(), 10.0f);
    }

    if (items.empty())
    {
        g.setColour (Theme::labelDim);
        g.setFont (Theme::font (14.0f, Theme::Weight::Regular));
        const auto area = getLocalBounds().reduced (juce::jmin (20, getWidth() / 2), juce::jmin (20, getHeight() / 2));
        g.drawFittedText (emptyText, area, juce::Justification::centredTop, 3);
    }
}

//==============================================================================
SettingsWindow::SettingsWindow (AppState& a)
    : app (a)
{
    addAndMakeVisible (tabs);
    addAndMakeVisible (search);
    tabs.onChange = [this] (int index)
    {
        // Clearing the editor (text and undo history) sends no text-change
        // notification, so no search runs.
        search.getEditor().clear();
        showTab (index == 1 ? "MIDI" : "General");
    };
    search.onChange = [this] (juce::String text) { filter (text); };

    // False keeps the viewport from deleting sections, which is a member of this window.
    viewport.setViewedComponent (&sections, false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);

    done.setColour (juce::TextButton::buttonColourId, Theme::accentBlue);
    done.onClick = [] { close(); };
    addAndMakeVisible (done);

    help.setTooltip (helpTooltip());
    addAndMakeVisible (help);
}

SettingsWindow::~SettingsWindow()
{
    // The check keeps a window that is no longer the current one from clearing the pointer to
    // another.
    if (current == this)
        current = nullptr;
    // The sections go before the viewport that shows them.
    viewport.setViewedComponent (nullptr, false);
    sections.removeAllChildren();
    sections.items.clear();
}

SettingsWindow* SettingsWindow::getCurrent() noexcept
{
    return current;
}

juce::String SettingsWindow::keywordsFor (const juce::String& title)
{
    const auto& table = subjects();
    const auto it = table.find (title);
    return it != table.end() ? it->second : juce::String();
}

void SettingsWindow::show (juce::Component& parent, AppState& app, const juce::String& tabArgument)
{
    // Destroys an open sheet before the new window exists, so the old destructor cannot touch the
    // new value of current.
    overlayHolder().reset();

    std::unique_ptr<SettingsWindow> window (new SettingsWindow (app));
    // Must come before showTab, which reads the registry. Doing it at every opening is harmless
    // because add replaces entries with the same group and title.
    registerBuiltInSections();

    window->setSize (600, 720);
    current = window.get();
    const auto* top = &parent;
    while (auto* up = top->getParentComponent())
        top = up;
    // The height follows the top-level component: 700 gives 620, 1000 is held at 760 and 480 at
    // 420.
    window->setSize (600, juce::jlimit (420, 760, top->getHeight() - 80));

    // "MIDI:bottom" gives the tab "MIDI"; ":bottom" alone gives an empty name, so the stored tab
    // is used.
    const auto tabName = tabArgument.upToFirstOccurrenceOf (":", false, false);
    if (tabName.isNotEmpty())
        window->showTab (tabName);
    else
        window->showTab (app.settings()->getValue ("settingsTab", "General"));

    // showTab has already laid out the sections, so their height is known; the viewport limits the
    // position to the last full view.
    if (tabArgument.endsWith (":bottom"))
        window->viewport.setViewPosition (0, window->sections.getHeight());

    // The local pointer is empty after this move, but current still points to the same window.
    auto overlay = std::make_unique<SheetOverlay> (parent, std::move (window));
    overlay->onClose = []
    {
        if (current != nullptr)
            close();
    };
    overlayHolder() = std::move (overlay);
    if (overlayHolder()->isShowing())   // a window still hidden has no focus to give
        overlayHolder()->grabKeyboardFocus();
}

// The deletion is posted rather than done here because the Done button's click runs inside the
// window, and deleting it at once would destroy the button during its own callback.
void SettingsWindow::close()
{
    // The sheet that asked goes, not one opened after the message was posted.
    juce::Component::SafePointer<SheetOverlay> asked (overlayHolder().get());
    juce::MessageManager::callAsync ([asked]
    {
        auto& holder = overlayHolder();
        // If the sheet that asked has already been destroyed, the safe pointer is null and no
        // other open sheet is touched.
        if (holder != nullptr && holder.get() == asked.getComponent())
            holder.reset();
    });
}

void SettingsWindow::closeNow()
{
    // Deletes at once, so it must not be called from a callback of the window or its children.
    overlayHolder().reset();
}

void SettingsWindow::setHelpPage (const juce::String& page)
{
    help.page = page;
    help.setTooltip (helpTooltip());
}

void SettingsWindow::showTab (const juce::String& name)
{
    // Any name other than exactly "MIDI" selects General, which also covers an unknown stored
    // value.
    const bool midi = name == "MIDI";
    tab = midi ? "MIDI" : "General";
    tabs.selected = midi ? 1 : 0;
    tabs.repaint();

    // Remembered for the next opening without a tab argument.
    app.settings()->setValue ("settingsTab", tab);
    setHelpPage (midi ? "midi-controllers" : "getting-started");

    std::vector<SettingsRegistry::Section> entries;
    for (const auto& s : SettingsRegistry::sections())
        if (s.group == tab)
            entries.push_back (s);
    // Stable, so sections with equal order stay in registration order; sorting the copies leaves
    // the registry itself unsorted.
    std::stable_sort (entries.begin(), entries.end(),
                      [] (const auto& a, const auto& b) { return a.order < b.order; });

    list (entries, false);
    sections.emptyText = midi ? "MIDI controller mapping isn't in this version yet." : "No settings yet.";
    // Called directly because the window's size has not changed, so JUCE would not call it, and
    // the new sections still need their bounds.
    resized();
    viewport.setViewPosition (0, 0);
    sections.repaint();
}

void SettingsWindow::filter (const juce::String& text)
{
    const auto q = text.trim();
    if (q.isEmpty())
    {
        // A search does not change tab, so emptying the field brings back the tab shown before it.
        showTab (tab);
        return;
    }

    juce::StringArray words;
    words.addTokens (q, " ", {});
    words.removeEmptyStrings();

    std::vector<SettingsRegistry::Section> matches;
    for (const auto& s : SettingsRegistry::sections())
    {
        // Each word must occur somewhere in this text, in any order and also as part of a word:
        // "hot lib" finds a section titled Library through its keyword and its title. Both tabs
        // are searched.
        const auto haystack = s.group + " " + s.title + " " + keywordsFor (s.title);
        bool all = true;
        for (const auto& w : words)
            all = all && haystack.containsIgnoreCase (w);
        if (all)
            matches.push_back (s);
    }
    std::stable_sort (matches.begin(), matches.end(), [] (const auto& a, const auto& b)
    {
        // Groups come first in string order, so General precedes MIDI; order is compared only
        // within a group.
        const int byGroup = a.group.compare (b.group);
        if (byGroup != 0)
            return byGroup < 0;
        return a.order < b.order;
    });

    list (matches, true);
    sections.emptyText = "No settings match \"" + q + "\"";
    resized();
    viewport.setViewPosition (0, 0);
    sections.repaint();
}

void SettingsWindow::list (const std::vector<SettingsRegistry::Section>& entries, bool prefixMidi)
{
    // The old contents leave the parent before clearing items deletes them.
    sections.removeAllChildren();
    sections.items.clear();

    for (const auto& entry : entries)
    {
        if (! entry.create)
            continue;
        auto content = entry.create (app);
        if (content == nullptr)
            continue;
        sections.addAndMakeVisible (*content);
        // Search results mix both tabs, so a MIDI section names its tab in the heading.
        const auto title = (prefixMidi && entry.group == "MIDI") ? "MIDI: " + entry.title : entry.title;
        // items takes ownership; the bounds stay empty until layout fills them.
        sections.items.push_back ({ title, std::move (content), {} });
    }
}

void SettingsWindow::resized()
{
    const int W = getWidth(), H = getHeight();
    const int a = juce::jmax (W - 48, 0);
    const int b = juce::jmax (H - 40, 0);

    // Height is handed out in turn to the header, a gap, the footer and a second gap, each capped
    // by what is left, and the viewport gets the rest. At 720 high, b is 680 and the viewport gets
    // 680 - 30 - 14 - 30 - 14 = 592.
    const int d = juce::jmin (b, 30);
    tabs.setBounds (24 + (a - 220) / 2, 20 + (d - 28) / 2, 220, 28);
    // Flush right when 150 px fit, otherwise centred over the content area.
    search.setBounds (a >= 150 ? 24 + a - 150 : 24 + (a - 150) / 2, 20 + (d - 28) / 2, 150, 28);

    int remaining = b - d;
    const int gap1 = juce::jmin (remaining, 14);
    remaining -= gap1;

    const int t = juce::jmin (remaining, 30);
    remaining -= t;
    const int footerY = 20 + b - t;
    const int doneWidth = juce::jmin (a, 80);
    done.setBounds (24 + a - doneWidth, footerY, doneWidth, t);
    help.setBounds (24, footerY, juce::jmin (a - doneWidth, 30), t);

    const int gap2 = juce::jmin (remaining, 14);
    remaining -= gap2;

    viewport.setBounds (24, 20 + d + gap1, a, juce::jmax (remaining, 0));
    // The column is 14 px narrower than the viewport, leaving room for the vertical scroll bar: a
    // window 600 wide gives 552 - 14 = 538.
    sections.layout (a - 14);
}

void SettingsWindow::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    g.setColour (juce::Colours::white);
    g.setFont (Theme::font (20.0f, Theme::Weight::SemiBold));
    g.drawText ("Settings", juce::Rectangle<int> (24, 20, juce::jmax (W - 48, 0), juce::jmin (juce::jmax (H - 40, 0), 30)),
                juce::Justification::centredLeft, true);

    g.setColour (Theme::faceLine);
    // Halfway down the 14 px gap between header and viewport, taken from the bounds that resized
    // set.
    g.fillRect (24, viewport.getY() - 7, W - 48, 1);
}
