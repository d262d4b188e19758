/*
 * Pairs a text editor with a painted magnifier and passes the editor's changes on to its owner.
 */
#include "ui/SearchField.h"

#include "ui/Icons.h"
#include "ui/Theme.h"

SearchField::SearchField (const juce::String& placeholder) : editor (juce::String())
{
    editor.setMultiLine (false);
    editor.setTextToShowWhenEmpty (placeholder, Theme::labelDim);
    editor.setFont (Theme::font (15.0f, Theme::Weight::Regular));
    editor.setIndents (2, 4);

    editor.onTextChange = [this]
    {
        if (onChange)
            onChange (editor.getText());
    };
    editor.onEscapeKey = [this]
    {
        editor.clear();  // also drops the undo history
        // clear() does not fire onTextChange, so the owner is told here that the text is gone.
        if (onChange)
            onChange ({});
    };

    addAndMakeVisible (editor);
}

SearchField::~SearchField() = default;

void SearchField::resized()
{
    // The 18-pixel icon plus a gap of 8; narrower components give a zero width, not a negative
    // one.
    editor.setBounds (26, 0, juce::jmax (getWidth() - 26, 0), getHeight());
}

void SearchField::paint (juce::Graphics& g)
{
    Icons::draw (g, Icons::Name::Search, { 0.0f, (float) getHeight() / 2 - 9.0f, 18.0f, 18.0f }, Theme::labelDim, 1.6f);
}
