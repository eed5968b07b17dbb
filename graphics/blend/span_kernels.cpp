// The kernel table, the choice of set, the routines both sets share and the
// MMX forms, written as plain code.
#include "graphics/blend/span_kernels.h"

#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "core/cpu_features.h"
#include "graphics/blend/span_pixel_ops.h"

// Zero-initialised as a global, so every slot is null until InstallSpanKernels or
// FillSpanKernelTable fills it; AllocZeroed relies on that null zero slot before start-up.
SpanKernelTable gSpanKernels;
// Reads as the MMX set until InstallSpanKernels stores the set it chose.
int gSpanKernelSet = SPAN_SET_MMX;

typedef uint8_t u8;

// ---------------------------------------------------------------------------
// Fills and copies.

void ZeroSpan(void *dst, size_t n) { memset(dst, 0, n); }

// memset keeps only the low byte of value, so a value of 0x11223344 fills every byte with 0x44.
void FillSpanBytes(void *dst, size_t n, uint32_t value) { memset(dst, (int)(value & 0xFF), n); }

// Writes n / 4 whole copies of value in the processor's byte order; the n mod 4 bytes past the
// last one are left as they were, and memcpy lets dst be unaligned.
void FillSpanDwords(void *dst, size_t n, uint32_t value)
{
    u8 *d = (u8 *)dst;
    size_t count = n / 4;
    for (size_t i = 0; i < count; i++)
        memcpy(d + i * 4, &value, 4);
}

void CopySpan(void *dst, const void *src, size_t n) { memcpy(dst, src, n); }

// ---------------------------------------------------------------------------
// Constant-alpha blends and mixing.

// The blend is the mix of the destination with the source, in place.
void BlendSpanConstAlpha(void *dst, const void *src, int32_t alpha, size_t n)
{
    // The destination is passed as both the output and the first input, which makes this the
    // in-place case of MixSpans.
    SpanMixBytes((u8 *)dst, (const u8 *)dst, (const u8 *)src, alpha, n, 0);
}

void MixSpans(void *out, const void *a, const void *b, int32_t alpha, size_t n)
{
    SpanMixBytes((u8 *)out, (const u8 *)a, (const u8 *)b, alpha, n, 0);
}

// ---------------------------------------------------------------------------
// Source-alpha blends.

// The pairs of pixels from the start: all four bytes become
// (s * (w + 1) + d * (256 - w)) >> 8, w = (A * opacity) >> 8 (A itself at
// opacity 256). Returns the pixels past them, 0 or 1.
static inline size_t SrcAlphaPairs(u8 *d, const u8 *s, int32_t opacity, size_t pixels)
{
    // Clearing the low bit rounds the pixel count down to even: 5 pixels give 4 taken here and a
    // return of 1. The loop still counts pixels, not pairs.
    size_t pairs = pixels & ~(size_t)1;
    for (size_t p = 0; p < pairs; p++) {
        u8 *dp = d + p * 4;
        const u8 *sp = s + p * 4;
        // The two weights w + 1 and 256 - w sum to 257, and all four bytes, alpha included, are
        // blended. At A = 255 and opacity 256, w = 255 and each byte becomes (s * 256 + d) >> 8 =
        // s. At A = 0 it stays d.
        int w = (sp[3] * opacity) >> 8;
        for (int k = 0; k < 4; k++)
            dp[k] = (u8)((sp[k] * (w + 1) + dp[k] * (256 - w)) >> 8);
    }
    return pixels - pairs;
}

void BlendSpanSrcAlpha(void *dst, const void *src, size_t n)
{
    u8 *d = (u8 *)dst;
    const u8 *s = (const u8 *)src;
    size_t pixels = n / 4;
    // When the count is odd, the last pixel goes through SpanLerpPixelColour with weight A + 1
    // instead of the pair formula, so its bytes can differ from those of a pixel inside a pair.
    if (SrcAlphaPairs(d, s, 256, pixels)) {
        u8 *dp = d + (pixels - 1) * 4;
        const u8 *sp = s + (pixels - 1) * 4;
        SpanLerpPixelColour(dp, sp, sp[3] + 1);
    }
}

// The last odd pixel weighs each colour byte in two halves, unlike the
// unscaled blend's.
void BlendSpanSrcAlphaScaled(void *dst, const void *src, int32_t opacity, size_t n)
{
    u8 *d = (u8 *)dst;
    const u8 *s = (const u8 *)src;
    size_t pixels = n / 4;
    if (SrcAlphaPairs(d, s, opacity, pixels)) {
        u8 *dp = d + (pixels - 1) * 4;
        const u8 *sp = s + (pixels - 1) * 4;
        // Only bytes 0..2 are written, so the last pixel keeps its destination alpha. Flooring
        // each half separately can land one lower than the pair formula: with d = s = 1 and w =
        // 127, a pair gives (128 + 129) >> 8 = 1, but this gives (129 >> 8) + (128 >> 8) = 0.
        int w = (sp[3] * opacity) >> 8;
        for (int k = 0; k < 3; k++)
            dp[k] = (u8)(((dp[k] * (256 - w)) >> 8) + ((sp[k] * (w + 1)) >> 8));
    }
}

// ---------------------------------------------------------------------------
// Masked blend: per pixel, the weight of the mask pixel's blue byte.

void BlendSpanMask(void *dst, const void *src, const void *mask, int32_t threshold, int32_t edge, size_t n)
{
    (void)threshold;
    (void)edge;
    u8 *d = (u8 *)dst;
    const u8 *s = (const u8 *)src;
    const u8 *m = (const u8 *)mask;
    size_t pixels = n / 4;
    // The mask is 4 bytes a pixel and only its byte 0 (blue) is read, as the index into
    // gMaskAlphaTable.
    for (size_t p = 0; p < pixels; p++)
        SpanMaskPixel(d + p * 4, s + p * 4, gMaskAlphaTable[m[p * 4]]);
}

// ---------------------------------------------------------------------------
// Additive blends.

void AddSpan(void *dst, const void *src, size_t n)
{
    u8 *d = (u8 *)dst;
    const u8 *s = (const u8 *)src;
    for (size_t i = 0; i < n; i++) {
        // The sum is limited to 255 rather than wrapped: 200 + 100 gives 255.
        int v = d[i] + s[i];
        d[i] = (u8)(v > 255 ? 255 : v);
    }
}

void AddSpanConstAlpha(void *dst, const void *src, int32_t alpha, size_t n)
{
    u8 *d = (u8 *)dst;
    const u8 *s = (const u8 *)src;
    // Although named blocks, this loop steps byte by byte. The first n rounded down to 8 bytes add
    // the scaled source d + ((s * alpha) >> 8); only the last n mod 8 bytes take the table sum and
    // the lerp, and the two paths can give different bytes.
    size_t blocks = n & ~(size_t)7;
    size_t i = 0;
    for (; i < blocks; i++) {
        int v = d[i] + ((s[i] * alpha) >> 8);
        d[i] = (u8)(v > 255 ? 255 : v);
    }
    for (; i < n; i++) {
        int sum = gBlendTables.add[d[i] + s[i]];
        d[i] = SpanLerpByte(d[i], sum, alpha);
    }
}

// w = ((A + 1) * opacity) >> 8 per pixel: A + 1 at opacity 256.
static inline void AddSrcAlphaPixels(u8 *d, const u8 *s, int32_t opacity, size_t n)
{
    // Weight ((A + 1) * opacity) >> 8: A = 255 at opacity 256 gives 256, at opacity 128 gives 128,
    // and A = 0 at opacity 256 gives 1.
    size_t pixels = n / 4;
    for (size_t p = 0; p < pixels; p++)
        SpanAddPixelColour(d + p * 4, s + p * 4, ((s[p * 4 + 3] + 1) * opacity) >> 8);
}

void AddSpanSrcAlpha(void *dst, const void *src, int32_t ignored, size_t n)
{
    (void)ignored;
    // Opacity 256 makes the weight exactly A + 1; the weight argument of the slot is dropped.
    AddSrcAlphaPixels((u8 *)dst, (const u8 *)src, 256, n);
}

void AddSpanSrcAlphaScaled(void *dst, const void *src, int32_t opacity, size_t n)
{
    AddSrcAlphaPixels((u8 *)dst, (const u8 *)src, opacity, n);
}

// ---------------------------------------------------------------------------
// The other modes.

void SubtractSpan(void *dst, const void *src, size_t n)
{
    u8 *d = (u8 *)dst;
    const u8 *s = (const u8 *)src;
    for (size_t i = 0; i < n; i++)
        d[i] = (u8)(s[i] > d[i] ? s[i] - d[i] : 0);
}

void MultiplySpan(void *dst, const void *src, size_t n)
{
    u8 *d = (u8 *)dst;
    const u8 *s = (const u8 *)src;
    // Bytes before the last n mod 4 use d * (s + 1) >> 8, so s = 255 keeps d (d * 256 >> 8) and s
    // = 0 gives 0. Only the n mod 4 tail reads the multiply table.
    size_t quads = n & ~(size_t)3;
    size_t i = 0;
    for (; i < quads; i++)
        d[i] = (u8)((d[i] * (s[i] + 1)) >> 8);
    for (; i < n; i++)
        d[i] = SpanTableByte(gBlendTables.multiply, s[i], d[i]);
}

void ScreenSpan(void *dst, const void *src, size_t n)
{
    u8 *d = (u8 *)dst;
    const u8 *s = (const u8 *)src;
    // The first n rounded down to 8 bytes use s + d - (d * (s + 1) >> 8). Here s = 255 gives 255
    // and s = 0 leaves d, and the result never exceeds 255 (at s = d = 255 it is 510 - 255). The
    // last n mod 8 bytes come from the screen table.
    size_t blocks = n & ~(size_t)7;
    size_t i = 0;
    for (; i < blocks; i++)
        d[i] = (u8)(s[i] + d[i] - ((d[i] * (s[i] + 1)) >> 8));
    for (; i < n; i++)
        d[i] = SpanTableByte(gBlendTables.screen, s[i], d[i]);
}

void ScreenSpanConstAlpha(void *dst, const void *src, int32_t alpha, size_t n)
{
    u8 *d = (u8 *)dst;
    const u8 *s = (const u8 *)src;
    // Each byte moves from d toward its screen table result by alpha.
    for (size_t i = 0; i < n; i++)
        d[i] = SpanLerpByte(d[i], SpanTableByte(gBlendTables.screen, s[i], d[i]), alpha);
}

void LightenSpan(void *dst, const void *src, size_t n)
{
    u8 *d = (u8 *)dst;
    const u8 *s = (const u8 *)src;
    for (size_t i = 0; i < n; i++)
        d[i] = s[i] > d[i] ? s[i] : d[i];
}

void DarkenSpan(void *dst, const void *src, size_t n)
{
    u8 *d = (u8 *)dst;
    const u8 *s = (const u8 *)src;
    for (size_t i = 0; i < n; i++)
        d[i] = s[i] < d[i] ? s[i] : d[i];
}

void LinearBurnSpan(void *dst, const void *src, size_t n)
{
    u8 *d = (u8 *)dst;
    const u8 *s = (const u8 *)src;
    for (size_t i = 0; i < n; i++) {
        // Floored at 0: 100 + 100 - 255 gives 0, and 200 + 100 - 255 gives 45.
        int v = d[i] + s[i] - 255;
        d[i] = (u8)(v < 0 ? 0 : v);
    }
}

void LinearLightSpan(void *dst, const void *src, size_t n)
{
    u8 *d = (u8 *)dst;
    const u8 *s = (const u8 *)src;
    for (size_t i = 0; i < n; i++) {
        // A source byte of 128 leaves d unchanged; lower sources darken and higher ones lighten,
        // limited to 0..255.
        int v = d[i] + 2 * s[i] - 256;
        d[i] = (u8)(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
}

void HalveSpan2x2(void *dst, const void *src, int32_t srcStridePixels, int32_t outPixels)
{
    u8 *d = (u8 *)dst;
    const u8 *r0 = (const u8 *)src;
    // The stride is in pixels, so it is scaled by 4 to reach the second source row. Each output
    // pixel reads two pixels from each row, 2 x outPixels pixels per row in all.
    const u8 *r1 = r0 + (ptrdiff_t)srcStridePixels * 4;
    for (int32_t i = 0; i < outPixels; i++) {
        for (int k = 0; k < 4; k++) {
            int sum = r0[i * 8 + k] + r0[i * 8 + 4 + k] + r1[i * 8 + k] + r1[i * 8 + 4 + k];
            // The average of the 2x2 block is floored: bytes 1, 2, 3, 4 sum to 10 and give 10 >> 2
            // = 2.
            d[i * 4 + k] = (u8)(sum >> 2);
        }
    }
}

// ---------------------------------------------------------------------------
// Source-over onto a destination that has alpha of its own.

static inline int Product255(int a, int b) { return gProductTable255[a][b + 255]; }

static inline u8 ClampToByte(int v) { return (u8)(v < 0 ? 0 : (v > 255 ? 255 : v)); }

static inline void OverPixel(u8 *d, const u8 *s)
{
    int sa = s[3];
    // New alpha is d[3] + sa minus their table product, kept to its low 8 bits (wrapped, not
    // limited).
    int a = (d[3] + sa - Product255(d[3], sa)) & 0xFF;
    d[3] = (u8)a;
    // The weight is looked up by the new alpha, so d[3] must be written before this line; reading
    // it earlier would use the old alpha.
    int w = gBlendTables.reciprocal[a][sa];
    SpanLerpPixelColour(d, s, w);
}

// The weight R[a][A] x opacity can far exceed 65,536 over a nearly clear
// destination, so colour results are limited to 0..255 rather than wrapped.
static inline void OverPixelOpacity(u8 *d, const u8 *s, int opacity)
{
    int sa = s[3];
    // Opacity scales only the part the source adds to the destination alpha, so opacity 0 leaves
    // the alpha as it was.
    int a = (d[3] + (((sa - Product255(d[3], sa)) * opacity) >> 8)) & 0xFF;
    d[3] = (u8)a;
    // Widened to 64 bits so that weight times colour difference cannot overflow int. The weight
    // counts in 1/65536 units, matched by the >> 16 below: a weight of 3 x 65536 with s - d = 100
    // asks for d + 300, which is limited to 255.
    int64_t w = (int64_t)gBlendTables.reciprocal[a][sa] * opacity;
    for (int k = 0; k < 3; k++)
        d[k] = ClampToByte((int)(d[k] + (((int64_t)(s[k] - d[k]) * w) >> 16)));
}

void OverSpanDstAlpha(void *dst, const void *src, size_t n)
{
    u8 *d = (u8 *)dst;
    const u8 *s = (const u8 *)src;
    size_t pixels = n / 4;
    for (size_t p = 0; p < pixels; p++)
        OverPixel(d + p * 4, s + p * 4);
}

void OverSpanDstAlphaOpacity(void *dst, const void *src, int32_t opacity, size_t n)
{
    u8 *d = (u8 *)dst;
    const u8 *s = (const u8 *)src;
    size_t pixels = n / 4;
    for (size_t p = 0; p < pixels; p++)
        OverPixelOpacity(d + p * 4, s + p * 4, opacity);
}

void OverSpanScaledDstAlpha(void *dst, const void *src, int32_t dstScale, size_t n)
{
    u8 *d = (u8 *)dst;
    const u8 *s = (const u8 *)src;
    size_t pixels = n / 4;
    for (size_t p = 0; p < pixels; p++) {
        u8 *dp = d + p * 4;
        // The destination alpha is scaled before the over step: dstScale 256 keeps it and 128
        // halves it, floored.
        dp[3] = (u8)((dp[3] * dstScale) >> 8);
        OverPixel(dp, s + p * 4);
    }
}

// The colour step floors a negative product before dividing, which can land
// one below 0; results are limited to 0..255.
void OverSpanScaledDstAlphaOpacity(void *dst, const void *src, int32_t dstScale, int32_t opacity, size_t n)
{
    u8 *d = (u8 *)dst;
    const u8 *s = (const u8 *)src;
    size_t pixels = n / 4;
    for (size_t p = 0; p < pixels; p++) {
        u8 *dp = d + p * 4;
        const u8 *sp = s + p * 4;
        // With dstScale in 0..256 the scaled alpha already fits a byte; the cast matters only
        // outside that range.
        int da = (u8)((dp[3] * dstScale) >> 8);
        dp[3] = (u8)da;
        int sa = sp[3];
        // The product is worked out directly as ((sa + 1) * da) >> 8 rather than from
        // gProductTable255. For sa = 255, da = 128 and opacity 256: 255 - 128 = 127, and a = 128 +
        // 127 = 255.
        int a = (da + (((sa - (((sa + 1) * da) >> 8)) * opacity) >> 8)) & 0xFF;
        dp[3] = (u8)a;
        for (int k = 0; k < 3; k++) {
            // a + 1 runs 1..256, so the division never divides by zero.
            int v = dp[k] + ((((sp[k] - dp[k]) * opacity) >> 8) * sa) / (a + 1);
            dp[k] = ClampToByte(v);
        }
    }
}

// ---------------------------------------------------------------------------
// The table and the choice of set.

int ChooseSpanKernelSet(const CpuFeatures *features, int useSse, int useSse2)
{
    // Without SSE or SSE2 flags, or with both options off, the MMX set stays.
    int set = SPAN_SET_MMX;
    if (features->sse && useSse)
        set = SPAN_SET_SSE;
    // Both options lead to the same SSE set; the reference set is never returned here and is
    // reached only by passing it to FillSpanKernelTable directly.
    if (features->sse2 && useSse2)
        set = SPAN_SET_SSE;
    return set;
}

int FillSpanKernelTable(SpanKernelTable *t, int set)
{
    // An unknown set returns before any slot is written, leaving the table as it was.
    if (set != SPAN_SET_MMX && set != SPAN_SET_SSE && set != SPAN_SET_SSE_REFERENCE)
        return -1;
    // Every slot first takes its plain form; the blocks below overwrite some of them, so the later
    // assignment wins and the order of these steps matters.
    t->zero = ZeroSpan;
    t->fillBytes = FillSpanBytes;
    t->fillDwords = FillSpanDwords;
    t->copy = CopySpan;
    t->blendConstAlpha = BlendSpanConstAlpha;
    t->blendSrcAlpha = BlendSpanSrcAlpha;
    t->blendSrcAlphaScaled = BlendSpanSrcAlphaScaled;
    t->blendMask = BlendSpanMask;
    t->mixSpans = MixSpans;
    t->add = AddSpan;
    t->addConstAlpha = AddSpanConstAlpha;
    t->addSrcAlpha = AddSpanSrcAlpha;
    t->addSrcAlphaScaled = AddSpanSrcAlphaScaled;
    t->subtract = SubtractSpan;
    t->multiply = MultiplySpan;
    t->screen = ScreenSpan;
    t->screenConstAlpha = ScreenSpanConstAlpha;
    t->lighten = LightenSpan;
    t->darken = DarkenSpan;
    t->linearBurn = LinearBurnSpan;
    t->linearLight = LinearLightSpan;
    t->halve2x2 = HalveSpan2x2;
    t->overDstAlpha = OverSpanDstAlpha;
    t->overDstAlphaOpacity = OverSpanDstAlphaOpacity;
    t->overScaledDstAlpha = OverSpanScaledDstAlpha;
    t->overScaledDstAlphaOpacity = OverSpanScaledDstAlphaOpacity;
    // The shared slots' vector forms write the plain forms' bytes, so both
    // sets take them; the reference set keeps the plain forms they are
    // checked against.
    if (set != SPAN_SET_SSE_REFERENCE) {
        // AVX2 needs both the processor flag and the build. The flag is read from the global
        // gCpuFeatures, not from a caller's features, so DetectCpuFeatures must have run first.
        int avx2 = gCpuFeatures.avx2 && SpanAvx2Built();
        t->add = avx2 ? AddSpanAvx2 : AddSpanSse2;
        t->addConstAlpha = avx2 ? AddSpanConstAlphaAvx2 : AddSpanConstAlphaSse2;
        t->subtract = avx2 ? SubtractSpanAvx2 : SubtractSpanSse2;
        t->screenConstAlpha = avx2 ? ScreenSpanConstAlphaAvx2 : ScreenSpanConstAlphaSse2;
        t->linearBurn = avx2 ? LinearBurnSpanAvx2 : LinearBurnSpanSse2;
        t->linearLight = avx2 ? LinearLightSpanAvx2 : LinearLightSpanSse2;
        // The four destination-alpha slots change only with AVX2; without it both sets keep the
        // plain forms assigned above.
        if (avx2) {
            t->overDstAlpha = OverSpanDstAlphaAvx2;
            t->overDstAlphaOpacity = OverSpanDstAlphaOpacityAvx2;
            t->overScaledDstAlpha = OverSpanScaledDstAlphaAvx2;
            t->overScaledDstAlphaOpacity = OverSpanScaledDstAlphaOpacityAvx2;
        }
    }
    // The SSE set replaces 14 slots with their SSE forms, then eight of those with AVX2 forms when
    // the processor and build have AVX2.
    if (set == SPAN_SET_SSE) {
        t->fillBytes = FillSpanBytesSse;
        t->fillDwords = FillSpanDwordsSse;
        t->blendConstAlpha = BlendSpanConstAlphaSse;
        t->blendSrcAlpha = BlendSpanSrcAlphaSse;
        t->blendSrcAlphaScaled = BlendSpanSrcAlphaScaledSse;
        t->blendMask = BlendSpanMaskSse;
        t->mixSpans = MixSpansSse;
        t->addSrcAlpha = AddSpanSrcAlphaSse;
        t->addSrcAlphaScaled = AddSpanSrcAlphaScaledSse;
        t->multiply = MultiplySpanSse;
        t->screen = ScreenSpanSse;
        t->lighten = LightenSpanSse;
        t->darken = DarkenSpanSse;
        t->halve2x2 = HalveSpan2x2Sse;
        if (gCpuFeatures.avx2 && SpanAvx2Built()) {
            t->blendSrcAlpha = BlendSpanSrcAlphaAvx2;
            t->blendSrcAlphaScaled = BlendSpanSrcAlphaScaledAvx2;
            t->addSrcAlpha = AddSpanSrcAlphaAvx2;
            t->addSrcAlphaScaled = AddSpanSrcAlphaScaledAvx2;
            t->multiply = MultiplySpanAvx2;
            t->screen = ScreenSpanAvx2;
            t->blendConstAlpha = BlendSpanConstAlphaAvx2;
            t->blendMask = BlendSpanMaskAvx2;
        }
    } else if (set == SPAN_SET_SSE_REFERENCE) {
        t->fillBytes = FillSpanBytesSseRef;
        t->fillDwords = FillSpanDwordsSseRef;
        t->blendConstAlpha = BlendSpanConstAlphaSseRef;
        t->blendSrcAlpha = BlendSpanSrcAlphaSseRef;
        t->blendSrcAlphaScaled = BlendSpanSrcAlphaScaledSseRef;
        t->blendMask = BlendSpanMaskSseRef;
        t->mixSpans = MixSpansSseRef;
        t->addSrcAlpha = AddSpanSrcAlphaSseRef;
        t->addSrcAlphaScaled = AddSpanSrcAlphaScaledSseRef;
        t->multiply = MultiplySpanSseRef;
        t->screen = ScreenSpanSseRef;
        t->lighten = LightenSpanSseRef;
        t->darken = DarkenSpanSseRef;
        t->halve2x2 = HalveSpan2x2SseRef;
    }
    return 0;
}

int InstallSpanKernels(int useSse, int useSse2)
{
    // Detection comes first because both the choice and the AVX2 tests in FillSpanKernelTable read
    // gCpuFeatures. The chosen set is always a known one, so the ignored result of
    // FillSpanKernelTable is 0.
    DetectCpuFeatures();
    gSpanKernelSet = ChooseSpanKernelSet(&gCpuFeatures, useSse, useSse2);
    FillSpanKernelTable(&gSpanKernels, gSpanKernelSet);
    return 0;
}

void *AllocZeroed(size_t n)
{
    // A zero-byte request asks for 1 byte, so n = 0 still yields a pointer whenever the allocation
    // succeeds.
    void *p = KtMalloc(n ? n : 1);
    if (!p)
        return nullptr;
    // Before the kernels are installed the zero slot is null, so memset clears the block instead.
    if (gSpanKernels.zero)
        gSpanKernels.zero(p, n);
    else
        memset(p, 0, n);
    return p;
}
