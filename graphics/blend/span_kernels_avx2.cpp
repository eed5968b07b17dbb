// AVX2 forms chosen when the processor has AVX2: of three slots of the SSE
// set (the source-alpha blend, the same with opacity, and the additive blend
// by source alpha), and of six slots both sets share (at the end). Each
// writes the same bytes as its SSE2 form (and so as the plain SSE form, or
// the plain shared form): the same pixels are taken singly before and after
// the blocks, and a block of eight pixels is four of the SSE2 form's
// two-pixel blocks side by side.
#include "graphics/blend/span_kernels.h"
#include "graphics/blend/span_pixel_ops.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include "base/target_avx2.h"

KT_AVX2_BEGIN

typedef uint8_t u8;

static inline __m256i Load32(const u8 *p) { return _mm256_loadu_si256((const __m256i *)p); }
static inline void Store32(u8 *p, __m256i v) { _mm256_storeu_si256((__m256i *)p, v); }

// All four bytes of each pixel: ((s * (w + 1)) >> 8) + ((d * (256 - w)) >> 8),
// w (0..255) in both 16-bit lanes of the pixel (as the SSE2 form's block).
static inline __m256i WeighBlock(__m256i s, __m256i d, __m256i w)
{
    __m256i high = _mm256_set1_epi16((short)0xFF00);
    __m256i ws = _mm256_add_epi16(w, _mm256_set1_epi16(1));
    __m256i wd = _mm256_sub_epi16(_mm256_set1_epi16(256), w);
    __m256i even = _mm256_add_epi16(_mm256_mulhi_epu16(_mm256_slli_epi16(s, 8), ws),
                                    _mm256_mulhi_epu16(_mm256_slli_epi16(d, 8), wd));
    __m256i odd = _mm256_add_epi16(_mm256_mulhi_epu16(_mm256_and_si256(s, high), ws),
                                   _mm256_mulhi_epu16(_mm256_and_si256(d, high), wd));
    return _mm256_or_si256(even, _mm256_slli_epi16(odd, 8));
}

// Each pixel's alpha in both 16-bit lanes of the pixel.
static inline __m256i PixelAlpha(__m256i s)
{
    return _mm256_shuffle_epi8(s,
                               _mm256_setr_epi8(3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1, 3,
                                                -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1));
}

void BlendSpanSrcAlphaAvx2(void *dst, const void *src, size_t n)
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
    const __m256i ones = _mm256_set1_epi8((char)0xFF);
    const __m256i alphaBytes = _mm256_set1_epi32((int)0xFF000000u);
    // A source alpha of 255 writes the source exactly and 0 leaves the
    // destination as it is, so runs of either are copied or skipped.
    for (; p + 8 <= pixels; p += 8) {
        __m256i sv = Load32(s + p * 4);
        __m256i a = _mm256_and_si256(sv, alphaBytes);
        if (_mm256_testc_si256(a, alphaBytes)) {
            Store32(d + p * 4, sv);
            continue;
        }
        if (_mm256_testz_si256(a, ones))
            continue;
        Store32(d + p * 4, WeighBlock(sv, Load32(d + p * 4), PixelAlpha(sv)));
    }
    // The rest from an 8-aligned pixel: the SSE2 form's blocks and last pixel.
    BlendSpanSrcAlphaSse(d + p * 4, s + p * 4, (pixels - p) * 4);
}

// Normal with opacity: the source-alpha blend with w = (A * opacity) >> 8,
// laid out as BlendSpanSrcAlphaAvx2. A * opacity fits 16 bits for opacity
// up to 256.
void BlendSpanSrcAlphaScaledAvx2(void *dst, const void *src, int32_t opacity, size_t n)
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
    const __m256i op = _mm256_set1_epi16((short)opacity);
    const __m256i full = _mm256_set1_epi16(255);
    // A block weight of 0 leaves the destination as it is ((s * 1) >> 8 is
    // 0) and 255 writes the source, so fades of clear or opaque runs skip or
    // copy them.
    for (; p + 8 <= pixels; p += 8) {
        __m256i sv = Load32(s + p * 4);
        __m256i w = _mm256_srli_epi16(_mm256_mullo_epi16(PixelAlpha(sv), op), 8);
        if (_mm256_testz_si256(w, w))
            continue;
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi16(w, full)) == -1) {
            Store32(d + p * 4, sv);
            continue;
        }
        Store32(d + p * 4, WeighBlock(sv, Load32(d + p * 4), w));
    }
    // The rest from an 8-aligned pixel: the SSE2 form's blocks and last pixel.
    BlendSpanSrcAlphaScaledSse(d + p * 4, s + p * 4, opacity, (pixels - p) * 4);
}

// d + (((min(255, d + s) - d) * w) >> 8) on the colour lanes, w = min(A + 1,
// 255) per pixel; alpha kept (as the SSE2 form's block).
static inline __m256i AddSrcAlphaBlock(__m256i s, __m256i d)
{
    __m256i zero = _mm256_setzero_si256();
    __m256i sum = _mm256_adds_epu8(d, s);
    __m256i w =
        _mm256_min_epi16(_mm256_add_epi16(PixelAlpha(s), _mm256_set1_epi16(1)), _mm256_set1_epi16(255));
    __m256i wl = _mm256_unpacklo_epi32(w, w), wh = _mm256_unpackhi_epi32(w, w);
    __m256i dl = _mm256_unpacklo_epi8(d, zero), dh = _mm256_unpackhi_epi8(d, zero);
    __m256i rl = _mm256_add_epi16(
        dl,
        _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(_mm256_unpacklo_epi8(sum, zero), dl), wl), 8));
    __m256i rh = _mm256_add_epi16(
        dh,
        _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(_mm256_unpackhi_epi8(sum, zero), dh), wh), 8));
    __m256i alphaMask = _mm256_set1_epi32((int)0xFF000000u);
    return _mm256_blendv_epi8(_mm256_packus_epi16(rl, rh), d, alphaMask);
}

void AddSpanSrcAlphaAvx2(void *dst, const void *src, int32_t ignored, size_t n)
{
    u8 *d = (u8 *)dst;
    const u8 *s = (const u8 *)src;
    size_t pixels = n / 4;
    size_t p = 0;
    for (; p + 8 <= pixels; p += 8)
        Store32(d + p * 4, AddSrcAlphaBlock(Load32(s + p * 4), Load32(d + p * 4)));
    AddSpanSrcAlphaSse(d + p * 4, s + p * 4, ignored, (pixels - p) * 4);
}

// ---------------------------------------------------------------------------
// The shared slots' AVX2 forms: the SSE2 forms' byte formulas on 32 bytes,
// the bytes past the last whole register through the SSE2 forms (which keep
// Add's blocks where they were, the registers starting at the span's start).

static inline int ReadsWrittenBytes(const u8 *d, const u8 *s, size_t n) { return s < d && d < s + n; }

static inline __m256i AddBytes(__m256i s, __m256i d) { return _mm256_adds_epu8(d, s); }

static inline __m256i SubtractBytes(__m256i s, __m256i d) { return _mm256_subs_epu8(s, d); }

static inline __m256i LinearBurnBytes(__m256i s, __m256i d)
{
    return _mm256_subs_epu8(s, _mm256_xor_si256(d, _mm256_set1_epi8((char)0xFF)));
}

static inline __m256i LinearLightBytes(__m256i s, __m256i d)
{
    __m256i half = _mm256_set1_epi8((char)0x80);
    __m256i up = _mm256_subs_epu8(s, half), down = _mm256_subs_epu8(half, s);
    d = _mm256_adds_epu8(_mm256_adds_epu8(d, up), up);
    return _mm256_subs_epu8(_mm256_subs_epu8(d, down), down);
}

static inline __m256i AddScaledBytes(__m256i s, __m256i d, __m256i alpha)
{
    __m256i even = _mm256_mulhi_epu16(_mm256_slli_epi16(s, 8), alpha);
    __m256i odd = _mm256_mulhi_epu16(_mm256_and_si256(s, _mm256_set1_epi16((short)0xFF00)), alpha);
    return _mm256_adds_epu8(d, _mm256_or_si256(even, _mm256_slli_epi16(odd, 8)));
}

static inline __m256i ScreenLerpHalf(__m256i s16, __m256i d16, __m256i alpha)
{
    __m256i q = _mm256_srli_epi16(
        _mm256_mulhi_epu16(_mm256_mullo_epi16(s16, d16), _mm256_set1_epi16((short)0x8081)), 7);
    __m256i up = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(s16, q), alpha), 8);
    return _mm256_add_epi16(d16, up);
}

// The unpacks and the pack stay within each 128-bit half, so the bytes come
// back in their places.
static inline __m256i ScreenLerpBytes(__m256i s, __m256i d, __m256i alpha)
{
    __m256i zero = _mm256_setzero_si256();
    __m256i lo = ScreenLerpHalf(_mm256_unpacklo_epi8(s, zero), _mm256_unpacklo_epi8(d, zero), alpha);
    __m256i hi = ScreenLerpHalf(_mm256_unpackhi_epi8(s, zero), _mm256_unpackhi_epi8(d, zero), alpha);
    return _mm256_packus_epi16(lo, hi);
}

typedef __m256i (*BytesOp)(__m256i s, __m256i d);

template <BytesOp Op>
static inline void BytesSpan(void *dst, const void *src, size_t n, SpanBlendFn plain, SpanBlendFn sse2)
{
    u8 *d = (u8 *)dst;
    const u8 *s = (const u8 *)src;
    if (ReadsWrittenBytes(d, s, n)) {
        plain(dst, src, n);
        return;
    }
    size_t i = 0;
    for (; i + 32 <= n; i += 32)
        Store32(d + i, Op(Load32(s + i), Load32(d + i)));
    sse2(d + i, s + i, n - i);
}

void AddSpanAvx2(void *dst, const void *src, size_t n)
{
    BytesSpan<AddBytes>(dst, src, n, AddSpan, AddSpanSse2);
}

void SubtractSpanAvx2(void *dst, const void *src, size_t n)
{
    BytesSpan<SubtractBytes>(dst, src, n, SubtractSpan, SubtractSpanSse2);
}

void LinearBurnSpanAvx2(void *dst, const void *src, size_t n)
{
    BytesSpan<LinearBurnBytes>(dst, src, n, LinearBurnSpan, LinearBurnSpanSse2);
}

void LinearLightSpanAvx2(void *dst, const void *src, size_t n)
{
    BytesSpan<LinearLightBytes>(dst, src, n, LinearLightSpan, LinearLightSpanSse2);
}

void AddSpanConstAlphaAvx2(void *dst, const void *src, int32_t alpha, size_t n)
{
    u8 *d = (u8 *)dst;
    const u8 *s = (const u8 *)src;
    if (alpha < 0 || alpha > 256 || ReadsWrittenBytes(d, s, n)) {
        AddSpanConstAlpha(dst, src, alpha, n);
        return;
    }
    __m256i w = _mm256_set1_epi16((short)alpha);
    size_t i = 0;
    for (; i + 32 <= n; i += 32)
        Store32(d + i, AddScaledBytes(Load32(s + i), Load32(d + i), w));
    AddSpanConstAlphaSse2(d + i, s + i, alpha, n - i);
}

void ScreenSpanConstAlphaAvx2(void *dst, const void *src, int32_t alpha, size_t n)
{
    u8 *d = (u8 *)dst;
    const u8 *s = (const u8 *)src;
    if (alpha < 0 || alpha > 256 || ReadsWrittenBytes(d, s, n)) {
        ScreenSpanConstAlpha(dst, src, alpha, n);
        return;
    }
    __m256i w = _mm256_set1_epi16((short)alpha);
    size_t i = 0;
    for (; i + 32 <= n; i += 32)
        Store32(d + i, ScreenLerpBytes(Load32(s + i), Load32(d + i), w));
    ScreenSpanConstAlphaSse2(d + i, s + i, alpha, n - i);
}

int SpanAvx2Built(void) { return 1; }

KT_AVX2_END

#else

void BlendSpanSrcAlphaAvx2(void *d, const void *s, size_t n) { BlendSpanSrcAlphaSse(d, s, n); }
void BlendSpanSrcAlphaScaledAvx2(void *d, const void *s, int32_t o, size_t n)
{
    BlendSpanSrcAlphaScaledSse(d, s, o, n);
}
void AddSpanSrcAlphaAvx2(void *d, const void *s, int32_t i, size_t n) { AddSpanSrcAlphaSse(d, s, i, n); }
void AddSpanAvx2(void *d, const void *s, size_t n) { AddSpanSse2(d, s, n); }
void AddSpanConstAlphaAvx2(void *d, const void *s, int32_t a, size_t n) { AddSpanConstAlphaSse2(d, s, a, n); }
void SubtractSpanAvx2(void *d, const void *s, size_t n) { SubtractSpanSse2(d, s, n); }
void ScreenSpanConstAlphaAvx2(void *d, const void *s, int32_t a, size_t n)
{
    ScreenSpanConstAlphaSse2(d, s, a, n);
}
void LinearBurnSpanAvx2(void *d, const void *s, size_t n) { LinearBurnSpanSse2(d, s, n); }
void LinearLightSpanAvx2(void *d, const void *s, size_t n) { LinearLightSpanSse2(d, s, n); }
int SpanAvx2Built(void) { return 0; }

#endif
