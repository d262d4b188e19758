/*
 * Runs the music search screen, from choosing a catalogue to showing, expanding and previewing
 * what was found. A search or an item lookup is sent to a background pool, and its answer is
 * posted back to the message thread, which alone changes the results and rebuilds the list. A
 * generation number drops answers that belong to an earlier list, and a shared `alive` flag
 * cancels transfers and silences posted answers once the view is destroyed. Since list rows point
 * into the stored results, a change to these has to be followed by a rebuild before the list is
 * painted or clicked again. A timer drives the spinners and stops itself when nothing is under
 * way.
 */
#include "screens/findmusic/FindMusicView.h"

#include "library/UserFolders.h"
#include "online/OnlineMusic.h"
#include "platform/ThreadPools.h"
#include "platform/Opener.h"
#include "screens/findmusic/FindMusicDrawing.h"
#include "ui/ArtworkCache.h"
#include "ui/Icons.h"
#include "ui/Theme.h"

#include <cstdio>

namespace
{
using orvantis::OnlineTrack;
namespace OnlineMusic = orvantis::OnlineMusic;

// About 30 ticks a second. Each tick moves the spinners on by 0.25.
constexpr int timerMs = 33;

// The Free Music Archive's web site, where its search lives.
const char* const fmaWebsite = "https://freemusicarchive.org/";
// Named in the Deezer explanation.
const char* const deezerDomain = "deezer.com";

// One picker position; its index in the table is the picker index used throughout the view.
// `storedName` is what the settings keep and may differ from the visible segment, as for BBC, so
// changing it makes a saved choice fall back to the first entry.
struct Catalogue
{
    const char* segment;
    int source;  // OnlineTrack::Source, -1 for none
    const char* storedName;
    const char* placeholder;
};

// Picker positions 3 and 4 search sources 4 and 3: the picker groups the two
// music stores and puts the sound effects after them.
const Catalogue catalogues[] = {
    { "Internet Archive", 0, "Internet Archive", "Search the Internet Archive (e.g. deep house, techno, netlabel)" },
    { "Jamendo", 1, "Jamendo", "Search Jamendo (artist, track, genre)" },
    { "Apple Music", 2, "Apple Music", "Search Apple Music (song, artist, album)" },
    { "Deezer", 4, "Deezer", "Search Deezer (song, artist, album)" },
    { "BBC", 3, "BBC Sound Effects", "Search BBC Sound Effects (e.g. air horn, crowd cheering, thunder)" },
    { "FMA", -1, "Free Music Archive", "Search Free Music Archive (opens in your browser)" },
};
// Has to equal the number of table entries: it bounds the clamps and the loop that index the
// table, so a larger value would read past its end.
constexpr int numCatalogues = 6;

juce::StringArray segmentNames()
{
    juce::StringArray names;
    for (const auto& c : catalogues)
        names.add (c.segment);
    return names;
}

juce::String quoted (const juce::String& text)
{
    // The quotation marks are given as UTF-8 bytes and need the explicit conversion, as a plain
    // char literal is expected to be ASCII.
    return juce::String::fromUTF8 ("\xe2\x80\x9c") + text + juce::String::fromUTF8 ("\xe2\x80\x9d");
}

juce::String errorText (const std::exception& e)
{
    // The music code's own error type carries a ready message; for other exceptions the text of
    // what() is used.
    if (const auto* online = dynamic_cast<const orvantis::OnlineMusicError*> (&e))
        return online->message();
    return juce::String::fromUTF8 (e.what());
}

std::function<bool()> cancelledOnceGone (const std::shared_ptr<std::atomic<bool>>& alive)
{
    // The flag is captured as a shared pointer by value, so a job may go on asking after the view
    // is gone. The meaning is inverted: alive false answers true, cancel.
    return [alive] { return ! alive->load(); };
}
} // namespace

void findMusicLog (const juce::String& text)
{
    std::printf ("[find] %s\n", text.toRawUTF8());
    // Flushed at once, because output to a pipe or file is buffered and lines would otherwise
    // appear late or be lost in a crash.
    std::fflush (stdout);
}

//==============================================================================
// What each job posts back to the message thread.

struct FindMusicView::SearchAnswer
{
    // A copy of the view's number at the time of sending; `searchArrived` compares it with the
    // current one. `source` below is the track source, not the picker position: Deezer is picker 3
    // but source 4.
    int generation = 0;
    int source = 0;
    juce::String query;
    std::vector<OnlineTrack> tracks;
    juce::String error;
};

struct FindMusicView::ItemAnswer
{
    int generation = 0;
    juce::String itemId;
    std::vector<OnlineTrack> tracks;
    juce::String error;
};

//==============================================================================
FindMusicView::FindMusicView (AppState& state)
    : appState (state),
      sourcePicker (segmentNames()),
      searchButton ("Search", Icons::Name::Search),
      resultsList (*this),
      fmaPanel (state),
      jamendoPanel (state)
{
    searchBox.setFont (Theme::font (15.0f));
    searchBox.setIndents (2, 4);
    searchBox.setColour (juce::TextEditor::textColourId, juce::Colours::white);
    searchBox.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    searchBox.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    searchBox.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    searchBox.setSelectAllWhenFocused (false);

    addAndMakeVisible (sourcePicker);
    addAndMakeVisible (searchBox);
    addAndMakeVisible (searchButton);
    // These four start hidden; `updatePanels` decides which of them shows.
    addChildComponent (viewport);
    addChildComponent (fmaPanel);
    addChildComponent (bbcPanel);
    addChildComponent (jamendoPanel);

    // A choice made by the user is saved, unlike the one restored further down.
    sourcePicker.onChange = [this] (int index) { setPicker (index, true); };
    searchBox.onReturnKey = [this] { submit(); };
    searchButton.onClick = [this] { submit(); };
    bbcPanel.onAccept = [this]
    {
        // The setting has to be written first, since both `updatePanels` and `search` read it and
        // would otherwise keep the panel up and refuse the search.
        appState.settings()->setValue ("bbcLicenceAccepted", true);
        updatePanels();
        if (searchBox.getText().trim().isNotEmpty())
            search (true);
    };
    jamendoPanel.onSaved = [this] { updatePanels(); };
    bbcPanel.licenceLink.onRefused = jamendoPanel.portalLink.onRefused = [this]
    {
        status = "Couldn't open this link.";
        resized();
        repaint();
    };

    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (10);
    // The false keeps ownership here: the list is a member of this view, so the viewport must not
    // delete it.
    viewport.setViewedComponent (&resultsList, false);

    // Both registrations are undone in the destructor; `changeListenerCallback` tells the two
    // senders apart.
    ArtworkCache::getInstance()->addChangeListener (this);
    appState.settings()->addChangeListener (this);

    const auto stored = appState.settings()->getValue ("findMusicSource", "Internet Archive");
    // A stored name that matches no entry leaves the first catalogue selected.
    int index = 0;
    for (int i = 0; i < numCatalogues; ++i)
        if (stored == catalogues[i].storedName)
            index = i;
    setPicker (index, false);

    const auto demo = juce::SystemStats::getEnvironmentVariable ("ORVANTIS_DEMO_FIND", {});
    if (demo.isNotEmpty())
    {
        // The variable holds a word and optionally a colon and a query: "bbc:air horn" selects
        // index 4 and searches for "air horn". Without a colon the query is empty, and an unknown
        // word selects index 0.
        const auto word = demo.upToFirstOccurrenceOf (":", false, false).trim().toLowerCase();
        const auto query = demo.containsChar (':') ? demo.fromFirstOccurrenceOf (":", false, false).trim() : juce::String();
        const int demoIndex = word == "jamendo" ? 1 : word == "apple" ? 2 : word == "deezer" ? 3 : word == "bbc" ? 4 : word == "fma" ? 5 : 0;
        // The demo starts only after the constructor has returned, when the message loop runs the
        // call. The view may be gone by then, hence the safe pointer.
        juce::Component::SafePointer<FindMusicView> safe (this);
        juce::MessageManager::callAsync ([safe, demoIndex, query]
        {
            if (auto* view = safe.getComponent())
                view->startDemo (demoIndex, query);
        });
    }

    // Old previews go in the background: the folder may hold many files.
    pool.addJob ([] { prunePreviewCache (previewCacheFolder()); });
}

FindMusicView::~FindMusicView()
{
    // Clearing the flag first makes every transfer's cancel test true, so the
    // jobs end within a fraction of a second instead of being killed while
    // blocked in the network, and their posted results do nothing.
    alive->store (false);
    stopTimer();
    orvantis::stopAllJobs (pool, "find music");
    // Ids of previews started here begin with "online:", so a preview with another kind of id
    // plays on.
    if (appState.preview.getCurrentId().startsWith ("online:"))
        appState.preview.stop();
    appState.settings()->removeChangeListener (this);
    // On shutdown the cache may already have been deleted; asking for it without creating avoids
    // bringing it back just to remove a listener.
    if (auto* cache = ArtworkCache::getInstanceWithoutCreating())
        cache->removeChangeListener (this);
}

//==============================================================================
juce::File FindMusicView::downloadsRoot()
{
    return orvantis::downloadsRoot();
}

int FindMusicView::sourceOfPicker (int index)
{
    // Out-of-range positions are clamped to the nearest entry. Position 3 gives source 4, and the
    // last position gives -1 because it has no source to search.
    return catalogues[juce::jlimit (0, numCatalogues - 1, index)].source;
}

juce::String FindMusicView::storedName (int index)
{
    return catalogues[juce::jlimit (0, numCatalogues - 1, index)].storedName;
}

juce::String FindMusicView::fmaSearchURL (const juce::String& query)
{
    const auto text = query.trim();
    if (text.isEmpty())
        return fmaWebsite;

    // Every byte but letters, digits and -_.~ is escaped: the opener refuses
    // characters such as ( ) that a shell would act on, even though a browser
    // would take them as they are.
    juce::String encoded;
    const char* hex = "0123456789ABCDEF";
    for (auto* p = text.toRawUTF8(); *p != 0; ++p)
    {
        // Unsigned, so that bytes from 0x80 up give a table index of 0 to 15 after the shift. The
        // text is taken byte by byte as UTF-8: "drum & bass" becomes "drum%20%26%20bass" and "é"
        // becomes "%C3%A9". The 0x80 test below keeps parts of multi-byte characters from passing
        // as letters.
        const auto c = (unsigned char) *p;
        if (juce::CharacterFunctions::isLetterOrDigit ((char) c) && c < 0x80)
            encoded << (char) c;
        else if (c == '-' || c == '_' || c == '.' || c == '~')
            encoded << (char) c;
        else
            encoded << '%' << hex[c >> 4] << hex[c & 15];
    }
    return juce::String (fmaWebsite) + "search?quicksearch=" + encoded;
}

//==============================================================================
void FindMusicView::setPicker (int index, bool store)
{
    index = juce::jlimit (0, numCatalogues - 1, index);
    picker = index;
    sourcePicker.selected = index;
    sourcePicker.repaint();

    if (store)
        appState.settings()->setValue ("findMusicSource", catalogues[index].storedName);

    // Rows still point into these containers until `updatePanels` below rebuilds the list; nothing
    // can paint in between, as all this happens in one message-thread call.
    results.clear();
    resultIds.clear();
    // Answers still on their way now carry an old number and are dropped. They can no longer clear
    // `searching` or `expandingId`, so both are reset here.
    ++generation;
    itemFiles.clear();
    status.clear();
    expandingId.clear();
    searching = false;

    searchBox.setTextToShowWhenEmpty (catalogues[index].placeholder, Theme::labelDim);
    searchBox.repaint();

    if (index == 5)
    {
        searchButton.text = "Open FMA";
        searchButton.icon = Icons::Name::Globe;
    }
    else
    {
        searchButton.text = "Search";
        searchButton.icon = Icons::Name::Search;
    }
    searchButton.repaint();

    updatePanels();
    // The new caption can change the button's ideal width, so the top bar is laid out again.
    resized();
}

void FindMusicView::submit()
{
    // The last position has no search of its own; its query is opened in the browser.
    if (picker == 5)
        openLink (fmaSearchURL (searchBox.getText()));
    else
        search (true);
}

void FindMusicView::openLink (const juce::String& url)
{
    if (orvantis::openURL (url))
        return;
    status = "Couldn't open this link.";
    // While results show, a status line takes 26 px from the list, so the layout must follow the
    // text.
    resized();
    repaint();
}

// With `fresh` it starts a new list at page 1; without, it asks for the next page and adds to the
// list. It returns without changing anything when the query is empty, when the catalogue is
// searched in the browser, or when the BBC licence or the Jamendo client ID is still missing.
void FindMusicView::search (bool fresh)
{
    const auto query = searchBox.getText().trim();
    if (query.isEmpty() || picker == 5)
        return;
    auto* settings = appState.settings();
    if (picker == 4 && ! settings->getBoolValue ("bbcLicenceAccepted", false))
        return;
    const auto clientId = settings->getValue ("jamendoClientID").trim();
    if (picker == 1 && clientId.isEmpty())
        return;

    if (fresh)
    {
        page = 1;
        results.clear();
        resultIds.clear();
        itemFiles.clear();
        // The expansion still on its way belongs to the old list and will be
        // dropped; left set, its id would keep the timer running for ever.
        expandingId.clear();
        // Only a new list changes the number: a request for a further page keeps it, so item
        // lookups sent earlier for the same list stay valid.
        ++generation;
        viewport.setViewPosition (0, 0);
    }
    else
    {
        ++page;
    }

    status.clear();
    searching = true;
    updatePanels();
    // Needed on every request, because the timer stops itself once nothing is active and the
    // spinner would stand still.
    startTimer (timerMs);

    const int source = sourceOfPicker (picker);
    // Everything the job needs is captured by value, as it runs on another thread while the view's
    // fields may change. `view` is a raw pointer that the job only hands on; it must not be
    // dereferenced before the flag has been tested on the message thread.
    pool.addJob ([view = this, requestPage = page, requestGeneration = generation, source, query, clientId, token = alive]
    {
        SearchAnswer answer;
        answer.generation = requestGeneration;
        answer.source = source;
        answer.query = query;
        try
        {
            answer.tracks = OnlineMusic::search ((OnlineTrack::Source) source, query, requestPage, clientId,
                                                 cancelledOnceGone (token));
        }
        catch (const std::exception& e)
        {
            answer.tracks.clear();
            answer.error = errorText (e);
        }
        // The flag is tested and the view used within one message-thread call. The view is
        // destroyed on that thread too, so it cannot vanish between the test and the call.
        juce::MessageManager::callAsync ([view, token, answer = std::move (answer)]
        {
            if (token->load())
                view->searchArrived (answer);
        });
    });
}

void FindMusicView::searchArrived (const SearchAnswer& answer)
{
    // Belongs to a list that has since been replaced. `searching` is left alone, as it may now
    // stand for a newer request.
    if (answer.generation != generation)
        return;

    searching = false;
    // Results are kept unique by id: if page 2 repeats a track of page 1, insert reports false and
    // it is skipped. Adding may move the vector's storage and leave the rows pointing at old
    // memory, so `updatePanels` has to run before the list is used.
    for (const auto& t : answer.tracks)
        if (resultIds.insert (t.id).second)
            results.push_back (t);

    status = answer.error;
    // Tests the whole list, not this answer: an empty later page leaves the results standing
    // without a message.
    if (answer.error.isEmpty() && results.empty())
        status = "Nothing found for " + quoted (answer.query) + ".";

    // The count logged is that of the answer, before repeated ids are dropped.
    auto line = OnlineMusic::sourceName ((OnlineTrack::Source) answer.source) + " \"" + answer.query + "\": "
                + juce::String ((int) answer.tracks.size()) + " results";
    if (answer.error.isNotEmpty())
        line << " (error: " << answer.error << ")";
    findMusicLog (line);

    updatePanels();
    demoStep();
}

//==============================================================================
void FindMusicView::expand (const OnlineTrack& item)
{
    // Works as a toggle: erase returns 1 when the item was open, which closes it. The rows of its
    // files now point at freed tracks, so the list is rebuilt right away.
    if (itemFiles.erase (item.id) > 0)
    {
        rebuildList();
        return;
    }

    // Holds one id only. Expanding a second item moves the spinner there, but the first answer is
    // still stored when it arrives.
    expandingId = item.id;
    startTimer (timerMs);
    resultsList.repaint();

    // `item` is copied into the job, since the reference passed in may point into results that a
    // new search clears meanwhile.
    pool.addJob ([view = this, requestGeneration = generation, item, token = alive]
    {
        ItemAnswer answer;
        answer.generation = requestGeneration;
        answer.itemId = item.id;
        try
        {
            answer.tracks = OnlineMusic::fetchArchiveItem (item, cancelledOnceGone (token));
        }
        catch (const std::exception& e)
        {
            answer.tracks.clear();
            answer.error = errorText (e);
        }
        juce::MessageManager::callAsync ([view, token, answer = std::move (answer)]
        {
            if (token->load())
                view->itemArrived (answer);
        });
    });
}

void FindMusicView::itemArrived (const ItemAnswer& answer)
{
    if (answer.generation != generation)
        return;
    // Cleared only for its own answer, so a lookup started later keeps its spinner.
    if (expandingId == answer.itemId)
        expandingId.clear();

    // On success even an empty list is stored, which marks the item as open and without playable
    // files. On an error nothing is stored, so the item stays closed and expanding it again sends
    // a new request.
    if (answer.error.isNotEmpty())
        status = answer.error;
    else
        itemFiles[answer.itemId] = answer.tracks;

    auto line = "item " + answer.itemId + ": " + juce::String ((int) answer.tracks.size()) + " tracks";
    if (answer.error.isNotEmpty())
        line << " (error: " << answer.error << ")";
    findMusicLog (line);

    // Also rebuilds the rows, which the changed file lists require, and makes room for a new
    // status line.
    resized();
    repaint();
    demoStep();
}

//==============================================================================
void FindMusicView::updatePanels()
{
    // At most one panel shows, since each depends on a different picker position. The result list
    // shows only when no panel does and there is something in it.
    auto* settings = appState.settings();
    const bool bbc = picker == 4 && ! settings->getBoolValue ("bbcLicenceAccepted", false);
    const bool jamendo = picker == 1 && settings->getValue ("jamendoClientID").trim().isEmpty();
    const bool fma = picker == 5;
    bbcPanel.setVisible (bbc);
    jamendoPanel.setVisible (jamendo);
    fmaPanel.setVisible (fma);
    viewport.setVisible (! bbc && ! jamendo && ! fma && ! results.empty());

    // The status line takes room from the body only while results show.
    const auto body = bodyArea();
    viewport.setBounds (body);
    fmaPanel.setBounds (body);
    bbcPanel.setBounds (body);
    jamendoPanel.setBounds (body);

    // Has to follow the new bounds, because the row width and the scroll bar test are taken from
    // the viewport.
    rebuildList();
    repaint();
}

void FindMusicView::rebuildList()
{
    // One rule wherever the list is rebuilt: leave room for the scroll bar while
    // it shows, and also when the rebuilt list is about to make it appear.
    const int full = viewport.getWidth();
    const int thickness = viewport.getScrollBarThickness();
    const bool barShows = viewport.getVerticalScrollBar().isVisible();
    // For example, with a viewport 800 px wide and a 10 px bar, the rows get 790 px if the bar
    // shows. If it is hidden they are first laid out at 800 px, and again at 790 px when the
    // result is taller than the viewport. The width does not go below 100 px.
    resultsList.rebuild (juce::jmax (100, full - (barShows ? thickness : 0)));
    if (! barShows && resultsList.getHeight() > viewport.getHeight())
        resultsList.rebuild (juce::jmax (100, full - thickness));
}

juce::Rectangle<int> FindMusicView::bodyArea() const
{
    const int top = juce::jmin (getHeight(), 52);
    // With a height of 600 px: 600 - 52 - 1 = 547, less the 12 px bottom margin gives 535, or 509
    // with a status line. The body starts at 53, just under the separator that `paint` draws at
    // 52.
    int height = getHeight() - top - 1;
    if (status.isNotEmpty() && ! results.empty())
        height -= 26;
    height = juce::jmax (0, height - 12);
    return { 0, top + 1, getWidth(), height };
}

void FindMusicView::resized()
{
    const int width = getWidth();
    const int height = getHeight();
    const int top = juce::jmin (height, 52);
    const int inner = juce::jmax (0, width - 24);
    const int innerHeight = juce::jmax (0, top - 24);

    // Half the inner width plus 60, at most 620 and not more than there is: a view 1000 px wide
    // has 976 px inside and gives 548, one of 1400 px is capped at 620, and one of 100 px gets all
    // its 76.
    const int pickerWidth = juce::jmin (inner / 2 + 60, 620, inner);
    sourcePicker.setBounds (12, 12, pickerWidth, innerHeight);

    int left = inner - pickerWidth;
    // Hands out the width to the right of the picker piece by piece and gives less, down to 0,
    // when it runs short. The order of the calls is therefore the priority, and the search box
    // takes what remains.
    auto take = [&left] (int amount)
    {
        const int taken = juce::jlimit (0, juce::jmax (0, left), amount);
        left -= taken;
        return taken;
    };
    take (12);
    const int buttonWidth = take (searchButton.idealWidth());
    // Placed from the right, so the button ends 12 px before the view's edge whatever its width.
    searchButton.setBounds (inner + 12 - buttonWidth, 13, buttonWidth, juce::jmax (0, innerHeight - 2));
    take (36);  // the spinner's place
    take (26);  // the magnifier
    // The 26 px of the magnifier lie left of the box and the 36 px of the spinner right of it.
    // With a view 1000 px wide and a 100 px button the box runs from 598 to 852 and the button
    // starts at 888.
    searchBox.setBounds (12 + pickerWidth + 12 + 26, 12, juce::jmax (0, left), innerHeight);

    const auto body = bodyArea();
    viewport.setBounds (body);
    fmaPanel.setBounds (body);
    bbcPanel.setBounds (body);
    jamendoPanel.setBounds (body);

    rebuildList();
}

//==============================================================================
void FindMusicView::paint (juce::Graphics& g)
{
    Theme::panel (g, *this, 22.0f);

    const float width = (float) getWidth();
    const float height = (float) getHeight();
    g.setColour (Theme::faceLine);
    g.fillRect (0.0f, 52.0f, width, 1.0f);

    // The magnifier is centred 14 px left of the text box, within the 26 px that `resized` keeps
    // free there.
    const auto box = searchBox.getBounds().toFloat();
    Icons::draw (g, Icons::Name::Search,
                 juce::Rectangle<float> (18.0f, 18.0f).withCentre ({ box.getX() - 14.0f, box.getCentreY() }),
                 Theme::labelDim, 1.6f);

    if (searching)
    {
        const auto button = searchButton.getBounds().toFloat();
        FindMusicDrawing::spinner (g, juce::Rectangle<float> (16.0f, 16.0f).withCentre ({ button.getX() - 18.0f, button.getCentreY() }),
                                   spinPhase, Theme::label);
    }

    if (status.isNotEmpty() && ! results.empty())
    {
        // The text fills the 26 px that `bodyArea` took from the list and ends 10 px above the
        // bottom edge.
        const float strip = juce::jmin (height, 36.0f);
        g.setColour (Theme::ledRed);
        g.setFont (Theme::font (12.0f));
        g.drawText (status, juce::Rectangle<float> (16.0f, height - strip, juce::jmax (0.0f, width - 32.0f), juce::jmax (0.0f, strip - 10.0f)),
                    juce::Justification::centred, true);
    }

    const bool panelShows = fmaPanel.isVisible() || bbcPanel.isVisible() || jamendoPanel.isVisible();
    // What follows is the empty state, painted only when neither a panel nor the list covers the
    // body.
    if (picker == 5 || panelShows || ! results.empty())
        return;

    // The viewport is hidden at this point, but its bounds are kept up to date and still mark the
    // body.
    const auto centre = viewport.getBounds().toFloat().getCentre();
    const auto icon = (picker == 2 || picker == 3) ? Icons::Name::Music : picker == 4 ? Icons::Name::Bars : Icons::Name::Globe;
    Icons::draw (g, icon, juce::Rectangle<float> (40.0f, 40.0f).withCentre ({ centre.x, centre.y - 50.0f }), Theme::deckB, 1.6f);

    juce::String heading, explanation;
    switch (picker)
    {
        case 2:
            heading = "Find songs in the Apple Music catalogue";
            explanation = "Play a 30-second preview, or click Preview to add it to your library to try out in a mix. "
                          "Click Buy to get the full song in the iTunes Store: purchased songs are DRM-free files you can import. "
                          "Songs streamed with an Apple Music subscription are protected and can't be used in Orvantis.";
            break;
        case 3:
            heading = "Find songs in the Deezer catalogue";
            // The first literal is wrapped in a juce::String so that + joins text; two plain C
            // strings cannot be added.
            explanation = juce::String ("Play a 30-second preview, or click Preview to add it to your library to try out in a mix. "
                                        "Click Deezer to open the song on ")
                          + deezerDomain
                          + ". Songs streamed from Deezer are protected and can't be used in Orvantis: "
                            "to mix the full song, buy it as a DRM-free download and import it.";
            break;
        case 4:
            heading = "Search more than 30,000 BBC sound effects";
            explanation = "Preview any sound or import it to your library as a WAV. BBC sound effects are for personal, "
                          "educational or research use only under the RemArc licence.";
            break;
        // Positions 0 and 1 share this text; the last position has already returned above.
        default:
            heading = "Find Creative Commons and public-domain music";
            explanation = "Every result shows its licence. NC means non-commercial: fine for personal mixes, not for selling "
                          "or monetising. ND means no derivatives, so check before publishing a mix that uses it.";
            break;
    }

    g.setFont (Theme::font (14.0f));
    // A status, such as an error or "Nothing found", takes the heading's place in red, while the
    // explanation stays.
    g.setColour (status.isNotEmpty() ? Theme::ledRed : Theme::label);
    g.drawText (status.isNotEmpty() ? status : heading, juce::Rectangle<float> (0.0f, centre.y - 22.0f, width, 22.0f),
                juce::Justification::centred, true);
    FindMusicDrawing::drawWrapped (g, explanation, Theme::font (11.5f), Theme::labelDim,
                                   { centre.x - 230.0f, centre.y + 6.0f, 460.0f, 80.0f }, juce::Justification::centredTop);
}

//==============================================================================
void FindMusicView::timerCallback()
{
    ++timerTicks;
    spinPhase += 0.25f;

    if (playingId.isNotEmpty())
    {
        auto& player = appState.preview;
        // The preview reports no end to this view, so it is polled here: the id is dropped when
        // the player has moved to another track or no longer plays.
        if (player.getCurrentId() != "online:" + playingId || ! player.getTransport().isPlaying())
            playingId.clear();
    }

    // Comes after the check above, so a preview that has just ended lets the timer stop in the
    // same tick. Code that starts one of these activities has to start the timer again.
    if (! searching && expandingId.isEmpty() && loadingId.isEmpty() && playingId.isEmpty() && importing.empty())
        stopTimer();

    const auto button = searchButton.getBounds();
    // Only the strip left of the button, where the search spinner turns, is repainted here instead
    // of the whole view.
    repaint (juce::Rectangle<int> (button.getX() - 30, button.getY(), 30, button.getHeight()).getIntersection (getLocalBounds()));
    resultsList.repaint();
}

void FindMusicView::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // A changed setting can open or close the licence and client ID panels. A message from the
    // artwork cache changes pictures only, so the rows can stay as they are.
    if (source == appState.settings())
        updatePanels();
    else
        resultsList.repaint();
}

void FindMusicView::visibilityChanged()
{
    if (isVisible())
        return;
    // When hidden, the view stops only a preview of its own, known by the id prefix.
    if (appState.preview.getCurrentId().startsWith ("online:"))
    {
        appState.preview.stop();
        loadingId.clear();
        playingId.clear();
        resultsList.repaint();
    }
}

//==============================================================================
void FindMusicView::startDemo (int index, const juce::String& query)
{
    setPicker (index, true);
    searchBox.setText (query, false);
    // Arms `demoStep`, which does nothing unless the stage is 0 or 1.
    demoStage = 0;
    // Must come before `updatePanels` and `search`, as both check this setting.
    if (juce::SystemStats::getEnvironmentVariable ("ORVANTIS_DEMO_FIND_ACCEPT_BBC", {}) == "1")
        appState.settings()->setValue ("bbcLicenceAccepted", true);
    updatePanels();
    if (index != 5)
        search (true);
}

void FindMusicView::demoStep()
{
    // Runs after each accepted answer. Stage 0 is the first search answer, which may open an item
    // and wait; stage 1 goes on when the item's files are in; stage 2 is the end, so later
    // searches by hand trigger nothing.
    if (demoStage < 0 || demoStage > 1)
        return;

    if (demoStage == 0)
    {
        // Set before expanding, so that the call made from `itemArrived` passes this block and
        // moves on.
        demoStage = 1;
        if (juce::SystemStats::getEnvironmentVariable ("ORVANTIS_DEMO_FIND_EXPAND", {}) == "1" && picker == 0)
        {
            for (const auto& r : results)
            {
                if (r.isItem && itemFiles.count (r.id) == 0)
                {
                    const auto item = r;  // `expand` must not hold a reference into `results`
                    expand (item);
                    return;
                }
            }
        }
    }

    demoStage = 2;
    // Copies in list order, with the files of an open item in its place and closed items left out:
    // an open item with files a and b, a closed item and a track c give a, b, c, and number 2 is
    // b.
    std::vector<OnlineTrack> playable;
    for (const auto& r : results)
    {
        if (! r.isItem)
            playable.push_back (r);
        else if (const auto files = itemFiles.find (r.id); files != itemFiles.end())
            playable.insert (playable.end(), files->second.begin(), files->second.end());
    }

    auto numberFrom = [] (const char* name)
    {
        // Numbers count from 1. An unset variable or one without a number gives 0, which the range
        // checks below treat as nothing to do.
        return juce::SystemStats::getEnvironmentVariable (name, {}).trim().getIntValue();
    };
    const int previewNumber = numberFrom ("ORVANTIS_DEMO_FIND_PREVIEW");
    if (previewNumber >= 1 && previewNumber <= (int) playable.size())
        toggleStream (playable[(size_t) previewNumber - 1]);

    const int importNumber = numberFrom ("ORVANTIS_DEMO_FIND_IMPORT");
    if (importNumber >= 1 && importNumber <= (int) playable.size())
    {
        // Refers to the local copy, so it stays valid even if starting the preview above changes
        // the view's lists.
        const auto& chosen = playable[(size_t) importNumber - 1];
        // For the two stores the preview is imported, for the other sources the track itself.
        if (chosen.source == OnlineTrack::Source::AppleMusic || chosen.source == OnlineTrack::Source::Deezer)
            importPreview (chosen);
        else
            importTrack (chosen);
    }
}
