#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** Shows one component as a sheet over a whole window: a dark veil over the
    window's top-level component, the content near the top centre on a rounded
    panel with a soft shadow. It follows the window's size, swallows every key
    and click outside the content, and reports Escape through onClose. Not a
    JUCE modal state: it lies on top and holds the keyboard focus. The owner
    deletes it (from the message loop, not inside onClose). Content too large for
    the window is squeezed to fit, unless it was marked with keepHeight: then it
    keeps its height and scrolls. Message thread only. */
class SheetOverlay : public juce::Component,
                     private juce::ComponentListener,
                     private juce::FocusChangeListener
{
public:
    SheetOverlay (juce::Component& parent, std::unique_ptr<juce::Component> content);
    ~SheetOverlay() override;

    /** Called when the user asks to close (Escape). */
    std::function<void()> onClose;

    juce::Component* getContent() const noexcept { return content.get(); }

    /** Marks content whose layout cannot shrink (a form of fixed rows): in a
        window too short for it, the overlay shows it at its own height in a
        scrolling panel instead of squeezing it. Call before the overlay is made. */
    static void keepHeight (juce::Component& content);

    /** The rounded panel the content sits on, in the overlay's coordinates. */
    juce::Rectangle<int> panelBounds() const;

    /** The scrolling panel holding content marked with keepHeight while the
        window is too short for it; null otherwise. */
    juce::Viewport* scroller() const noexcept { return scrollView.get(); }

    /** Where content of size cw x ch goes in an overlay of size W x H. */
    static juce::Rectangle<int> placement (int W, int H, int cw, int ch);

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

private:
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void componentBeingDeleted (juce::Component&) override;
    void globalFocusChanged (juce::Component* focused) override;

    juce::WeakReference<juce::Component> topLevel;
    std::unique_ptr<juce::Component> content;
    std::unique_ptr<juce::Viewport> scrollView;  // only while content kept at its height does not fit
    juce::Rectangle<int> naturalSize, placedSize;  // the content's own size; the size last given to it

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SheetOverlay)
};
