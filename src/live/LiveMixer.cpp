// The live controller's mixer: channel strips, crossfader with fader effects
// and tempo blend, and the headphone cue.

#include "live/LiveDecks.h"

#include "app/Analytics.h"
#include "engine/DeckEngine.h"
#include "library/TempoMatcher.h"
#include "live/LiveTime.h"

#include <cmath>

using namespace orvantis;

namespace
{
    /** EQ knob -1 .. 1 to dB: the left half cuts to -26 dB, the right half boosts to +6 dB. */
    float eqDb (double v)
    {
        if (v < -1.0) return -26.0f;
        if (v > 1.0)  return 6.0f;
        return (float) (v < 0.0 ? 26.0 * v : 6.0 * v);
    }

    double clamp01 (double v) { return juce::jlimit (0.0, 1.0, v); }

    /** The stem kind a fader effect acts on and its usage-statistics name. */
    struct FaderFxMode
    {
        StemKind kind;
        const char* statName;
    };

    FaderFxMode faderFxMode (int mode)
    {
        switch (mode)
        {
            case LiveDecks::bassSwap: return { StemKind::bass, "bass" };
            case LiveDecks::vocalCut: return { StemKind::vocals, "vocal" };
            default:                  return { StemKind::drums, "drums" };
        }
    }
}

void LiveDecks::applyMixer (int d)
{
    auto& s = decks[(size_t) d];
    auto& D = engine.deck (d);

    // A value a panel or controller left non-finite keeps the last good one:
    // NaN must never reach the audio thread's filters and gains.
    const std::pair<double, std::atomic<float>*> bands[] = { { s.eqHigh, &D.eqHigh }, { s.eqMid, &D.eqMid }, { s.eqLow, &D.eqLow } };
    for (const auto& [value, published] : bands)
        if (std::isfinite (value))
            published->store (eqDb (value));

    if (std::isfinite (s.filter))
        D.filter.store ((float) juce::jlimit (-1.0, 1.0, s.filter));
    if (std::isfinite (s.fader))
        D.volume.store ((float) clamp01 (s.fader));
    if (std::isfinite (s.trim))
        D.trim.store ((float) std::pow (10.0, 12.0 * juce::jlimit (-1.0, 1.0, s.trim) / 20.0));

    D.keyLockSetting = s.keyLock;
    D.keyLock.store (s.keyLock);

    publishEffects (d);
}

void LiveDecks::setCrossfader (double x)
{
    if (! std::isfinite (x))
        return;
    crossfader = x;
    engine.setCrossfader (x);
    applyFaderFX();
    applyTempoBlend();
}

void LiveDecks::applyFaderFX()
{
    if (autoMix)
        return;  // the auto-mix run sets the stem gains itself

    const double x = crossfader;
    double gainA = 1.0, gainB = 1.0;
    if (faderFX == bassSwap || faderFX == drumSwap)
    {
        // The stem changes decks between x = -0.075 and +0.075.
        const double s = clamp01 (x / 0.15 + 0.5);
        gainA = 1.0 - s;
        gainB = s;
    }
    else if (faderFX == vocalCut)
    {
        // Neither deck's vocals sound between -0.075 and +0.075.
        gainA = 1.0 - clamp01 ((x + 0.15) / 0.15 + 0.5);
        gainB = clamp01 ((x - 0.15) / 0.15 + 0.5);
    }

    for (int d = 0; d < 2; ++d)
    {
        auto& D = engine.deck (d);
        D.voiceGains.clear();
        if (faderFX != off && D.hasStems)
        {
            const auto kind = faderFxMode (faderFX).kind;
            for (auto k : D.stemKinds)
                D.voiceGains[k] = k == kind ? (d == 0 ? gainA : gainB) : 1.0;
        }
        D.applyVoiceGains();
    }
}

void LiveDecks::cycleFaderFX()
{
    faderFX = (faderFX + 1) % 4;
    savePrefs();
    applyFaderFX();
    if (faderFX != off)
    {
        juce::NamedValueSet params;
        params.set ("fx", faderFxMode (faderFX).statName);
        Analytics::event ("fader_fx", params);
    }
}

void LiveDecks::applyTempoBlend()
{
    if (! tempoBlend || autoMix)
        return;
    for (int d = 0; d < 2; ++d)
    {
        auto* t = trackOf (d);
        if (t == nullptr || ! t->bpm || ! (*t->bpm > 0.0) || ! engine.deck (d).isPlaying())
            return;
    }

    const auto tempoA = gridTempo (0);
    const auto tempoB = gridTempo (1);
    if (! tempoA || ! tempoB)
        return;
    const double A = *tempoA, B = *tempoB;

    // Fold B into A's octave so the blend never asks for double or half speed.
    double b = B;
    while (b < A / 1.5)
        b *= 2.0;
    while (b > 1.5 * A)
        b /= 2.0;

    const double t = clamp01 ((crossfader + 1.0) / 2.0);
    const double target = A + (b - A) * t;

    for (int d = 0; d < 2; ++d)
    {
        auto& s = decks[(size_t) d];
        const auto r = TempoMatcher::match (d == 0 ? A : B, target, 1000.0);
        const double pct = (r.rate - 1.0) * 100.0;

        // The range widens for the blend only; it is neither saved nor announced.
        if (s.pitchRange < std::abs (pct) - 1e-9)
            if (const auto wider = rangeFor (pct))
                s.pitchRange = *wider;

        setRate (d, r.rate);
        s.pitch = pct;
    }

    blendAlignAt = livetime::scheduled (now(), 200);
}

void LiveDecks::toggleTempoBlend()
{
    tempoBlend = ! tempoBlend;
    savePrefs();
    if (tempoBlend)
    {
        Analytics::event ("tempo_blend", {});
        applyTempoBlend();
    }
}

void LiveDecks::toggleCue (int d)
{
    if (! engine.cueRunning())
    {
        setStatus (d, juce::String::fromUTF8 ("Choose a headphone output in Settings \xe2\x86\x92 Audio"));
        return;
    }
    cueOn[(size_t) d] = ! cueOn[(size_t) d];
    engine.cue[(size_t) d].store (cueOn[(size_t) d]);
}

void LiveDecks::setCueChannel (int firstChannel)
{
    engine.cueChannel.store (firstChannel);
    if (! engine.cueRunning())
    {
        for (size_t d = 0; d < 2; ++d)
        {
            cueOn[d] = false;
            engine.cue[d].store (false);
        }
    }
    routePreview();
    savePrefs();
}

void LiveDecks::routePreview()
{
    engine.setSourceToCue (&app.preview.audioSource(), previewInHeadphones && engine.cueRunning());
}

void LiveDecks::setCueMix (double mix)
{
    if (! std::isfinite (mix))
        return;
    cueMix = clamp01 (mix);
    engine.cueMix.store ((float) cueMix);
    savePrefs();
}

void LiveDecks::setCueVolume (double volume)
{
    if (! std::isfinite (volume))
        return;
    cueVolume = clamp01 (volume);
    engine.cueVolume.store ((float) cueVolume);
    savePrefs();
}
