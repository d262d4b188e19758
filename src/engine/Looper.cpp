/*
 * Turns a stretch of the master output into a loop placed by engine sample position, not by a read
 * cursor. arm() allocates a capture and publishes it to the tap, the tap fills it block by block,
 * a later update() moves its samples into the loop, and getNextAudioBlock() mixes that in at
 * `renderPos`. Pointers the audio thread can load are swapped first, and only then do the old
 * owners go to `releaseLater`.
 */
#include "engine/Looper.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <utility>

namespace tesk
{

Looper::Looper (double rate, Clock clockFunction, ReleaseLater release)
    : clock (std::move (clockFunction)),
      releaseLater (std::move (release)),
      sampleRate (rate > 0.0 ? rate : 44100.0)
{
}

Looper::~Looper() = default;

//==============================================================================
bool Looper::arm (int newBars, juce::int64 start, double seconds)
{
    const double lengthSamples = seconds * sampleRate.load();
    // Keeps the rounding and the int cast below in range. A length of zero passes here and is
    // raised to one sample.
    if (! std::isfinite (lengthSamples) || lengthSamples >= (double) std::numeric_limits<int>::max())
        return false;

    // Everything that can fail happens on this local capture before a member changes, so a false
    // return leaves a running loop playing.
    auto fresh = std::make_unique<Capture>();
    fresh->startSample = start;
    fresh->length = (int) std::max<long long> (1, std::llround (lengthSamples));
    try
    {
        fresh->buffer.setSize (2, fresh->length);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    fresh->buffer.clear();

    playing.exchange (nullptr);
    bars = newBars;
    startSample = start;
    loopSeconds = seconds;

    // The target has to change before `previous` is given up; in the other order a block could
    // still pick up the old capture after its release.
    tapTarget.exchange (fresh.get());
    if (removeTap)
        removeTap();

    auto previous = std::exchange (capture, std::move (fresh));
    if (previous != nullptr)
    {
        if (releaseLater)
            releaseLater (std::shared_ptr<void> (std::move (previous)));
        // Without a release hook no device runs, so nothing reads `previous`.
    }
    state = State::armed;
    return true;
}

void Looper::update()
{
    if (state == State::armed)
    {
        // Without a clock the time counts as 0, so only a start sample of 0 or less has been
        // reached.
        if (clock ? clock() >= startSample : startSample < 1)
            state = State::recording;
    }

    // Armed is accepted too, because the tap decides completion, not `state`. The acquire load
    // pairs with the release store in tap(), which makes the samples readable here.
    if ((state != State::armed && state != State::recording) || capture == nullptr
        || ! capture->complete.load (std::memory_order_acquire))
        return;

    tapTarget.exchange (nullptr);
    if (removeTap)
        removeTap();

    // The tap only reads `complete` of a complete capture, never its samples,
    // so the buffer can move now; the record itself waits for the late release.
    auto recorded = std::make_shared<juce::AudioBuffer<float>> (std::move (capture->buffer));
    // Stored before `playing`, so a callback that sees the new pointer also finds its phase
    // origin. The loop restarts where capturing ended: 88200 samples captured from 1000 give
    // 89200, and a block at 89600 then begins at loop index 400.
    loopStart.store (capture->endSample.load (std::memory_order_acquire));
    playing.exchange (recorded.get());
    state = State::playing;

    // The previous loop has not been played since the recording was armed.
    auto previousLoop = std::exchange (loop, std::move (recorded));
    auto finished = std::move (capture);
    if (releaseLater)
        releaseLater (std::make_shared<std::pair<std::shared_ptr<juce::AudioBuffer<float>>, std::unique_ptr<Capture>>> (
            std::move (previousLoop), std::move (finished)));
}

void Looper::stop()
{
    if (state != State::playing)
        return;
    playing.exchange (nullptr);
    state = State::stopped;
}

void Looper::resume()
{
    if (state != State::stopped || loop == nullptr)
        return;
    // stop() left `loopStart` alone, so the phase has moved on during the pause as if the loop had
    // kept playing.
    playing.exchange (loop.get());
    state = State::playing;
}

void Looper::clear()
{
    tapTarget.exchange (nullptr);
    if (removeTap)
        removeTap();
    playing.exchange (nullptr);

    auto oldLoop = std::move (loop);
    auto oldCapture = std::move (capture);
    if (releaseLater && (oldLoop != nullptr || oldCapture != nullptr))
        releaseLater (std::make_shared<std::pair<std::shared_ptr<juce::AudioBuffer<float>>, std::unique_ptr<Capture>>> (
            std::move (oldLoop), std::move (oldCapture)));

    loopSeconds = 0.0;
    state = State::idle;
}

double Looper::progress() const
{
    switch (state)
    {
        case State::armed:
        case State::recording:
            // A full capture still waiting for update() reports 0, not 1.
            if (capture == nullptr || capture->complete.load (std::memory_order_acquire))
                return 0.0;
            return (double) capture->written.load() / (double) std::max (1, capture->length);

        case State::playing:
        {
            const auto len = loop != nullptr ? (juce::int64) loop->getNumSamples() : 0;
            const auto since = (clock ? clock() : 0) - loopStart.load();
            if (len <= 0 || since <= 0)
                return 0.0;
            return (double) (since % len) / (double) len;
        }

        case State::idle:
        case State::stopped:
            break;
    }
    return 0.0;
}

void Looper::setLevel (float newLevel) noexcept
{
    // NaN compares false with both limits and would slip through the clamp, so non-finite levels
    // become silence.
    level.store (std::isfinite (newLevel) ? juce::jlimit (0.0f, 1.0f, newLevel) : 0.0f);
}

std::function<void (const juce::AudioBuffer<float>&, juce::int64)> Looper::tapFunction()
{
    // The function holds a plain `this`, so the looper must outlive its use as a tap.
    return [this] (const juce::AudioBuffer<float>& block, juce::int64 pos) { tap (block, pos); };
}

//==============================================================================
void Looper::prepareToPlay (int, double rate)
{
    // Only a later arm() uses the new rate; an existing capture or loop keeps its sample count.
    if (rate > 0.0)
        sampleRate.store (rate);
}

void Looper::tap (const juce::AudioBuffer<float>& block, juce::int64 pos) noexcept
{
    const int n = block.getNumSamples();
    auto* c = tapTarget.load();
    if (c != nullptr && ! c->complete.load (std::memory_order_relaxed) && n > 0 && block.getNumChannels() > 0)
    {
        const int d = c->written.load (std::memory_order_relaxed);
        int offset = 0;
        int available = n;
        // Only the first copy is aligned to the start sample. With a start of 1000, a block of 512
        // at 800 skips 200 samples and yields 312, while one at 488 yields none. The distance is
        // compared before the cast, so a start far ahead cannot overflow the int.
        if (d <= 0 && pos < c->startSample)
        {
            if (c->startSample - pos >= n)
                available = 0;
            else
            {
                offset = (int) (c->startSample - pos);
                available = n - offset;
            }
        }

        const int t = std::min (available, c->length - d);
        if (t > 0)
        {
            const int right = block.getNumChannels() > 1 ? 1 : 0;
            c->buffer.copyFrom (0, d, block, 0, offset, t);
            c->buffer.copyFrom (1, d, block, right, offset, t);
            c->written.store (d + t, std::memory_order_release);
            if (d + t >= c->length)
            {
                // Taken from the block's real position, so the loop phase stays right even if
                // capturing began after `startSample`.
                c->endSample.store (pos + offset + t, std::memory_order_relaxed);
                c->complete.store (true, std::memory_order_release);  // last: it publishes the rest
            }
        }
    }
    // Done with or without a capture, since the source places the loop by this position.
    renderPos = pos + n;
}

void Looper::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    const int n = info.numSamples;
    auto* p = playing.load();
    float target = 0.0f;

    if (p != nullptr)
    {
        target = level.load();
        const auto pos = renderPos;
        // Until a first tap call has set the position the loop cannot be placed. The gain is taken
        // as reached, so the first audible block does not ramp up.
        if (pos < 0)
        {
            lastPlaying = p;
            lastGain = target;
            return;
        }
        renderPos = pos + n;
        if (target != 0.0f || lastGain != 0.0f)
            renderLoop (*p, info, pos, target);
    }
    else
    {
        const auto pos = renderPos;
        const auto* q = lastPlaying;
        if (pos >= 0)
            renderPos = pos + n;
        if (pos < 0 || q == nullptr)
        {
            lastGain = 0.0f;
            lastPlaying = nullptr;
            return;
        }
        // The loop that was just stopped fades out over this one block.
        if (lastGain != 0.0f)
            renderLoop (*q, info, pos, 0.0f);
    }

    // After a fade this becomes null, so the next callback no longer touches the old loop. The
    // late release depends on that limit.
    lastPlaying = p;
    lastGain = target;
}

void Looper::renderLoop (const juce::AudioBuffer<float>& source, const juce::AudioSourceChannelInfo& info,
                         juce::int64 pos, float target) noexcept
{
    const int n = info.numSamples;
    const auto len = (juce::int64) source.getNumSamples();
    if (n <= 0 || len <= 0 || source.getNumChannels() < 2 || info.buffer == nullptr || info.buffer->getNumChannels() < 1)
        return;

    // The remainder keeps the sign of a position before the loop start: with a length of 100, -30
    // stays -30 and is then wrapped to 70.
    auto i = (pos - loopStart.load()) % len;
    if (i < 0)
        i += len;

    float* out0 = info.buffer->getWritePointer (0, info.startSample);
    float* out1 = info.buffer->getNumChannels() >= 2 ? info.buffer->getWritePointer (1, info.startSample) : nullptr;
    const float* loop0 = source.getReadPointer (0);
    const float* loop1 = source.getReadPointer (1);
    const float from = lastGain;
    for (int k = 0; k < n; ++k)
    {
        // The ramp stops one step short of the target, which the next block starts from. Fading
        // from 0.9 over 512 samples ends at about 0.0018.
        const float g = from + (target - from) * (float) k / (float) n;
        out0[k] += loop0[i] * g;
        if (out1 != nullptr)
            out1[k] += loop1[i] * g;
        if (++i >= len)
            i = 0;
    }
}

} // namespace tesk
