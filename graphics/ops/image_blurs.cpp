// Box and weighted blurs and the two shadows.
//
// Each pass reads a w x h region of one image and writes a w x h region of
// another, along rows or along columns. The column passes walk the rows in
// order and keep one running sum (or accumulator) per column and byte, so they
// read memory in the same order as the row passes.
#include "graphics/ops/image_blurs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/alloc.h"
#include "base/kt_assert.h"
#include "core/errors.h"
#include "core/worker_pool.h"

enum { BLUR_ALL = 0, BLUR_COLOUR = 1, BLUR_ALPHA = 2 };

static inline int64_t BlurRadius(int32_t p1) { return p1 > 0 ? p1 : 1; }

// The weight at position j of the window for radius r.
static inline int32_t BlurWeight(int64_t j, int64_t r)
{
    int64_t q = r / 4, shift = 0;
    if (j < r - q)
        shift = r - q - j;
    else if (j > r + q)
        shift = j - r - q;
    return shift >= 10 ? 0 : 512 >> shift;
}

void BuildBlurWeights(int32_t *weights, int r)
{
    for (int64_t j = 0; j <= 2 * (int64_t)r; j++)
        weights[j] = BlurWeight(j, r);
}

// Exact truncated division of a sum of at most `count` bytes by `count`
// through a multiply: reciprocal[c] = ceil(2^40 / c), exact while
// 255 * c * c < 2^40.
static std::vector<uint64_t> Reciprocals(int n)
{
    std::vector<uint64_t> t((size_t)n + 1, 0);
    for (int c = 1; c <= n; c++)
        t[(size_t)c] = ((1ull << 40) + (uint64_t)c - 1) / (uint64_t)c;
    return t;
}

static inline uint8_t Quotient(uint32_t sum, uint64_t reciprocal)
{
    return (uint8_t)((sum * reciprocal) >> 40);
}

// Writes one result pixel from its four blurred bytes. With BLUR_COLOUR the
// alpha comes from `alpha` when given (the final pass) and is left alone
// otherwise (a first pass, whose alpha nobody reads).
template <int CH>
static inline void PutPixel(uint8_t *o, const uint8_t v[4], const uint8_t *alpha)
{
    if (CH == BLUR_ALPHA) {
        o[0] = o[1] = o[2] = 0;
        o[3] = v[3];
        return;
    }
    o[0] = v[0];
    o[1] = v[1];
    o[2] = v[2];
    if (CH == BLUR_ALL)
        o[3] = v[3];
    else if (alpha)
        o[3] = alpha[3];
}

// A region: its top-left pixel and its row stride in pixels.
struct BlurRegion {
    const uint8_t *p;
    size_t stride;
};
struct BlurTarget {
    uint8_t *p;
    size_t stride;
};

static inline const uint8_t *At(BlurRegion r, int64_t x, int64_t y)
{
    return r.p + ((size_t)y * r.stride + (size_t)x) * 4;
}
static inline uint8_t *At(BlurTarget r, int64_t x, int64_t y)
{
    return r.p + ((size_t)y * r.stride + (size_t)x) * 4;
}

// ---- Box passes --------------------------------------------------------------------------

template <int CH>
static void BoxRows(BlurTarget out, BlurRegion in, int w, int h, int64_t r, BlurRegion alpha)
{
    std::vector<uint64_t> recip = Reciprocals(w);
    for (int y = 0; y < h; y++) {
        const uint8_t *s = At(in, 0, y);
        uint8_t *o = At(out, 0, y);
        const uint8_t *a = alpha.p ? At(alpha, 0, y) : nullptr;
        uint32_t sum[4] = {0, 0, 0, 0};
        for (int64_t i = 0; i <= r && i < w; i++)
            for (int k = 0; k < 4; k++)
                sum[k] += s[i * 4 + k];
        for (int64_t x = 0; x < w; x++) {
            int64_t first = x - r < 0 ? 0 : x - r, last = x + r > w - 1 ? w - 1 : x + r;
            uint64_t m = recip[(size_t)(last - first + 1)];
            uint8_t v[4] = {Quotient(sum[0], m), Quotient(sum[1], m), Quotient(sum[2], m),
                            Quotient(sum[3], m)};
            PutPixel<CH>(o + x * 4, v, a ? a + x * 4 : nullptr);
            if (x + r + 1 < w)
                for (int k = 0; k < 4; k++)
                    sum[k] += s[(x + r + 1) * 4 + k];
            if (x - r >= 0)
                for (int k = 0; k < 4; k++)
                    sum[k] -= s[(x - r) * 4 + k];
        }
    }
}

template <int CH>
static void BoxColumns(BlurTarget out, BlurRegion in, int w, int h, int64_t r, BlurRegion alpha)
{
    std::vector<uint64_t> recip = Reciprocals(h);
    std::vector<uint32_t> sums((size_t)w * 4, 0);
    uint32_t *sum = sums.data();
    size_t n = (size_t)w * 4;
    for (int64_t i = 0; i <= r && i < h; i++) {
        const uint8_t *s = At(in, 0, i);
        for (size_t k = 0; k < n; k++)
            sum[k] += s[k];
    }
    for (int64_t y = 0; y < h; y++) {
        int64_t first = y - r < 0 ? 0 : y - r, last = y + r > h - 1 ? h - 1 : y + r;
        uint64_t m = recip[(size_t)(last - first + 1)];
        uint8_t *o = At(out, 0, y);
        const uint8_t *a = alpha.p ? At(alpha, 0, y) : nullptr;
        for (int x = 0; x < w; x++) {
            const uint32_t *c = sum + (size_t)x * 4;
            uint8_t v[4] = {Quotient(c[0], m), Quotient(c[1], m), Quotient(c[2], m), Quotient(c[3], m)};
            PutPixel<CH>(o + (size_t)x * 4, v, a ? a + (size_t)x * 4 : nullptr);
        }
        if (y + r + 1 < h) {
            const uint8_t *s = At(in, 0, y + r + 1);
            for (size_t k = 0; k < n; k++)
                sum[k] += s[k];
        }
        if (y - r >= 0) {
            const uint8_t *s = At(in, 0, y - r);
            for (size_t k = 0; k < n; k++)
                sum[k] -= s[k];
        }
    }
}

// ---- Weighted passes ------------------------------------------------------------------------

// acc[x] += k * v[x] for x < n, in 32-bit words that wrap as the scalar sums
// do. Every v[x] and k is below 2^15, so each product is one multiply-add of
// the words' low halves (their high halves are 0).
static inline void AddWeightedRun(uint32_t *acc, const uint32_t *v, int64_t n, uint32_t k)
{
    KT_ASSERT(k < 0x8000);
    int64_t x = 0;
#if defined(__SSE2__)
    __m128i kk = _mm_set1_epi32((int)k);
    for (; x + 4 <= n; x += 4) {
        __m128i a = _mm_loadu_si128((const __m128i *)(acc + x));
        __m128i p = _mm_madd_epi16(_mm_loadu_si128((const __m128i *)(v + x)), kk);
        _mm_storeu_si128((__m128i *)(acc + x), _mm_add_epi32(a, p));
    }
#endif
    for (; x < n; x++)
        acc[x] += k * v[x];
}

// The same with v[x] the alpha of pixel x, the top byte of its
// little-endian word.
static inline void AddWeightedAlphaRun(uint32_t *acc, const uint8_t *pixels, int64_t n, uint32_t k)
{
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "alpha is the top byte of a pixel word");
    KT_ASSERT(k < 0x8000);
    int64_t x = 0;
#if defined(__SSE2__)
    __m128i kk = _mm_set1_epi32((int)k);
    for (; x + 4 <= n; x += 4) {
        __m128i a = _mm_loadu_si128((const __m128i *)(acc + x));
        __m128i v = _mm_srli_epi32(_mm_loadu_si128((const __m128i *)(pixels + x * 4)), 24);
        _mm_storeu_si128((__m128i *)(acc + x), _mm_add_epi32(a, _mm_madd_epi16(v, kk)));
    }
#endif
    for (; x < n; x++) {
        uint32_t px;
        memcpy(&px, pixels + x * 4, 4);
        acc[x] += k * (px >> 24);
    }
}

// Division of weighted sums of bytes by their total d, through a multiply
// where that is exact: n <= 255 d, and for d below 2^24 the quotient is
// (n * ceil(2^56 / d)) >> 56 (the error n (m d - 2^56) < 255 d^2 < 2^56,
// and the product stays below 2^64). Larger totals divide.
struct SumDivisor {
    uint32_t d;
    uint64_t m;  // 0: divide
};

static inline SumDivisor MakeSumDivisor(uint32_t d)
{
    KT_ASSERT(d > 0);
    return SumDivisor{d, d < (1u << 24) ? ((1ull << 56) + d - 1) / d : 0};
}

static inline uint32_t DivideSum(uint32_t n, SumDivisor s)
{
    return s.m ? (uint32_t)(((uint64_t)n * s.m) >> 56) : n / s.d;
}

// The weights of windows of up to `len` pixels, with their running totals;
// only positions lo..hi can be non-zero.
struct BlurWeights {
    std::vector<uint32_t> k;      // k[j], j < len
    std::vector<uint32_t> total;  // total[n] = k[0] + ... + k[n - 1]
    int64_t lo, hi;
};

static BlurWeights MakeBlurWeights(int64_t r, int len)
{
    BlurWeights bw;
    bw.k.resize((size_t)len);
    bw.total.resize((size_t)len + 1, 0);
    for (int j = 0; j < len; j++) {
        bw.k[(size_t)j] = (uint32_t)BlurWeight(j, r);
        bw.total[(size_t)j + 1] = bw.total[(size_t)j] + bw.k[(size_t)j];
    }
    int64_t q = r / 4;
    bw.lo = r - q - 9 > 0 ? r - q - 9 : 0;
    bw.hi = r + q + 9;
    return bw;
}

// The first byte a pass computes: the shadows keep only the alpha
// (PutPixel writes their colour as black), so their passes blur nothing else.
template <int CH>
constexpr int kFirstBlurredByte = CH == BLUR_ALPHA ? 3 : 0;

// The row pass of the shadows: the alpha alone, taken out of each row into
// words first. A pixel whose window lies wholly inside the row has the
// window's full weights at the same offsets as every other such pixel, so
// those pixels are computed as the column pass computes its columns: one
// accumulator each, every weight times the run of alphas at its offset added
// over the whole run at once (AddWeightedRun). The pixels nearer
// an end than the radius, whose windows are cut, keep the general loop. The
// sums are the same integers in another order, so the bytes are those of
// the general pass.
static void WeightedRowsOfAlpha(BlurTarget out, BlurRegion in, int w, int h, int64_t r)
{
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "alpha is the top byte of a pixel word");
    BlurWeights bw = MakeBlurWeights(r, w);
    std::vector<uint32_t> alphas((size_t)w), accs((size_t)w);
    uint32_t *a = alphas.data(), *acc = accs.data();
    // The pixels with whole windows: r <= x <= w - 1 - r.
    int64_t inFirst = r, inLast = w - 1 - r;
    int64_t full = 2 * r + 1;
    int64_t fullHi = bw.hi < full - 1 ? bw.hi : full - 1;
    uint32_t fullTotal = inFirst <= inLast ? bw.total[(size_t)full] : 0;
    // A whole window always holds its middle weight (512).
    KT_ASSERT(inFirst > inLast || fullTotal > 0);
    SumDivisor fullDivisor = MakeSumDivisor(fullTotal > 0 ? fullTotal : 1);
    for (int y = 0; y < h; y++) {
        const uint8_t *s = At(in, 0, y);
        uint8_t *o = At(out, 0, y);
        for (int x = 0; x < w; x++) {
            uint32_t px;
            memcpy(&px, s + (size_t)x * 4, 4);
            a[x] = px >> 24;
        }
        if (inFirst <= inLast) {
            std::fill(acc + inFirst, acc + inLast + 1, 0u);
            for (int64_t j = bw.lo; j <= fullHi; j++)
                AddWeightedRun(acc + inFirst, a + (j - r) + inFirst, inLast - inFirst + 1, bw.k[(size_t)j]);
            for (int64_t x = inFirst; x <= inLast; x++) {
                uint32_t px = DivideSum(acc[x], fullDivisor) << 24;
                memcpy(o + (size_t)x * 4, &px, 4);
            }
        }
        for (int64_t x = 0; x < w; x++) {
            if (x == inFirst && inFirst <= inLast)
                x = inLast + 1;
            if (x >= w)
                break;
            int64_t first = x - r < 0 ? 0 : x - r, last = x + r > w - 1 ? w - 1 : x + r;
            int64_t len = last - first + 1;
            uint32_t total = bw.total[(size_t)len], sum = 0;
            if (total == 0) {
                // Every weight of this cut window is 0: the plain average.
                for (int64_t i = first; i <= last; i++)
                    sum += a[i];
                total = (uint32_t)len;
            } else {
                int64_t hi = bw.hi < len - 1 ? bw.hi : len - 1;
                for (int64_t j = bw.lo; j <= hi; j++)
                    sum += bw.k[(size_t)j] * a[first + j];
            }
            uint32_t px = (sum / total) << 24;
            memcpy(o + (size_t)x * 4, &px, 4);
        }
    }
}

template <int CH>
static void WeightedRows(BlurTarget out, BlurRegion in, int w, int h, int64_t r, BlurRegion alpha)
{
    if (CH == BLUR_ALPHA) {
        WeightedRowsOfAlpha(out, in, w, h, r);
        return;
    }
    constexpr int k0 = kFirstBlurredByte<CH>;
    BlurWeights bw = MakeBlurWeights(r, w);
    for (int y = 0; y < h; y++) {
        const uint8_t *s = At(in, 0, y);
        uint8_t *o = At(out, 0, y);
        const uint8_t *a = alpha.p ? At(alpha, 0, y) : nullptr;
        for (int64_t x = 0; x < w; x++) {
            int64_t first = x - r < 0 ? 0 : x - r, last = x + r > w - 1 ? w - 1 : x + r;
            int64_t len = last - first + 1;
            uint32_t total = bw.total[(size_t)len], acc[4] = {0, 0, 0, 0};
            if (total == 0) {
                // Every weight of this cut window is 0: the plain average.
                for (int64_t i = first; i <= last; i++)
                    for (int k = k0; k < 4; k++)
                        acc[k] += s[i * 4 + k];
                total = (uint32_t)len;
            } else {
                int64_t hi = bw.hi < len - 1 ? bw.hi : len - 1;
                for (int64_t j = bw.lo; j <= hi; j++) {
                    const uint8_t *p = s + (first + j) * 4;
                    uint32_t kj = bw.k[(size_t)j];
                    for (int k = k0; k < 4; k++)
                        acc[k] += kj * p[k];
                }
            }
            uint8_t v[4] = {0, 0, 0, 0};
            for (int k = k0; k < 4; k++)
                v[k] = (uint8_t)(acc[k] / total);
            PutPixel<CH>(o + x * 4, v, a ? a + x * 4 : nullptr);
        }
    }
}

// The column pass of the shadows: one accumulator per column, of the alpha
// alone, read as the top byte of each little-endian pixel word so that the
// loop over a row stays one of whole words, four to a vector
// (AddWeightedAlphaRun); each row's sums are divided by one multiply each.
static void WeightedColumnsOfAlpha(BlurTarget out, BlurRegion in, int w, int h, int64_t r)
{
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "alpha is the top byte of a pixel word");
    BlurWeights bw = MakeBlurWeights(r, h);
    std::vector<uint32_t> accs((size_t)w);
    uint32_t *acc = accs.data();
    for (int64_t y = 0; y < h; y++) {
        int64_t first = y - r < 0 ? 0 : y - r, last = y + r > h - 1 ? h - 1 : y + r;
        int64_t len = last - first + 1;
        uint32_t total = bw.total[(size_t)len];
        std::fill(accs.begin(), accs.end(), 0u);
        int64_t from = first, to = last;
        int weighted = 0;
        if (total == 0) {
            total = (uint32_t)len;  // every weight 0: the plain average
        } else {
            to = first + (bw.hi < len - 1 ? bw.hi : len - 1);
            from = first + bw.lo;
            weighted = 1;
        }
        for (int64_t i = from; i <= to; i++)
            AddWeightedAlphaRun(acc, At(in, 0, i), w, weighted ? bw.k[(size_t)(i - first)] : 1);
        SumDivisor divisor = MakeSumDivisor(total);
        uint8_t *o = At(out, 0, y);
        for (int x = 0; x < w; x++) {
            uint32_t px = DivideSum(acc[x], divisor) << 24;
            memcpy(o + (size_t)x * 4, &px, 4);
        }
    }
}

template <int CH>
static void WeightedColumns(BlurTarget out, BlurRegion in, int w, int h, int64_t r, BlurRegion alpha)
{
    if (CH == BLUR_ALPHA) {
        WeightedColumnsOfAlpha(out, in, w, h, r);
        return;
    }
    BlurWeights bw = MakeBlurWeights(r, h);
    size_t n = (size_t)w * 4;
    std::vector<uint32_t> accs(n);
    for (int64_t y = 0; y < h; y++) {
        int64_t first = y - r < 0 ? 0 : y - r, last = y + r > h - 1 ? h - 1 : y + r;
        int64_t len = last - first + 1;
        uint32_t total = bw.total[(size_t)len];
        std::fill(accs.begin(), accs.end(), 0u);
        uint32_t *acc = accs.data();
        if (total == 0) {
            for (int64_t i = first; i <= last; i++) {
                const uint8_t *s = At(in, 0, i);
                for (size_t k = 0; k < n; k++)
                    acc[k] += s[k];
            }
            total = (uint32_t)len;
        } else {
            int64_t hi = bw.hi < len - 1 ? bw.hi : len - 1;
            for (int64_t j = bw.lo; j <= hi; j++) {
                const uint8_t *s = At(in, 0, first + j);
                uint32_t kj = bw.k[(size_t)j];
                for (size_t k = 0; k < n; k++)
                    acc[k] += kj * s[k];
            }
        }
        uint8_t *o = At(out, 0, y);
        const uint8_t *a = alpha.p ? At(alpha, 0, y) : nullptr;
        for (int x = 0; x < w; x++) {
            const uint32_t *c = acc + (size_t)x * 4;
            uint8_t v[4] = {(uint8_t)(c[0] / total), (uint8_t)(c[1] / total), (uint8_t)(c[2] / total),
                            (uint8_t)(c[3] / total)};
            PutPixel<CH>(o + (size_t)x * 4, v, a ? a + (size_t)x * 4 : nullptr);
        }
    }
}

// ---- The six blurs -------------------------------------------------------------------------

typedef void (*BlurPassFn)(BlurTarget out, BlurRegion in, int w, int h, int64_t r, BlurRegion alpha);

// A pass works along rows (each row on its own) or along columns (each
// column on its own), so a large one is split into bands of rows or of
// columns run on the workers; every band computes exactly what the whole
// pass computes there.
enum { BLUR_ALONG_ROWS = 0, BLUR_ALONG_COLUMNS = 1 };
enum {
    BJ_PASS,
    BJ_OUT,
    BJ_OUT_STRIDE,
    BJ_IN,
    BJ_IN_STRIDE,
    BJ_ALPHA,
    BJ_ALPHA_STRIDE,
    BJ_W,
    BJ_H,
    BJ_R,
    BJ_ALONG,
    BJ_FIRST,
    BJ_END
};
static const int64_t kBlurBandPixels = 32768;  // smaller passes run on this thread

static void RunBlurBandJob(WorkerJob *job)
{
    const WorkerJobParam *p = job->params;
    BlurPassFn pass = reinterpret_cast<BlurPassFn>(p[BJ_PASS].p);
    BlurTarget out = {(uint8_t *)p[BJ_OUT].p, (size_t)p[BJ_OUT_STRIDE].u};
    BlurRegion in = {(const uint8_t *)p[BJ_IN].cp, (size_t)p[BJ_IN_STRIDE].u};
    BlurRegion alpha = {(const uint8_t *)p[BJ_ALPHA].cp, (size_t)p[BJ_ALPHA_STRIDE].u};
    int w = (int)p[BJ_W].i, h = (int)p[BJ_H].i;
    int64_t first = p[BJ_FIRST].i, end = p[BJ_END].i;
    if (p[BJ_ALONG].i == BLUR_ALONG_ROWS) {
        out.p = At(out, 0, first);
        in.p = At(in, 0, first);
        if (alpha.p)
            alpha.p = At(alpha, 0, first);
        h = (int)(end - first);
    } else {
        out.p = At(out, first, 0);
        in.p = At(in, first, 0);
        if (alpha.p)
            alpha.p = At(alpha, first, 0);
        w = (int)(end - first);
    }
    pass(out, in, w, h, p[BJ_R].i, alpha);
}

static void RunPass(BlurPassFn pass, int along, BlurTarget out, BlurRegion in, int w, int h, int64_t r,
                    BlurRegion alpha)
{
    int n = WorkerBatchCapacity();
    int span = along == BLUR_ALONG_ROWS ? h : w;
    if (n < 2 || (int64_t)w * h < kBlurBandPixels || span < 2 * n) {
        pass(out, in, w, h, r, alpha);
        return;
    }
    if (gWorkerJobHandlers[JobBlurBand] != RunBlurBandJob)
        RegisterWorkerJobHandler(JobBlurBand, RunBlurBandJob);
    for (int k = 0; k < n; k++) {
        WorkerJob *job = &gWorkerPool.jobs[k];
        WorkerJobParam *p = job->params;
        job->jobType = JobBlurBand;
        p[BJ_PASS].p = reinterpret_cast<void *>(pass);
        p[BJ_OUT].p = out.p;
        p[BJ_OUT_STRIDE].u = out.stride;
        p[BJ_IN].cp = in.p;
        p[BJ_IN_STRIDE].u = in.stride;
        p[BJ_ALPHA].cp = alpha.p;
        p[BJ_ALPHA_STRIDE].u = alpha.stride;
        p[BJ_W].i = w;
        p[BJ_H].i = h;
        p[BJ_R].i = r;
        p[BJ_ALONG].i = along;
        p[BJ_FIRST].i = WorkerBandRow(span, k, n);
        p[BJ_END].i = WorkerBandRow(span, k + 1, n);
    }
    RunWorkerBatch(n);
}

// One pass from the rectangle straight into the result.
static void OnePass(BlurPassFn pass, int along, uint8_t *dst, const uint8_t *src, int x1, int y1, int W,
                    int w, int h, int64_t r)
{
    BlurRegion in = {src + ((size_t)y1 * W + x1) * 4, (size_t)W};
    RunPass(pass, along, BlurTarget{dst, (size_t)w}, in, w, h, r, in);
}

// Rows into a temporary w x h image, then its columns into the result.
static int TwoPasses(BlurPassFn rows, BlurPassFn columns, uint8_t *dst, const uint8_t *src, int x1, int y1,
                     int W, int w, int h, int64_t r)
{
    uint8_t *tmp = (uint8_t *)KtMalloc((size_t)w * (size_t)h * 4);
    if (!tmp) {
        ReportError(kErrFileNoMemory, kFatal, "", w, h);
        return -1;
    }
    BlurRegion in = {src + ((size_t)y1 * W + x1) * 4, (size_t)W};
    RunPass(rows, BLUR_ALONG_ROWS, BlurTarget{tmp, (size_t)w}, in, w, h, r, BlurRegion{nullptr, 0});
    RunPass(columns, BLUR_ALONG_COLUMNS, BlurTarget{dst, (size_t)w}, BlurRegion{tmp, (size_t)w}, w, h, r, in);
    free(tmp);
    return 0;
}

int BlurWeighted(uint8_t *dst, const uint8_t *src, int x1, int y1, int x2, int y2, int W, int H, int w, int h,
                 int32_t p1, int hasAlpha)
{
    if (!hasAlpha)
        return BlurBox(dst, src, x1, y1, x2, y2, W, H, w, h, p1, 0);
    return TwoPasses(WeightedRows<BLUR_ALL>, WeightedColumns<BLUR_ALL>, dst, src, x1, y1, W, w, h,
                     BlurRadius(p1));
}

int BlurHorizontal(uint8_t *dst, const uint8_t *src, int x1, int y1, int x2, int y2, int W, int H, int w,
                   int h, int32_t p1, int hasAlpha)
{
    (void)x2;
    (void)y2;
    (void)H;
    OnePass(hasAlpha ? BoxRows<BLUR_ALL> : BoxRows<BLUR_COLOUR>, BLUR_ALONG_ROWS, dst, src, x1, y1, W, w, h,
            BlurRadius(p1));
    return 0;
}

int BlurVertical(uint8_t *dst, const uint8_t *src, int x1, int y1, int x2, int y2, int W, int H, int w, int h,
                 int32_t p1, int hasAlpha)
{
    (void)x2;
    (void)y2;
    (void)H;
    OnePass(hasAlpha ? BoxColumns<BLUR_ALL> : BoxColumns<BLUR_COLOUR>, BLUR_ALONG_COLUMNS, dst, src, x1, y1,
            W, w, h, BlurRadius(p1));
    return 0;
}

int BlurBox(uint8_t *dst, const uint8_t *src, int x1, int y1, int x2, int y2, int W, int H, int w, int h,
            int32_t p1, int hasAlpha)
{
    (void)x2;
    (void)y2;
    (void)H;
    if (hasAlpha)
        return TwoPasses(BoxRows<BLUR_ALL>, BoxColumns<BLUR_ALL>, dst, src, x1, y1, W, w, h, BlurRadius(p1));
    return TwoPasses(BoxRows<BLUR_COLOUR>, BoxColumns<BLUR_COLOUR>, dst, src, x1, y1, W, w, h,
                     BlurRadius(p1));
}

int BlurWeightedShadow(uint8_t *dst, const uint8_t *src, int x1, int y1, int x2, int y2, int W, int H, int w,
                       int h, int32_t p1, int hasAlpha)
{
    (void)x2;
    (void)y2;
    (void)H;
    (void)hasAlpha;
    return TwoPasses(WeightedRows<BLUR_ALPHA>, WeightedColumns<BLUR_ALPHA>, dst, src, x1, y1, W, w, h,
                     BlurRadius(p1));
}

int BlurAlphaShadow(uint8_t *dst, const uint8_t *src, int x1, int y1, int x2, int y2, int W, int H, int w,
                    int h, int32_t p1, int hasAlpha)
{
    if (!hasAlpha)
        return BlurBox(dst, src, x1, y1, x2, y2, W, H, w, h, p1, 0);
    return TwoPasses(BoxRows<BLUR_ALPHA>, BoxColumns<BLUR_ALPHA>, dst, src, x1, y1, W, w, h, BlurRadius(p1));
}
