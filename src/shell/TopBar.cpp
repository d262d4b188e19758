/*
 * Draws the bar above the screens and lays out its children, passing clicks on to the shared
 * AppState. The constructor wires the buttons and may start an asynchronous update check, whose
 * answer reaches updateFound() only while the bar still exists. updateFound() stores the version
 * and page in the label, which from then on draws a badge and reacts to clicks, and runs the
 * layout again to make room for it. Clicks change only the state, so update() has to run
 * afterwards to bring the tabs and the help page back in line with it.
 */
#include "shell/TopBar.h"

#include "app/Analytics.h"
#include "app/UpdateChecker.h"
#include "platform/AppVersion.h"
#include "platform/Opener.h"
#include "ui/Globals.h"
#include "ui/Theme.h"

#include <cmath>

namespace
{
const juce::String wordMark { "Orvantis" };

juce::Font wordMarkFont()
{
    return Theme::font (24.0f, Theme::Weight::Black, true);
}

juce::String siteHost()
{
    return juce::URL (orvantisSite).getDomain();
}
} // namespace

//==============================================================================
TopBar::VersionLabel::VersionLabel()
{
    setName ("version");
    setRepaintsOnMouseActivity (true);  // the badge brightens under the mouse
    setTooltip ("Orvantis " + juce::String (orvantis::appVersion));
}

// A press that turned into a drag is ignored, and so is a click made before updateFound() has
// filled in the version and its page.
void TopBar::VersionLabel::mouseUp (const juce::MouseEvent& e)
{
    // The address came from the network: it opens only through the checked
    // opener, never through a shell.
    if (update.has_value() && ! e.mouseWasDraggedSinceMouseDown())
        orvantis::openURL (url);
}

void TopBar::VersionLabel::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    // The clamp keeps the badge's width, w - v, from going negative when the label is narrower
    // than the version text's share.
    const auto v = juce::jmin (versionWidth, w);

    g.setColour (Theme::labelDim);
    g.setFont (Theme::mono (11.0f, Theme::Weight::SemiBold));
    g.drawText ("v" + juce::String (orvantis::appVersion), juce::Rectangle<int> (0, 0, v, h),
                juce::Justification::centredLeft, false);

    if (! update.has_value())
        return;

    // The badge takes what the text leaves: in the 146 x 20 label that resized() gives it, it is
    // 100 wide and starts at x 46, y 1.
    const juce::Rectangle<float> badge ((float) v, (float) (h - 18) / 2.0f, (float) (w - v), 18.0f);
    g.setColour (isMouseOver() ? Theme::fx.brighter (0.2f) : Theme::fx);
    g.fillRoundedRectangle (badge, 9.0f);
    g.setColour (juce::Colours::black);
    g.setFont (Theme::font (9.0f, Theme::Weight::ExtraBold));
    Theme::tracked (g, "UPDATE " + *update, badge, juce::Justification::centred, 0.6f);
}

//==============================================================================
TopBar::TopBar (AppState& s)
    : state (s),
      tabs { { ScreenTab ("Library", Icons::Name::Library, Theme::deckA),
               ScreenTab ("Mix editor", Icons::Name::Mix, Theme::deckA),
               ScreenTab ("Live decks", Icons::Name::Decks, Theme::deckB) } },
      importButton ("Import", Icons::Name::Plus, juce::Colour (0xffebebeb), 11.0f),
      exportButton ("Export", Icons::Name::Export, Theme::fx, 11.0f)
{
    setName ("TopBar");
    help.setTooltip ("Open help for this screen on " + siteHost());
    settings.setTooltip ("Settings (Ctrl+,)");
    importButton.setTooltip ("Add music files or folders to the library");
    exportButton.setTooltip ("Render the open mix to an audio file");

    addAndMakeVisible (version);

    if (UpdateChecker::shouldCheckAtStart())
    {
        // The answer can arrive after the bar is destroyed; the SafePointer is null by then, where
        // a captured this would dangle.
        juce::Component::SafePointer<TopBar> self (this);
        UpdateChecker::checkAsync ([self] (std::optional<UpdateChecker::Latest> latest)
        {
            if (latest.has_value() && self != nullptr)
                self->updateFound (latest->version, latest->url, latest->notes);
        });
    }

    // The index doubles as the Screen value, here and in update(), so the order of the tabs must
    // match the enum's numbering.
    for (int i = 0; i < (int) tabs.size(); ++i)
        tabs[(size_t) i].onClick = [this, i] { state.setScreen ((Screen) i); };
    settings.onClick = [this]
    {
        // The hook is tested at click time, so it may be assigned after the bar is built; until
        // then a click does nothing.
        if (state.onOpenSettings)
            state.onOpenSettings();
    };
    importButton.onClick = [this] { state.chooseImport(); };
    exportButton.onClick = [this]
    {
        if (state.onExportMix)
            state.onExportMix();
    };

    for (auto& tab : tabs)
        addAndMakeVisible (tab);
    addAndMakeVisible (help);
    addAndMakeVisible (settings);
    addAndMakeVisible (importButton);
    addAndMakeVisible (exportButton);

    update();
}

TopBar::~TopBar() = default;

juce::String TopBar::helpPageFor (int screen, bool findMusicVisible)
{
    // The switch works on the plain int, so a value outside the enum falls through to the general
    // page.
    switch (screen)
    {
        case (int) Screen::Library:   return findMusicVisible ? "find-music" : "library";
        case (int) Screen::MixEditor: return "mix-editor";
        case (int) Screen::LiveDecks: return "live-decks";
        default:                      return "getting-started";
    }
}

void TopBar::update()
{
    for (int i = 0; i < (int) tabs.size(); ++i)
    {
        auto& tab = tabs[(size_t) i];
        tab.selected = i == (int) state.screen;
        tab.repaint();
    }
    help.page = helpPageFor ((int) state.screen, state.findMusicVisible);
}

juce::String TopBar::questionText (const juce::String& notes)
{
    auto message = "You have " + juce::String (orvantis::appVersion) + ". Download the new version from "
                   + siteHost() + "?";
    if (notes.isNotEmpty())
    {
        auto shown = notes;
        // Notes of exactly 2000 characters stay whole; 2500 are cut to 2000, lose trailing spaces
        // and gain the ellipsis, so at most 2001 are shown.
        if (shown.length() > maxNotesShown)
            shown = shown.substring (0, maxNotesShown).trimEnd() + juce::String::fromUTF8 ("\xe2\x80\xa6");
        message << "\n\n" << shown;
    }
    return message;
}

void TopBar::updateFound (const juce::String& newVersion, const juce::String& url, const juce::String& notes)
{
    // Both fields must be set before resized() below, which picks the label's width by whether
    // update holds a value.
    version.update = newVersion;
    version.url = url;

    juce::NamedValueSet parameters;
    parameters.set ("new_version", newVersion);
    Analytics::event ("update_available", parameters);

    version.setTooltip ("Orvantis " + newVersion + " is available (you have " + juce::String (orvantis::appVersion)
                        + "). Click to download it.");
    version.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // The bar's own size has not changed, so no layout would follow by itself and the label would
    // stay too narrow for its badge.
    resized();
    repaint();
    version.repaint();

    // Asked once per version: the answer is remembered at once, so a crash or a
    // second instance does not ask again.
    auto* settingsFile = state.settings();
    // Only the last version asked about is stored and compared for equality. A repeat find still
    // shows the badge and sends the event, but skips the question.
    if (settingsFile->getValue ("update.asked") == newVersion)
        return;
    settingsFile->setValue ("update.asked", newVersion);
    settingsFile->saveIfNeeded();

    auto options = juce::MessageBoxOptions()
                       .withIconType (juce::MessageBoxIconType::InfoIcon)
                       .withTitle ("Orvantis " + newVersion + " is available")
                       .withMessage (questionText (notes))
                       .withButton ("Download")
                       .withButton ("Later")
                       .withAssociatedComponent (this);
    // The call returns at once, so url is captured by copy: the reference parameter is gone when
    // the answer comes. Result 1 is the first button, Download.
    juce::AlertWindow::showAsync (options, [url] (int result)
    {
        if (result == 1)
            orvantis::openURL (url);
    });
}

//==============================================================================
void TopBar::resized()
{
    const int W = getWidth();
    const int H = getHeight();

    // Measured with the font paint() uses. The mark is drawn from x 40, so the label starts 26
    // pixels after its end.
    const int m = (int) std::ceil (wordMarkFont().getStringWidthFloat (wordMark));
    version.setBounds (m + 66, H / 2 - 6, version.update.has_value() ? versionWithUpdateWidth : versionWidth, 20);

    const int I = juce::jmax (0, W - 32);
    const int J = juce::jmax (0, H - 20);

    int S = 12;
    for (auto& tab : tabs)
        S += tab.idealWidth() + 6;
    int x = (I - S) / 2 + 16;
    for (auto& tab : tabs)
    {
        const int w = juce::jmin (tab.idealWidth(), S);
        tab.setBounds (x, 10, w, J);
        const int gap = juce::jmin (6, S - w);
        x += w + gap;
        S -= w + gap;
    }

    // R is the width still free, used up from the right, so Export comes first and ends 16 pixels
    // from the edge. At 1440 a 90-pixel Export sits at x 1334 and leaves 1308 after its gap. The
    // clamps keep R from going below zero: in a narrow bar the gear shrinks first.
    int R = I;
    for (auto* button : { &exportButton, &importButton })
    {
        const int w = juce::jmin (button->idealWidth(), R);
        button->setBounds (16 + R - w, 11, w, juce::jmax (0, J - 2));
        R -= w;
        R -= juce::jmin (10, R);
    }
    {
        const int w = juce::jmin (32, R);
        help.setBounds (16 + R - w, 10, w, J);
        R -= w;
        R -= juce::jmin (6, R);
    }
    {
        const int w = juce::jmin (32, R);
        settings.setBounds (16 + R - w, 10, w, J);
    }
}

void TopBar::paint (juce::Graphics& g)
{
    const auto W = (float) getWidth();
    const auto H = (float) getHeight();

    Theme::panel (g, *this, 16.0f);

    // Top of the 14-pixel dot, centred vertically: 21 in a bar 56 high. The 2-pixel tick at x 24
    // is centred on the dot, whose middle is x 25.
    const auto c = H * 0.5f - 7.0f;
    g.setColour (Theme::chassis);
    g.fillEllipse (18.0f, c, 14.0f, 14.0f);
    g.setColour (Theme::face);
    g.fillRect (24.0f, c + 2.0f, 2.0f, 6.0f);

    // Drawn twice, black one pixel down and right first: a hard shadow that keeps
    // the mark legible on the face whatever the display's scale.
    g.setFont (wordMarkFont());
    // Comes to W - 58, so the white text's box ends 18 pixels from the right edge, the same inset
    // as the dot on the left.
    const auto boxW = juce::jmax (0.0f, juce::jmax (0.0f, W - 36.0f) - 22.0f);
    const auto boxH = juce::jmax (0.0f, H);
    g.setColour (juce::Colours::black);
    g.drawText (wordMark, juce::Rectangle<float> (41.0f, 1.0f, boxW, boxH), juce::Justification::centredLeft, false);
    g.setColour (juce::Colours::white);
    g.drawText (wordMark, juce::Rectangle<float> (40.0f, 0.0f, boxW, boxH), juce::Justification::centredLeft, false);
}
