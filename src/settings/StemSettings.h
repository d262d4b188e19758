#pragma once

#include "settings/SettingsForm.h"

#include <juce_gui_basics/juce_gui_basics.h>

class AppState;

/** The "Stem separation" section: model state, stem count, compute device,
    ONNX Runtime version, the stem cache's size and its clearing. Message thread. */
class StemSettings : public SettingsForm
{
public:
    explicit StemSettings (AppState& app);
    ~StemSettings() override;

    /** Adds the section to the registry (General, order 20). */
    static void registerSection();

    /** What "Clear stem cache" does: cancels every split (waiting at most about a
        second for the running one), deletes the cache, marks every track as not
        split, saves the library and measures the cache again. */
    void clearCache();

    AppState& app;
    juce::ComboBox compute;
    juce::ComboBox stems;
    juce::TextButton clear { "Clear stem cache" };
    juce::int64 cacheBytes = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StemSettings)
};
