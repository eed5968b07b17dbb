// The SSE forms of the 14 replaced slots with SSE2 intrinsics. Each writes the
// same bytes as its plain form in span_kernels_sse_ref.cpp: an 8-byte block of
// the definition is half of a 16-byte register here, and the single bytes or
// pixels before and after the blocks use the plain formulas. Weights outside
// their documented range go to the plain forms, whose wider arithmetic the
// 16-bit lanes cannot follow. The byte formulas the AVX2 forms share are
// written once, in graphics/blend/span_vector_forms.h.
#include "graphics/blend/span_kernels.h"
#include "graphics/blend/span_pixel_ops.h"

#if defined(__SSE2__)

#include <emmintrin.h>

#include <cstring>

#include "graphics/blend/span_vector_forms.h"
#include "graphics/blend/lane_ops_sse2.h"

typedef uint8_t u8;

int SpanSse2Built(void) { return 1; }

static inline __m128i Load16(const u8 *p) { return _mm_loadu_si128((const __m128i *)p); }

static inline void Store16(u8 *p, __m128i v) { _mm_storeu_si128((__m128i *)p, v); }

static inline __m128i Load8(const u8 *p) { return _mm_loadl_epi64((const __m128i *)p); }

static inline void Store8(u8 *p, __m128i v) { _mm_storel_epi64((__m128i *)p, v); }

// Each pixel's alpha (16-bit lane 3 of each half) copied to its four lanes.
static inline __m128i BroadcastAlpha16(__m128i v16)
{
    v16 = _mm_shufflelo_epi16(v16, _MM_SHUFFLE(3, 3, 3, 3));
    return _mm_shufflehi_epi16(v16, _MM_SHUFFLE(3, 3, 3, 3));
}

namespace {

// The lanes of graphics/blend/span_vector_forms.h: 16 bytes a register.
struct Sse2Lanes : Sse2LaneOps {
    typedef __m128i R;
    static constexpr size_t kBytes = 16;

    static R Set8(int v) { return _mm_set1_epi8((char)v); }

    static R UnpackLo8(R a, R b) { return _mm_unpacklo_epi8(a, b); }
    static R UnpackHi8(R a, R b) { return _mm_unpackhi_epi8(a, b); }
    static R PackUs16(R a, R b) { return _mm_packus_epi16(a, b); }

    static R Adds16(R a, R b) { return _mm_adds_epi16(a, b); }

    // Each pixel's alpha in both 16-bit lanes of the pixel: without byte
    // shuffles (SSSE3), a shift and two word shuffles.
    static R PixelAlpha(R s)
    {
        R a = _mm_srli_epi16(s, 8);  // G, A per pixel
        a = _mm_shufflelo_epi16(a, _MM_SHUFFLE(3, 3, 1, 1));
        return _mm_shufflehi_epi16(a, _MM_SHUFFLE(3, 3, 1, 1));
    }

    // The additive blend's weights min(A + 1, 255) (times opacity >> 8 when
    // scaled) in the lanes of the unpacked halves: the alpha lane of each
    // unpacked pixel copied by two word shuffles a half.
    static void AddWeights(R s, R opacity, int scaled, R *wl, R *wh)
    {
        R zero = _mm_setzero_si128();
        R sl = _mm_unpacklo_epi8(s, zero), sh = _mm_unpackhi_epi8(s, zero);
        R cap = _mm_set1_epi16(255), one = _mm_set1_epi16(1);
        *wl = _mm_min_epi16(_mm_add_epi16(BroadcastAlpha16(sl), one), cap);
        *wh = _mm_min_epi16(_mm_add_epi16(BroadcastAlpha16(sh), one), cap);
        if (scaled) {
            *wl = _mm_srli_epi16(_mm_mullo_epi16(*wl, opacity), 8);
            *wh = _mm_srli_epi16(_mm_mullo_epi16(*wh, opacity), 8);
        }
    }
};

}  // namespace

using namespace span_vector;

// ---------------------------------------------------------------------------
// Fills.

void FillSpanBytesSse(void *dst, size_t n, uint32_t value)
{
    u8 *d = (u8 *)dst;
    __m128i v = _mm_set1_epi8((char)(value & 0xFF));
    size_t i = 0;
    for (; i + 16 <= n; i += 16)
        Store16(d + i, v);
    for (; i < n; i++)
        d[i] = (u8)value;
}

void FillSpanDwordsSse(void *dst, size_t n, uint32_t value)
{
    u8 *d = (u8 *)dst;
    __m128i v = _mm_set1_epi32((int)value);
    size_t end = n & ~(size_t)3;
    size_t i = 0;
    for (; i + 16 <= end; i += 16)
        Store16(d + i, v);
    for (; i < end; i += 4)
        memcpy(d + i, &value, 4);
}

// ---------------------------------------------------------------------------
// Constant-alpha blend and mixing.

// Blocks of d + (((s - d) * alpha) >> 8), written for alpha above 128 as
// s + (((d - s) * (256 - alpha)) >> 8), which is the same value and keeps the
// products within 16 bits.
static void ConstAlphaBlocks(u8 *out, const u8 *a, const u8 *b, int32_t alpha, size_t n)
{
    size_t i = 0;
    if (alpha == 128) {
        for (; i + 16 <= n; i += 16)
            Store16(out + i, _mm_avg_epu8(Load16(a + i), Load16(b + i)));
        for (; i < n; i += 8)
            Store8(out + i, _mm_avg_epu8(Load8(a + i), Load8(b + i)));
        return;
    }
    int flip = alpha > 128;
    __m128i w = _mm_set1_epi16((short)(flip ? 256 - alpha : alpha));
    for (; i + 16 <= n; i += 16) {
        __m128i va = Load16(a + i), vb = Load16(b + i);
        Store16(out + i, flip ? LerpBytes<Sse2Lanes>(vb, va, w) : LerpBytes<Sse2Lanes>(va, vb, w));
    }
    for (; i < n; i += 8) {
        __m128i va = Load8(a + i), vb = Load8(b + i);
        Store8(out + i, flip ? LerpBytes<Sse2Lanes>(vb, va, w) : LerpBytes<Sse2Lanes>(va, vb, w));
    }
}

void BlendSpanConstAlphaSse(void *dst, const void *src, int32_t alpha, size_t n)
{
    if (alpha < 0 || alpha > 256) {
        BlendSpanConstAlphaSseRef(dst, src, alpha, n);
        return;
    }
    u8 *d = (u8 *)dst;
    const u8 *s = (const u8 *)src;
    size_t head = SpanHeadBytes(d, n);
    for (size_t i = 0; i < head; i++)
        d[i] = SpanLerpByte(d[i], s[i], alpha);
    size_t blocks = (n - head) & ~(size_t)7;
    ConstAlphaBlocks(d + head, d + head, s + head, alpha, blocks);
    for (size_t i = head + blocks; i < n; i++)
        d[i] = SpanLerpByte(d[i], s[i], alpha);
}

void MixSpansSse(void *out, const void *a, const void *b, int32_t alpha, size_t n)
{
    if (alpha < 0 || alpha > 256) {
        MixSpansSseRef(out, a, b, alpha, n);
        return;
    }
    u8 *o = (u8 *)out;
    const u8 *pa = (const u8 *)a;
    const u8 *pb = (const u8 *)b;
    size_t blocks = n & ~(size_t)7;
    ConstAlphaBlocks(o, pa, pb, alpha, blocks);
    for (size_t i = blocks; i < n; i++)
        o[i] = SpanLerpByte(pa[i], pb[i], alpha);
}

// ---------------------------------------------------------------------------
// Source-alpha blends.

static inline __m128i SrcAlphaBlock(__m128i s, __m128i d)
{
    return WeighBlock<Sse2Lanes>(s, d, Sse2Lanes::PixelAlpha(s));
}

void BlendSpanSrcAlphaSse(void *dst, const void *src, size_t n)
{
    u8 *d = (u8 *)dst;
    const u8 *s = (const u8 *)src;
    if ((uintptr_t)d & 3) {
        BlendSpanSrcAlphaSseRef(dst, src, n);
        return;
    }
    size_t pixels = n / 4;
    size_t p = 0;
    if (((uintptr_t)d & 4) && pixels > 0) {
        SpanLerpPixelColour(d, s, s[3] + 1);
        p = 1;
    }
    const __m128i ones = _mm_set1_epi8((char)0xFF);
    const __m128i zero = _mm_setzero_si128();
    // A source alpha of 255 writes the source exactly and 0 leaves the
    // destination as it is, in both block formulas. Eight pixels are tested
    // at a time; after a mixed group the next three groups are blended
    // without testing, which costs little on long runs of either kind.
    int untested = 0;
    for (; p + 8 <= pixels; p += 8) {
        __m128i s0 = Load16(s + p * 4), s1 = Load16(s + p * 4 + 16);
        if (untested > 0) {
            untested--;
        } else {
            __m128i both = _mm_and_si128(s0, s1), either = _mm_or_si128(s0, s1);
            if ((_mm_movemask_epi8(_mm_cmpeq_epi8(both, ones)) & 0x8888) == 0x8888) {
                Store16(d + p * 4, s0);
                Store16(d + p * 4 + 16, s1);
                continue;
            }
            if ((_mm_movemask_epi8(_mm_cmpeq_epi8(either, zero)) & 0x8888) == 0x8888)
                continue;
            untested = 3;
        }
        Store16(d + p * 4, SrcAlphaBlock(s0, Load16(d + p * 4)));
        Store16(d + p * 4 + 16, SrcAlphaBlock(s1, Load16(d + p * 4 + 16)));
    }
    if (p + 4 <= pixels) {
        Store16(d + p * 4, SrcAlphaBlock(Load16(s + p * 4), Load16(d + p * 4)));
        p += 4;
    }
    if (p + 2 <= pixels) {
        Store8(d + p * 4, SrcAlphaBlock(Load8(s + p * 4), Load8(d + p * 4)));
        p += 2;
    }
    if (p < pixels)
        SpanLerpPixelColour(d + p * 4, s + p * 4, s[p * 4 + 3] + 1);
}

static inline __m128i SrcAlphaScaledBlock(__m128i s, __m128i d, __m128i opacity)
{
    return WeighBlock<Sse2Lanes>(s, d, ScaledAlpha<Sse2Lanes>(s, opacity));
}

void BlendSpanSrcAlphaScaledSse(void *dst, const void *src, int32_t opacity, size_t n)
{
    u8 *d = (u8 *)dst;
    const u8 *s = (const u8 *)src;
    if (((uintptr_t)d & 3) || opacity < 0 || opacity > 256) {
        BlendSpanSrcAlphaScaledSseRef(dst, src, opacity, n);
        return;
    }
    size_t pixels = n / 4;
    size_t p = 0;
    if (((uintptr_t)d & 4) && pixels > 0) {
        SpanLerpPixelColour(d, s, ((s[3] * opacity) >> 8) + 1);
        p = 1;
    }
    __m128i op = _mm_set1_epi16((short)opacity);
    for (; p + 4 <= pixels; p += 4)
        Store16(d + p * 4, SrcAlphaScaledBlock(Load16(s + p * 4), Load16(d + p * 4), op));
    if (p + 2 <= pixels) {
        Store8(d + p * 4, SrcAlphaScaledBlock(Load8(s + p * 4), Load8(d + p * 4), op));
        p += 2;
    }
    if (p < pixels)
        SpanLerpPixelColour(d + p * 4, s + p * 4, ((s[p * 4 + 3] * opacity) >> 8) + 1);
}

// ---------------------------------------------------------------------------
// Masked blend.

// The hard-edged form, per pixel by the table weight w of the mask's blue
// byte: B, G, R become d - (((d - s) * w) >> 8) when w > 1. That equals
// (d * (256 - w) + s * w + 255) >> 8, whose terms are non-negative and sum to
// at most 65,535; a weight of 0 (for w <= 1, and on alpha) leaves the byte.
static void MaskTableSpan(u8 *d, const u8 *s, const u8 *m, size_t n)
{
    size_t pixels = n / 4;
    size_t p = 0;
    const __m128i z = _mm_setzero_si128(), full = _mm_set1_epi16(256);
    const __m128i round = _mm_set1_epi16(255);
    for (; p + 4 <= pixels; p += 4) {
        int w[4], any = 0, wide = 0;
        for (int k = 0; k < 4; k++) {
            int v = gMaskAlphaTable[m[(p + k) * 4]];
            wide |= v > 256;
            w[k] = v > 1 ? v : 0;
            any |= w[k];
        }
        if (wide)
            break;
        if (!any)
            continue;
        __m128i wlo =
            _mm_set_epi16(0, (short)w[1], (short)w[1], (short)w[1], 0, (short)w[0], (short)w[0], (short)w[0]);
        __m128i whi =
            _mm_set_epi16(0, (short)w[3], (short)w[3], (short)w[3], 0, (short)w[2], (short)w[2], (short)w[2]);
        __m128i vs = Load16(s + p * 4), vd = Load16(d + p * 4);
        __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(vd, z), _mm_sub_epi16(full, wlo)),
                                   _mm_mullo_epi16(_mm_unpacklo_epi8(vs, z), wlo));
        __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(vd, z), _mm_sub_epi16(full, whi)),
                                   _mm_mullo_epi16(_mm_unpackhi_epi8(vs, z), whi));
        lo = _mm_srli_epi16(_mm_add_epi16(lo, round), 8);
        hi = _mm_srli_epi16(_mm_add_epi16(hi, round), 8);
        Store16(d + p * 4, _mm_packus_epi16(lo, hi));
    }
    BlendSpanMask(d + p * 4, s + p * 4, m + p * 4, 0, 256, n - p * 4);
}

void BlendSpanMaskSse(void *dst, const void *src, const void *mask, int32_t threshold, int32_t edge, size_t n)
{
    int32_t c = edge >> 1;
    if (edge == 256) {
        MaskTableSpan((u8 *)dst, (const u8 *)src, (const u8 *)mask, n);
        return;
    }
    if (c < 0 || c > 128) {
        BlendSpanMaskSseRef(dst, src, mask, threshold, edge, n);
        return;
    }
    u8 *d = (u8 *)dst;
    const u8 *s = (const u8 *)src;
    const u8 *m = (const u8 *)mask;
    __m128i vc = _mm_set1_epi16((short)c), vk = _mm_set1_epi16((short)MaskEdgeOffset(threshold, edge));
    size_t blocks = n & ~(size_t)7;
    size_t i = MaskEdgeRegisters<Sse2Lanes>(d, s, m, vc, vk, blocks);
    if (i < blocks) {
        Store8(d + i, MaskEdgeBlock<Sse2Lanes>(Load8(s + i), Load8(d + i), Load8(m + i), vc, vk));
        i += 8;
    }
    for (; i < n; i++) {
        int w = gMaskAlphaTable[m[i]];
        if (w > 1)
            d[i] = (u8)(d[i] - (((d[i] - s[i]) * w) >> 8));
    }
}

// ---------------------------------------------------------------------------
// Additive blends by source alpha: per pixel, alpha kept.

static void AddSrcAlphaSpan(u8 *d, const u8 *s, int32_t opacity, int scaled, size_t n)
{
    size_t pixels = n / 4;
    for (size_t p = AddSrcAlphaRegisters<Sse2Lanes>(d, s, opacity, scaled, pixels); p < pixels; p++) {
        int w = s[p * 4 + 3] + 1;
        if (w > 255)
            w = 255;
        if (scaled)
            w = (w * opacity) >> 8;
        SpanAddPixelColour(d + p * 4, s + p * 4, w);
    }
}

void AddSpanSrcAlphaSse(void *dst, const void *src, int32_t ignored, size_t n)
{
    (void)ignored;
    AddSrcAlphaSpan((u8 *)dst, (const u8 *)src, 0, 0, n);
}

void AddSpanSrcAlphaScaledSse(void *dst, const void *src, int32_t opacity, size_t n)
{
    if (opacity < 0 || opacity > 256) {
        AddSpanSrcAlphaScaledSseRef(dst, src, opacity, n);
        return;
    }
    AddSrcAlphaSpan((u8 *)dst, (const u8 *)src, opacity, 1, n);
}

// ---------------------------------------------------------------------------
// Multiply, screen, lighten, darken.

void MultiplySpanSse(void *dst, const void *src, size_t n)
{
    u8 *d = (u8 *)dst;
    const u8 *s = (const u8 *)src;
    size_t quads = n & ~(size_t)3;
    size_t i = ByteRegisters<Sse2Lanes, MulBytes<Sse2Lanes>>(d, s, quads);
    for (; i < quads; i++)
        d[i] = (u8)((d[i] * (s[i] + 1)) >> 8);
    for (; i < n; i++)
        d[i] = SpanTableByte(gBlendTables.multiply, s[i], d[i]);
}

void ScreenSpanSse(void *dst, const void *src, size_t n)
{
    u8 *d = (u8 *)dst;
    const u8 *s = (const u8 *)src;
    size_t blocks = n & ~(size_t)7;
    size_t i = ByteRegisters<Sse2Lanes, ScreenBytes<Sse2Lanes>>(d, s, blocks);
    if (i < blocks) {
        Store8(d + i, ScreenBytes<Sse2Lanes>(Load8(s + i), Load8(d + i)));
        i += 8;
    }
    for (; i < n; i++)
        d[i] = SpanTableByte(gBlendTables.screen, s[i], d[i]);
}

void LightenSpanSse(void *dst, const void *src, size_t n)
{
    u8 *d = (u8 *)dst;
    const u8 *s = (const u8 *)src;
    for (size_t i = ByteRegisters<Sse2Lanes, LightenBytes<Sse2Lanes>>(d, s, n); i < n; i++)
        d[i] = s[i] > d[i] ? s[i] : d[i];
}

void DarkenSpanSse(void *dst, const void *src, size_t n)
{
    u8 *d = (u8 *)dst;
    const u8 *s = (const u8 *)src;
    for (size_t i = ByteRegisters<Sse2Lanes, DarkenBytes<Sse2Lanes>>(d, s, n); i < n; i++)
        d[i] = s[i] < d[i] ? s[i] : d[i];
}

// ---------------------------------------------------------------------------
// Halving.

void HalveSpan2x2Sse(void *dst, const void *src, int32_t srcStridePixels, int32_t outPixels)
{
    u8 *d = (u8 *)dst;
    const u8 *r0 = (const u8 *)src;
    const u8 *r1 = r0 + (ptrdiff_t)srcStridePixels * 4;
    int32_t i = 0;
    for (; i + 4 <= outPixels; i += 4) {
        __m128i v0 = _mm_avg_epu8(Load16(r0 + i * 8), Load16(r1 + i * 8));
        __m128i v1 = _mm_avg_epu8(Load16(r0 + i * 8 + 16), Load16(r1 + i * 8 + 16));
        __m128 f0 = _mm_castsi128_ps(v0), f1 = _mm_castsi128_ps(v1);
        __m128i even = _mm_castps_si128(_mm_shuffle_ps(f0, f1, _MM_SHUFFLE(2, 0, 2, 0)));
        __m128i odd = _mm_castps_si128(_mm_shuffle_ps(f0, f1, _MM_SHUFFLE(3, 1, 3, 1)));
        Store16(d + i * 4, _mm_avg_epu8(even, odd));
    }
    if (i < outPixels)
        HalveSpan2x2SseRef(d + i * 4, r0 + i * 8, srcStridePixels, outPixels - i);
}

// ---------------------------------------------------------------------------
// The shared slots' vector forms: the plain forms' bytes, 16 at a time, the
// bytes past the last whole register through the plain forms.

void AddSpanSse2(void *dst, const void *src, size_t n)
{
    BytesSpan<Sse2Lanes, AddBytes<Sse2Lanes>>(dst, src, n, AddSpan, AddSpan);
}

void SubtractSpanSse2(void *dst, const void *src, size_t n)
{
    BytesSpan<Sse2Lanes, SubtractBytes<Sse2Lanes>>(dst, src, n, SubtractSpan, SubtractSpan);
}

void LinearBurnSpanSse2(void *dst, const void *src, size_t n)
{
    BytesSpan<Sse2Lanes, LinearBurnBytes<Sse2Lanes>>(dst, src, n, LinearBurnSpan, LinearBurnSpan);
}

void LinearLightSpanSse2(void *dst, const void *src, size_t n)
{
    BytesSpan<Sse2Lanes, LinearLightBytes<Sse2Lanes>>(dst, src, n, LinearLightSpan, LinearLightSpan);
}

void AddSpanConstAlphaSse2(void *dst, const void *src, int32_t alpha, size_t n)
{
    WeightedBytesSpan<Sse2Lanes, AddScaledBytes<Sse2Lanes>>(dst, src, alpha, n, AddSpanConstAlpha,
                                                            AddSpanConstAlpha);
}

void ScreenSpanConstAlphaSse2(void *dst, const void *src, int32_t alpha, size_t n)
{
    WeightedBytesSpan<Sse2Lanes, ScreenLerpBytes<Sse2Lanes>>(dst, src, alpha, n, ScreenSpanConstAlpha,
                                                             ScreenSpanConstAlpha);
}

#else  // no SSE2 in this build: the SSE set is the plain code.

int SpanSse2Built(void) { return 0; }

void FillSpanBytesSse(void *d, size_t n, uint32_t v) { FillSpanBytesSseRef(d, n, v); }
void FillSpanDwordsSse(void *d, size_t n, uint32_t v) { FillSpanDwordsSseRef(d, n, v); }
void BlendSpanConstAlphaSse(void *d, const void *s, int32_t a, size_t n)
{
    BlendSpanConstAlphaSseRef(d, s, a, n);
}
void BlendSpanSrcAlphaSse(void *d, const void *s, size_t n) { BlendSpanSrcAlphaSseRef(d, s, n); }
void BlendSpanSrcAlphaScaledSse(void *d, const void *s, int32_t o, size_t n)
{
    BlendSpanSrcAlphaScaledSseRef(d, s, o, n);
}
void BlendSpanMaskSse(void *d, const void *s, const void *m, int32_t t, int32_t e, size_t n)
{
    BlendSpanMaskSseRef(d, s, m, t, e, n);
}
void MixSpansSse(void *o, const void *a, const void *b, int32_t al, size_t n)
{
    MixSpansSseRef(o, a, b, al, n);
}
void AddSpanSrcAlphaSse(void *d, const void *s, int32_t i, size_t n) { AddSpanSrcAlphaSseRef(d, s, i, n); }
void AddSpanSrcAlphaScaledSse(void *d, const void *s, int32_t o, size_t n)
{
    AddSpanSrcAlphaScaledSseRef(d, s, o, n);
}
void MultiplySpanSse(void *d, const void *s, size_t n) { MultiplySpanSseRef(d, s, n); }
void ScreenSpanSse(void *d, const void *s, size_t n) { ScreenSpanSseRef(d, s, n); }
void LightenSpanSse(void *d, const void *s, size_t n) { LightenSpanSseRef(d, s, n); }
void DarkenSpanSse(void *d, const void *s, size_t n) { DarkenSpanSseRef(d, s, n); }
void HalveSpan2x2Sse(void *d, const void *s, int32_t st, int32_t o) { HalveSpan2x2SseRef(d, s, st, o); }
void AddSpanSse2(void *d, const void *s, size_t n) { AddSpan(d, s, n); }
void AddSpanConstAlphaSse2(void *d, const void *s, int32_t a, size_t n) { AddSpanConstAlpha(d, s, a, n); }
void SubtractSpanSse2(void *d, const void *s, size_t n) { SubtractSpan(d, s, n); }
void ScreenSpanConstAlphaSse2(void *d, const void *s, int32_t a, size_t n)
{
    ScreenSpanConstAlpha(d, s, a, n);
}
void LinearBurnSpanSse2(void *d, const void *s, size_t n) { LinearBurnSpan(d, s, n); }
void LinearLightSpanSse2(void *d, const void *s, size_t n) { LinearLightSpan(d, s, n); }

#endif
