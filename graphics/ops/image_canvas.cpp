// Trimming to the visible pixels and resizing the canvas.
#include "graphics/ops/image_canvas.h"

#include <cstring>

#include "core/errors.h"
#include "core/object_tree.h"
#include "graphics/compositor.h"
#include "graphics/image_buffer.h"
#include "graphics/ops/image_filters.h"
#include "graphics/layer_object.h"
#include "graphics/blend/span_kernels.h"

// "リサイズ後のサイズが不正です。"
static const char kBadCanvasSizeText[] =
    "\x83\x8a\x83\x54\x83\x43\x83\x59\x8c\xe3\x82\xcc\x83\x54\x83\x43\x83\x59\x82\xaa\x95\x73\x90\xb3\x82\xc5"
    "\x82\xb7\x81\x42";

// A null node gives a null layer, so callers test the layer rather than the node.
static inline LayerObject *Payload(ObjectNode *n) { return n ? (LayerObject *)n->payload : nullptr; }

// The pixels an operation reads from L0 for target t.
static const uint8_t *SourcePixels(const LayerObject *l0, const LayerObject *t)
{
    // When the target is L0's own record the operation reads L0's ownPixels, otherwise its pixels
    // field.
    return t == l0 ? l0->ownPixels : l0->pixels;
}

// The layers of a size operation: T (L1 when layerCount >= 1, else L0),
// marked changed, and L0. False when there is nothing to do: no target, or an
// L0 without an image.
struct SizeOperation {
    ObjectNode *targetNode;
    LayerObject *l0, *t;
};

static bool OpenSizeOperation(SizeOperation *op, ObjectNode *srcNode, ObjectNode *secondNode, int layerCount)
{
    // With layerCount 0 the result replaces L0's own image; with 1 or more it goes to the second
    // node.
    op->targetNode = layerCount >= 1 ? secondNode : srcNode;
    op->l0 = Payload(srcNode);
    op->t = Payload(op->targetNode);
    if (!op->t)
        return false;
    // T is marked changed before L0's image is checked, so it is marked even when the function
    // then returns false.
    MarkLayerDirty(op->targetNode);
    return op->l0 && op->l0->ownPixels && LayerHasImage(op->l0);
}

int TrimCgToAlpha(ObjectNode *srcNode, ObjectNode *secondNode, int layerCount, uint8_t sides,
                  int8_t threshold)
{
    SizeOperation op;
    if (!OpenSizeOperation(&op, srcNode, secondNode, layerCount))
        return 0;
    ObjectNode *targetNode = op.targetNode;
    LayerObject *l0 = op.l0, *t = op.t;
    int W = l0->width, H = l0->height;
    const uint8_t *src = SourcePixels(l0, t);
    // The box starts empty (left W, right -1), so right < 0 after the scan means no pixel passed
    // the threshold. Example: a 4 x 3 image whose only opaque pixel is (2, 1) ends with left =
    // right = 2 and top = bottom = 1.
    int left = W, right = -1, top = H, bottom = -1;
    for (int y = 0; y < H; y++) {
        const uint8_t *p = src + (size_t)y * W * 4;
        for (int x = 0; x < W; x++, p += 4) {
            if (p[3] <= threshold)
                continue;
            if (x < left)
                left = x;
            if (x > right)
                right = x;
            if (y < top)
                top = y;
            // Rows are scanned top to bottom, so the last passing row is always the bottom without
            // a comparison.
            bottom = y;
        }
    }
    // With sides 0 an image with no pixel above the threshold is still copied whole.
    if (right < 0 && (sides & 15))
        return 0;
    // Example: sides 9 (top and right) takes top and right from the box, while bottom stays H - 1
    // and left 0.
    top = sides & 8 ? top : 0;
    bottom = sides & 4 ? bottom : H - 1;
    left = sides & 2 ? left : 0;
    right = sides & 1 ? right : W - 1;
    int w = right - left + 1, h = bottom - top + 1;
    uint8_t *buffer;
    int fresh = 0;
    // Only a separate second layer that already has exactly w x h pixels is written in place;
    // every other case gets a new buffer.
    if (layerCount >= 1 && t != l0 && t->width == w && t->height == h) {
        if (!t->ownPixels)
            return -1;
        buffer = t->ownPixels;
    } else {
        buffer = AllocPixelBuffer(nullptr, "", w, h, 0);
        if (!buffer)
            return -1;
        fresh = 1;
    }
    t->hasAlpha = l0->hasAlpha;
    CloneCgRect(buffer, src, left, top, right, bottom, W, H, w, h);
    if (fresh) {
        AttachCgPixels(t, buffer, w, h);
        MarkLayerDirty(targetNode);
    }
    return 0;
}

void CopyIntoCanvas(uint8_t *canvas, const uint8_t *src, int64_t x1, int64_t y1, int64_t x2, int64_t y2,
                    int srcW, int srcH, int canvasW)
{
    // Clipping is done in 64 bits; the canvas offset still subtracts the unclipped x1 and y1, so a
    // clipped start moves source and canvas alike.
    int64_t xa = x1 > 0 ? x1 : 0, xb = x2 < srcW - 1 ? x2 : srcW - 1;
    int64_t ya = y1 > 0 ? y1 : 0, yb = y2 < srcH - 1 ? y2 : srcH - 1;
    if (xa > xb || ya > yb)
        return;
    size_t bytes = (size_t)(xb - xa + 1) * 4;
    for (int64_t y = ya; y <= yb; y++)
        gSpanKernels.copy(canvas + ((size_t)(y - y1) * canvasW + (size_t)(xa - x1)) * 4,
                          src + ((size_t)y * srcW + (size_t)xa) * 4, bytes);
}

int ResizeCgCanvas(ObjectNode *srcNode, ObjectNode *secondNode, int layerCount, int32_t left, int32_t right,
                   int32_t top, int32_t bottom)
{
    SizeOperation op;
    if (!OpenSizeOperation(&op, srcNode, secondNode, layerCount))
        return 0;
    ObjectNode *targetNode = op.targetNode;
    LayerObject *l0 = op.l0, *t = op.t;
    // The sums are in 64 bits so two large int32 margins cannot overflow. Example: a 100-wide
    // image with left -30 and right 10 gives W = 80.
    int64_t W = (int64_t)l0->width + left + right, H = (int64_t)l0->height + top + bottom;
    if (W < 1 || H < 1) {
        ShowMessageF("", kBadCanvasSizeText);
        return -1;
    }
    // The size is clamped to INT32_MAX so the check always receives an int.
    if (CheckPictureSize((int)(W > INT32_MAX ? INT32_MAX : W), (int)(H > INT32_MAX ? INT32_MAX : H)) < 0)
        return -1;
    uint8_t *buffer = AllocPixelBuffer(nullptr, "", (int)W, (int)H, 0);
    if (!buffer)
        return -1;
    // The whole canvas is filled first so the margins keep the fill value; the copy then
    // overwrites the image's part.
    gSpanKernels.fillDwords(buffer, (size_t)W * (size_t)H * 4, 0x00808080u);
    t->hasAlpha = left > 0 || right > 0 || top > 0 || bottom > 0 ? 1 : l0->hasAlpha;
    // Example: a 100 x 50 image with left 10 and top 5 gives x1 = -10, y1 = -5, so source (0, 0)
    // lands on canvas (10, 5); with left -10, x1 = 10 and the first ten columns are cut.
    CopyIntoCanvas(buffer, SourcePixels(l0, t), -(int64_t)left, -(int64_t)top, (int64_t)l0->width - 1 + right,
                   (int64_t)l0->height - 1 + bottom, l0->width, l0->height, (int)W);
    AttachCgPixels(t, buffer, (int)W, (int)H);
    MarkLayerDirty(targetNode);
    return 0;
}
