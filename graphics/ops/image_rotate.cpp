// Rotation kernels and the rotation operation.
#include "graphics/ops/image_rotate.h"

#include <cmath>
#include <cstring>

#include "core/object_tree.h"
#include "graphics/compositor.h"
#include "graphics/layer_object.h"
#include "graphics/blend/span_kernels.h"

// Kernel kinds of RotateKernel: FILLED takes the nearest pixel by floor and clears pixels outside
// its span, CLIPPED truncates toward zero and leaves pixels outside its span as they are, BILINEAR
// blends four taps and clears outside its span.
enum { ROTATE_FILLED = 0, ROTATE_CLIPPED = 1, ROTATE_BILINEAR = 2 };

// Quotient rounded toward negative infinity, e.g. FloorDiv(-7, 2): q = -3, the remainder -1 is
// nonzero and the signs differ, so -4.
static inline int64_t FloorDiv(int64_t n, int64_t d)
{
    int64_t q = n / d;
    return (n % d != 0 && ((n < 0) != (d < 0))) ? q - 1 : q;
}
// Quotient rounded toward positive infinity, e.g. CeilDiv(7, 2) = 4 and CeilDiv(-7, 2) = -3.
static inline int64_t CeilDiv(int64_t n, int64_t d)
{
    int64_t q = n / d;
    return (n % d != 0 && ((n < 0) == (d < 0))) ? q + 1 : q;
}

// Narrows [*x0, *x1] to the x where lo <= a + b x <= hi.
static void NarrowSpan(int64_t a, int64_t b, int64_t lo, int64_t hi, int64_t *x0, int64_t *x1)
{
    // A zero step keeps a + b x constant along the row: the span stays whole if a is in range,
    // else becomes empty (x1 < x0).
    if (b == 0) {
        if (a < lo || a > hi)
            *x1 = *x0 - 1;
        return;
    }
    // With b < 0 dividing flips the inequalities, so hi gives the lower bound and lo the upper.
    // Example: a = -196608, b = 65536, lo = 0, hi = 655359 gives from = 3 and to = 12. The span
    // only ever shrinks.
    int64_t from = b > 0 ? CeilDiv(lo - a, b) : CeilDiv(hi - a, b);
    int64_t to = b > 0 ? FloorDiv(hi - a, b) : FloorDiv(lo - a, b);
    if (from > *x0)
        *x0 = from;
    if (to < *x1)
        *x1 = to;
}

static void RotateKernel(int kind, uint8_t *dst, const uint8_t *src, int W, int H, int32_t angle)
{
    // Angles in degrees are reduced to 0..359, so -90 acts as 270.
    int a = angle % 360;
    if (a < 0)
        a += 360;
    size_t rowBytes = (size_t)W * 4;
    if (a == 0) {
        for (int y = 0; y < H; y++)
            gSpanKernels.copy(dst + rowBytes * y, src + rowBytes * y, rowBytes);
        return;
    }
    // Destination (x, y) takes source (W-1-x, H-1-y) exactly, with no sampling; x = 0 of row 0
    // reads the last pixel of the last row.
    if (a == 180) {
        for (int y = 0; y < H; y++) {
            const uint32_t *s = (const uint32_t *)(src + rowBytes * (H - 1 - y));
            uint32_t *d = (uint32_t *)(dst + rowBytes * y);
            for (int x = 0; x < W; x++)
                d[x] = s[W - 1 - x];
        }
        return;
    }
    double theta = a * 3.1415926535 / 180;
    // Sine and cosine in 16.16 fixed point, truncated toward zero.
    int64_t S = (int64_t)(65536 * sin(theta)), C = (int64_t)(65536 * cos(theta));
    // Turn centre in whole pixels; W = 5 gives cx = 2.
    int64_t cx = W / 2, cy = H / 2;
    int quarter = a == 90 || a == 270;
    // At the quarter turns every kernel takes the nearest pixel.
    int sample = quarter && kind == ROTATE_BILINEAR ? ROTATE_FILLED : kind;
    int fillOutside = kind != ROTATE_CLIPPED;
    int64_t band0 = 0, band1 = W - 1;
    if (quarter) {
        // At 90 and 270 degrees the turned image is H columns wide around cx; W = 100, H = 40
        // gives the band 30..70, held within 0..W-1.
        band0 = cx - H / 2 > 0 ? cx - H / 2 : 0;
        band1 = cx + H / 2 < W - 1 ? cx + H / 2 : W - 1;
    }
    // Largest 16.16 source coordinates that still fall inside the image.
    const int64_t uMax = (int64_t)W * 65536 - 1, vMax = (int64_t)H * 65536 - 1;
    const int64_t absC = C < 0 ? -C : C, absS = S < 0 ? -S : S;
    for (int y = 0; y < H; y++) {
        uint32_t *d = (uint32_t *)(dst + rowBytes * y);
        // Source position of destination column 0; in general u = C(x-cx) - S(y-cy) + cx and v =
        // S(x-cx) + C(y-cy) + cy with cx, cy scaled by 65536, so each step right adds C to u and S
        // to v.
        int64_t u0 = -C * cx - S * (y - cy) + 65536 * cx;
        int64_t v0 = -S * cx + C * (y - cy) + 65536 * cy;
        int64_t x0 = band0, x1 = band1;
        if (sample == ROTATE_FILLED) {
            NarrowSpan(u0, C, 0, uMax, &x0, &x1);
            NarrowSpan(v0, S, 0, vMax, &x0, &x1);
        } else if (sample == ROTATE_CLIPPED) {
            // Truncating division maps -65535..-1 to pixel 0, so the clipped span may start that
            // far below zero.
            NarrowSpan(u0, C, -65535, uMax, &x0, &x1);
            NarrowSpan(v0, S, -65535, vMax, &x0, &x1);
        } else {
            // The second taps lie |C| and |S| further on, so the span stops that much short of the
            // last coordinate and both taps stay inside.
            NarrowSpan(u0, C, 0, uMax - absC, &x0, &x1);
            NarrowSpan(v0, S, 0, vMax - absS, &x0, &x1);
        }
        // Outside the span: columns outside the band (quarter turns) are
        // always filled, the rest except by the clipped kernel.
        for (int64_t x = 0; x < W; x++) {
            // Jumping to x1 skips the span in one step; an empty span never matches, so the whole
            // row is treated as outside and the sampling loops below do nothing.
            if (x >= x0 && x <= x1) {
                x = x1;
                continue;
            }
            if (fillOutside || x < band0 || x > band1)
                d[x] = 0;
        }
        int64_t u = u0 + C * x0, v = v0 + S * x0;
        if (sample == ROTATE_FILLED) {
            for (int64_t x = x0; x <= x1; x++, u += C, v += S)
                d[x] = ((const uint32_t *)src)[(v >> 16) * W + (u >> 16)];
        } else if (sample == ROTATE_CLIPPED) {
            for (int64_t x = x0; x <= x1; x++, u += C, v += S)
                d[x] = ((const uint32_t *)src)[(v / 65536) * W + u / 65536];
        } else {
            uint8_t *o = (uint8_t *)(d + x0);
            for (int64_t x = x0; x <= x1; x++, u += C, v += S, o += 4) {
                int64_t xa = u >> 16, ya = v >> 16, xb = (u + absC) >> 16, yb = (v + absS) >> 16;
                // The fractions are the top 8 bits of the 16-bit fractional parts of u and v.
                int fx = (int)((u >> 8) & 255), fy = (int)((v >> 8) & 255);
                const uint8_t *p00 = src + ((size_t)ya * W + xa) * 4, *p10 = src + ((size_t)ya * W + xb) * 4;
                const uint8_t *p01 = src + ((size_t)yb * W + xa) * 4, *p11 = src + ((size_t)yb * W + xb) * 4;
                for (int k = 0; k < 4; k++) {
                    // Interpolation toward the neighbour in 1/256 steps, first along each row,
                    // then between the two rows.
                    int top = p00[k] + (((p10[k] - p00[k]) * fx) >> 8);
                    int bottom = p01[k] + (((p11[k] - p01[k]) * fx) >> 8);
                    o[k] = (uint8_t)(top + (((bottom - top) * fy) >> 8));
                }
            }
        }
    }
}

// dstW and dstH are not used; the result has the source size.
void RotateCgFilled(uint8_t *dst, const uint8_t *src, int srcW, int srcH, int dstW, int dstH, int32_t angle)
{
    (void)dstW;
    (void)dstH;
    RotateKernel(ROTATE_FILLED, dst, src, srcW, srcH, angle);
}

void RotateCgClipped(uint8_t *dst, const uint8_t *src, int srcW, int srcH, int dstW, int dstH, int32_t angle)
{
    (void)dstW;
    (void)dstH;
    RotateKernel(ROTATE_CLIPPED, dst, src, srcW, srcH, angle);
}

void RotateCgAltKernel(uint8_t *dst, const uint8_t *src, int srcW, int srcH, int dstW, int dstH,
                       int32_t angle)
{
    (void)dstW;
    (void)dstH;
    RotateKernel(ROTATE_BILINEAR, dst, src, srcW, srcH, angle);
}

// ---- The operation ----------------------------------------------------------------------------

typedef void (*RotateKernelFn)(uint8_t *dst, const uint8_t *src, int srcW, int srcH, int dstW, int dstH,
                               int32_t angle);

static int RotateInto(ObjectNode *mainNode, ObjectNode *otherNode, int32_t angle, int layerCount,
                      RotateKernelFn kernel)
{
    ObjectNode *targetNode = layerCount >= 1 ? otherNode : mainNode;
    LayerObject *l0 = mainNode ? (LayerObject *)mainNode->payload : nullptr;
    LayerObject *t = targetNode ? (LayerObject *)targetNode->payload : nullptr;
    // Nothing happens (0) without both layers, or without L0's own buffer and image.
    if (!l0 || !t || !l0->ownPixels || !LayerHasImage(l0))
        return 0;
    // The result has L0's displayed size W x H.
    int W = l0->width, H = l0->height;
    int sameRecord = t == l0;
    // A result that replaces L0's image must not carry its tone copy.
    const uint8_t *src = sameRecord ? l0->ownPixels : l0->pixels;
    uint8_t *buffer;
    int fresh = 0;
    // The target's buffer is reused only for a distinct record whose displayed and buffer sizes
    // both equal W x H; otherwise a new W x H buffer is attached to the target.
    if (layerCount >= 1 && !sameRecord && t->ownPixels && t->width == W && t->height == H &&
        t->bufferWidth == W && t->bufferHeight == H) {
        buffer = t->ownPixels;
    } else {
        buffer = AllocPixelBuffer(nullptr, "", W, H, 0);
        if (!buffer)
            return -1;
        fresh = 1;
    }
    // Turns other than multiples of 180 uncover corners, so the target gets alpha; -180 % 180 is 0
    // and keeps L0's flag.
    t->hasAlpha = angle % 180 == 0 ? l0->hasAlpha : 1;
    // Without a kernel only a reused buffer is cleared here.
    if (kernel)
        kernel(buffer, src, W, H, W, H, angle);
    else if (!fresh)
        memset(buffer, 0, (size_t)W * (size_t)H * 4);
    if (fresh)
        AttachCgPixels(t, buffer, W, H);
    MarkLayerDirty(targetNode);
    return 0;
}

// The rectangle is not used: the whole image turns.
int RotateCg(ObjectNode *mainNode, ObjectNode *otherNode, int64_t, int64_t, int64_t, int64_t, int32_t angle,
             int layerCount, int algorithm)
{
    // Algorithm 11 selects the filled kernel, 12 the clipped one; any other value selects no
    // kernel.
    RotateKernelFn kernel = algorithm == 11 ? RotateCgFilled : (algorithm == 12 ? RotateCgClipped : nullptr);
    return RotateInto(mainNode, otherNode, angle, layerCount, kernel);
}

int RotateCgAlt(ObjectNode *mainNode, ObjectNode *otherNode, int64_t, int64_t, int64_t, int64_t,
                int32_t angle, int layerCount, int)
{
    // Always the bilinear kernel; the algorithm argument is not used.
    return RotateInto(mainNode, otherNode, angle, layerCount, RotateCgAltKernel);
}
