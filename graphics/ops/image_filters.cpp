// Colour filters, copies, mirror and flip, fills, the alpha gradient and the
// attribute copy.
#include "graphics/ops/image_filters.h"

#include <cstring>

#include "core/object_tree.h"
#include "graphics/pictures/image_gif.h"
#include "graphics/layer_object.h"
#include "graphics/blend/span_kernels.h"

// Values below 0 become 0 and values above 255 become 255.
static inline uint8_t ClampToByte(int64_t v) { return (uint8_t)(v < 0 ? 0 : (v > 255 ? 255 : v)); }

static inline const uint8_t *SrcAt(const uint8_t *src, int W, int x, int y)
{
    // The offset is computed in size_t so large images do not overflow int.
    return src + ((size_t)y * (size_t)W + (size_t)x) * 4;
}

static inline uint8_t *DstAt(uint8_t *dst, int w, int x, int y)
{
    return dst + ((size_t)y * (size_t)w + (size_t)x) * 4;
}

// ---- Point operations -----------------------------------------------------------------

// Each pixel of the rectangle into the w-wide result: B, G, R by f (which
// writes d[0..2] from s), alpha copied.
template <typename F>
static void MapColours(uint8_t *dst, const uint8_t *src, int x1, int y1, int x2, int y2, int W, int w, F f)
{
    for (int y = y1; y <= y2; y++) {
        const uint8_t *s = SrcAt(src, W, x1, y);
        // The result row starts at column 0 of row y - y1, so the result is w pixels wide.
        uint8_t *d = DstAt(dst, w, 0, y - y1);
        for (int x = x1; x <= x2; x++, s += 4, d += 4) {
            f(d, s);
            d[3] = s[3];
        }
    }
}

void AdjustBrightness(uint8_t *dst, const uint8_t *src, int x1, int y1, int x2, int y2, int W, int H, int w,
                      int h, int32_t p1)
{
    (void)H;
    (void)h;
    uint8_t table[256];
    for (int v = 0; v < 256; v++)
        table[v] = ClampToByte((int64_t)v + p1 - 128);
    MapColours(dst, src, x1, y1, x2, y2, W, w, [&](uint8_t *d, const uint8_t *s) {
        d[0] = table[s[0]];
        d[1] = table[s[1]];
        d[2] = table[s[2]];
    });
}

// The in-place filters work on dst after a copy of the whole source, or on
// the source itself without a destination.
static uint8_t *InPlaceTarget(uint8_t *dst, uint8_t *src, int W, int H)
{
    if (!dst)
        return src;
    // With a destination the whole W x H source is copied, so pixels outside the rectangle carry
    // over and the destination must be W pixels wide too.
    gSpanKernels.copy(dst, src, (size_t)W * (size_t)H * 4);
    return dst;
}

void ApplyThreshold(uint8_t *dst, uint8_t *src, int x1, int y1, int x2, int y2, int W, int H, int w, int h,
                    int32_t p1)
{
    (void)w;
    (void)h;
    uint8_t *img = InPlaceTarget(dst, src, W, H);
    // Comparing the channel sum with 3 x p1 tests the mean against p1 without a division. Example:
    // p1 100 and the pixel (90, 100, 120) give 310, not below 300, so white.
    int64_t limit = 3 * (int64_t)p1;
    for (int y = y1; y <= y2; y++) {
        uint8_t *p = DstAt(img, W, x1, y);
        for (int x = x1; x <= x2; x++, p += 4) {
            uint8_t v = (int64_t)p[0] + p[1] + p[2] < limit ? 0 : 255;
            // Alpha is left as it is.
            p[0] = p[1] = p[2] = v;
        }
    }
}

void InvertCgColors(uint8_t *dst, const uint8_t *src, int x1, int y1, int x2, int y2, int W, int H, int w,
                    int h)
{
    (void)H;
    (void)h;
    MapColours(dst, src, x1, y1, x2, y2, W, w, [](uint8_t *d, const uint8_t *s) {
        d[0] = (uint8_t)(255 - s[0]);
        d[1] = (uint8_t)(255 - s[1]);
        d[2] = (uint8_t)(255 - s[2]);
    });
}

void ApplySepia(uint8_t *dst, const uint8_t *src, int x1, int y1, int x2, int y2, int W, int H, int w, int h)
{
    (void)H;
    (void)h;
    MapColours(dst, src, x1, y1, x2, y2, W, w, [](uint8_t *d, const uint8_t *s) {
        // The weights sum to 1024 and are multiplied by 1024, so dividing by 1048576 gives a
        // weighted mean plus a per-channel offset. Example: grey 128 gives B 83, G 127 and R 145.
        int64_t luma = 1024 * (117 * (int64_t)s[0] + 601 * (int64_t)s[1] + 306 * (int64_t)s[2]);
        d[0] = ClampToByte((luma - 46347025) / 1048576);
        d[1] = ClampToByte((luma - 287585) / 1048576);
        d[2] = ClampToByte((luma + 18748416) / 1048576);
    });
}

// ---- Copies, mirror and flip ------------------------------------------------------------

void CloneCgRect(uint8_t *dst, const uint8_t *src, int x1, int y1, int x2, int y2, int W, int H, int w, int h)
{
    (void)H;
    (void)h;
    // Each row copies the rectangle's width; w is only the result's stride.
    size_t bytes = (size_t)(x2 - x1 + 1) * 4;
    for (int y = y1; y <= y2; y++)
        gSpanKernels.copy(DstAt(dst, w, 0, y - y1), SrcAt(src, W, x1, y), bytes);
}

void MirrorCgHorizontal(uint8_t *dst, const uint8_t *src, int x1, int y1, int x2, int y2, int W, int H, int w,
                        int h)
{
    (void)H;
    (void)h;
    for (int y = y1; y <= y2; y++) {
        const uint32_t *s = (const uint32_t *)SrcAt(src, W, 0, y);
        uint32_t *d = (uint32_t *)DstAt(dst, w, 0, y - y1);
        // The column is mirrored across the whole source width. Example: W 10 and x1 2 put source
        // column 7 in result column 0.
        for (int x = x1; x <= x2; x++)
            d[x - x1] = s[W - 1 - x];
    }
}

void FlipCgVertical(uint8_t *dst, const uint8_t *src, int x1, int y1, int x2, int y2, int W, int H, int w,
                    int h)
{
    (void)H;
    (void)h;
    // Each row copies the rectangle's width into the w-wide result.
    size_t bytes = (size_t)(x2 - x1 + 1) * 4;
    for (int y = y1; y <= y2; y++)
        gSpanKernels.copy(DstAt(dst, w, 0, y - y1), SrcAt(src, W, x1, y2 - y), bytes);
}

// ---- Fills and the alpha gradient ----------------------------------------------------------

void FillCgRect(uint8_t *dst, uint8_t *src, LayerObject *layer, int x1, int y1, int x2, int y2, int W, int H,
                int32_t value, int mode)
{
    // Other modes return before the copy into dst, so dst is left unwritten.
    if (mode < 1 || mode > 3)
        return;
    uint8_t *img = InPlaceTarget(dst, src, W, H);
    uint32_t v = (uint32_t)value;
    // Only a rectangle that covers the whole image can clear the layer's hasAlpha.
    int whole = x2 - x1 + 1 == W && y2 - y1 + 1 == H;
    size_t bytes = (size_t)(x2 - x1 + 1) * 4;
    if (mode == 2) {
        // Mode 2 writes only the alpha byte, taken from the value's low byte.
        uint8_t a = (uint8_t)(v & 0xFF);
        for (int y = y1; y <= y2; y++) {
            uint8_t *p = DstAt(img, W, x1, y);
            for (int x = x1; x <= x2; x++, p += 4)
                p[3] = a;
        }
        if (layer)
            layer->hasAlpha = a == 255 && whole ? 0 : 1;
        return;
    }
    // Mode 1 forces the top (alpha) byte to 0xFF, so 0x80FF0000 fills as 0xFFFF0000; mode 3 writes
    // the value as given.
    uint32_t fill = mode == 1 ? (v & 0x00FFFFFFu) | 0xFF000000u : v;
    for (int y = y1; y <= y2; y++)
        gSpanKernels.fillDwords(DstAt(img, W, x1, y), bytes, fill);
    if (mode == 3 && layer)
        layer->hasAlpha = (v >> 24) == 0xFF && whole ? 0 : 1;
}

// A x f / 255 with the product in 32 bits, divided without sign.
static inline uint8_t ScaleAlpha(uint8_t a, uint32_t f) { return (uint8_t)(((uint32_t)a * f) / 255u); }

void ApplyAlphaGradient(uint8_t *dst, uint8_t *src, LayerObject *layer, int x1, int y1, int x2, int y2, int W,
                        int H, int32_t p1, int32_t p2)
{
    (void)x1;
    (void)x2;
    uint8_t *img = InPlaceTarget(dst, src, W, H);
    // Any given layer always gets hasAlpha 1, even when no row is changed.
    if (layer)
        layer->hasAlpha = 1;
    // The ramp runs over the layer's width; rows are W pixels apart.
    int64_t wl = layer && layer->width < W ? layer->width : W;
    int64_t lo = p1 < p2 ? p1 : p2, hi = p1 < p2 ? p2 : p1;
    // The ramp is 0 at lo and 255 at hi. Example: p1 0, p2 100, x 50 gives 127, so an alpha of 255
    // becomes 255 x 128 / 255 = 128.
    auto ramp = [&](int64_t x) { return (uint32_t)(((x - lo) * 255) / (hi - lo)); };
    for (int y = y1; y <= y2; y++) {
        uint8_t *row = DstAt(img, W, 0, y);
        // p1 < p2 fades out to the right and clears past hi; p1 > p2 fades in and clears left of
        // lo; equal values cut hard after p1.
        if (p1 < p2) {
            // When the ramp starts past the layer's last column, the row is left unchanged.
            if (lo > wl - 1)
                continue;
            int64_t a = lo > 0 ? lo : 0, b = hi < wl - 1 ? hi : wl - 1;
            for (int64_t x = a; x <= b; x++)
                row[x * 4 + 3] = ScaleAlpha(row[x * 4 + 3], 255 - ramp(x));
            for (int64_t x = b + 1; x < wl; x++)
                row[x * 4 + 3] = 0;
        } else if (p1 > p2) {
            if (hi < 0)
                continue;
            int64_t a = lo > 0 ? lo : 0, b = hi < wl - 1 ? hi : wl - 1;
            // clear is limited to wl, so a ramp that starts past the layer clears the whole row up
            // to the layer's width.
            int64_t clear = a < wl ? a : wl;
            for (int64_t x = 0; x < clear; x++)
                row[x * 4 + 3] = 0;
            for (int64_t x = a; x <= b; x++)
                row[x * 4 + 3] = ScaleAlpha(row[x * 4 + 3], ramp(x));
        } else {
            int64_t v = p1;
            if ((v > 0 ? v : 0) > wl - 1)
                continue;
            // A negative p1 clears the whole row from column 0.
            for (int64_t x = v < 0 ? 0 : v + 1; x < wl; x++)
                row[x * 4 + 3] = 0;
        }
    }
}

// ---- Attributes --------------------------------------------------------------------------

static void CopyPathText(char *to, const char *from)
{
    // A null target is ignored; a null source gives an empty path.
    if (!to)
        return;
    if (!from) {
        to[0] = '\0';
        return;
    }
    // The length is capped at kLayerPathBufferSize - 1 so the terminator always fits; memmove also
    // allows overlapping text.
    size_t n = strnlen(from, kLayerPathBufferSize - 1);
    memmove(to, from, n);
    to[n] = '\0';
}

int CloneCgAttributes(ObjectNode *from, ObjectNode *to, int flag)
{
    (void)flag;
    LayerObject *s = from ? (LayerObject *)from->payload : nullptr;
    LayerObject *d = to ? (LayerObject *)to->payload : nullptr;
    if (!s || !d)
        return 0;
    // The target's GIF frame table is freed and cleared, not taken from the source.
    if (d->gifFrames)
        FreeGifFrameTable((GifFrameRecord **)d->gifFrames);
    d->gifFrames = nullptr;
    // Only the fields listed here are copied; pixel buffers and the image size are not among them.
    d->visible = s->visible;
    d->opacity = s->opacity;
    d->tag1 = s->tag1;
    d->tag2 = s->tag2;
    d->x = s->x;
    d->y = s->y;
    d->maskThreshold = s->maskThreshold;
    d->maskEdge = s->maskEdge;
    d->blendMode = s->blendMode;
    d->hasAlpha = s->hasAlpha;
    CopyPathText(d->maskPath, s->maskPath);
    CopyPathText(d->refPath, s->refPath);
    d->xFine = s->xFine;
    d->yFine = s->yFine;
    d->zoomX = s->zoomX;
    d->zoomY = s->zoomY;
    d->gpuAnchorX = s->gpuAnchorX;
    d->gpuAnchorY = s->gpuAnchorY;
    d->gpuTreeOffset = s->gpuTreeOffset;
    for (int k = 0; k < 3; k++)
        d->gpuRotation[k] = s->gpuRotation[k];
    d->gpuFade = s->gpuFade;
    d->scriptValueA = s->scriptValueA;
    d->scriptValueB = s->scriptValueB;
    d->saturation2 = s->saturation2;
    d->colorBalance2 = s->colorBalance2;
    d->storedByte = s->storedByte;
    // The result is always 0, also when a layer is missing.
    return 0;
}
