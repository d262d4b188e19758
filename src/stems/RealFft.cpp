#include "stems/RealFft.h"

#include <cmath>

namespace orvantis
{

RealFft::RealFft (int order)
    : n (1 << order), m (1 << (order - 1)), re ((size_t) m), im ((size_t) m)
{
    int bits = order - 1;
    for (int i = 0; i < m; ++i)
    {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            if (i & (1 << b))
                r |= 1 << (bits - 1 - b);
        reversed.push_back (r);
    }

    twRe.resize ((size_t) (m > 1 ? m - 1 : 1));
    twIm.resize (twRe.size());
    for (int h = 1; h < m; h *= 2)
        for (int j = 0; j < h; ++j)
        {
            const double angle = -M_PI * j / h;
            twRe[(size_t) (h - 1 + j)] = (float) std::cos (angle);
            twIm[(size_t) (h - 1 + j)] = (float) std::sin (angle);
        }

    postRe.resize ((size_t) m);
    postIm.resize ((size_t) m);
    for (int k = 0; k < m; ++k)
    {
        const double angle = -2.0 * M_PI * k / n;
        postRe[(size_t) k] = (float) std::cos (angle);
        postIm[(size_t) k] = (float) std::sin (angle);
    }
}

void RealFft::complexForward() noexcept
{
    // Expects its input in bit-reversed order (the callers write it so).
    float* xr = re.data();
    float* xi = im.data();

    // The first two stages need no multiplications: one radix-4 pass.
    int h = 1;
    if (m >= 4)
    {
        for (int a = 0; a < m; a += 4)
        {
            const float r0 = xr[a] + xr[a + 1], i0 = xi[a] + xi[a + 1];
            const float r1 = xr[a] - xr[a + 1], i1 = xi[a] - xi[a + 1];
            const float r2 = xr[a + 2] + xr[a + 3], i2 = xi[a + 2] + xi[a + 3];
            const float r3 = xr[a + 2] - xr[a + 3], i3 = xi[a + 2] - xi[a + 3];
            // r3 + i i3 times -i is i3 - i r3
            xr[a] = r0 + r2;      xi[a] = i0 + i2;
            xr[a + 2] = r0 - r2;  xi[a + 2] = i0 - i2;
            xr[a + 1] = r1 + i3;  xi[a + 1] = i1 - r3;
            xr[a + 3] = r1 - i3;  xi[a + 3] = i1 + r3;
        }
        h = 4;
    }

    // Four butterflies at a time: the work buffers are split into real and
    // imaginary arrays so that every operand is four consecutive floats.
    using V4 = float __attribute__ ((vector_size (16)));
    auto load = [] (const float* p) { V4 v; __builtin_memcpy (&v, p, sizeof (v)); return v; };
    auto store = [] (float* p, V4 v) { __builtin_memcpy (p, &v, sizeof (v)); };

    for (; h < m; h *= 2)
    {
        const float* wr = twRe.data() + (h - 1);
        const float* wi = twIm.data() + (h - 1);

        for (int start = 0; start < m; start += 2 * h)
        {
            float* ar = xr + start;
            float* ai = xi + start;
            float* br = xr + start + h;
            float* bi = xi + start + h;

            for (int j = 0; j < h; j += 4)
            {
                const V4 vwr = load (wr + j), vwi = load (wi + j);
                const V4 vbr = load (br + j), vbi = load (bi + j);
                const V4 var = load (ar + j), vai = load (ai + j);
                const V4 tr = vwr * vbr - vwi * vbi;
                const V4 ti = vwr * vbi + vwi * vbr;
                store (br + j, var - tr);
                store (bi + j, vai - ti);
                store (ar + j, var + tr);
                store (ai + j, vai + ti);
            }
        }
    }
}

void RealFft::forward (const float* in, float* out) noexcept
{
    for (int k = 0; k < m; ++k)
    {
        const auto r = (size_t) reversed[(size_t) k];
        re[r] = in[2 * k];
        im[r] = in[2 * k + 1];
    }

    complexForward();

    // Split the half-size transform into the spectra of the even and odd samples.
    out[0] = re[0] + im[0];
    out[1] = 0.0f;
    out[2 * m] = re[0] - im[0];
    out[2 * m + 1] = 0.0f;

    for (int k = 1; k < m; ++k)
    {
        const float zr = re[(size_t) k], zi = im[(size_t) k];
        const float cr = re[(size_t) (m - k)], ci = -im[(size_t) (m - k)];  // conj Z[m - k]
        const float er = 0.5f * (zr + cr), ei = 0.5f * (zi + ci);
        // (Z - conj Z[m-k]) / 2i
        const float dr = zr - cr, di = zi - ci;
        const float orr = 0.5f * di, oi = -0.5f * dr;
        const float wr = postRe[(size_t) k], wi = postIm[(size_t) k];
        out[2 * k] = er + wr * orr - wi * oi;
        out[2 * k + 1] = ei + wr * oi + wi * orr;
    }
}

void RealFft::inverse (const float* in, float* out) noexcept
{
    // Rebuild the half-size spectrum Z = E + i O, conjugated for a forward pass.
    for (int k = 0; k < m; ++k)
    {
        const float xr = in[2 * k], xi = k == 0 ? 0.0f : in[2 * k + 1];
        const int j = m - k;
        const float yr = in[2 * j], yi = (j == m || j == 0) ? 0.0f : -in[2 * j + 1];  // conj X[m - k]
        const float er = 0.5f * (xr + yr), ei = 0.5f * (xi + yi);
        const float dr = 0.5f * (xr - yr), di = 0.5f * (xi - yi);
        // O = D * e^{+2 pi i k / n}
        const float wr = postRe[(size_t) k], wi = -postIm[(size_t) k];
        const float orr = dr * wr - di * wi, oi = dr * wi + di * wr;
        // Z = E + i O, then conjugate, in bit-reversed order for the transform
        const auto r = (size_t) reversed[(size_t) k];
        re[r] = er - oi;
        im[r] = -(ei + orr);
    }

    complexForward();

    const float scale = 1.0f / (float) m;
    for (int k = 0; k < m; ++k)
    {
        out[2 * k] = re[(size_t) k] * scale;
        out[2 * k + 1] = -im[(size_t) k] * scale;
    }
}

} // namespace orvantis
