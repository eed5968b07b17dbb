// The one-line lane operations that the AVX2 blend rows and the AVX2 span
// kernels both take: 32 bytes a register. Each file's lane type derives
// from these and adds its own. Included inside a file's AVX2 stretch
// (base/target_avx2.h) and kept in an unnamed namespace, so that no copy of
// these functions is shared with a file built for another processor.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace {

struct Avx2LaneOps {
    typedef __m256i R;

    static R Load(const uint8_t *p) { return _mm256_loadu_si256((const __m256i *)p); }
    static void Store(uint8_t *p, R v) { _mm256_storeu_si256((__m256i *)p, v); }
    static R Zero() { return _mm256_setzero_si256(); }
    static R Set16(int v) { return _mm256_set1_epi16((short)v); }
    static R Set32(int v) { return _mm256_set1_epi32(v); }

    static R And(R a, R b) { return _mm256_and_si256(a, b); }
    static R Or(R a, R b) { return _mm256_or_si256(a, b); }
    static R Xor(R a, R b) { return _mm256_xor_si256(a, b); }
    // a's bytes where mask's are set (their top bits), else b's.
    static R Select(R mask, R a, R b) { return _mm256_blendv_epi8(b, a, mask); }

    static R Add8(R a, R b) { return _mm256_add_epi8(a, b); }
    static R Sub8(R a, R b) { return _mm256_sub_epi8(a, b); }
    static R Adds8u(R a, R b) { return _mm256_adds_epu8(a, b); }
    static R Subs8u(R a, R b) { return _mm256_subs_epu8(a, b); }
    static R Max8u(R a, R b) { return _mm256_max_epu8(a, b); }
    static R Min8u(R a, R b) { return _mm256_min_epu8(a, b); }
    // Bytes 0..7 (Lo) or 8..15 (Hi) of each half of a and b interleaved:
    // with b = 0, those bytes widened to 16-bit lanes.
    static R UnpackLo8(R a, R b) { return _mm256_unpacklo_epi8(a, b); }
    static R UnpackHi8(R a, R b) { return _mm256_unpackhi_epi8(a, b); }
    // 16-bit lanes narrowed to bytes with unsigned saturation, a's lanes then
    // b's in each half: undoes UnpackLo8 and UnpackHi8.
    static R PackUs16(R a, R b) { return _mm256_packus_epi16(a, b); }

    static R Add16(R a, R b) { return _mm256_add_epi16(a, b); }
    static R Sub16(R a, R b) { return _mm256_sub_epi16(a, b); }
    static R Min16(R a, R b) { return _mm256_min_epi16(a, b); }
    static R Max16(R a, R b) { return _mm256_max_epi16(a, b); }
    static R Mullo16(R a, R b) { return _mm256_mullo_epi16(a, b); }
    static R Mulhi16u(R a, R b) { return _mm256_mulhi_epu16(a, b); }
    template <int N>
    static R Srli16(R a)
    {
        return _mm256_srli_epi16(a, N);
    }
    template <int N>
    static R Srai16(R a)
    {
        return _mm256_srai_epi16(a, N);
    }
    template <int N>
    static R Slli16(R a)
    {
        return _mm256_slli_epi16(a, N);
    }
};

}  // namespace
