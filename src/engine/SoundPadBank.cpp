/*
 * Keeps a table of six pad assignments and makes the sound pads and the settings file follow it.
 * The constructor calls load(), which starts from the defaults, overlays the stored array if it is
 * acceptable, and sends each slot through apply(). The user's changes then follow one path: check
 * the pad number, change the slot and the pads, and call save(), which writes all six slots and
 * broadcasts. The level is stored apart from the slots, under its own key and without a broadcast.
 */
#include "engine/SoundPadBank.h"

#include "library/JsonReader.h"

#include <cmath>

namespace
{
    const char* const padsKey = "soundPads";
    const char* const levelKey = "soundPadLevel";

    // The array is six small objects; anything far larger was not written by us.
    constexpr int maxPadsJsonBytes = 256 * 1024;
    // The stored value nests only two deep, an array of flat objects, so 8 leaves room to spare.
    constexpr int maxPadsJsonDepth = 8;
} // namespace

SoundPadBank::SoundPadBank (tesk::SoundPads& padsToFeed, juce::PropertiesFile& settingsFile)
    : pads (padsToFeed), settings (settingsFile)
{
    load();
}

SoundPadBank::~SoundPadBank() = default;

SoundPadBank::Slots SoundPadBank::defaults()
{
    Slots result;
    for (size_t i = 0; i < result.size(); ++i)
    {
        result[i].builtIn = tesk::allBuiltInSounds[i];
        result[i].name = tesk::soundTitle (tesk::allBuiltInSounds[i]);
    }
    return result;
}

void SoundPadBank::load()
{
    // Defaults go in first, so absent, oversized or unparsable text leaves a complete table to
    // apply.
    slots = defaults();

    const auto text = settings.getValue (padsKey);
    if (text.isNotEmpty() && (int) text.getNumBytesAsUTF8() <= maxPadsJsonBytes)
    {
        juce::var parsed;
        // The array is taken whole or not at all: one with five or seven elements leaves all six
        // defaults in place.
        if (orvantis::parseJson (text.toRawUTF8(), parsed, maxPadsJsonDepth)
            && parsed.isArray() && parsed.size() == numPads)
        {
            for (int i = 0; i < numPads; ++i)
            {
                const auto& element = parsed[i];
                auto& s = slots[(size_t) i];
                s.builtIn = tesk::soundFromRawValue (element["builtIn"].toString());
                s.file = element["file"].toString();
                s.name = element["name"].toString();
            }
        }
    }

    level = settings.getDoubleValue (levelKey, defaultLevel);
    if (! std::isfinite (level))
        level = defaultLevel;  // a NaN level would silence nothing and poison the master
    pads.level.store ((float) juce::jlimit (0.0, 1.0, level));

    for (int pad = 0; pad < numPads; ++pad)
        apply (pad);
}

void SoundPadBank::apply (int pad)
{
    if (! validPad (pad))
        return;
    auto& s = slots[(size_t) pad];

    if (s.builtIn)
    {
        pads.setBuiltIn (*s.builtIn, pad);
        return;
    }
    // A relative path in a hand-edited settings file names no file of ours.
    if (s.file.isNotEmpty() && juce::File::isAbsolutePath (s.file)
        && pads.setFile (juce::File (s.file), pad).isEmpty())
        return;

    // A file that is gone or no longer decodes: the pad's own built-in sound,
    // without a message; the settings keep the file until the next save.
    const auto own = tesk::allBuiltInSounds[(size_t) pad];
    // The slot itself is replaced, so the next save() stores this built-in sound even if that save
    // was for another pad.
    s = { own, {}, tesk::soundTitle (own) };
    pads.setBuiltIn (own, pad);
}

bool SoundPadBank::assignFile (const juce::File& file, int pad)
{
    if (! validPad (pad))
        return false;

    // The pads try the file before the slot is touched, so a refused file leaves both the sound
    // and the table as they were.
    const auto error = pads.setFile (file, pad);
    if (error.isNotEmpty())
    {
        lastError = "Couldn't use " + file.getFileName() + ": " + error;
        // save() is skipped on this path, so listeners learn of the new lastError from this
        // message.
        sendChangeMessage();
        return false;
    }

    slots[(size_t) pad] = { std::nullopt, file.getFullPathName(), file.getFileNameWithoutExtension() };
    lastError.clear();
    save();
    return true;
}

juce::String SoundPadBank::chooserTitle (int pad)
{
    return "Choose a sound for pad " + juce::String (pad + 1) + " (up to "
           + juce::String ((int) tesk::SoundPads::maxFileSeconds) + " seconds)";
}

void SoundPadBank::chooseFile (int pad)
{
    if (! validPad (pad))
        return;

    // launchAsync returns at once, so the chooser has to live in a member. Opening another one
    // destroys the one before it, along with its callback.
    chooser = std::make_unique<juce::FileChooser> (chooserTitle (pad),
                                                   juce::File::getSpecialLocation (juce::File::userMusicDirectory),
                                                   chooserPatterns);
    // The chooser is ours: destroying the bank destroys it and its callback.
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [this, pad] (const juce::FileChooser& fc)
                          {
                              const auto picked = fc.getResult();
                              // A cancelled chooser yields an empty File, which fails this test
                              // and changes nothing.
                              if (picked.existsAsFile())
                                  assignFile (picked, pad);
                          });
}

void SoundPadBank::chooseBuiltIn (int pad, tesk::BuiltInSound sound)
{
    if (! validPad (pad) || tesk::soundTitle (sound).isEmpty())
        return;
    slots[(size_t) pad] = { sound, {}, tesk::soundTitle (sound) };
    apply (pad);
    save();
}

void SoundPadBank::rename (int pad, const juce::String& text)
{
    if (! validPad (pad))
        return;
    // Trimming comes before the cut, so leading spaces don't use up any of the 40 characters.
    const auto name = text.trim().substring (0, maxNameLength);
    if (name.isEmpty())
        return;
    slots[(size_t) pad].name = name;
    save();
}

void SoundPadBank::resetAll()
{
    // All pads are let go before the first new sound is synthesised, so they fade together rather
    // than one after another.
    for (int pad = 0; pad < numPads; ++pad)
        pads.release (pad);
    slots = defaults();
    for (int pad = 0; pad < numPads; ++pad)
        apply (pad);
    save();
}

void SoundPadBank::setLevel (double value)
{
    // The test has to come before jlimit, which hands a NaN straight back because its comparisons
    // with NaN are false.
    if (! std::isfinite (value))
        return;
    level = juce::jlimit (0.0, 1.0, value);
    pads.level.store ((float) level);
    settings.setValue (levelKey, level);
}

void SoundPadBank::save()
{
    juce::Array<juce::var> array;
    for (const auto& s : slots)
    {
        // Property order is part of the stored format: builtIn, file, name.
        juce::DynamicObject::Ptr object (new juce::DynamicObject());
        if (s.builtIn)
            object->setProperty ("builtIn", tesk::soundRawValue (*s.builtIn));
        if (s.file.isNotEmpty())
            object->setProperty ("file", s.file);
        object->setProperty ("name", s.name);
        // The var takes its own reference, which keeps the object alive after the Ptr goes out of
        // scope.
        array.add (juce::var (object.get()));
    }
    // This changes the properties in memory; when they reach the disk is up to the PropertiesFile
    // and its options.
    settings.setValue (padsKey, juce::JSON::toString (juce::var (array), true));
    sendChangeMessage();
}
