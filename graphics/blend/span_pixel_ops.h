// Single-byte and single-pixel formulas shared by the span kernel sets: the
// "rest" and "single pixel" arithmetic that every form falls back to.
#pragma once
#include <cstddef>
#include <cstdint>

#include "graphics/blend/blend_tables.h"

// d + (((s - d) * w) >> 8), the arithmetic shift flooring.
static inline uint8_t SpanLerpByte(int d, int s, int w) { return (uint8_t)(d + (((s - d) * w) >> 8)); }

// B, G, R of one pixel become d + (((s - d) * w) >> 8); alpha is kept.
static inline void SpanLerpPixelColour(uint8_t *d, const uint8_t *s, int w)
{
    d[0] = SpanLerpByte(d[0], s[0], w);
    d[1] = SpanLerpByte(d[1], s[1], w);
    d[2] = SpanLerpByte(d[2], s[2], w);
}

// B, G, R of one pixel become d - (((d - s) * w) >> 8) when w > 1; alpha kept.
static inline void SpanMaskPixel(uint8_t *d, const uint8_t *s, int w)
{
    if (w <= 1)
        return;
    for (int k = 0; k < 3; k++)
        d[k] = (uint8_t)(d[k] - (((d[k] - s[k]) * w) >> 8));
}

// B, G, R of one pixel become d + (((min(255, d + s) - d) * w) >> 8); alpha kept.
static inline void SpanAddPixelColour(uint8_t *d, const uint8_t *s, int w)
{
    for (int k = 0; k < 3; k++) {
        int sum = d[k] + s[k];
        if (sum > 255)
            sum = 255;
        d[k] = (uint8_t)(d[k] + (((sum - d[k]) * w) >> 8));
    }
}

// out = a + (((b - a) * alpha) >> 8), byte by byte (out may be a). At alpha
// 128 the whole 8-byte blocks from the start take the average instead: the
// MMX forms' (a >> 1) + (b >> 1), or the SSE forms' rounded (a + b + 1) >> 1.
static inline void SpanMixBytes(uint8_t *out, const uint8_t *a, const uint8_t *b, int32_t alpha, size_t n,
                                int rounded)
{
    size_t blocks = n & ~(size_t)7;
    size_t i = 0;
    if (alpha == 128) {
        for (; i < blocks; i++)
            out[i] = (uint8_t)(rounded ? (a[i] + b[i] + 1) >> 1 : (a[i] >> 1) + (b[i] >> 1));
    }
    for (; i < n; i++)
        out[i] = SpanLerpByte(a[i], b[i], alpha);
}

// The bytes before the first 8-aligned destination byte, at most n: the
// forms that align take them singly.
static inline size_t SpanHeadBytes(const void *dst, size_t n)
{
    size_t head = (8 - ((uintptr_t)dst & 7)) & 7;
    return head < n ? head : n;
}

// Whether dst starts inside src, after its start: a plain byte loop then
// reads bytes it has already written, which a register loaded ahead would
// not see, so the vector forms leave such spans to the plain forms.
static inline int ReadsWrittenBytes(const uint8_t *dst, const uint8_t *src, size_t n)
{
    return src < dst && dst < src + n;
}

static inline uint8_t SpanTableByte(const uint8_t *table, int s, int d) { return table[(s << 8) | d]; }
