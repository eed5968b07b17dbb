// Mosaic, block shuffle, waves and swirl.
#include "graphics/ops/image_distort.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/alloc.h"
#include "core/errors.h"
#include "core/random.h"
#include "graphics/blend/span_kernels.h"

// The cache starts at size 0 with no map, so the first swirl always builds one.
SwirlDistanceCache gSwirlDistanceCache = {0, 0, nullptr};

static inline uint32_t *Row32(uint8_t *img, int stride, int y)
{
    // The stride is counted in pixels, not bytes.
    return (uint32_t *)img + (size_t)y * stride;
}
static inline const uint32_t *Row32(const uint8_t *img, int stride, int y)
{
    return (const uint32_t *)img + (size_t)y * stride;
}

static inline int64_t Clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// ---- Mosaic ----------------------------------------------------------------------------

// The cell boundaries of one axis of length `size` for cells of n pixels
// whose lines pass through size / 2: 0, g, g + n, ..., size (g = (size / 2) mod n).
static std::vector<int64_t> MosaicCuts(int size, int64_t n)
{
    std::vector<int64_t> cuts;
    cuts.push_back(0);
    // Example: size 10, n 3 gives g = 2 and the cuts 0, 2, 5, 8, 10, so the cells are columns 0-1,
    // 2-4, 5-7 and 8-9, with a line at the centre 5.
    int64_t g = (size / 2) % n;
    for (int64_t c = g; c < size; c += n)
        if (c > 0)
            cuts.push_back(c);
    cuts.push_back(size);
    return cuts;
}

void ApplyMosaic(uint8_t *dst, const uint8_t *src, int x1, int y1, int x2, int y2, int W, int H, int w, int h,
                 int32_t p1)
{
    (void)h;
    // n is at least 1, so the modulo and the loop step in MosaicCuts are never 0.
    int64_t n = p1 > 0 ? p1 : 1;
    // The grid spans the whole W x H image, not the rectangle, so cells are clipped to the
    // rectangle below; a cell partly outside averages only its inside pixels.
    std::vector<int64_t> cols = MosaicCuts(W, n), rows = MosaicCuts(H, n);
    for (size_t r = 0; r + 1 < rows.size(); r++) {
        int64_t top = rows[r] > y1 ? rows[r] : y1, bottom = rows[r + 1] - 1 < y2 ? rows[r + 1] - 1 : y2;
        if (top > bottom)
            continue;
        for (size_t c = 0; c + 1 < cols.size(); c++) {
            int64_t left = cols[c] > x1 ? cols[c] : x1, right = cols[c + 1] - 1 < x2 ? cols[c + 1] - 1 : x2;
            if (left > right)
                continue;
            int64_t sum[3] = {0, 0, 0};
            for (int64_t y = top; y <= bottom; y++) {
                const uint8_t *s = (const uint8_t *)(Row32(src, W, (int)y) + left);
                for (int64_t x = left; x <= right; x++, s += 4) {
                    sum[0] += s[0];
                    sum[1] += s[1];
                    sum[2] += s[2];
                }
            }
            // count is at least 1 because empty clipped cells were skipped above.
            int64_t count = (right - left + 1) * (bottom - top + 1);
            uint8_t avg[3] = {(uint8_t)(sum[0] / count), (uint8_t)(sum[1] / count),
                              (uint8_t)(sum[2] / count)};
            for (int64_t y = top; y <= bottom; y++) {
                const uint8_t *s = (const uint8_t *)(Row32(src, W, (int)y) + left);
                // Destination coordinates are relative to the rectangle's top-left corner.
                uint8_t *d = (uint8_t *)(Row32(dst, w, (int)(y - y1)) + (left - x1));
                for (int64_t x = left; x <= right; x++, s += 4, d += 4) {
                    d[0] = avg[0];
                    d[1] = avg[1];
                    d[2] = avg[2];
                    d[3] = s[3];
                }
            }
        }
    }
}

// ---- Block shuffle -------------------------------------------------------------------------

// Entry r: the r-th permutation of (0, 1, 2, 3) in lexicographic order, read
// from its last element to its first. Position j of the block (top-left,
// top-right, bottom-left, bottom-right) takes the colour of pixel entry[j].
static const uint8_t kShufflePermutations[24][4] = {
    {3, 2, 1, 0}, {2, 3, 1, 0}, {3, 1, 2, 0}, {1, 3, 2, 0}, {2, 1, 3, 0}, {1, 2, 3, 0},
    {3, 2, 0, 1}, {2, 3, 0, 1}, {3, 0, 2, 1}, {0, 3, 2, 1}, {2, 0, 3, 1}, {0, 2, 3, 1},
    {3, 1, 0, 2}, {1, 3, 0, 2}, {3, 0, 1, 2}, {0, 3, 1, 2}, {1, 0, 3, 2}, {0, 1, 3, 2},
    {2, 1, 0, 3}, {1, 2, 0, 3}, {2, 0, 1, 3}, {0, 2, 1, 3}, {1, 0, 2, 3}, {0, 1, 2, 3},
};

// The block whose top-left pixel is (x, y) of the w-wide result.
static void ShuffleBlock(uint8_t *img, int w, int x, int y)
{
    uint8_t *p[4] = {(uint8_t *)(Row32(img, w, y) + x), (uint8_t *)(Row32(img, w, y) + x + 1),
                     (uint8_t *)(Row32(img, w, y + 1) + x), (uint8_t *)(Row32(img, w, y + 1) + x + 1)};
    // Each block draws its own permutation; the modulo picks one of the 24 entries.
    const uint8_t *perm = kShufflePermutations[CrtRandom() % 24];
    uint8_t colour[4][3];
    // The colours are saved first so that writing a pixel never feeds a later read of the same
    // block.
    for (int j = 0; j < 4; j++)
        memcpy(colour[j], p[j], 3);
    for (int j = 0; j < 4; j++)
        memcpy(p[j], colour[perm[j]], 3);
}

void ShuffleCgBlocks(uint8_t *dst, const uint8_t *src, int x1, int y1, int x2, int y2, int W, int H, int w,
                     int h, int32_t p1)
{
    (void)H;
    (void)h;
    // The whole rectangle is copied into dst first; every shuffle then works on dst only.
    size_t bytes = (size_t)w * 4;
    for (int y = y1; y <= y2; y++)
        gSpanKernels.copy(Row32(dst, w, y - y1), Row32(src, W, y) + x1, bytes);
    // p1 below 2 gives no pass, so the result is a plain copy.
    int passes = p1 / 2;
    for (int k = 0; k < passes; k++) {
        // Each pass shifts the block grid by k in both directions, so later blocks straddle
        // earlier block edges. Example p1 4: pass 0 starts at (x1, y1), pass 1 at (x1 + 1, y1 +
        // 1).
        int64_t y0 = (int64_t)y1 + k, x0 = (int64_t)x1 + k;
        int64_t m = x0 < x2 ? (x2 - x0 + 1) / 2 : 0;
        // x < x2 and y < y2 keep the block's second column and row inside the rectangle.
        for (int64_t y = y0; y < y2; y += 2)
            for (int64_t x = x0; x < x2; x += 2)
                ShuffleBlock(dst, w, (int)(x - x1), (int)(y - y1));
        // A second sweep runs from the bottom up and right to left with m blocks per row. Example:
        // x0 = 0, x2 = 9 gives m = 5 and blocks at x = 8, 6, 4, 2, 0.
        for (int64_t y = (int64_t)y2 - 1; y >= y0; y -= 2)
            for (int64_t i = 0, x = (int64_t)x2 - 1 - k; i < m; i++, x -= 2)
                ShuffleBlock(dst, w, (int)(x - x1), (int)(y - y1));
    }
}

// ---- Waves ----------------------------------------------------------------------------------

void ApplyWaveDistortion(uint8_t *dst, const uint8_t *src, int x1, int y1, int x2, int y2, int W, int H,
                         int w, int h, int32_t p1, int32_t p2, int mode)
{
    (void)H;
    // pi / 180 as the single-precision constant, the products in double.
    const double k = (double)0.017453292f;
    // Any mode other than 1 to 3 leaves both amplitudes 0, so every shift is 0 and the result is a
    // plain copy.
    double aH = mode == 1 || mode == 3 ? p1 : 0, aV = mode == 2 || mode == 3 ? p1 : 0;
    // |p1 x sin| and |p1 x cos| stay within 2^31, so each shift fits 32 bits.
    std::vector<int32_t> shiftOfColumn((size_t)w), shiftOfRow((size_t)h);
    // The phase p2 is added to the coordinate in degrees; the casts truncate the shift toward
    // zero.
    for (int y = y1; y <= y2; y++)
        shiftOfRow[(size_t)(y - y1)] = (int32_t)(int64_t)(aH * sin((double)((int64_t)y + p2) * k));
    for (int x = x1; x <= x2; x++)
        shiftOfColumn[(size_t)(x - x1)] = (int32_t)(int64_t)(aV * cos((double)((int64_t)x + p2) * k));
    for (int y = y1; y <= y2; y++) {
        uint32_t *d = Row32(dst, w, y - y1);
        int64_t sh = shiftOfRow[(size_t)(y - y1)];
        for (int x = x1; x <= x2; x++) {
            // Clamping makes samples that would fall outside the rectangle repeat its edge pixels.
            int64_t sx = Clamp64((int64_t)x + sh, x1, x2);
            int64_t sy = Clamp64((int64_t)y + shiftOfColumn[(size_t)(x - x1)], y1, y2);
            d[x - x1] = Row32(src, W, (int)sy)[sx];
        }
    }
}

// ---- Swirl ---------------------------------------------------------------------------------

// The distance map of a w x h rectangle, from the cache or rebuilt there.
static const uint16_t *SwirlDistances(int w, int h)
{
    SwirlDistanceCache &c = gSwirlDistanceCache;
    // The map is reused only while the rectangle's size stays the same.
    if (c.distances && c.width == w && c.height == h)
        return c.distances;
    uint16_t *map = (uint16_t *)KtRealloc(c.distances, (size_t)w * (size_t)h * sizeof(uint16_t));
    if (!map) {
        ReportError(kErrFileNoMemory, kFatal, "", w, h);
        return nullptr;
    }
    c.distances = map;
    c.width = w;
    c.height = h;
    // Each distance is truncated to an integer. Example: w 5, h 4 gives the centre (2, 2), and
    // pixel (0, 0) gets hypot(2, 2) = 2.83, stored as 2.
    int cx = w / 2, cy = h / 2;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            map[(size_t)y * w + x] = (uint16_t)hypot(abs(x - cx), abs(y - cy));
    return map;
}

int ApplySwirl(uint8_t *dst, const uint8_t *src, int x1, int y1, int x2, int y2, int W, int H, int w, int h,
               int32_t p1)
{
    (void)x2;
    (void)y2;
    (void)H;
    const uint16_t *dist = SwirlDistances(w, h);
    if (!dist)
        return -1;
    int cx = w / 2, cy = h / 2;
    // Example: a 6 x 8 rectangle has diagonal 10, so radius = 1 + 11 / 2 = 6.5, truncated to 6
    // table entries.
    int radius = (int)(1 + (hypot(w, h) + 1) / 2);
    const double q = 0.017453292519444445;
    std::vector<int32_t> cosT((size_t)radius), sinT((size_t)radius);
    // The angle starts at p1 / 10 degrees at distance 0 and drops by step per unit of distance.
    // Example: p1 900 and radius 6 give 90 degrees at 0, 75 at 1, down to 15 at 5.
    double angle = p1 / 10.0, step = p1 / (10.0 * radius);
    for (int i = 0; i < radius; i++, angle -= step) {
        // The sines and cosines are scaled by 256 so the rotation below runs in integers.
        cosT[(size_t)i] = (int32_t)(256 * cos(angle * q));
        sinT[(size_t)i] = (int32_t)(256 * sin(angle * q));
    }
    for (int y = 0; y < h; y++) {
        uint32_t *d = Row32(dst, w, y);
        const uint16_t *dr = dist + (size_t)y * w;
        int64_t dy = y - cy;
        for (int x = 0; x < w; x++) {
            // Distances past the table take its last entry.
            int dd = dr[x] < radius ? dr[x] : radius - 1;
            int64_t c = cosT[(size_t)dd], s = sinT[(size_t)dd], dx = x - cx;
            // The offset from the centre is rotated, the >> 8 removes the 256 scale, and the
            // result is clamped into the rectangle; the source is read at (x1 + u, y1 + v).
            int64_t u = Clamp64(((dx * c - dy * s) >> 8) + cx, 0, w - 1);
            int64_t v = Clamp64(((dx * s + dy * c) >> 8) + cy, 0, h - 1);
            d[x] = Row32(src, W, (int)(y1 + v))[x1 + u];
        }
    }
    return 0;
}
