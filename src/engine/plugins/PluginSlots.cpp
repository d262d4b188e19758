#include "engine/plugins/PluginHost.h"

#include <algorithm>

namespace
{
constexpr size_t maxSavedSlotBytes = 16 * 1024 * 1024;
constexpr int slotBlockFrames = DeckEngine::maxBlockFrames;

juce::String slotKey (int slot)
{
    return "plugin" + juce::String (slot);
}
} // namespace

/** What a swap or removal took out of the engine: the record first, then the
    insert with its plug-in, freed together once no callback can hold them. */
struct PluginHost::Retired
{
    std::unique_ptr<DeckEngine::InsertSlot> record;
    std::unique_ptr<Insert> insert;
    std::weak_ptr<Pending> pending;

    ~Retired()
    {
        record.reset();

        // JUCE 7's VST3 host shares one run loop between a plug-in's editor and
        // its instance, and the message loop calls every descriptor callback it
        // gathered for a round even when one of them deleted that run loop. The
        // plug-in's editor window may have closed in this very round, so the
        // instance (and with it, possibly, the run loop) goes in a later one.
        // Until then the host owns it: a message still queued when the message
        // loop shuts down is dropped unrun, and the host frees what is left.
        auto list = pending.lock();
        if (insert == nullptr || list == nullptr)
            return;  // the host has gone: nothing can close an editor any more

        auto* raw = insert.get();
        list->inserts.push_back (std::move (insert));
        if (! juce::MessageManager::callAsync ([weak = pending, raw] {
                if (auto owner = weak.lock())
                    owner->free (raw);
            }))
            list->free (raw);
    }
};

void PluginHost::Pending::free (Insert* insert)
{
    const auto found = std::find_if (inserts.begin(), inserts.end(), [insert] (const auto& p) { return p.get() == insert; });
    if (found == inserts.end())
        return;
    // Out of the list before the plug-in's destructor runs, which may pump
    // messages and come back here.
    auto doomed = std::move (*found);
    inserts.erase (found);

    // The last VST3 instance to go takes JUCE's shared VST3 run loop with it,
    // and this runs inside a message-loop round that may still call that run
    // loop's descriptor callback. So a retired VST3 instance waits, resources
    // released, until the next one retires (the run loop then outlives the
    // older one) or the host goes, outside any round.
    if (doomed->plugin != nullptr
        && doomed->plugin->getPluginDescription().pluginFormatName == juce::VST3PluginFormat::getFormatName())
    {
        doomed->releaseResources();
        std::swap (doomed, lastVst3);
    }
}

//==============================================================================
PluginHost::Window::Window (const juce::String& title, juce::Colour background)
    : juce::DocumentWindow (title, background, minimiseButton | closeButton, true)
{
}

void PluginHost::Window::closeButtonPressed()
{
    if (onClose)
        juce::MessageManager::callAsync (onClose);
}

//==============================================================================
void PluginHost::takeOutOfEngine (int slot, std::unique_ptr<Insert> insert)
{
    const auto i = index (slot);
    engine.inserts[i].store (nullptr);
    auto retired = std::make_shared<Retired>();
    retired->pending = pending;
    retired->record = std::move (engine.insertOwners[i]);
    retired->insert = std::move (insert);
    // Waits for two callbacks while the device runs; a stalled device makes the
    // engine keep both until its callbacks have moved on.
    engine.release (std::move (retired));
}

void PluginHost::closeWindow (int slot, bool saveFirst)
{
    const auto i = index (slot);
    if (windows[i] == nullptr)
        return;
    if (saveFirst)
        save (slot);
    windows[i].reset();
    sendChangeMessage();
}

void PluginHost::load (const juce::PluginDescription& description, int slot,
                       std::function<void()> onDone, const juce::MemoryBlock* state, bool bypass)
{
    JUCE_ASSERT_MESSAGE_THREAD
    loading[index (slot)] = true;
    sendChangeMessage();

    std::shared_ptr<juce::MemoryBlock> stateCopy;
    if (state != nullptr)
        stateCopy = std::make_shared<juce::MemoryBlock> (*state);

    formats.createPluginInstanceAsync (
        description, deviceRate(), slotBlockFrames,
        [this, weak = std::weak_ptr<bool> (alive), slot, description, onDone = std::move (onDone), stateCopy, bypass]
        (std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String& error) mutable {
            if (auto token = weak.lock(); token == nullptr || ! *token)
                return;  // the host has gone: `instance` is deleted here
            loadFinished (slot, std::move (instance), error, description, onDone, stateCopy.get(), bypass);
        });
}

void PluginHost::loadFinished (int slot, std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String& error,
                               const juce::PluginDescription& description, const std::function<void()>& onDone,
                               const juce::MemoryBlock* state, bool bypass)
{
    const auto i = index (slot);
    loading[i] = false;

    if (instance == nullptr)
    {
        lastError = "Couldn't open " + description.name + ": "
                  + (error.isNotEmpty() ? error : juce::String ("the plug-in didn't load."));
        sendChangeMessage();
        return;
    }

    // One main bus each way, stereo where the plug-in takes it.
    auto layout = instance->getBusesLayout();
    for (int b = 1; b < layout.inputBuses.size(); ++b)
        layout.inputBuses.getReference (b) = juce::AudioChannelSet::disabled();
    for (int b = 1; b < layout.outputBuses.size(); ++b)
        layout.outputBuses.getReference (b) = juce::AudioChannelSet::disabled();
    instance->setBusesLayout (layout);
    layout = instance->getBusesLayout();
    if (! layout.inputBuses.isEmpty())
        layout.inputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    if (! layout.outputBuses.isEmpty())
        layout.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    if (instance->checkBusesLayoutSupported (layout))
        instance->setBusesLayout (layout);

    if (state != nullptr && state->getSize() > 0)
        instance->setStateInformation (state->getData(), (int) state->getSize());

    closeWindow (slot, true);

    auto insert = std::make_unique<Insert> (std::move (instance), bypass);
    auto record = std::make_unique<DeckEngine::InsertSlot>();
    record->processor = insert.get();
    record->buffer.setSize (std::max ({ 2, insert->getTotalNumInputChannels(), insert->getTotalNumOutputChannels() }),
                            slotBlockFrames);
    record->buffer.clear();
    record->midi.ensureSize (256);

    const double rate = deviceRate();
    insert->setRateAndBufferSizeDetails (rate, slotBlockFrames);
    insert->prepareToPlay (rate, slotBlockFrames);

    // Prepared before the audio thread can see it; the old record and insert
    // leave together once no callback can still be inside them.
    auto retired = std::make_shared<Retired>();
    retired->pending = pending;
    engine.inserts[i].exchange (record.get());
    retired->record = std::move (engine.insertOwners[i]);
    engine.insertOwners[i] = std::move (record);
    retired->insert = std::move (processors[i]);
    processors[i] = std::move (insert);
    engine.release (std::move (retired));

    bypassed[i] = bypass;
    lastError.clear();
    save (slot);
    sendChangeMessage();
    if (onDone)
        onDone();
}

void PluginHost::save (int slot)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto i = index (slot);
    if (processors[i] == nullptr)
        return;

    auto& plugin = *processors[i]->plugin;
    juce::PluginDescription description;
    plugin.fillInPluginDescription (description);
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    settings.setValue (slotKey (slot), savedSlotText (description, state, bypassed[i]));
}

juce::String PluginHost::savedSlotText (const juce::PluginDescription& description, const juce::MemoryBlock& state,
                                        bool bypass)
{
    juce::XmlElement root ("ORVANTISPLUGIN");
    root.setAttribute ("bypassed", bypass ? "1" : "0");
    root.addChildElement (description.createXml().release());
    if (state.getSize() > 0)
        root.createNewChildElement ("STATE")->addTextElement (state.toBase64Encoding());
    return root.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
}

void PluginHost::restore()
{
    JUCE_ASSERT_MESSAGE_THREAD
    for (int slot = 0; slot < numSlots; ++slot)
    {
        const auto xml = parseStoredXml (settings.getValue (slotKey (slot)), maxSavedSlotBytes);
        if (xml == nullptr)
            continue;

        const auto* pluginXml = xml->getChildByName ("PLUGIN");
        juce::PluginDescription description;
        if (pluginXml == nullptr || ! description.loadFromXml (*pluginXml))
            continue;

        juce::AudioPluginFormat* format = nullptr;
        for (auto* f : formats.getFormats())
            if (f->getName() == description.pluginFormatName)
            {
                format = f;
                break;
            }
        if (format == nullptr || ! format->doesPluginStillExist (description))
            continue;

        juce::MemoryBlock state;
        if (const auto* stateXml = xml->getChildByName ("STATE"))
            state.fromBase64Encoding (stateXml->getAllSubText());

        load (description, slot, {}, &state, xml->getBoolAttribute ("bypassed", false));
    }
}

void PluginHost::toggleBypass (int slot)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto i = index (slot);
    if (processors[i] == nullptr)
        return;
    bypassed[i] = ! bypassed[i];
    processors[i]->bypass.store (bypassed[i]);
    save (slot);
    sendChangeMessage();
}

void PluginHost::unload (int slot)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto i = index (slot);
    closeWindow (slot, true);
    takeOutOfEngine (slot, std::move (processors[i]));
    bypassed[i] = false;
    settings.removeValue (slotKey (slot));
    sendChangeMessage();
}

void PluginHost::openEditor (int slot)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto i = index (slot);
    if (processors[i] == nullptr)
        return;
    if (windows[i] != nullptr)
    {
        windows[i]->toFront (true);
        return;
    }

    auto& plugin = *processors[i]->plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    if (plugin.hasEditor())
    {
        // JUCE 7 has createEditorIfNeeded where later versions have createEditorAndMakeActive.
        editor.reset (plugin.createEditorIfNeeded());
        if (editor != nullptr && (editor->getWidth() < 50 || editor->getHeight() < 50))
            editor.reset();
    }
    if (editor == nullptr)
    {
        editor = std::make_unique<juce::GenericAudioProcessorEditor> (plugin);
        editor->setSize (std::max (520, editor->getWidth()), std::min (600, std::max (380, editor->getHeight())));
    }

    const auto title = juce::String ("Deck ") + (i == 0 ? "A" : "B") + juce::String::fromUTF8 (" \xc2\xb7 ") + plugin.getName();
    auto window = std::make_unique<Window> (title, juce::Colour (0xff292929));
    window->setUsingNativeTitleBar (true);
    window->onClose = [this, weak = std::weak_ptr<bool> (alive), slot] {
        if (auto token = weak.lock(); token == nullptr || ! *token)
            return;
        if (windows[index (slot)] == nullptr)
            return;
        closeWindow (slot, true);
    };
    const bool resizable = editor->isResizable();
    window->setContentOwned (editor.release(), true);
    window->setResizable (resizable, false);
    window->centreWithSize (window->getWidth(), window->getHeight());
    window->setVisible (true);
    window->toFront (true);

    windows[i] = std::move (window);
    sendChangeMessage();
}
