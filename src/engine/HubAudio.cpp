#include "engine/HubAudio.h"

#include "engine/DeckEngine.h"

namespace tesk
{

double HubAudio::deviceRateOf (DeckEngine& engine)
{
    auto* device = engine.getDeviceManager().getCurrentAudioDevice();
    const double rate = device != nullptr ? device->getCurrentSampleRate() : 0.0;
    return rate > 0.0 ? rate : 44100.0;
}

HubAudio::HubAudio (DeckEngine& e, juce::PropertiesFile& settings)
    : engine (e), liveness (std::make_shared<HubAudio*> (this))
{
    const double rate = deviceRateOf (engine);
    auto releaseLater = [&eng = engine] (std::shared_ptr<void> object) { eng.release (std::move (object)); };

    pads = std::make_shared<SoundPads> (rate, 0.8f);
    pads->releaseLater = releaseLater;
    // Called on the device thread when the device restarts: only post.
    pads->onRateChange = [weak = std::weak_ptr<HubAudio*> (liveness)] (double newRate)
    {
        juce::MessageManager::callAsync ([weak, newRate]
        {
            if (auto hub = weak.lock())
                (*hub)->rateChanged (newRate);
        });
    };
    bank = std::make_unique<SoundPadBank> (*pads, settings);

    looper = std::make_shared<Looper> (rate, [&eng = engine] { return eng.sampleClock.load(); }, releaseLater);

    engine.addSource (pads);
    engine.addSource (looper);
    engine.setMasterTap (looper->tapFunction());
}

HubAudio::~HubAudio()
{
    liveness.reset();

    // The engine keeps the tap, the looper and the pads until no callback can
    // be inside them any more, even when the device is stalled.
    engine.setMasterTap ({});
    engine.removeSource (looper.get());
    engine.removeSource (pads.get());

    looper.reset();
    bank.reset();
    pads.reset();
}

bool HubAudio::record (int bars)
{
    const auto plan = planLooperRecording (engine.deck (0), engine.deck (1), engine.getCrossfader(),
                                           deviceRateOf (engine), bars);
    return plan.has_value() && looper->arm (plan->bars, plan->startSample, plan->loopSeconds);
}

void HubAudio::padEdge (int pad, bool down)
{
    if (pad < 0 || pad >= SoundPads::numPads)
        return;
    if (down)
        pads->press (pad);
    else
        pads->release (pad);
    bank->sendChangeMessage();
}

void HubAudio::rateChanged (double rate)
{
    if (! (rate > 0.0))
        return;
    pads->sampleRate.store (rate);
    // A held pad's sound is about to be rebuilt: let it go first, and say so,
    // so the strip and the controller lights follow each release.
    for (int pad = 0; pad < SoundPads::numPads; ++pad)
    {
        if (pads->isHeld (pad))
        {
            pads->release (pad);
            bank->sendChangeMessage();
        }
    }
    for (int pad = 0; pad < SoundPads::numPads; ++pad)
        bank->apply (pad);
    bank->sendChangeMessage();
}

} // namespace tesk
