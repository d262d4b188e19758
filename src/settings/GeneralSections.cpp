/*
 * Builds the sections of the General settings page, each a form whose constructor adds its rows,
 * loads the stored values and connects the callbacks that write changes back. Initial values are
 * set without notifications, so opening the page changes no setting. The watched folder and Find
 * music sections also listen to the object they show, since its state can change elsewhere, and
 * detach in their destructors. registerBuiltInSections() hands the registry one factory per
 * section, so a section exists only once its factory is called.
 */
#include "settings/GeneralSections.h"

#include "app/Analytics.h"
#include "app/AppState.h"
#include "app/Channel.h"
#include "library/UserFolders.h"
#include "platform/Opener.h"
#include "settings/InterfaceScale.h"
#include "settings/SettingsRegistry.h"
#include "settings/SettingsWindow.h"
#include "ui/Globals.h"
#include "ui/Theme.h"

namespace
{
    /** The caption of a switch row whose label the section draws itself. */
    void drawSwitchCaption (juce::Graphics& g, const juce::Component& section, const juce::String& text)
    {
        // The caption starts at x = 14 and leaves 74 px free at the right for the switch: in a
        // section 400 px wide it ends at 326. The height of 44 matches the switch row, which has
        // to be the first row because the text is drawn at y = 0.
        g.setColour (juce::Colours::white);
        g.setFont (Theme::font (14.0f, Theme::Weight::Regular));
        g.drawText (text, juce::Rectangle<int> (14, 0, juce::jmax (section.getWidth() - 88, 0), 44),
                    juce::Justification::centredLeft, true);
    }

    juce::String siteHost()
    {
        // Keeps only the host of the site's address, without scheme or path, for use as readable
        // text in the privacy note and as the caption of the link in the About section.
        return juce::URL (orvantisSite).getDomain();
    }
}

//==============================================================================
WatchedFolderSection::WatchedFolderSection (AppState& a)
    : app (a)
{
    // The label is left empty because paint() draws the caption, which contains the current
    // folder's name.
    addRow ({}, enabled, 44, 44);
    // Passed as a function, not as fixed text, so that the form can read the current path again
    // after the folder changes.
    addValue ("Folder", [this] { return app.downloads().folder.getFullPathName(); }, Theme::labelDim);
    addControl (changeFolder, 40, 110);
    addNote (juce::String::fromUTF8 ("Use with Find music \xe2\x86\x92 FMA (or any site you download from). "
                                     "Only files that arrive after you turn this on are imported."));

    enabled.onClick = [this] { app.downloads().setEnabled (enabled.getToggleState()); };
    changeFolder.onClick = [this]
    {
        // The dialog runs asynchronously, so the chooser is held in a member to outlive this
        // click; as a local it would be destroyed as soon as the handler returned.
        chooser = std::make_unique<juce::FileChooser> ("Watch this folder for downloads", app.downloads().folder, "");
        // The section may be closed while the dialog is open. The safe pointer then turns null and
        // the result is dropped.
        juce::Component::SafePointer<WatchedFolderSection> self (this);
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                              [self] (const juce::FileChooser& fc)
                              {
                                  // A cancelled dialog returns no results, which leaves the folder
                                  // as it was.
                                  if (self != nullptr && ! fc.getResults().isEmpty())
                                      self->folderChosen (fc.getResults().getFirst());
                              });
    };

    app.downloads().addChangeListener (this);
    // Setting the state with a notification would run onClick and so call setEnabled() just from
    // opening the page.
    enabled.setToggleState (app.downloads().active, juce::dontSendNotification);
    repaint();
}

WatchedFolderSection::~WatchedFolderSection()
{
    // Detaches before the section goes, or the next broadcast would reach a destroyed listener.
    // The app state must therefore still exist at this point.
    app.downloads().removeChangeListener (this);
    chooser.reset();
}

void WatchedFolderSection::folderChosen (const juce::File& chosen)
{
    // Ignores a path that is not an existing directory, for example one deleted while the dialog
    // was open, and keeps the current folder.
    if (! chosen.isDirectory())
        return;
    // setFolder stores the path, rescans an active watcher and broadcasts the change.
    app.downloads().setFolder (chosen);
}

void WatchedFolderSection::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The switch shows the watcher's own active state, not the last click, so it stays right when
    // the state is changed elsewhere. The repaint renews the folder name in the caption.
    enabled.setToggleState (app.downloads().active, juce::dontSendNotification);
    repaint();
}

void WatchedFolderSection::paint (juce::Graphics& g)
{
    SettingsForm::paint (g);
    drawSwitchCaption (g, *this, juce::String::fromUTF8 ("Import audio files downloaded to \xe2\x80\x9c")
                                     + app.downloads().folder.getFileName() + juce::String::fromUTF8 ("\xe2\x80\x9d"));
}

//==============================================================================
FindMusicSection::FindMusicSection (AppState& a)
    : app (a),
      portal ("Get a free client ID at " + juce::URL (orvantis::OnlineMusic::jamendoPortalURL).getDomain(),
              juce::URL (orvantis::OnlineMusic::jamendoPortalURL))
{
    auto* settings = app.settings();

    addRow ("Jamendo client ID", clientId, 260, 44);
    clientId.setText (settings->getValue ("jamendoClientID", {}), juce::dontSendNotification);
    // Stores the ID at every keystroke, without surrounding spaces, so input of spaces alone is
    // saved as an empty ID. The field itself keeps what was typed, as the text is not written back
    // to it.
    clientId.onTextChange = [this] { app.settings()->setValue ("jamendoClientID", clientId.getText().trim()); };

    addControl (portal, 28, 300);
    // Reads the setting at each call, with "not accepted" as the default, so the repaint in
    // changeListenerCallback() is enough to bring the text up to date.
    addValue ("BBC Sound Effects licence (RemArc)",
              [this] { return app.settings()->getBoolValue ("bbcLicenceAccepted", false) ? "Accepted" : "Not accepted yet"; },
              Theme::labelDim);
    addControl (askAgain, 40, 170);
    askAgain.setTooltip ("Show the RemArc licence again before the next BBC search");
    // Only the setting is changed here. The settings file then broadcasts the change, and
    // changeListenerCallback() disables this button, which has nothing to withdraw until the
    // licence is accepted again.
    askAgain.onClick = [this] { app.settings()->setValue ("bbcLicenceAccepted", false); };

    addValue ("Downloads", [] { return orvantis::downloadsRoot().getFullPathName(); }, Theme::labelDim);
    addControl (showFolder, 40, 150);
    showFolder.onClick = []
    {
        const auto folder = orvantis::downloadsRoot();
        // The folder may not exist yet, so it is created first. Creation can fail, for instance
        // without write permission, and then nothing is opened.
        folder.createDirectory();
        if (folder.isDirectory())
            orvantis::openFolder (folder);
    };

    addNote ("Imports from the Internet Archive, Jamendo and BBC Sound Effects go into a folder per catalogue "
             "and keep their licence and source page (see Get Info).");

    settings->addChangeListener (this);
    // The listener hears only later changes, so the button's first state has to be set here.
    askAgain.setEnabled (settings->getBoolValue ("bbcLicenceAccepted", false));
}

FindMusicSection::~FindMusicSection()
{
    app.settings()->removeChangeListener (this);
}

void FindMusicSection::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Runs for a change to any setting, including each keystroke in the client ID field, so it
    // must not touch that field's text or caret.
    askAgain.setEnabled (app.settings()->getBoolValue ("bbcLicenceAccepted", false));
    repaint();
}

//==============================================================================
InterfaceSection::InterfaceSection (AppState& a)
    : app (a)
{
    addRow ("Interface size", size, 240, 44);
    const int stored = app.settings()->getIntValue ("ui.scale", 100);
    // Turns the stored percentage into a position in the list of choices. A value that is not
    // among them matches nothing and leaves the control's initial selection.
    for (int i = 0; i < (int) InterfaceScale::choices.size(); ++i)
        if (InterfaceScale::choices[(size_t) i] == stored)
            size.selected = i;

    addNote ("Makes text and controls larger, e.g. on a small screen such as a Steam Deck's. The Live decks always "
             "fit the window (on narrow screens the Mix and Library panel folds away behind a tab), so 100% gives "
             "them the most room.");

    size.onChange = [this] (int index)
    {
        // The index is clamped so that one outside the list picks the nearest end instead of
        // reading past the array.
        const int p = InterfaceScale::choices[(size_t) juce::jlimit (0, (int) InterfaceScale::choices.size() - 1, index)];
        auto* settings = app.settings();
        settings->setValue ("ui.scale", p);
        // Writes the file now, before the new scale is applied, instead of leaving it to a later
        // save.
        settings->saveIfNeeded();

        juce::NamedValueSet parameters;
        // Only the reported figure is limited to 50-300: a choice of 0 or less is sent as 100,
        // while the setting and the rescaling use p unchanged.
        parameters.set ("percent", p > 0 ? juce::jlimit (50, 300, p) : 100);
        Analytics::event ("interface_size", parameters);

        // After the click has been handled: rescaling moves and resizes this very sheet.
        juce::MessageManager::callAsync ([p] { InterfaceScale::apply (p); });
    };
}

InterfaceSection::~InterfaceSection() = default;

//==============================================================================
LibrarySection::LibrarySection (AppState& a)
    : app (a)
{
    addRow ({}, autoCues, 44, 44);
    // The switch is on when the setting has never been stored.
    autoCues.setToggleState (app.settings()->getBoolValue ("library.autoCues", true), juce::dontSendNotification);
    addNote ("New tracks get hot cues 1-4 on the intro, the drop, a breakdown and the outro, found from the music. "
             "Tracks that already have cues keep theirs; Get Info > Auto cues adds them to one track.");

    autoCues.onClick = [this]
    {
        // The choice goes to two places: the setting keeps it on disk, and the Library flag makes
        // it count in the running program without a restart. Both have to be updated together or
        // they would disagree.
        const bool on = autoCues.getToggleState();
        app.settings()->setValue ("library.autoCues", on);
        orvantis::Library::autoCuesFlag() = on;
    };
}

LibrarySection::~LibrarySection() = default;

void LibrarySection::paint (juce::Graphics& g)
{
    SettingsForm::paint (g);
    drawSwitchCaption (g, *this, "Set hot cues automatically");
}

//==============================================================================
PrivacySection::PrivacySection()
    : policy ("Privacy policy", juce::URL (orvantisSite + "/privacy"))
{
    addRow ({}, share, 44, 44);
    // The state is read once, as this section listens to nothing; afterwards only the click below
    // changes the switch.
    share.setToggleState (Analytics::isEnabled(), juce::dontSendNotification);
    // Without configured analytics the switch stays visible but cannot be clicked, and the note
    // below explains why.
    share.setEnabled (Analytics::configured());

    if (Analytics::configured())
        addNote ("Anonymous statistics: which features are used (splits, exports, decks, effects, Find music sources, "
                 "Tesk), the app version and your system, with a random install id. Sent to Google Analytics; see the "
                 "privacy policy on " + siteHost() + ".");
    else
        addNote ("This build doesn't send usage statistics.");

    addControl (policy, 28, 220);
    share.onClick = [this] { Analytics::setEnabled (share.getToggleState()); };
}

PrivacySection::~PrivacySection() = default;

void PrivacySection::paint (juce::Graphics& g)
{
    SettingsForm::paint (g);
    drawSwitchCaption (g, *this, "Share anonymous usage statistics");
}

//==============================================================================
AboutSection::AboutSection()
    : site (siteHost(), juce::URL (orvantisSite)),
      help ("Help: getting started", juce::URL (orvantisSite + "/getting-started")),
      demucs ("Demucs on GitHub", juce::URL ("https://github.com/facebookresearch/demucs"))
{
    // Without a running application object the version is empty and the row reads just " (Linux)".
    auto* application = juce::JUCEApplicationBase::getInstance();
    const auto version = application != nullptr ? application->getApplicationVersion() : juce::String();
    const auto text = versionText (version, Channel::id());
    // The text is captured by value because the function outlives this constructor; neither the
    // version nor the channel is read again.
    addValue ("Version", [text] { return text; }, Theme::labelDim);
    addControl (site, 28, 300);
    addControl (help, 28, 300);
    addNote ("Stem separation uses Demucs v4 (Hybrid Transformer Demucs) by Meta AI Research, "
             + juce::String::fromUTF8 ("\xc2\xa9") + " Meta Platforms, Inc., released under the MIT licence.");
    addControl (demucs, 28, 200);
    // The time-stretch credit names the library this build links.
    addNote ("Find music searches the Internet Archive and Jamendo (each track keeps its own licence: check it before "
             "publishing a mix), BBC Sound Effects (RemArc licence), Apple Music for previews and iTunes Store "
             "purchases, and Deezer for previews. Built with JUCE and Rubber Band.");
}

AboutSection::~AboutSection() = default;

juce::String AboutSection::versionText (const juce::String& version, const juce::String& channel)
{
    // Maps channel ids to the names shown. The comparison is exact and case-sensitive, so version
    // "1.2.0" with "snap" gives "1.2.0 (Linux) · from Snap Store", while an id that is not listed
    // gives just "1.2.0 (Linux)". The ids must stay unique, as the loop does not stop at the first
    // match.
    static const std::pair<const char*, const char*> stores[] = {
        { "msstore", "Microsoft Store" }, { "flathub", "Flathub" }, { "snap", "Snap Store" },
        { "steam", "Steam" }, { "itch", "itch.io" }, { "winget", "winget" }, { "homebrew", "Homebrew" },
        { "aur", "the AUR" }, { "scoop", "Scoop" }, { "chocolatey", "Chocolatey" },
    };
    auto text = version + " (Linux)";
    for (const auto& [id, name] : stores)
        if (channel == id)
            text << juce::String::fromUTF8 (" \xc2\xb7 from ") << name;
    return text;
}

//==============================================================================
void SettingsWindow::registerBuiltInSections()
{
    // The factories capture nothing and receive the app state when called. Sections that take it
    // keep using it in their callbacks, so it has to outlive them; Privacy and About need none.
    SettingsRegistry::add ({ "General", "Watched folder", 30,
                             [] (AppState& app) { return std::make_unique<WatchedFolderSection> (app); } });
    SettingsRegistry::add ({ "General", "Find music", 40,
                             [] (AppState& app) { return std::make_unique<FindMusicSection> (app); } });
    SettingsRegistry::add ({ "General", "Interface", 50,
                             [] (AppState& app) { return std::make_unique<InterfaceSection> (app); } });
    SettingsRegistry::add ({ "General", "Library", 52,
                             [] (AppState& app) { return std::make_unique<LibrarySection> (app); } });
    SettingsRegistry::add ({ "General", "Privacy", 55,
                             [] (AppState&) { return std::make_unique<PrivacySection>(); } });
    SettingsRegistry::add ({ "General", "About", 60,
                             [] (AppState&) { return std::make_unique<AboutSection>(); } });
}
