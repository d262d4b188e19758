// The smart crates of the application state: read at start, stored in the
// settings, and the dialog that creates and edits one.

#include "app/AppState.h"

#include "app/Analytics.h"

#include <cstdio>

namespace
{
constexpr const char* cratesKey = "library.smartCrates";
constexpr const char* unreadableKey = "library.smartCrates.unreadable";

// The leading decimal number of a field ("124 bpm" -> 124); no number gives 0.
double leadingNumber (const juce::String& text) { return text.trimStart().getDoubleValue(); }
int leadingInteger (const juce::String& text) { return text.trimStart().getIntValue(); }
} // namespace

void AppState::readSmartCrates()
{
    const auto text = settings()->getValue (cratesKey);
    if (auto crates = orvantis::smartCratesFromJson (text))
    {
        smartCrates = std::move (*crates);
        return;
    }
    // Kept until the first save would replace it, so a hand edit gone wrong or a
    // damaged file does not silently lose the user's crates.
    smartCrates.clear();
    unreadableSmartCrates = text;
}

void AppState::saveSmartCrates()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto* file = settings();

    if (unreadableSmartCrates.isNotEmpty())
    {
        file->setValue (unreadableKey, unreadableSmartCrates);
        std::printf ("[settings] library.smartCrates could not be read; its text is kept in %s\n", unreadableKey);
        std::fflush (stdout);
        unreadableSmartCrates.clear();
    }

    file->setValue (cratesKey, orvantis::smartCratesToJson (smartCrates));
    sendChangeMessage();
    library.sendChangeMessage();
}

void AppState::editSmartCrate (const juce::String& crateId)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // A new crate starts empty, even if a hand-edited list holds one without id.
    orvantis::SmartCrate crate;
    if (crateId.isNotEmpty())
        for (const auto& c : smartCrates)
            if (c.id == crateId)
            {
                crate = c;
                break;
            }

    smartCrateDialog = std::make_unique<juce::AlertWindow> (
        crateId.isNotEmpty() ? "Edit smart crate" : "New smart crate",
        "Tracks that match every rule you fill in. Leave a rule empty to skip it.",
        juce::MessageBoxIconType::NoIcon);
    auto& dialog = *smartCrateDialog;

    const auto bpmText = [] (double bpm) { return bpm > 0.0 ? juce::String (bpm) : juce::String(); };

    dialog.addTextEditor ("name", crate.name.isNotEmpty() ? crate.name : juce::String ("Warm-up"), "Name");
    dialog.addTextEditor ("bpmMin", bpmText (crate.bpmMin), "BPM from");
    dialog.addTextEditor ("bpmMax", bpmText (crate.bpmMax), "BPM to");
    dialog.addTextEditor ("key", crate.key, "Fits key (Camelot, e.g. 8A)");
    dialog.addTextEditor ("genre", crate.genre, "Genre contains");
    dialog.addTextEditor ("text", crate.text, "Words (title, artist, album, label, comment)");
    dialog.addTextEditor ("days", crate.addedDays >= 1 ? juce::String (crate.addedDays) : juce::String(),
                          "Added in the last ... days");

    dialog.addComboBox ("stems", { "Stems: any", "Stems split", "Not split yet" });
    dialog.getComboBoxComponent ("stems")->setSelectedItemIndex (crate.stems, juce::dontSendNotification);
    dialog.addComboBox ("vocals", { "Vocals: any", "With vocals", "Instrumental" });
    dialog.getComboBoxComponent ("vocals")->setSelectedItemIndex (crate.vocals, juce::dontSendNotification);

    dialog.addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    dialog.addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    juce::WeakReference<AppState> self (this);
    auto* window = &dialog;

    dialog.enterModalState (true, juce::ModalCallbackFunction::create ([self, window, crate] (int result)
    {
        auto* state = self.get();
        if (state == nullptr)
            return;

        if (result == 1 && state->smartCrateDialog.get() == window)
            state->applySmartCrateDialog (*window, crate);

        // Never deleted from inside its own callback; a newer dialog stays.
        juce::MessageManager::callAsync ([self, window]
        {
            if (auto* s = self.get(); s != nullptr && s->smartCrateDialog.get() == window)
                s->smartCrateDialog.reset();
        });
    }), false);
}

void AppState::applySmartCrateDialog (juce::AlertWindow& dialog, const orvantis::SmartCrate& original)
{
    orvantis::SmartCrate crate = original;

    crate.name = dialog.getTextEditorContents ("name").trim();
    if (crate.name.isEmpty())
        crate.name = "Smart crate";
    crate.bpmMin = leadingNumber (dialog.getTextEditorContents ("bpmMin"));
    crate.bpmMax = leadingNumber (dialog.getTextEditorContents ("bpmMax"));
    crate.key = dialog.getTextEditorContents ("key").trim().toUpperCase();
    crate.genre = dialog.getTextEditorContents ("genre").trim();
    crate.text = dialog.getTextEditorContents ("text").trim();
    crate.addedDays = leadingInteger (dialog.getTextEditorContents ("days"));
    // A stored value outside the choices shows no item; saved, it means "any".
    crate.stems = juce::jmax (0, dialog.getComboBoxComponent ("stems")->getSelectedItemIndex());
    crate.vocals = juce::jmax (0, dialog.getComboBoxComponent ("vocals")->getSelectedItemIndex());

    if (original.id.isNotEmpty())
    {
        for (auto& c : smartCrates)
            if (c.id == original.id)
                c = crate;
    }
    else
    {
        // JUCE writes UUIDs in lower case; crate ids are upper case.
        crate.id = juce::Uuid().toDashedString().toUpperCase();
        smartCrates.push_back (crate);
        Analytics::event ("smart_crate");
    }

    // The vocals rule needs the vocal-presence measure, which exists only once measured.
    if (crate.vocals != 0)
    {
        juce::StringArray ids;
        for (const auto& t : library.tracks)
            ids.add (t.id);
        stems.measureVocals (ids);
    }

    selectedSmartCrate = crate.id;
    findMusicVisible = false;
    saveSmartCrates();
}
