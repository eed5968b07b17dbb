// The scaler row kernels on AVX2. This file alone is compiled for AVX2; its
// kernels run only where the processor has it (graphics/scalers.cpp asks).
#include "graphics/scaler_rows.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include "base/target_avx2.h"

KT_AVX2_BEGIN

int32_t BilinearSpanAvx2(const int32_t *colOffset, const int32_t *colWeight, uint16_t *out, const uint8_t *r,
                         int32_t i0, int32_t i1)
{
    const __m256i zero = _mm256_setzero_si256();
    // Each column's 8 bytes (a pixel and its right neighbour) become the
    // channel pairs B0 B1 G0 G1 R0 R1 A0 A1 for the pair-wise multiply-add.
    const __m256i pairs = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0, 4, 1, 5,
                                           2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
    const __m256i firstOfLane = _mm256_setr_epi32(0, 0, 0, 0, 2, 2, 2, 2);
    const __m256i secondOfLane = _mm256_setr_epi32(1, 1, 1, 1, 3, 3, 3, 3);
    const __m128i k256 = _mm_set1_epi32(256);
    int32_t i = i0;
    for (; i + 3 < i1; i += 4) {
        // Lane 0 holds columns i and i + 1, lane 1 columns i + 2 and i + 3.
        __m128i a = _mm_loadl_epi64((const __m128i *)(r + colOffset[i]));
        a = _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(a), (const double *)(r + colOffset[i + 1])));
        __m128i b = _mm_loadl_epi64((const __m128i *)(r + colOffset[i + 2]));
        b = _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(b), (const double *)(r + colOffset[i + 3])));
        __m256i p = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1), pairs);
        __m256i first = _mm256_unpacklo_epi8(p, zero), second = _mm256_unpackhi_epi8(p, zero);
        // The weight pair of each column: 256 - fx in the low word, fx in the high.
        __m128i f = _mm_loadu_si128((const __m128i *)(colWeight + i));
        __m256i w = _mm256_castsi128_si256(_mm_or_si128(_mm_sub_epi32(k256, f), _mm_slli_epi32(f, 16)));
        __m256i sFirst = _mm256_madd_epi16(first, _mm256_permutevar8x32_epi32(w, firstOfLane));
        __m256i sSecond = _mm256_madd_epi16(second, _mm256_permutevar8x32_epi32(w, secondOfLane));
        _mm256_storeu_si256((__m256i *)(out + (size_t)i * 4), _mm256_packus_epi32(sFirst, sSecond));
    }
    return i;
}

static inline __m256i BlendWords(const uint16_t *top, const uint16_t *bottom, __m256i wyTop, __m256i wyBottom,
                                 int threadedSum)
{
    __m256i a = _mm256_loadu_si256((const __m256i *)top), b = _mm256_loadu_si256((const __m256i *)bottom);
    if (threadedSum)
        return _mm256_add_epi16(_mm256_mulhi_epu16(a, wyTop), _mm256_mulhi_epu16(b, wyBottom));
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_srli_epi16(a, 8), wyTop),
                                              _mm256_mullo_epi16(_mm256_srli_epi16(b, 8), wyBottom)),
                             8);
}

size_t BilinearBlendAvx2(uint8_t *d, const uint16_t *top, const uint16_t *bottom, uint32_t fy, size_t c,
                         size_t end, int threadedSum)
{
    const __m256i wyTop = _mm256_set1_epi16((short)(256 - fy)), wyBottom = _mm256_set1_epi16((short)fy);
    for (; c + 32 <= end; c += 32) {
        __m256i v0 = BlendWords(top + c, bottom + c, wyTop, wyBottom, threadedSum);
        __m256i v1 = BlendWords(top + c + 16, bottom + c + 16, wyTop, wyBottom, threadedSum);
        // The pack works per lane: put the four quarters back in order.
        __m256i v = _mm256_permute4x64_epi64(_mm256_packus_epi16(v0, v1), 0xD8);
        _mm256_storeu_si256((__m256i *)(d + c), v);
    }
    return c;
}

int32_t NearestRowAvx2(uint32_t *o, const uint32_t *r, uint32_t step, int32_t i0, int32_t i1)
{
    // Eight loads, one store: on the processors at hand a gather is slower
    // than its loads one by one.
    uint32_t at = step * (uint32_t)i0;
    int32_t i = i0;
    for (; i + 7 < i1; i += 8) {
        uint32_t v[8];
        for (int k = 0; k < 8; k++, at += step)
            v[k] = r[at >> 16];
        _mm256_storeu_si256((__m256i *)(o + i), _mm256_loadu_si256((const __m256i *)v));
    }
    return i;
}

KT_AVX2_END

#else

int32_t BilinearSpanAvx2(const int32_t *, const int32_t *, uint16_t *, const uint8_t *, int32_t i0, int32_t)
{
    return i0;
}
size_t BilinearBlendAvx2(uint8_t *, const uint16_t *, const uint16_t *, uint32_t, size_t c, size_t, int)
{
    return c;
}
int32_t NearestRowAvx2(uint32_t *, const uint32_t *, uint32_t, int32_t i0, int32_t) { return i0; }

#endif
