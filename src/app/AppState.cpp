#include "app/AppState.h"

#include <cstdlib>

AppState::AppState()
{
    if (const char* env = std::getenv ("ORVANTIS_IMPORT"); env != nullptr && *env != 0)
    {
        // Absolute, "~"-relative or relative to the working directory.
        const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (env));
        library.importFiles ({ target });
    }

    settings();

    orvantis::Library::autoCuesFlag() = settings()->getBoolValue ("library.autoCues", true);
}

AppState::~AppState()
{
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
