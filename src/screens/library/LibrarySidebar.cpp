/*
 * Paints the sidebar and handles its clicks and track drops from a list of rows that rows() builds
 * afresh from the AppState each time. Painting, hit testing and dropping share that list, so
 * hoverRow and currentDrop are plain indexes into it and can go stale when crates or mixes change.
 * Clicks write the selection or the current mix into the AppState and then broadcast; drops end in
 * addToMix() or onNewMixFromTracks. The counts beside the rows are costly, so counts() caches
 * them. Whatever changes the number of crates must be followed by resized(), because the "+"
 * button sits below them.
 */
#include "screens/library/LibrarySidebar.h"

#include "ui/TrackDrag.h"

namespace
{
constexpr int rowX = 14;
constexpr int bottomReserve = 40;  // the status lines; no mix row reaches into it

// One character in three UTF-8 bytes; it goes through fromUTF8 because juce::String takes a plain
// char literal as ASCII.
const juce::String ellipsis = juce::String::fromUTF8 ("\xe2\x80\xa6");

/** A BPM bound as the user typed it: 120 as "120", 122.5 as "122.5". */
juce::String bpmText (double bpm) { return juce::String (bpm); }
} // namespace

LibrarySidebar::LibrarySidebar (AppState& s) : state (s)
{
    newMixButton.setTooltip ("New mix");
    newMixButton.onClick = [this]
    {
        if (onNewMix)
            onNewMix();
    };
    addAndMakeVisible (newMixButton);
    state.library.addChangeListener (this);
}

LibrarySidebar::~LibrarySidebar()
{
    state.library.removeChangeListener (this);
}

void LibrarySidebar::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Only marks the counts as stale. The library screen listens to the same message and repaints
    // the sidebar, and counts() then does the work.
    countsValid = false;
}

//==============================================================================
std::vector<LibrarySidebar::Row> LibrarySidebar::rows() const
{
    // The order is fixed and paint() relies on it: "All tracks" at index 0, "Find music" at 1,
    // crates from 2, then the new-crate row, then mixes.
    const int W = getWidth(), H = getHeight();
    const int w = W - 2 * rowX;
    std::vector<Row> out;
    out.push_back ({ rowX, 36, w, 32, RowKind::allTracks, {} });
    out.push_back ({ rowX, 78, w, 32, RowKind::findMusic, {} });

    const int n = (int) state.smartCrates.size();
    for (int i = 0; i < n; ++i)
        out.push_back ({ rowX, 114 + 36 * i, w, 32, RowKind::crate, state.smartCrates[(size_t) i].id });
    out.push_back ({ rowX, 114 + 36 * n, w, 24, RowKind::newCrate, {} });

    // With 3 crates they sit at y = 114, 150 and 186, the new-crate row covers 222 to 246, and the
    // first mix starts at 289. The 43 px between hold the divider and the "Mixes" heading.
    const int firstMix = 114 + 36 * n + 67;
    int j = 0;
    for (const auto& m : state.library.mixes)
    {
        // For H = 600 a row may start no lower than 528, so that it ends by 560. With the first
        // mix at 289 that gives seven rows, the last at 505; mixes beyond that get no row.
        const int y = firstMix + 36 * j++;
        if (y + 31 >= H - bottomReserve)
            break;
        out.push_back ({ rowX, y, w, 32, RowKind::mix, m.id });
    }
    return out;
}

int LibrarySidebar::listBottom (const std::vector<Row>& list) const
{
    // Mix rows are left out, so this is the bottom of the new-crate row, from which the divider,
    // the heading and the "+" button are placed.
    int b = 0;
    for (const auto& r : list)
        if (r.kind != RowKind::mix)
            b = juce::jmax (b, r.y + r.height);
    return b;
}

int LibrarySidebar::rowAt (juce::Point<int> p) const
{
    // Rows are 32 high at a step of 36, so a point in the 4 px between two neighbours gives -1.
    const auto list = rows();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].bounds().contains (p))
            return (int) i;
    return -1;
}

// Returns the index of a mix row to add to, -2 for making a new mix, or -1 where a drop does
// nothing.
int LibrarySidebar::dropTarget (juce::Point<int> p) const
{
    const auto list = rows();
    for (size_t i = 0; i < list.size(); ++i)
    {
        const auto& r = list[i];
        // Two extra pixels above and below close the gaps between mixes: rows at 289 and 325 take
        // 287 to 322 and 323 to 358, so the highlight does not flicker on the way from one to the
        // next.
        if (r.kind == RowKind::mix && p.x >= r.x && p.x < r.x + r.width && p.y >= r.y - 2 && p.y < r.y + r.height + 2)
            return (int) i;
    }
    // For a height of 600, y from 120 to 559 outside the mix rows means a new mix; that includes
    // the area over the crates.
    if (p.y < 120 || p.y >= getHeight() - bottomReserve)
        return -1;
    return -2;
}

void LibrarySidebar::resized()
{
    // The right edge lines up with the rows at 14 from the border, and the middle falls at 27
    // below the list, level with the heading that paint() draws from 21 to 33.
    newMixButton.setBounds (getWidth() - 34, listBottom (rows()) + 17, 20, 20);
}

//==============================================================================
const LibrarySidebar::Counts& LibrarySidebar::counts() const
{
    // Counting runs every crate's rules over the whole library; painting happens
    // on every hover change and drag move, so the result is kept until the
    // library or the crates change, or the clock has moved on enough to matter
    // to the "added in the last days" rule.
    const auto& library = state.library;
    const double nowMs = juce::Time::getMillisecondCounterHiRes();
    // The track count and the crates are compared as well because JUCE delivers change messages
    // later than the change itself; a paint in between would otherwise show old numbers. Crates
    // are compared by value, so an edited rule also forces a recount.
    if (countsValid && nowMs - countsMadeAtMs <= countsMaxAgeMs && countedTracks == library.tracks.size()
        && countedCrates == state.smartCrates)
        return cachedCounts;

    Counts c;
    c.all = (int) library.tracks.size();
    // Same order and length as state.smartCrates; paint() looks the counts up by crate index.
    c.crates.assign (state.smartCrates.size(), 0);
    // One moment for all matchers, so that two crates with the same rule about recent days cannot
    // disagree.
    const auto now = juce::Time::getCurrentTime();
    // Built once per crate rather than once per track: 5000 tracks and 4 crates mean 4 matchers
    // and 20000 matches() calls.
    std::vector<orvantis::SmartCrateMatcher> matchers;
    matchers.reserve (state.smartCrates.size());
    for (const auto& crate : state.smartCrates)
        matchers.emplace_back (crate, now);

    for (const auto& t : library.tracks)
    {
        // Shown beside the "Find music" row.
        if (t.license.isNotEmpty())
            ++c.licensed;
        for (size_t i = 0; i < matchers.size(); ++i)
            if (matchers[i].matches (t))
                ++c.crates[i];
    }

    cachedCounts = std::move (c);
    countedCrates = state.smartCrates;
    countedTracks = library.tracks.size();
    countsMadeAtMs = nowMs;
    // Set last, once the numbers and the values they are checked against belong together.
    countsValid = true;
    return cachedCounts;
}

//==============================================================================
juce::String LibrarySidebar::crateDescription (const orvantis::SmartCrate& c)
{
    // A crate with 120 to 122.5 BPM, key "8a" and 7 days reads "120-122.5 BPM, fits 8A, last 7
    // days", followed by the hint. A bound of 0 counts as not set, so 0 and 110 give "up to 110
    // BPM".
    juce::StringArray parts;
    if (c.bpmMin > 0.0 && c.bpmMax > 0.0)
        parts.add (bpmText (c.bpmMin) + "-" + bpmText (c.bpmMax) + " BPM");
    else if (c.bpmMin > 0.0)
        parts.add (bpmText (c.bpmMin) + "+ BPM");
    else if (c.bpmMax > 0.0)
        parts.add ("up to " + bpmText (c.bpmMax) + " BPM");
    if (c.key.isNotEmpty())
        parts.add ("fits " + c.key.toUpperCase());
    if (c.genre.isNotEmpty())
        parts.add (c.genre);
    if (c.text.isNotEmpty())
        parts.add ("\"" + c.text + "\"");
    if (c.addedDays > 0)
        parts.add ("last " + juce::String (c.addedDays) + " days");
    // For stems and vocals alike, values other than 1 and 2 add nothing to the text.
    if (c.stems == 1)
        parts.add ("stems ready");
    else if (c.stems == 2)
        parts.add ("not split");
    if (c.vocals == 1)
        parts.add ("vocals");
    else if (c.vocals == 2)
        parts.add ("instrumental");

    const auto rules = parts.isEmpty() ? juce::String ("every track") : parts.joinIntoString (", ");
    return rules + juce::String::fromUTF8 (" \xc2\xb7 right-click to edit");
}

juce::String LibrarySidebar::analysisLine (int n)
{
    if (n <= 0)
        return "Idle";
    return "Analysing " + juce::String (n) + " track" + (n == 1 ? "" : "s") + ellipsis;
}

juce::String LibrarySidebar::splitLine (int k, int percent)
{
    // An empty result tells paint() to leave out the second status line and its light.
    if (k <= 0)
        return {};
    // One job at 40 reads "Splitting stems… 40%", three read "Splitting stems (3 tracks)… 40%".
    juce::String text ("Splitting stems");
    if (k != 1)
        text << " (" << k << " tracks)";
    return text + ellipsis + " " + juce::String (percent) + "%";
}

//==============================================================================
void LibrarySidebar::drawRow (juce::Graphics& g, juce::Rectangle<float> r, Icons::Name icon, const juce::String& text,
                              int count, bool selected, bool hover)
{
    juce::Colour colour = Theme::label;
    if (selected)
    {
        g.setColour (Theme::faceRaised);
        g.fillRoundedRectangle (r, 7.0f);
        colour = juce::Colours::white;
    }
    else if (hover)
    {
        // The uint8 cast picks the 0 to 255 overload of withAlpha; 0x0a is 10 of 255, about 4
        // percent.
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0a));
        g.fillRoundedRectangle (r, 7.0f);
    }

    // Slices are cut off both ends and the text gets the rest: a row 212 wide leaves 196 inside
    // the padding, then 18 for the icon, 8 for the gap and 30 for the count, so 140 for the text.
    // The slices are capped at what is left, which keeps a very narrow sidebar from asking for
    // more than there is.
    auto inner = r.reduced (8.0f, 0.0f);
    const float slot = juce::jmin (18.0f, inner.getWidth());
    const auto iconSlot = inner.removeFromLeft (slot);
    Icons::draw (g, icon, juce::Rectangle<float> (16.0f, 16.0f).withCentre (iconSlot.getCentre()), colour, 1.5f);
    inner.removeFromLeft (juce::jmin (8.0f, inner.getWidth()));

    const auto countArea = inner.removeFromRight (juce::jmin (30.0f, inner.getWidth()));
    g.setColour (Theme::labelDim);
    g.setFont (Theme::font (11.5f));
    g.drawText (juce::String (count), countArea, juce::Justification::centredRight, false);

    g.setColour (colour);
    g.setFont (Theme::font (15.0f));
    g.drawText (text, inner, juce::Justification::centredLeft, true);
}

void LibrarySidebar::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    Theme::panel (g, *this, 22.0f);
    Theme::silk (g, "Library", { 14.0f, 14.0f, 150.0f, 12.0f }, juce::Justification::centredLeft, Theme::label);

    const auto list = rows();
    const auto& library = state.library;
    const auto& count = counts();
    const bool findMusic = state.findMusicVisible;

    for (size_t i = 0; i < list.size(); ++i)
    {
        const auto& row = list[i];
        const auto r = row.bounds().toFloat();
        const bool hover = (int) i == hoverRow;
        switch (row.kind)
        {
            case RowKind::allTracks:
                // Highlighted only when neither Find music nor a crate is chosen. The crate rows
                // below also test findMusic, so one highlight shows at a time.
                drawRow (g, r, Icons::Name::Music, "All tracks", count.all,
                         ! findMusic && state.selectedSmartCrate.isEmpty(), hover);
                break;
            case RowKind::findMusic:
                drawRow (g, r, Icons::Name::Globe, "Find music", count.licensed, findMusic, hover);
                break;
            case RowKind::crate:
            {
                const size_t index = i - 2;  // crates follow the two fixed rows
                if (index < state.smartCrates.size())
                    drawRow (g, r, Icons::Name::Gear, state.smartCrates[index].name,
                             index < count.crates.size() ? count.crates[index] : 0,
                             ! findMusic && state.selectedSmartCrate == row.id, hover);
                break;
            }
            case RowKind::newCrate:
                g.setColour (hover ? Theme::label : Theme::labelDim);
                g.setFont (Theme::font (12.5f));
                g.drawText (juce::String::fromUTF8 ("+ New smart crate\xe2\x80\xa6"),
                            juce::Rectangle<float> (r.getX() + 10.0f, r.getY(), juce::jmax (0.0f, r.getWidth() - 10.0f), r.getHeight()),
                            juce::Justification::centredLeft, true);
                break;
            case RowKind::mix:
                if (const auto* m = library.mix (row.id))
                    drawRow (g, r, Icons::Name::Mix, m->name, (int) m->entries.size(), false, hover);
                break;
        }
    }

    // The drop highlight.
    if (currentDrop >= 0 && currentDrop < (int) list.size())
    {
        // The index comes from the last drag move, while the list is new; the bounds check above
        // covers a list that has become shorter since.
        const auto r = list[(size_t) currentDrop].bounds().toFloat();
        g.setColour (Theme::accentBlue.withAlpha ((juce::uint8) 0x40));
        g.fillRoundedRectangle (r, 7.0f);
        g.setColour (Theme::accentBlue);
        g.drawRoundedRectangle (r.getX() + 0.75f, r.getY() + 0.75f, juce::jmax (0.0f, r.getWidth() - 1.5f),
                                juce::jmax (0.0f, r.getHeight() - 1.5f), 7.0f, 1.5f);
    }
    else if (currentDrop == -2)
    {
        // 4 px below the last row, which is where the next one would start: after a mix at 325 the
        // outline is placed at 361.
        const float z = list.size() > 2 ? (float) (list.back().y + list.back().height + 4) : 153.0f;
        juce::Path outline;
        outline.addRoundedRectangle (14.75f, z + 0.75f, juce::jmax (0.0f, (float) W - 29.5f), 30.5f, 7.0f);
        juce::Path dashed;
        const float dashes[] = { 4.0f, 3.0f };
        // The array gives 4 px drawn and 3 px left out. JUCE returns the dashes as an outline to
        // be filled, hence fillPath rather than strokePath.
        juce::PathStrokeType (1.5f).createDashedStroke (dashed, outline, dashes, 2);
        g.setColour (Theme::accentBlue);
        g.fillPath (dashed);
        g.setFont (Theme::font (13.5f));
        g.drawText ("New mix from these tracks", juce::Rectangle<float> (24.0f, z, juce::jmax (0.0f, (float) W - 48.0f), 32.0f),
                    juce::Justification::centredLeft, true);
    }

    // The mixes section.
    const float b = (float) listBottom (list);
    // Measured from b: the divider at 10, the heading at 21 and the "No mixes yet" text at 43, the
    // same offset at which rows() puts the first mix.
    g.setColour (Theme::faceLine);
    g.fillRect (14.0f, b + 10.0f, (float) W - 28.0f, 1.0f);
    Theme::silk (g, "Mixes", { 14.0f, b + 21.0f, 150.0f, 12.0f }, juce::Justification::centredLeft, Theme::label);
    if (library.mixes.empty())
    {
        g.setColour (Theme::labelDim);
        g.setFont (Theme::font (12.0f));
        g.drawText ("No mixes yet", juce::Rectangle<float> (22.0f, b + 43.0f, (float) W - 28.0f, 32.0f),
                    juce::Justification::centredLeft, true);
    }

    // The status lines.
    const float N = (float) H - 32.0f;
    const auto statusText = [&] (const juce::String& text, float top)
    {
        g.setColour (Theme::label);
        g.setFont (Theme::font (12.0f));
        g.drawText (text, juce::Rectangle<float> (30.0f, top, juce::jmax (0.0f, (float) W - 44.0f), 18.0f),
                    juce::Justification::centredLeft, true);
    };

    const auto now = status();
    // The light's centre is 9 below the top of its 18 px text line; the split line sits 22 higher,
    // and its light at N - 13 keeps the same offset.
    Theme::led (g, { 21.0f, N + 9.0f }, now.analysing, Theme::fx, 6.0f);
    statusText (now.analysis, N);
    if (now.split.isNotEmpty())
    {
        Theme::led (g, { 21.0f, N - 13.0f }, true, Theme::fx, 6.0f);
        statusText (now.split, N - 22.0f);
    }
}

LibrarySidebar::Status LibrarySidebar::status() const
{
    Status s;
    const int analyses = state.library.analysesInFlight;
    s.analysing = analyses > 0;
    s.analysis = analysisLine (analyses);

    // Two reads, each under the service's lock: at worst one frame shows the
    // count of the moment between one job finishing and the next starting.
    const auto running = state.stems.currentJobId();
    // The running job is counted on top of the waiting ones: two queued and one running give 3.
    const int k = state.stems.queueLength() + (running.isNotEmpty() ? 1 : 0);
    int percent = 0;
    // Covers the running track alone, not the whole queue: a stemProgress of 0.426 shows as 43.
    // With no such track in the library it stays at 0.
    if (const auto* t = state.library.track (running))
        percent = juce::roundToInt (t->stemProgress * 100.0);
    s.split = splitLine (k, percent);
    return s;
}

//==============================================================================
void LibrarySidebar::mouseMove (const juce::MouseEvent& e)
{
    const int row = rowAt (e.getPosition());
    // Most moves stay within one row; leaving early avoids a repaint and a new tooltip for every
    // pixel.
    if (row == hoverRow)
        return;
    hoverRow = row;
    setMouseCursor (row >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);

    // Starts empty, so moving to a row without a tip clears the previous one.
    juce::String tip;
    const auto list = rows();
    if (row >= 0 && row < (int) list.size())
    {
        const auto& r = list[(size_t) row];
        if (r.kind == RowKind::findMusic)
            tip = "Search Creative Commons music on the Internet Archive and Jamendo";
        else if (r.kind == RowKind::crate)
        {
            for (const auto& c : state.smartCrates)
                if (c.id == r.id)
                {
                    tip = crateDescription (c);
                    break;
                }
        }
        else if (r.kind == RowKind::newCrate)
            tip = "A saved filter: tempo range, key, genre, words, recently added, stems or vocals. It fills itself.";
    }
    setTooltip (tip);
    repaint();
}

void LibrarySidebar::mouseExit (const juce::MouseEvent&)
{
    hoverRow = -1;
    repaint();
}

void LibrarySidebar::mouseUp (const juce::MouseEvent& e)
{
    const auto list = rows();
    // The row under the pointer on release counts. rowAt() builds its own list, but from the same
    // state, so its index fits the one taken above.
    const int index = rowAt (e.getPosition());
    if (index < 0)
        return;
    const auto row = list[(size_t) index];

    switch (row.kind)
    {
        case RowKind::crate:
            // Crate rows alone treat a right click differently; the other rows act on any mouse
            // button.
            if (e.mods.isPopupMenu())
            {
                const auto at = e.getScreenPosition();
                // The menu opens at a 1 by 1 area under the pointer and this call returns at once,
                // so the items run later.
                crateMenu (row.id).showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ at.x, at.y, 1, 1 }));
                return;
            }
            state.selectedSmartCrate = row.id;
            selectionSteps (false);
            break;
        case RowKind::allTracks:
        case RowKind::findMusic:
            state.selectedSmartCrate = {};
            selectionSteps (row.kind == RowKind::findMusic);
            break;
        case RowKind::mix:
            openMix (row.id);
            break;
        case RowKind::newCrate:
            state.editSmartCrate ({});
            resized();
            repaint();
            break;
    }
}

void LibrarySidebar::selectionSteps (bool findMusic)
{
    // The caller has already set selectedSmartCrate, so the view and the table are refreshed with
    // the new choice.
    if (onShowFindMusic)
        onShowFindMusic (findMusic);
    // No track has changed, but this message makes the library screen refresh its table for the
    // new crate. It also marks the cached counts here as stale.
    state.library.sendChangeMessage();
    resized();
    repaint();
}

void LibrarySidebar::openMix (const juce::String& mixId)
{
    state.currentMixId = mixId;
    // Set directly rather than through AppState::setScreen: opening a mix from
    // the sidebar records no "screen_view" event.
    state.screen = Screen::MixEditor;
    state.preview.stop();
    // Sent after the mix id and the screen are set, so that listeners see both.
    state.sendChangeMessage();
    resized();
    repaint();
}

juce::PopupMenu LibrarySidebar::crateMenu (const juce::String& crateId)
{
    // The menu can outlast the sidebar, so its items hold a SafePointer and their own copy of the
    // id rather than a row or a crate.
    juce::Component::SafePointer<LibrarySidebar> self (this);
    juce::PopupMenu menu;
    menu.addItem (juce::String::fromUTF8 ("Edit rules\xe2\x80\xa6"), [self, crateId]
    {
        if (self != nullptr)
            self->state.editSmartCrate (crateId);
    });
    menu.addItem ("Delete smart crate", [self, crateId]
    {
        if (self != nullptr)
            self->deleteCrate (crateId);
    });
    return menu;
}

// Takes the id by value: the erase destroys the crate's own string, and the id is still needed
// afterwards to compare with the selection.
void LibrarySidebar::deleteCrate (juce::String crateId)
{
    auto& crates = state.smartCrates;
    crates.erase (std::remove_if (crates.begin(), crates.end(), [&] (const auto& c) { return c.id == crateId; }), crates.end());
    // A selection must not name a crate that is gone; clearing it leads back to "All tracks".
    if (state.selectedSmartCrate == crateId)
        state.selectedSmartCrate = {};
    state.saveSmartCrates();
    // The rows below the deleted crate move up by 36 px, and the "+" button has to follow.
    resized();
    repaint();
}

//==============================================================================
bool LibrarySidebar::isInterestedInDragSource (const SourceDetails& details)
{
    return TrackDrag::isTrackDrag (details.description);
}

void LibrarySidebar::itemDragEnter (const SourceDetails& details)
{
    // Treated as a move, so the target is highlighted as soon as the drag comes in.
    itemDragMove (details);
}

void LibrarySidebar::itemDragMove (const SourceDetails& details)
{
    const int d = dropTarget (details.localPosition);
    // Repaints when the target changes, not on every move, as the whole sidebar is drawn again.
    if (d != currentDrop)
    {
        currentDrop = d;
        repaint();
    }
}

void LibrarySidebar::itemDragExit (const SourceDetails&)
{
    currentDrop = -1;
    repaint();
}

void LibrarySidebar::itemDropped (const SourceDetails& details)
{
    const auto ids = TrackDrag::parse (details.description);
    // Worked out from the drop position itself, not from the last highlight, which is cleared
    // whatever happens next.
    const int d = dropTarget (details.localPosition);
    currentDrop = -1;
    repaint();
    if (ids.isEmpty())
        return;

    if (d >= 0)
    {
        const auto list = rows();
        // dropTarget() gives an index of 0 or more for mix rows alone, so this id is a mix id,
        // never a crate's.
        if (d < (int) list.size())
            state.library.addToMix (list[(size_t) d].id, ids);
    }
    else if (d == -2 && onNewMixFromTracks)
    {
        // The screen passes the ids on to LibraryPanel::newMix(). A target of -1 reaches neither
        // branch, and the drop has no effect.
        onNewMixFromTracks (ids);
    }
}
