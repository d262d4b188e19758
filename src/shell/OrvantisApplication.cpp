#include "shell/OrvantisApplication.h"

void OrvantisApplication::initialise (const juce::String&)
{
}

void OrvantisApplication::shutdown()
{
    mainWindow = nullptr;
}

void OrvantisApplication::systemRequestedQuit()
{
    quit();
}
