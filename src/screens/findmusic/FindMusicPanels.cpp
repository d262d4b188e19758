/*
 * Builds three panels of the music search: one points the user to a site's own search and watches
 * a download folder, one asks for a client ID, one shows licence terms to agree to. Each places
 * its controls in resized() and draws icons and text around them in paint(), so the offsets in the
 * two must change together. The folder panel mirrors the downloads watcher: clicks go to the
 * watcher, and its change message brings the new state back into the toggle and layout. The other
 * two end in a callback, onSaved or onAccept.
 */
#include "screens/findmusic/FindMusicPanels.h"

#include "online/CatalogueEndpoints.h"
#include "platform/Opener.h"
#include "screens/findmusic/FindMusicDrawing.h"
#include "ui/Globals.h"
#include "ui/Icons.h"
#include "ui/Theme.h"

namespace
{
/** The host of an https address ("https://host/path" gives "host"). */
juce::String hostOf (const juce::String& url)
{
    // An address without "://" gives an empty string, because fromFirstOccurrenceOf returns
    // nothing when the marker is missing. One without a path keeps everything after the marker,
    // and a port would stay in the result.
    return url.fromFirstOccurrenceOf ("://", false, false).upToFirstOccurrenceOf ("/", false, false);
}

/** The text in one line, ending in an ellipsis when it does not fit. */
void drawLine (juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Colour colour,
               juce::Rectangle<float> area, juce::Justification justification)
{
    g.setColour (colour);
    g.setFont (font);
    g.drawText (text, area, justification, true);
}

// Lays the text out without drawing it, so that resized() can place what comes below a paragraph.
// White is arbitrary, as colour doesn't change the height, and a width of zero is measured as one
// pixel.
float wrappedHeight (const juce::String& text, const juce::Font& font, float width)
{
    juce::AttributedString s;
    s.setWordWrap (juce::AttributedString::byWord);
    s.append (text, font, juce::Colours::white);
    juce::TextLayout layout;
    layout.createLayout (s, juce::jmax (width, 1.0f));
    return layout.getHeight();
}
} // namespace

//==============================================================================
FindMusicLink::FindMusicLink (const juce::String& text, const juce::URL& url)
    : SettingsLink (text, url)
{
    setJustificationType (juce::Justification::centred);
}

void FindMusicLink::clicked()
{
    // The opener comes first in the condition, so the address is opened even when no onRefused is
    // set; the callback only decides whether a refusal is reported.
    if (! orvantis::openURL (getURL().toString (true)) && onRefused)
        onRefused();
}

//==============================================================================
const juce::String FMAPanel::explanation (
    "FMA doesn't let apps search its catalogue, so Orvantis opens FMA's own search in your browser. Download tracks "
    "there and they'll land in your library automatically when the folder below is being watched.");

FMAPanel::FMAPanel (AppState& state)
    : appState (state)
{
    watchToggle.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    addAndMakeVisible (watchToggle);
    addAndMakeVisible (changeButton);

    watchToggle.onClick = [this] { setWatching (watchToggle.getToggleState()); };
    changeButton.onClick = [this]
    {
        // Kept in a member because the dialog is asynchronous and the chooser must outlive this
        // click handler.
        chooser = std::make_unique<juce::FileChooser> ("Watch this folder for downloads", appState.downloads().folder, "");
        // The answer may arrive after the panel has been deleted; the safe pointer is null then
        // and the choice is dropped.
        juce::Component::SafePointer<FMAPanel> safe (this);
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                              [safe] (const juce::FileChooser& fc)
                              {
                                  if (auto* panel = safe.getComponent())
                                      panel->chooseFolder (fc.getResult());
                              });
    };

    auto& watcher = appState.downloads();
    // The listener hears only of later changes, so the current state is copied by hand below. It
    // is set without a notification, since showing the watcher's state must not count as a click
    // and call setWatching().
    watcher.addChangeListener (this);
    watchToggle.setToggleState (watcher.active, juce::dontSendNotification);
    resized();
    repaint();
}

FMAPanel::~FMAPanel()
{
    // The watcher is reached through the AppState and isn't owned here, so it would otherwise keep
    // a pointer to a deleted panel.
    appState.downloads().removeChangeListener (this);
    chooser.reset();
}

// Leaves the toggle alone: changeListenerCallback() sets it from the watcher's active flag, not
// from the value passed here.
void FMAPanel::setWatching (bool on)
{
    // The watcher stores "watchFolderEnabled" and starts or stops itself.
    appState.downloads().setEnabled (on);
}

void FMAPanel::chooseFolder (const juce::File& folder)
{
    // A cancelled dialog yields an empty File, which leaves the watched folder as it was.
    if (folder == juce::File() || ! folder.isDirectory())
        return;
    appState.downloads().setFolder (folder);
}

void FMAPanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The layout is redone before the repaint because the number of recent imports moves the whole
    // block and decides whether importsArea exists.
    watchToggle.setToggleState (appState.downloads().active, juce::dontSendNotification);
    resized();
    repaint();
}

void FMAPanel::resized()
{
    const int width = getWidth();
    const int height = getHeight();
    // Leaves 20 pixels either side up to a width of 500, then stays at 460. Below a width of 40
    // the difference is negative, so it is held at zero.
    const int contentWidth = juce::jmax (0, juce::jmin (width - 40, 460));
    const int x0 = (width - contentWidth) / 2;
    const int textHeight = (int) wrappedHeight (explanation, Theme::font (14.0f), (float) contentWidth);
    const int n = juce::jmin (appState.downloads().recent.size(), 6);
    int contentHeight = textHeight + 168;
    // The imports box (18 pixels a row plus 22) and the 16 pixels between it and the tip, matching
    // the sizes used at the end of this method.
    if (n > 0)
        contentHeight += 18 * n + 38;
    // Centres the block but never starts it above 10; the added 90 leaves room for the icon and
    // title that paint() draws over the text. For a height of 600, a text height of 51 and no
    // imports, this is (600 - 219 - 32) / 2 + 90 = 264.
    const int y0 = juce::jmax (10, (height - contentHeight - 32) / 2) + 90;

    textArea = { x0, y0, contentWidth, textHeight + 4 };

    const int y1 = y0 + textHeight + 18;
    // The slot shrinks with a narrow panel while the switch keeps its 44 by 26 size, centred on
    // the slot. At a content width of 460 the label starts 52 pixels in and gets 408; at 30 the
    // slot takes everything and the label's width is zero.
    const int toggleColumn = juce::jmin (contentWidth, 44);
    watchToggle.setBounds (juce::Rectangle<int> (x0, y1, toggleColumn, 26).withSizeKeepingCentre (44, 26));
    const int labelX = x0 + toggleColumn + juce::jmin (8, contentWidth - toggleColumn);
    folderLabelArea = { labelX, y1, juce::jmax (0, x0 + contentWidth - labelX), 26 };

    // The button sits at the right edge and the path gets the rest less a gap of 8: 460 - 84 - 8 =
    // 368.
    const int buttonWidth = juce::jmin (contentWidth, 84);
    changeButton.setBounds (x0 + contentWidth - buttonWidth, y1 + 36, buttonWidth, 24);
    folderPathArea = { x0, y1 + 36, juce::jmax (0, contentWidth - buttonWidth - 8), 24 };

    // An empty rectangle tells paint() to leave the section out. The 22 covers the heading (16)
    // and the gap under it (6), so two imports need 58.
    importsArea = n > 0 ? juce::Rectangle<int> (x0, y1 + 76, contentWidth, 18 * n + 22) : juce::Rectangle<int>();
    // The tip may reach 40 pixels past the content on both sides. With imports it moves down by
    // their box and 16 more, for two of them from y1 + 74 to y1 + 148.
    tipArea = { x0 - 40, y1 + 74, contentWidth + 80, 18 };
    if (n > 0)
        tipArea.translate (0, importsArea.getHeight() + 16);
}

void FMAPanel::paint (juce::Graphics& g)
{
    const float width = (float) getWidth();
    // The icon and title have no rectangles of their own but hang from the top of the text, so
    // they follow whatever resized() decided. With the text at 264 the icon starts at 176 and the
    // title at 228.
    const float y0 = (float) textArea.getY();
    Icons::draw (g, Icons::Name::Globe, { width / 2.0f - 18.0f, y0 - 88.0f, 36.0f, 36.0f }, Theme::deckB, 1.6f);
    drawLine (g, "Find music on Free Music Archive", Theme::font (15.0f, Theme::Weight::SemiBold), juce::Colours::white,
              { 0.0f, y0 - 36.0f, width, 22.0f }, juce::Justification::centred);
    FindMusicDrawing::drawWrapped (g, explanation, Theme::font (14.0f), Theme::label, textArea.toFloat(), juce::Justification::centredTop);

    const auto& watcher = appState.downloads();
    // Curly quotes as UTF-8 bytes; fromUTF8 is needed because the plain string constructor expects
    // ASCII.
    const auto open = juce::String::fromUTF8 ("\xe2\x80\x9c"), close = juce::String::fromUTF8 ("\xe2\x80\x9d");
    drawLine (g, "Import audio downloaded to " + open + watcher.folder.getFileName() + close, Theme::font (14.0f),
              juce::Colours::white, folderLabelArea.toFloat(), juce::Justification::centredLeft);
    drawLine (g, watcher.folder.getFullPathName(), Theme::mono (11.5f), Theme::labelDim, folderPathArea.toFloat(),
              juce::Justification::centredRight);

    if (! importsArea.isEmpty())
    {
        auto box = importsArea.toFloat();
        // Each slice is cut from the top of box, so what remains is the space for the rows that
        // follow.
        Theme::silk (g, "Imported from downloads", box.removeFromTop (juce::jmin (box.getHeight(), 16.0f)),
                     juce::Justification::centredLeft, Theme::label);
        box.removeFromTop (juce::jmin (box.getHeight(), 6.0f));
        // Uses the same limit of 6 as resized(). The list is read afresh while the box keeps its
        // last size, so a row beyond the space left gets zero height instead of running into the
        // tip.
        for (int i = 0; i < juce::jmin (watcher.recent.size(), 6); ++i)
        {
            auto row = box.removeFromTop (juce::jmin (box.getHeight(), 18.0f));
            const auto column = row.removeFromLeft (juce::jmin (row.getWidth(), 16.0f));
            Icons::draw (g, Icons::Name::Check, juce::Rectangle<float> (11.0f, 11.0f).withCentre (column.getCentre()), Theme::ledGreen, 1.8f);
            drawLine (g, watcher.recent[i], Theme::font (11.5f), Theme::ledGreen, row, juce::Justification::centredLeft);
        }
    }

    drawLine (g, juce::String::fromUTF8 ("Tip: note each track's licence on FMA (shown on its page) and add it under Get Info \xe2\x86\x92 Licence."),
              Theme::font (11.5f), Theme::labelDim, tipArea.toFloat(), juce::Justification::centred);
}

//==============================================================================
JamendoKeyPanel::JamendoKeyPanel (AppState& state)
    : appState (state),
      portalLink ("Open " + hostOf (orvantis::OnlineMusic::jamendoPortalURL), juce::URL (orvantis::OnlineMusic::jamendoPortalURL))
{
    // The false keeps this first fill from being announced as an edit.
    clientIdField.setText (appState.settings()->getValue ("jamendoClientID"), false);
    // One edit can save twice, on Return and again when the focus leaves, and leaving the field
    // unchanged saves too. An onSaved handler must therefore bear repeated calls with the same ID.
    clientIdField.onReturnKey = [this] { save(); };
    clientIdField.onFocusLost = [this] { save(); };
    addAndMakeVisible (portalLink);
    addAndMakeVisible (clientIdField);
}

JamendoKeyPanel::~JamendoKeyPanel() = default;

void JamendoKeyPanel::save()
{
    // Stored before the callback runs, so onSaved can already read the new value. Empty text is
    // stored as well, which is how an ID is cleared.
    appState.settings()->setValue ("jamendoClientID", clientIdField.getText().trim());
    if (onSaved)
        onSaved();
}

void JamendoKeyPanel::resized()
{
    // Everything hangs from the panel's middle. The paragraph in paint() ends at cy + 18, the link
    // covers cy + 20 to cy + 40 and the field cy + 50 to cy + 78.
    const int cx = getWidth() / 2;
    const int cy = getHeight() / 2;
    portalLink.setBounds (cx - 200, cy + 20, 400, 20);
    clientIdField.setBounds (cx - 130, cy + 50, 260, 28);
}

void JamendoKeyPanel::paint (juce::Graphics& g)
{
    // Halved as integers, as in resized(), so that an odd size doesn't shift the painted text half
    // a pixel against the controls: a width of 401 gives 200 in both.
    const float cx = (float) (getWidth() / 2);
    const float cy = (float) (getHeight() / 2);
    Icons::draw (g, Icons::Name::Lock, juce::Rectangle<float> (30.0f, 30.0f).withCentre ({ cx, cy - 76.0f }), Theme::fx, 1.7f);
    drawLine (g, "Jamendo needs a free client ID", Theme::font (15.0f, Theme::Weight::SemiBold), juce::Colours::white,
              { 0.0f, cy - 54.0f, (float) getWidth(), 22.0f }, juce::Justification::centred);
    FindMusicDrawing::drawWrapped (g, "Create an app at the Jamendo developer portal, then paste its client ID here (also in Settings).",
                                   Theme::font (14.0f), Theme::label, { cx - 190.0f, cy - 26.0f, 380.0f, 44.0f },
                                   juce::Justification::centredTop);
}

//==============================================================================
BBCLicencePanel::BBCLicencePanel()
    : licenceLink ("Read the full RemArc licence on " + hostOf (orvantis::OnlineMusic::bbcWebsite),
                   juce::URL (orvantis::OnlineMusic::bbcLicenceURL))
{
    // Darkened by 0.15: every channel divided by 1.15, alpha kept.
    const auto fx = Theme::fx;
    const auto button = juce::Colour::fromFloatRGBA (fx.getFloatRed() / 1.15f, fx.getFloatGreen() / 1.15f, fx.getFloatBlue() / 1.15f, fx.getFloatAlpha());
    agreeButton.setColour (juce::TextButton::buttonColourId, button);
    agreeButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    agreeButton.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    // The panel doesn't store the agreement itself; that is left to the onAccept handler.
    agreeButton.onClick = [this]
    {
        if (onAccept)
            onAccept();
    };
    addAndMakeVisible (licenceLink);
    addAndMakeVisible (agreeButton);
}

BBCLicencePanel::~BBCLicencePanel() = default;

void BBCLicencePanel::resized()
{
    // At 800 by 600 the card is 540 wide at (130, 140), with the link at 366 and the button at
    // 400. In a panel lower than 340 the card's top stays at 10.
    const int cardWidth = juce::jmin (getWidth() - 40, 540);
    card = { (getWidth() - cardWidth) / 2, juce::jmax (10, (getHeight() - 320) / 2), cardWidth, 320 };
    licenceLink.setBounds (card.getX(), card.getY() + 226, cardWidth, 20);
    agreeButton.setBounds (card.getCentreX() - 120, card.getY() + 260, 240, 30);
}

void BBCLicencePanel::paint (juce::Graphics& g)
{
    const float x = (float) card.getX(), y = (float) card.getY(), w = (float) card.getWidth();
    Icons::draw (g, Icons::Name::Bars, { x + w / 2.0f - 17.0f, y, 34.0f, 34.0f }, Theme::deckB, 1.6f);
    drawLine (g, "BBC Sound Effects", Theme::font (15.0f, Theme::Weight::SemiBold), juce::Colours::white, { x, y + 50.0f, w, 22.0f },
              juce::Justification::centred);
    FindMusicDrawing::drawWrapped (g, "More than 30,000 recordings from the BBC's archive, free under the BBC's RemArc licence.",
                                   Theme::font (14.0f), Theme::label, { x, y + 86.0f, w, 40.0f }, juce::Justification::centredTop);

    // The order matters: the loop picks the symbol by index, a tick for the first term, a cross
    // for the second and a quotation mark for the third.
    const char* terms[] = {
        "Personal, educational or research use only",
        "Not for anything commercial: no selling, monetising, sponsored or ad-funded mixes",
        "Credit the BBC when you share something that uses a sound",
    };
    const float column = juce::jmin (w, 18.0f);
    // Centres a symbol 15 pixels wide in its column, which puts it 1.5 pixels in at the full width
    // of 18.
    const float m = x + (column - 15.0f) / 2.0f;
    for (int i = 0; i < 3; ++i)
    {
        const float rowY = y + 140.0f + 24.0f * (float) i;
        g.setColour (Theme::label);
        // The inset of 0.7 makes room for half the 1.3 stroke, so the ring stays inside the 15
        // pixels. Its centre is at rowY + 12, the middle of the row.
        g.drawEllipse (m + 0.7f, rowY + 5.2f, 13.6f, 13.6f, 1.3f);
        if (i == 0)
        {
            Icons::draw (g, Icons::Name::Check, { m + 3.5f, rowY + 8.0f, 8.0f, 8.0f }, Theme::label, 1.5f);
        }
        else if (i == 1)
        {
            juce::Path cross;
            // Two separate strokes crossing at the ring's centre (m + 7.5, rowY + 12), each
            // reaching 3 pixels out from it.
            cross.startNewSubPath (m + 4.5f, rowY + 9.0f);
            cross.lineTo (m + 10.5f, rowY + 15.0f);
            cross.startNewSubPath (m + 10.5f, rowY + 9.0f);
            cross.lineTo (m + 4.5f, rowY + 15.0f);
            g.strokePath (cross, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
        else
        {
            // The box is centred 2 pixels below the ring's centre, because a quotation mark sits
            // high in its line.
            drawLine (g, juce::String::fromUTF8 ("\xe2\x80\x9c"), Theme::font (12.0f, Theme::Weight::SemiBold), Theme::label,
                      { m, rowY + 6.5f, 15.0f, 15.0f }, juce::Justification::centred);
        }
        drawLine (g, terms[i], Theme::font (13.0f), Theme::label, { x + column + 8.0f, rowY, juce::jmax (0.0f, w - column - 8.0f), 24.0f },
                  juce::Justification::centredLeft);
    }

    // Fills the last 16 pixels of the card's height, below the button, which ends at 290 of the
    // 320.
    drawLine (g, "For commercial use, the BBC sells licences through Pro Sound Effects.", Theme::font (11.5f), Theme::labelDim,
              { x - 40.0f, y + 320.0f - 16.0f, w + 80.0f, 16.0f }, juce::Justification::centred);
}
