// Bilinear and nearest-neighbour picture scalers.
#include "graphics/scalers.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/cpu_features.h"
#include "core/worker_pool.h"
#include "graphics/compositor.h"
#include "graphics/scaler_rows.h"

ScaleTables gScaleTables;
uint8_t gScaleContrast[256];
std::atomic<int> gScaleVectorLevel{-1};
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

// The vector level in use, chosen on first use.
static int ScaleVectorLevel(void)
{
    int level = gScaleVectorLevel.load(std::memory_order_relaxed);
    if (level < 0) {
        DetectCpuFeatures();
        level = gCpuFeatures.avx2 ? 2 : 1;
        gScaleVectorLevel.store(level, std::memory_order_relaxed);
    }
    return level;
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
    ScaleVectorLevel();  // here, before any worker reads it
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

// The horizontal step of one source row, kept for the destination rows that
// blend it with a neighbour: per destination column i and channel k the sum
// p0 * (256 - fx) + p1 * fx (at most 255 x 256, so 16 bits hold it). An
// enlargement blends each source row into several destination rows, a
// reduction into one or two; each row's step is done once.
struct BilinearSpans {
    int64_t row[2];  // source row each span holds (-1: none)
    uint16_t span[2][kScaleSideMax * 4];
};

// One set per thread that may scale at the same time: a worker record each,
// the plain scaler and the toned one.
enum { kSpansPlain = WORKER_MAX, kSpansToned = WORKER_MAX + 1, kSpansSets = WORKER_MAX + 2 };
static BilinearSpans sSpans[kSpansSets];

static void BilinearSpan(const ScaleTables *t, uint16_t *out, const uint8_t *r, int32_t i0, int32_t i1)
{
    int level = ScaleVectorLevel();
    int32_t i = i0;
    if (level >= 2)
        i = BilinearSpanAvx2(t->colOffset, t->colWeight, out, r, i, i1);
#if defined(__SSE2__)
    // Two columns at once; each 8-byte load holds a source pixel and its
    // right neighbour.
    const __m128i zero = _mm_setzero_si128(), k256 = _mm_set1_epi16(256);
    for (; level >= 1 && i + 1 < i1; i += 2) {
        __m128i f0 = _mm_set1_epi16((short)t->colWeight[i]), f1 = _mm_set1_epi16((short)t->colWeight[i + 1]);
        __m128i w0 = _mm_unpacklo_epi64(_mm_sub_epi16(k256, f0), f0),
                w1 = _mm_unpacklo_epi64(_mm_sub_epi16(k256, f1), f1);
        __m128i a = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)(r + t->colOffset[i])), zero);
        __m128i b = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)(r + t->colOffset[i + 1])), zero);
        a = _mm_mullo_epi16(a, w0);
        b = _mm_mullo_epi16(b, w1);
        _mm_storeu_si128((__m128i *)(out + (size_t)i * 4),
                         _mm_add_epi16(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b)));
    }
#endif
    for (; i < i1; i++) {
        const uint8_t *p = r + t->colOffset[i];
        uint32_t fx = (uint32_t)t->colWeight[i];
        for (int k = 0; k < 4; k++)
            out[(size_t)i * 4 + k] = (uint16_t)(p[k] * (256 - fx) + p[k + 4] * fx);
    }
}

// The vertical step: destination columns [i0, i1) from the spans of the row
// above and below the sample, fy its 8-bit weight. The threaded scalers take
// the high halves of the two products; the plain ones drop the spans' low
// bytes first.
static void BilinearBlend(uint8_t *d, const uint16_t *top, const uint16_t *bottom, uint32_t fy, int32_t i0,
                          int32_t i1, int threadedSum)
{
    int level = ScaleVectorLevel();
    size_t c = (size_t)i0 * 4, end = (size_t)i1 * 4;
    if (level >= 2)
        c = BilinearBlendAvx2(d, top, bottom, fy, c, end, threadedSum);
#if defined(__SSE2__)
    const __m128i wyTop = _mm_set1_epi16((short)(256 - fy)), wyBottom = _mm_set1_epi16((short)fy);
    for (; level >= 1 && c + 16 <= end; c += 16) {
        __m128i v[2];
        for (int h = 0; h < 2; h++) {
            __m128i a = _mm_loadu_si128((const __m128i *)(top + c + h * 8));
            __m128i b = _mm_loadu_si128((const __m128i *)(bottom + c + h * 8));
            if (threadedSum)
                v[h] = _mm_add_epi16(_mm_mulhi_epu16(a, wyTop), _mm_mulhi_epu16(b, wyBottom));
            else
                v[h] = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_srli_epi16(a, 8), wyTop),
                                                    _mm_mullo_epi16(_mm_srli_epi16(b, 8), wyBottom)),
                                      8);
        }
        _mm_storeu_si128((__m128i *)(d + c), _mm_packus_epi16(v[0], v[1]));
    }
#endif
    for (; c < end; c++) {
        uint32_t v = threadedSum ? ((top[c] * (256 - fy)) >> 16) + ((bottom[c] * fy) >> 16)
                                 : ((top[c] >> 8) * (256 - fy) + (bottom[c] >> 8) * fy) >> 8;
        d[c] = (uint8_t)(v > 255 ? 255 : v);
    }
}

// The span of source row `row` in `spans`, made when it is not there; `keep`
// is the other row the caller needs, whose span must stay.
static const uint16_t *BilinearSpanOf(BilinearSpans *spans, const ScaleTables *t, const BilinearPlan *pl,
                                      const uint8_t *src, int32_t srcW, int64_t row, int64_t keep)
{
    for (int k = 0; k < 2; k++)
        if (spans->row[k] == row)
            return spans->span[k];
    int k = spans->row[0] == keep ? 1 : 0;
    BilinearSpan(t, spans->span[k], src + (size_t)row * srcW * 4, pl->i0, pl->i1);
    spans->row[k] = row;
    return spans->span[k];
}

// Destination rows [j0, j1) of the bilinear scalers.
static void BilinearRows(BilinearSpans *spans, const ScaleTables *t, const BilinearPlan *pl, uint8_t *dst,
                         const uint8_t *src, int32_t srcW, int32_t j0, int32_t j1, int threadedSum)
{
    spans->row[0] = spans->row[1] = -1;
    for (int32_t j = j0; j < j1; j++) {
        uint8_t *d = dst + (size_t)j * pl->dW * 4;
        memset(d, 0, (size_t)pl->i0 * 4);
        memset(d + (size_t)pl->i1 * 4, 0, (size_t)(pl->dW - pl->i1) * 4);
        // The row below may be the buffers' spare row: it is read as it lies.
        int64_t row = pl->iy + (t->rowPos[j] >> 8);
        const uint16_t *top = BilinearSpanOf(spans, t, pl, src, srcW, row, row + 1);
        const uint16_t *bottom = BilinearSpanOf(spans, t, pl, src, srcW, row + 1, row);
        BilinearBlend(d, top, bottom, (uint32_t)(t->rowPos[j] & 0xFF), pl->i0, pl->i1, threadedSum);
    }
}

// Clears the destination rows that lie outside the plan's source rows.
// False when the plan covers no pixel: the whole destination is cleared
// and nothing is left to draw.
static bool ClearRowsOutside(uint8_t *dst, const BilinearPlan &pl)
{
    size_t rowBytes = (size_t)pl.dW * 4;
    if (pl.i0 >= pl.i1 || pl.j0 >= pl.j1) {
        memset(dst, 0, rowBytes * pl.dH);
        return false;
    }
    memset(dst, 0, rowBytes * pl.j0);
    memset(dst + rowBytes * pl.j1, 0, rowBytes * (pl.dH - pl.j1));
    return true;
}

static int BilinearWith(ScaleTables *t, BilinearSpans *spans, uint8_t *dst, const uint8_t *src, int64_t sx0,
                        int64_t sy0, int64_t sx1, int64_t sy1, int32_t srcW, int32_t srcH, int64_t dW100,
                        int64_t dH100)
{
    BilinearPlan pl;
    if (!dst || !src || !PlanBilinear(t, &pl, sx0, sy0, sx1, sy1, srcW, srcH, dW100, dH100))
        return -1;
    if (!ClearRowsOutside(dst, pl))
        return 0;
    BilinearRows(spans, t, &pl, dst, src, srcW, pl.j0, pl.j1, 0);
    return 0;
}

int ScaleBilinear(uint8_t *dst, const uint8_t *src, int64_t sx0, int64_t sy0, int64_t sx1, int64_t sy1,
                  int32_t dx0, int32_t dy0, int32_t srcW, int32_t srcH, int64_t dW100, int64_t dH100)
{
    (void)dx0;
    (void)dy0;
    return BilinearWith(&gScaleTables, &sSpans[kSpansPlain], dst, src, sx0, sy0, sx1, sy1, srcW, srcH, dW100,
                        dH100);
}

int ScaleBilinearToned(uint8_t *dst, const uint8_t *src, int64_t sx0, int64_t sy0, int64_t sx1, int64_t sy1,
                       int32_t dx0, int32_t dy0, int32_t srcW, int32_t srcH, int64_t dW100, int64_t dH100)
{
    (void)dx0;
    (void)dy0;
    return BilinearWith(&sTonedTables, &sSpans[kSpansToned], dst, src, sx0, sy0, sx1, sy1, srcW, srcH, dW100,
                        dH100);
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
    BilinearRows(&sSpans[job->workerIndex], &gScaleTables, pl, (uint8_t *)p[SJ_DST].p,
                 (const uint8_t *)p[SJ_SRC].cp, (int32_t)p[SJ_SRCW].i, (int32_t)p[SJ_FIRST].i,
                 (int32_t)p[SJ_END].i, 1);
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
    int level = ScaleVectorLevel();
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
        int32_t i = level >= 2 ? NearestRowAvx2(o, r, step, i0, i1) : i0;
        uint32_t at = step * (uint32_t)i;
#if defined(__SSE2__)
        // Four loads, one store.
        for (; level >= 1 && i + 3 < i1; i += 4, at += step * 4) {
            __m128i v = _mm_setr_epi32((int)r[at >> 16], (int)r[(at + step) >> 16],
                                       (int)r[(at + step * 2) >> 16], (int)r[(at + step * 3) >> 16]);
            _mm_storeu_si128((__m128i *)(o + i), v);
        }
#endif
        for (; i < i1; i++, at += step)
            o[i] = r[at >> 16];
    }
}

void RegisterScalerJobs(void)
{
    ScaleVectorLevel();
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
    if (!ClearRowsOutside(dst, pl))
        return 0;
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
    ScaleVectorLevel();  // here, before any worker reads it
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
