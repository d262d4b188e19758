/*
 * Carries a mix from the renderer through the limiter and a FIFO to the audio callback, and tracks
 * the position heard. run() renders a block, limits it and writes it to the FIFO;
 * Output::getNextAudioBlock() drains the FIFO and counts the frames it hands over, from which
 * position() is derived. start() goes through stopRenderThread() first, because the renderer and
 * limiter may be replaced or prepared again only once the render thread has left. The end follows
 * the audio: run() sets renderDone after its last write, and the callback turns that into ended
 * once the FIFO is empty.
 */
#include "mix/MixPlayer.h"

#include "engine/DeckEngine.h"

#include <cmath>
#include <cstdio>

//==============================================================================
void MixPlayer::Limiter::prepare (double sampleRate)
{
    ceilingGain = 0.8912509f; // -1 dBFS
    lookAhead = std::max (1, (int) std::lround (sampleRate * 0.0015));
    delayLength = lookAhead + 1;
    delayLeft.assign ((size_t) delayLength, 0.0f);
    delayRight.assign ((size_t) delayLength, 0.0f);
    // The window spans lookAhead + 2 frames, and a new entry goes in before the expired one is
    // dropped, so lookAhead + 3 slots can be in use for a moment: 69 at 44.1 kHz, where lookAhead
    // is 66.
    ringFrames.assign ((size_t) lookAhead + 3, 0);
    ringGains.assign ((size_t) lookAhead + 3, 1.0f);
    // Leaves exp (-5), about 0.7 %, of the gap to a lower gain after lookAhead frames.
    attack = 1.0f - std::exp (-5.0f / (float) lookAhead);
    release = (float) (1.0 - std::exp (-1.0 / (0.12 * sampleRate)));
    envelope = blockMinimum = 1.0f;
    delayIndex = head = tail = count = 0;
    frameCounter = 0;
}

void MixPlayer::Limiter::process (float* left, float* right, int numFrames) noexcept
{
    if (delayLength == 0)
        return;

    const int ringSize = (int) ringGains.size();

    for (int i = 0; i < numFrames; ++i)
    {
        const float xl = left[i], xr = right[i];
        const float peak = std::max (std::abs (xl), std::abs (xr));
        const float target = peak > ceilingGain ? ceilingGain / peak : 1.0f;

        // A queue of the window's targets in increasing order from head to tail:
        // its head is the smallest gain any frame in the look-ahead needs.
        while (count > 0)
        {
            const int last = (tail - 1 + ringSize) % ringSize;
            // Equal targets are removed too: the newer entry asks for the same gain and stays in
            // the window longer.
            if (ringGains[(size_t) last] < target)
                break;
            tail = last;
            --count;
        }

        ringFrames[(size_t) tail] = frameCounter;
        ringGains[(size_t) tail] = target;
        tail = (tail + 1) % ringSize;
        ++count;

        // An entry must last until its own sample leaves the delay. With a delay of 67, the target
        // of frame 100 still counts at frame 167, when that sample is output, and goes at 168.
        while (count > 0 && ringFrames[(size_t) head] < frameCounter - delayLength)
        {
            head = (head + 1) % ringSize;
            --count;
        }

        const float wanted = ringGains[(size_t) head];
        envelope += (wanted - envelope) * (wanted < envelope ? attack : release);
        blockMinimum = std::min (blockMinimum, envelope);

        // The envelope only approaches its target, so the clamp takes the remainder: a peak of 2.0
        // needs a gain of 0.4456, the envelope gets from 1 to about 0.4488, and 0.898 is cut to
        // 0.891.
        left[i] = juce::jlimit (-ceilingGain, ceilingGain, delayLeft[(size_t) delayIndex] * envelope);
        right[i] = juce::jlimit (-ceilingGain, ceilingGain, delayRight[(size_t) delayIndex] * envelope);
        delayLeft[(size_t) delayIndex] = xl;
        delayRight[(size_t) delayIndex] = xr;
        delayIndex = (delayIndex + 1) % delayLength;
        ++frameCounter;
    }
}

float MixPlayer::Limiter::takeBlockMinimum() noexcept
{
    const float m = blockMinimum;
    blockMinimum = 1.0f;
    return m;
}

//==============================================================================
MixPlayer::MixPlayer (DeckEngine& engineToUse)
    : juce::Thread ("Orvantis mix render"),
      engine (engineToUse),
      output (std::make_shared<Output>())
{
    engine.addSource (output);
}

MixPlayer::~MixPlayer()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (! stopRenderThread())
    {
        // Last resort at teardown: JUCE cancels the thread. It may still be inside
        // the renderer until it reaches a cancellation point, so the renderer is
        // left allocated rather than freed under it.
        stopThread (stopTimeoutMs);
        [[maybe_unused]] auto* abandoned = renderer.release();
    }
    engine.removeSource (output.get());
}

bool MixPlayer::stopRenderThread()
{
    output->playing = false;

    // Not stopThread: past its time-out JUCE cancels the thread and forgets it,
    // although it may still be rendering, and a later start would run a second
    // thread over the same renderer. A thread that is late is left to finish its
    // step and leave on its own; until then nothing it uses is touched.
    signalThreadShouldExit();
    // Cuts short the wait in run(), so a thread idling on a full FIFO sees the exit request at
    // once.
    notify();
    if (waitForThreadToExit (stopTimeoutMs))
        return true;

    std::fputs ("[mix] render thread did not stop\n", stderr);
    std::fflush (stderr);
    return false;
}

void MixPlayer::Output::prepareToPlay (int, double sampleRate)
{
    deviceRate = sampleRate;
}

bool MixPlayer::start (const orvantis::MixTimeline& timeline, const std::map<std::string, juce::File>& trackFiles,
                       double seconds)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (! stopRenderThread())
        return false;

    auto& out = *output;

    double rate = 44100.0;
    if (auto* device = engine.getDeviceManager().getCurrentAudioDevice())
    {
        rate = device->getCurrentSampleRate();
        // A device that reports no rate falls back on the one last given to prepareToPlay.
        if (rate <= 0)
            rate = out.deviceRate.load();
    }
    renderRate = rate;

    {
        const juce::SpinLock::ScopedLockType lock (out.audioLock);
        out.fifo.reset();
        out.framesDelivered = 0;
    }

    startPosition = seconds > 0.0 ? seconds : 0.0;  // also for NaN
    renderer = std::make_unique<MixRenderer> (timeline, trackFiles, renderRate);
    renderer->setPosition (startPosition);

    limiter.prepare (renderRate);

    // Both flags are cleared before playing is set: a callback that found the FIFO empty and
    // renderDone left over from the previous mix would end the new one immediately.
    out.renderDone = false;
    out.ended = false;
    out.playing = true;
    startThread (juce::Thread::Priority::high);
    return true;
}

bool MixPlayer::pause()
{
    JUCE_ASSERT_MESSAGE_THREAD

    const bool stopped = stopRenderThread();
    // Moves the delivered frames into the start position and zeroes the count, so position() does
    // not add them twice: from 10 s, 88,200 frames at 44.1 kHz give 12 s.
    startPosition += (double) output->framesDelivered.load() / renderRate;
    output->framesDelivered = 0;
    return stopped;
}

double MixPlayer::position() const noexcept
{
    return startPosition + (double) output->framesDelivered.load() / renderRate;
}

std::array<MixRenderer::LaneStatus, 2> MixPlayer::laneStatus() const
{
    if (renderer == nullptr)
        return {};
    return renderer->status();
}

void MixPlayer::Output::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    // Silence comes first, so the early returns and a FIFO that runs short need no filling of
    // their own.
    info.clearActiveBufferRegion();

    if (! playing.load() || info.buffer == nullptr)
        return;

    // A start resetting the FIFO holds the lock for a moment: play silence then.
    const juce::SpinLock::ScopedTryLockType lock (audioLock);
    if (! lock.isLocked())
        return;

    const int wanted = info.numSamples;
    const int n = std::min (fifo.getNumReady(), wanted);
    const int outChannels = info.buffer->getNumChannels();

    if (n > 0)
    {
        // The read index advances when this scope object is destroyed at the end of the block,
        // after the copies; the ready count tested below already excludes these frames.
        const auto scope = fifo.read (n);
        const auto copy = [&] (int fifoStart, int count, int offset)
        {
            if (count <= 0)
                return;
            for (int c = 0; c < std::min (outChannels, 2); ++c)
                juce::FloatVectorOperations::copy (info.buffer->getWritePointer (c, info.startSample + offset),
                                                   fifoChannels[(size_t) c] + fifoStart, count);
        };
        // A read across the end of the ring comes in two parts: 512 frames from index 65,400 are
        // 136 there and 376 from index 0.
        copy (scope.startIndex1, scope.blockSize1, 0);
        copy (scope.startIndex2, scope.blockSize2, scope.blockSize1);
        framesDelivered += n;
    }

    // The ready count is taken again after renderDone, since the last frames may have arrived
    // after n was computed. A short read without renderDone is just an underrun, and playback goes
    // on.
    if (n < wanted && renderDone.load() && fifo.getNumReady() == 0)
    {
        ended = true;
        playing = false;
    }
}

bool MixPlayer::writeToFifo (const juce::AudioBuffer<float>& block, int numFrames)
{
    auto& fifo = output->fifo;
    if (fifo.getFreeSpace() < numFrames)
        return false;

    const auto scope = fifo.write (numFrames);
    for (int c = 0; c < 2; ++c)
    {
        auto* ring = output->fifoChannels[(size_t) c];
        const auto* from = block.getReadPointer (c);
        if (scope.blockSize1 > 0)
            juce::FloatVectorOperations::copy (ring + scope.startIndex1, from, scope.blockSize1);
        if (scope.blockSize2 > 0)
            juce::FloatVectorOperations::copy (ring + scope.startIndex2, from + scope.blockSize1, scope.blockSize2);
    }
    return true;
}

void MixPlayer::publishMinimum (float blockMinimum) noexcept
{
    float current = minimumGain.load();
    // A failed exchange reloads current, so a concurrent takeMinimumGain() is respected: if it
    // swaps 0.8 for 1 while 0.6 is being published, the retry compares with 1 and stores 0.6.
    while (blockMinimum < current && ! minimumGain.compare_exchange_weak (current, blockMinimum)) {}
}

void MixPlayer::run()
{
    juce::AudioBuffer<float> block (2, renderBlockFrames);

    auto& fifo = output->fifo;

    while (! threadShouldExit())
    {
        // Rendering advances the renderer, so a block without room would be lost. Only this thread
        // fills the FIFO, so space found here cannot shrink before the write.
        if (fifo.getFreeSpace() < renderBlockFrames)
        {
            wait (5);
            continue;
        }

        if (renderStepHook)
            renderStepHook();

        const int m = renderer->render (block, 0, renderBlockFrames);

        if (m > 0)
        {
            limiter.process (block.getWritePointer (0), block.getWritePointer (1), m);
            writeToFifo (block, m);
            publishMinimum (limiter.takeBlockMinimum());
            continue;
        }

        // The mix and its tail are over: push the limiter's delayed frames out.
        const int flush = limiter.lookAheadFrames() + 1;
        if (fifo.getFreeSpace() < flush)
        {
            wait (5);
            continue;
        }

        // Silence as long as the delay line pushes out exactly the frames it still holds.
        block.clear (0, flush);
        limiter.process (block.getWritePointer (0), block.getWritePointer (1), flush);
        writeToFifo (block, flush);
        publishMinimum (limiter.takeBlockMinimum());
        // Set after the final write, so a callback that sees it can trust an empty FIFO to mean
        // the end. Leaving through the exit request skips it, and a stop is not reported as an
        // end.
        output->renderDone = true;
        return;
    }
}
