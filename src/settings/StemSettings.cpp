/*
 * Builds the stem separation form and carries out its choices. The constructor adds rows and notes
 * from top to bottom and attaches the handlers last. A changed choice goes to app.stems at once
 * and to its settings file if there is one. Clearing the cache cancels the splits first, then
 * deletes, resets the tracks and measures again.
 */
#include "settings/StemSettings.h"

#include "app/AppState.h"
#include "settings/SettingsAlert.h"
#include "settings/SettingsRegistry.h"
#include "stems/OnnxRuntime.h"
#include "stems/StemCache.h"
#include "ui/Theme.h"

// Colours and notes are settled once, here, while the lambdas given to addValue() look the value
// up again at every call.
StemSettings::StemSettings (AppState& a)
    : app (a)
{
    const auto reason4 = StemService::unavailableReason (4);
    // Text and colour come from different checks: the text from the model file's presence, the
    // colour from unavailableReason().
    addValue ("Model", [] { return StemService::modelFile (4).existsAsFile() ? "HTDemucs v4 installed" : "Not installed"; },
              reason4.isNotEmpty() ? Theme::fx : Theme::ledGreen);
    if (reason4.isNotEmpty())
        addNote (reason4);

    // The item ids are the stem counts themselves, so the handler below can work from the id.
    stems.addItem ("6 (vocals, drums, bass, guitar, piano, other)", 6);
    stems.addItem ("4 (vocals, drums, bass, other; faster)", 4);
    // Any stored count other than 4 selects 6.
    stems.setSelectedId (app.stems.defaultCount.load() == 4 ? 4 : 6, juce::dontSendNotification);
    addRow ("Stems", stems, 260, 44);

    const auto model6 = StemService::modelFile (6);
    const bool has6 = model6.existsAsFile();
    addValue ("6-stem model", [] { return StemService::modelFile (6).existsAsFile() ? "HTDemucs 6s installed" : "Not installed"; },
              has6 ? Theme::ledGreen : Theme::labelDim);
    if (has6)
        addNote ("New splits use this. Split a track again with the other number of stems from its menu in the Library.");
    else
        addNote ("New splits use this. Six stems need htdemucs_6s.onnx in " + model6.getParentDirectory().getFullPathName()
                 + " (tools/convert_htdemucs_onnx.py --model htdemucs_6s --install). Split a track again from its menu in the Library.");

    // Separation runs on the CPU in this version: one choice, shown disabled.
    compute.addItem ("CPU", 1);
    compute.setSelectedId (app.stems.device() == 1 ? 2 : 1, juce::dontSendNotification);
    compute.setEnabled (compute.getNumItems() > 1);
    addRow ("Compute", compute, 260, 44);

    const auto& runtime = orvantis::ort::runtime();
    if (runtime.version.isNotEmpty())
        addNote ("ONNX Runtime " + runtime.version + ".");
    else
        addNote ("ONNX Runtime isn't available: " + runtime.error);

    cacheBytes = orvantis::StemCache::sizeOnDisk();
    // Captures this rather than the number, so a later call returns what clearCache() measured
    // last.
    addValue ("Stem cache", [this] { return juce::File::descriptionOfSizeInBytes (cacheBytes); }, Theme::labelDim);
    addControl (clear, 34, 150);
    addNote ("Stem separation uses Demucs v4 (Hybrid Transformer Demucs) by Meta AI Research, "
             + juce::String::fromUTF8 ("\xc2\xa9") + " Meta Platforms, Inc., released under the MIT licence.");

    // The choice of 6 is kept even if six stems can't be made now; the alert only gives the
    // reason.
    stems.onChange = [this]
    {
        const int n = stems.getSelectedId() < 6 ? 4 : 6;
        app.stems.defaultCount = n;
        if (auto* settings = app.stems.settingsFile)
            settings->setValue ("stems.count", n);
        if (n == 6)
        {
            const auto reason6 = StemService::unavailableReason (6);
            if (reason6.isNotEmpty())
                SettingsAlert::show ("Stem separation", reason6);
        }
    };

    compute.onChange = [this]
    {
        const bool accelerated = compute.getSelectedId() == 2;
        app.stems.setDevice (accelerated ? 1 : 0);
        if (auto* settings = app.stems.settingsFile)
            settings->setValue ("stems.device", accelerated ? "accelerated" : "cpu");
    };

    clear.onClick = [this] { clearCache(); };
}

StemSettings::~StemSettings() = default;

void StemSettings::registerSection()
{
    SettingsRegistry::add ({ "General", "Stem separation", 20,
                             [] (AppState& app) { return std::make_unique<StemSettings> (app); } });
}

void StemSettings::clearCache()
{
    auto& library = app.library;
    juce::StringArray ids;
    for (const auto& t : library.tracks)
        ids.add (t.id);
    // Cancelling comes before deleting, so that a split is not still writing into folders being
    // removed. The wait below ends after at most 50 x 20 ms, about one second.
    app.stems.cancel (ids);

    // The running split deletes its work folder as it stops; a bounded wait keeps
    // the sheet responsive when it does not stop in time.
    for (int i = 0; i < 50 && app.stems.currentJobId().isNotEmpty(); ++i)
        juce::Thread::sleep (20);

    // Everything inside the cache goes through the cache's own guard; the
    // emptied folder itself last (a plain rmdir, which refuses a non-empty one).
    const auto root = orvantis::StemCache::root();
    // For a symbolic link, deleteFile() removes the link itself and leaves the folder it points to
    // alone.
    if (root.isSymbolicLink())
        root.deleteFile();
    else if (root.isDirectory())
    {
        // The list is complete before the first deletion and includes hidden files, which would
        // otherwise keep the root from being empty.
        for (const auto& child : root.findChildFiles (juce::File::findFilesAndDirectories, false, "*",
                                                      juce::File::FollowSymlinks::no))
            orvantis::StemCache::deleteInside (child);
        root.deleteFile();
    }

    // Resetting comes first, so that registerTracks(), the save and the listeners all work on
    // tracks without stems.
    for (auto& t : library.tracks)
    {
        t.stemStatus = orvantis::StemStatus::none;
        t.stemProgress = 0.0;
        t.stemCount = 0;
    }
    orvantis::StemCache::registerTracks (library);
    library.save();
    library.sendChangeMessage();

    // Measured rather than set to zero, since a deletion may have failed.
    cacheBytes = orvantis::StemCache::sizeOnDisk();
    repaint();
}
