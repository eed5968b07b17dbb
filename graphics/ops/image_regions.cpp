// Paste, blend, mix and the two masks between layers.
#include "graphics/ops/image_regions.h"

#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "core/errors.h"
#include "core/object_tree.h"
#include "graphics/compositor.h"
#include "graphics/image_object_cmd.h"
#include "graphics/layer_object.h"
#include "graphics/blend/span_kernels.h"

// Gives null for a null node.
static inline LayerObject *Payload(ObjectNode *n) { return n ? (LayerObject *)n->payload : nullptr; }

// The rows of one layer that a region operation reads: from the image
// itself, or from a copy of the part it needs when the receiver is the same
// record (so that rows are not read after they were written).
struct RegionRows {
    // After a copy this points at the copy's first row.
    const uint8_t *base;  // pixel (x0, y0) of the part read
    size_t stride;        // bytes between rows
    // Null when the rows are read from the image itself. Otherwise the caller frees it.
    uint8_t *copy;
};

static int ReadRows(RegionRows *rows, const uint8_t *image, int width, int x0, int y0, int w, int h,
                    int needCopy)
{
    // The stride is the full image row, width * 4 bytes.
    const uint8_t *at = image + ((size_t)y0 * width + x0) * 4;
    rows->copy = nullptr;
    rows->base = at;
    rows->stride = (size_t)width * 4;
    if (!needCopy)
        return 0;
    size_t rowBytes = (size_t)w * 4;
    rows->copy = (uint8_t *)KtMalloc(rowBytes * (size_t)h);
    if (!rows->copy) {
        // A failed copy is reported with the size of the part, and nothing has been written yet.
        ReportError(kErrFileNoMemory, kFatal, "", w, h);
        return -1;
    }
    for (int r = 0; r < h; r++)
        memcpy(rows->copy + rowBytes * r, at + rows->stride * r, rowBytes);
    // The copy is packed, so its stride is one row of the part.
    rows->base = rows->copy;
    rows->stride = rowBytes;
    return 0;
}

// Where L0 (w0 x h0 at (x, y)) overlaps a receiver of rw x rh.
static LayerClip Overlap(int64_t x, int64_t y, int w0, int h0, int rw, int rh)
{
    LayerClip c = {};
    c.layerX = x;
    c.layerY = y;
    c.layerWidth = w0;
    c.layerHeight = h0;
    c.areaWidth = rw;
    c.areaHeight = rh;
    // ClipLayerRect sets srcX, srcY, dstX, dstY, width and height from these fields.
    ClipLayerRect(&c);
    return c;
}

enum { REGION_PASTE, REGION_BLEND, REGION_DIFFERENCES, REGION_EQUALS };

// The operations of L0 onto L1.
static int RunRegion(int op, ObjectNode *srcNode, ObjectNode *dstNode, int64_t x, int64_t y)
{
    LayerObject *l0 = Payload(srcNode), *l1 = Payload(dstNode);
    if (!l0 || !l1)
        return 0;
    // A paste at opacity 0 returns before L1's alpha flag is set, so the flag is left as it was.
    if (op == REGION_PASTE && l0->opacity == 0)
        return 0;
    // Every other operation sets the flag, even when it then copies no pixels.
    l1->hasAlpha = 1;
    if (!LayerHasImage(l0) || !LayerHasOwnImage(l1))
        return 0;
    LayerClip c = Overlap(x, y, l0->width, l0->height, l1->width, l1->height);
    if (c.width <= 0 || c.height <= 0)
        return 0;
    RegionRows src;
    // When L0 and L1 are one record, the part is copied first, so rows already written are not
    // read back as the source.
    if (ReadRows(&src, l0->pixels, l0->width, c.srcX, c.srcY, c.width, c.height, l0 == l1) < 0)
        return -1;
    // n is the byte count of one row of the overlap.
    size_t n = (size_t)c.width * 4;
    int32_t opacity0 = l0->opacity, opacity1 = l1->opacity;
    for (int r = 0; r < c.height; r++) {
        const uint8_t *s = src.base + src.stride * r;
        uint8_t *d = l1->ownPixels + (((size_t)c.dstY + r) * l1->width + (size_t)c.dstX) * 4;
        switch (op) {
        case REGION_PASTE:
            // 256 is full opacity, which takes the kernel without an opacity factor.
            if (opacity0 == 256)
                gSpanKernels.overDstAlpha(d, s, n);
            else
                gSpanKernels.overDstAlphaOpacity(d, s, opacity0, n);
            break;
        case REGION_BLEND:
            // The blend scales by L1's opacity, and also by L0's when that is below 256.
            if (opacity0 == 256)
                gSpanKernels.overScaledDstAlpha(d, s, opacity1, n);
            else
                gSpanKernels.overScaledDstAlphaOpacity(d, s, opacity1, opacity0, n);
            break;
        case REGION_DIFFERENCES: {
            const uint32_t *a = (const uint32_t *)s;
            uint32_t *b = (uint32_t *)d;
            for (int i = 0; i < c.width; i++)
                b[i] = b[i] == a[i] ? 0 : a[i];
            break;
        }
        case REGION_EQUALS: {
            const uint32_t *a = (const uint32_t *)s;
            uint32_t *b = (uint32_t *)d;
            for (int i = 0; i < c.width; i++)
                if (b[i] != a[i])
                    b[i] = 0;
            break;
        }
        }
    }
    // Freeing a null pointer does nothing, so this is also correct when no copy was made.
    free(src.copy);
    return 0;
}

int PasteCgRegion(ObjectNode *srcNode, ObjectNode *dstNode, int64_t x, int64_t y)
{
    return RunRegion(REGION_PASTE, srcNode, dstNode, x, y);
}

int BlendCgRegion(ObjectNode *srcNode, ObjectNode *dstNode, int64_t x, int64_t y)
{
    return RunRegion(REGION_BLEND, srcNode, dstNode, x, y);
}

int MaskCgDifferences(ObjectNode *srcNode, ObjectNode *dstNode, int64_t x, int64_t y)
{
    return RunRegion(REGION_DIFFERENCES, srcNode, dstNode, x, y);
}

int MaskCgEquals(ObjectNode *srcNode, ObjectNode *dstNode, int64_t x, int64_t y)
{
    return RunRegion(REGION_EQUALS, srcNode, dstNode, x, y);
}

int MixCgRegions(ObjectNode *firstNode, ObjectNode *secondNode, ObjectNode *resultNode, int64_t x, int64_t y,
                 int32_t ratio)
{
    LayerObject *l0 = Payload(firstNode), *l1 = Payload(secondNode), *l2 = Payload(resultNode);
    if (!l0 || !l1 || !l2)
        return 0;
    // L2's alpha flag is set before the checks, so it is set even when nothing is mixed.
    l2->hasAlpha = 1;
    if (!LayerHasImage(l0) || !LayerHasImage(l1) || !LayerHasOwnImage(l2))
        return 0;
    LayerClip c = Overlap(x, y, l0->width, l0->height, l2->width, l2->height);
    // L1 is read at L0's offsets: only the part it covers is mixed.
    if (c.width > l1->width - c.srcX)
        c.width = l1->width - c.srcX;
    if (c.height > l1->height - c.srcY)
        c.height = l1->height - c.srcY;
    if (c.width <= 0 || c.height <= 0)
        return 0;
    // The ratio is clamped to -1 to 255 and then increased by 1, giving a weight of 0 to 256: a
    // ratio of 127 gives 128.
    int32_t weight = (ratio < -1 ? -1 : (ratio > 255 ? 255 : ratio)) + 1;
    RegionRows a, b;
    // A source that is also the result is copied first. If the second read fails, the first copy
    // is freed before returning.
    if (ReadRows(&a, l0->pixels, l0->width, c.srcX, c.srcY, c.width, c.height, l0 == l2) < 0)
        return -1;
    if (ReadRows(&b, l1->pixels, l1->width, c.srcX, c.srcY, c.width, c.height, l1 == l2) < 0) {
        free(a.copy);
        return -1;
    }
    size_t n = (size_t)c.width * 4;
    for (int r = 0; r < c.height; r++) {
        uint8_t *out = l2->ownPixels + (((size_t)c.dstY + r) * l2->width + (size_t)c.dstX) * 4;
        // Both sources are read at the same offsets; the result is written at the overlap's place
        // in L2.
        gSpanKernels.mixSpans(out, a.base + a.stride * r, b.base + b.stride * r, weight, n);
    }
    free(a.copy);
    free(b.copy);
    return 0;
}
