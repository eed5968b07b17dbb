// The AVX2 kernel: thirty-two pixels a pass, the SSE2 kernel's sums on
// registers twice as wide. This file alone is compiled for AVX2; the kernel
// runs only where the processor has it (YuvRowKernel asks).
#include "companions/theoralib/yuv_to_bgra.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include "base/target_avx2.h"

KT_AVX2_BEGIN

namespace {

struct Matrix {
    __m256i yRound, blue, green, red;  // as in the SSE2 kernel
};

inline __m256i Pairs(int16_t a, int16_t b)
{
    return _mm256_set1_epi32((int32_t)(uint16_t)a | (int32_t)b << 16);
}

// Sixteen pixels' blue, green and red as words, in order. The unpacks pair
// the words within each 128-bit half and the packs undo that order.
inline void SixteenPixels(__m256i y, __m256i u, __m256i v, const Matrix &m, __m256i *b, __m256i *g,
                          __m256i *r)
{
    const __m256i one = _mm256_set1_epi16(1);
    __m256i lumaLo = _mm256_madd_epi16(_mm256_unpacklo_epi16(y, one), m.yRound);
    __m256i lumaHi = _mm256_madd_epi16(_mm256_unpackhi_epi16(y, one), m.yRound);
    __m256i uvLo = _mm256_unpacklo_epi16(u, v), uvHi = _mm256_unpackhi_epi16(u, v);
    *b = _mm256_packs_epi32(
        _mm256_srai_epi32(_mm256_add_epi32(lumaLo, _mm256_madd_epi16(uvLo, m.blue)), kYuvShift),
        _mm256_srai_epi32(_mm256_add_epi32(lumaHi, _mm256_madd_epi16(uvHi, m.blue)), kYuvShift));
    *g = _mm256_packs_epi32(
        _mm256_srai_epi32(_mm256_sub_epi32(lumaLo, _mm256_madd_epi16(uvLo, m.green)), kYuvShift),
        _mm256_srai_epi32(_mm256_sub_epi32(lumaHi, _mm256_madd_epi16(uvHi, m.green)), kYuvShift));
    *r = _mm256_packs_epi32(
        _mm256_srai_epi32(_mm256_add_epi32(lumaLo, _mm256_madd_epi16(uvLo, m.red)), kYuvShift),
        _mm256_srai_epi32(_mm256_add_epi32(lumaHi, _mm256_madd_epi16(uvHi, m.red)), kYuvShift));
}

// Sixteen pixels' chroma as words less 128: sixteen bytes from `at` on, or
// eight, each twice, when two pixels share one.
inline __m256i LoadChroma(const uint8_t *c, int at, int xShift)
{
    __m128i bytes;
    if (xShift) {
        __m128i half = _mm_loadl_epi64((const __m128i *)(c + at));
        bytes = _mm_unpacklo_epi8(half, half);
    } else {
        bytes = _mm_loadu_si128((const __m128i *)(c + at));
    }
    return _mm256_sub_epi16(_mm256_cvtepu8_epi16(bytes), _mm256_set1_epi16(128));
}

inline __m256i LoadLuma(const uint8_t *y)
{
    return _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i *)y)), _mm256_set1_epi16(16));
}

}  // namespace

void ConvertYuvRowAvx2(const uint8_t *y, const uint8_t *u, const uint8_t *v, int x0, int xShift, int width,
                       uint8_t *out)
{
    const Matrix m = {Pairs((int16_t)kYuvY, (int16_t)kYuvRound), Pairs((int16_t)kYuvBu, 0),
                      Pairs((int16_t)kYuvGu, (int16_t)kYuvGv), Pairs(0, (int16_t)kYuvRv)};
    const __m256i alpha = _mm256_set1_epi8(-1);
    int i = 0;
    if (xShift && (x0 & 1) && width > 0) {
        ConvertYuvRunScalar(y, u, v, x0, xShift, 0, 1, out);
        i = 1;
    }
    const int chromaStep = 16 >> xShift;
    for (; i + 32 <= width; i += 32) {
        int c = (x0 + i) >> xShift;
        __m256i b0, g0, r0, b1, g1, r1;
        SixteenPixels(LoadLuma(y + i), LoadChroma(u, c, xShift), LoadChroma(v, c, xShift), m, &b0, &g0, &r0);
        SixteenPixels(LoadLuma(y + i + 16), LoadChroma(u, c + chromaStep, xShift),
                      LoadChroma(v, c + chromaStep, xShift), m, &b1, &g1, &r1);
        // The packs interleave the two runs by halves: pixels 0-7, 16-23,
        // 8-15, 24-31, put back in order by the 64-bit permute.
        __m256i b = _mm256_permute4x64_epi64(_mm256_packus_epi16(b0, b1), 0xD8);
        __m256i g = _mm256_permute4x64_epi64(_mm256_packus_epi16(g0, g1), 0xD8);
        __m256i r = _mm256_permute4x64_epi64(_mm256_packus_epi16(r0, r1), 0xD8);
        // Within each half: pixels 0-7 and 16-23 (lo), 8-15 and 24-31 (hi).
        __m256i bgLo = _mm256_unpacklo_epi8(b, g), bgHi = _mm256_unpackhi_epi8(b, g);
        __m256i raLo = _mm256_unpacklo_epi8(r, alpha), raHi = _mm256_unpackhi_epi8(r, alpha);
        __m256i p0 = _mm256_unpacklo_epi16(bgLo, raLo);  // 0-3 | 16-19
        __m256i p1 = _mm256_unpackhi_epi16(bgLo, raLo);  // 4-7 | 20-23
        __m256i p2 = _mm256_unpacklo_epi16(bgHi, raHi);  // 8-11 | 24-27
        __m256i p3 = _mm256_unpackhi_epi16(bgHi, raHi);  // 12-15 | 28-31
        __m256i *o = (__m256i *)(out + (size_t)i * 4);
        _mm256_storeu_si256(o, _mm256_permute2x128_si256(p0, p1, 0x20));
        _mm256_storeu_si256(o + 1, _mm256_permute2x128_si256(p2, p3, 0x20));
        _mm256_storeu_si256(o + 2, _mm256_permute2x128_si256(p0, p1, 0x31));
        _mm256_storeu_si256(o + 3, _mm256_permute2x128_si256(p2, p3, 0x31));
    }
    // Fewer than thirty-two left: the SSE2 kernel's passes, then its tail.
    if (i < width)
        ConvertYuvRowSse2(y + i, u, v, x0 + i, xShift, width - i, out + (size_t)i * 4);
}

KT_AVX2_END

#endif
