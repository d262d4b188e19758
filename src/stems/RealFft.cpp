#include "stems/RealFft.h"

#include "library/FftwPlanner.h"

#include <fftw3.h>

#include <algorithm>
#include <cstring>

namespace orvantis
{

struct RealFft::Plans
{
    float* time = nullptr;              // n real samples, FFTW-aligned
    fftwf_complex* bins = nullptr;      // n / 2 + 1 complex bins
    fftwf_plan forward = nullptr, inverse = nullptr;

    explicit Plans (int n)
    {
        time = fftwf_alloc_real ((size_t) n);
        bins = fftwf_alloc_complex ((size_t) n / 2 + 1);
        // The planner is shared with the analysis' transforms on other threads.
        makeFftwPlannerThreadSafe();
        // Measured once per size; later plans of that size reuse the process's wisdom.
        forward = fftwf_plan_dft_r2c_1d (n, time, bins, FFTW_MEASURE);
        inverse = fftwf_plan_dft_c2r_1d (n, bins, time, FFTW_MEASURE);
    }

    ~Plans()
    {
        fftwf_destroy_plan (forward);   // under FFTW's planner lock, as planning is
        fftwf_destroy_plan (inverse);
        fftwf_free (time);
        fftwf_free (bins);
    }
};

RealFft::RealFft (int order) : n (1 << order), plans (std::make_unique<Plans> (n))
{
}

RealFft::~RealFft() = default;

void RealFft::forward (const float* in, float* out) noexcept
{
    std::copy (in, in + n, plans->time);
    fftwf_execute (plans->forward);
    std::memcpy (out, plans->bins, sizeof (fftwf_complex) * ((size_t) n / 2 + 1));
    out[1] = 0.0f;
    out[n + 1] = 0.0f;
}

void RealFft::inverse (const float* in, float* out) noexcept
{
    std::memcpy (plans->bins, in, sizeof (fftwf_complex) * ((size_t) n / 2 + 1));
    plans->bins[0][1] = 0.0f;
    plans->bins[n / 2][1] = 0.0f;
    fftwf_execute (plans->inverse);  // c2r overwrites its input: that is our own copy
    const float scale = 1.0f / (float) n;
    for (int i = 0; i < n; ++i)
        out[i] = plans->time[i] * scale;
}

float* RealFft::time() noexcept { return plans->time; }
float* RealFft::bins() noexcept { return reinterpret_cast<float*> (plans->bins); }

void RealFft::forwardInPlace() noexcept { fftwf_execute (plans->forward); }
void RealFft::inverseInPlace() noexcept { fftwf_execute (plans->inverse); }

} // namespace orvantis
