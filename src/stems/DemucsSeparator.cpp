#include "stems/DemucsSeparator.h"

#include "library/AudioLoader.h"
#include "library/MonoResampler.h"

#include "stems/LargeBuffers.h"
#include "stems/RealFft.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>

namespace orvantis
{

const std::array<StemKind, 6> DemucsSeparator::sources { StemKind::drums, StemKind::bass, StemKind::other,
                                                         StemKind::vocals, StemKind::guitar, StemKind::piano };

namespace
{
    using Sep = DemucsSeparator;

    constexpr int L = Sep::segmentLength;
    constexpr int N = Sep::fftSize;
    constexpr int H = Sep::hop;
    constexpr int T = Sep::frames;
    constexpr int F = Sep::bins;
    constexpr int leftPad = 1536;                   // the network's own padding of the segment
    constexpr int rightPad = leftPad + T * H - L;   // 1620: fills the last frame
    constexpr int centrePad = N / 2;                // the transform's centring
    constexpr int paddedLength = L + leftPad + rightPad + 2 * centrePad;  // Q
    constexpr int envelopeFrames = T + 4;           // the centred transform's frames, two skipped at each end
    constexpr int firstSample = centrePad + leftPad; // 3584: where the segment starts in the padded signal
    constexpr float spectrumScale = 64.0f;          // sqrt(N): the transform is normalised
    constexpr int weightPeak = 171990;              // largest min(i + 1, L - i)

    static_assert (rightPad == 1620 && paddedLength == 339 * 1024 + 4096, "padding of the published spectrogram");
    static_assert (firstSample >= 2 * H && firstSample + L <= (T + 1) * H + N, "the inverse reads only what its frames cover");

    // Reflect padding without repeating the edge sample (numpy's "reflect").
    void reflectPad (const float* x, int length, int before, int after, float* out)
    {
        for (int j = 0; j < before; ++j)
            out[j] = x[before - j];
        std::memcpy (out + before, x, sizeof (float) * (size_t) length);
        for (int k = 0; k < after; ++k)
            out[before + length + k] = x[length - 2 - k];
    }

    struct Transforms
    {
        RealFft fft { Sep::fftOrder };
        std::vector<float> window = std::vector<float> ((size_t) N);
        LargeVector<float> envelope = LargeVector<float> ((size_t) paddedLength);
        LargeVector<float> segmentPadded = LargeVector<float> ((size_t) (L + leftPad + rightPad));  // p
        LargeVector<float> padded = LargeVector<float> ((size_t) paddedLength);    // q, and the inverse's sum

        Transforms()
        {
            for (int i = 0; i < N; ++i)
                window[(size_t) i] = (float) (0.5 - 0.5 * std::cos (2.0 * M_PI * i / N));

            LargeVector<double> env ((size_t) paddedLength, 0.0);
            for (int f = 0; f < envelopeFrames; ++f)
                for (int i = 0; i < N; ++i)
                    env[(size_t) (f * H + i)] += (double) window[(size_t) i] * window[(size_t) i];
            for (size_t j = 0; j < env.size(); ++j)
                envelope[j] = (float) env[j];
        }

        // Spectrogram of one channel of L samples into two planes [bin][frame].
        // Frames are windowed straight into the transform's buffer and their bins
        // scattered straight into the planes: a frame's column stays in cache from
        // one frame to the next, which beats a copy and a transpose pass.
        void stft (const float* x, float* realPlane, float* imagPlane)
        {
            reflectPad (x, L, leftPad, rightPad, segmentPadded.data());
            reflectPad (segmentPadded.data(), (int) segmentPadded.size(), centrePad, centrePad, padded.data());

            float* time = fft.time();
            const float* bins = fft.bins();
            for (int f = 0; f < T; ++f)
            {
                const float* src = padded.data() + (size_t) (f + 2) * H;
                for (int i = 0; i < N; ++i)
                    time[i] = src[i] * window[(size_t) i];

                fft.forwardInPlace();

                realPlane[f] = bins[0] / spectrumScale;
                imagPlane[f] = 0.0f;
                for (int b = 1; b < F; ++b)
                {
                    realPlane[(size_t) b * T + (size_t) f] = bins[2 * b] / spectrumScale;
                    imagPlane[(size_t) b * T + (size_t) f] = bins[2 * b + 1] / spectrumScale;
                }
            }
        }

        // Waveform of L samples from two planes [bin][frame], each frame gathered
        // straight into the transform's buffer; `sample (i)` then reads sample i.
        void istft (const float* realPlane, const float* imagPlane)
        {
            // The transform is unnormalised: 1/N, then the spectrum's scale back
            // (both powers of two, so one factor gives the same bits).
            constexpr float outScale = spectrumScale / (float) N;

            float* bins = fft.bins();
            const float* time = fft.time();
            for (int f = 0; f < T; ++f)
            {
                bins[0] = realPlane[f];
                bins[1] = 0.0f;
                for (int b = 1; b < F; ++b)
                {
                    bins[2 * b] = realPlane[(size_t) b * T + (size_t) f];
                    bins[2 * b + 1] = imagPlane[(size_t) b * T + (size_t) f];
                }
                bins[2 * F] = 0.0f;
                bins[2 * F + 1] = 0.0f;

                fft.inverseInPlace();

                // Overlap-add: the first frame, and every frame's last hop, land
                // where nothing was yet, so they are stored rather than added (no
                // clearing pass; the samples read all lie under some frame).
                float* dst = padded.data() + (size_t) (f + 2) * H;
                const int fresh = f == 0 ? 0 : N - H;
                for (int i = 0; i < fresh; ++i)
                    dst[i] += time[i] * outScale * window[(size_t) i];
                for (int i = fresh; i < N; ++i)
                    dst[i] = time[i] * outScale * window[(size_t) i];
            }
        }

        float sample (int i) const noexcept
        {
            const float e = envelope[(size_t) (firstSample + i)];
            return e > 1e-11f ? padded[(size_t) (firstSample + i)] / e : 0.0f;
        }
    };
}

std::optional<StereoAudio> DemucsSeparator::loadStereo (const juce::File& file, const std::function<bool()>& shouldStop)
{
    // The shared opener caps the length at what the file can hold: a piped WAV's
    // header claims 0xFFFFFFFF bytes, which would otherwise zero-fill gigabytes.
    auto whole = AudioLoader::openWhole (file);
    if (! whole)
        return std::nullopt;

    const int n = whole->length;
    const double rate = whole->sampleRate;
    const bool resample = std::abs (rate - 44100.0) > 0.5;

    StereoAudio audio;
    try
    {
        // Room for the resampler's padding, so it never copies the signal.
        for (auto* channel : { &audio.left, &audio.right })
        {
            channel->reserve ((size_t) n + (resample ? 256u : 0u));
            channel->resize ((size_t) n);
        }
    }
    catch (const std::bad_alloc&)
    {
        return std::nullopt;
    }

    const bool complete = AudioLoader::readBlocks (*whole->reader, n, 2,
        [&] (const juce::AudioBuffer<float>& block, int start, int count)
        {
            std::memcpy (audio.left.data() + start, block.getReadPointer (0), sizeof (float) * (size_t) count);
            std::memcpy (audio.right.data() + start, block.getReadPointer (1), sizeof (float) * (size_t) count);
        },
        shouldStop);
    whole->reader.reset();
    if (! complete)
        return std::nullopt;

    if (resample)
    {
        // The analysis' resampler: its own delay taken out, so stems line up with
        // the track the decks play (an uncompensated one puts them 2 ms late).
        audio.left = resampleMono (std::move (audio.left), rate, 44100.0);
        audio.right = resampleMono (std::move (audio.right), rate, 44100.0);
        if (audio.left.empty())
            return std::nullopt;
    }

    audio.sampleRate = 44100.0;
    return audio;
}

bool DemucsSeparator::separate (const StereoAudio& audio, const Model& model, const Write& write,
                                const Progress& progress, int stemCount)
{
    const int S = stemCount;
    if (S < 1 || S > (int) sources.size())
        throw std::invalid_argument ("stem count must be 4 or 6");

    const std::int64_t n = (std::int64_t) audio.left.size();
    const float* x[2] = { audio.left.data(), audio.right.data() };
    const std::int64_t rightLength = (std::int64_t) audio.right.size();
    auto sample = [&] (int c, std::int64_t i) { return c == 0 || i < rightLength ? x[c][i] : 0.0f; };

    // Normalisation over the whole track.
    double sum = 0.0, sumSquares = 0.0;
    for (std::int64_t i = 0; i < n; ++i)
    {
        const double m = ((double) sample (0, i) + (double) sample (1, i)) / 2.0;
        sum += m;
        sumSquares += m * m;
    }
    double meanD = n > 0 ? sum / (double) n : 0.0;
    double variance = n > 0 ? sumSquares / (double) n - meanD * meanD : 0.0;
    double stdD = variance > 0.0 && std::sqrt (variance) > 1e-8 ? std::sqrt (variance) : 1e-8;
    const float mean = (float) meanD;
    const float stdev = (float) stdD;
    const float meanShare = mean / (float) S;

    // Everything is allocated once, before the first segment.
    Transforms transforms;
    LargeVector<float> weight ((size_t) L);
    for (int i = 0; i < L; ++i)
        weight[(size_t) i] = (float) std::min (i + 1, L - i) / (float) weightPeak;

    const size_t planeSize = (size_t) F * T;
    LargeVector<float> mix ((size_t) 2 * L);
    LargeVector<float> spectrum (4 * planeSize);
    LargeVector<float> spectrumOut ((size_t) S * 4 * planeSize);
    LargeVector<float> waveOut ((size_t) S * 2 * L);
    std::vector<LargeVector<float>> acc ((size_t) 2 * S, LargeVector<float> ((size_t) L, 0.0f));
    LargeVector<float> weightSum ((size_t) L, 0.0f);
    LargeVector<float> out[2] = { LargeVector<float> ((size_t) L), LargeVector<float> ((size_t) L) };

    std::vector<std::int64_t> starts;
    for (std::int64_t a = 0; a < std::max<std::int64_t> (n, 1); a += stride)
        starts.push_back (a);
    const int K = (int) starts.size();

    std::int64_t base = 0;  // track position of accumulator index 0
    for (int k = 0; k < K; ++k)
    {
        const std::int64_t a = starts[(size_t) k];
        const int len = (int) std::min<std::int64_t> (L, n - a);
        const int offset = (int) (a - base);  // 0: every flush ends where the next segment starts
        jassert (offset == 0);

        for (int c = 0; c < 2; ++c)
        {
            float* m = mix.data() + (size_t) c * L;
            for (int i = 0; i < len; ++i)
                m[i] = (sample (c, a + i) - mean) / stdev;
            std::fill (m + std::max (len, 0), m + L, 0.0f);

            transforms.stft (m, spectrum.data() + (size_t) (2 * c) * planeSize, spectrum.data() + (size_t) (2 * c + 1) * planeSize);
        }

        model (mix.data(), spectrum.data(), spectrumOut.data(), waveOut.data());

        for (int s = 0; s < S; ++s)
            for (int c = 0; c < 2; ++c)
            {
                const float* planes = spectrumOut.data() + (size_t) (s * 4 + 2 * c) * planeSize;
                transforms.istft (planes, planes + planeSize);

                const float* wave = waveOut.data() + (size_t) (s * 2 + c) * L;
                float* target = acc[(size_t) (2 * s + c)].data() + offset;
                for (int i = 0; i < len; ++i)
                    target[i] += (wave[i] + transforms.sample (i)) * weight[(size_t) i];
            }

        for (int i = 0; i < len; ++i)
            weightSum[(size_t) (offset + i)] += weight[(size_t) i];

        // Everything before the next segment's start is final: hand it out.
        const std::int64_t e = std::min (k + 1 < K ? starts[(size_t) k + 1] : n, n);
        const int flushed = (int) std::max<std::int64_t> (0, e - base);
        if (flushed > 0)
        {
            for (int s = 0; s < S; ++s)
            {
                for (int c = 0; c < 2; ++c)
                {
                    const float* src = acc[(size_t) (2 * s + c)].data();
                    float* dst = out[c].data();
                    for (int i = 0; i < flushed; ++i)
                        dst[i] = src[i] / std::max (weightSum[(size_t) i], 1e-8f) * stdev + meanShare;
                }
                write (s, out[0].data(), out[1].data(), flushed);
            }

            const int filled = std::max (offset + std::max (len, 0), flushed);
            const int remaining = filled - flushed;
            for (auto* buffer : { &weightSum })
            {
                std::memmove (buffer->data(), buffer->data() + flushed, sizeof (float) * (size_t) remaining);
                std::fill (buffer->begin() + remaining, buffer->end(), 0.0f);
            }
            for (auto& buffer : acc)
            {
                std::memmove (buffer.data(), buffer.data() + flushed, sizeof (float) * (size_t) remaining);
                std::fill (buffer.begin() + remaining, buffer.end(), 0.0f);
            }
            base = e;
        }

        if (progress && ! progress ((double) (k + 1) / (double) K))
            return false;
    }

    return true;
}

} // namespace orvantis
