// Resampling a layer's image: the buffer choice, the bicubic and the threaded
// bilinear resamplers, and the Lanczos-2 filter.
#include "graphics/ops/image_resample.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/alloc.h"
#include "core/cpu_features.h"
#include "core/engine_options.h"
#include "core/errors.h"
#include "core/object_tree.h"
#include "core/worker_pool.h"
#include "graphics/compositor.h"
#include "graphics/layer_object.h"
#include "graphics/scalers.h"

int32_t gBicubicWeights[513];
static int sBicubicBuilt = 0;

// Source positions of the bicubic and threaded resamplers, in 1/256 pixel from
// the rectangle's first pixel: one per destination row, and one per column
// (two for algorithm 41: the column and half a column further).
struct ResamplePositions {
    int64_t rowPos[kScaleSideMax];
    int64_t colPos[2 * kScaleSideMax];
};
static ResamplePositions sPositions;

// Rectangles far outside any image are brought within +-2^37 hundredths (about
// 1.4e9 pixels), which keeps every position product inside 64 bits and selects
// the same pixels.
static const int64_t kResampleCoordLimit = (int64_t)1 << 37;
static inline int64_t ClampCoord(int64_t v)
{
    return v < -kResampleCoordLimit ? -kResampleCoordLimit
                                    : (v > kResampleCoordLimit ? kResampleCoordLimit : v);
}

static inline int64_t Clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }
static inline uint8_t ClampToByte(int64_t v) { return (uint8_t)(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// The valid range of positions: first is one past the last index whose source
// index (origin + (pos >> 8)) is negative, end the first index whose source
// index reaches `limit`; never end < first.
static void ValidRange(const int64_t *pos, int stride, int count, int64_t origin, int64_t limit, int *first,
                       int *end)
{
    *first = 0;
    *end = count;
    for (int i = 0; i < count; i++) {
        int64_t at = origin + (pos[(size_t)i * stride] >> 8);
        if (at < 0)
            *first = i + 1;
        if (at >= limit && *end == count)
            *end = i;
    }
    if (*end < *first)
        *end = *first;
}

// Rows before `first` and from `end` on, and in the other rows the columns
// before `c0` and from `c1` on, become transparent black.
static void ClearOutside(uint8_t *dst, int newW, int newH, int first, int end, int c0, int c1)
{
    size_t row = (size_t)newW * 4;
    memset(dst, 0, row * (size_t)first);
    memset(dst + row * (size_t)end, 0, row * (size_t)(newH - end));
    for (int i = first; i < end; i++) {
        memset(dst + row * i, 0, (size_t)c0 * 4);
        memset(dst + row * i + (size_t)c1 * 4, 0, (size_t)(newW - c1) * 4);
    }
}

// ---- Bicubic -----------------------------------------------------------------------------

static void BuildBicubicWeights(void)
{
    if (sBicubicBuilt)
        return;
    for (int k = 0; k <= 512; k++) {
        double t = k / 256.0;
        double f = t <= 1 ? t * t * t - 2 * t * t + 1 : -t * t * t + 5 * t * t - 8 * t + 4;
        gBicubicWeights[k] = (int32_t)(256 * f);
    }
    sBicubicBuilt = 1;
}

// The kernel values of the four taps at -1, 0, +1, +2 for a fraction f.
static inline void BicubicTaps(int64_t f, int32_t k[4])
{
    k[0] = gBicubicWeights[256 + f];
    k[1] = gBicubicWeights[f];
    k[2] = gBicubicWeights[256 - f];
    k[3] = gBicubicWeights[512 - f];
}

void ResampleCgBicubic(uint8_t *dst, const uint8_t *src, int64_t x1, int64_t y1, int64_t x2, int64_t y2,
                       int W, int H, int newW, int newH)
{
    BuildBicubicWeights();
    int64_t *rowPos = sPositions.rowPos, *colPos = sPositions.colPos;
    for (int i = 0; i < newH; i++)
        rowPos[i] = (((int64_t)i * 65536) / newH * (y2 - y1 + 1)) >> 8;
    for (int j = 0; j < newW; j++)
        colPos[j] = (((int64_t)j * 65536) / newW * (x2 - x1 + 1)) >> 8;
    int r0, r1, c0, c1;
    ValidRange(rowPos, 1, newH, y1, H, &r0, &r1);
    ValidRange(colPos, 1, newW, x1, W, &c0, &c1);
    ClearOutside(dst, newW, newH, r0, r1, c0, c1);
    int64_t pixels = (int64_t)W * H;
    for (int i = r0; i < r1; i++) {
        int64_t sy = y1 + (rowPos[i] >> 8);
        int32_t ky[4];
        BicubicTaps(rowPos[i] & 255, ky);
        uint8_t *out = dst + ((size_t)i * newW + c0) * 4;
        for (int j = c0; j < c1; j++, out += 4) {
            int64_t sx = x1 + (colPos[j] >> 8);
            int32_t kx[4];
            BicubicTaps(colPos[j] & 255, kx);
            int64_t sum[4] = {0, 0, 0, 0}, weights = 0;
            for (int a = 0; a < 4; a++) {
                int64_t rowStart = (sy - 1 + a) * W;
                for (int b = 0; b < 4; b++) {
                    int64_t off = rowStart + sx - 1 + b;
                    if (off < 0 || off >= pixels)
                        continue;
                    int64_t wgt = ((int64_t)ky[a] * kx[b]) / 256;
                    const uint8_t *p = src + off * 4;
                    weights += wgt;
                    for (int k = 0; k < 4; k++)
                        sum[k] += wgt * p[k];
                }
            }
            if (weights == 0)
                weights = 1;
            for (int k = 0; k < 4; k++)
                out[k] = ClampToByte(sum[k] / weights);
        }
    }
}

// ---- Threaded bilinear (job kind 41) --------------------------------------------------------

enum {
    RJ_FIRST = 0,  // first row of the band
    RJ_END,        // end row of the band
    RJ_COL0,       // first valid column
    RJ_COL1,       // end of the valid columns
    RJ_X1C,
    RJ_Y1C,
    RJ_X2C,
    RJ_Y2C,
    RJ_W,
    RJ_H,
    RJ_NEWW100,
    RJ_NEWH100,
    RJ_DST,
    RJ_SRC
};

static inline int64_t HalfStepDivisor(int64_t d100)
{
    int64_t d = d100 - 100;
    return d == 0 ? 100 : d;
}

#if defined(__SSE2__)
// Four channels at once in 16-bit lanes. The clamped taps of one source row:
// pixels xa and xb as lanes [xa (4), xb (4)].
static inline __m128i PixelPairLanes(const uint8_t *row, int64_t xa, int64_t xb)
{
    uint32_t a, b;
    memcpy(&a, row + xa * 4, 4);
    memcpy(&b, row + xb * 4, 4);
    __m128i v = _mm_unpacklo_epi32(_mm_cvtsi32_si128((int)a), _mm_cvtsi32_si128((int)b));
    return _mm_unpacklo_epi8(v, _mm_setzero_si128());
}

// The bilinear sample between rows `top` and `bottom` at column position t
// (8.8 from x1); wy holds [256 - fy (4), fy (4)]. The result in lanes 0..3.
static inline __m128i SupersampleTap(const uint8_t *top, const uint8_t *bottom, int64_t x1, int64_t t, int W,
                                     __m128i wy)
{
    int64_t sx = x1 + (t >> 8);
    int fx = (int)(t & 255);
    int64_t xa = Clamp64(sx, 0, W - 1), xb = Clamp64(sx + 1, 0, W - 1);
    __m128i wx = _mm_unpacklo_epi64(_mm_set1_epi16((short)(256 - fx)), _mm_set1_epi16((short)fx));
    __m128i a = _mm_mullo_epi16(PixelPairLanes(top, xa, xb), wx);
    __m128i b = _mm_mullo_epi16(PixelPairLanes(bottom, xa, xb), wx);
    // [top (4), bottom (4)] = (P0 (256 - fx) + P1 fx) >> 8 for each row.
    __m128i rows = _mm_srli_epi16(_mm_add_epi16(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b)), 8);
    __m128i m = _mm_mullo_epi16(rows, wy);
    return _mm_srli_epi16(_mm_add_epi16(m, _mm_srli_si128(m, 8)), 8);
}
#else
// The bilinear sample of four bytes between rows `top` and `bottom` at column
// position t (8.8 from x1), fraction fy.
static inline void SupersampleTap(const uint8_t *top, const uint8_t *bottom, int64_t x1, int64_t t, int W,
                                  uint32_t fy, uint32_t out[4])
{
    int64_t sx = x1 + (t >> 8);
    uint32_t fx = (uint32_t)(t & 255);
    int64_t xa = Clamp64(sx, 0, W - 1), xb = Clamp64(sx + 1, 0, W - 1);
    const uint8_t *p00 = top + xa * 4, *p10 = top + xb * 4, *p01 = bottom + xa * 4, *p11 = bottom + xb * 4;
    for (int k = 0; k < 4; k++) {
        uint32_t t0 = (p00[k] * (256 - fx) + p10[k] * fx) >> 8;
        uint32_t t1 = (p01[k] * (256 - fx) + p11[k] * fx) >> 8;
        out[k] = (t0 * (256 - fy) + t1 * fy) >> 8;
    }
}
#endif

void RunScaleBilinearWeightedJob(WorkerJob *job)
{
    const WorkerJobParam *p = job->params;
    int c0 = (int)p[RJ_COL0].i, c1 = (int)p[RJ_COL1].i;
    int64_t x1c = p[RJ_X1C].i, y1c = p[RJ_Y1C].i, y2c = p[RJ_Y2C].i;
    int W = (int)p[RJ_W].i, H = (int)p[RJ_H].i;
    int newW = (int)(p[RJ_NEWW100].i / 100);
    int64_t dH = HalfStepDivisor(p[RJ_NEWH100].i);
    int64_t x1 = x1c / 100, y1 = y1c / 100;
    uint8_t *dst = (uint8_t *)p[RJ_DST].p;
    const uint8_t *src = (const uint8_t *)p[RJ_SRC].cp;
    const int64_t *colPos = sPositions.colPos;
    for (int64_t i = p[RJ_FIRST].i; i < p[RJ_END].i; i++) {
        uint8_t *row = dst + (size_t)i * newW * 4;
        memset(row, 0, (size_t)c0 * 4);
        memset(row + (size_t)c1 * 4, 0, (size_t)(newW - c1) * 4);
        int64_t r0 = ((y2c - y1c) * i * 256) / dH, r1 = ((y2c - y1c) * (i * 256 + 128)) / dH;
        int64_t sy0 = y1 + (r0 >> 8), sy1 = y1 + (r1 >> 8);
        if (sy1 * W + x1 > (int64_t)(H - 1) * W) {
            r1 = r0;
            sy1 = sy0;
        }
        // The two rows of each sample, held inside the image.
        const uint8_t *rows[4];
        const int64_t at[4] = {sy0, sy0 + 1, sy1, sy1 + 1};
        for (int k = 0; k < 4; k++)
            rows[k] = src + (size_t)Clamp64(at[k], 0, H - 1) * W * 4;
        uint32_t fy0 = (uint32_t)(r0 & 255), fy1 = (uint32_t)(r1 & 255);
#if defined(__SSE2__)
        __m128i wy0 = _mm_unpacklo_epi64(_mm_set1_epi16((short)(256 - fy0)), _mm_set1_epi16((short)fy0));
        __m128i wy1 = _mm_unpacklo_epi64(_mm_set1_epi16((short)(256 - fy1)), _mm_set1_epi16((short)fy1));
        for (int j = c0; j < c1; j++) {
            int64_t ta = colPos[(size_t)j * 2], tb = colPos[(size_t)j * 2 + 1];
            __m128i a = _mm_avg_epu16(SupersampleTap(rows[0], rows[1], x1, ta, W, wy0),
                                      SupersampleTap(rows[2], rows[3], x1, ta, W, wy1));
            __m128i b = _mm_avg_epu16(SupersampleTap(rows[0], rows[1], x1, tb, W, wy0),
                                      SupersampleTap(rows[2], rows[3], x1, tb, W, wy1));
            uint32_t v =
                (uint32_t)_mm_cvtsi128_si32(_mm_packus_epi16(_mm_avg_epu16(a, b), _mm_setzero_si128()));
            memcpy(row + (size_t)j * 4, &v, 4);
        }
#else
        for (int j = c0; j < c1; j++) {
            uint32_t s[4][4];
            for (int half = 0; half < 2; half++) {
                int64_t t = colPos[(size_t)j * 2 + half];
                SupersampleTap(rows[0], rows[1], x1, t, W, fy0, s[half * 2]);
                SupersampleTap(rows[2], rows[3], x1, t, W, fy1, s[half * 2 + 1]);
            }
            uint8_t *o = row + (size_t)j * 4;
            for (int k = 0; k < 4; k++) {
                uint32_t a = (s[0][k] + s[1][k] + 1) >> 1, b = (s[2][k] + s[3][k] + 1) >> 1;
                o[k] = (uint8_t)((a + b + 1) >> 1);
            }
        }
#endif
    }
}

void RegisterResampleJobs(void)
{
    RegisterWorkerJobHandler(JobScaleBilinearWeighted, RunScaleBilinearWeightedJob);
}

void ResampleCgThreaded(uint8_t *dst, const uint8_t *src, int64_t x1c, int64_t y1c, int64_t x2c, int64_t y2c,
                        int W, int H, int64_t newW100, int64_t newH100)
{
    if (!gWorkerJobHandlers[JobScaleBilinearWeighted])
        RegisterResampleJobs();
    int newW = (int)(newW100 / 100), newH = (int)(newH100 / 100);
    int64_t dW = HalfStepDivisor(newW100), dH = HalfStepDivisor(newH100);
    int64_t x1 = x1c / 100, y1 = y1c / 100;
    int64_t *rowPos = sPositions.rowPos, *colPos = sPositions.colPos;
    for (int i = 0; i < newH; i++)
        rowPos[i] = ((y2c - y1c) * i * 256) / dH;
    for (int j = 0; j < newW; j++) {
        colPos[(size_t)j * 2] = ((x2c - x1c) * j * 256) / dW;
        colPos[(size_t)j * 2 + 1] = ((x2c - x1c) * ((int64_t)j * 256 + 128)) / dW;
    }
    int r0, r1, c0, c1;
    ValidRange(rowPos, 1, newH, y1, H, &r0, &r1);
    ValidRange(colPos, 2, newW, x1, W, &c0, &c1);
    size_t row = (size_t)newW * 4;
    memset(dst, 0, row * (size_t)r0);
    memset(dst + row * (size_t)r1, 0, row * (size_t)(newH - r1));
    if (r0 >= r1)
        return;
    int n = WorkerBatchCapacity();
    for (int k = 0; k < n; k++) {
        WorkerJob *job = &gWorkerPool.jobs[k];
        WorkerJobParam *p = job->params;
        job->jobType = JobScaleBilinearWeighted;
        p[RJ_FIRST].i = r0 + WorkerBandRow(r1 - r0, k, n);
        p[RJ_END].i = r0 + WorkerBandRow(r1 - r0, k + 1, n);
        p[RJ_COL0].i = c0;
        p[RJ_COL1].i = c1;
        p[RJ_X1C].i = x1c;
        p[RJ_Y1C].i = y1c;
        p[RJ_X2C].i = x2c;
        p[RJ_Y2C].i = y2c;
        p[RJ_W].i = W;
        p[RJ_H].i = H;
        p[RJ_NEWW100].i = newW100;
        p[RJ_NEWH100].i = newH100;
        p[RJ_DST].p = dst;
        p[RJ_SRC].cp = src;
    }
    RunWorkerBatch(n);
}

// ---- Lanczos-2 -----------------------------------------------------------------------------

double Sinc(double x)
{
    const double pi = 3.1415927410125732;  // pi as a single-precision constant
    if (x == 0)
        return 1;
    return sin(pi * x) / (pi * x);
}

double LanczosKernel(double t)
{
    double a = fabs(t);
    return a < 2 ? Sinc(a) * Sinc(a / 2) : 0;
}

// One pass's tables: per destination index the first and last source index
// and its weights (16.16), `stride` entries per index.
struct LanczosTables {
    int32_t first[kScaleSideMax + 64];
    int32_t last[kScaleSideMax + 64];
    int32_t *weights;
    size_t capacity;  // entries of `weights`
    int stride;       // taps + 3
    double scale, support, inverse;
    int taps;
    int mean;  // a pass to one pixel: the mean of the line
};
static LanczosTables gLanczosTables;

// Scale, support and taps of a pass mapping s source positions onto d.
static void PrepareLanczosResample(int horizontal, int sw, int sh, int dw, int dh)
{
    LanczosTables &t = gLanczosTables;
    int s = horizontal ? sw : sh, d = horizontal ? dw : dh;
    t.mean = d == 1 && s > 1;
    t.scale = s == 1 ? (double)d : (double)(d - 1) / (double)(s - 1);
    if (t.mean)
        t.scale = 1;
    t.support = 2 / t.scale;
    t.inverse = 1 / t.scale;
    t.taps = (int)(4 / t.scale + 1);
    t.stride = t.taps + 3;
}

static size_t LanczosEntries(int horizontal, int sw, int sh, int dw, int dh)
{
    PrepareLanczosResample(horizontal, sw, sh, dw, dh);
    return (size_t)(horizontal ? dw : dh) * (size_t)gLanczosTables.stride;
}

// The weights of every destination index 0 .. d - 1 (the table has room).
static void BuildLanczosWeights(int horizontal, int dw, int dh)
{
    LanczosTables &t = gLanczosTables;
    int d = horizontal ? dw : dh;
    for (int i = 0; i < d; i++) {
        double c = i / t.scale;
        int64_t first = (int64_t)floor(c - t.support), last = (int64_t)ceil(c + t.support);
        if (last - first + 1 > t.stride)
            last = first + t.stride - 1;
        t.first[i] = (int32_t)first;
        t.last[i] = (int32_t)last;
        int32_t *wgt = t.weights + (size_t)i * t.stride;
        for (int64_t m = first; m <= last; m++)
            wgt[m - first] = (int32_t)(65536 * t.scale * LanczosKernel((c - m) * t.scale));
    }
}

// A source index outside 0..s-1 mirrored at the edge (held inside when even
// the mirror lies outside).
static inline int64_t MirrorIndex(int64_t m, int s)
{
    if (m < 0)
        m = -m;
    else if (m >= s)
        m = 2 * (int64_t)s - 1 - m;
    return Clamp64(m, 0, s - 1);
}

// The four bytes of one destination value from its sums; `nearest` is used
// when the weights cannot divide.
static inline void LanczosValue(uint8_t *o, const int64_t sum[4], int64_t total, int allZero,
                                const uint8_t *nearest)
{
    if (allZero || total <= 0) {
        memcpy(o, nearest, 4);
        return;
    }
    for (int k = 0; k < 3; k++)
        o[k] = ClampToByte(sum[k] / total);
    int64_t a = sum[3] / total;
    o[3] = (uint8_t)(a > 252 ? 255 : (a < 0 ? 0 : a));
}

static inline int64_t NearestIndex(int i, int s)
{
    return Clamp64((int64_t)floor(i / gLanczosTables.scale + 0.5), 0, s - 1);
}

// Destination index i of a pass over s source lines (a line: n bytes, lines
// `step` bytes apart; a pixel along a row, a row along the columns) into the
// n bytes at out, accumulated in sums (n entries).
static void LanczosLine(uint8_t *out, const uint8_t *in, size_t n, size_t step, int s, int i, int64_t *sums)
{
    const LanczosTables &t = gLanczosTables;
    memset(sums, 0, n * sizeof(int64_t));
    if (t.mean) {
        for (int m = 0; m < s; m++)
            for (size_t k = 0; k < n; k++)
                sums[k] += in[(size_t)m * step + k];
        for (size_t k = 0; k < n; k++)
            out[k] = (uint8_t)(sums[k] / s);
        return;
    }
    const int32_t *wgt = t.weights + (size_t)i * t.stride;
    int64_t total = 1;
    int allZero = 1;
    for (int64_t m = t.first[i]; m <= t.last[i]; m++) {
        int64_t wm = wgt[m - t.first[i]];
        if (wm == 0)
            continue;
        allZero = 0;
        total += wm;
        const uint8_t *line = in + (size_t)MirrorIndex(m, s) * step;
        for (size_t k = 0; k < n; k++)
            sums[k] += wm * line[k];
    }
    const uint8_t *nearest = in + (size_t)NearestIndex(i, s) * step;
    for (size_t k = 0; k < n; k += 4)
        LanczosValue(out + k, sums + k, total, allZero, nearest + k);
}

int ResampleCgLanczos(uint8_t *dst, const uint8_t *src, int64_t x1, int64_t y1, int64_t x2, int64_t y2, int W,
                      int H, int newW, int newH)
{
    (void)x1;
    (void)y1;
    (void)x2;
    (void)y2;
    LanczosTables &t = gLanczosTables;
    uint8_t *tmp = AllocPixelBuffer(nullptr, "", newW, H, 0);
    if (!tmp)
        return -1;
    // One weight table for both passes, so that neither starts without it.
    size_t need = LanczosEntries(1, W, H, newW, newH);
    size_t needV = LanczosEntries(0, W, H, newW, newH);
    if (needV > need)
        need = needV;
    int64_t *sums = (int64_t *)KtMalloc((size_t)newW * 4 * sizeof(int64_t));
    if (need > t.capacity) {
        int32_t *grown = (int32_t *)KtRealloc(t.weights, need * sizeof(int32_t));
        if (grown) {
            t.weights = grown;
            t.capacity = need;
        }
    }
    if (need > t.capacity || !sums) {
        free(sums);
        free(tmp);
        ReportError(kErrFileNoMemory, kFatal, "", newW, newH);
        return -1;
    }
    PrepareLanczosResample(1, W, H, newW, newH);
    BuildLanczosWeights(1, newW, newH);
    int64_t pixelSums[4];
    for (int y = 0; y < H; y++)
        for (int i = 0; i < newW; i++)
            LanczosLine(tmp + ((size_t)y * newW + i) * 4, src + (size_t)y * W * 4, 4, 4, W, i, pixelSums);
    PrepareLanczosResample(0, W, H, newW, newH);
    BuildLanczosWeights(0, newW, newH);
    size_t rowBytes = (size_t)newW * 4;
    for (int i = 0; i < newH; i++)
        LanczosLine(dst + (size_t)i * rowBytes, tmp, rowBytes, rowBytes, H, i, sums);
    free(sums);
    free(t.weights);
    t.weights = nullptr;
    t.capacity = 0;
    free(tmp);
    return 0;
}

// ---- The operation ----------------------------------------------------------------------------

static inline LayerObject *Payload(ObjectNode *n) { return n ? (LayerObject *)n->payload : nullptr; }

int ResampleCg(ObjectNode *mainNode, ObjectNode *otherNode, int64_t x1c, int64_t y1c, int64_t x2c,
               int64_t y2c, int64_t newW100, int64_t newH100, int layerCount, int algorithm)
{
    ObjectNode *targetNode = layerCount >= 1 ? otherNode : mainNode;
    LayerObject *l0 = Payload(mainNode), *t = Payload(targetNode);
    if (!l0 || !t)
        return 0;
    int64_t newW = newW100 / 100, newH = newH100 / 100;
    x1c = ClampCoord(x1c);
    y1c = ClampCoord(y1c);
    x2c = ClampCoord(x2c);
    y2c = ClampCoord(y2c);
    int64_t x1 = x1c / 100, y1 = y1c / 100, x2 = x2c / 100, y2 = y2c / 100;
    MarkLayerDirty(targetNode);
    if (!l0->ownPixels || !l0->pixels || l0->bufferWidth < 1 || l0->bufferHeight < 1)
        return 0;
    if (newW < 1 || newH < 1)
        return -1;
    // The target's own buffer is reused unless the target is the source.
    int sameRecord = t == l0;
    uint8_t *buffer = nullptr;
    int kept = 0;
    if (layerCount >= 1 && !sameRecord) {
        int same = t->bufferWidth == newW && t->bufferHeight == newH;
        kept = !same && t->keepBuffer == 1 && newW < t->bufferWidth && newH < t->bufferHeight;
        if (same || kept) {
            if (!t->ownPixels)
                return -1;
            buffer = t->ownPixels;
        }
    }
    int fresh = buffer == nullptr;
    if (fresh) {
        int cw = (int)(newW > INT32_MAX ? INT32_MAX : newW);
        int ch = (int)(newH > INT32_MAX ? INT32_MAX : newH);
        buffer = AllocPixelBuffer(nullptr, "", cw, ch, 0);
        if (!buffer)
            return -1;
    }
    t->hasAlpha = l0->hasAlpha;
    int W = l0->bufferWidth, H = l0->bufferHeight, w = (int)newW, h = (int)newH;
    const uint8_t *own = l0->ownPixels;
    int rc = 0;
    switch (algorithm) {
    case 10: {
        // A result that replaces L0's image must not carry its tone copy.
        const uint8_t *src = sameRecord ? own : l0->pixels;
        ScaleNearestThreaded(buffer, src, x1, y1, x2, y2, 0, 0, W, H, w, h);
        break;
    }
    case 21:
        if (gCpuFeatures.sse && gUseSse)
            ScaleBilinearThreaded(buffer, own, x1c, y1c, x2c, y2c, 0, 0, W, H, newW100, newH100);
        else
            ScaleBilinear(buffer, own, x1c, y1c, x2c, y2c, 0, 0, W, H, newW100, newH100);
        break;
    case 31: ResampleCgBicubic(buffer, own, x1, y1, x2, y2, W, H, w, h); break;
    case 41: ResampleCgThreaded(buffer, own, x1c, y1c, x2c, y2c, W, H, newW100, newH100); break;
    case 51: rc = ResampleCgLanczos(buffer, own, 0, 0, W - 1, H - 1, W, H, w, h); break;
    default: memset(buffer, 0, (size_t)w * (size_t)h * 4); break;
    }
    if (rc < 0) {
        if (fresh)
            free(buffer);
        return -1;
    }
    if (fresh) {
        AttachCgPixels(t, buffer, w, h);
        MarkLayerDirty(targetNode);
    } else if (kept) {
        t->width = t->bufferWidth = w;
        t->height = t->bufferHeight = h;
        MarkLayerDirty(targetNode);
    }
    return 0;
}
