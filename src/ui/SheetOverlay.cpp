#include "ui/SheetOverlay.h"

#include "ui/Theme.h"

namespace
{
const juce::Identifier& keepHeightProperty()
{
    static const juce::Identifier id ("sheetKeepsHeight");
    return id;
}
} // namespace

SheetOverlay::SheetOverlay (juce::Component& parent, std::unique_ptr<juce::Component> c)
    : content (std::move (c))
{
    auto* top = &parent;
    while (auto* up = top->getParentComponent())
        top = up;
    topLevel = top;

    setWantsKeyboardFocus (true);
    if (content != nullptr)
    {
        naturalSize = content->getLocalBounds();
        addAndMakeVisible (*content);
    }

    if (auto* t = topLevel.get())
    {
        t->addAndMakeVisible (*this);
        t->addComponentListener (this);
        juce::Desktop::getInstance().addFocusChangeListener (this);
        setBounds (t->getLocalBounds());
        toFront (true);
        // Only a component on screen can take the focus (a window still hidden
        // or never put on the desktop has none to give).
        if (isShowing())
            grabKeyboardFocus();
    }
}

SheetOverlay::~SheetOverlay()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    if (auto* t = topLevel.get())
        t->removeComponentListener (this);

    if (scrollView != nullptr)
        scrollView->setViewedComponent (nullptr, false);
    scrollView.reset();
    if (content != nullptr)
        removeChildComponent (content.get());
    content.reset();
    topLevel = nullptr;
    onClose = nullptr;

    if (auto* p = getParentComponent())
        p->removeChildComponent (this);
}

juce::Rectangle<int> SheetOverlay::placement (int W, int H, int cw, int ch)
{
    const auto w = juce::jmin (cw, W - 40);
    const auto h = juce::jmin (ch, H - 60);
    const auto y = juce::jlimit (20, 120, (H - h) / 3);
    const auto x = W / 2 - w / 2;
    // A window smaller than the margins would give a negative size.
    return { x, y, juce::jmax (w, 0), juce::jmax (h, 0) };
}

void SheetOverlay::resized()
{
    if (content == nullptr)
        return;

    // Placed from the content's own size, not the size a smaller window squeezed
    // it to, so the sheet grows back when the window does. A size the owner gave
    // the content since the last placement becomes its own size.
    if (content->getLocalBounds() != placedSize)
        naturalSize = content->getLocalBounds();

    const int cw = naturalSize.getWidth(), ch = naturalSize.getHeight();
    const auto r = placement (getWidth(), getHeight(), cw, ch);
    const bool scrolls = r.getHeight() < ch && (bool) content->getProperties()[keepHeightProperty()];
    if (! scrolls)
    {
        if (scrollView != nullptr)
        {
            scrollView->setViewedComponent (nullptr, false);
            scrollView.reset();
            addAndMakeVisible (*content);
        }
        placedSize = r.withZeroOrigin();
        content->setBounds (r);
        return;
    }

    // Squeezing a form of fixed rows would pile its rows onto each other: it
    // keeps its height and scrolls, the panel a scroll bar wider where there is room.
    if (scrollView == nullptr)
    {
        scrollView = std::make_unique<juce::Viewport>();
        scrollView->setScrollBarsShown (true, false);
        scrollView->setViewedComponent (content.get(), false);
        addAndMakeVisible (*scrollView);
    }
    const int bar = scrollView->getScrollBarThickness();
    const auto panel = placement (getWidth(), getHeight(), cw + bar, ch);
    scrollView->setBounds (panel);
    content->setBounds (0, 0, juce::jmin (cw, juce::jmax (panel.getWidth() - bar, 0)), ch);
    placedSize = content->getLocalBounds();
}

juce::Rectangle<int> SheetOverlay::panelBounds() const
{
    if (scrollView != nullptr)
        return scrollView->getBounds();
    return content != nullptr ? content->getBounds() : juce::Rectangle<int>();
}

void SheetOverlay::keepHeight (juce::Component& c)
{
    c.getProperties().set (keepHeightProperty(), true);
}

void SheetOverlay::globalFocusChanged (juce::Component* focused)
{
    // Tabbing to a field scrolled out of view brings it into view.
    if (scrollView == nullptr || focused == nullptr || content == nullptr || ! content->isParentOf (focused))
        return;
    const auto area = content->getLocalArea (focused, focused->getLocalBounds());
    const auto view = scrollView->getViewArea();
    if (view.contains (area))
        return;
    const int y = area.getY() < view.getY() ? area.getY() - 12 : area.getBottom() + 12 - view.getHeight();
    scrollView->setViewPosition (view.getX(), juce::jmax (y, 0));
}

void SheetOverlay::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0x73));
    if (content == nullptr)
        return;

    juce::Path sheet;
    sheet.addRoundedRectangle (panelBounds().toFloat(), 14.0f);
    juce::DropShadow (juce::Colours::black.withAlpha ((juce::uint8) 0xb2), 30, { 0, 10 }).drawForPath (g, sheet);
    g.setColour (Theme::face);
    g.fillPath (sheet);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1f));
    g.strokePath (sheet, juce::PathStrokeType (1.0f));
}

bool SheetOverlay::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (key.getKeyCode() == juce::KeyPress::escapeKey
        && ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown() && onClose)
        onClose();
    return true;
}

void SheetOverlay::componentMovedOrResized (juce::Component& c, bool, bool)
{
    setBounds (0, 0, c.getWidth(), c.getHeight());
}

void SheetOverlay::componentBeingDeleted (juce::Component& c)
{
    c.removeComponentListener (this);
    topLevel = nullptr;
}
