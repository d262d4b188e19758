#pragma once

#include <juce_core/juce_core.h>

namespace orvantis
{

/** The absolute path ~/.config/user-dirs.dirs gives a key ("XDG_MUSIC_DIR"),
    with "$HOME" expanded and quotes removed; empty when the file has no such
    line or the path is not absolute. Any thread. */
juce::String userDirsEntry (const juce::String& key);

/** One of the desktop's user folders (XDG_MUSIC_DIR, XDG_DOCUMENTS_DIR, ...):
    the environment variable when it holds an absolute path, else the entry of
    ~/.config/user-dirs.dirs ("$HOME" expanded, quotes removed) when absolute,
    else the folder `fallbackName` in the home folder. The folder need not exist.
    Any thread. */
juce::File userFolder (const juce::String& xdgKey, const juce::String& fallbackName);

/** Where downloaded music goes: ORVANTIS_DOWNLOADS when set (a relative path
    counts from the working folder), else "Orvantis/Downloads" in the user's
    music folder. The folder need not exist. Any thread. */
juce::File downloadsRoot();

} // namespace orvantis
