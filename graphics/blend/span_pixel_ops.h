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

// Whether dst starts inside src, after its start: a plain byte loop then
// reads bytes it has already written, which a register loaded ahead would
// not see, so the vector forms leave such spans to the plain forms.
static inline int ReadsWrittenBytes(const uint8_t *dst, const uint8_t *src, size_t n)
{
    return src < dst && dst < src + n;
}

static inline uint8_t SpanTableByte(const uint8_t *table, int s, int d) { return table[(s << 8) | d]; }
