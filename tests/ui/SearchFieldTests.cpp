/*
 * Drives SearchField through the text editor it exposes and checks what reaches onChange. The
 * editor's notifications arrive as messages, so a test first edits or presses Escape and then
 * pumps the message loop until the report is in.
 */
#include "ui/SearchField.h"
#include "ui/Theme.h"
#include "UiTestHelpers.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using orvantis::test::pumpMessagesUntil;

namespace
{
void pressEscape (juce::TextEditor& e)
{
    e.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
}

// Lets queued editor notifications arrive (JUCE posts them asynchronously).
void settle()
{
    // The condition is never true, so this runs the loop for the full 60 ms.
    pumpMessagesUntil ([] { return false; }, std::chrono::milliseconds (60));
}
} // namespace

TEST (SearchField, ReportsEveryChangeAndEscapeClears)
{
    SearchField field ("Search title, artist or key");
    field.setSize (300, 30);
    auto& editor = field.getEditor();
    EXPECT_EQ (editor.getTextToShowWhenEmpty(), "Search title, artist or key");
    // The left 26 px stay free of the editor: 300 - 26 = 274.
    EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (26, 0, 274, 30));
    EXPECT_FLOAT_EQ (editor.getFont().getHeight(), 15.0f);

    std::vector<juce::String> reports;
    field.onChange = [&] (juce::String t) { reports.push_back (t); };

    editor.insertTextAtCaret ("8A");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! reports.empty(); }));
    EXPECT_EQ (reports.back(), "8A");

    reports.clear();
    pressEscape (editor);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! reports.empty(); }));
    EXPECT_EQ (reports.front(), "");
    EXPECT_TRUE (editor.isEmpty());
    EXPECT_FALSE (editor.undo()) << "Escape also drops the undo history";

    // Escape in an empty field still reports the empty string.
    settle();
    // Cleared after settling, so a late notification from the first Escape can't be counted below,
    // where exactly one report is expected.
    reports.clear();
    pressEscape (editor);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! reports.empty(); }));
    EXPECT_EQ (reports, std::vector<juce::String> { "" });
}

TEST (SearchField, DeletingEverythingReportsEmpty)
{
    SearchField field ("Search");
    juce::String last = "unset";
    field.onChange = [&] (juce::String t) { last = t; };
    field.getEditor().insertTextAtCaret ("abc");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return last == "abc"; }));
    field.getEditor().selectAll();
    // Inserting an empty string over the selection deletes it, which empties the field without
    // Escape.
    field.getEditor().insertTextAtCaret ({});
    ASSERT_TRUE (pumpMessagesUntil ([&] { return last.isEmpty(); }));
}

TEST (SearchField, NarrowFieldAndNoListener)
{
    SearchField field ("Search settings");
    field.setSize (20, 24);
    // 20 - 26 would be negative; the width stops at 0.
    EXPECT_EQ (field.getEditor().getWidth(), 0);

    // onChange is unset here, so typing and Escape must both work with nobody to report to.
    field.getEditor().insertTextAtCaret ("x");
    pressEscape (field.getEditor());
    settle();
    EXPECT_TRUE (field.getEditor().isEmpty());
}
