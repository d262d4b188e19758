#include "app/AppState.h"

#include "app/Analytics.h"
#include "mix/MixRenderer.h"
#include "stems/StemCache.h"

#include <cstdlib>

std::function<void (const juce::String&)> AppState::errorPresenter;

namespace
{
juce::String environment (const char* name)
{
    const char* value = std::getenv (name);
    return value != nullptr ? juce::String::fromUTF8 (value) : juce::String();
}

// Exact and case-sensitive: "Decks" or "live" start on the library.
Screen startScreen (const juce::String& value)
{
    if (value == "editor")
        return Screen::MixEditor;
    if (value == "decks")
        return Screen::LiveDecks;
    return Screen::Library;
}
} // namespace

AppState::AppState (DeckEngine::AudioDevices devices) : engine (devices)
{
    // The stem service is built: the offline renderer finds stems through the
    // cache from now on (renderers on other threads read the look-up).
    if (! MixRenderer::stemLookup)
        MixRenderer::stemLookup = [] (const juce::File& audioFile) { return orvantis::StemCache::lookup (audioFile); };

    // Set directly: the start screen is no statistics event and no change.
    if (const auto value = environment ("ORVANTIS_SCREEN"); value.isNotEmpty())
        screen = startScreen (value);

    if (const auto value = environment ("ORVANTIS_IMPORT"); value.isNotEmpty())
    {
        // Absolute, "~"-relative or relative to the working directory.
        const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        library.importFiles ({ target });
    }

    if (! library.mixes.empty())
        currentMixId = library.mixes.front().id;

    // Also merges the legacy "stems.settings" (deleted only once the merge is
    // saved) and reads the default stem count.
    stems.setSettings (settings());

    library.onEntryAppended = [this] (const juce::String& id) { onEntryAppended (id); };

    orvantis::Library::autoCuesFlag() = settings()->getBoolValue ("library.autoCues", true);

    downloads();
    readSmartCrates();
}

AppState::~AppState()
{
    // The screens are gone by now: a change callback one of them left behind
    // would point at freed memory.
    preview.onChange = nullptr;
    preview.stop();

    if (settingsFile != nullptr)
        settingsFile->saveIfNeeded();

    // The handler points at this object and the stem service, which go before the library.
    library.onEntryAppended = nullptr;
}

StemService::AppHooks AppState::stemHooks()
{
    // The stem service sits below the application: statistics and the alert box
    // reach it through these.
    StemService::AppHooks hooks;
    hooks.usageEvent = [] (const juce::String& name, const juce::NamedValueSet& parameters)
    {
        Analytics::event (name, parameters);
    };
    hooks.showError = [] (const juce::String& message)
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Stem separation", message, "OK");
    };
    return hooks;
}

void AppState::onEntryAppended (const juce::String& trackId)
{
    // Once a model is installed, every track added to a mix is split in the background.
    if (StemService::unavailableReason (stems.splitCount()).isEmpty())
        stems.split ({ trackId });
}

DownloadsWatcher& AppState::downloads()
{
    if (downloadsWatcher == nullptr)
        downloadsWatcher = DownloadsWatcher::fromSettings (library, settings());
    return *downloadsWatcher;
}

juce::PropertiesFile* AppState::settings()
{
    if (settingsFile == nullptr)
    {
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        options.millisecondsBeforeSaving = 400;
        options.processLock = nullptr;
        options.ignoreCaseOfKeyNames = false;
        options.commonToAllUsers = false;
        options.doNotSave = false;

        settingsFile = std::make_unique<juce::PropertiesFile> (
            orvantis::Library::dataFolder().getChildFile ("settings.xml"), options);
    }
    return settingsFile.get();
}

const char* AppState::screenName (Screen s) noexcept
{
    switch (s)
    {
        case Screen::Library:   return "library";
        case Screen::MixEditor: return "mix_editor";
        case Screen::LiveDecks: return "live_decks";
    }
    return "library";
}

void AppState::setScreen (Screen newScreen)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (newScreen == screen)
        return;

    screen = newScreen;

    juce::NamedValueSet parameters;
    parameters.set ("screen_name", juce::String (screenName (newScreen)));
    Analytics::event ("screen_view", parameters);

    // A preview never plays on once the library is left.
    if (newScreen != Screen::Library)
        preview.stop();

    sendChangeMessage();
}

void AppState::showError (const juce::String& message)
{
    if (errorPresenter)
    {
        errorPresenter (message);
        return;
    }
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Something went wrong",
                                            message, "OK", nullptr);
}
