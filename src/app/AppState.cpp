#include "app/AppState.h"

#include "mix/MixRenderer.h"
#include "stems/StemCache.h"

#include <cstdlib>

AppState::AppState()
{
    stems = std::make_unique<StemService> (library);

    // Installed once, before any renderer exists; renderers on other threads read it.
    if (! MixRenderer::stemLookup)
        MixRenderer::stemLookup = [] (const juce::File& audioFile) { return orvantis::StemCache::lookup (audioFile); };

    // A track appended to a mix is split right away when its model is installed.
    library.onEntryAppended = [this] (const juce::String& id)
    {
        int count = stems->defaultCount;
        if (count == 6 && ! StemService::modelFile (6).existsAsFile() && StemService::modelFile (4).existsAsFile())
            count = 4;
        if (StemService::unavailableReason (count).isEmpty())
            stems->split ({ id });
    };

    if (const char* env = std::getenv ("ORVANTIS_IMPORT"); env != nullptr && *env != 0)
    {
        // Absolute, "~"-relative or relative to the working directory.
        const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (env));
        library.importFiles ({ target });
    }

    stems->setSettings (settings());

    orvantis::Library::autoCuesFlag() = settings()->getBoolValue ("library.autoCues", true);
}

AppState::~AppState()
{
    stems.reset();
    if (settingsFile != nullptr)
        settingsFile->saveIfNeeded();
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
