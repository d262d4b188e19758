#include "shell/OrvantisApplication.h"

#include "app/Analytics.h"
#include "online/OnlineMusic.h"
#include "shell/RootComponent.h"
#include "ui/ArtworkCache.h"
#include "ui/Theme.h"

#include <cstdlib>

namespace
{
    // The window must fit the usable part of the display it is on, whatever
    // the default size: small laptop screens would otherwise hide its edges.
    void fitToDisplay (juce::DocumentWindow& window)
    {
        const auto& displays = juce::Desktop::getInstance().getDisplays();
        const auto* display = displays.getDisplayForRect (window.getScreenBounds());
        if (display == nullptr)
            display = displays.getPrimaryDisplay();
        if (display == nullptr)
            return;

        const auto area = display->userArea;
        window.setResizeLimits (juce::jmin (980, area.getWidth()), juce::jmin (600, area.getHeight()), 4000, 3000);

        const auto bounds = window.getBounds();
        if (bounds.getWidth() > area.getWidth() || bounds.getHeight() > area.getHeight() || ! area.contains (bounds))
        {
            const int w = juce::jmin (bounds.getWidth(), area.getWidth());
            const int h = juce::jmin (bounds.getHeight(), area.getHeight());
            const int x = juce::jlimit (area.getX(), area.getRight() - w, area.getX() + area.getWidth() / 2 - w / 2);
            const int y = juce::jlimit (area.getY(), area.getBottom() - h, area.getY() + area.getHeight() / 2 - h / 2);
            window.setBounds (x, y, w, h);
        }
    }
}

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

    // Statistics start once the application state exists: "app_open" goes out here.
    Analytics::start (root->state.settings());
    window->setResizable (true, true);
    window->setResizeLimits (980, 600, 4000, 3000);
    window->centreWithSize (window->getWidth(), window->getHeight());
    fitToDisplay (*window);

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
