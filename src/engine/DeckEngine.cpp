/*
 * Renders the decks and auxiliary sources into a master and a headphone mix, and lets the message
 * thread swap the objects that rendering reaches through pointers. Each device callback applies
 * queued deck commands, then works in blocks of at most 512 frames: deck audio passes through
 * effects, insert and fader onto the master, sources are mixed in, the recorder and tap are fed,
 * and the result goes to the device channels. Swaps follow a fixed order: clear or replace the
 * atomic pointer, then pass the old object to release, which relies on the counter raised at the
 * end of each callback.
 */
#include "engine/DeckEngine.h"

#include "engine/Deck.h"
#include "engine/EngineFiles.h"

#include "platform/ThreadPools.h"
#include <algorithm>
#include <cmath>
#include <thread>

namespace
{
    /** Reads audio-device.xml; anything that is not a small plain DEVICESETUP
        document is treated as no saved state. */
    std::unique_ptr<juce::XmlElement> readDeviceState (const juce::File& file)
    {
        // The size is checked before anything is loaded, so an oversized file costs no memory;
        // exactly 1048576 bytes still passes.
        if (! file.existsAsFile() || file.getSize() > 1024 * 1024)
            return {};
        const auto text = file.loadFileAsString();
        // Rejected on the raw text, before the parser could expand any declared entity.
        if (text.contains ("<!DOCTYPE") || text.contains ("<!ENTITY"))
            return {};
        auto xml = juce::XmlDocument::parse (text);
        if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("DEVICESETUP"))
            return {};
        // Taken in any letter case; JUCE's device manager matches the tag without
        // regard to case too, but asserts unless it is exactly its own.
        xml->setTagName ("DEVICESETUP");
        return xml;
    }

    /** Multiplies n frames of both channels by a ramp from `from` that adds
        (to - from) / n per frame. */
    void applyRamp (juce::AudioBuffer<float>& bus, int n, float from, float to) noexcept
    {
        // The ramp stops one step short of its target: 0 to 1 over 4 frames multiplies by 0, 0.25,
        // 0.5 and 0.75. The next block starts at 1 because callers keep the target as their next
        // start value.
        const float step = (to - from) / (float) n;
        for (int ch = 0; ch < 2; ++ch)
        {
            float* x = bus.getWritePointer (ch);
            float g = from;
            for (int i = 0; i < n; ++i, g += step)
                x[i] *= g;
        }
    }
} // namespace

//==============================================================================
DeckEngine::DeckEngine (AudioDevices devices)
{
    decks[0] = std::make_unique<Deck> (0, decodePool);
    decks[1] = std::make_unique<Deck> (1, decodePool);

    // Sized for the largest block here so that rendering never has to allocate.
    for (auto* bus : { &deckBus, &masterBus, &cueBus, &auxCueBus, &auxBus })
        bus->setSize (2, maxBlockFrames);
    channelIndex.fill (-1);
    for (auto& c : cue)
        c.store (false);
    for (auto& i : inserts)
        i.store (nullptr);

    silent = juce::SystemStats::getEnvironmentVariable ("ORVANTIS_SILENT", {}) == "1";

    if (devices == AudioDevices::system)
    {
        const auto saved = readDeviceState (orvantis::engine::deviceStateFile());
        // Asks for no inputs and up to 8 outputs. A null saved state opens the default device, and
        // so does a saved device that fails to open.
        deviceManager.initialise (0, 8, saved.get(), true, {}, nullptr);
    }
    // Comes after the buses and decks exist: with a device already open, JUCE calls
    // audioDeviceAboutToStart from inside this call.
    deviceManager.addAudioCallback (this);
    deviceManager.addChangeListener (this);

    setCrossfader (0.0);
}

DeckEngine::~DeckEngine()
{
    // Unpublishes the recorder while callbacks may still run, so release can use the callback
    // counter in the normal way.
    stopRecording();
    recorderThread.stopThread (10000);  // never killed by force on a starved machine

    deviceManager.removeChangeListener (this);
    // If a device is open, JUCE calls audioDeviceStopped in here, which releases the listed
    // sources and clears the running flag. The frees below depend on that.
    deviceManager.removeAudioCallback (this);

    // From here no callback runs, so everything parked for a late release can go.
    deferred.clear();
    // The slots hold raw pointers, so they are emptied before the list drops its references.
    for (auto& slot : sources)
        slot.source.store (nullptr);
    prepared.clear();

    // The flags go up before the pool is stopped, so a job that polls its flag can end early.
    for (auto& d : decks)
        for (auto& m : d->live)
            m->cancelled.store (true);
    orvantis::stopAllJobs (decodePool, "decks");

    // Explicit because recorderThread is declared after recorderOwner and would be destroyed
    // first, while a ThreadedWriter still needs its thread to deregister. It also frees a writer
    // whose pointer was never published, which stopRecording skips.
    recorderOwner.reset();
}

//==============================================================================
void DeckEngine::setCrossfader (double x)
{
    crossfader = juce::jlimit (-1.0, 1.0, x);
    // Maps -1 … 1 onto an angle of 0 … pi / 2.
    const double t = (crossfader + 1.0) / 2.0 * juce::MathConstants<double>::halfPi;
    // cos (pi / 2) is 6e-17 in doubles: a fader at its end must be truly closed.
    const auto gain = [] (double g) { return (float) (g < 1e-9 ? 0.0 : std::min (1.0, g)); };
    // The factor of root 2 puts both decks at 1 in the centre, and the cap holds the nearer deck
    // there. At 0.5 the angle is 67.5 degrees: deck 0 gets 1.414 * 0.383 = 0.54, and deck 1 would
    // get 1.31 but is held at 1.
    decks[0]->crossfaderGain.store (gain (std::sqrt (2.0) * std::cos (t)));
    decks[1]->crossfaderGain.store (gain (std::sqrt (2.0) * std::sin (t)));
}

bool DeckEngine::addSource (std::shared_ptr<juce::AudioSource> source)
{
    collectDeferred();
    if (source == nullptr)
        return false;
    for (const auto& s : prepared)
        if (s == source)
            return false;

    for (auto& slot : sources)
    {
        if (slot.source.load() == nullptr)
        {
            // Done before the slot is published, so a callback cannot meet an unprepared source.
            // While the device is stopped, audioDeviceAboutToStart does this for every listed
            // source instead.
            if (running.load())
                source->prepareToPlay (maxBlockFrames, deviceRate.load());
            // The slot may still carry the routing of an earlier source, so it is reset before the
            // pointer makes the slot live.
            slot.toCue.store (false);
            slot.source.store (source.get());
            prepared.push_back (std::move (source));
            return true;
        }
    }
    return false;
}

namespace
{
    /** A removed source on its way out: resources released once no callback can be
        inside it any more, that is when the engine lets go of this. */
    struct RetiredSource
    {
        std::shared_ptr<juce::AudioSource> source;
        // Guards against a second releaseResources call on a source that audioDeviceStopped has
        // already released.
        bool wasPrepared = false;

        ~RetiredSource()
        {
            if (wasPrepared)
                source->releaseResources();
        }
    };
}

void DeckEngine::removeSource (juce::AudioSource* source)
{
    const auto found = std::find_if (prepared.begin(), prepared.end(),
                                     [source] (const auto& s) { return s.get() == source; });
    if (source == nullptr || found == prepared.end())
    {
        collectDeferred();
        return;
    }

    for (auto& slot : sources)
    {
        // Set afresh for each slot because a failed exchange overwrites it with that slot's
        // content.
        juce::AudioSource* expected = source;
        slot.source.compare_exchange_strong (expected, nullptr);
    }

    // A stopped device has released every listed source already.
    auto retired = std::make_shared<RetiredSource>();
    retired->source = std::move (*found);
    // After the erase below, audioDeviceStopped no longer reaches this source. If the device stops
    // while it is parked, this flag still gets its resources released once.
    retired->wasPrepared = running.load();
    prepared.erase (found);
    release (std::move (retired));
}

void DeckEngine::setSourceToCue (const juce::AudioSource* source, bool toCue)
{
    // The render reads the flag per block, so a change takes effect at a block boundary, without a
    // fade.
    for (auto& slot : sources)
        if (source != nullptr && slot.source.load() == source)
            slot.toCue.store (toCue);
}

bool DeckEngine::isSourceToCue (const juce::AudioSource* source) const noexcept
{
    for (auto& slot : sources)
        if (source != nullptr && slot.source.load() == source)
            return slot.toCue.load();
    return false;
}

juce::AudioSource* DeckEngine::sourceInSlot (int index) const noexcept
{
    return index >= 0 && index < maxSources ? sources[(size_t) index].source.load() : nullptr;
}

void DeckEngine::setMasterTap (MasterTap tap)
{
    std::unique_ptr<MasterTap> fresh;
    if (tap)
        fresh = std::make_unique<MasterTap> (std::move (tap));

    // The new tap is published while the old one is still owned, so a callback finds a live object
    // whichever pointer it loads.
    masterTap.exchange (fresh.get());
    auto old = std::move (masterTapOwner);
    masterTapOwner = std::move (fresh);
    // The shared pointer keeps the deleter of the real type. With no earlier tap it is null, and
    // release then only collects parked objects.
    release (std::shared_ptr<void> (std::move (old)));
}

void DeckEngine::stopRecording()
{
    if (recorder.load() == nullptr)
        return;
    // Cleared before the owner is handed over. If the wait succeeds, the writer has finished its
    // file when this function returns; on a stalled device that happens later.
    recorder.store (nullptr);
    release (std::shared_ptr<void> (std::move (recorderOwner)));
}

void DeckEngine::release (std::shared_ptr<void> object)
{
    collectDeferred();
    if (object == nullptr)
        return;

    // Noted before the wait, so callbacks completed during a wait that times out still count. From
    // 10, a callback under way brings the counter to 11 and the next to 12, the value at which a
    // parked object may go.
    const auto noted = callbackCount.load();
    if (! running.load() || waitForCallback())
        return;  // `object` goes here: no callback can still hold it

    // The device is stalled: a callback may still be inside the old object, so
    // keep it until the callback counter shows two complete callbacks since.
    deferred.push_back ({ noted + 2, std::move (object) });
}

void DeckEngine::collectDeferred()
{
    const auto count = callbackCount.load();
    const bool stopped = ! running.load();
    // A stopped device frees everything parked, whatever the count. The objects are destroyed
    // here, on the calling thread.
    deferred.erase (std::remove_if (deferred.begin(), deferred.end(),
                                    [&] (const Deferred& d) { return stopped || count >= d.releaseAfterCallback; }),
                    deferred.end());
}

bool DeckEngine::waitForCallback() const
{
    const auto noted = callbackCount.load();
    const auto start = juce::Time::getMillisecondCounter();
    while (callbackCount.load() < noted + 2)
    {
        if (! running.load())
            return true;  // stopped devices make no callbacks, so none is under way
        // Unsigned subtraction stays right when the 32-bit millisecond counter wraps round to 0.
        if (juce::Time::getMillisecondCounter() - start >= 300)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

void DeckEngine::saveDeviceState()
{
    // Null while no explicit set-up exists; the file on disk is then left as it is.
    if (auto xml = deviceManager.createStateXml())
    {
        const auto file = orvantis::engine::deviceStateFile();
        file.getParentDirectory().createDirectory();
        xml->writeTo (file);
    }
}

void DeckEngine::changeListenerCallback (juce::ChangeBroadcaster*)
{
    saveDeviceState();
}

bool DeckEngine::cueRunning()
{
    const int c = cueChannel.load();
    auto* device = deviceManager.getCurrentAudioDevice();
    // The pair needs c + 1 as well, so 62 is the last valid start among 64 channels. Below 2 it
    // would overlap the first two channels.
    if (c < 2 || c > maxDeviceChannels - 2 || device == nullptr)
        return false;
    const auto active = device->getActiveOutputChannels();
    return active[c] && active[c + 1];
}

std::optional<orvantis::TempoMatcher::Result> DeckEngine::sync (int d, int ref, double maxPercent)
{
    auto& D = deck (d);
    auto& R = deck (ref);
    if (! D.grid || ! R.grid)
        return std::nullopt;

    // The deck's own tempo is taken unscaled because the match yields its new rate, while the
    // reference counts as it sounds now: 0.48 s per beat at tempo 1.02 is 125 * 1.02 = 127.5.
    const double ownBpm = 60.0 / D.grid->secondsPerBeatAt (D.position());
    const double refBpm = R.tempo * 60.0 / R.grid->secondsPerBeatAt (R.position());
    const auto result = orvantis::TempoMatcher::match (ownBpm, refBpm, maxPercent);

    // The clamp applies only to what the deck plays at; the caller gets the matcher's result
    // unchanged.
    const double newRate = juce::jlimit (0.25, 4.0, result.rate);
    D.tempo = newRate;
    D.rate.store (newRate);

    const auto own = D.renderClock();
    const auto reference = R.renderClock();
    if (own && reference)
    {
        auto* device = deviceManager.getCurrentAudioDevice();
        const double sr = device != nullptr ? device->getCurrentSampleRate() : 44100.0;
        // The two clocks may date from different samples, so both positions are carried forward to
        // the later one. At 44100 Hz a clock 4410 frames behind, at rate 1.02, advances by 0.102
        // s.
        const auto t = std::max (own->sample, reference->sample);
        const double refTime = reference->position + (double) (t - reference->sample) / sr * reference->rate;
        const double ownTime = own->position + (double) (t - own->sample) / sr * own->rate;
        const double bRef = R.grid->beatAt (refTime);
        const double bOwn = D.grid->beatAt (ownTime);
        // The difference in beat phase is wrapped to half a beat either way, so the deck takes the
        // shorter path. Reference 0.9 and own 0.1 give 0.8, which becomes -0.2; at 0.5 s per beat
        // that is a nudge of -0.1 s.
        double diff = (bRef - std::floor (bRef)) - (bOwn - std::floor (bOwn));
        if (diff > 0.5)
            diff -= 1.0;
        else if (diff < -0.5)
            diff += 1.0;
        D.nudge (D.grid->secondsPerBeatAt (ownTime) * diff);
    }
    return result;
}

//==============================================================================
void DeckEngine::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    const double r = device->getCurrentSampleRate() > 0.0 ? device->getCurrentSampleRate() : 44100.0;
    deviceRate.store (r);

    // The callback's output array holds active channels only, closed up. With 0, 1, 4 and 5
    // active, device channel 4 maps to index 2 and 5 to index 3.
    channelIndex.fill (-1);
    const auto active = device->getActiveOutputChannels();
    int index = 0;
    for (int c = 0; c < maxDeviceChannels; ++c)
        if (active[c])
            channelIndex[(size_t) c] = index++;

    for (size_t d = 0; d < 2; ++d)
    {
        decks[d]->prepareToPlay (r);
        strips[d].chain.prepare (r, maxBlockFrames);
    }

    // Prepared for 512 frames whatever the device's buffer size, since the callback splits longer
    // buffers.
    for (auto& s : prepared)
        s->prepareToPlay (maxBlockFrames, r);

    for (auto& owner : insertOwners)
    {
        if (owner != nullptr && owner->processor != nullptr)
        {
            owner->processor->setRateAndBufferSizeDetails (r, maxBlockFrames);
            owner->processor->prepareToPlay (r, maxBlockFrames);
        }
    }

    // Set last: from here addSource prepares new sources itself and release starts waiting for
    // callbacks.
    running.store (true);
}

void DeckEngine::audioDeviceStopped()
{
    // Cleared first, so a waitForCallback in progress ends at once instead of running into its
    // time limit.
    running.store (false);
    for (auto& s : prepared)
        s->releaseResources();
}

//==============================================================================
void DeckEngine::audioDeviceIOCallbackWithContext (const float* const*, int,
                                                   float* const* outputs, int numOutputs,
                                                   int numSamples,
                                                   const juce::AudioIODeviceCallbackContext&)
{
    const juce::ScopedNoDenormals noDenormals;

    blockClock = sampleClock.load();
    decks[0]->drainCommands (blockClock);
    decks[1]->drainCommands (blockClock);

    // A callback of 1200 frames becomes blocks of 512, 512 and 176.
    for (int offset = 0; offset < numSamples; offset += maxBlockFrames)
        render (outputs, numOutputs, offset, std::min (numSamples - offset, maxBlockFrames));

    sampleClock.fetch_add (numSamples);
    // Must stay the last step: waiting code takes a raised count as proof that this callback has
    // finished with every pointer it loaded.
    callbackCount.fetch_add (1);
}

void DeckEngine::renderDeck (int d, int n) noexcept
{
    auto& deckRef = *decks[(size_t) d];
    auto& strip = strips[(size_t) d];

    deckRef.renderSource (deckBus, n);

    // Signal chain.
    if (deckRef.audio.clearTransitionEcho)
    {
        strip.chain.clearTransitionEcho();
        deckRef.audio.clearTransitionEcho = false;
    }
    // Each control is read once, so the chain works with fixed settings for the whole block.
    deckdsp::ChainSettings s;
    s.eqLowDb = deckRef.eqLow.load();
    s.eqMidDb = deckRef.eqMid.load();
    s.eqHighDb = deckRef.eqHigh.load();
    s.filter = deckRef.filter.load();
    s.transitionEchoPercent = deckRef.transitionEcho.load();
    s.transitionEchoBeats = deckRef.transitionEchoBeats.load();
    s.echoOn = deckRef.echoOn.load();
    s.reverbOn = deckRef.reverbOn.load();
    s.crushOn = deckRef.crushOn.load();
    s.echoAmount = deckRef.echoAmount.load();
    s.reverbAmount = deckRef.reverbAmount.load();
    s.crushAmount = deckRef.crushAmount.load();
    s.echoBeats = deckRef.echoBeats.load();
    s.bpmNow = deckRef.rate.load() * deckRef.bpm.load();

    const int mask = deckRef.audio.fxBusMask;
    // A bus that is too short or lacks a second channel is withheld, and the mask drops to 0 with
    // it, so the chain is not told to use null pointers.
    const bool fxReady = mask != 0 && deckRef.fxBus.getNumSamples() >= n && deckRef.fxBus.getNumChannels() >= 2;
    strip.chain.process (deckBus.getWritePointer (0), deckBus.getWritePointer (1),
                         fxReady ? deckRef.fxBus.getWritePointer (0) : nullptr,
                         fxReady ? deckRef.fxBus.getWritePointer (1) : nullptr,
                         n, fxReady ? mask : 0, s);

    // Insert plug-in.
    if (auto* slot = inserts[(size_t) d].load())
    {
        auto& buffer = slot->buffer;
        const int channels = buffer.getNumChannels();
        if (slot->capacityFrames == 0)
            slot->capacityFrames = buffer.getNumSamples();  // sized without prepare(): its length is its room
        // A block that does not fit skips the plug-in, and the deck's signal passes on unchanged.
        if (slot->processor != nullptr && channels >= 2 && n <= slot->capacityFrames)
        {
            // Shrinking within the allocation prepare() made only re-points the
            // channels; the plug-in sees a buffer exactly one block long.
            buffer.setSize (channels, n, false, false, true);
            buffer.copyFrom (0, 0, deckBus, 0, 0, n);
            buffer.copyFrom (1, 0, deckBus, 1, 0, n);
            // Further channels would otherwise feed the plug-in whatever the previous block left
            // there.
            for (int ch = 2; ch < channels; ++ch)
                buffer.clear (ch, 0, n);
            slot->midi.clear();
            slot->processor->processBlock (buffer, slot->midi);
            deckBus.copyFrom (0, 0, buffer, 0, 0, n);
            deckBus.copyFrom (1, 0, buffer, 1, 0, n);
        }
    }

    // Trim, cue send, fader.
    const float trim = deckRef.trim.load();
    // Skipped only when both ends are 1. Going from 1.5 back to 1 still needs this one ramp.
    if (trim != 1.0f || strip.previousTrim != 1.0f)
        applyRamp (deckBus, n, strip.previousTrim, trim);
    strip.previousTrim = trim;

    // Taken after trim but before the fader, so a deck can be heard in the headphones with its
    // fader closed.
    if (cue[(size_t) d].load() && n > 0)
    {
        cueBus.addFrom (0, 0, deckBus, 0, 0, n);
        cueBus.addFrom (1, 0, deckBus, 1, 0, n);
    }

    const float fader = deckRef.volume.load() * deckRef.crossfaderGain.load();
    applyRamp (deckBus, n, strip.previousFader, fader);
    strip.previousFader = fader;

    // Meter: peak with a decay of 0.85 per 1024 frames.
    const float peak = std::max (deckBus.getMagnitude (0, 0, n), deckBus.getMagnitude (1, 0, n));
    // The exponent makes the decay independent of block size: 512 frames give a factor of about
    // 0.92, and two such blocks give 0.85.
    strip.level = std::max (peak, strip.level * std::pow (0.85f, (float) n / 1024.0f));
    deckRef.meter.store (strip.level);

    masterBus.addFrom (0, 0, deckBus, 0, 0, n);
    masterBus.addFrom (1, 0, deckBus, 1, 0, n);
}

void DeckEngine::render (float* const* outputs, int numOutputs, int offset, int n) noexcept
{
    if (n <= 0)
        return;

    masterBus.clear (0, n);
    cueBus.clear (0, n);
    auxCueBus.clear (0, n);

    const double rate = deviceRate.load();
    // Runs for both decks before either is rendered, as each call looks at the pair.
    decks[0]->processAlignedStart (*decks[0], *decks[1], n, rate);
    decks[1]->processAlignedStart (*decks[0], *decks[1], n, rate);

    renderDeck (0, n);
    renderDeck (1, n);

    for (auto& slot : sources)
    {
        auto* source = slot.source.load();
        if (source == nullptr)
            continue;
        auxBus.clear (0, n);
        source->getNextAudioBlock (juce::AudioSourceChannelInfo (&auxBus, 0, n));
        // A flag still set after the call means the source wrote nothing, so there is nothing to
        // mix.
        if (auxBus.hasBeenCleared())
            continue;
        auto& target = slot.toCue.load() ? auxCueBus : masterBus;
        target.addFrom (0, 0, auxBus, 0, 0, n);
        target.addFrom (1, 0, auxBus, 1, 0, n);
    }

    // Recorder and tap get the master before masterGain and muting, so output volume does not
    // affect them. A full queue makes write return false; that block is lost and not counted, but
    // the audio thread does not wait.
    if (auto* writer = recorder.load())
    {
        const float* channels[2] = { masterBus.getReadPointer (0), masterBus.getReadPointer (1) };
        if (writer->write (channels, n))
            recordedFrames.fetch_add (n);
    }

    if (auto* tap = masterTap.load())
    {
        // Wraps the bus memory without copying, so the tap may use it only during the call. The
        // third block of a callback that began at 48000 is stamped 49024.
        const juce::AudioBuffer<float> view (masterBus.getArrayOfWritePointers(), 2, n);
        (*tap) (view, blockClock + offset);
    }

    const float* master[2] = { masterBus.getReadPointer (0), masterBus.getReadPointer (1) };

    int pairL = -1, pairR = -1;
    const int c = cueChannel.load();
    if (c >= 2 && c <= maxDeviceChannels - 2)
    {
        pairL = channelIndex[(size_t) c];
        pairR = channelIndex[(size_t) c + 1];
    }
    if (pairL >= 0 && pairL < numOutputs)
    {
        const float mix = cueMix.load();
        const float g = silent ? 0.0f : cueVolume.load();
        for (int k = 0; k < 2; ++k)
        {
            const int out = k == 0 ? pairL : pairR;
            if (out < 0 || out >= numOutputs || outputs[out] == nullptr)
                continue;
            const float* cueCh = cueBus.getReadPointer (k);
            const float* auxCh = auxCueBus.getReadPointer (k);
            float* dest = outputs[out] + offset;
            // With mix at 0.25 the headphones get 0.75 of the cue signal and 0.25 of the master,
            // untouched by masterGain.
            for (int i = 0; i < n; ++i)
                dest[i] = ((cueCh[i] + auxCh[i]) * (1.0f - mix) + master[k][i] * mix) * g;
        }
    }
    else
    {
        // The right index can be valid while the left is not; left set, it would make the loop
        // below skip a channel nobody has written.
        pairL = pairR = -1;
    }

    const float m = silent ? 0.0f : masterGain.load();
    for (int k = 0; k < numOutputs; ++k)
    {
        // Headphone channels are already filled. They can sit at index 0 and 1 when the device's
        // first two channels are inactive.
        if (k == pairL || k == pairR || outputs[k] == nullptr)
            continue;
        float* dest = outputs[k] + offset;
        if (numOutputs == 1)
        {
            // Averages the sides: 0.6 and 0.2 give 0.4 before gain.
            for (int i = 0; i < n; ++i)
                dest[i] = 0.5f * m * (master[0][i] + master[1][i]);
        }
        else if (k < 2)
        {
            for (int i = 0; i < n; ++i)
                dest[i] = master[k][i] * m;
        }
        else
        {
            // Outputs without a signal must still be written, as the device buffer may arrive
            // holding old data.
            juce::FloatVectorOperations::clear (dest, n);
        }
    }
}
