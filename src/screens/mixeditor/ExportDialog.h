#pragma once

#include "library/Mix.h"
#include "mix/Interop.h"
#include "mix/MixExporter.h"
#include "mix/MixTimeline.h"
#include "mix/MixTracklist.h"
#include "ui/Buttons.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class MixEditorController;
class ExportSheetOverlay;

/** The export sheet's dialog: the mix, format, sample rate and side outputs of
    an export, its progress and its outcome. The export renders on the dialog's
    own thread "Orvantis export" from a snapshot of the mix (`Job`), polled by a
    66 ms timer; the outcome comes back on the message thread (status line,
    statistics, the file shown, playlists, upload pages).
    Message thread except `run`. */
class ExportDialog : public juce::Component,
                     private juce::Timer,
                     private juce::Thread
{
public:
    /** The snapshot of one mix that an export needs; made on the message
        thread, afterwards only read. */
    struct Job
    {
        orvantis::MixTimeline timeline { {}, 124.0, false };
        std::map<std::string, juce::File> files;                        // entry id -> track audio
        std::vector<orvantis::MixTrackInfo> tracklist;                  // per entry whose track exists
        juce::String mixName;
        std::vector<std::pair<juce::String, juce::String>> stemSources;  // (track id, title) per entry
        std::vector<orvantis::Interop::TrackInfo> interchange;          // one per distinct path

        static Job make (MixEditorController& controller, const orvantis::Mix& mix);
    };

    /** What the dialog asks of the desktop, replaceable by tests: the save
        dialog, the question before replacing another file, showing a folder,
        opening a web page and the clipboard. */
    struct Desktop
    {
        /** Asks where to save (suggested file, pattern); calls back with the
            choice, an empty File when dismissed. */
        std::function<void (const juce::File&, const juce::String&, std::function<void (juce::File)>)> chooseFile;
        /** Asks whether an existing file may be replaced; calls back with the answer. */
        std::function<void (const juce::File&, std::function<void (bool)>)> confirmReplace;
        std::function<bool (const juce::File&)> showFolder;
        std::function<bool (const juce::String&)> openPage;
        std::function<void (const juce::String&)> copyText;
    };
    static Desktop& desktop();

    /** An On/off switch whose caption the dialog paints. */
    class Switch : public juce::ToggleButton
    {
    public:
        Switch() = default;
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    };

    explicit ExportDialog (MixEditorController& controller);

    /** Stops the timer and the export (waiting up to 10 s). */
    ~ExportDialog() override;

    /** Opens the sheet over the window of `anyComponent`; returns its overlay. */
    static ExportSheetOverlay* show (MixEditorController& controller, juce::Component& anyComponent);

    /** Brings the controls in line with the selected mix and the export state. */
    void refreshState();

    /** Closes the sheet after the current event (the overlay and this dialog go). */
    void close();

    /** Export… pressed: asks for the file, then starts the export. */
    void start();

    /** Starts exporting the selected mix into `file` (the save dialog's answer,
        its extension already the format's). */
    void startExport (const juce::File& file, MixExporter::Format format);

    /** The upload description: name, tracklist with start times, credit line. */
    juce::String soundcloudDescription() const;

    /** The scripted export: the current mix rendered on a thread of its own,
        reporting "[export]" lines. */
    static void exportInBackground (MixEditorController& controller, const juce::File& file,
                                    const MixExporter::Options& options, bool withStems);

    /** Asks running scripted exports to stop and waits for them, at most `timeoutMs`. */
    static bool stopBackgroundExports (int timeoutMs);

    // Rules for the files an export writes, shared with the tests. --------------
    /** The file the save dialog's answer stands for: an audio extension typed is
        replaced by the format's, any other text keeps it and gets the format's
        appended. */
    static juce::File withFormatExtension (const juce::File& chosen, MixExporter::Format format);

    /** The base name of the playlist files for a mix name: control characters,
        outer dots and spaces dropped, "Mix" when nothing is left. */
    static juce::String playlistBaseName (const juce::String& mixName);

    /** The playlist file `base` + "." + extension inside `folder`, or an empty
        File when that would not be a direct child of it. */
    static juce::File playlistFile (const juce::File& folder, const juce::String& mixName, const juce::String& extension);

    /** The M3U8 text of the paths, labelled from the interchange records. */
    static juce::String m3u8Text (const juce::StringArray& paths, const std::vector<orvantis::Interop::TrackInfo>& records);

    /** Writes the rekordbox XML and the M3U8 playlist beside `exportedFile`;
        true when both were written. */
    static bool writePlaylists (const Job& job, const juce::File& exportedFile);

    /** The status line of a finished export. */
    static juce::String successStatus (const MixExporter::Result& result, int stemsCopied);

    /** The file extension of a format: "wav", "aiff", "flac" or "m4a". */
    static juce::String extensionOf (MixExporter::Format format);

    void paint (juce::Graphics&) override;
    void resized() override;

    MixEditorController& controller;
    juce::String mixId;
    juce::ComboBox mixBox, formatBox, rateBox;
    Switch normaliseSwitch, tracklistSwitch, soundcloudSwitch, mixcloudSwitch, playlistsSwitch, stemsSwitch;
    HelpButton helpButton { "export-a-mix" };
    juce::TextButton cancelButton { "Cancel" };
    juce::TextButton exportButton { juce::String::fromUTF8 ("Export\xe2\x80\xa6") };

    std::unique_ptr<juce::FileChooser> chooser;
    Job job;
    juce::File outFile;
    MixExporter::Options options;
    std::atomic<double> progress { -1.0 };
    std::atomic<bool> finished { false };
    juce::CriticalSection lock;
    std::optional<MixExporter::Result> result;
    int stemsCopied = -1;
    juce::String error;
    juce::String status;
    bool statusIsError = false;

    juce::Rectangle<int> rowsArea, statusArea;

    static constexpr int width = 480;
    static constexpr int shortHeight = 552;
    static constexpr int tallHeight = 596;

    /** The dialog's thread is running an export. */
    bool isExporting() const { return isThreadRunning(); }

    /** Asks the export to stop and waits up to `timeoutMs`; true when it ended. */
    bool stopExport (int timeoutMs);

private:
    void run() override;
    void timerCallback() override;
    void finishReport();
    int rowCount() const;

    // The switch choices the export thread needs, copied when an export starts.
    bool writeTracklistFiles = true;
    bool copyStems = false;

    JUCE_DECLARE_NON_COPYABLE (ExportDialog)
};

/** The dimmed layer over the whole window that holds the export dialog; it
    takes every key (plain Escape closes) and every click outside the dialog. */
class ExportSheetOverlay : public juce::Component
{
public:
    explicit ExportSheetOverlay (MixEditorController& controller);
    ~ExportSheetOverlay() override;

    /** Deletes the sheet once its export has stopped: at once when it stops
        within 10 s, else later, after the export ended (never while it runs). */
    static void dispose (ExportSheetOverlay* overlay);

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void parentSizeChanged() override;

    ExportDialog dialog;

private:
    JUCE_DECLARE_NON_COPYABLE (ExportSheetOverlay)
};
