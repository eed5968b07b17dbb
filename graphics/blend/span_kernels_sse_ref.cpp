// The SSE forms of the 14 replaced slots, written as plain code. They define
// the bytes the intrinsic forms must write, and serve as the SSE set where the
// build has no SSE2.
//
// The forms that align handle single bytes (or single pixels) until the
// destination address is a multiple of 8, then run blocks; a pixel form whose
// destination is not even 4-aligned handles every pixel singly.
#include <cstring>

#include "graphics/blend/span_kernels.h"
#include "graphics/blend/span_pixel_ops.h"

typedef uint8_t u8;

static inline size_t HeadPixels(const void *dst, size_t pixels)
{
    uintptr_t addr = (uintptr_t)dst;
    if (addr & 3)
        return pixels;
    size_t head = (addr & 4) ? 1 : 0;
    return head < pixels ? head : pixels;
}

void FillSpanBytesSseRef(void *dst, size_t n, uint32_t value) { FillSpanBytes(dst, n, value); }

void FillSpanDwordsSseRef(void *dst, size_t n, uint32_t value) { FillSpanDwords(dst, n, value); }

void BlendSpanConstAlphaSseRef(void *dst, const void *src, int32_t alpha, size_t n)
{
    u8 *d = (u8 *)dst;
    const u8 *s = (const u8 *)src;
    size_t head = SpanHeadBytes(d, n);
    for (size_t i = 0; i < head; i++)
        d[i] = SpanLerpByte(d[i], s[i], alpha);
    SpanMixBytes(d + head, d + head, s + head, alpha, n - head, 1);
}

void MixSpansSseRef(void *out, const void *a, const void *b, int32_t alpha, size_t n)
{
    SpanMixBytes((u8 *)out, (const u8 *)a, (const u8 *)b, alpha, n, 1);
}

// w = (A * opacity) >> 8 per pixel, A itself at opacity 256: the single
// pixels before and after the pairs by SpanLerpPixelColour with w + 1, the
// pairs ((s * (w + 1)) >> 8) + ((d * (256 - w)) >> 8) on all four bytes.
// Always inlined, so that the unscaled form keeps A without the multiply.
__attribute__((always_inline)) static inline void SrcAlphaSpan(u8 *d, const u8 *s, int32_t opacity, size_t n)
{
    size_t pixels = n / 4;
    size_t head = HeadPixels(d, pixels);
    size_t p = 0;
    for (; p < head; p++)
        SpanLerpPixelColour(d + p * 4, s + p * 4, ((s[p * 4 + 3] * opacity) >> 8) + 1);
    size_t end = head + ((pixels - head) & ~(size_t)1);
    for (; p < end; p++) {
        u8 *dp = d + p * 4;
        const u8 *sp = s + p * 4;
        int w = (sp[3] * opacity) >> 8;
        for (int k = 0; k < 4; k++)
            dp[k] = (u8)(((sp[k] * (w + 1)) >> 8) + ((dp[k] * (256 - w)) >> 8));
    }
    for (; p < pixels; p++)
        SpanLerpPixelColour(d + p * 4, s + p * 4, ((s[p * 4 + 3] * opacity) >> 8) + 1);
}

void BlendSpanSrcAlphaSseRef(void *dst, const void *src, size_t n)
{
    SrcAlphaSpan((u8 *)dst, (const u8 *)src, 256, n);
}

void BlendSpanSrcAlphaScaledSseRef(void *dst, const void *src, int32_t opacity, size_t n)
{
    SrcAlphaSpan((u8 *)dst, (const u8 *)src, opacity, n);
}

void BlendSpanMaskSseRef(void *dst, const void *src, const void *mask, int32_t threshold, int32_t edge,
                         size_t n)
{
    if (edge == 256) {
        BlendSpanMask(dst, src, mask, threshold, edge, n);
        return;
    }
    u8 *d = (u8 *)dst;
    const u8 *s = (const u8 *)src;
    const u8 *m = (const u8 *)mask;
    int64_t c = edge >> 1;
    int64_t k = (int64_t)threshold * (c + 1) - 128 * (int64_t)edge;
    size_t blocks = n & ~(size_t)7;
    size_t i = 0;
    for (; i < blocks; i++) {
        int64_t v = m[i] * c + k;
        int w = (int)(v < 0 ? 0 : (v > 255 ? 255 : v)) + 1;
        int r = d[i] + ((s[i] * w) >> 8) - ((d[i] * w) >> 8);
        d[i] = (u8)(r < 0 ? 0 : (r > 255 ? 255 : r));
    }
    for (; i < n; i++) {
        int w = gMaskAlphaTable[m[i]];
        if (w <= 1)
            continue;
        d[i] = (u8)(d[i] - (((d[i] - s[i]) * w) >> 8));
    }
}

// w = (min(A + 1, 255) * opacity) >> 8 per pixel: min(A + 1, 255) at
// opacity 256.
static inline void AddSrcAlphaSpan(u8 *d, const u8 *s, int32_t opacity, size_t n)
{
    size_t pixels = n / 4;
    for (size_t p = 0; p < pixels; p++) {
        int w = s[p * 4 + 3] + 1;
        if (w > 255)
            w = 255;
        SpanAddPixelColour(d + p * 4, s + p * 4, (w * opacity) >> 8);
    }
}

void AddSpanSrcAlphaSseRef(void *dst, const void *src, int32_t ignored, size_t n)
{
    (void)ignored;
    AddSrcAlphaSpan((u8 *)dst, (const u8 *)src, 256, n);
}

void AddSpanSrcAlphaScaledSseRef(void *dst, const void *src, int32_t opacity, size_t n)
{
    AddSrcAlphaSpan((u8 *)dst, (const u8 *)src, opacity, n);
}

void MultiplySpanSseRef(void *dst, const void *src, size_t n) { MultiplySpan(dst, src, n); }

void ScreenSpanSseRef(void *dst, const void *src, size_t n) { ScreenSpan(dst, src, n); }

void LightenSpanSseRef(void *dst, const void *src, size_t n) { LightenSpan(dst, src, n); }

void DarkenSpanSseRef(void *dst, const void *src, size_t n) { DarkenSpan(dst, src, n); }

void HalveSpan2x2SseRef(void *dst, const void *src, int32_t srcStridePixels, int32_t outPixels)
{
    u8 *d = (u8 *)dst;
    const u8 *r0 = (const u8 *)src;
    const u8 *r1 = r0 + (ptrdiff_t)srcStridePixels * 4;
    for (int32_t i = 0; i < outPixels; i++) {
        for (int k = 0; k < 4; k++) {
            int left = (r0[i * 8 + k] + r1[i * 8 + k] + 1) >> 1;
            int right = (r0[i * 8 + 4 + k] + r1[i * 8 + 4 + k] + 1) >> 1;
            d[i * 4 + k] = (u8)((left + right + 1) >> 1);
        }
    }
}
