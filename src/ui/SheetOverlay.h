#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** Shows one component as a sheet over a whole window: a dark veil over the
    window's top-level component, the content near the top centre on a rounded
    panel with a soft shadow. It follows the window's size, swallows every key
    and click outside the content, and reports Escape through onClose. Not a
    JUCE modal state: it lies on top and holds the keyboard focus. The owner
    deletes it (from the message loop, not inside onClose). Message thread only. */
class SheetOverlay : public juce::Component, private juce::ComponentListener
{
public:
    SheetOverlay (juce::Component& parent, std::unique_ptr<juce::Component> content);
    ~SheetOverlay() override;

    /** Called when the user asks to close (Escape). */
    std::function<void()> onClose;

    juce::Component* getContent() const noexcept { return content.get(); }

    /** Where content of size cw x ch goes in an overlay of size W x H. */
    static juce::Rectangle<int> placement (int W, int H, int cw, int ch);

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

private:
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void componentBeingDeleted (juce::Component&) override;

    juce::WeakReference<juce::Component> topLevel;
    std::unique_ptr<juce::Component> content;
    juce::Rectangle<int> naturalSize, placedSize;  // the content's own size; the size last given to it

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SheetOverlay)
};
