// The SSE2 kernel: sixteen pixels a pass. Each pixel's luma is paired with
// a 1 and its chroma with each other, so that one pair-wise multiply-add
// makes each 32-bit sum of the scalar kernel exactly.
#include "companions/theoralib/yuv_to_bgra.h"

#if defined(__x86_64__)

#include <emmintrin.h>

namespace {

struct Matrix {
    __m128i yRound;  // (kYuvY, kYuvRound): kYuvY (Y' - 16) + the rounding half
    __m128i blue;    // (kYuvBu, 0) over (Cb, Cr)
    __m128i green;   // (kYuvGu, kYuvGv)
    __m128i red;     // (0, kYuvRv)
};

inline __m128i Pairs(int16_t a, int16_t b) { return _mm_set1_epi32((int32_t)(uint16_t)a | (int32_t)b << 16); }

// Eight pixels' blue, green and red as words (before the byte clamp), from
// their luma less 16 and chroma less 128 as words.
inline void EightPixels(__m128i y, __m128i u, __m128i v, const Matrix &m, __m128i *b, __m128i *g, __m128i *r)
{
    const __m128i one = _mm_set1_epi16(1);
    __m128i lumaLo = _mm_madd_epi16(_mm_unpacklo_epi16(y, one), m.yRound);
    __m128i lumaHi = _mm_madd_epi16(_mm_unpackhi_epi16(y, one), m.yRound);
    __m128i uvLo = _mm_unpacklo_epi16(u, v), uvHi = _mm_unpackhi_epi16(u, v);
    *b = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(lumaLo, _mm_madd_epi16(uvLo, m.blue)), kYuvShift),
                         _mm_srai_epi32(_mm_add_epi32(lumaHi, _mm_madd_epi16(uvHi, m.blue)), kYuvShift));
    *g = _mm_packs_epi32(_mm_srai_epi32(_mm_sub_epi32(lumaLo, _mm_madd_epi16(uvLo, m.green)), kYuvShift),
                         _mm_srai_epi32(_mm_sub_epi32(lumaHi, _mm_madd_epi16(uvHi, m.green)), kYuvShift));
    *r = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(lumaLo, _mm_madd_epi16(uvLo, m.red)), kYuvShift),
                         _mm_srai_epi32(_mm_add_epi32(lumaHi, _mm_madd_epi16(uvHi, m.red)), kYuvShift));
}

// Sixteen chroma bytes of sixteen pixels: from `at` on, or eight from `at`
// on, each twice, when two pixels share one.
inline __m128i LoadChroma(const uint8_t *c, int at, int xShift)
{
    if (!xShift)
        return _mm_loadu_si128((const __m128i *)(c + at));
    __m128i half = _mm_loadl_epi64((const __m128i *)(c + at));
    return _mm_unpacklo_epi8(half, half);
}

}  // namespace

void ConvertYuvRowSse2(const uint8_t *y, const uint8_t *u, const uint8_t *v, int x0, int xShift, int width,
                       uint8_t *out)
{
    const Matrix m = {Pairs((int16_t)kYuvY, (int16_t)kYuvRound), Pairs((int16_t)kYuvBu, 0),
                      Pairs((int16_t)kYuvGu, (int16_t)kYuvGv), Pairs(0, (int16_t)kYuvRv)};
    const __m128i zero = _mm_setzero_si128(), alpha = _mm_set1_epi8(-1);
    const __m128i luma16 = _mm_set1_epi16(16), chroma128 = _mm_set1_epi16(128);
    int i = 0;
    // An odd first column shares its chroma with the column before it: after
    // it, every pass starts on a pair of its own.
    if (xShift && (x0 & 1) && width > 0) {
        ConvertYuvRunScalar(y, u, v, x0, xShift, 0, 1, out);
        i = 1;
    }
    for (; i + 16 <= width; i += 16) {
        int c = (x0 + i) >> xShift;
        __m128i yb = _mm_loadu_si128((const __m128i *)(y + i));
        __m128i ub = LoadChroma(u, c, xShift), vb = LoadChroma(v, c, xShift);
        __m128i b0, g0, r0, b1, g1, r1;
        EightPixels(_mm_sub_epi16(_mm_unpacklo_epi8(yb, zero), luma16),
                    _mm_sub_epi16(_mm_unpacklo_epi8(ub, zero), chroma128),
                    _mm_sub_epi16(_mm_unpacklo_epi8(vb, zero), chroma128), m, &b0, &g0, &r0);
        EightPixels(_mm_sub_epi16(_mm_unpackhi_epi8(yb, zero), luma16),
                    _mm_sub_epi16(_mm_unpackhi_epi8(ub, zero), chroma128),
                    _mm_sub_epi16(_mm_unpackhi_epi8(vb, zero), chroma128), m, &b1, &g1, &r1);
        // The saturating packs are the scalar kernel's clamp.
        __m128i b = _mm_packus_epi16(b0, b1), g = _mm_packus_epi16(g0, g1), r = _mm_packus_epi16(r0, r1);
        __m128i bgLo = _mm_unpacklo_epi8(b, g), bgHi = _mm_unpackhi_epi8(b, g);
        __m128i raLo = _mm_unpacklo_epi8(r, alpha), raHi = _mm_unpackhi_epi8(r, alpha);
        __m128i *o = (__m128i *)(out + (size_t)i * 4);
        _mm_storeu_si128(o, _mm_unpacklo_epi16(bgLo, raLo));
        _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(bgLo, raLo));
        _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(bgHi, raHi));
        _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(bgHi, raHi));
    }
    ConvertYuvRunScalar(y, u, v, x0, xShift, i, width, out);
}

#endif
