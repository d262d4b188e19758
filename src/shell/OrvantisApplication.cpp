#include "shell/OrvantisApplication.h"

#include "app/Analytics.h"
#include "online/OnlineMusic.h"
#include "settings/InterfaceScale.h"
#include "shell/RootComponent.h"
#include "ui/ArtworkCache.h"
#include "ui/Theme.h"

#include <cstdlib>

OrvantisApplication::MainWindow::MainWindow (const juce::String& name)
    : juce::DocumentWindow (name, Theme::chassisDark, juce::DocumentWindow::allButtons, true)
{
}

void OrvantisApplication::MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}

OrvantisApplication::~OrvantisApplication()
{
    mainWindow = nullptr;
}

void OrvantisApplication::initialise (const juce::String&)
{
    // Remote covers come through the online service, which sits above the cache.
    ArtworkCache::setFetch (orvantis::OnlineMusic::fetchData);

    auto window = std::make_unique<MainWindow> (getApplicationName());
    window->setUsingNativeTitleBar (true);

    // Building the root builds the application state: data folder, library,
    // ORVANTIS_IMPORT and settings.
    auto* root = new RootComponent();
    window->setContentOwned (root, true);

    window->setResizable (true, true);
    window->setResizeLimits (980, 600, 4000, 3000);
    window->centreWithSize (window->getWidth(), window->getHeight());

    // The stored interface size; applying it also fits the window (already on
    // the desktop) into the usable area of its display.
    InterfaceScale::apply (root->state.settings()->getIntValue ("ui.scale", 100));

    if (const char* env = std::getenv ("ORVANTIS_WINDOW"))
    {
        const juce::String size (env);
        if (size.containsChar ('x'))
            window->centreWithSize (size.upToFirstOccurrenceOf ("x", false, false).getIntValue(),
                                    size.fromFirstOccurrenceOf ("x", false, false).getIntValue());
    }

    window->setVisible (true);
    mainWindow = std::move (window);
}

void OrvantisApplication::shutdown()
{
    mainWindow = nullptr;
}

void OrvantisApplication::systemRequestedQuit()
{
    quit();
}
