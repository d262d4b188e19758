#include "shell/RootComponent.h"

#include "app/Analytics.h"
#include "app/UpdateChecker.h"
#include "screens/decks/LiveDecksScreen.h"
#include "screens/library/LibraryScreen.h"
#include "screens/mixeditor/MixEditorScreen.h"
#include "settings/InterfaceScale.h"
#include "settings/SettingsWindow.h"
#include "settings/StemSettings.h"
#include "shell/ChassisShadow.h"

#include <cmath>

namespace
{
constexpr int marginSide = 18;
constexpr int marginTop = 16;
constexpr int marginBottom = 18;
constexpr int topBarHeight = 56;
constexpr int gapBelowTopBar = 10;
} // namespace

RootComponent::RootComponent (DeckEngine::AudioDevices devices) : state (devices)
{
    setName ("RootComponent");

    // The stem section belongs with the stem service the state just built; the
    // Live decks screen adds the audio and MIDI sections when it is built.
    StemSettings::registerSection();

    // Message boxes, menus and every other window draw with the same look.
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    setLookAndFeel (&lookAndFeel);

    // Called while components are moved or deleted: it may only schedule work.
    juce::Component::SafePointer<RootComponent> self (this);
    Theme::onPanelsChanged = [self]
    {
        if (self != nullptr)
            self->repaint();
    };

    addAndMakeVisible (topBar);

    screens[(size_t) Screen::Library] = std::make_unique<LibraryScreen> (state);
    addChildComponent (*screens[(size_t) Screen::Library]);
    screens[(size_t) Screen::MixEditor] = std::make_unique<MixEditorScreen> (state);
    addChildComponent (*screens[(size_t) Screen::MixEditor]);
    screens[(size_t) Screen::LiveDecks] = std::make_unique<LiveDecksScreen> (state);
    addChildComponent (*screens[(size_t) Screen::LiveDecks]);

    state.addChangeListener (this);
    state.onOpenSettings = [this] { SettingsWindow::show (*this, state, {}); };

    setWantsKeyboardFocus (true);
    setSize (1440, 900);
    showCurrentScreen();

    // Statistics need the settings file, so they start once the state exists;
    // starting records "app_open" when this run may send.
    Analytics::start (state.settings());

    const auto demo = juce::SystemStats::getEnvironmentVariable ("ORVANTIS_DEMO_SETTINGS", {});
    if (demo.isNotEmpty())
    {
        juce::Timer::callAfterDelay (800, [self, demo]
        {
            if (self != nullptr)
                SettingsWindow::show (*self, self->state, demo);
        });
    }

    // Only the desktop-wide factor here: the window that fits itself to the
    // display does not hold the root yet.
    InterfaceScale::setGlobalScale (state.settings()->getIntValue ("ui.scale", 100));
}

RootComponent::~RootComponent()
{
    // Quitting asks nothing, so everything of value is already saved; what is
    // left is to go in an order where nothing outlives what it uses.
    Analytics::event ("app_quit");
    Analytics::shutdown (1500);
    UpdateChecker::shutdown();

    Theme::onPanelsChanged = nullptr;

    // The sheet's sections hold references into the screens and the state.
    SettingsWindow::closeNow();
    state.onOpenSettings = nullptr;
    state.removeChangeListener (this);

    // The Mix editor stops an open export sheet's export, and awaits scripted
    // exports, before its controller goes.
    for (auto& slot : screens)
    {
        auto doomed = std::move (slot);
        doomed.reset();
    }

    setLookAndFeel (nullptr);
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

juce::Component* RootComponent::screen (Screen which) const noexcept
{
    const auto index = (size_t) which;
    return index < screens.size() ? screens[index].get() : nullptr;
}

//==============================================================================
void RootComponent::resized()
{
    const int W = juce::jmax (0, getWidth() - 2 * marginSide);
    const int H = juce::jmax (0, getHeight() - marginTop - marginBottom);
    const int T = juce::jmin (topBarHeight, H);
    const int gap = juce::jmin (gapBelowTopBar, H - T);

    topBar.setBounds (marginSide, marginTop, W, T);
    for (auto& s : screens)
        if (s != nullptr)
            s->setBounds (marginSide, marginTop + T + gap, W, H - T - gap);
}

bool RootComponent::keyPressed (const juce::KeyPress& key)
{
    if (! key.getModifiers().isCtrlDown())
        return false;

    const auto code = key.getKeyCode();
    if (code >= '1' && code <= '3')
    {
        state.setScreen ((Screen) (code - '1'));
        return true;
    }
    if (code == 'O' || code == 'o')
    {
        state.chooseImport();
        return true;
    }
    if (key.getTextCharacter() == ',' || code == ',')
    {
        // Consumed either way: Ctrl+, means Settings and nothing else.
        if (state.onOpenSettings)
            state.onOpenSettings();
        return true;
    }
    return false;
}

bool RootComponent::isInterestedInFileDrag (const juce::StringArray&)
{
    return true;
}

void RootComponent::filesDropped (const juce::StringArray& files, int, int)
{
    juce::Array<juce::File> items;
    for (const auto& path : files)
        items.add (juce::File::isAbsolutePath (path) ? juce::File (path)
                                                     : juce::File::getCurrentWorkingDirectory().getChildFile (path));
    state.library.importFiles (items);
}

void RootComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    showCurrentScreen();
}

void RootComponent::showCurrentScreen()
{
    for (size_t k = 0; k < screens.size(); ++k)
        if (screens[k] != nullptr)
            screens[k]->setVisible ((int) k == (int) state.screen);
    topBar.update();
}

//==============================================================================
void RootComponent::paint (juce::Graphics& g)
{
    const float s = juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());

    Theme::PanelList panels;
    Theme::collect (*this, *this, panels);

    const int widthPx = juce::jmax (1, juce::roundToInt ((float) getWidth() * s));
    const int heightPx = juce::jmax (1, juce::roundToInt ((float) getHeight() * s));

    const bool reusable = chassisImage.isValid()
                          && chassisImage.getWidth() == widthPx && chassisImage.getHeight() == heightPx
                          && std::abs (s - chassisScale) <= 0.01f
                          && panels == chassisPanels;
    if (! reusable)
    {
        const bool panelsChanged = chassisImage.isValid() && panels != chassisPanels;
        chassisPanels = std::move (panels);
        drawChassis (s, widthPx, heightPx);

        // This paint may cover only a child's repaint area, while the shadows
        // moved elsewhere too: one full pass shows the new picture everywhere.
        if (panelsChanged)
        {
            juce::Component::SafePointer<RootComponent> self (this);
            juce::MessageManager::callAsync ([self]
            {
                if (self != nullptr)
                    self->repaint();
            });
        }
    }

    g.drawImage (chassisImage, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
}

void RootComponent::drawChassis (float scale, int widthPx, int heightPx)
{
    // Opaque and not cleared: the gradient covers every pixel.
    chassisImage = juce::Image (juce::Image::RGB, widthPx, heightPx, false);
    chassisScale = scale;

    juce::Graphics g (chassisImage);
    const auto bounds = getLocalBounds().toFloat();
    const auto top = bounds.getY();
    const auto height = juce::jmax (1.0f, bounds.getHeight());

    // Both gradients are vertical, so each row of pixels has one colour: filled
    // a row at a time they cost a fraction of JUCE's per-pixel gradient fill.
    juce::ColourGradient body (Theme::chassisLight, 0.0f, top, Theme::chassisDark, 0.0f, bounds.getBottom(), false);
    body.addColour (0.33, Theme::chassis);
    body.addColour (0.66, Theme::chassis);
    const auto sheenTop = juce::Colours::white.withAlpha ((juce::uint8) 0x1f);
    for (int row = 0; row < heightPx; ++row)
    {
        const auto y = ((float) row + 0.5f) / scale;  // the row's centre in root coordinates
        const auto proportion = juce::jlimit (0.0f, 1.0f, (y - top) / height);
        auto colour = body.getColourAtPosition (proportion);
        if (proportion < 0.25f)
            colour = colour.overlaidWith (sheenTop.withMultipliedAlpha (1.0f - proportion / 0.25f));
        g.setColour (colour);
        g.fillRect (0, row, widthPx, 1);
    }

    g.addTransform (juce::AffineTransform::scale (scale));
    const juce::DropShadow shadow (juce::Colours::black.withAlpha ((juce::uint8) 0x73), 14, { 0, 4 });
    for (const auto& [area, radius] : chassisPanels)
    {
        // Every panel paints an opaque face over its rounded rectangle, so the
        // shadow is only ever seen around it: inside, nothing needs blending.
        const juce::Graphics::ScopedSaveState save (g);
        for (const auto& inner : { area.reduced (radius + 1.0f, 1.0f), area.reduced (1.0f, radius + 1.0f) })
        {
            const auto inside = juce::Rectangle<int>::leftTopRightBottom ((int) std::ceil (inner.getX()), (int) std::ceil (inner.getY()),
                                                                           (int) std::floor (inner.getRight()), (int) std::floor (inner.getBottom()));
            if (! inside.isEmpty())
                g.excludeClipRegion (inside);
        }

        juce::Path outline;
        outline.addRoundedRectangle (area, radius);
        ChassisShadow::drawForPath (g, outline, shadow);
    }
}
