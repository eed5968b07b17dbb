// AVX2 forms chosen when the processor has AVX2: of eight slots of the SSE
// set (the source-alpha blend and the additive blend by source alpha, each
// without and with opacity; Multiply, Screen, the constant-alpha blend, the
// masked blend), and of ten slots both sets share (at the end). Each writes
// the same bytes as its SSE2 form (and so as the plain SSE form, or the
// plain shared form): the same pixels are taken singly before and after the
// blocks, and a block of eight pixels is four of the SSE2 form's two-pixel
// blocks side by side. The byte formulas both widths share are written once,
// in graphics/blend/span_vector_forms.h.
#include "graphics/blend/span_kernels.h"
#include "graphics/blend/span_pixel_ops.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include "base/target_avx2.h"

KT_AVX2_BEGIN

#include "graphics/blend/span_vector_forms.h"
#include "graphics/blend/lane_ops_avx2.h"

typedef uint8_t u8;

static inline __m256i Load32(const u8 *p) { return _mm256_loadu_si256((const __m256i *)p); }
static inline void Store32(u8 *p, __m256i v) { _mm256_storeu_si256((__m256i *)p, v); }

namespace {

// The lanes of graphics/blend/span_vector_forms.h: 32 bytes a register, the
// SSE2 lanes' operations on each 128-bit half.
struct Avx2Lanes : Avx2LaneOps {
    typedef __m256i R;
    static constexpr size_t kBytes = 32;

    static R Set8(int v) { return _mm256_set1_epi8((char)v); }

    static R Adds16(R a, R b) { return _mm256_adds_epi16(a, b); }

    // Each pixel's alpha in both 16-bit lanes of the pixel: one byte shuffle.
    static R PixelAlpha(R s)
    {
        return _mm256_shuffle_epi8(s,
                                   _mm256_setr_epi8(3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15,
                                                    -1, 3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1,
                                                    15, -1));
    }

    // The additive blend's weights min(A + 1, 255) (times opacity >> 8 when
    // scaled), worked out once on the packed pixels and spread to the lanes
    // of the unpacked halves by 32-bit unpacks (one shuffle each, where the
    // SSE2 lanes take two a half).
    static void AddWeights(R s, R opacity, int scaled, R *wl, R *wh)
    {
        R w = _mm256_min_epi16(_mm256_add_epi16(PixelAlpha(s), _mm256_set1_epi16(1)), _mm256_set1_epi16(255));
        if (scaled)
            w = _mm256_srli_epi16(_mm256_mullo_epi16(w, opacity), 8);
        *wl = _mm256_unpacklo_epi32(w, w);
        *wh = _mm256_unpackhi_epi32(w, w);
    }
};

}  // namespace

using namespace span_vector;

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
    // destination as it is, so runs of either are copied or skipped. Every
    // register is tested (one vptest each on the register already loaded),
    // where the SSE2 form, whose test takes a compare and a movemask,
    // blends three groups untested after a mixed one.
    for (; p + 8 <= pixels; p += 8) {
        __m256i sv = Load32(s + p * 4);
        __m256i a = _mm256_and_si256(sv, alphaBytes);
        if (_mm256_testc_si256(a, alphaBytes)) {
            Store32(d + p * 4, sv);
            continue;
        }
        if (_mm256_testz_si256(a, ones))
            continue;
        Store32(d + p * 4, WeighBlock<Avx2Lanes>(sv, Load32(d + p * 4), Avx2Lanes::PixelAlpha(sv)));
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
        __m256i w = ScaledAlpha<Avx2Lanes>(sv, op);
        if (_mm256_testz_si256(w, w))
            continue;
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi16(w, full)) == -1) {
            Store32(d + p * 4, sv);
            continue;
        }
        Store32(d + p * 4, WeighBlock<Avx2Lanes>(sv, Load32(d + p * 4), w));
    }
    // The rest from an 8-aligned pixel: the SSE2 form's blocks and last pixel.
    BlendSpanSrcAlphaScaledSse(d + p * 4, s + p * 4, opacity, (pixels - p) * 4);
}

void AddSpanSrcAlphaAvx2(void *dst, const void *src, int32_t ignored, size_t n)
{
    u8 *d = (u8 *)dst;
    const u8 *s = (const u8 *)src;
    size_t pixels = n / 4;
    size_t p = AddSrcAlphaRegisters<Avx2Lanes>(d, s, 0, 0, pixels);
    AddSpanSrcAlphaSse(d + p * 4, s + p * 4, ignored, (pixels - p) * 4);
}

// Add with source alpha and a layer opacity (a fading sprite in Add).
void AddSpanSrcAlphaScaledAvx2(void *dst, const void *src, int32_t opacity, size_t n)
{
    if (opacity < 0 || opacity > 256) {
        AddSpanSrcAlphaScaledSseRef(dst, src, opacity, n);
        return;
    }
    u8 *d = (u8 *)dst;
    const u8 *s = (const u8 *)src;
    size_t pixels = n / 4;
    size_t p = AddSrcAlphaRegisters<Avx2Lanes>(d, s, opacity, 1, pixels);
    AddSpanSrcAlphaScaledSse(d + p * 4, s + p * 4, opacity, (pixels - p) * 4);
}

// ---------------------------------------------------------------------------
// Multiply, Screen and the constant-alpha blend of the SSE set (a layer
// without alpha in Multiply or Screen, and every fade of such a layer in
// Normal): the SSE2 forms' formulas on 32 bytes, from the span's start (from
// the first 8-aligned destination byte for the blend, its single bytes
// before that taken as the SSE2 form takes them), the rest through the SSE2
// forms, which then keep their blocks and rest where they were.

void MultiplySpanAvx2(void *dst, const void *src, size_t n)
{
    u8 *d = (u8 *)dst;
    const u8 *s = (const u8 *)src;
    size_t i = ByteRegisters<Avx2Lanes, MulBytes<Avx2Lanes>>(d, s, n & ~(size_t)3);
    MultiplySpanSse(d + i, s + i, n - i);
}

void ScreenSpanAvx2(void *dst, const void *src, size_t n)
{
    u8 *d = (u8 *)dst;
    const u8 *s = (const u8 *)src;
    size_t i = ByteRegisters<Avx2Lanes, ScreenBytes<Avx2Lanes>>(d, s, n & ~(size_t)7);
    ScreenSpanSse(d + i, s + i, n - i);
}

// Alpha 128 is the rounded average; above 128 the blend is written from the
// source's side, s + (((d - s) * (256 - alpha)) >> 8), as the SSE2 form's.
void BlendSpanConstAlphaAvx2(void *dst, const void *src, int32_t alpha, size_t n)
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
    size_t blocks = (n - head) & ~(size_t)7, i = head;
    int flip = alpha > 128;
    __m256i w = _mm256_set1_epi16((short)(flip ? 256 - alpha : alpha));
    for (; i + 32 <= head + blocks; i += 32) {
        __m256i dv = Load32(d + i), sv = Load32(s + i);
        Store32(d + i,
                alpha == 128 ? _mm256_avg_epu8(dv, sv)
                             : (flip ? LerpBytes<Avx2Lanes>(sv, dv, w) : LerpBytes<Avx2Lanes>(dv, sv, w)));
    }
    BlendSpanConstAlphaSse(d + i, s + i, alpha, n - i);
}

// The masked blend of a soft edge (edge below 256), the SSE2 form's byte
// formula on 32 bytes: w = min(255, max(0, m * c + K)) + 1 from each mask
// byte, d + ((s * w) >> 8) - ((d * w) >> 8). The hard edge (a table weight
// per pixel), an edge outside the 16-bit form and a destination starting
// inside its source (where the SSE2 form's 16-byte blocks read bytes it
// wrote) keep the SSE2 form; the bytes past the last whole register too,
// whose blocks and rest then lie where the SSE2 form has them.
//
// For c below 128 (every edge up to 255) the same formula on the even and
// odd bytes in place of the unpacked halves, whose six unpacks and pack took
// the pipes the multiplies need: m * c of each byte comes from one
// multiply-add of the bytes as they are by (c, 0) or (0, c) (at most 255 x
// 127, no saturation); K is applied with unsigned saturation, added where
// it is positive (the sum stays below 65,536) and taken away otherwise
// (floored at 0, as the maximum did), so that only the minimum with 255 is
// left. The odd byte's terms are worked in the high byte of the lane:
// floor(x * w / 256) << 8 is the low product masked (below 65,536), so the
// halves join with one OR.
template <bool Raise>
static inline __m256i MaskEdgeBytes32(__m256i s, __m256i d, __m256i m, __m256i ce, __m256i co, __m256i k)
{
    const __m256i low = _mm256_set1_epi16(0x00FF), high = _mm256_set1_epi16((short)0xFF00);
    const __m256i top = _mm256_set1_epi16(255), one = _mm256_set1_epi16(1);
    __m256i ve = _mm256_maddubs_epi16(m, ce), vo = _mm256_maddubs_epi16(m, co);
    if (Raise) {
        ve = _mm256_adds_epu16(ve, k);
        vo = _mm256_adds_epu16(vo, k);
    } else {
        ve = _mm256_subs_epu16(ve, k);
        vo = _mm256_subs_epu16(vo, k);
    }
    __m256i we = _mm256_add_epi16(_mm256_min_epu16(ve, top), one);
    __m256i wo = _mm256_add_epi16(_mm256_min_epu16(vo, top), one);
    __m256i se = _mm256_and_si256(s, low), de = _mm256_and_si256(d, low);
    __m256i so = _mm256_srli_epi16(s, 8), dO = _mm256_srli_epi16(d, 8);
    __m256i re = _mm256_sub_epi16(_mm256_add_epi16(de, _mm256_srli_epi16(_mm256_mullo_epi16(se, we), 8)),
                                  _mm256_srli_epi16(_mm256_mullo_epi16(de, we), 8));
    __m256i ro = _mm256_sub_epi16(
        _mm256_add_epi16(_mm256_and_si256(d, high), _mm256_and_si256(_mm256_mullo_epi16(so, wo), high)),
        _mm256_and_si256(_mm256_mullo_epi16(dO, wo), high));
    return _mm256_or_si256(re, ro);
}

template <bool Raise>
static size_t MaskEdgeBytesRegisters(u8 *d, const u8 *s, const u8 *m, int32_t c, int32_t k, size_t end)
{
    const __m256i ce = _mm256_set1_epi16((short)c), co = _mm256_set1_epi16((short)(c << 8));
    const __m256i vk = _mm256_set1_epi16((short)(Raise ? k : -k));
    size_t i = 0;
    for (; i + 32 <= end; i += 32)
        Store32(d + i, MaskEdgeBytes32<Raise>(Load32(s + i), Load32(d + i), Load32(m + i), ce, co, vk));
    return i;
}

void BlendSpanMaskAvx2(void *dst, const void *src, const void *mask, int32_t threshold, int32_t edge,
                       size_t n)
{
    u8 *d = (u8 *)dst;
    const u8 *s = (const u8 *)src;
    const u8 *m = (const u8 *)mask;
    int32_t c = edge >> 1;
    if (edge == 256 || c < 0 || c > 128 || ReadsWrittenBytes(d, s, n)) {
        BlendSpanMaskSse(dst, src, mask, threshold, edge, n);
        return;
    }
    int32_t k = MaskEdgeOffset(threshold, edge);
    size_t i, end = n & ~(size_t)7;
    if (c < 128) {
        i = k > 0 ? MaskEdgeBytesRegisters<true>(d, s, m, c, k, end)
                  : MaskEdgeBytesRegisters<false>(d, s, m, c, k, end);
    } else {
        const __m256i vc = _mm256_set1_epi16((short)c), vk = _mm256_set1_epi16((short)k);
        i = MaskEdgeRegisters<Avx2Lanes>(d, s, m, vc, vk, end);
    }
    BlendSpanMaskSse(d + i, s + i, m + i, threshold, edge, n - i);
}

// ---------------------------------------------------------------------------
// The shared slots' AVX2 forms: the SSE2 forms' byte formulas on 32 bytes,
// the bytes past the last whole register through the SSE2 forms (which keep
// Add's blocks where they were, the registers starting at the span's start).

void AddSpanAvx2(void *dst, const void *src, size_t n)
{
    BytesSpan<Avx2Lanes, AddBytes<Avx2Lanes>>(dst, src, n, AddSpan, AddSpanSse2);
}

void SubtractSpanAvx2(void *dst, const void *src, size_t n)
{
    BytesSpan<Avx2Lanes, SubtractBytes<Avx2Lanes>>(dst, src, n, SubtractSpan, SubtractSpanSse2);
}

void LinearBurnSpanAvx2(void *dst, const void *src, size_t n)
{
    BytesSpan<Avx2Lanes, LinearBurnBytes<Avx2Lanes>>(dst, src, n, LinearBurnSpan, LinearBurnSpanSse2);
}

void LinearLightSpanAvx2(void *dst, const void *src, size_t n)
{
    BytesSpan<Avx2Lanes, LinearLightBytes<Avx2Lanes>>(dst, src, n, LinearLightSpan, LinearLightSpanSse2);
}

void AddSpanConstAlphaAvx2(void *dst, const void *src, int32_t alpha, size_t n)
{
    WeightedBytesSpan<Avx2Lanes, AddScaledBytes<Avx2Lanes>>(dst, src, alpha, n, AddSpanConstAlpha,
                                                            AddSpanConstAlphaSse2);
}

void ScreenSpanConstAlphaAvx2(void *dst, const void *src, int32_t alpha, size_t n)
{
    WeightedBytesSpan<Avx2Lanes, ScreenLerpBytes<Avx2Lanes>>(dst, src, alpha, n, ScreenSpanConstAlpha,
                                                             ScreenSpanConstAlphaSse2);
}

// ---------------------------------------------------------------------------
// Source-over onto a destination with alpha of its own (the region
// operations' slots), eight pixels a register, one in each 32-bit lane. The
// plain forms read two tables per pixel; here a product is divided by 255 as
// (x * 0x8081) >> 23 (exact below 65,536), and the reciprocal table's
// n * 256 / q is a single-precision division truncated, exact since the
// quotient of a dividend below 2^16 by a divisor below 256 is either whole or
// at least 1/256 from the next whole number, and single precision is off by
// at most 2^-9 there. A destination that overlaps its source takes the plain
// forms, whose pixels can read bytes they wrote: in place too for the scaled
// forms, which write the receiver's scaled alpha before they read the
// source's.

static inline int Overlaps(const u8 *d, const u8 *s, size_t n) { return d < s + n && s < d + n; }

static inline int OverlapsApart(const u8 *d, const u8 *s, size_t n) { return d != s && Overlaps(d, s, n); }

// x / 255 truncated, for x below 65,536 in the low 16 bits of each 32-bit
// lane (the high 16 bits 0).
static inline __m256i Divide255(__m256i x)
{
    return _mm256_srli_epi16(_mm256_mulhi_epu16(x, _mm256_set1_epi16((short)0x8081)), 7);
}

// n * 256 / q truncated per lane (n, q in 0..255); where q is 0 it gives
// n * 256, which callers mask or meet only with n = 0.
static inline __m256i Reciprocal(__m256i q, __m256i n)
{
    __m256 fq = _mm256_cvtepi32_ps(_mm256_max_epi32(q, _mm256_set1_epi32(1)));
    return _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(_mm256_slli_epi32(n, 8)), fq));
}

// OverPixel on eight pixels, the destination's alphas given (da, 0..255):
// a = da + A - da * A / 255, w = A * 256 / a (0..256, as a >= A), each
// colour d + (((s - d) * w) >> 8). The even and the odd bytes are each
// taken in 16-bit lanes: (s - d) << 7 and w * 2 both fit signed 16 bits, so
// one signed mulhi gives ((s - d) * w) >> 8, floored, where the other forms
// take two multiplies (by w and 256 - w).
static inline __m256i OverBlock(__m256i s, __m256i d, __m256i da)
{
    __m256i sa = _mm256_srli_epi32(s, 24);
    __m256i a = _mm256_sub_epi32(_mm256_add_epi32(da, sa), Divide255(_mm256_mullo_epi16(da, sa)));
    __m256i w = _mm256_slli_epi32(Reciprocal(a, sa), 1);  // a is 0 only where A is
    w = _mm256_or_si256(w, _mm256_slli_epi32(w, 16));
    __m256i low = _mm256_set1_epi16(0x00FF);
    __m256i de = _mm256_and_si256(d, low), dodd = _mm256_srli_epi16(d, 8);
    __m256i even =
        _mm256_mulhi_epi16(_mm256_slli_epi16(_mm256_sub_epi16(_mm256_and_si256(s, low), de), 7), w);
    __m256i odd =
        _mm256_mulhi_epi16(_mm256_slli_epi16(_mm256_sub_epi16(_mm256_srli_epi16(s, 8), dodd), 7), w);
    __m256i colour =
        _mm256_or_si256(_mm256_add_epi16(even, de), _mm256_slli_epi16(_mm256_add_epi16(odd, dodd), 8));
    return _mm256_or_si256(_mm256_and_si256(colour, _mm256_set1_epi32(0x00FFFFFF)), _mm256_slli_epi32(a, 24));
}

// Byte k of each pixel, in its 32-bit lane.
static inline __m256i PixelByte(__m256i v, int k)
{
    return _mm256_and_si256(_mm256_srli_epi32(v, 8 * k), _mm256_set1_epi32(0xFF));
}

// B, G, R and A values in 32-bit lanes back to pixels, each limited to
// 0..255 (the packs saturate): the packs leave each 128-bit half as B0-3,
// G0-3, R0-3, A0-3, which one byte shuffle interleaves.
static inline __m256i JoinLimited(__m256i b, __m256i g, __m256i r, __m256i a)
{
    __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(b, g), _mm256_packs_epi32(r, a));
    return _mm256_shuffle_epi8(bytes,
                               _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8,
                                                12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
}

// OverPixelOpacity on eight pixels: a = da + (((A - da * A / 255) *
// opacity) >> 8) (at most the full-opacity a, so no wrap), w = R[a][A] *
// opacity; each colour becomes d + (((s - d) * w) >> 16), limited to
// 0..255. w stays below 2^19: where the opacity scales the gain to nothing
// a = da and A * opacity < 65,280 / (255 - da), else a is at least half the
// scaled gain and at least da; so (s - d) * w fits 32 bits.
static inline __m256i OverOpacityBlock(__m256i s, __m256i d, __m256i opacity)
{
    __m256i da = _mm256_srli_epi32(d, 24), sa = _mm256_srli_epi32(s, 24);
    __m256i gain = _mm256_sub_epi32(sa, Divide255(_mm256_mullo_epi16(da, sa)));
    __m256i a = _mm256_add_epi32(da, _mm256_srli_epi32(_mm256_mullo_epi16(gain, opacity), 8));
    // R's row 0 is all 0; a is 0 with A above 0 when the opacity scales the
    // gain to nothing.
    __m256i r = _mm256_and_si256(Reciprocal(a, sa), _mm256_cmpgt_epi32(a, _mm256_setzero_si256()));
    __m256i w = _mm256_mullo_epi32(r, opacity);
    __m256i out[3];
    for (int k = 0; k < 3; k++) {
        __m256i dk = PixelByte(d, k);
        __m256i diff = _mm256_sub_epi32(PixelByte(s, k), dk);
        out[k] = _mm256_add_epi32(dk, _mm256_srai_epi32(_mm256_mullo_epi32(diff, w), 16));
    }
    return JoinLimited(out[0], out[1], out[2], a);
}

// The scaled receiver with opacity (OverSpanScaledDstAlphaOpacity): da
// scaled, a = da + (((A - (((A + 1) * da) >> 8)) * opacity) >> 8) (no
// wrap, as above), each colour d + ((((s - d) * opacity) >> 8) * A) /
// (a + 1), the division truncating toward zero as the conversion does: the
// dividend stays below 65,536 in size and the divisor at most 256, so the
// single-precision quotient truncates exactly (as in Reciprocal).
static inline __m256i OverScaledOpacityBlock(__m256i s, __m256i d, __m256i scale, __m256i opacity)
{
    __m256i da = _mm256_srli_epi32(_mm256_mullo_epi16(_mm256_srli_epi32(d, 24), scale), 8);
    __m256i sa = _mm256_srli_epi32(s, 24);
    __m256i gain = _mm256_sub_epi32(
        sa, _mm256_srli_epi32(_mm256_mullo_epi16(_mm256_add_epi32(sa, _mm256_set1_epi32(1)), da), 8));
    __m256i a = _mm256_add_epi32(da, _mm256_srli_epi32(_mm256_mullo_epi16(gain, opacity), 8));
    __m256 divisor = _mm256_cvtepi32_ps(_mm256_add_epi32(a, _mm256_set1_epi32(1)));
    __m256i out[3];
    for (int k = 0; k < 3; k++) {
        __m256i dk = PixelByte(d, k);
        __m256i step =
            _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(PixelByte(s, k), dk), opacity), 8);
        __m256 quotient = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_mullo_epi32(step, sa)), divisor);
        out[k] = _mm256_add_epi32(dk, _mm256_cvttps_epi32(quotient));
    }
    return JoinLimited(out[0], out[1], out[2], a);
}

void OverSpanDstAlphaAvx2(void *dst, const void *src, size_t n)
{
    u8 *d = (u8 *)dst;
    const u8 *s = (const u8 *)src;
    if (OverlapsApart(d, s, n)) {
        OverSpanDstAlpha(dst, src, n);
        return;
    }
    size_t pixels = n / 4, p = 0;
    for (; p + 8 <= pixels; p += 8) {
        __m256i dv = Load32(d + p * 4);
        Store32(d + p * 4, OverBlock(Load32(s + p * 4), dv, _mm256_srli_epi32(dv, 24)));
    }
    OverSpanDstAlpha(d + p * 4, s + p * 4, (pixels - p) * 4);
}

// The receiver's alpha scaled first, (da * dstScale) >> 8, below 256 for a
// scale up to 256.
void OverSpanScaledDstAlphaAvx2(void *dst, const void *src, int32_t dstScale, size_t n)
{
    u8 *d = (u8 *)dst;
    const u8 *s = (const u8 *)src;
    if (dstScale < 0 || dstScale > 256 || Overlaps(d, s, n)) {
        OverSpanScaledDstAlpha(dst, src, dstScale, n);
        return;
    }
    __m256i scale = _mm256_set1_epi32(dstScale);
    size_t pixels = n / 4, p = 0;
    for (; p + 8 <= pixels; p += 8) {
        __m256i dv = Load32(d + p * 4);
        __m256i da = _mm256_srli_epi32(_mm256_mullo_epi16(_mm256_srli_epi32(dv, 24), scale), 8);
        Store32(d + p * 4, OverBlock(Load32(s + p * 4), dv, da));
    }
    OverSpanScaledDstAlpha(d + p * 4, s + p * 4, dstScale, (pixels - p) * 4);
}

void OverSpanDstAlphaOpacityAvx2(void *dst, const void *src, int32_t opacity, size_t n)
{
    u8 *d = (u8 *)dst;
    const u8 *s = (const u8 *)src;
    if (opacity < 0 || opacity > 256 || OverlapsApart(d, s, n)) {
        OverSpanDstAlphaOpacity(dst, src, opacity, n);
        return;
    }
    __m256i op = _mm256_set1_epi32(opacity);
    size_t pixels = n / 4, p = 0;
    for (; p + 8 <= pixels; p += 8)
        Store32(d + p * 4, OverOpacityBlock(Load32(s + p * 4), Load32(d + p * 4), op));
    OverSpanDstAlphaOpacity(d + p * 4, s + p * 4, opacity, (pixels - p) * 4);
}

void OverSpanScaledDstAlphaOpacityAvx2(void *dst, const void *src, int32_t dstScale, int32_t opacity,
                                       size_t n)
{
    u8 *d = (u8 *)dst;
    const u8 *s = (const u8 *)src;
    if (dstScale < 0 || dstScale > 256 || opacity < 0 || opacity > 256 || Overlaps(d, s, n)) {
        OverSpanScaledDstAlphaOpacity(dst, src, dstScale, opacity, n);
        return;
    }
    __m256i scale = _mm256_set1_epi32(dstScale), op = _mm256_set1_epi32(opacity);
    size_t pixels = n / 4, p = 0;
    for (; p + 8 <= pixels; p += 8)
        Store32(d + p * 4, OverScaledOpacityBlock(Load32(s + p * 4), Load32(d + p * 4), scale, op));
    OverSpanScaledDstAlphaOpacity(d + p * 4, s + p * 4, dstScale, opacity, (pixels - p) * 4);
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
void AddSpanSrcAlphaScaledAvx2(void *d, const void *s, int32_t o, size_t n)
{
    AddSpanSrcAlphaScaledSse(d, s, o, n);
}
void AddSpanAvx2(void *d, const void *s, size_t n) { AddSpanSse2(d, s, n); }
void AddSpanConstAlphaAvx2(void *d, const void *s, int32_t a, size_t n) { AddSpanConstAlphaSse2(d, s, a, n); }
void SubtractSpanAvx2(void *d, const void *s, size_t n) { SubtractSpanSse2(d, s, n); }
void ScreenSpanConstAlphaAvx2(void *d, const void *s, int32_t a, size_t n)
{
    ScreenSpanConstAlphaSse2(d, s, a, n);
}
void LinearBurnSpanAvx2(void *d, const void *s, size_t n) { LinearBurnSpanSse2(d, s, n); }
void LinearLightSpanAvx2(void *d, const void *s, size_t n) { LinearLightSpanSse2(d, s, n); }
void OverSpanDstAlphaAvx2(void *d, const void *s, size_t n) { OverSpanDstAlpha(d, s, n); }
void OverSpanDstAlphaOpacityAvx2(void *d, const void *s, int32_t o, size_t n)
{
    OverSpanDstAlphaOpacity(d, s, o, n);
}
void OverSpanScaledDstAlphaAvx2(void *d, const void *s, int32_t k, size_t n)
{
    OverSpanScaledDstAlpha(d, s, k, n);
}
void OverSpanScaledDstAlphaOpacityAvx2(void *d, const void *s, int32_t k, int32_t o, size_t n)
{
    OverSpanScaledDstAlphaOpacity(d, s, k, o, n);
}
void MultiplySpanAvx2(void *d, const void *s, size_t n) { MultiplySpanSse(d, s, n); }
void ScreenSpanAvx2(void *d, const void *s, size_t n) { ScreenSpanSse(d, s, n); }
void BlendSpanConstAlphaAvx2(void *d, const void *s, int32_t a, size_t n)
{
    BlendSpanConstAlphaSse(d, s, a, n);
}
void BlendSpanMaskAvx2(void *d, const void *s, const void *m, int32_t t, int32_t e, size_t n)
{
    BlendSpanMaskSse(d, s, m, t, e, n);
}
int SpanAvx2Built(void) { return 0; }

#endif
