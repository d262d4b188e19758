#include "library/MonoResampler.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace orvantis
{

std::vector<float> resampleMono (std::vector<float> input, double fromRate, double toRate)
{
    if (fromRate <= 0.0 || toRate <= 0.0 || input.empty())
        return {};
    const auto outLength = (std::size_t) std::floor ((double) input.size() / (fromRate / toRate));
    return resampleMono (std::move (input), fromRate, toRate, outLength);
}

std::vector<float> resampleMono (std::vector<float> input, double fromRate, double toRate,
                                 std::size_t outLength)
{
    if (fromRate <= 0.0 || toRate <= 0.0 || input.empty())
        return {};

    const double ratio = fromRate / toRate;
    const auto inLength = input.size();
    std::vector<float> out (outLength);
    if (outLength == 0)
        return out;

    // The interpolator answers output j with input position j x ratio - latency.
    // Feeding it the first `latency` samples at unit speed first moves its read
    // position on by exactly that much; zeros past the end keep the tail defined,
    // including the fraction of a sample a rounded-up length reads beyond it.
    const auto latency = (int) juce::WindowedSincInterpolator::getBaseLatency();
    const auto needed = (double) latency + (double) outLength * ratio + 8.0;
    input.resize (std::max (inLength + (std::size_t) latency + 8, (std::size_t) std::ceil (needed)), 0.0f);

    juce::WindowedSincInterpolator interpolator;
    std::vector<float> discard ((std::size_t) latency);
    const int used = interpolator.process (1.0, input.data(), discard.data(), latency);
    interpolator.process (ratio, input.data() + used, out.data(), (int) outLength);
    return out;
}

} // namespace orvantis
