/*
 * Renders a mix to an audio file, either from a modal sheet over the mix editor or from a scripted
 * export without a window. The sheet gathers the choices, asks for a target file, copies the
 * library data it needs into a Job and renders that on its own thread. The thread passes progress
 * through an atomic and its outcome through members guarded by a lock; a timer on the message
 * thread picks these up, then writes the playlists and opens folders and pages. Settings are fixed
 * before the thread starts, and the sheet may be deleted only after it has ended, which the
 * overlay's dispose sees to. Scripted exports share one cancel flag and a running count, so
 * shut-down can stop them and wait.
 */
#include "screens/mixeditor/ExportDialog.h"

#include "app/Analytics.h"
#include "mix/LoudnessMeter.h"
#include "platform/Opener.h"
#include "screens/mixeditor/MixDraw.h"
#include "screens/mixeditor/MixEditorController.h"
#include "stems/StemCache.h"
#include "ui/Globals.h"
#include "ui/Icons.h"
#include "ui/Theme.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
// Indexed by the rate box's item id minus one, so the order must match the items added in the
// constructor: id 2, "48 kHz", gives rates[1].
constexpr double rates[] = { 44100.0, 48000.0 };

const juce::String mixcloudUploadPage ("https://www.mixcloud.com/upload/");
const juce::String soundcloudUploadPage ("https://soundcloud.com/upload");

// The literal holds UTF-8 bytes outside ASCII, which a juce::String must be given through fromUTF8
// to be read correctly.
juce::String dot() { return juce::String::fromUTF8 (" \xc2\xb7 "); }

// The label shown in the format box. A value without a case of its own falls through to WAV, as it
// does in extensionOf, so label and extension agree.
juce::String formatLabel (MixExporter::Format f)
{
    switch (f)
    {
        case MixExporter::Format::AIFF: return "AIFF (24-bit)";
        case MixExporter::Format::FLAC: return "FLAC (24-bit)";
        case MixExporter::Format::AAC:  return "AAC (" + juce::String (256) + " kbps)";
        case MixExporter::Format::WAV:
        default:                        return "WAV (24-bit)";
    }
}

/** Text without control characters (line breaks included). */
juce::String withoutControlCharacters (const juce::String& text)
{
    juce::String out;
    // Steps by whole characters rather than bytes, so accented and non-Latin text passes intact. A
    // control character is dropped, not replaced by a space: "A", tab, "B" becomes "AB".
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (const auto c = *p; c >= 0x20 && c != 0x7f)
            out += juce::String::charToString (c);
    return out;
}

// Scripted exports still running: shut-down asks them to stop and waits.
struct BackgroundExports
{
    std::atomic<bool> cancel { false };
    // Raised on the launching thread and lowered by each export as its last act, so zero means no
    // worker has anything left to do.
    std::atomic<int> running { 0 };
};

// The local static is built on first use, and C++ makes that safe between threads. The launcher,
// the workers and the shut-down code all share this one object.
BackgroundExports& backgroundExports()
{
    static BackgroundExports b;
    return b;
}

void printLine (const juce::String& line)
{
    std::fputs ((line + "\n").toRawUTF8(), stdout);
    // Flushed at once because stdout is usually block-buffered when it goes to a pipe or file, and
    // a script waiting for the line would not see it.
    std::fflush (stdout);
}
}

//==============================================================================
ExportDialog::Desktop& ExportDialog::desktop()
{
    // The calls that reach outside the dialog, kept in one shared object and returned by
    // reference, so a caller can put other functions in their place. With chooseFile null, start()
    // opens its own juce::FileChooser.
    static Desktop d {
        nullptr,  // the real save dialog, held by the dialog that opens it
        [] (const juce::File& file, std::function<void (bool)> answer)
        {
            // Returns at once; the answer arrives later through the callback, where 0 means Cancel
            // and anything else means Replace.
            juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, "Replace the file?",
                                                file.getFileName() + " already exists. Replace it with the export?",
                                                "Replace", "Cancel", nullptr,
                                                juce::ModalCallbackFunction::create ([answer] (int r) { answer (r != 0); }));
        },
        [] (const juce::File& folder) { return orvantis::openFolder (folder); },
        [] (const juce::String& url) { return orvantis::openURL (url); },
        [] (const juce::String& text) { juce::SystemClipboard::copyTextToClipboard (text); },
    };
    return d;
}

//==============================================================================
ExportDialog::Job ExportDialog::Job::make (MixEditorController& controller, const orvantis::Mix& mix)
{
    // Gathers on the calling thread what the render needs, so the worker reads this job and not
    // the library, which the user may go on editing.
    Job job;
    job.timeline = controller.library.timeline (mix);
    job.mixName = mix.name;
    for (const auto& e : mix.entries)
    {
        // An entry whose track is no longer in the library adds no file, tracklist line, stem
        // source or interchange record.
        const auto* t = controller.library.track (e.track);
        if (t == nullptr)
            continue;
        // Keyed by the entry's id, not the track's, so a track played twice in the mix has a file
        // for each of its two entries.
        job.files[e.id.toStdString()] = juce::File (t->path);
        job.tracklist.push_back ({ t->title.toStdString(),
                                   (t->artist.isNotEmpty() ? t->artist : juce::String ("Unknown artist")).toStdString() });
        job.stemSources.emplace_back (t->id, t->title);
        // Interchange records are kept one per path, unlike the tracklist. A mix that plays A, B,
        // A gets three tracklist lines but two records, A and B.
        const bool known = std::any_of (job.interchange.begin(), job.interchange.end(),
                                        [t] (const orvantis::Interop::TrackInfo& r) { return r.path == t->path; });
        if (! known)
            job.interchange.push_back (orvantis::Interop::trackInfo (*t));
    }
    return job;
}

//==============================================================================
void ExportDialog::Switch::paintButton (juce::Graphics& g, bool, bool)
{
    const auto on = getToggleState();
    const auto track = getLocalBounds().toFloat().withSizeKeepingCentre (38.0f, 22.0f);
    // The layer fades track and knob together. Drawing each at half opacity instead would let the
    // track show through the knob.
    g.beginTransparencyLayer (isEnabled() ? 1.0f : 0.5f);
    g.setColour (on ? Theme::accentBlue : juce::Colours::white.withAlpha ((juce::uint8) 0x26));
    g.fillRoundedRectangle (track, 11.0f);
    // The knob's centre sits 11 px from the end of the 38 px track, which with its radius of 9
    // leaves a 2 px rim all round.
    const auto cx = on ? track.getRight() - 11.0f : track.getX() + 11.0f;
    g.setColour (juce::Colours::white);
    g.fillEllipse (cx - 9.0f, track.getY() + 11.0f - 9.0f, 18.0f, 18.0f);
    g.endTransparencyLayer();
}

//==============================================================================
ExportDialog::ExportDialog (MixEditorController& c) : juce::Thread ("Orvantis export"), controller (c)
{
    // Starts on the mix open in the editor. Without one, mixId keeps its initial value and the box
    // shows no selection unless a mix has that id.
    if (const auto* m = controller.mix())
        mixId = m->id;

    const auto& mixes = controller.library.mixes;
    // Item ids are the index plus one, because a ComboBox uses id 0 for "nothing selected". The
    // code that reads a selection takes the one off again.
    for (size_t i = 0; i < mixes.size(); ++i)
        mixBox.addItem (mixes[i].name + " (" + juce::String ((int) mixes[i].entries.size()) + " tracks)", (int) i + 1);
    for (size_t i = 0; i < mixes.size(); ++i)
        if (mixes[i].id == mixId)
            mixBox.setSelectedId ((int) i + 1, juce::dontSendNotification);

    // Filled in the order of exportFormats, since start() turns the selected id back into an index
    // of that same array.
    for (size_t i = 0; i < orvantis::exportFormats.size(); ++i)
        formatBox.addItem (formatLabel (orvantis::exportFormats[i]), (int) i + 1);
    formatBox.setSelectedId (1, juce::dontSendNotification);
    rateBox.addItem ("44.1 kHz", 1);
    rateBox.addItem ("48 kHz", 2);
    rateBox.setSelectedId (1, juce::dontSendNotification);

    normaliseSwitch.setToggleState (true, juce::dontSendNotification);
    tracklistSwitch.setToggleState (true, juce::dontSendNotification);
    soundcloudSwitch.setTooltip ("When the export is done, open SoundCloud's upload page, show the file and copy a description with the tracklist");
    mixcloudSwitch.setTooltip ("When the export is done, open Mixcloud's upload page, show the file and copy a description with the tracklist");
    playlistsSwitch.setTooltip ("Also save the mix's tracklist as a rekordbox XML (with beat grids and hot cues) and an M3U8 playlist (Serato, Traktor, VirtualDJ, djay), next to the exported file");
    helpButton.setTooltip ("Open help for this screen on " + juce::URL (orvantisSite).getDomain());
    exportButton.setColour (juce::TextButton::buttonColourId, Theme::accentBlue);

    for (auto* child : std::initializer_list<juce::Component*> { &mixBox, &formatBox, &rateBox, &normaliseSwitch, &tracklistSwitch,
                                                                 &soundcloudSwitch, &mixcloudSwitch, &playlistsSwitch })
        addAndMakeVisible (child);
    // Added hidden: refreshState() shows this switch only when the chosen mix has a track with
    // cached stems.
    addChildComponent (stemsSwitch);
    addAndMakeVisible (helpButton);
    addAndMakeVisible (cancelButton);
    addAndMakeVisible (exportButton);

    mixBox.onChange = [this]
    {
        const int k = mixBox.getSelectedId() - 1;
        // With nothing selected the id is 0 and k is -1, so mixId stays as it was.
        if (k >= 0 && k < (int) controller.library.mixes.size())
            mixId = controller.library.mixes[(size_t) k].id;
        refreshState();
    };
    cancelButton.onClick = [this] { close(); };
    exportButton.onClick = [this] { start(); };

    // Comes after the children are added, as the size change runs resized(), which places them.
    // The short height fits the layout without the stems row.
    setSize (width, shortHeight);
}

ExportDialog::~ExportDialog()
{
    // The timer stops first, so no callback can run against a half-destroyed dialog; then the
    // thread gets up to ten seconds to end.
    stopTimer();
    stopExport (10000);
    // ExportSheetOverlay::dispose deletes a dialog only once its thread has
    // ended; a thread still running here would outlive the members it reads.
    jassert (! isThreadRunning());
}

// Asks the thread to stop and blocks the caller until it ends or the time is up; true means it is
// no longer running. The flag is polled inside MixExporter::run, while the tracklist and stem
// steps after it are not handed it, so a stop during those waits for them to finish.
bool ExportDialog::stopExport (int timeoutMs)
{
    signalThreadShouldExit();
    return waitForThreadToExit (timeoutMs);
}

//==============================================================================
ExportSheetOverlay* ExportDialog::show (MixEditorController& controller, juce::Component& anyComponent)
{
    auto* top = anyComponent.getTopLevelComponent();
    juce::Component* host = top;
    // A ResizableWindow keeps its children in a content component, so the sheet goes in there; any
    // other top-level component takes it directly.
    if (auto* window = dynamic_cast<juce::ResizableWindow*> (top); window != nullptr && window->getContentComponent() != nullptr)
        host = window->getContentComponent();

    auto* overlay = new ExportSheetOverlay (controller);
    // Settles whether the stems row shows, and with it the dialog's height, before setBounds below
    // makes the overlay centre the dialog.
    overlay->dialog.refreshState();
    overlay->setVisible (true);
    host->addAndMakeVisible (overlay);
    overlay->setBounds (host->getLocalBounds());
    if (overlay->isShowing())   // a window still hidden has no focus to give
        overlay->grabKeyboardFocus();
    // No smart pointer holds the overlay. It is freed through dispose(), which close() calls, so
    // the returned pointer is valid only until then.
    return overlay;
}

void ExportDialog::close()
{
    auto* overlay = dynamic_cast<ExportSheetOverlay*> (getParentComponent());
    if (overlay == nullptr)
        return;
    // Deletion is put off to a later message because close() runs inside the Cancel button's own
    // click handler, and deleting the sheet there would destroy the button while its code is still
    // on the stack. The SafePointer covers an overlay that is gone before the message arrives.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<ExportSheetOverlay> (overlay)]
    {
        if (auto* o = safe.getComponent())
            ExportSheetOverlay::dispose (o);
    });
}

int ExportDialog::rowCount() const
{
    // Three selector rows and five switches, plus the stems row when shown. Both layout and
    // painting take the count from here, so captions and controls stay in step.
    return stemsSwitch.isVisible() ? 9 : 8;
}

// Brings the controls in line with the chosen mix and the thread's state. Call it after either
// changes: startExport() does so once the thread runs, timerCallback() once it has ended.
void ExportDialog::refreshState()
{
    const auto* m = controller.library.mix (mixId);
    const bool running = isThreadRunning();
    for (auto* c : std::initializer_list<juce::Component*> { &mixBox, &formatBox, &rateBox, &normaliseSwitch, &tracklistSwitch,
                                                             &soundcloudSwitch, &mixcloudSwitch, &playlistsSwitch, &stemsSwitch })
        c->setEnabled (! running);

    bool anyStems = false;
    if (m != nullptr)
    {
        // Builds a whole job just for its list of track ids; the search ends at the first track
        // with stems.
        const auto snapshot = Job::make (controller, *m);
        for (const auto& [trackId, title] : snapshot.stemSources)
            if (! orvantis::StemCache::stemsFor (trackId).empty())
            {
                anyStems = true;
                break;
            }
    }
    if (anyStems != stemsSwitch.isVisible())
    {
        stemsSwitch.setVisible (anyStems);
        // Switched off as it is hidden, so a choice made for one mix does not return unseen when
        // another mix with stems is picked.
        if (! anyStems)
            stemsSwitch.setToggleState (false, juce::dontSendNotification);
        // setSize keeps the top-left corner, so the centre is noted first and restored afterwards.
        // resized() is then called outright because the row count has changed even if the size has
        // not.
        const auto centre = getBounds().getCentre();
        setSize (width, anyStems ? tallHeight : shortHeight);
        setCentrePosition (centre);
        resized();
    }

    exportButton.setEnabled (m != nullptr && ! m->entries.empty() && ! running);
    {
        // The worker writes result under this same lock. Once it holds a value the export is
        // complete, and the button that cancelled now simply closes the sheet.
        const juce::ScopedLock sl (lock);
        cancelButton.setButtonText (result.has_value() ? "Done" : "Cancel");
    }
    repaint();
}

//==============================================================================
void ExportDialog::resized()
{
    // Hands out the height from the top: title 42, rows of 44, gap 12, status 36, buttons 30,
    // inside 24 px margins. Eight rows come to 352, so all fits at a height of 520. In less space
    // each part takes what is left, down to zero, and no size goes negative.
    const int W = getWidth(), H = getHeight();
    const int cw = juce::jmax (0, W - 48);
    const int ch = juce::jmax (0, H - 48);
    const int th = juce::jmin (ch, 42);
    const int n = rowCount();
    rowsArea = { 24, 24 + th, cw, juce::jmin (ch - th, n * 44) };
    // Whole pixels per row: if the area shrinks to 300 px for 8 rows, each gets 37 and 4 px stay
    // unused at the bottom.
    const int rh = rowsArea.getHeight() / n;
    const auto row = [&] (int i) { return juce::Rectangle<int> (24, rowsArea.getY() + i * rh, cw, rh); };

    const auto placeSelector = [&] (juce::ComboBox& box, int i, int maxWidth)
    {
        const auto r = row (i).reduced (10, 7);
        const int w = juce::jmin (r.getWidth(), maxWidth);
        box.setBounds (r.getRight() - w, r.getY(), w, juce::jmax (0, rh - 14));
    };
    placeSelector (mixBox, 0, 250);
    placeSelector (formatBox, 1, 170);
    placeSelector (rateBox, 2, 170);

    // In the order of captions 3 to 8 in paint(). The stems switch must stay last, since its row
    // exists only when rowCount() is 9.
    Switch* switches[] = { &normaliseSwitch, &tracklistSwitch, &soundcloudSwitch, &mixcloudSwitch, &playlistsSwitch, &stemsSwitch };
    for (int k = 0; k < 6; ++k)
    {
        const auto r = row (3 + k).reduced (14, 0);
        const int slot = juce::jmin (r.getWidth(), 40);
        // Flush right at full width. In a narrower slot the 40 px switch is centred on it: a slot
        // of 30 gives right - 30 - 5, so the switch overhangs by 5 px on each side.
        const int x = r.getRight() - slot + (slot - 40) / 2;
        switches[k]->setBounds (x, r.getY() + (juce::jmax (rh, 0) - 24) / 2, 40, 24);
    }

    const int bottom = 24 + ch;
    int rest = bottom - rowsArea.getBottom();
    const int gap = juce::jmin (rest, 12);
    rest -= gap;
    statusArea = { 24, rowsArea.getBottom() + gap, cw, juce::jmin (rest, 36) };
    const int bh = juce::jmin (bottom - statusArea.getBottom(), 30);
    const int y = bottom - bh;
    const int help = juce::jmin (cw, 30);
    helpButton.setBounds (24, y, help, bh);
    const int exportWidth = juce::jmin (cw - help, 96);
    // The export button claims its width first; the gap and then Cancel share what remains, so
    // Cancel is the first to shrink.
    exportButton.setBounds (24 + cw - exportWidth, y, exportWidth, bh);
    int left = cw - help - exportWidth;
    const int buttonGap = juce::jmin (left, 10);
    left -= buttonGap;
    const int cancelWidth = juce::jmin (left, 84);
    cancelButton.setBounds (exportButton.getX() - buttonGap - cancelWidth, y, cancelWidth, bh);
}

void ExportDialog::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (Theme::face);
    g.fillRoundedRectangle (bounds, 14.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1f));
    g.drawRoundedRectangle (bounds.reduced (0.5f), 14.0f, 1.0f);

    g.setColour (juce::Colours::white);
    g.setFont (Theme::font (20.0f, Theme::Weight::SemiBold));
    g.drawText ("Export mix", juce::Rectangle<int> (24, 24, getWidth() - 48, juce::jmin (getHeight() - 48, 26)),
                juce::Justification::centredLeft, false);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0d));
    g.fillRoundedRectangle (rowsArea.toFloat(), 8.0f);

    // In row order, matching the controls placed in resized(). The literal is split before "14"
    // because a hex escape takes in every hex digit after it and would swallow the 1 and the 4.
    static const char* const captions[] = {
        "Mix", "Format", "Sample rate", "Normalise to \xe2\x88\x92" "14 LUFS", "Include tracklist (.cue and .txt)",
        "Then open SoundCloud upload", "Then open Mixcloud upload", "Also save rekordbox XML and M3U8 playlists",
        "Also export each track\xe2\x80\x99s stems",
    };
    const int n = rowCount();
    // The height is divided as a float here but as an int in resized(); at full height both give
    // 44.
    const float r = (float) rowsArea.getHeight() / (float) n;
    g.setFont (Theme::font (14.0f, Theme::Weight::Regular));
    for (int i = 0; i < n; ++i)
    {
        const juce::Rectangle<float> area ((float) rowsArea.getX() + 14.0f, (float) rowsArea.getY() + (float) i * r,
                                           (float) rowsArea.getWidth() - 28.0f, r);
        g.setColour (juce::Colours::white);
        g.drawText (juce::String::fromUTF8 (captions[i]), area, juce::Justification::centredLeft, true);
        if (i > 0)
        {
            g.setColour (Theme::faceLine);
            g.fillRect (area.getX(), area.getY(), area.getWidth(), 1.0f);
        }
    }

    const auto* m = controller.library.mix (mixId);
    if (m == nullptr || m->entries.empty())
    {
        g.setColour (Theme::label);
        g.setFont (Theme::font (12.0f, Theme::Weight::Regular));
        g.drawText (m == nullptr ? "Create a mix first." : "This mix has no tracks yet.", statusArea, juce::Justification::centredLeft, true);
    }

    // Zero or more means an export is under way; timerCallback() sets -1 when it is over. The bar
    // then replaces the status text, hence the return below.
    if (const double p = progress.load(); p >= 0.0)
    {
        auto area = statusArea;
        g.setColour (Theme::label);
        g.setFont (Theme::font (11.0f, Theme::Weight::Regular));
        g.drawText (juce::String::fromUTF8 ("Rendering\xe2\x80\xa6 ") + juce::String ((int) (p * 100.0)) + "%",
                    area.removeFromTop (juce::jmin (area.getHeight(), 16)), juce::Justification::centredLeft, false);
        const auto bar = area.removeFromTop (juce::jmin (area.getHeight(), 6)).toFloat();
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1a));
        g.fillRoundedRectangle (bar, 3.0f);
        g.setColour (Theme::fx);
        // The bar is held to its full width even if a fraction beyond 1 is reported.
        g.fillRoundedRectangle (bar.withWidth (bar.getWidth() * (float) juce::jlimit (0.0, 1.0, p)), 3.0f);
        return;
    }

    if (status.isNotEmpty())
    {
        const auto colour = statusIsError ? Theme::ledRed : Theme::ledGreen;
        const auto area = statusArea.toFloat();
        // The icon is 14 px wide; where the area has no room for it at the left edge, it is
        // centred instead.
        const float iconX = area.getWidth() < 16.0f ? area.getCentreX() - 7.0f : area.getX() + 1.0f;
        Icons::draw (g, statusIsError ? Icons::Name::Warning : Icons::Name::Check,
                     { iconX, area.getCentreY() - 7.0f, 14.0f, 14.0f }, colour, 1.8f);
        g.setColour (colour);
        g.setFont (Theme::font (12.0f, Theme::Weight::Regular));
        g.drawFittedText (status, statusArea.withTrimmedLeft (22), juce::Justification::centredLeft, 2);
    }
}

//==============================================================================
juce::String ExportDialog::extensionOf (MixExporter::Format format)
{
    switch (format)
    {
        case MixExporter::Format::AIFF: return "aiff";
        case MixExporter::Format::FLAC: return "flac";
        case MixExporter::Format::AAC:  return "m4a";
        case MixExporter::Format::WAV:
        default:                        return "wav";
    }
}

// Makes the file name end in the format's extension. For WAV, "set.mp3" becomes "set.wav", "set"
// becomes "set.wav", and "Set.WAV" stays as typed because the comparison ignores case. For AIFF,
// "set.aif" becomes "set.aiff".
juce::File ExportDialog::withFormatExtension (const juce::File& chosen, MixExporter::Format format)
{
    static const juce::StringArray audio { "wav", "aif", "aiff", "flac", "m4a", "aac", "mp4", "mp3", "ogg" };
    const auto ext = extensionOf (format);
    const auto typed = chosen.getFileExtension().trimCharactersAtStart (".").toLowerCase();
    if (typed == ext)
        return chosen;
    if (audio.contains (typed))
        return chosen.withFileExtension (ext);
    // "Vol. 2" keeps its dot: the extension is added, never put in place of text.
    return chosen.getSiblingFile (chosen.getFileName() + "." + ext);
}

void ExportDialog::start()
{
    const auto* m = controller.library.mix (mixId);
    if (m == nullptr)
        return;
    const auto& formats = orvantis::exportFormats;
    // Clamped, so that an empty selection (id 0, index -1) falls back to the first format.
    const auto format = formats[(size_t) juce::jlimit (0, (int) formats.size() - 1, formatBox.getSelectedId() - 1)];
    const auto name = juce::File::createLegalFileName (m->name.isNotEmpty() ? m->name : juce::String ("Mix"));
    const auto folder = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    const auto suggested = folder.getChildFile (name + "." + extensionOf (format));
    const auto pattern = "*." + extensionOf (format);

    // Runs when the user has picked a file, perhaps after the sheet was closed, hence the
    // SafePointer. The format is captured now, as the suggested name was built for it; the other
    // options are read later in startExport(). A cancelled dialog yields an empty file and ends
    // here.
    auto answered = [safe = juce::Component::SafePointer<ExportDialog> (this), format] (juce::File chosen)
    {
        auto* self = safe.getComponent();
        if (self == nullptr || chosen.getFullPathName().isEmpty())
            return;
        const auto out = withFormatExtension (chosen, format);
        // The save dialog asked about the name typed; a file the extension
        // leads to instead is not replaced without asking too.
        if (out != chosen && out.exists())
            desktop().confirmReplace (out, [safe, out, format] (bool replace)
            {
                if (auto* s = safe.getComponent(); s != nullptr && replace)
                    s->startExport (out, format);
            });
        else
            self->startExport (out, format);
    };

    if (desktop().chooseFile)
    {
        desktop().chooseFile (suggested, pattern, std::move (answered));
        return;
    }
    // Kept in a member because launchAsync returns at once and the chooser must live until the
    // user has answered.
    chooser = std::make_unique<juce::FileChooser> ("Export mix", suggested, pattern);
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::warnAboutOverwriting,
                          [answered] (const juce::FileChooser& fc) { answered (fc.getResult()); });
}

void ExportDialog::startExport (const juce::File& file, MixExporter::Format format)
{
    const auto* m = controller.library.mix (mixId);
    // A running thread reads job, outFile and options without a lock, so they must not be
    // rewritten under it.
    if (m == nullptr || isThreadRunning())
        return;
    job = Job::make (controller, *m);
    outFile = file;
    options.format = format;
    options.sampleRate = rates[juce::jlimit (0, 1, rateBox.getSelectedId() - 1)];
    options.normalise = normaliseSwitch.getToggleState();
    writeTracklistFiles = tracklistSwitch.getToggleState();
    // The visibility test keeps a hidden switch from asking for stems.
    copyStems = stemsSwitch.isVisible() && stemsSwitch.getToggleState();
    {
        const juce::ScopedLock sl (lock);
        result.reset();
        stemsCopied = -1;
        error = {};
    }
    status = {};
    statusIsError = false;
    // Cleared before the thread starts; a value left over from the last export would make the
    // first timer tick report at once.
    finished = false;
    progress = 0.0;
    // Everything the thread reads has to be set above this line. The timer then polls about 15
    // times a second, and refreshState() comes last so that it finds the thread running and
    // disables the controls.
    startThread();
    startTimer (66);
    refreshState();
}

// The worker thread's body. It touches no component: it stores the progress, renders, writes the
// side files and leaves its outcome for the timer to collect.
void ExportDialog::run()
{
    juce::String err;
    const auto r = MixExporter::run (job.timeline, job.files, outFile, options,
                                     [this] (double fraction) { progress = fraction; },
                                     [this] { return threadShouldExit(); }, err);
    // -1 means stems were not asked for or the render failed, which the status text tells apart
    // from 0, stems asked for but none copied.
    int n = -1;
    if (r)
    {
        if (writeTracklistFiles)
            MixExporter::writeTracklists (outFile, job.mixName, job.tracklist, job.timeline.cueTimes());
        if (copyStems)
            n = orvantis::StemCache::exportForMix (job.stemSources, outFile);
    }
    const juce::ScopedLock sl (lock);
    stemsCopied = n;
    result = r;
    error = err;
    // Set after the result, stem count and error are in place, because the timer takes it as leave
    // to read them.
    finished = true;
}

juce::String ExportDialog::successStatus (const MixExporter::Result& r, int copied)
{
    // A silent mix has no finite loudness (the measure tends to minus infinity), so it gets a word
    // in place of a number.
    const auto loudness = std::isfinite (r.measuredLUFS) ? juce::String (r.measuredLUFS, 1) + " LUFS before normalising"
                                                         : juce::String ("silent");
    auto text = "Saved " + r.file.getFileName() + dot() + MixDraw::clock (r.seconds) + dot() + loudness;
    if (copied >= 0)
        text << dot() << "stems of " << copied << (copied == 1 ? " track" : " tracks");
    return text;
}

// Only repaints the status area while the export runs. Once it has finished, this ends the polling
// and reports a single time.
void ExportDialog::timerCallback()
{
    if (! finished.load())
    {
        repaint (statusArea);
        return;
    }
    stopTimer();
    // finished is set shortly before the thread really ends. Without this wait refreshState()
    // could still see it running and leave the controls disabled, with no later tick to correct
    // that.
    waitForThreadToExit (1000);
    progress = -1.0;
    finishReport();
    refreshState();
}

void ExportDialog::finishReport()
{
    const juce::ScopedLock sl (lock);
    // No result means the render failed or was stopped; the worker's message is shown and none of
    // the follow-up steps run.
    if (! result)
    {
        status = error;
        statusIsError = true;
        return;
    }

    status = successStatus (*result, stemsCopied);
    statusIsError = false;

    juce::NamedValueSet parameters;
    parameters.set ("format", result->file.getFileExtension().trimCharactersAtStart (".").toLowerCase());
    parameters.set ("stems", stemsCopied >= 0 ? 1 : 0);
    parameters.set ("soundcloud", soundcloudSwitch.getToggleState() ? 1 : 0);
    Analytics::event ("mix_export", parameters);

    desktop().showFolder (result->file.getParentDirectory());

    // Written here on the message thread, after the audio is saved. A failure only adds a note to
    // the status, which still counts as success.
    if (playlistsSwitch.getToggleState())
        status << dot() << (writePlaylists (job, result->file) ? "rekordbox XML and M3U8 saved" : "couldn't save the playlists");

    // Puts the description on the clipboard before the page opens, ready to paste. With both
    // services chosen the same text is copied twice, both pages open and the status names each.
    const auto upload = [this] (const juce::String& page, const juce::String& service)
    {
        desktop().copyText (soundcloudDescription());
        desktop().openPage (page);
        status << dot() << service << " is open: drag the file in and paste the copied description";
    };
    if (mixcloudSwitch.getToggleState())
        upload (mixcloudUploadPage, "Mixcloud");
    if (soundcloudSwitch.getToggleState())
        upload (soundcloudUploadPage, "SoundCloud");
}

//==============================================================================
juce::String ExportDialog::playlistBaseName (const juce::String& mixName)
{
    // Leading dots would make a hidden file on Unix-like systems, and Windows drops trailing dots
    // and spaces. "AC/DC Live." becomes "ACDC Live"; a name of nothing but dots ends up empty and
    // becomes "Mix".
    auto base = juce::File::createLegalFileName (withoutControlCharacters (mixName)).trimCharactersAtStart (". ").trimCharactersAtEnd (". ");
    return base.isNotEmpty() ? base : juce::String ("Mix");
}

juce::File ExportDialog::playlistFile (const juce::File& folder, const juce::String& mixName, const juce::String& extension)
{
    const auto file = folder.getChildFile (playlistBaseName (mixName) + "." + extension);
    // getChildFile resolves relative parts in a name, so the result is checked to lie directly in
    // the folder. An empty File tells writePlaylists() to give up.
    return file.getParentDirectory() == folder ? file : juce::File();
}

juce::String ExportDialog::m3u8Text (const juce::StringArray& paths, const std::vector<orvantis::Interop::TrackInfo>& records)
{
    // One record per path in path order, its texts without control characters.
    std::vector<orvantis::Interop::TrackInfo> ordered;
    for (const auto& path : paths)
        for (const auto& r : records)
            if (r.path == path)
            {
                // A copy is cleaned, leaving the caller's records as they were. M3U8 is read line
                // by line, so a line break inside a title would otherwise start a false entry.
                auto clean = r;
                clean.title = withoutControlCharacters (r.title);
                clean.artist = withoutControlCharacters (r.artist);
                ordered.push_back (std::move (clean));
                // The first record with the path wins; a path without a record adds nothing.
                break;
            }
    return orvantis::Interop::m3u8String (ordered);
}

bool ExportDialog::writePlaylists (const Job& job, const juce::File& exportedFile)
{
    const auto folder = exportedFile.getParentDirectory();
    const auto xmlFile = playlistFile (folder, job.mixName, "xml");
    const auto m3uFile = playlistFile (folder, job.mixName, "m3u8");
    // Both names are checked before anything is written, so a bad one leaves no half pair behind.
    if (xmlFile == juce::File() || m3uFile == juce::File())
        return false;

    // The records hold each path once, so a track played twice in the mix appears once in both
    // playlists, at its first place.
    juce::StringArray paths;
    for (const auto& r : job.interchange)
        paths.add (r.path);
    orvantis::Interop::Playlist playlist { job.mixName, paths };
    // The XML goes first and its failure skips the M3U8. If only the second write fails, the XML
    // remains and the result is still false.
    if (! orvantis::Interop::writeExportFile (xmlFile, orvantis::Interop::rekordboxXMLString (job.interchange, { playlist })))
        return false;
    return orvantis::Interop::writeExportFile (m3uFile, m3u8Text (paths, job.interchange));
}

// The text for either upload page: the mix name and a blank line if there is a name, then the
// tracklist with its start times, then a closing line after another blank one.
juce::String ExportDialog::soundcloudDescription() const
{
    std::string text;
    if (job.mixName.isNotEmpty())
        text = job.mixName.toStdString() + "\n\n";
    text += "Tracklist\n" + orvantis::MixTracklist::text (job.tracklist, job.timeline.cueTimes());
    // The tracklist may or may not end in a line break; adding one where it is missing makes the
    // "\n" below always yield a blank line.
    if (text.empty() || text.back() != '\n')
        text += "\n";
    text += "\nMixed in Orvantis: " + orvantisSite.toStdString();
    return juce::String::fromUTF8 (text.c_str());
}

//==============================================================================
void ExportDialog::exportInBackground (MixEditorController& controller, const juce::File& file,
                                       const MixExporter::Options& options, bool withStems)
{
    // Exports the mix open in the editor, as there is no dialog to choose another. The job is made
    // here, before the launch, so the worker never uses the controller.
    const auto* m = controller.mix();
    if (m == nullptr)
    {
        printLine ("[export] no mix");
        return;
    }
    auto job = std::make_shared<Job> (Job::make (controller, *m));
    auto& exports = backgroundExports();
    // Clears a stop request left from earlier. The flag is common to all scripted exports, so a
    // later request stops every one still rendering.
    exports.cancel = false;
    // Counted before the launch: if the new thread did this itself, stopBackgroundExports() could
    // see zero while the thread was still starting.
    ++exports.running;
    juce::Thread::launch ([job, file, options, withStems]
    {
        auto& state = backgroundExports();
        const double t0 = juce::Time::getMillisecondCounterHiRes();
        juce::String err;
        const auto r = MixExporter::run (job->timeline, job->files, file, options, nullptr,
                                         [&state] { return state.cancel.load(); }, err);
        // Taken right after the render, so the speed printed below leaves out the tracklists, the
        // stem copy and the reading back.
        const double t1 = juce::Time::getMillisecondCounterHiRes();
        if (r)
        {
            MixExporter::writeTracklists (file, job->mixName, job->tracklist, job->timeline.cueTimes());
            if (withStems)
            {
                const int n = orvantis::StemCache::exportForMix (job->stemSources, file);
                const auto folder = file.getSiblingFile (file.getFileNameWithoutExtension() + " stems");
                printLine (juce::String::formatted ("[export] stems of %d of %d tracks copied to %s", n,
                                                    (int) job->stemSources.size(), folder.getFullPathName().toRawUTF8()));
            }

            // Reads the finished file back to measure its loudness as written, after gain and
            // encoding. It stays 0.0 if no reader can open the file.
            double output = 0.0;
            juce::AudioFormatManager formats;
            formats.registerBasicFormats();
            if (std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file)); reader != nullptr)
            {
                orvantis::LoudnessMeter meter (reader->sampleRate, 2);
                juce::AudioBuffer<float> block (2, 32768);
                for (juce::int64 pos = 0; pos < reader->lengthInSamples;)
                {
                    // The last block is usually shorter: 70000 samples are read as 32768, 32768
                    // and 4464.
                    const int n = (int) juce::jmin ((juce::int64) 32768, reader->lengthInSamples - pos);
                    reader->read (&block, 0, n, pos, true, true);
                    // The meter is set up for two channels, so a mono file's only channel is
                    // copied into the second.
                    if (reader->numChannels == 1)
                        block.copyFrom (1, 0, block, 0, 0, n);
                    meter.process (block.getArrayOfReadPointers(), 2, n);
                    pos += n;
                }
                output = meter.integratedLoudness();
            }
            const double elapsed = (t1 - t0) / 1000.0;
            printLine (juce::String::formatted (
                "[export] file=%s duration=%.2fs (timeline %.2fs + 2s tail) measured=%.2f LUFS gain=%+.2f dB output=%.2f LUFS rendered in %.1fs (%.1fx real time)",
                file.getFullPathName().toRawUTF8(), r->seconds, job->timeline.seconds (job->timeline.totalBars()),
                r->measuredLUFS, r->gainDb, output, elapsed, r->seconds / juce::jmax (0.001, elapsed)));
        }
        else
            printLine ("[export] FAILED: " + err);
        // Must stay last, on success and failure alike: shut-down stops waiting once this reaches
        // zero, and a thread still working then could use things already torn down.
        --state.running;
    });
}

// Asks all scripted exports to stop, then checks every 5 ms until none is left or the time is up.
// False means at least one is still running.
bool ExportDialog::stopBackgroundExports (int timeoutMs)
{
    auto& exports = backgroundExports();
    exports.cancel = true;
    const auto until = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (exports.running.load() > 0 && juce::Time::getMillisecondCounterHiRes() < until)
        juce::Thread::sleep (5);
    return exports.running.load() == 0;
}

//==============================================================================
ExportSheetOverlay::ExportSheetOverlay (MixEditorController& controller) : dialog (controller)
{
    addAndMakeVisible (dialog);
    // Needed for keyPressed() to be called at all once show() gives the overlay the focus.
    setWantsKeyboardFocus (true);
}

ExportSheetOverlay::~ExportSheetOverlay() = default;

// Takes ownership: the pointer must not be used after this call. It blocks the message thread for
// up to ten seconds while the export stops; a sheet that is not exporting is deleted at once.
void ExportSheetOverlay::dispose (ExportSheetOverlay* overlay)
{
    if (overlay == nullptr)
        return;
    if (overlay->dialog.stopExport (10000))
    {
        delete overlay;
        return;
    }
    // The export did not stop in time: the sheet leaves the window now and is
    // deleted once its thread has ended, never while it still runs.
    if (auto* parent = overlay->getParentComponent())
        parent->removeChildComponent (overlay);
    // Owns both itself and the sheet. Every half second it looks whether the thread has ended,
    // then deletes the sheet, whose destructor now has nothing to wait for, and lastly itself.
    struct Reaper : juce::Timer
    {
        explicit Reaper (ExportSheetOverlay* o) : sheet (o) { startTimer (500); }
        void timerCallback() override
        {
            if (sheet->dialog.isExporting())
                return;
            stopTimer();
            delete sheet;
            delete this;
        }
        ExportSheetOverlay* sheet;
    };
    new Reaper (overlay);
}

void ExportSheetOverlay::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0x73));
}

bool ExportSheetOverlay::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (key.getKeyCode() == juce::KeyPress::escapeKey && ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown())
        dialog.close();
    // Claims every key, including Escape with a modifier, so that no shortcut reaches the editor
    // beneath the sheet.
    return true;
}

void ExportSheetOverlay::resized()
{
    // Moves the dialog without resizing it; its size follows from the rows it shows, which
    // refreshState() decides.
    dialog.setTopLeftPosition (getWidth() / 2 - dialog.getWidth() / 2, getHeight() / 2 - dialog.getHeight() / 2);
}

// Keeps the sheet covering its parent when the window is resized; the new bounds run resized(),
// which centres the dialog again.
void ExportSheetOverlay::parentSizeChanged()
{
    if (auto* parent = getParentComponent())
        setBounds (parent->getLocalBounds());
}
