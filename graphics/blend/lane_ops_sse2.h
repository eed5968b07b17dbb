// The one-line lane operations that the SSE2 blend rows and the SSE2 span
// kernels both take: 16 bytes a register. Each file's lane type derives
// from these and adds its own.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace {

struct Sse2LaneOps {
    typedef __m128i R;

    static R Load(const uint8_t *p) { return _mm_loadu_si128((const __m128i *)p); }
    static void Store(uint8_t *p, R v) { _mm_storeu_si128((__m128i *)p, v); }
    static R Zero() { return _mm_setzero_si128(); }
    static R Set16(int v) { return _mm_set1_epi16((short)v); }
    static R Set32(int v) { return _mm_set1_epi32(v); }

    static R And(R a, R b) { return _mm_and_si128(a, b); }
    static R AndNot(R a, R b) { return _mm_andnot_si128(a, b); }  // ~a & b
    static R Or(R a, R b) { return _mm_or_si128(a, b); }
    static R Xor(R a, R b) { return _mm_xor_si128(a, b); }
    // a's bits where mask is set, else b's.
    static R Select(R mask, R a, R b) { return Or(And(mask, a), AndNot(mask, b)); }

    static R Add8(R a, R b) { return _mm_add_epi8(a, b); }
    static R Sub8(R a, R b) { return _mm_sub_epi8(a, b); }
    static R Adds8u(R a, R b) { return _mm_adds_epu8(a, b); }
    static R Subs8u(R a, R b) { return _mm_subs_epu8(a, b); }
    static R Max8u(R a, R b) { return _mm_max_epu8(a, b); }
    static R Min8u(R a, R b) { return _mm_min_epu8(a, b); }

    static R Add16(R a, R b) { return _mm_add_epi16(a, b); }
    static R Sub16(R a, R b) { return _mm_sub_epi16(a, b); }
    static R Min16(R a, R b) { return _mm_min_epi16(a, b); }
    static R Max16(R a, R b) { return _mm_max_epi16(a, b); }
    static R Mullo16(R a, R b) { return _mm_mullo_epi16(a, b); }
    static R Mulhi16u(R a, R b) { return _mm_mulhi_epu16(a, b); }
    template <int N>
    static R Srli16(R a)
    {
        return _mm_srli_epi16(a, N);
    }
    template <int N>
    static R Srai16(R a)
    {
        return _mm_srai_epi16(a, N);
    }
    template <int N>
    static R Slli16(R a)
    {
        return _mm_slli_epi16(a, N);
    }
};

}  // namespace
