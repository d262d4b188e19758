/*
 * Checks that the general settings sections show what is stored, and that using their controls
 * changes both the settings file and the running app. Most tests write settings first, build a
 * section, work its controls and then read back the stored value and the live state. Clicks and
 * change messages arrive through the message loop, so settle() has to run between an action and
 * its check. The desktop scale, the automatic cue flag and the statistics state belong to the
 * whole process, not to one section. Small tables cover the rules that need no section.
 */
#include "SettingsTestSupport.h"
#include "app/Analytics.h"
#include "library/UserFolders.h"
#include "settings/GeneralSections.h"
#include "settings/InterfaceScale.h"
#include "support/AnalyticsCapture.h"

using namespace orvantis::test;

namespace
{
// Returns the first row with this label, or null. The pointer leads into the form's own rows, so
// use it only while the form is alive and its rows are unchanged.
const SettingsForm::Row* rowLabelled (const SettingsForm& form, const juce::String& label)
{
    for (const auto& r : form.getRows())
        if (r.label == label)
            return &r;
    return nullptr;
}

// A missing row, or one without a value function, gives a marker text. A mistyped label then fails
// the comparison with a readable message instead of crashing.
juce::String valueOf (const SettingsForm& form, const juce::String& label)
{
    const auto* r = rowLabelled (form, label);
    return r != nullptr && r->value ? r->value() : juce::String ("<no such row>");
}

juce::StringArray notesOf (const SettingsForm& form)
{
    juce::StringArray notes;
    for (const auto& r : form.getRows())
        if (r.note.isNotEmpty())
            notes.add (r.note);
    return notes;
}
}

TEST_F (SettingsFixture, InterfaceSizeShowsStoresAndApplies)
{
    // Pairs of stored percentage and selected index. Values that are not offered, such as 200 and
    // -5, show as the first choice. The section is built anew for each case because it reads the
    // setting when constructed.
    const std::pair<int, int> shown[] = { { 100, 0 }, { 125, 1 }, { 150, 2 }, { 200, 0 }, { -5, 0 } };
    for (auto [stored, index] : shown)
    {
        SCOPED_TRACE (stored);
        state.settings()->setValue ("ui.scale", stored);
        InterfaceSection section (state);
        EXPECT_EQ (section.size.selected, index);
    }

    AnalyticsCapture capture (state.settings());
    state.settings()->setValue ("ui.scale", 200);
    InterfaceSection section (state);
    const float scaleBefore = juce::Desktop::getInstance().getGlobalScaleFactor();
    // Calling an empty std::function would throw, so the test stops here if no handler is set.
    ASSERT_TRUE (section.size.onChange);
    // Calling onChange by hand skips the control's own click handling, so the selection is set
    // first as a click would do.
    section.size.selected = 1;
    section.size.onChange (1);

    EXPECT_EQ (state.settings()->getIntValue ("ui.scale"), 125);
    EXPECT_FALSE (state.settings()->needsToBeSaved()) << "saved at once";
    EXPECT_TRUE (state.settings()->getFile().loadFileAsString().contains ("ui.scale"));
    EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), scaleBefore) << "rescaled only after the click";
    // The new scale is applied from the message loop, after the handler has returned. Before this
    // line the old factor still holds.
    settle (5);
    EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.25f);
    ASSERT_TRUE (capture.sync());
    int sizeEvents = 0;
    for (const auto& e : capture.events())
        if (e.name == "interface_size")
        {
            ++sizeEvents;
            EXPECT_EQ ((int) e.params["percent"], 125);
        }
    EXPECT_EQ (sizeEvents, 1);

    // The scale factor is global to the process. Without this, later tests would lay out and
    // measure at 125 %.
    InterfaceScale::apply (100);
    EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.0f);
}

TEST (InterfaceScaleRule, FactorTable)
{
    // The factor is the percentage over 100, held between 0.5 and 3.0: 20 would give 0.2 and is
    // raised to 0.5, 1000 would give 10 and is lowered to 3.0. Zero and negative values count as
    // unset and give 1.0, not the lower limit.
    const std::pair<int, double> cases[] = { { 100, 1.0 }, { 125, 1.25 }, { 150, 1.5 }, { 0, 1.0 }, { -20, 1.0 },
                                             { 20, 0.5 }, { 1000, 3.0 } };
    for (auto [percent, factor] : cases)
        EXPECT_DOUBLE_EQ (InterfaceScale::factorFor (percent), factor) << percent;
}

TEST_F (SettingsFixture, FindMusicKeepsTheClientIdAndTheLicenceNotice)
{
    state.settings()->setValue ("jamendoClientID", "stored-id");
    state.settings()->setValue ("bbcLicenceAccepted", true);
    FindMusicSection section (state);
    EXPECT_EQ (section.clientId.getText(), "stored-id");
    EXPECT_EQ (valueOf (section, "BBC Sound Effects licence (RemArc)"), "Accepted");
    EXPECT_TRUE (section.askAgain.isEnabled());
    EXPECT_EQ (valueOf (section, "Downloads"), orvantis::downloadsRoot().getFullPathName());
    EXPECT_EQ (section.portal.getButtonText(), "Get a free client ID at devportal.jamendo.com");

    // The second argument makes the editor send its change message, which arrives later, hence
    // settle(). Spaces around the id are dropped before it is stored.
    section.clientId.setText ("  abc123  ", true);
    settle (3);
    EXPECT_EQ (state.settings()->getValue ("jamendoClientID"), "abc123");
    section.clientId.setText ("", true);
    settle (3);
    // The fallback "unset" tells a stored empty id from a missing key: clearing the field must
    // keep the key.
    EXPECT_EQ (state.settings()->getValue ("jamendoClientID", "unset"), "");

    section.askAgain.triggerClick();
    settle (10);
    // The fallback is the opposite of the expected value, so a key that was merely removed would
    // fail here. The other checks of stored switches work the same way.
    EXPECT_FALSE (state.settings()->getBoolValue ("bbcLicenceAccepted", true));
    EXPECT_EQ (valueOf (section, "BBC Sound Effects licence (RemArc)"), "Not accepted yet");
    EXPECT_FALSE (section.askAgain.isEnabled()) << "follows the settings file's change message";

    // The Find music view accepting again re-enables the button.
    state.settings()->setValue ("bbcLicenceAccepted", true);
    settle (10);
    EXPECT_TRUE (section.askAgain.isEnabled());
}

TEST (DownloadsRoot, EnvironmentThenMusicFolder)
{
    // Each block below sets its own environment, and ScopedEnv ends with the block, so no case
    // sees the variables of the one before.
    ScopedTempFolder temp ("orvantis-downloads-root");
    {
        ScopedEnv env ("ORVANTIS_DOWNLOADS", (temp / "dl").getFullPathName());
        EXPECT_EQ (orvantis::downloadsRoot(), temp / "dl");
    }
    {
        // A relative path is resolved against the working directory.
        ScopedEnv env ("ORVANTIS_DOWNLOADS", "relative/dl");
        EXPECT_EQ (orvantis::downloadsRoot(), juce::File::getCurrentWorkingDirectory().getChildFile ("relative/dl"));
    }
    {
        ScopedEnv env ("ORVANTIS_DOWNLOADS", "");
        ScopedEnv music ("XDG_MUSIC_DIR", (temp / "Music").getFullPathName());
        EXPECT_EQ (orvantis::downloadsRoot(), (temp / "Music").getChildFile ("Orvantis/Downloads"));
    }
}

TEST (AboutVersion, ChannelTable)
{
    const std::pair<const char*, const char*> cases[] = {
        { "flathub", "0.1.8 (Linux) \xc2\xb7 from Flathub" },
        { "direct", "0.1.8 (Linux)" },
        { "aur", "0.1.8 (Linux) \xc2\xb7 from the AUR" },
        { "msstore", "0.1.8 (Linux) \xc2\xb7 from Microsoft Store" },
        { "unknownstore", "0.1.8 (Linux)" },
    };
    // A channel the table does not know gets the plain text, the same as a direct download.
    for (auto [channel, text] : cases)
        EXPECT_EQ (AboutSection::versionText ("0.1.8", channel), juce::String::fromUTF8 (text)) << channel;
    EXPECT_EQ (AboutSection::versionText ("", "direct"), " (Linux)");
}

TEST_F (SettingsFixture, AboutCreditsWhatThisBuildUses)
{
    AboutSection about;
    const auto notes = notesOf (about);
    // Stops here if the count differs, since notes[1] is read next.
    ASSERT_EQ (notes.size(), 2);
    EXPECT_TRUE (notes[1].endsWith ("Built with JUCE and Rubber Band."));
    EXPECT_EQ (about.site.getButtonText(), "orvantis.app");
    EXPECT_EQ (about.help.getURL().toString (false), "https://orvantis.app/getting-started");
}

TEST_F (SettingsFixture, LibrarySwitchStoresAndSetsTheAutoCueFlag)
{
    LibrarySection section (state);
    EXPECT_TRUE (section.autoCues.getToggleState()) << "on by default";
    section.autoCues.triggerClick();
    settle (3);
    EXPECT_FALSE (state.settings()->getBoolValue ("library.autoCues", true));
    EXPECT_FALSE (orvantis::Library::autoCuesFlag());
    // Clicking again also puts the flag back to on. It is static, so a test that left it off would
    // affect others.
    section.autoCues.triggerClick();
    settle (3);
    EXPECT_TRUE (state.settings()->getBoolValue ("library.autoCues", false));
    EXPECT_TRUE (orvantis::Library::autoCuesFlag());
}

TEST_F (SettingsFixture, PrivacyWithoutCredentialsIsDisabledAndSaysSo)
{
    // Holds only while no AnalyticsCapture is alive; with one, as in the last test, configured()
    // is true.
    ASSERT_FALSE (Analytics::configured());
    PrivacySection section;
    EXPECT_FALSE (section.share.isEnabled());
    EXPECT_FALSE (section.share.getToggleState());
    EXPECT_EQ (notesOf (section), juce::StringArray ("This build doesn't send usage statistics."));
    EXPECT_EQ (section.policy.getURL().toString (false), "https://orvantis.app/privacy");
}

TEST_F (SettingsFixture, WatchedFolderFollowsTheWatcher)
{
    auto& watcher = state.downloads();
    const auto folder = data / "Incoming";
    // The watcher keeps a path that does not exist yet, and the section shows it all the same.
    watcher.setFolder (folder);   // missing for now
    WatchedFolderSection section (state);
    EXPECT_EQ (valueOf (section, "Folder"), folder.getFullPathName());

    // On while the folder is missing: stored, but the watcher stays off and so does the switch.
    section.enabled.triggerClick();
    settle (10);
    EXPECT_TRUE (state.settings()->getBoolValue ("watchFolderEnabled", false));
    EXPECT_FALSE (watcher.active);
    EXPECT_FALSE (section.enabled.getToggleState());

    // Choosing a file, or a folder that does not exist, changes nothing.
    const auto file = data / "file.txt";
    file.replaceWithText ("x");
    section.folderChosen (file);
    // Neither call may replace the folder: the first path exists but is a file, the second does
    // not exist at all.
    section.folderChosen (data / "nowhere");
    EXPECT_EQ (watcher.folder, folder);

    // A real folder becomes the watched one and is stored.
    folder.createDirectory();
    section.folderChosen (folder);
    EXPECT_EQ (state.settings()->getValue ("watchFolderPath"), folder.getFullPathName());
    // Choosing the folder does not start the watching. The switch still shows off although the
    // setting was stored as on earlier, so this click turns it on.
    section.enabled.triggerClick();
    settle (10);
    EXPECT_TRUE (watcher.active);
    EXPECT_TRUE (section.enabled.getToggleState());

    section.enabled.triggerClick();
    settle (10);
    EXPECT_FALSE (watcher.active);
    EXPECT_FALSE (state.settings()->getBoolValue ("watchFolderEnabled", true));
}

TEST_F (SettingsFixture, PrivacyWithCredentialsSwitchesStatisticsOff)
{
    // Has to come before the section, which takes the state of its switch from Analytics when it
    // is built.
    AnalyticsCapture capture (state.settings());
    ASSERT_TRUE (Analytics::configured());
    ASSERT_TRUE (Analytics::isEnabled());
    PrivacySection section;
    EXPECT_TRUE (section.share.isEnabled());
    EXPECT_TRUE (section.share.getToggleState());
    const auto notes = notesOf (section);
    ASSERT_EQ (notes.size(), 1);
    EXPECT_TRUE (notes[0].endsWith ("Sent to Google Analytics; see the privacy policy on orvantis.app."));

    section.share.triggerClick();
    settle (3);
    EXPECT_FALSE (Analytics::isEnabled());
    EXPECT_FALSE (state.settings()->getBoolValue ("analytics.enabled", true));
    section.share.triggerClick();
    settle (3);
    ASSERT_TRUE (capture.sync());
    // Switching off is itself reported, as the last event before sending stops. Switching on again
    // adds no event, so exactly two names remain.
    EXPECT_EQ (capture.names().joinIntoString (","), "app_open,analytics_off") << "once, and nothing for switching on";
}
