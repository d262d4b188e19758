#pragma once

#include "app/AppState.h"
#include "screens/mixeditor/MixEditorController.h"
#include "screens/mixeditor/MixLibraryBrowser.h"
#include "screens/mixeditor/MixTimelineView.h"
#include "screens/mixeditor/MixToolbar.h"
#include "screens/mixeditor/TrackStemInspector.h"
#include "screens/mixeditor/Tracklist.h"
#include "screens/mixeditor/TransitionInspector.h"
#include "ui/Buttons.h"
#include "ui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ExportSheetOverlay;

/** The "Mix editor" screen: owns the editing controller of the open mix and
    its six panels (tracklist, toolbar, timeline, track browser and the two
    inspectors), lays them out, shows an empty state while the library holds no
    mix, follows the library, drives the playhead and the clock every 33 ms,
    gives Space its play/pause meaning and hosts the scripted demonstration
    hooks. Message thread only. */
class MixEditorScreen : public juce::Component,
                        public juce::DragAndDropContainer,
                        private juce::ChangeListener,
                        private juce::Timer
{
public:
    explicit MixEditorScreen (AppState& app);

    /** Empties the application callbacks it installed, closes an open export
        sheet (its export stops while the controller still exists), then the
        panels go before the controller. */
    ~MixEditorScreen() override;

    /** Brings visibility, layout and every panel in line with the current mix
        and selection. */
    void refresh();

    /** The scripted runs (ORVANTIS_DEMO_*), called at the end of every tick. */
    void runDemoHooks();

    /** Opens the export sheet for the open mix over this screen's window. */
    void showExportSheet();

    /** The export sheet this screen opened, while it is open. */
    ExportSheetOverlay* exportSheet() const noexcept;

    void mouseDown (const juce::MouseEvent&) override;
    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    AppState& app;
    MixEditorController controller { app };
    Tracklist tracklist { controller };
    MixToolbar toolbar { controller };
    MixTimelineView timelineView { controller };
    MixLibraryBrowser browser { controller };
    TransitionInspector transitionInspector { controller };
    TrackStemInspector stemInspector { controller };
    ChromeButton newMixButton { "New mix", Icons::Name::Plus, Theme::fx, 11.0f };

    bool laidOutWithMix = false;
    bool laidOutWithBrowser = true;
    int demoStage = 0;
    double demoLogUntil = 0.0;
    double demoNextLog = 0.0;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;
    void spacePressed();

    // The steps of the scripted runs (MixEditorDemo.cpp).
    void runDemoScript();
    void demoAutomation (int entry);
    void demoDots (int entry);
    void demoSummary();
    void demoGrid (const juce::String& value);
    void demoGestures();
    void demoPlay (const juce::String& value);
    void demoStartAutoMix();

    juce::Component::SafePointer<juce::Component> openSheet;

    JUCE_DECLARE_NON_COPYABLE (MixEditorScreen)
};
