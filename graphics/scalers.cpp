// Bilinear and nearest-neighbour picture scalers.
#include "graphics/scalers.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/worker_pool.h"
#include "graphics/compositor.h"

ScaleTables gScaleTables;
uint8_t gScaleContrast[256];
static ScaleTables sTonedTables;
static int sContrastBuilt = 0;

static void BuildContrastTable(void)
{
    if (sContrastBuilt)
        return;
    for (int i = 0; i < 256; i++) {
        int v = (int)(1.25 * (i - 128) + 128);
        gScaleContrast[i] = (uint8_t)(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
    sContrastBuilt = 1;
}

// The 8.8 source position of destination index i along one axis.
static int64_t ScalePosition(int64_t i, int64_t span, int64_t frac0, int64_t div, int64_t d100)
{
    if (span > d100)
        return (span * (256 * i + frac0)) / div;
    return (span * 256 * i) / div + frac0;
}

struct BilinearPlan {
    int32_t dW, dH;
    int32_t i0, i1, j0, j1;  // valid columns and rows
    int32_t ix, iy;
};

// Fills the position tables; false when the destination size is unusable.
static bool PlanBilinear(ScaleTables *t, BilinearPlan *plan, int64_t sx0, int64_t sy0, int64_t sx1,
                         int64_t sy1, int32_t srcW, int32_t srcH, int64_t dW100, int64_t dH100)
{
    BuildContrastTable();
    int64_t dW = dW100 / 100, dH = dH100 / 100;
    if (dW < 1 || dH < 1 || dW > kScaleSideMax || dH > kScaleSideMax)
        return false;
    plan->dW = (int32_t)dW;
    plan->dH = (int32_t)dH;
    plan->ix = (int32_t)(sx0 / 100);
    plan->iy = (int32_t)(sy0 / 100);
    int64_t fx0 = (sx0 % 100) * 256 / 100, fy0 = (sy0 % 100) * 256 / 100;
    int64_t spanX = sx1 - sx0, spanY = sy1 - sy0;
    int64_t divX = dW100 - 100, divY = dH100 - 100;
    if (divX == 0)
        divX = 100;
    if (divY == 0)
        divY = 100;
    plan->i0 = 0;
    plan->i1 = plan->dW;
    for (int32_t i = 0; i < plan->dW; i++) {
        int64_t p = ScalePosition(i, spanX, fx0, divX, dW100);
        t->colPos[i] = (int32_t)p;
        int64_t col = plan->ix + (p >> 8);
        t->colOffset[i] = (int32_t)(col * 4);
        t->colWeight[i] = gScaleContrast[p & 0xFF];
        if (col < 0)
            plan->i0 = i + 1;
        if (col >= srcW) {
            plan->i1 = i;
            break;
        }
    }
    plan->j0 = 0;
    plan->j1 = plan->dH;
    for (int32_t j = 0; j < plan->dH; j++) {
        int64_t q = ScalePosition(j, spanY, fy0, divY, dH100);
        t->rowPos[j] = (int32_t)q;
        int64_t row = plan->iy + (q >> 8);
        if (row < 0)
            plan->j0 = j + 1;
        if (row >= srcH) {
            plan->j1 = j;
            break;
        }
    }
    if (plan->i1 < plan->i0)
        plan->i1 = plan->i0;
    if (plan->j1 < plan->j0)
        plan->j1 = plan->j0;
    return true;
}

static inline uint32_t Sat16(uint32_t v) { return v > 0xFFFF ? 0xFFFF : v; }

// Destination pixel i of a bilinear row, byte by byte: top and bottom are the
// weighted sums of the two source rows (at most 255 x 256, so the 16-bit
// saturation never bites), then the vertical step.
static inline void BilinearPixel(const ScaleTables *t, uint8_t *d, const uint8_t *r0, const uint8_t *r1,
                                 int32_t i, uint32_t fy, int threadedSum)
{
    int64_t off = t->colOffset[i];
    uint32_t fx = (uint32_t)t->colWeight[i];
    const uint8_t *p00 = r0 + off, *p01 = p00 + 4, *p10 = r1 + off, *p11 = p10 + 4;
    uint8_t *o = d + (size_t)i * 4;
    for (int k = 0; k < 4; k++) {
        uint32_t top = Sat16(p00[k] * (256 - fx) + p01[k] * fx);
        uint32_t bottom = Sat16(p10[k] * (256 - fx) + p11[k] * fx);
        uint32_t v;
        if (threadedSum)
            v = ((top * (256 - fy)) >> 16) + ((bottom * fy) >> 16);
        else
            v = Sat16((top >> 8) * (256 - fy) + (bottom >> 8) * fy) >> 8;
        o[k] = (uint8_t)(v > 255 ? 255 : v);
    }
}

#if defined(__SSE2__)
// Two destination pixels at once, the same arithmetic in 16-bit lanes: each
// 8-byte load holds a source pixel and its right neighbour.
static inline void BilinearPixelPair(const ScaleTables *t, uint8_t *d, const uint8_t *r0, const uint8_t *r1,
                                     int32_t i, __m128i wyTop, __m128i wyBottom, int threadedSum)
{
    const __m128i zero = _mm_setzero_si128(), k256 = _mm_set1_epi16(256);
    __m128i f0 = _mm_set1_epi16((short)t->colWeight[i]), f1 = _mm_set1_epi16((short)t->colWeight[i + 1]);
    __m128i w0 = _mm_unpacklo_epi64(_mm_sub_epi16(k256, f0), f0),
            w1 = _mm_unpacklo_epi64(_mm_sub_epi16(k256, f1), f1);
    const uint8_t *a = r0 + t->colOffset[i], *b = r0 + t->colOffset[i + 1];
    __m128i ta = _mm_mullo_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)a), zero), w0);
    __m128i tb = _mm_mullo_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)b), zero), w1);
    __m128i top = _mm_add_epi16(_mm_unpacklo_epi64(ta, tb), _mm_unpackhi_epi64(ta, tb));
    a = r1 + t->colOffset[i];
    b = r1 + t->colOffset[i + 1];
    __m128i ba = _mm_mullo_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)a), zero), w0);
    __m128i bb = _mm_mullo_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)b), zero), w1);
    __m128i bottom = _mm_add_epi16(_mm_unpacklo_epi64(ba, bb), _mm_unpackhi_epi64(ba, bb));
    __m128i v;
    if (threadedSum)
        v = _mm_add_epi16(_mm_mulhi_epu16(top, wyTop), _mm_mulhi_epu16(bottom, wyBottom));
    else
        v = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_srli_epi16(top, 8), wyTop),
                                         _mm_mullo_epi16(_mm_srli_epi16(bottom, 8), wyBottom)),
                           8);
    _mm_storel_epi64((__m128i *)(d + (size_t)i * 4), _mm_packus_epi16(v, zero));
}
#endif

// One destination row of the bilinear scalers.
static void BilinearRow(const ScaleTables *t, const BilinearPlan *pl, uint8_t *dst, const uint8_t *src,
                        int32_t srcW, int32_t j, int threadedSum)
{
    uint8_t *d = dst + (size_t)j * pl->dW * 4;
    memset(d, 0, (size_t)pl->i0 * 4);
    memset(d + (size_t)pl->i1 * 4, 0, (size_t)(pl->dW - pl->i1) * 4);
    int64_t row = pl->iy + (t->rowPos[j] >> 8);
    uint32_t fy = (uint32_t)(t->rowPos[j] & 0xFF);
    const uint8_t *r0 = src + (size_t)row * srcW * 4;
    const uint8_t *r1 = r0 + (size_t)srcW * 4;
    int32_t i = pl->i0;
#if defined(__SSE2__)
    __m128i wyTop = _mm_set1_epi16((short)(256 - fy)), wyBottom = _mm_set1_epi16((short)fy);
    for (; i + 1 < pl->i1; i += 2)
        BilinearPixelPair(t, d, r0, r1, i, wyTop, wyBottom, threadedSum);
#endif
    for (; i < pl->i1; i++)
        BilinearPixel(t, d, r0, r1, i, fy, threadedSum);
}

static int BilinearWith(ScaleTables *t, uint8_t *dst, const uint8_t *src, int64_t sx0, int64_t sy0,
                        int64_t sx1, int64_t sy1, int32_t srcW, int32_t srcH, int64_t dW100, int64_t dH100)
{
    BilinearPlan pl;
    if (!dst || !src || !PlanBilinear(t, &pl, sx0, sy0, sx1, sy1, srcW, srcH, dW100, dH100))
        return -1;
    size_t rowBytes = (size_t)pl.dW * 4;
    if (pl.i0 >= pl.i1 || pl.j0 >= pl.j1) {
        memset(dst, 0, rowBytes * pl.dH);
        return 0;
    }
    memset(dst, 0, rowBytes * pl.j0);
    memset(dst + rowBytes * pl.j1, 0, rowBytes * (pl.dH - pl.j1));
    for (int32_t j = pl.j0; j < pl.j1; j++)
        BilinearRow(t, &pl, dst, src, srcW, j, 0);
    return 0;
}

int ScaleBilinear(uint8_t *dst, const uint8_t *src, int64_t sx0, int64_t sy0, int64_t sx1, int64_t sy1,
                  int32_t dx0, int32_t dy0, int32_t srcW, int32_t srcH, int64_t dW100, int64_t dH100)
{
    (void)dx0;
    (void)dy0;
    return BilinearWith(&gScaleTables, dst, src, sx0, sy0, sx1, sy1, srcW, srcH, dW100, dH100);
}

int ScaleBilinearToned(uint8_t *dst, const uint8_t *src, int64_t sx0, int64_t sy0, int64_t sx1, int64_t sy1,
                       int32_t dx0, int32_t dy0, int32_t srcW, int32_t srcH, int64_t dW100, int64_t dH100)
{
    (void)dx0;
    (void)dy0;
    return BilinearWith(&sTonedTables, dst, src, sx0, sy0, sx1, sy1, srcW, srcH, dW100, dH100);
}

// ---- Threaded forms -----------------------------------------------------------------

enum {
    SJ_FIRST = 0,
    SJ_END,
    SJ_COL0,
    SJ_COL1,
    SJ_SX0,
    SJ_SY0,
    SJ_SX1,
    SJ_SY1,
    SJ_SRCW,
    SJ_SRCH,
    SJ_DW,
    SJ_DH,
    SJ_DST,
    SJ_SRC,
    SJ_PLAN,
    SJ_STEP  // nearest: the 16.16 column step
};

static BilinearPlan sThreadedPlan;

static void RunScaleBilinearAltJob(WorkerJob *job)
{
    const WorkerJobParam *p = job->params;
    const BilinearPlan *pl = (const BilinearPlan *)p[SJ_PLAN].cp;
    for (int64_t j = p[SJ_FIRST].i; j < p[SJ_END].i; j++)
        BilinearRow(&gScaleTables, pl, (uint8_t *)p[SJ_DST].p, (const uint8_t *)p[SJ_SRC].cp,
                    (int32_t)p[SJ_SRCW].i, (int32_t)j, 1);
}

static void RunScaleNearestJob(WorkerJob *job)
{
    const WorkerJobParam *p = job->params;
    int32_t i0 = (int32_t)p[SJ_COL0].i, i1 = (int32_t)p[SJ_COL1].i;
    int32_t dW = (int32_t)p[SJ_DW].i, srcW = (int32_t)p[SJ_SRCW].i;
    int64_t sx0 = p[SJ_SX0].i, sy0 = p[SJ_SY0].i;
    uint8_t *dst = (uint8_t *)p[SJ_DST].p;
    const uint32_t *src = (const uint32_t *)p[SJ_SRC].cp;
    // The column table steps a 16.16 position from 0 (wrapping as its builder
    // does); the loop steps the same position itself.
    uint32_t step = (uint32_t)p[SJ_STEP].u;
    size_t rowBytes = (size_t)dW * 4;
    for (int64_t j = p[SJ_FIRST].i; j < p[SJ_END].i; j++) {
        uint8_t *d = dst + (size_t)j * rowBytes;
        // A row that samples the same source row as the one above it (an
        // enlargement) is that row again.
        if (j > p[SJ_FIRST].i && gScaleTables.nearestRow[j] == gScaleTables.nearestRow[j - 1]) {
            memcpy(d, d - rowBytes, rowBytes);
            continue;
        }
        memset(d, 0, (size_t)i0 * 4);
        memset(d + (size_t)i1 * 4, 0, (size_t)(dW - i1) * 4);
        const uint32_t *r = src + (size_t)(sy0 + gScaleTables.nearestRow[j]) * srcW + sx0;
        uint32_t *o = (uint32_t *)d;
        uint32_t at = step * (uint32_t)i0;
        for (int32_t i = i0; i < i1; i++, at += step)
            o[i] = r[at >> 16];
    }
}

void RegisterScalerJobs(void)
{
    RegisterWorkerJobHandler(JobScaleBilinearAlt, RunScaleBilinearAltJob);
    RegisterWorkerJobHandler(JobScaleNearest, RunScaleNearestJob);
}

// Splits rows [j0, j1) over the workers as jobs of one kind.
static void RunScaleJobs(int type, int32_t j0, int32_t j1, const WorkerJobParam *common)
{
    if (!gWorkerJobHandlers[type])
        RegisterScalerJobs();
    int n = WorkerBatchCapacity();
    if (gComposeWorkerLimit > 0 && gComposeWorkerLimit < n)
        n = gComposeWorkerLimit;
    if (n < 1)
        n = 1;
    int32_t rows = j1 - j0;
    for (int k = 0; k < n; k++) {
        WorkerJob *job = &gWorkerPool.jobs[k];
        job->jobType = type;
        memcpy(job->params, common, sizeof(WorkerJobParam) * WORKER_JOB_PARAMS);
        job->params[SJ_FIRST].i = j0 + WorkerBandRow(rows, k, n);
        job->params[SJ_END].i = j0 + WorkerBandRow(rows, k + 1, n);
    }
    RunWorkerBatch(n);
}

int ScaleBilinearThreaded(uint8_t *dst, const uint8_t *src, int64_t sx0, int64_t sy0, int64_t sx1,
                          int64_t sy1, int32_t dx0, int32_t dy0, int32_t srcW, int32_t srcH, int64_t dW100,
                          int64_t dH100)
{
    (void)dx0;
    (void)dy0;
    BilinearPlan &pl = sThreadedPlan;
    if (!dst || !src || !PlanBilinear(&gScaleTables, &pl, sx0, sy0, sx1, sy1, srcW, srcH, dW100, dH100))
        return -1;
    size_t rowBytes = (size_t)pl.dW * 4;
    if (pl.i0 >= pl.i1 || pl.j0 >= pl.j1) {
        memset(dst, 0, rowBytes * pl.dH);
        return 0;
    }
    memset(dst, 0, rowBytes * pl.j0);
    memset(dst + rowBytes * pl.j1, 0, rowBytes * (pl.dH - pl.j1));
    WorkerJobParam common[WORKER_JOB_PARAMS] = {};
    common[SJ_COL0].i = pl.i0;
    common[SJ_COL1].i = pl.i1;
    common[SJ_SX0].i = sx0;
    common[SJ_SY0].i = sy0;
    common[SJ_SX1].i = sx1;
    common[SJ_SY1].i = sy1;
    common[SJ_SRCW].i = srcW;
    common[SJ_SRCH].i = srcH;
    common[SJ_DW].i = dW100;
    common[SJ_DH].i = dH100;
    common[SJ_DST].p = dst;
    common[SJ_SRC].cp = src;
    common[SJ_PLAN].cp = &pl;
    RunScaleJobs(JobScaleBilinearAlt, pl.j0, pl.j1, common);
    return 0;
}

// Index table of one axis: a 16.16 accumulator growing by (span + 1) / d.
static uint32_t NearestStep(int32_t d, int64_t s0, int64_t s1)
{
    return (uint32_t)(((uint64_t)(uint32_t)(s1 - s0 + 1) * 65536u) / (uint32_t)d);
}

static void NearestIndexes(int32_t *out, int32_t d, int64_t s0, int64_t s1, int64_t limit, int32_t *v0,
                           int32_t *v1)
{
    uint32_t step = NearestStep(d, s0, s1);
    uint32_t acc = 0;
    *v0 = 0;
    *v1 = d;
    for (int32_t i = 0; i < d; i++, acc += step) {
        out[i] = (int32_t)(acc >> 16);
        int64_t at = s0 + out[i];
        if (at < 0)
            *v0 = i + 1;
        if (at >= limit) {
            *v1 = i;
            break;
        }
    }
    if (*v1 < *v0)
        *v1 = *v0;
}

int ScaleNearestThreaded(uint8_t *dst, const uint8_t *src, int64_t sx0, int64_t sy0, int64_t sx1, int64_t sy1,
                         int32_t dx0, int32_t dy0, int32_t srcW, int32_t srcH, int32_t dW, int32_t dH)
{
    (void)dx0;
    (void)dy0;
    if (!dst || !src || dW < 1 || dH < 1 || dW > kScaleSideMax || dH > kScaleSideMax)
        return -1;
    int32_t i0, i1, j0, j1;
    NearestIndexes(gScaleTables.nearestCol, dW, sx0, sx1, srcW, &i0, &i1);
    NearestIndexes(gScaleTables.nearestRow, dH, sy0, sy1, srcH, &j0, &j1);
    size_t rowBytes = (size_t)dW * 4;
    if (i0 >= i1 || j0 >= j1) {
        memset(dst, 0, rowBytes * dH);
        return 0;
    }
    memset(dst, 0, rowBytes * j0);
    memset(dst + rowBytes * j1, 0, rowBytes * (dH - j1));
    WorkerJobParam common[WORKER_JOB_PARAMS] = {};
    common[SJ_COL0].i = i0;
    common[SJ_COL1].i = i1;
    common[SJ_SX0].i = sx0;
    common[SJ_SY0].i = sy0;
    common[SJ_SX1].i = sx1;
    common[SJ_SY1].i = sy1;
    common[SJ_SRCW].i = srcW;
    common[SJ_SRCH].i = srcH;
    common[SJ_DW].i = dW;
    common[SJ_DH].i = dH;
    common[SJ_DST].p = dst;
    common[SJ_SRC].cp = src;
    common[SJ_STEP].u = NearestStep(dW, sx0, sx1);
    RunScaleJobs(JobScaleNearest, j0, j1, common);
    return 0;
}
