#include "shell/OrvantisApplication.h"

#include "app/Analytics.h"
#include "online/OnlineMusic.h"
#include "settings/InterfaceScale.h"
#include "shell/IconData.h"
#include "shell/RootComponent.h"
#include "ui/ArtworkCache.h"
#include "ui/Theme.h"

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

std::optional<juce::Rectangle<int>> OrvantisApplication::requestedWindowSize (const juce::String& value)
{
    if (! value.containsChar ('x'))
        return std::nullopt;

    const int width = value.upToFirstOccurrenceOf ("x", false, false).getIntValue();
    const int height = value.fromFirstOccurrenceOf ("x", false, false).getIntValue();

    // "0x0" or a bare "x" would otherwise give a window of no size, which the
    // user could neither see nor grab.
    if (width <= 0 || height <= 0)
        return std::nullopt;
    return juce::Rectangle<int> (width, height);
}

juce::Image OrvantisApplication::icon()
{
    return juce::ImageCache::getFromMemory (BinaryData::Orvantis256_png, BinaryData::Orvantis256_pngSize);
}

void OrvantisApplication::initialise (const juce::String&)
{
    // A close request must not wait in Xlib's queue for some other event.
    xEvents = std::make_unique<XEventDrain>();

    // Remote covers come through the online service, which sits above the cache.
    ArtworkCache::setFetch (orvantis::OnlineMusic::fetchData);

    auto window = std::make_unique<MainWindow> (getApplicationName());
    window->setUsingNativeTitleBar (true);

    // Building the root builds the application state: data folder, library,
    // ORVANTIS_IMPORT and settings.
    auto* root = new RootComponent();
    // The root has set the stored interface size, so the window is sized and
    // centred in it.
    window->setContentOwned (root, true);

    window->setResizable (true, true);
    window->setResizeLimits (980, 600, 4000, 3000);
    window->centreWithSize (window->getWidth(), window->getHeight());

    // Centred at the stored interface size, the window may still be too large
    // for a small display, or a scaled one.
    InterfaceScale::fitToDisplay (*window);

    // A size asked for by the environment is taken as it stands, even beyond the
    // display: scripted runs and screenshots need exact sizes.
    if (const auto size = requestedWindowSize (juce::SystemStats::getEnvironmentVariable ("ORVANTIS_WINDOW", {})))
        window->centreWithSize (size->getWidth(), size->getHeight());

    window->setVisible (true);

    // JUCE 7 keeps a document window's icon for its own title bar only; the
    // desktop (task bar, window switcher) reads it from the native window.
    window->setIcon (icon());
    if (auto* peer = window->getPeer())
        peer->setIcon (icon());
    mainWindow = std::move (window);

    // Shortcuts work at once, before the first click into the window: the
    // window itself would otherwise keep the focus it gets, and keys given to it
    // never reach the root.
    mainWindow->setWantsKeyboardFocus (false);
    root->grabKeyboardFocus();
}

void OrvantisApplication::shutdown()
{
    // The root's destructor is the program's shut-down: statistics drained,
    // exports stopped or awaited, every service released. Quitting asks nothing,
    // since edits are saved as they are made.
    mainWindow = nullptr;

    // A drop ends in a fade-out of the drag image on a window of its own. JUCE
    // tears the desktop down after its display connection is gone, so a fade
    // still running then would free its window on a closed display and crash.
    juce::Desktop::getInstance().getAnimator().cancelAllAnimations (false);
    xEvents = nullptr;
}

void OrvantisApplication::systemRequestedQuit()
{
    quit();
}
