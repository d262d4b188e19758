#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The one-line search box: a magnifier and a borderless editor with a grey
    placeholder. Reports the whole text on every change; Escape clears it. The
    owner draws any field background behind it. Message thread only. */
class SearchField : public juce::Component
{
public:
    explicit SearchField (const juce::String& placeholder);
    ~SearchField() override;

    /** Receives the complete text after each change, and "" right after Escape. */
    std::function<void (juce::String)> onChange;

    /** The editor, through which the owner reads or sets the text and gives focus. */
    juce::TextEditor& getEditor() noexcept { return editor; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    juce::TextEditor editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SearchField)
};
