/*
 * Polls a folder and hands new audio files to the library once they look complete. Each timer look
 * lists the folder, puts unknown names into pending, and moves finished ones through import, which
 * records them in seen. The two collections are keyed by file name, and together they keep a file
 * from being queued twice. start fills seen before the timer runs, so files already present are
 * skipped.
 */
#include "library/DownloadsWatcher.h"

DownloadsWatcher::DownloadsWatcher (orvantis::Library& lib, juce::PropertiesFile* settingsFile, const juce::File& watched)
    : library (lib), settings (settingsFile), folder (watched)
{
}

DownloadsWatcher::~DownloadsWatcher()
{
    // Ends the callbacks while the members they use still exist.
    stopTimer();
}

std::unique_ptr<DownloadsWatcher> DownloadsWatcher::fromSettings (orvantis::Library& lib, juce::PropertiesFile* settingsFile)
{
    const auto path = settingsFile != nullptr ? settingsFile->getValue ("watchFolderPath") : juce::String();
    auto watcher = std::make_unique<DownloadsWatcher> (lib, settingsFile, folderFromSetting (path));
    if (settingsFile != nullptr && settingsFile->getBoolValue ("watchFolderEnabled", false))
        watcher->start();
    return watcher;
}

juce::File DownloadsWatcher::folderFromSetting (const juce::String& path)
{
    // juce::File expands a leading "~" to the home folder.
    if (path.startsWithChar ('/') || path.startsWithChar ('~'))
        return juce::File (path);
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Downloads");
}

void DownloadsWatcher::start()
{
    // Drops pending files too. Those still in the folder are listed as seen below, so a restart
    // does not import them.
    stop();

    seen.clear();
    for (const auto& file : audioFiles())
        seen.insert (file.getFileName());

    active = folder.isDirectory();
    if (active)
        startTimer (intervalMs);
    sendChangeMessage();
}

void DownloadsWatcher::stop()
{
    stopTimer();
    pending.clear();
    active = false;
    sendChangeMessage();
}

void DownloadsWatcher::setFolder (const juce::File& newFolder)
{
    // Set before start, which lists the new folder.
    folder = newFolder;
    if (settings != nullptr)
        settings->setValue ("watchFolderPath", folder.getFullPathName());
    if (active)
        start();
    sendChangeMessage();
}

void DownloadsWatcher::setEnabled (bool enabled)
{
    if (settings != nullptr)
        settings->setValue ("watchFolderEnabled", enabled);
    if (enabled)
        start();
    else
        stop();
}

juce::Array<juce::File> DownloadsWatcher::audioFiles() const
{
    juce::Array<juce::File> files;
    if (! folder.isDirectory())
        return files;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, false, "*",
                                                   juce::File::FollowSymlinks::noCycles))
        if (orvantis::Library::isAudioFile (file))
            files.add (file);
    return files;
}

void DownloadsWatcher::timerCallback()
{
    for (const auto& file : audioFiles())
    {
        // Only the name is compared, so a file replaced under a seen name is not imported again.
        const auto name = file.getFileName();
        if (seen.count (name) == 0 && pending.count (name) == 0)
            pending.emplace (name, Pending { file, -1, 0 });
    }

    bool foundTrack = false;
    for (auto it = pending.begin(); it != pending.end();)
    {
        auto& entry = it->second;
        if (! entry.file.existsAsFile())
        {
            // A deleted or renamed download is dropped here; under a new name it gets an entry of
            // its own.
            it = pending.erase (it);
            continue;
        }

        // A download in progress keeps growing; a finished one stays the same
        // size from one look to the next. A file that never settles is taken
        // after 40 looks anyway.
        const auto size = entry.file.getSize();
        // lastSize starts at -1, so the first look cannot match. Sizes 300, 800, 800 are imported
        // on the third look, while an empty file waits for the tick limit.
        bool complete = size > 0 && size == entry.lastSize;
        if (! complete)
        {
            entry.lastSize = size;
            complete = ++entry.ticks >= maxTicks;
        }

        if (complete)
        {
            import (entry.file, foundTrack);
            it = pending.erase (it);
        }
        else
        {
            ++it;
        }
    }

    // One notification covers all files imported in this look.
    if (foundTrack)
    {
        library.changed();
        sendChangeMessage();
    }
}

void DownloadsWatcher::import (const juce::File& file, bool& foundTrack)
{
    // Marked before the import, so a file the library does not take is not tried again at the next
    // look.
    seen.insert (file.getFileName());
    library.importFiles ({ file });

    // A file the library already had counts as this import too.
    const auto path = file.getFullPathName();
    for (auto& track : library.tracks)
    {
        if (track.path != path)
            continue;
        // A source recorded earlier is kept.
        if (track.sourceURL.isEmpty())
            track.sourceURL = path;
        recent.insert (0, track.title);
        foundTrack = true;
        break;
    }
}
