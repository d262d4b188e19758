#include "mix/MixRenderer.h"

#include "engine/TimeStretcher.h"
#include "engine/dsp/DeckEffects.h"
#include "engine/dsp/DeckFilter.h"
#include "engine/dsp/Delay.h"
#include "engine/dsp/Ramp.h"
#include "library/AudioLoader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>

using orvantis::AutoParam;
using orvantis::MixTimeline;
using orvantis::StemKind;

MixRenderer::StemLookup MixRenderer::stemLookup;

namespace
{
    constexpr int maxBlock = 512;
    constexpr int maxStems = 6;
    constexpr double pi = 3.14159265358979323846;

    // The largest input a single stretcher call may take: the pre-roll at the
    // fastest rate from the highest source rate, with room to spare.
    constexpr int maxStretchInput = 32768;

    // An item pushed off its lane by a later one ends with a fade this long
    // (about 12 ms at 44.1 kHz) rather than a click.
    constexpr int fadeFrames = 512;

    const std::vector<StemKind> basicStems { StemKind::vocals, StemKind::drums, StemKind::bass, StemKind::other };

    bool nearOne (float v) noexcept { return std::abs (v - 1.0f) <= 1e-6f; }

    // The echo's memory: two seconds, as the deck's transition echo.
    constexpr double echoSeconds = 2.0;
}

struct MixRenderer::Lane
{
    std::int32_t item = -1;

    juce::File file;
    std::unique_ptr<juce::AudioFormatReader> fullReader;
    bool usesStems = false;
    std::vector<orvantis::StemFile> stems;
    std::array<std::unique_ptr<juce::AudioFormatReader>, maxStems> stemReaders;

    // Stems are mixed at their gains before the stretch, as a deck mixes them,
    // so a lane stretches one stereo pair whatever its stem count. Each gain
    // follows the automation at the time its source frames will be heard.
    juce::AudioBuffer<float> stemInput { 2 * maxStems, 8192 };
    std::array<float, maxStems> inputGains {};   // the gain each stem was last mixed at
    juce::int64 playPosition = 0;                // the source frame heard at the output's position

    double sourceRate = 44100.0;
    juce::int64 readPosition = 0;
    double readCarry = 0.0;
    juce::AudioBuffer<float> input { 2, 8192 };
    orvantis::TimeStretcher stretcher;

    deckdsp::Delay echo;
    int echoDelay = 1;
    float echoLevel = 0.0f, echoCurrent = 0.0f;
    bool echoMemoryUsed = false;

    float gainLevel = 0.0f;
    float volume = 1.0f;
    float panLeft = 1.0f, panRight = 1.0f;

    deckdsp::Biquad filter;
    signed char filterMode = 0;

    deckdsp::Crusher crusher;

    juce::Reverb reverb;
    juce::AudioBuffer<float> reverbBuffer { 2, maxBlock };
    float reverbLevel = 0.0f;

    // The last frames of an item a later one pushed off the lane, faded to silence.
    juce::AudioBuffer<float> fade { 2, fadeFrames };
    int fadeLength = 0, fadeRead = 0;

    /** Reads `frames` source frames at the read position: the track into the
        input buffer, or each stem into its pair of the stem input (mono
        duplicated, silence for anything missing), for the caller to mix. */
    void read (int frames)
    {
        if (frames <= 0)
            return;

        if (input.getNumSamples() < frames)
            input.setSize (2, frames, false, false, true);
        if (usesStems && stemInput.getNumSamples() < frames)
            stemInput.setSize (2 * maxStems, frames, false, false, true);

        const auto fill = [&] (juce::AudioFormatReader* reader, juce::AudioBuffer<float>& into, int firstChannel)
        {
            float* dest[2] = { into.getWritePointer (firstChannel), into.getWritePointer (firstChannel + 1) };

            if (reader == nullptr || ! reader->read (dest, 2, readPosition, frames))
            {
                juce::FloatVectorOperations::clear (dest[0], frames);
                juce::FloatVectorOperations::clear (dest[1], frames);
            }
            else if (reader->numChannels == 1)
            {
                // JUCE's reader fills only the channels the file has.
                juce::FloatVectorOperations::copy (dest[1], dest[0], frames);
            }
        };

        if (usesStems)
        {
            for (int k = 0; k < (int) stems.size(); ++k)
                fill (stemReaders[(size_t) k].get(), stemInput, 2 * k);
        }
        else
        {
            fill (fullReader.get(), input, 0);
        }

        readPosition += frames;
    }

    const float* const* inputChannels()
    {
        inputPointers[0] = input.getWritePointer (0);
        inputPointers[1] = input.getWritePointer (1);
        return inputPointers.data();
    }

    std::array<float*, 2> inputPointers {};
};

double MixRenderer::firstBar (const MixTimeline::Item& item) noexcept
{
    return std::max (item.startBar, item.cutInBar - (item.joinedBefore ? 0.125 : 0.0));
}

double MixRenderer::lastBar (const MixTimeline::Item& item) noexcept
{
    return std::min (item.startBar + item.lengthBars, item.cutOutBar + (item.joinedAfter ? 0.125 : 0.0));
}

MixRenderer::MixRenderer (MixTimeline timelineToRender, std::map<std::string, juce::File> files, double sampleRate)
    : timeline (std::move (timelineToRender)),
      rate (sampleRate > 0 ? sampleRate : 44100.0),
      trackFiles (std::move (files))
{
    for (int l = 0; l < 2; ++l)
    {
        auto lane = std::make_unique<Lane>();
        lane->stretcher.configure (2, rate, maxStretchInput);

        lane->echo.prepare (rate, deckdsp::TransitionEcho::dampingHz);
        lane->crusher.prepare (rate);

        // Only the wet signal: the automation mixes it with the dry block.
        lane->reverb.setSampleRate (rate);
        lane->reverb.setParameters (deckdsp::DeckReverb::parameters());

        lanes.push_back (std::move (lane));
    }

    if (stemLookup)
        for (const auto& [key, file] : trackFiles)
            if (auto found = stemLookup (file))
                stemFiles[key] = std::move (*found);

    const double originSeconds = timeline.seconds (timeline.originBar);
    for (const auto& item : timeline.items)
    {
        const double first = firstBar (item);
        startTimes.push_back (timeline.seconds (std::max (timeline.originBar, first)) - originSeconds);
        firstBars.push_back (first);
        lastBars.push_back (lastBar (item));
    }
}

MixRenderer::~MixRenderer() = default;

std::array<MixRenderer::LaneStatus, 2> MixRenderer::status() const
{
    const juce::SpinLock::ScopedLockType lock (statusLock);
    return laneStatus;
}

double MixRenderer::fullMixGain (const MixTimeline& timeline, int item, double bar,
                                 const std::vector<StemKind>& kinds)
{
    const auto& list = kinds.empty() ? basicStems : kinds;
    double sum = 0.0;
    for (auto kind : list)
        sum += timeline.gain (item, kind, bar);
    return sum / (double) list.size();
}

int MixRenderer::render (juce::AudioBuffer<float>& buffer, int startSample, int sampleCount)
{
    sampleCount = std::min (sampleCount, buffer.getNumSamples() - startSample);

    if (sampleCount < 1 || startSample < 0 || buffer.getNumChannels() < 2)
        return 0;

    const double end = timeline.seconds (timeline.totalBars()) + tailSeconds;
    int produced = 0;
    blockStatus = { LaneStatus {}, LaneStatus {} };

    while (produced < sampleCount && positionSeconds < end)
    {
        // An item's start always falls on a block boundary, so its lane is
        // assigned with the read position of its very first frame.
        int n = std::min (sampleCount - produced, maxBlock);
        for (double s : startTimes)
        {
            const auto k = std::llround ((s - positionSeconds) * rate);
            if (k > 0 && k < n)
                n = (int) k;
        }

        const double bar = timeline.bar (positionSeconds);

        // A lane never goes back to an earlier item: when items k and k + 2 (same
        // lane) both sound, as round a short middle entry, the later one keeps the
        // lane and the earlier one fades out, instead of the two taking turns
        // (reopened and restarted from silence every block).
        for (int i = 0; i < (int) timeline.items.size(); ++i)
        {
            const int laneIndex = juce::jlimit (0, 1, (int) timeline.items[(size_t) i].lane);
            auto& lane = *lanes[(size_t) laneIndex];

            if (firstBars[(size_t) i] <= bar && bar < lastBars[(size_t) i] && lane.item < i)
            {
                if (lane.item >= 0 && bar < lastBars[(size_t) lane.item])
                    fadeOut (lane, bar);
                assign (lane, i, bar);
            }
        }

        for (auto& lane : lanes)
            if (lane->item >= 0 && lastBars[(size_t) lane->item] <= bar)
                lane->item = -1;

        auto* outLeft = buffer.getWritePointer (0, startSample + produced);
        auto* outRight = buffer.getWritePointer (1, startSample + produced);
        juce::FloatVectorOperations::clear (outLeft, n);
        juce::FloatVectorOperations::clear (outRight, n);

        for (size_t l = 0; l < lanes.size(); ++l)
        {
            work.clear (0, n);
            processLane (*lanes[l], bar, n);
            juce::FloatVectorOperations::add (outLeft, work.getReadPointer (0), n);
            juce::FloatVectorOperations::add (outRight, work.getReadPointer (1), n);

            auto& lane = *lanes[l];
            if (lane.fadeRead < lane.fadeLength)
            {
                const int m = std::min (n, lane.fadeLength - lane.fadeRead);
                juce::FloatVectorOperations::add (outLeft, lane.fade.getReadPointer (0, lane.fadeRead), m);
                juce::FloatVectorOperations::add (outRight, lane.fade.getReadPointer (1, lane.fadeRead), m);
                lane.fadeRead += m;
            }
            LaneStatus s;
            s.item = lane.item;
            s.echo = lane.echoLevel;

            if (lane.item >= 0)
            {
                s.rate = timeline.rate (lane.item, bar);
                s.gain = lane.gainLevel;
                s.source = (double) lane.readPosition / lane.sourceRate;
            }

            blockStatus[l] = s;
        }

        positionSeconds += n / rate;
        produced += n;
    }

    {
        const juce::SpinLock::ScopedLockType lock (statusLock);
        laneStatus = blockStatus;
    }

    return produced;
}

void MixRenderer::fadeOut (Lane& lane, double bar)
{
    work.clear (0, fadeFrames);
    processLane (lane, bar, fadeFrames);
    for (int c = 0; c < 2; ++c)
    {
        lane.fade.copyFrom (c, 0, work, c, 0, fadeFrames);
        deckdsp::ramp (lane.fade.getWritePointer (c), fadeFrames, 1.0f, 0.0f);
    }
    lane.fadeLength = fadeFrames;
    lane.fadeRead = 0;
}

void MixRenderer::assign (Lane& lane, int index, double bar)
{
    const auto& item = timeline.items[(size_t) index];

    lane.item = index;
    lane.echoLevel = 0.0f; // the tail of the previous item's echo ramps out from where it was
    lane.gainLevel = 0.0f;
    lane.volume = (float) timeline.param (index, AutoParam::volume, bar);
    lane.panLeft = lane.panRight = 1.0f;
    lane.filterMode = 0;
    lane.filter.clearState();
    lane.reverb.reset();
    lane.reverbLevel = 0.0f;
    lane.readCarry = 0.0;

    const auto fileIt = trackFiles.find (item.entryId);
    const juce::File file = fileIt != trackFiles.end() ? fileIt->second : juce::File();
    const auto stemIt = stemFiles.find (item.entryId);


    if (stemIt != stemFiles.end())
    {
        lane.usesStems = true;

        const auto& found = stemIt->second;
        const size_t count = std::min (found.size(), (size_t) maxStems);

        if (lane.stems.size() != count || ! std::equal (lane.stems.begin(), lane.stems.end(), found.begin()))
        {
            lane.stems.assign (found.begin(), found.begin() + (std::ptrdiff_t) count);

            for (size_t k = 0; k < (size_t) maxStems; ++k)
            {
                lane.stemReaders[k].reset();
                if (k < count)
                    lane.stemReaders[k] = orvantis::AudioLoader::createReaderFor (lane.stems[k].file);
            }
        }

        auto* first = lane.stemReaders[0].get();
        lane.sourceRate = first != nullptr && first->sampleRate > 0 ? first->sampleRate : rate;
        lane.file = juce::File(); // a later full-track item reopens its reader
    }
    else
    {
        lane.usesStems = false;
        lane.stems.clear();
        for (auto& r : lane.stemReaders)
            r.reset();

        if (lane.file != file || lane.fullReader == nullptr)
        {
            lane.fullReader.reset();
            lane.fullReader = orvantis::AudioLoader::createReaderFor (file);
            lane.file = file;
        }

        lane.sourceRate = lane.fullReader != nullptr && lane.fullReader->sampleRate > 0 ? lane.fullReader->sampleRate : rate;
    }

    lane.readPosition = std::llround (((bar - item.anchorBar) * 4.0 * 60.0 / item.trackBPM + item.anchorTime)
                                      * lane.sourceRate);
    lane.playPosition = lane.readPosition;

    const double factor = timeline.rate (index, bar) * lane.sourceRate / rate;
    lane.stretcher.reset();
    lane.stretcher.setTransposition (lane.sourceRate / rate); // the source's pitch at any output rate

    const int k = std::min (lane.stretcher.seekLength (factor), maxStretchInput);
    lane.read (k);
    if (lane.usesStems)
        mixStems (lane, index, k, true);
    lane.stretcher.prime (lane.inputChannels(), k, factor);
}

void MixRenderer::mixStems (Lane& lane, int index, int frames, bool fromStart)
{
    if (frames <= 0)
        return;

    // The frames just read end at the read position; each is heard when the
    // output reaches it, the stretcher's look-ahead after the frame heard now.
    const juce::int64 first = lane.readPosition - frames;
    const double framesPerSecond = std::max (1.0, timeline.rate (index, timeline.bar (positionSeconds)) * lane.sourceRate);
    const auto barOf = [&] (juce::int64 frame)
    {
        return timeline.bar (positionSeconds + (double) (frame - lane.playPosition) / framesPerSecond);
    };

    // A lane's start ramps every stem up from silence over its first piece, as
    // a whole track's gain ramps up over its first block: no click on entry.
    const int count = (int) lane.stems.size();
    if (fromStart)
        lane.inputGains.fill (0.0f);

    float* left = lane.input.getWritePointer (0);
    float* right = lane.input.getWritePointer (1);
    juce::FloatVectorOperations::clear (left, frames);
    juce::FloatVectorOperations::clear (right, frames);

    // In pieces of at most a block, each gain ramping from where it was to its
    // value at the piece's last frame.
    for (int start = 0; start < frames; start += maxBlock)
    {
        const int n = std::min (maxBlock, frames - start);
        const double bar = barOf (first + start + n - 1);

        for (int k = 0; k < count; ++k)
        {
            const float g = (float) timeline.gain (index, lane.stems[(size_t) k].kind, bar);
            const float prev = lane.inputGains[(size_t) k];
            lane.inputGains[(size_t) k] = g;

            if (g == 0.0f && prev == 0.0f)
                continue;

            const float* srcL = lane.stemInput.getReadPointer (2 * k, start);
            const float* srcR = lane.stemInput.getReadPointer (2 * k + 1, start);

            if (g == prev)
            {
                juce::FloatVectorOperations::addWithMultiply (left + start, srcL, g, n);
                juce::FloatVectorOperations::addWithMultiply (right + start, srcR, g, n);
            }
            else
            {
                deckdsp::addRamped (left + start, srcL, n, prev, g);
                deckdsp::addRamped (right + start, srcR, n, prev, g);
            }
        }
    }
}

void MixRenderer::processLane (Lane& lane, double bar, int n)
{
    float* left = work.getWritePointer (0);
    float* right = work.getWritePointer (1);

    if (lane.item < 0)
    {
        // An idle lane only lets its last item's echo ring out.
        if (lane.echoLevel > 0.0f || lane.echoCurrent > 0.0f)
            runEcho (lane, left, right, n);
        return;
    }

    const int index = lane.item;
    const double playbackRate = timeline.rate (index, bar);

    // 1. Source frames for this block; the carry keeps the long-run count exact.
    //    Stems are mixed at their gains here, before the stretch.
    const double x = playbackRate * n * lane.sourceRate / rate + lane.readCarry;
    const int m = (int) x;
    lane.readCarry = x - m;
    lane.read (m);
    if (lane.usesStems)
        mixStems (lane, index, m, false);
    lane.playPosition += m;

    // 2. Stretch to exactly n frames, the engine held at the block's rate rather
    //    than at this block's dithered frame count.
    lane.stretcher.setPlaybackRate (playbackRate * lane.sourceRate / rate);
    float* out[2] = { left, right };
    lane.stretcher.process (lane.inputChannels(), m, out, n);

    // 3. The lane's gain: its stems' (already mixed in), or the full mix's.
    if (lane.usesStems)
    {
        float sum = 0.0f;
        const int count = (int) lane.stems.size();
        for (int k = 0; k < count; ++k)
            sum += (float) timeline.gain (index, lane.stems[(size_t) k].kind, bar);
        lane.gainLevel = count > 0 ? sum / (float) count : 0.0f;
    }
    else
    {
        const float g = (float) fullMixGain (timeline, index, bar, basicStems);

        if (g == lane.gainLevel)
        {
            if (g != 1.0f)
            {
                juce::FloatVectorOperations::multiply (left, g, n);
                juce::FloatVectorOperations::multiply (right, g, n);
            }
        }
        else
        {
            deckdsp::ramp (left, n, lane.gainLevel, g);
            deckdsp::ramp (right, n, lane.gainLevel, g);
        }

        lane.gainLevel = g;
    }

    // 4. Volume, filter, crush, reverb.
    applyAutomation (lane, index, bar, left, right, n);

    // 5. Echo, with the echo-out transition's floor on the outgoing item.
    float e = 0.6f * (float) timeline.param (index, AutoParam::echo, bar);
    if (index < (int) timeline.regions.size())
    {
        const auto& region = timeline.regions[(size_t) index];
        if (region.spec.preset == orvantis::TransitionPreset::echoOut && bar >= region.startBar)
            e = std::max (e, 0.45f);
    }

    lane.echoLevel = e > 0.0f ? e : 0.0f;

    const auto memoryLength = (long) (echoSeconds * rate);
    const long d = std::lround (45.0 / timeline.tempo (bar) * rate); // three quarters of a beat
    lane.echoDelay = d > 0 ? (int) std::min (d, memoryLength - 1) : 1;

    runEcho (lane, left, right, n);

    // 6. Equal-power pan; the centre leaves both channels alone.
    const double p = timeline.param (index, AutoParam::pan, bar);
    const double a = (p + 1.0) * pi / 4.0;
    const float gL = (float) std::min (1.0, std::sqrt (2.0) * std::cos (a));
    const float gR = (float) std::min (1.0, std::sqrt (2.0) * std::sin (a));

    if (! (nearOne (gL) && nearOne (gR) && nearOne (lane.panLeft) && nearOne (lane.panRight)))
    {
        deckdsp::ramp (left, n, lane.panLeft, gL);
        deckdsp::ramp (right, n, lane.panRight, gR);
    }

    lane.panLeft = gL;
    lane.panRight = gR;
}

void MixRenderer::runEcho (Lane& lane, float* left, float* right, int n) noexcept
{
    if (lane.echoLevel <= 0.0f && lane.echoCurrent <= 0.0f)
    {
        // Inactive: costs nothing. Forget what the memory held, so an echo started
        // later does not replay a fragment of a long-gone one.
        if (lane.echoMemoryUsed)
        {
            lane.echo.clear();
            lane.echoMemoryUsed = false;
        }
        return;
    }

    lane.echoMemoryUsed = true;

    // The delay follows the tempo block by block, without the deck's glide.
    lane.echo.targetDelay = lane.echo.currentDelay = lane.echoDelay;
    lane.echo.process (left, right, n, lane.echoCurrent, lane.echoLevel, deckdsp::TransitionEcho::feedback);
    lane.echoCurrent = lane.echoLevel;
}

void MixRenderer::applyAutomation (Lane& lane, int index, double bar, float* left, float* right, int n) noexcept
{
    // Volume.
    const float v = (float) timeline.param (index, AutoParam::volume, bar);
    if (! (nearOne (v) && nearOne (lane.volume)))
    {
        deckdsp::ramp (left, n, lane.volume, v);
        deckdsp::ramp (right, n, lane.volume, v);
    }
    lane.volume = v;

    // Filter: the deck's one knob, low-pass to the left of centre, high-pass to
    // the right, without the deck's cutoff glide (automation moves smoothly).
    const double f = timeline.param (index, AutoParam::filter, bar);
    if (std::abs (f) < 0.02)
    {
        if (lane.filterMode != 0)
        {
            lane.filterMode = 0;
            lane.filter.clearState();
        }
    }
    else
    {
        const signed char mode = f < 0 ? -1 : 1;
        if (mode != lane.filterMode)
        {
            lane.filterMode = mode;
            lane.filter.clearState();
        }

        deckdsp::DeckFilter::setCoefficients (lane.filter, mode < 0, deckdsp::DeckFilter::targetCutoffHz (f), rate);

        for (int j = 0; j < n; ++j)
        {
            left[j] = (float) lane.filter.process (0, (double) left[j]);
            right[j] = (float) lane.filter.process (1, (double) right[j]);
        }
    }

    // Crush: the lane's automation is the crushed share of the output.
    const double k = timeline.param (index, AutoParam::crush, bar);
    if ((float) k > 0.001f)
        lane.crusher.process (left, right, n, (float) k);

    // Reverb: the wet signal of a copy, cross-faded in.
    const float r = 0.7f * (float) timeline.param (index, AutoParam::reverb, bar);
    if (r > 0.001f || lane.reverbLevel > 0.001f)
    {
        if (lane.reverbBuffer.getNumSamples() < n)
            lane.reverbBuffer.setSize (2, n, false, false, true);

        auto* wetL = lane.reverbBuffer.getWritePointer (0);
        auto* wetR = lane.reverbBuffer.getWritePointer (1);
        juce::FloatVectorOperations::copy (wetL, left, n);
        juce::FloatVectorOperations::copy (wetR, right, n);
        lane.reverb.processStereo (wetL, wetR, n);

        deckdsp::crossfade (left, right, wetL, wetR, n, lane.reverbLevel, r);
        lane.reverbLevel = r;

        if (r <= 0.001f)
            lane.reverb.reset(); // faded out: drop the tail
    }
}
