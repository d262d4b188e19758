// The pad bank over a real settings file. Faults caught: a stored format that
// drifts (property order, line breaks), a malformed or wrong-sized array taken
// in part, a failed file that is silently saved over the user's choice or
// shown as an error at start-up, a failed assignment that changes the pad,
// out-of-range pads touching state, names not trimmed or cut, and a chooser
// whose pick never reaches the pad.

#include "engine/SoundPadBank.h"

#include "support/AudioFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <dlfcn.h>
#include <limits>
#include <utility>

using namespace orvantis::test;
using tesk::BuiltInSound;

namespace
{
// Serves as input and as the exact text expected from a save, so the property order and the spaces
// after colons and commas matter. The adjacent literals join into a single line without breaks.
const juce::String defaultsJson =
    R"([{"builtIn": "airHorn", "name": "Air horn"}, {"builtIn": "siren", "name": "Siren"}, )"
    R"({"builtIn": "laser", "name": "Laser"}, {"builtIn": "riser", "name": "Riser"}, )"
    R"({"builtIn": "noise", "name": "Noise sweep"}, {"builtIn": "boom", "name": "Boom"}])";

constexpr double padRate = 8000.0;   // small built-in sounds keep the tests quick

// Mono, with a frame count the caller picks: the tests recognise a loaded file by its length
// (1234, 700 or 900 frames), which survives loading unchanged because the files are written at the
// pads' own rate.
juce::File writeSoundFile (const juce::File& file, int frames, double rate)
{
    juce::AudioBuffer<float> audio (1, frames);
    for (int i = 0; i < frames; ++i)
        audio.setSample (0, i, 0.25f * std::sin (0.05f * (float) i));
    writeWav (file, rate, audio, 16);
    return file;
}

// The expected length comes from the same synthesis at the same rate the pads use, so the tests
// hold no fixed lengths that would break when a sound is redesigned.
int builtInLength (BuiltInSound sound)
{
    juce::Random random (1);
    return (int) tesk::synthesiseBuiltIn (sound, padRate, random).size();
}

/** A settings file in a temporary folder, pads at 8 kHz, and a change counter. */
struct BankRig : private juce::ChangeListener
{
    BankRig()
    {
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        // A negative delay turns off JUCE's timed saving after a change. The tests read the values
        // in memory, so no write to disk has to happen first.
        options.millisecondsBeforeSaving = -1;
        settings = std::make_unique<juce::PropertiesFile> (dir / "settings.xml", options);
    }
    // The listener is removed while the bank still exists, as members are destroyed only after
    // this body. A rig that never called build has no bank.
    ~BankRig() override
    {
        if (bank != nullptr)
            bank->removeChangeListener (this);
    }

    // Kept apart from the constructor so that a test can fill the settings before the bank loads
    // them. Call it once per rig: a second call would replace the bank and leave earlier
    // references dangling.
    SoundPadBank& build()
    {
        bank = std::make_unique<SoundPadBank> (pads, *settings);
        bank->addChangeListener (this);
        return *bank;
    }

    /** Delivers pending change messages and returns how many arrived. */
    int changes()
    {
        // The condition is never met, so this pumps for the full 30 ms. JUCE merges change
        // messages that are still pending, so several edits before one call may count as a single
        // change. The counter is emptied for the next call.
        pumpMessagesUntil ([] { return false; }, std::chrono::milliseconds (30));
        return std::exchange (changeCount, 0);
    }

    // Gives an empty string when the key is absent, so a test that must tell absent from empty
    // asks containsKey as well.
    juce::String stored() const { return settings->getValue ("soundPads"); }

    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++changeCount; }

    // The order of these members matters, as they are destroyed in reverse: the bank goes before
    // the pads and settings it refers to, and the folder goes last because the settings file may
    // still be written when its object is destroyed.
    ScopedTempFolder dir;
    std::unique_ptr<juce::PropertiesFile> settings;
    tesk::SoundPads pads { padRate };
    std::unique_ptr<SoundPadBank> bank;
    int changeCount = 0;
};

// Without a name the slot takes the sound's own title, as a newly chosen built-in sound does. The
// file stays empty.
SoundPadBank::Slot builtInSlot (BuiltInSound s, const juce::String& name = {})
{
    return { s, {}, name.isEmpty() ? tesk::soundTitle (s) : name };
}
} // namespace

TEST (SoundPadBank, LoadsWhatTheSettingsHold)
{
    // Only lends its folder to the files named in the cases and never builds a bank. It has to
    // outlive the loop, since the rigs below load the files by full path.
    BankRig probe;
    const auto kick = writeSoundFile (probe.dir / "kick.wav", 1234, padRate);
    const auto missing = probe.dir / "gone.wav";
    const auto defaults = SoundPadBank::defaults();

    auto withSlot = [&] (int pad, SoundPadBank::Slot s)
    {
        auto slots = defaults;
        slots[(size_t) pad] = std::move (s);
        return slots;
    };
    const auto arrayOf = [] (const juce::String& pad0To5)
    {
        return "[" + pad0To5 + "]";
    };
    // Pads 1 to 5 as in the defaults, so a case only spells out pad 0. Used alone it makes an
    // array of five, and after two elements an array of seven.
    const juce::String rest = R"({"builtIn": "siren", "name": "Siren"}, {"builtIn": "laser", "name": "Laser"}, )"
                              R"({"builtIn": "riser", "name": "Riser"}, {"builtIn": "noise", "name": "Noise sweep"}, )"
                              R"({"builtIn": "boom", "name": "Boom"})";

    // The stored text is optional because a missing key and an empty value are different cases.
    // Malformed arrays must yield the complete defaults: were the array of seven read up to its
    // sixth element, pad 0 would be called "Drop", and with the array of five it would be the
    // siren.
    const struct
    {
        const char* name;
        std::optional<juce::String> stored;
        SoundPadBank::Slots expected;
    } cases[] = {
        { "nothing stored", std::nullopt, defaults },
        { "the defaults", defaultsJson, defaults },
        { "a renamed built-in sound", arrayOf (R"({"builtIn": "boom", "name": "Drop"}, )" + rest),
          withSlot (0, builtInSlot (BuiltInSound::boom, "Drop")) },
        { "a file", arrayOf (R"({"file": ")" + kick.getFullPathName() + R"(", "name": "Kick"}, )" + rest),
          withSlot (0, { std::nullopt, kick.getFullPathName(), "Kick" }) },
        { "a file that has gone", arrayOf (R"({"file": ")" + missing.getFullPathName() + R"(", "name": "Gone"}, )" + rest),
          defaults },
        { "a relative path", arrayOf (R"({"file": "kick.wav", "name": "Kick"}, )" + rest), defaults },
        { "an unknown built-in sound and no file", arrayOf (R"({"builtIn": "cowbell", "name": "Cow"}, )" + rest), defaults },
        { "an element that is not an object", arrayOf ("7, " + rest), defaults },
        { "five elements", arrayOf (rest), defaults },
        { "seven elements", arrayOf (R"({"builtIn": "boom", "name": "Drop"}, {"builtIn": "boom", "name": "Drop"}, )" + rest), defaults },
        { "an object", R"({"builtIn": "boom", "name": "Drop"})", defaults },
        { "not JSON", "[{\"builtIn\": ", defaults },
        { "nested too deep", juce::String::repeatedString ("[", 5000), defaults },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh rig for each case, so neither settings nor sounds carry over from the one
        // before.
        BankRig rig;
        if (c.stored)
            rig.settings->setValue ("soundPads", *c.stored);
        auto& bank = rig.build();
        for (int pad = 0; pad < 6; ++pad)
        {
            SCOPED_TRACE (pad);
            const auto& slot = bank.slot (pad);
            EXPECT_TRUE (slot == c.expected[(size_t) pad])
                << slot.name << " / " << slot.file << " / " << (slot.builtIn ? (int) *slot.builtIn : -1);
            const auto* sound = rig.pads.soundOf (pad);
            // Even after a fallback each pad must have a sound. The assertion ends the test here,
            // before the pointer is used.
            ASSERT_NE (sound, nullptr);
            // Checks that the audio agrees with the slot's description. Only one case expects a
            // file, so any slot without a built-in sound must hold its 1234 frames.
            EXPECT_EQ (sound->getNumSamples(), slot.builtIn ? builtInLength (*slot.builtIn) : 1234);
        }
        // Loading, and falling back, never rewrites the settings.
        EXPECT_EQ (rig.settings->containsKey ("soundPads"), c.stored.has_value());
        if (c.stored)
        {
            EXPECT_EQ (rig.stored(), *c.stored);
        }
        // A file that has gone is no error at load time: the bank falls back without a message.
        EXPECT_EQ (bank.lastError, "");
        EXPECT_EQ (rig.changes(), 0);
    }
}

TEST (SoundPadBank, LevelFromTheSettings)
{
    // The two expected values differ on purpose: the bank reports the stored number as it is,
    // while the pads receive it limited to 0 to 1. A stored "1.7" reads back as 1.7 but plays at
    // 1.0. With nothing stored both are 0.8.
    const struct { const char* stored; double level; float padsLevel; } cases[] = {
        { nullptr, 0.8, 0.8f },
        { "0.35", 0.35, 0.35f },
        { "1.7", 1.7, 1.0f },
        { "-2", -2.0, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored != nullptr ? c.stored : "absent");
        BankRig rig;
        if (c.stored != nullptr)
            rig.settings->setValue ("soundPadLevel", c.stored);
        auto& bank = rig.build();
        EXPECT_DOUBLE_EQ (bank.getLevel(), c.level);
        EXPECT_FLOAT_EQ (rig.pads.level.load(), c.padsLevel);
    }

    BankRig rig;
    auto& bank = rig.build();
    // Setting a level, unlike loading one, limits it before it is kept: 3.0 becomes 1.0 in the
    // bank, the pads and the settings alike.
    for (const auto& [value, expected] : { std::pair { 0.5, 0.5 }, { 3.0, 1.0 }, { -1.0, 0.0 } })
    {
        bank.setLevel (value);
        EXPECT_DOUBLE_EQ (bank.getLevel(), expected);
        EXPECT_FLOAT_EQ (rig.pads.level.load(), (float) expected);
        EXPECT_DOUBLE_EQ (rig.settings->getDoubleValue ("soundPadLevel"), expected);
    }
    // NaN compares false with every number, so a limit built from comparisons can let it through.
    // The level has to read 0.0 afterwards.
    bank.setLevel (std::numeric_limits<double>::quiet_NaN());
    EXPECT_DOUBLE_EQ (bank.getLevel(), 0.0);
}

TEST (SoundPadBank, SavesOneLineOfJsonInPropertyOrder)
{
    BankRig rig;
    auto& bank = rig.build();
    // Saving an untouched bank writes the defaults out in full, and announces one change.
    bank.save();
    EXPECT_EQ (rig.stored(), defaultsJson);
    EXPECT_EQ (rig.changes(), 1);

    // The space in the name shows that the pad takes the whole file name without its extension:
    // "kick drum".
    const auto kick = writeSoundFile (rig.dir / "kick drum.wav", 500, padRate);
    ASSERT_TRUE (bank.assignFile (kick, 1));
    // Choosing the sound names the pad "Boom" first; the rename then replaces only the name, so
    // the stored element pairs "boom" with "Drop".
    bank.chooseBuiltIn (2, BuiltInSound::boom);
    bank.rename (2, "Drop");
    // A file pad has "file" where a built-in one has "builtIn", never both, and "name" comes
    // second in either. Pads 0, 3, 4 and 5 keep their defaults.
    const auto expected = R"([{"builtIn": "airHorn", "name": "Air horn"}, {"file": ")" + kick.getFullPathName()
                          + R"(", "name": "kick drum"}, {"builtIn": "boom", "name": "Drop"}, )"
                          + R"({"builtIn": "riser", "name": "Riser"}, {"builtIn": "noise", "name": "Noise sweep"}, )"
                          + R"({"builtIn": "boom", "name": "Boom"}])";
    EXPECT_EQ (rig.stored(), expected);

    // What was saved loads back as it was.
    BankRig again;
    // The text goes through a second settings object, so the comparison covers parsing as well as
    // writing. The first rig's folder still exists, which the file on pad 1 needs in order to
    // load.
    again.settings->setValue ("soundPads", rig.stored());
    EXPECT_EQ (again.build().getSlots(), bank.getSlots());
}

TEST (SoundPadBank, AssignFile)
{
    BankRig rig;
    auto& bank = rig.build();
    const auto kick = writeSoundFile (rig.dir / "kick.wav", 700, padRate);
    const auto text = rig.dir / "notes.txt";
    text.replaceWithText ("hello");
    // 30.5 s at 8000 Hz is 244000 frames, just over the 240000 that the 30 s limit allows.
    const auto tooLong = writeSoundFile (rig.dir / "long.wav", (int) (30.5 * padRate), padRate);
    // Empties the counter, so that the count below belongs to the first assignment alone.
    rig.changes();

    ASSERT_TRUE (bank.assignFile (kick, 3));
    EXPECT_TRUE (bank.slot (3) == (SoundPadBank::Slot { std::nullopt, kick.getFullPathName(), "kick" }));
    EXPECT_EQ (rig.pads.soundOf (3)->getNumSamples(), 700);
    EXPECT_TRUE (rig.stored().contains (kick.getFullPathName()));
    EXPECT_EQ (rig.changes(), 1);

    // The message for a missing file is the same as for one that isn't audio; only a sound that is
    // too long gets its own text.
    const struct { juce::File file; const char* error; } failures[] = {
        { text, "Couldn't use notes.txt: That file couldn't be read as audio." },
        { tooLong, "Couldn't use long.wav: Pad sounds can be up to 30 seconds long." },
        { rig.dir / "missing.flac", "Couldn't use missing.flac: That file couldn't be read as audio." },
    };
    for (const auto& f : failures)
    {
        SCOPED_TRACE (f.file.getFileName());
        // Pad 3 still holds the kick from above, so a failure that touched the slot, the sound or
        // the settings would show in the checks below.
        const auto before = rig.stored();
        EXPECT_FALSE (bank.assignFile (f.file, 3));
        EXPECT_EQ (bank.lastError, f.error);
        EXPECT_EQ (bank.slot (3).file, kick.getFullPathName());
        EXPECT_EQ (rig.pads.soundOf (3)->getNumSamples(), 700);
        EXPECT_EQ (rig.stored(), before);
        // A failure changes no pad but is still announced, because the last error has changed.
        EXPECT_EQ (rig.changes(), 1);
    }

    // Pads outside 0 … 5: false, and nothing changes, not even the last error.
    for (int pad : { 6, -1 })
    {
        SCOPED_TRACE (pad);
        // A marker text, so that both emptying and overwriting the error would be noticed.
        bank.lastError = "earlier";
        const auto before = rig.stored();
        EXPECT_FALSE (bank.assignFile (kick, pad));
        EXPECT_EQ (bank.lastError, "earlier");
        EXPECT_EQ (rig.stored(), before);
        EXPECT_EQ (rig.changes(), 0);
    }

    // A success empties the last error.
    EXPECT_TRUE (bank.assignFile (kick, 0));
    EXPECT_EQ (bank.lastError, "");
}

TEST (SoundPadBank, RenameChooseAndReset)
{
    BankRig rig;
    auto& bank = rig.build();
    bank.save();

    // The rows build on each other, as all of them rename pad 4: the blank texts keep the name the
    // first row gave it. The last row cuts 50 characters to 40.
    const struct { juce::String text; juce::String name; } renames[] = {
        { "  Intro drop \n", "Intro drop" },
        { "   ", "Intro drop" },
        { "", "Intro drop" },
        { juce::String::repeatedString ("abcde", 10), juce::String::repeatedString ("abcde", 8) },
    };
    for (const auto& r : renames)
    {
        SCOPED_TRACE (r.text);
        bank.rename (4, r.text);
        EXPECT_EQ (bank.slot (4).name, r.name);
        // The quotes are part of the search, so the stored name must end where expected: an uncut
        // name of 50 characters has no closing quote after its fortieth.
        EXPECT_TRUE (rig.stored().contains ("\"" + r.name + "\""));
    }
    bank.rename (6, "nope");
    EXPECT_FALSE (rig.stored().contains ("nope"));

    // Pad 2 is the laser by default, so the stored text now has two lasers in a row. The search
    // below spans both elements and so ties the change to pad 1.
    bank.chooseBuiltIn (1, BuiltInSound::laser);
    EXPECT_TRUE (bank.slot (1) == builtInSlot (BuiltInSound::laser));
    EXPECT_EQ (rig.pads.soundOf (1)->getNumSamples(), builtInLength (BuiltInSound::laser));
    EXPECT_TRUE (rig.stored().contains (R"({"builtIn": "laser", "name": "Laser"}, {"builtIn": "laser")"));

    // The pad is held when the reset comes, to show that resetting also lets go of it.
    rig.pads.press (1);
    ASSERT_TRUE (rig.pads.isHeld (1));
    rig.changes();
    bank.resetAll();
    EXPECT_FALSE (rig.pads.isHeld (1));
    EXPECT_EQ (bank.getSlots(), SoundPadBank::defaults());
    EXPECT_EQ (rig.stored(), defaultsJson);
    EXPECT_EQ (rig.pads.soundOf (1)->getNumSamples(), builtInLength (BuiltInSound::siren));
    // At least one, since the number of messages depends on how JUCE merges them.
    EXPECT_GE (rig.changes(), 1);
}

namespace
{
/** The chooser's dialog is a desktop window. JUCE 7.0.5 looks up the window
    manager's atoms once at start and only if they exist, and dies with BadAtom
    on a bare X server where no window manager ever created them; the app runs
    under a window manager, the tests under a bare Xvfb. So the dialog test runs
    in a child process started while this connection keeps the atoms created
    (an X server that loses its last client resets and forgets them). */
class WindowManagerAtoms
{
public:
    WindowManagerAtoms()
    {
        // Xlib straight from the system library: JUCE keeps its own symbols private.
        x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        // This and the next early return leave created false, which the test reports as a failure.
        if (x11 == nullptr)
            return;
        using OpenDisplay = void* (*) (const char*);
        using InternAtom = unsigned long (*) (void*, const char*, int);
        auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
        auto internAtom = reinterpret_cast<InternAtom> (dlsym (x11, "XInternAtom"));
        // A null name makes Xlib connect to the display in the DISPLAY variable, the same one the
        // child process inherits.
        display = openDisplay != nullptr ? openDisplay (nullptr) : nullptr;
        if (display == nullptr || internAtom == nullptr)
            return;
        // Starts as true and is cleared by any name that fails. The call stands left of the &&
        // below, so the remaining names are still created after a failure; the 0 tells X to create
        // an atom that doesn't exist yet.
        created = true;
        for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING",
                                  "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",
                                  "_NET_WM_STATE_HIDDEN" })
            created = internAtom (display, name, 0) != 0 && created;   // a round trip: done when it returns
    }

    ~WindowManagerAtoms()
    {
        using CloseDisplay = int (*) (void*);
        // The connection is closed before the library is unloaded, as XCloseDisplay lives in that
        // library. A display is only ever opened through a loaded library, so x11 is valid here.
        if (display != nullptr)
            if (auto closeDisplay = reinterpret_cast<CloseDisplay> (dlsym (x11, "XCloseDisplay")))
                closeDisplay (display);
        if (x11 != nullptr)
            dlclose (x11);
    }

    // True only when the library, the connection and all the atoms were obtained.
    bool created = false;

private:
    void* x11 = nullptr;
    void* display = nullptr;
};
} // namespace

TEST (SoundPadBank, ChooserPicksAFileForThePad)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display";
    // Has to live until the child has ended: closing this connection earlier could let the server
    // reset and drop the atoms.
    WindowManagerAtoms atoms;
    ASSERT_TRUE (atoms.created);
    // The child inherits this variable; without it the dialog test skips itself.
    ScopedEnv child ("ORVANTIS_CHOOSER_CHILD", "1");
    juce::String output;
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    EXPECT_EQ (runProgram ({ self, "--gtest_filter=SoundPadBankDialog.*" }, &output), 0) << output;
    // The exit code alone proves too little, since a run in which the filter matches nothing or
    // the test is skipped also returns 0. The count shows that the dialog test really ran.
    EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;
}

TEST (SoundPadBankDialog, ChooserPicksAFileForThePad)
{
    if (juce::SystemStats::getEnvironmentVariable ("ORVANTIS_CHOOSER_CHILD", {}) != "1")
        GTEST_SKIP() << "runs in the child process of SoundPadBank.ChooserPicksAFileForThePad";

    ScopedTempFolder home;
    // Set before the chooser opens, so that the user's music folder resolves to the temporary one
    // and the dialog starts there.
    ScopedEnv env ("HOME", home.folder().getFullPathName());
    const auto music = home / "Music";
    ASSERT_TRUE (music.createDirectory());
    const auto pick = writeSoundFile (music.getChildFile ("snare.wav"), 900, padRate);

    BankRig rig;
    auto& bank = rig.build();
    // Pads count from 0 in the code and from 1 for the user, so pad 2 appears as "pad 3" in the
    // title. The call returns while the dialog is still to come, hence the pumping below.
    bank.chooseFile (2);
    ASSERT_NE (bank.getChooser(), nullptr);

    juce::FileChooserDialogBox* dialog = nullptr;
    pumpMessagesUntil ([&]
    {
        // JUCE's own dialog is an ordinary component on the desktop, so it is found by its type
        // among the top-level windows. The search gives up after five seconds.
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents() && dialog == nullptr; ++i)
            dialog = dynamic_cast<juce::FileChooserDialogBox*> (juce::Desktop::getInstance().getComponent (i));
        return dialog != nullptr;
    }, std::chrono::seconds (5));
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Choose a sound for pad 3 (up to 30 seconds)");

    juce::FileBrowserComponent* browser = nullptr;
    // A std::function because the lambda has to call itself by name. It walks the dialog's whole
    // component tree.
    std::function<void (juce::Component&)> find = [&] (juce::Component& c)
    {
        if (auto* b = dynamic_cast<juce::FileBrowserComponent*> (&c))
            browser = b;
        for (auto* child : c.getChildren())
            find (*child);
    };
    find (*dialog);
    ASSERT_NE (browser, nullptr);
    EXPECT_EQ (browser->getRoot(), music);
    EXPECT_TRUE (browser->isFileSuitable (pick));
    // The filter goes by the file name alone, so notes.txt need not exist.
    EXPECT_FALSE (browser->isFileSuitable (rig.dir / "notes.txt"));

    // Stands in for the user's typing: the bare name is resolved against the folder the browser
    // shows.
    browser->setFileName (pick.getFileName());
    // A result of 1 closes the dialog as accepted. The outcome reaches the bank through the
    // message loop, so the slot is polled instead of being checked at once.
    dialog->exitModalState (1);
    const auto picked = [&] { return bank.slot (2).file == pick.getFullPathName(); };
    ASSERT_TRUE (pumpMessagesUntil (picked, std::chrono::seconds (5)));
    EXPECT_EQ (bank.slot (2).name, "snare");
    EXPECT_EQ (rig.pads.soundOf (2)->getNumSamples(), 900);
}
