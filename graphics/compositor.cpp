// The layer-tree compositor, its row jobs, the tone copies and the dirty
// rectangles.
#include "graphics/compositor.h"

#include <cstdlib>
#include <cstring>

#include "base/kt_assert.h"
#include "core/errors.h"
#include "core/frame_state.h"
#include "core/object_tree.h"
#include "core/shared_settings.h"
#include "core/window_records.h"
#include "core/worker_pool.h"
#include "graphics/blend/blend_rows.h"
#include "graphics/blend/blend_tables.h"
#include "graphics/layer_object.h"
#include "graphics/layer_ops.h"
#include "graphics/blend/span_kernels.h"

// Composes a tree of layer objects either into a window's root image or into a group's own image,
// drawing only the dirty area. ComposeLayerTree clips each node to its dirty or inherited area,
// starts at the topmost child that fully covers it (or clears the area), recurses into groups, and
// hands each drawable layer to DrawLayer. DrawLayer picks one of four row-blend jobs, and
// PostRowJobs either runs it at once in row bands across the worker pool or, while RenderWindow is
// composing, queues it in the draw list that is drawn in one batch. PrepareLayerTone supplies
// per-frame colour-adjusted copies of layer pixels. MergeDirtyRect and its callers grow dirty
// rectangles up the tree, and ResetDirtyRects clears them for the next frame.
uint8_t gRedrawAll = 0;
// When set, RenderWindow returns right after the GPU redraw path for window 0 instead of also
// composing in software.
uint8_t gGpuLayers = 0;
// Called by RenderWindow once per full GPU redraw of window 0 when non-null; its return value is
// ignored.
int (*gRenderFrameD3DHook)(void) = nullptr;
// A positive value caps the compose worker count below the pool's capacity; zero or negative
// leaves the capacity as it is.
int gComposeWorkerLimit = 0;

// ---- Clipping -----------------------------------------------------------------------

void ClipLayerRect(LayerClip *c)
{
    // Intersects the layer rectangle with the area as half-open spans, with right and bottom edges
    // summed by AddSat64 so far-out positions cannot wrap. Example: layer x=10 width 20 against
    // area x=0 width 15 gives left 10, right 15, so srcX 0, dstX 10, width 5.
    int64_t left = c->layerX > c->areaX ? c->layerX : c->areaX;
    int64_t top = c->layerY > c->areaY ? c->layerY : c->areaY;
    int64_t layerRight = AddSat64(c->layerX, c->layerWidth);
    int64_t areaRight = AddSat64(c->areaX, c->areaWidth);
    int64_t layerBottom = AddSat64(c->layerY, c->layerHeight);
    int64_t areaBottom = AddSat64(c->areaY, c->areaHeight);
    int64_t right = layerRight < areaRight ? layerRight : areaRight;
    int64_t bottom = layerBottom < areaBottom ? layerBottom : areaBottom;
    // Any non-positive size or an empty overlap zeroes the whole result; callers test width and
    // height for <= 0 to skip.
    if (c->layerWidth <= 0 || c->layerHeight <= 0 || c->areaWidth <= 0 || c->areaHeight <= 0 ||
        right <= left || bottom <= top) {
        c->srcX = c->srcY = 0;
        c->dstX = c->dstY = 0;
        c->width = c->height = 0;
        return;
    }
    // Inside a layer of at most INT32_MAX pixels a side, so these fit.
    c->srcX = (int32_t)(left - c->layerX);
    c->srcY = (int32_t)(top - c->layerY);
    c->dstX = left;
    c->dstY = top;
    c->width = (int32_t)(right - left);
    c->height = (int32_t)(bottom - top);
}

// The part of a w x h layer at (x, y) inside the inclusive area.
static void ClipToArea(LayerClip *c, int64_t x, int64_t y, int32_t w, int32_t h, const Rect64 &area)
{
    c->layerX = x;
    c->layerY = y;
    c->layerWidth = w;
    c->layerHeight = h;
    int64_t aw = Rect64Width(area), ah = Rect64Height(area);
    c->areaX = area.left;
    c->areaY = area.top;
    // The area's int32 size fields cannot hold a wider rectangle, so its size is clamped to
    // INT32_MAX; the layer's own size still limits the result.
    c->areaWidth = (int32_t)(aw > INT32_MAX ? INT32_MAX : aw);
    c->areaHeight = (int32_t)(ah > INT32_MAX ? INT32_MAX : ah);
    ClipLayerRect(c);
}

// ---- Row jobs -----------------------------------------------------------------------

enum {
    // Indexes into a row job's params; FIRST and END are a half-open band of rows counted from the
    // clip's top, not from the target's.
    RJ_FIRST = 0,
    RJ_END,
    RJ_WIDTH,
    RJ_SRCX,
    RJ_SRCY,
    RJ_DSTX,
    RJ_DSTY,
    RJ_TARGET,
    RJ_SOURCE,
    RJ_MASK,
    RJ_MASKPIXELS
};

// A row job's params turned into pointers at the first row of the band in target, source and
// (optionally) mask.
struct RowJobView {
    int32_t first, end;
    size_t bytes;
    uint8_t *dst;  // first row of the band's target span
    const uint8_t *src;
    const uint8_t *mask;
    size_t dstStride, srcStride, maskStride;
    LayerObject *source;
};

static void ReadRowJob(const WorkerJob *job, RowJobView *v)
{
    const WorkerJobParam *p = job->params;
    LayerObject *target = (LayerObject *)p[RJ_TARGET].p;
    LayerObject *source = (LayerObject *)p[RJ_SOURCE].p;
    LayerObject *mask = (LayerObject *)p[RJ_MASK].p;
    int64_t srcX = p[RJ_SRCX].i, srcY = p[RJ_SRCY].i, dstX = p[RJ_DSTX].i, dstY = p[RJ_DSTY].i;
    v->first = (int32_t)p[RJ_FIRST].i;
    v->end = (int32_t)p[RJ_END].i;
    v->bytes = (size_t)p[RJ_WIDTH].i * 4;
    v->source = source;
    v->dstStride = (size_t)target->width * 4;
    v->srcStride = (size_t)source->width * 4;
    // Example: dstY 5, band first 10, target width 100 gives the byte offset ((15 * 100) + dstX) *
    // 4.
    v->dst = target->pixels + ((size_t)(dstY + v->first) * target->width + (size_t)dstX) * 4;
    v->src = source->pixels + ((size_t)(srcY + v->first) * source->width + (size_t)srcX) * 4;
    // The clip keeps every row of the band inside both pictures, whose rows
    // are width x 4 bytes apart.
    KT_ASSERT(v->first >= 0 && v->first <= v->end);
    KT_ASSERT(srcX >= 0 && srcY >= 0 && dstX >= 0 && dstY >= 0);
    KT_ASSERT(srcX + p[RJ_WIDTH].i <= source->width && srcY + v->end <= source->height);
    KT_ASSERT(dstX + p[RJ_WIDTH].i <= target->width && dstY + v->end <= target->height);
    // The mask pointer stays null unless both a mask layer and its pixels were captured; masked
    // runners then draw nothing.
    v->mask = nullptr;
    v->maskStride = 0;
    if (mask && p[RJ_MASKPIXELS].p) {
        // A mask has its layer's size (a mismatch is refused before drawing).
        KT_ASSERT(mask->width == source->width && mask->height == source->height);
        v->maskStride = (size_t)mask->width * 4;
        v->mask = (const uint8_t *)p[RJ_MASKPIXELS].p +
            ((size_t)(srcY + v->first) * mask->width + (size_t)srcX) * 4;
    }
}

static void RunBlendRowsPlain(WorkerJob *job, int compositor)
{
    RowJobView v;
    ReadRowJob(job, &v);
    int32_t opacity = v.source->opacity;
    // SelectBlendRow may rewrite opacity through the pointer; a null function means this mode has
    // nothing to draw.
    BlendRowFn fn = SelectBlendRow(compositor, v.source->blendMode, &opacity);
    if (!fn)
        return;
    for (int32_t r = v.first; r < v.end; r++) {
        fn(v.dst, v.src, opacity, v.bytes);
        v.dst += v.dstStride;
        v.src += v.srcStride;
    }
}

static void RunBlendRowsMasked(WorkerJob *job, int compositor)
{
    RowJobView v;
    ReadRowJob(job, &v);
    if (!v.mask)
        return;
    // With the masked source-alpha compositor the selector gets opacity 0; the layer's opacity was
    // instead passed to BuildMaskAlphaTable in DrawLayer.
    int32_t opacity = compositor == BLEND_COMPOSITOR_MASK_SRC_ALPHA ? 0 : v.source->opacity;
    BlendMaskRowFn fn = SelectBlendMaskRow(compositor, v.source->blendMode, opacity);
    if (!fn)
        return;
    // All three pointers advance by their own row strides; the mask's equals the source's because
    // their sizes are asserted equal.
    for (int32_t r = v.first; r < v.end; r++) {
        fn(v.dst, v.src, v.mask, v.source->maskThreshold, v.source->maskEdge, v.bytes);
        v.dst += v.dstStride;
        v.src += v.srcStride;
        v.mask += v.maskStride;
    }
}

// Each wrapper binds one compositor constant so the handler fits the one-argument worker
// signature.
static void RunBlendRowsOpacityJob(WorkerJob *job) { RunBlendRowsPlain(job, BLEND_COMPOSITOR_OPACITY); }
static void RunBlendRowsSrcAlphaJob(WorkerJob *job) { RunBlendRowsPlain(job, BLEND_COMPOSITOR_SRC_ALPHA); }
static void RunBlendRowsMaskJob(WorkerJob *job) { RunBlendRowsMasked(job, BLEND_COMPOSITOR_MASK); }
static void RunBlendRowsMaskSrcAlphaJob(WorkerJob *job)
{
    RunBlendRowsMasked(job, BLEND_COMPOSITOR_MASK_SRC_ALPHA);
}

static void RunDrawListJob(WorkerJob *job);

// PostRowJobs and FlushDrawList call this again whenever a needed handler slot is found empty.
void RegisterCompositorJobs(void)
{
    RegisterWorkerJobHandler(JobBlendRowsOpacity, RunBlendRowsOpacityJob);
    RegisterWorkerJobHandler(JobBlendRowsMask, RunBlendRowsMaskJob);
    RegisterWorkerJobHandler(JobBlendRowsSrcAlpha, RunBlendRowsSrcAlphaJob);
    RegisterWorkerJobHandler(JobBlendRowsMaskSrcAlpha, RunBlendRowsMaskSrcAlphaJob);
    RegisterWorkerJobHandler(JobComposeDrawList, RunDrawListJob);
}

// Below this many pixels a layer's rows are drawn on the composing thread.
static const int64_t kInlineRowJobPixels = 8192;

// Never returns less than 1, even when the pool reports no capacity.
static int ComposeWorkerCount(void)
{
    int n = WorkerBatchCapacity();
    if (gComposeWorkerLimit > 0 && gComposeWorkerLimit < n)
        n = gComposeWorkerLimit;
    return n < 1 ? 1 : n;
}

// The mask's pixel pointer is taken when the job is filled, so the job reads the pixels the mask
// holds at that moment.
static void FillRowJob(WorkerJob *job, int type, LayerObject *target, LayerObject *layer, LayerObject *mask,
                       const LayerClip *clip, int32_t first, int32_t end)
{
    WorkerJobParam *p = job->params;
    job->jobType = type;
    p[RJ_FIRST].i = first;
    p[RJ_END].i = end;
    p[RJ_WIDTH].i = clip->width;
    p[RJ_SRCX].i = clip->srcX;
    p[RJ_SRCY].i = clip->srcY;
    p[RJ_DSTX].i = clip->dstX;
    p[RJ_DSTY].i = clip->dstY;
    p[RJ_TARGET].p = target;
    p[RJ_SOURCE].p = layer;
    p[RJ_MASK].p = mask;
    p[RJ_MASKPIXELS].p = mask ? mask->pixels : nullptr;
}

// Splits the clip height into n bands, band i covering WorkerBandRow(h, i, n) up to
// WorkerBandRow(h, i + 1, n), so neighbouring bands share an edge and each row is drawn once.
static void RunRowJobsNow(int type, LayerObject *target, LayerObject *layer, LayerObject *mask,
                          const LayerClip *clip)
{
    int n = ComposeWorkerCount();
    int32_t h = clip->height;
    // A small layer is not worth waking the workers: one band, drawn here.
    if ((int64_t)clip->width * h < kInlineRowJobPixels)
        n = 1;
    for (int i = 0; i < n; i++)
        FillRowJob(&gWorkerPool.jobs[i], type, target, layer, mask, clip, WorkerBandRow(h, i, n),
                   WorkerBandRow(h, i + 1, n));
    // One band runs its handler directly on job slot 0 without starting a worker batch.
    if (n == 1)
        gWorkerJobHandlers[type](&gWorkerPool.jobs[0]);
    else
        RunWorkerBatch(n);
}

// ---- The window's draw list ---------------------------------------------------------
//
// While a window is composed, the unmasked layers drawn into the window's own
// image are queued instead of drawn one by one; the queue is drawn in one
// batch, each worker taking a band of the target's rows and drawing every
// queued layer inside it in order. Each pixel still sees the layers in the
// same order, so the picture is the same, and the workers are started once
// per queue instead of once per layer. Anything else (a masked layer, another
// target, clearing) draws the queue first.

enum { kDrawListMax = 256 };

// The clip is copied in because the caller's clip lives on its stack only until the post returns.
struct DrawItem {
    int type;
    LayerObject *layer;
    LayerClip clip;
};

// pixels is the summed area of the queued items and decides how many workers the flush starts.
struct DrawList {
    int active;           // RenderWindow is composing
    LayerObject *target;  // the queued items' target
    int count;
    int64_t pixels;
    int64_t top, bottom;  // target rows the items cover: [top, bottom)
    DrawItem items[kDrawListMax];
};

// Shared by every post; RenderWindow sets active around its compose and flushes before clearing
// it.
static DrawList gDrawList;

// Worker i of n: every item's rows inside the worker's band of the list.
static void DrawListBand(int i, int n)
{
    DrawList *d = &gDrawList;
    int32_t rows = (int32_t)(d->bottom - d->top);
    int64_t b0 = d->top + WorkerBandRow(rows, i, n), b1 = d->top + WorkerBandRow(rows, i + 1, n);
    for (int k = 0; k < d->count; k++) {
        const DrawItem *it = &d->items[k];
        int64_t y0 = it->clip.dstY > b0 ? it->clip.dstY : b0;
        int64_t y1 = it->clip.dstY + it->clip.height;
        if (y1 > b1)
            y1 = b1;
        if (y1 <= y0)
            continue;
        // A stack job is enough since the handler runs right here; mask stays null because masked
        // layers are never queued.
        WorkerJob job;
        job.workerIndex = i;
        FillRowJob(&job, it->type, d->target, it->layer, nullptr, &it->clip, (int32_t)(y0 - it->clip.dstY),
                   (int32_t)(y1 - it->clip.dstY));
        gWorkerJobHandlers[it->type](&job);
    }
}

// params 0 and 1 carry the band index and band count set by FlushDrawList.
static void RunDrawListJob(WorkerJob *job) { DrawListBand((int)job->params[0].i, (int)job->params[1].i); }

static void FlushDrawList(void)
{
    DrawList *d = &gDrawList;
    if (d->count == 0)
        return;
    if (!gWorkerJobHandlers[JobComposeDrawList])
        RegisterCompositorJobs();
    // The band count is the worker count, lowered so each band averages at least
    // kInlineRowJobPixels and to at most one band per covered row.
    int n = ComposeWorkerCount();
    // Each band should be worth the start of a worker.
    int64_t most = d->pixels / kInlineRowJobPixels;
    if (most < n)
        n = most < 1 ? 1 : (int)most;
    if (n > d->bottom - d->top)
        n = (int)(d->bottom - d->top);
    if (n <= 1) {
        DrawListBand(0, 1);
    } else {
        for (int i = 0; i < n; i++) {
            WorkerJob *job = &gWorkerPool.jobs[i];
            job->jobType = JobComposeDrawList;
            job->params[0].i = i;
            job->params[1].i = n;
        }
        RunWorkerBatch(n);
    }
    // target, top and bottom are left as they are; the next item queued into an empty list sets
    // them afresh.
    d->count = 0;
    d->pixels = 0;
}

// Queues the job or draws it now. Leaving composition, a mask, a different target or a full queue
// each flush the queue first; after that only an inactive list or a masked layer draws
// immediately, the rest start a new queue.
static void PostRowJobs(int type, LayerObject *target, LayerObject *layer, LayerObject *mask,
                        const LayerClip *clip)
{
    if (clip->width <= 0 || clip->height <= 0)
        return;
    // The handlers may have been cleared by another module's tests.
    if (!gWorkerJobHandlers[type])
        RegisterCompositorJobs();
    DrawList *d = &gDrawList;
    if (!d->active || mask || (d->count > 0 && d->target != target) || d->count == kDrawListMax) {
        FlushDrawList();
        if (!d->active || mask) {
            RunRowJobsNow(type, target, layer, mask, clip);
            return;
        }
    }
    // The list's row span grows to cover the new item; the first item sets it outright.
    int64_t y0 = clip->dstY, y1 = clip->dstY + clip->height;
    if (d->count == 0) {
        d->target = target;
        d->top = y0;
        d->bottom = y1;
    }
    if (y0 < d->top)
        d->top = y0;
    if (y1 > d->bottom)
        d->bottom = y1;
    DrawItem *it = &d->items[d->count++];
    it->type = type;
    it->layer = layer;
    it->clip = *clip;
    d->pixels += (int64_t)clip->width * clip->height;
}

// Entry points for the four blend kinds; all go through PostRowJobs.
void RunRowJobOpacity(LayerObject *target, LayerObject *layer, const LayerClip *clip)
{
    PostRowJobs(JobBlendRowsOpacity, target, layer, nullptr, clip);
}
void RunRowJobMask(LayerObject *target, LayerObject *layer, LayerObject *mask, const LayerClip *clip)
{
    PostRowJobs(JobBlendRowsMask, target, layer, mask, clip);
}
void RunRowJobSrcAlpha(LayerObject *target, LayerObject *layer, const LayerClip *clip)
{
    PostRowJobs(JobBlendRowsSrcAlpha, target, layer, nullptr, clip);
}
void RunRowJobMaskSrcAlpha(LayerObject *target, LayerObject *layer, LayerObject *mask, const LayerClip *clip)
{
    PostRowJobs(JobBlendRowsMaskSrcAlpha, target, layer, mask, clip);
}

// ---- Tone copies --------------------------------------------------------------------

int PrepareLayerTone(LayerObject *l)
{
    // Neutral balance and saturation need no copy, so the layer's own pixels are drawn.
    if (l->colorBalance == 0x808080 && l->saturation == 128) {
        if (l->ownPixels)
            l->pixels = l->ownPixels;
        return 0;
    }
    if (!l->ownPixels)
        return 0;
    int w = l->width, h = l->height;
    // A copy is reused only within the frame it was made for and only while size, balance and
    // saturation match; otherwise it is rebuilt.
    if (l->toneCopy && l->toneFrame == gFrameCount && l->toneWidth == w && l->toneHeight == h &&
        l->toneBalance == l->colorBalance && l->toneSaturation == l->saturation) {
        l->pixels = l->toneCopy;
        return 0;
    }
    // The previous copy is handed to AllocPixelBuffer; on failure drawing falls back to the
    // untoned pixels and the caller gets -1.
    uint8_t *copy = AllocPixelBuffer(l->toneCopy, "", w, h, 0);
    if (!copy) {
        // The old copy (if any) is no longer the image's.
        l->pixels = l->ownPixels;
        return -1;
    }
    l->toneCopy = copy;
    // Balance writes from the original into the copy, or the original is copied as is; saturation
    // then works in place on the copy.
    if (l->colorBalance != 0x808080)
        ApplyColorBalance(copy, l->ownPixels, 0, 0, w - 1, h - 1, w, h, w, h, l->colorBalance);
    else
        memcpy(copy, l->ownPixels, (size_t)w * 4 * (size_t)h);
    if (l->saturation != 128)
        ApplySaturation(copy, copy, 0, 0, w - 1, h - 1, w, h, w, h, l->saturation);
    // Only pixels is redirected; ownPixels keeps the untoned image for the next change.
    l->pixels = copy;
    l->toneFrame = gFrameCount;
    l->toneWidth = w;
    l->toneHeight = h;
    l->toneBalance = l->colorBalance;
    l->toneSaturation = l->saturation;
    return 0;
}

// ---- Composing ----------------------------------------------------------------------

void UpdateClipBounds(LayerObject *l)
{
    // wholeDirty overrides the accumulated rectangle with the whole layer and is cleared once
    // used.
    l->boundsAccum = Rect64Union(l->boundsAccum, l->dirtyRect);
    if (l->wholeDirty) {
        l->wholeDirty = 0;
        l->boundsAccum = Rect64{0, 0, (int64_t)l->width - 1, (int64_t)l->height - 1};
    }
}

static LayerObject *Payload(ObjectNode *n) { return n ? (LayerObject *)n->payload : nullptr; }

static int IsMaskedOff(const LayerObject *l)
{
    // A mask path with a threshold at or below 0 hides the layer entirely, so it is skipped rather
    // than drawn.
    return l->maskPath && l->maskPath[0] && l->maskThreshold <= 0;
}

// The first child to draw: the topmost one that hides the whole area (an
// opaque Normal image without alpha or mask that is drawn at all), or null.
static ObjectNode *FindCoverChild(ObjectNode *node, const Rect64 &local, int windowMode)
{
    // Walks from the last child back; the returned child overwrites every pixel of the area, so
    // children below it are skipped and the area need not be cleared first. A mask is allowed only
    // at threshold 256, which DrawLayer draws unmasked.
    for (ObjectNode *c = node->lastChild; c; c = c->prevSibling) {
        LayerObject *l = Payload(c);
        if (!l)
            continue;
        if (windowMode && c->kind == 1)
            continue;  // a group is not drawn as an image in a window's compose
        if (l->visible != 1 || l->blendMode != BLEND_NORMAL || l->opacity != 256 || l->hasAlpha ||
            l->textureKind != 0 || !LayerHasImage(l))
            continue;
        if (l->maskPath && l->maskPath[0] && l->maskThreshold != 256)
            continue;
        Rect64 r = Rect64FromSize(l->x, l->y, l->width, l->height);
        if (Rect64Contains(r, local))
            return c;
    }
    return nullptr;
}

static void ZeroArea(LayerObject *t, const Rect64 &area)
{
    // Queued draws must reach the target before the clear, or they would land on top of it.
    FlushDrawList();
    Rect64 r = Rect64Intersect(area, Rect64{0, 0, (int64_t)t->width - 1, (int64_t)t->height - 1});
    if (Rect64IsEmpty(r) || !LayerHasImage(t))
        return;
    size_t bytes = (size_t)Rect64Width(r) * 4;
    for (int64_t y = r.top; y <= r.bottom; y++) {
        uint8_t *row = t->pixels + ((size_t)y * t->width + (size_t)r.left) * 4;
        if (gSpanKernels.zero)
            gSpanKernels.zero(row, bytes);
        else
            memset(row, 0, bytes);
    }
}

// The mask layer of l: 0 and *mask (null: drawn unmasked), or -1 when the
// path could not be resolved (reported).
static int FindMaskLayer(const LayerObject *l, LayerObject **mask, ObjectNode **maskNode)
{
    *mask = nullptr;
    *maskNode = nullptr;
    // No path means unmasked; an unresolved path is -1; a resolved path with no object still
    // returns 0 with a null mask, so the layer is drawn unmasked.
    if (!l->maskPath || !l->maskPath[0])
        return 0;
    char resolved[kObjectPathMax];
    int kind = ResolveObjectPath(resolved, l->maskPath, gLayerContext ? gLayerContext : "", 0);
    if (kind < 0)
        return -1;
    ObjectNode *n = FindObjectByPath(gLayerRoot, resolved, kind == 1 ? LookupGroup : LookupObject);
    if (n && n->payload) {
        *maskNode = n;
        *mask = (LayerObject *)n->payload;
    }
    return 0;
}

// Draws one image layer (or a group's image in group mode) at (x, y) of the
// target, limited to `area` (target coordinates). 0 or -1.
static int DrawLayer(ObjectNode *c, LayerObject *l, LayerObject *target, int64_t x, int64_t y,
                     const Rect64 &area)
{
    // The mask path is resolved before the pixel check, so a bad path fails even for a layer
    // without an image.
    LayerClip clip;
    ClipToArea(&clip, x, y, l->width, l->height, area);
    if (clip.width <= 0 || clip.height <= 0)
        return 0;
    LayerObject *mask;
    ObjectNode *maskNode;
    if (FindMaskLayer(l, &mask, &maskNode) < 0)
        return -1;
    if (!LayerHasImage(l))
        return 0;  // no pixels, or fewer than the size claims
    if (PrepareLayerTone(l) < 0)
        return -1;
    // A threshold of 256 or more draws as if unmasked.
    int masked = mask && l->maskThreshold < 256;
    if (masked) {
        if (mask->width != l->width || mask->height != l->height) {
            ReportScriptError(kErrMaskSizeDiffers, kFatal, c->name ? c->name : "", l->width, l->height,
                              maskNode->name ? maskNode->name : "", mask->width, mask->height);
            return -1;
        }
        if (!LayerHasImage(mask))
            masked = 0;  // a mask without pixels masks nothing
    }
    if (masked) {
        BuildMaskAlphaTable(l->maskThreshold, l->maskEdge, l->opacity);
        if (l->hasAlpha)
            RunRowJobMaskSrcAlpha(target, l, mask, &clip);
        else
            RunRowJobMask(target, l, mask, &clip);
    } else if (l->hasAlpha) {
        RunRowJobSrcAlpha(target, l, &clip);
    } else {
        RunRowJobOpacity(target, l, &clip);
    }
    return 0;
}

// Window mode (windowIndex >= 0, not group mode) draws into the window's root image at accumulated
// offsets; otherwise the node's own image is the target. A window-mode group of zero size is a
// pass-through: it has no image and its children draw straight into the inherited clip. Returns -1
// on the first failed layer, else 0.
int ComposeLayerTree(ObjectNode *node, int windowIndex, int opaque, int depth, int64_t offsetX,
                     int64_t offsetY, Rect64 clip, int groupMode)
{
    LayerObject *p = Payload(node);
    if (!p)
        return 0;
    int windowMode = windowIndex >= 0 && !groupMode;
    LayerObject *t = p;
    if (windowMode) {
        if (windowIndex >= kWindowCount || !gWindows[windowIndex] ||
            !Payload(gWindows[windowIndex]->rootLayer))
            return 0;
        t = Payload(gWindows[windowIndex]->rootLayer);
    }
    int passThrough = windowMode && (p->width == 0 || p->height == 0);
    if (!passThrough && !LayerHasImage(p))
        return 0;
    if (!LayerHasImage(t))
        return 0;
    p->hasAlpha = windowMode ? 1 : (uint8_t)(1 - opaque);
    // A top-level node with nothing dirty is skipped; pass-throughs and nested window groups
    // always draw within the clip they are given.
    if (!(passThrough || (windowMode && depth > 0) || p->dirtyRectValid))
        return 0;

    // The drawing area in target coordinates, and this node's origin there.
    int64_t bx = windowMode ? offsetX : 0, by = windowMode ? offsetY : 0;
    Rect64 area;
    // Nested window groups draw the parent's clip, and their dirty rect is narrowed to it in their
    // own coordinates; top-level nodes draw their dirty rect narrowed to the clip.
    if (passThrough) {
        area = clip;
    } else if (windowMode && depth > 0) {
        area = clip;
        if (p->dirtyRectValid)
            p->dirtyRect = Rect64Intersect(p->dirtyRect, Rect64Offset(clip, -bx, -by));
    } else {
        p->dirtyRect = Rect64Intersect(p->dirtyRect, clip);
        area = p->dirtyRect;
    }
    UpdateClipBounds(p);
    if (Rect64IsEmpty(area))
        return 0;
    // local is the area in this node's coordinates, where its children's x and y are measured.
    Rect64 local = Rect64Offset(area, -bx, -by);

    // With no cover the area is cleared, except inside a nested window group, whose area the
    // parent already cleared or covered.
    ObjectNode *start = passThrough ? nullptr : FindCoverChild(node, local, windowMode);
    if (!start) {
        start = node->firstChild;
        if (!(windowMode && depth > 0))
            ZeroArea(t, area);
    }

    for (ObjectNode *c = start; c; c = c->nextSibling) {
        LayerObject *l = Payload(c);
        if (!l)
            continue;
        // In window mode a group recurses with its clip narrowed to its own bounds (zero-size
        // groups keep the whole area). In group mode the group's image is recomposed first over
        // the part visible here, in its own coordinates, and then drawn like any other layer.
        if (c->kind == 1) {
            if (windowMode) {
                Rect64 childClip = area;
                if (l->width != 0 && l->height != 0)
                    childClip =
                        Rect64Intersect(area, Rect64FromSize(bx + l->x, by + l->y, l->width, l->height));
                if (!Rect64IsEmpty(childClip))
                    ComposeLayerTree(c, windowIndex, 1, depth + 1, AddSat64(bx, l->x), AddSat64(by, l->y),
                                     childClip, 0);
                continue;
            }
            LayerClip vis;
            ClipToArea(&vis, l->x, l->y, l->width, l->height, local);
            if (vis.width > 0 && vis.height > 0)
                ComposeLayerTree(c, -1, 1, depth + 1, 0, 0,
                                 Rect64FromSize(vis.srcX, vis.srcY, vis.width, vis.height), 1);
        }
        // Hidden, transparent, masked-off or textured children are not drawn.
        if (l->visible == 0 || l->opacity <= 0 || IsMaskedOff(l) || l->textureKind != 0)
            continue;
        if (!passThrough && !Rect64Intersects(Rect64FromSize(l->x, l->y, l->width, l->height), local))
            continue;
        // The first failing layer aborts the whole compose with -1.
        if (DrawLayer(c, l, t, AddSat64(bx, l->x), AddSat64(by, l->y), area) < 0)
            return -1;
    }
    return 0;
}

int RecomposeGroupLayer(ObjectNode *node)
{
    LayerObject *p = Payload(node);
    if (!p)
        return 0;
    Rect64 whole = {0, 0, (int64_t)p->width - 1, (int64_t)p->height - 1};
    // Group mode over the whole image, with opaque 0 so the group is marked as having alpha.
    return ComposeLayerTree(node, -1, 0, 0, 0, 0, whole, 1);
}

int RenderWindow(WindowRecord *rec)
{
    // The quit flag is returned on every path except a failed compose, which gives -1.
    int quit = (int)gQuitRequested.load();
    if (!rec || !rec->visible || !rec->rootLayer || !rec->baseLayer)
        return quit;
    LayerObject *root = Payload(rec->rootLayer);
    if (!root || !root->visible)
        return quit;
    // Presenting is requested even when nothing needs composing.
    rec->needsPresent = 1;
    if (!root->needsCompose)
        return quit;
    // A full redraw with GPU drawing marks window 0 entirely dirty before calling the hook.
    if (rec->index == 0 && gGpuDrawing && gRedrawAll) {
        gRedrawAll = 0;
        root->wholeDirty = 1;
        root->dirtyRectValid = 1;
        root->dirtyRect = Rect64{0, 0, (int64_t)root->width - 1, (int64_t)root->height - 1};
        root->needsCompose = 1;
        if (gRenderFrameD3DHook)
            gRenderFrameD3DHook();
        if (gGpuLayers)
            return (int)gQuitRequested.load();
    }
    Rect64 whole = {0, 0, (int64_t)root->width - 1, (int64_t)root->height - 1};
    // Queued draws are drawn before active is cleared, so no layer is left in the list after the
    // window returns.
    gDrawList.active = 1;
    int rc = ComposeLayerTree(rec->rootLayer, (int)rec->index, 0, 0, 0, 0, whole, 0);
    FlushDrawList();
    gDrawList.active = 0;
    if (rc != 0)
        return -1;
    return (int)gQuitRequested.load();
}

int RenderWindowAt(int w)
{
    // Out-of-range indices return 0 without rendering.
    if (w < 0 || w >= kWindowCount)
        return 0;
    return RenderWindow(gWindows[w]);
}

// ---- Dirty rectangles ---------------------------------------------------------------

int MergeDirtyRect(ObjectNode *node, Rect64 *r)
{
    // Clips r to a sized layer and merges it into the dirty rect; an empty result is replaced by
    // kRect64EmptyMarker and gives -1. Example: 100 x 100 layer, r {90, 90, 150, 150} becomes {90,
    // 90, 99, 99}. dirtyCount rises only when the rect turns from invalid to valid.
    LayerObject *l = Payload(node);
    if (!l)
        return -1;
    if (l->width > 0 && l->height > 0) {
        Rect64 clipped = Rect64Intersect(*r, Rect64{0, 0, (int64_t)l->width - 1, (int64_t)l->height - 1});
        if (Rect64IsEmpty(clipped) || Rect64IsEmpty(*r)) {
            *r = kRect64EmptyMarker;
            return -1;
        }
        *r = clipped;
    } else if (Rect64IsEmpty(*r)) {
        return -1;
    }
    l->needsCompose = 1;
    if (l->dirtyRectValid) {
        l->dirtyRect = Rect64Union(l->dirtyRect, *r);
    } else {
        l->dirtyRect = *r;
        l->dirtyRectValid = 1;
        l->dirtyCount++;
    }
    return 0;
}

// Merges r (in node's coordinates) into each ancestor below the layer root,
// moving it by each node's position on the way up; stops where it is no
// longer visible.
static void MergeUpward(ObjectNode *node, Rect64 r)
{
    // Stops below the layer root; at each step r is moved by the current node's position within
    // its parent.
    for (ObjectNode *cur = node; cur && cur->parent && cur->parent != gLayerRoot; cur = cur->parent) {
        LayerObject *l = Payload(cur);
        if (!l)
            return;
        r = Rect64Offset(r, l->x, l->y);
        if (MergeDirtyRect(cur->parent, &r) < 0)
            return;
    }
}

int MarkLayerDirty(ObjectNode *node)
{
    LayerObject *l = Payload(node);
    if (!l)
        return -1;
    // The node's own dirty rect is left untouched; only its ancestors are marked.
    MergeUpward(node, Rect64{0, 0, (int64_t)l->width - 1, (int64_t)l->height - 1});
    return 0;
}

int MarkGroupLayerDirty(ObjectNode *node)
{
    LayerObject *l = Payload(node);
    if (!l)
        return -1;
    // Children are merged first so the node's dirty rect includes them before it is clipped and
    // pushed upward; the layer root is not clipped against itself.
    MarkVisibleChildrenDirty(node);
    Rect64 r = l->dirtyRect;
    if (node != gLayerRoot && MergeDirtyRect(node, &r) < 0)
        return 0;
    MergeUpward(node, r);
    return 0;
}

int MarkVisibleChildrenDirty(ObjectNode *node)
{
    if (!Payload(node))
        return -1;
    for (ObjectNode *c = node->firstChild; c; c = c->nextSibling) {
        LayerObject *l = Payload(c);
        if (!l)
            continue;
        // A group contributes its dirty rect after its own children were merged in, moved into
        // this node's coordinates; its visibility is not checked here.
        if (c->kind == 1) {
            MarkVisibleChildrenDirty(c);
            // What changed inside the group shows in this node as well.
            if (l->dirtyRectValid) {
                Rect64 r = Rect64Offset(l->dirtyRect, l->x, l->y);
                MergeDirtyRect(node, &r);
            }
            continue;
        }
        if (l->visible == 0 || l->opacity == 0 || IsMaskedOff(l) || l->textureKind != 0)
            continue;
        Rect64 r = Rect64FromSize(l->x, l->y, l->width, l->height);
        MergeDirtyRect(node, &r);
    }
    return 0;
}

static void ResetLayerMarks(LayerObject *l)
{
    // The count is kept one frame as dirtyCountPrev before clearing.
    l->dirtyCountPrev = l->dirtyCount;
    l->dirtyCount = 0;
    l->needsCompose = 0;
    l->dirtyRectValid = 0;
    l->boundsAccum = kRect64BoundsReset;
}

static void ResetGroupMarks(ObjectNode *first)
{
    for (ObjectNode *n = first; n; n = n->nextSibling) {
        // Only group nodes carry marks to reset; plain layers are skipped but groups are recursed
        // into.
        if (n->kind != 1)
            continue;
        if (n->payload)
            ResetLayerMarks((LayerObject *)n->payload);
        ResetGroupMarks(n->firstChild);
    }
}

void ResetDirtyRects(ObjectNode *first)
{
    ResetGroupMarks(first);
    // Each window's base layer is reset too, since it is not among the group nodes.
    for (int w = 0; w < kWindowCount; w++)
        if (gWindows[w] && gWindows[w]->baseLayer)
            ResetLayerMarks(gWindows[w]->baseLayer);
}

// With no layer root only the window base layers are reset.
void ResetAllDirtyRects(void) { ResetDirtyRects(gLayerRoot ? gLayerRoot->firstChild : nullptr); }
