/*
 * Builds the stem separation section over a temporary data folder and checks its rows, the stored
 * stem count and the clearing of the stem cache. Models points the model variables at present or
 * missing files and has to come before the section, which reports on them. The helpers read the
 * form's rows by label, so the tests need no picture. The cache tests then follow a clear through
 * to the disk, the tracks in memory and the saved library.
 */
#include "SettingsTestSupport.h"
#include "settings/SettingsAlert.h"
#include "settings/StemSettings.h"
#include "stems/StemCache.h"

using namespace orvantis::test;

namespace
{
// Calls the row's callback, so the text is as current as the section's state. The fallback text
// tells a missing row from one whose value is empty.
juce::String valueOf (const SettingsForm& form, const juce::String& label)
{
    for (const auto& r : form.getRows())
        if (r.label == label && r.value)
            return r.value();
    return "<no such row>";
}

// Returns a transparent colour when no row has the label, which can't equal an opaque theme
// colour.
juce::Colour colourOf (const SettingsForm& form, const juce::String& label)
{
    for (const auto& r : form.getRows())
        if (r.label == label)
            return r.valueColour;
    return {};
}

// Keeps the order of the rows, as the tests pick notes by index.
juce::StringArray notesOf (const SettingsForm& form)
{
    juce::StringArray notes;
    for (const auto& r : form.getRows())
        if (r.note.isNotEmpty())
            notes.add (r.note);
    return notes;
}

/** Model files named by the environment: present as empty files, or missing. */
struct Models
{
    // Both variables are set even when a file is left out, so a missing model is a path with
    // nothing there and a model installed on the machine can't be picked up. create also makes the
    // m4 and m6 folders.
    Models (const juce::File& folder, bool four, bool six)
        : four4 ("ORVANTIS_STEM_MODEL", folder.getChildFile ("m4/htdemucs.onnx").getFullPathName()),
          six6 ("ORVANTIS_STEM_MODEL_6S", folder.getChildFile ("m6/htdemucs_6s.onnx").getFullPathName())
    {
        if (four)
            folder.getChildFile ("m4/htdemucs.onnx").create();
        if (six)
            folder.getChildFile ("m6/htdemucs_6s.onnx").create();
    }
    ScopedEnv four4, six6;
};

struct AlertLog
{
    AlertLog() { SettingsAlert::presenter = [this] (const juce::String& t, const juce::String& m) { shown.add (t + ": " + m); }; }
    // The presenter is static and its lambda holds this object's address, so it must be cleared
    // before the object goes.
    ~AlertLog() { SettingsAlert::presenter = nullptr; }
    juce::StringArray shown;
};
}

TEST_F (SettingsFixture, StemSectionWithBothModels)
{
    Models models (data.folder(), true, true);
    StemSettings section (state);
    EXPECT_EQ (valueOf (section, "Model"), "HTDemucs v4 installed");
    EXPECT_EQ (colourOf (section, "Model"), Theme::ledGreen);
    EXPECT_EQ (valueOf (section, "6-stem model"), "HTDemucs 6s installed");
    EXPECT_EQ (colourOf (section, "6-stem model"), Theme::ledGreen);
    const auto notes = notesOf (section);
    ASSERT_EQ (notes.size(), 3);
    EXPECT_EQ (notes[0], "New splits use this. Split a track again with the other number of stems from its menu in the Library.");
    EXPECT_TRUE (notes[1].startsWith ("ONNX Runtime ")) << notes[1];
    EXPECT_TRUE (notes[2].startsWith ("Stem separation uses Demucs v4"));

    // Nothing has set a count in this test, so 6 is the default.
    EXPECT_EQ (section.stems.getSelectedId(), 6);
    EXPECT_EQ (section.compute.getNumItems(), 1);
    EXPECT_EQ (section.compute.getText(), "CPU");
    // With CPU as the only entry there is nothing to choose, so the box is disabled.
    EXPECT_FALSE (section.compute.isEnabled());
}

TEST_F (SettingsFixture, StemSectionWithoutModels)
{
    Models models (data.folder(), false, false);
    StemSettings section (state);
    EXPECT_EQ (valueOf (section, "Model"), "Not installed");
    EXPECT_EQ (colourOf (section, "Model"), Theme::fx);
    EXPECT_EQ (valueOf (section, "6-stem model"), "Not installed");
    // A missing 6-stem model is only dimmed, while a missing main model gets the Theme::fx colour.
    EXPECT_EQ (colourOf (section, "6-stem model"), Theme::labelDim);
    const auto notes = notesOf (section);
    ASSERT_EQ (notes.size(), 4);
    // The reason why four stems can't run comes first and makes one note more than with both
    // models present. The next names the folder taken from the 6-stem variable.
    EXPECT_EQ (notes[0], StemService::unavailableReason (4));
    EXPECT_TRUE (notes[1].contains ("Six stems need htdemucs_6s.onnx in " + (data / "m6").getFullPathName() + " ("));
}

TEST_F (SettingsFixture, StemCountChoiceIsStored)
{
    Models models (data.folder(), true, false);
    AlertLog alerts;
    // Set before the section is built, because its box takes its first selection from here. Merely
    // showing 6 raises no alert, as the empty log below confirms.
    state.stems.defaultCount = 6;
    StemSettings section (state);
    EXPECT_EQ (section.stems.getSelectedId(), 6);

    // The synchronous notification runs the section's handler inside this call, so the results can
    // be checked without pumping messages.
    section.stems.setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (state.stems.defaultCount.load(), 4);
    EXPECT_EQ (state.settings()->getIntValue ("stems.count"), 4);
    EXPECT_TRUE (alerts.shown.isEmpty());

    section.stems.setSelectedId (6, juce::sendNotificationSync);
    EXPECT_EQ (state.stems.defaultCount.load(), 6);
    EXPECT_EQ (state.settings()->getIntValue ("stems.count"), 6);
    // The choice of 6 is stored although its model is missing; the user is told once and the
    // selection isn't turned back.
    ASSERT_EQ (alerts.shown.size(), 1);
    EXPECT_TRUE (alerts.shown[0].startsWith ("Stem separation: The 6-stem separation model isn't installed."));
}

TEST_F (SettingsFixture, ClearingTheCacheEmptiesItAndResetsTheTracks)
{
    Models models (data.folder(), false, false);
    orvantis::Track t;
    t.id = "TRACK-ONE";
    t.title = "One";
    t.path = (data / "one.wav").getFullPathName();
    t.analysis = orvantis::AnalysisState::done;
    t.stemStatus = orvantis::StemStatus::ready;
    t.stemCount = 4;
    state.library.tracks.push_back (t);
    // Saved with its stems ready, so that the reload further down can show that clearing wrote the
    // library again.
    state.library.save();

    // A Stems folder with one track's stems and a left-over work folder.
    const auto root = orvantis::StemCache::root();
    root.getChildFile ("TRACK-ONE").createDirectory();
    for (auto name : { "vocals", "drums", "bass", "other" })
        root.getChildFile ("TRACK-ONE").getChildFile (juce::String (name) + ".flac").replaceWithText (juce::String::repeatedString ("x", 1000));
    root.getChildFile ("OTHER.partial/drums.flac").create();
    root.getChildFile ("OTHER.partial/drums.flac").replaceWithText ("yy");
    // Something outside the cache that must survive.
    const auto outside = data / "keep.txt";
    outside.replaceWithText ("keep");

    StemSettings section (state);
    // Four files of 1000 bytes and the 2 bytes in the left-over folder make 4002, so unfinished
    // work counts towards the size too.
    EXPECT_EQ (section.cacheBytes, 4002);
    EXPECT_EQ (valueOf (section, "Stem cache"), juce::File::descriptionOfSizeInBytes (4002));

    int changes = 0;
    struct Counter : juce::ChangeListener
    {
        int& n;
        explicit Counter (int& c) : n (c) {}
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++n; }
    } counter (changes);
    state.library.addChangeListener (&counter);

    section.clear.triggerClick();
    settle (10);
    // The counter is a local object and is destroyed before the library, so it has to be
    // unregistered first.
    state.library.removeChangeListener (&counter);

    EXPECT_FALSE (root.exists()) << "the folder is gone";
    EXPECT_TRUE (outside.existsAsFile());
    EXPECT_EQ (state.library.tracks[0].stemStatus, orvantis::StemStatus::none);
    EXPECT_EQ (state.library.tracks[0].stemCount, 0);
    // A ChangeBroadcaster may merge several changes into one callback, so the exact number isn't
    // fixed.
    EXPECT_GE (changes, 1);
    // A second library reads the data folder afresh, so it sees what was saved and not the tracks
    // held in memory.
    orvantis::Library reloaded;
    ASSERT_NE (reloaded.track ("TRACK-ONE"), nullptr);
    EXPECT_EQ (reloaded.track ("TRACK-ONE")->stemStatus, orvantis::StemStatus::none) << "the library was saved";
    EXPECT_EQ (section.cacheBytes, 0);
    EXPECT_EQ (valueOf (section, "Stem cache"), "0 bytes");
}

TEST_F (SettingsFixture, ClearingNeverFollowsALinkOutOfTheCache)
{
    Models models (data.folder(), false, false);
    ScopedTempFolder elsewhere ("orvantis-not-the-cache");
    const auto precious = elsewhere / "precious.flac";
    precious.replaceWithText ("keep me");
    const auto root = orvantis::StemCache::root();
    // The cache folder has to exist before a link can be placed in it.
    root.createDirectory();
    (elsewhere.folder()).createSymbolicLink (root.getChildFile ("LINKED"), true);

    StemSettings section (state);
    // Called directly, with no click to wait for, so the disk can be checked straight away.
    section.clearCache();
    EXPECT_TRUE (precious.existsAsFile());
    // The link's target is still there, so a link left behind would count as existing. This shows
    // that the link itself was removed and not what it leads to.
    EXPECT_FALSE (root.getChildFile ("LINKED").exists());
}
