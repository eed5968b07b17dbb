// The vector blend rows on AVX2: eight pixels a register. This file alone is
// compiled for AVX2 with the fused multiply-add; its rows run only where the
// processor has both (see graphics/blend/blend_vector_sets.h).
#include "graphics/blend/blend_vector_sets.h"

#include "graphics/blend/blend_tables.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/target_avx2.h"

// Only what follows is built for AVX2: the headers above, whose inline
// functions other files share, are built for any processor.
KT_AVX2_FMA_BEGIN

#include "graphics/blend/blend_vector_modes.h"
#include "graphics/blend/lane_ops_avx2.h"

namespace {

struct Avx2Lanes : Avx2LaneOps {
    typedef __m256i R;
    typedef __m256 F;
    static constexpr size_t kPixels = 8;
    // Eight pixels a register: the arithmetic beats the table reads, and
    // looking for opaque and clear runs gained on some modes and lost on
    // as many.
    static constexpr bool kReadsTables = false;
    static constexpr bool kAlphaRuns = false;
    // Byte shuffles within each 128-bit half (table lookups of 16 entries).
    static constexpr bool kShuffles = true;

    static R AndNot(R a, R b) { return _mm256_andnot_si256(a, b); }  // ~a & b
    // The 16-bit lanes of b where bit k of Imm (k = lane mod 8) is set, else a's.
    template <int Imm>
    static R Blend16(R a, R b)
    {
        return _mm256_blend_epi16(a, b, Imm);
    }

    static R Avg8u(R a, R b) { return _mm256_avg_epu8(a, b); }
    // Bytes of the 16-byte table by the low 4 bits of each index byte (0
    // where its top bit is set), in both halves.
    static R Shuffle8(R table, R idx) { return _mm256_shuffle_epi8(table, idx); }
    static R LoadTable16(const uint8_t *p)
    {
        return _mm256_broadcastsi128_si256(_mm_loadu_si128((const __m128i *)p));
    }
    // b where the top bit of mask's byte is set, else a. Written out, since
    // the compiler would otherwise compare the mask with 0 first.
    static R Blend8(R mask, R b, R a)
    {
        R r;
        __asm__("vpblendvb %3, %2, %1, %0" : "=x"(r) : "x"(a), "x"(b), "x"(mask));
        return r;
    }
    // 32-bit lanes narrowed to 16 with signed saturation, a's then b's in
    // each half.
    static R PackS32(R a, R b) { return _mm256_packs_epi32(a, b); }
    // Unsigned bytes of a times signed bytes of b, each pair of products
    // summed into a 16-bit lane (saturated).
    static R MaddUbs(R a, R b) { return _mm256_maddubs_epi16(a, b); }

    static R Subs16u(R a, R b) { return _mm256_subs_epu16(a, b); }
    static R Mulhi16(R a, R b) { return _mm256_mulhi_epi16(a, b); }
    static R CmpGt16(R a, R b) { return _mm256_cmpgt_epi16(a, b); }

    static R Add32(R a, R b) { return _mm256_add_epi32(a, b); }
    static R CmpGt32(R a, R b) { return _mm256_cmpgt_epi32(a, b); }
    // table[blue byte] for each of the register's pixels at p, loaded into
    // lanes. (Written as a set of eight, the compiler may make it a gather,
    // which runs at a fraction of the rate here. Left to itself, it may
    // call this as a function from the mask rows' loops.)
    __attribute__((always_inline)) static R TableOfBlue(const int32_t *table, const uint8_t *p)
    {
        __m128i lo = _mm_cvtsi32_si128(table[p[0]]), hi = _mm_cvtsi32_si128(table[p[16]]);
        lo = _mm_insert_epi32(lo, table[p[4]], 1);
        hi = _mm_insert_epi32(hi, table[p[20]], 1);
        lo = _mm_insert_epi32(lo, table[p[8]], 2);
        hi = _mm_insert_epi32(hi, table[p[24]], 2);
        lo = _mm_insert_epi32(lo, table[p[12]], 3);
        hi = _mm_insert_epi32(hi, table[p[28]], 3);
        return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
    }
    // Whether every bit is 0.
    static int IsZero(R a) { return _mm256_testz_si256(a, a); }
    // Bit k set where byte k is 0.
    static uint32_t ZeroBytes(R a) { return (uint32_t)_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, Zero())); }
    static R Sub32(R a, R b) { return _mm256_sub_epi32(a, b); }
    static R Min16u(R a, R b) { return _mm256_min_epu16(a, b); }
    template <int N>
    static R Srli32(R a)
    {
        return _mm256_srli_epi32(a, N);
    }
    template <int N>
    static R Slli32(R a)
    {
        return _mm256_slli_epi32(a, N);
    }

    static F ToFloat(R a) { return _mm256_cvtepi32_ps(a); }
    static R TruncToInt(F a) { return _mm256_cvttps_epi32(a); }
    static F DivF(F a, F b) { return _mm256_div_ps(a, b); }
    // b where either is not a number.
    static F MinF(F a, F b) { return _mm256_min_ps(a, b); }
    static F SubF(F a, F b) { return _mm256_sub_ps(a, b); }
    static F MulF(F a, F b) { return _mm256_mul_ps(a, b); }
    // a * b + c with one rounding.
    static F MulAddF(F a, F b, F c) { return _mm256_fmadd_ps(a, b, c); }
    // The lanes' bits read as floats.
    static F AsFloat(R a) { return _mm256_castsi256_ps(a); }
    static F SetF(float v) { return _mm256_set1_ps(v); }
};

size_t Avx2Opacity(int mode, int full, int truncate, uint8_t *dst, const uint8_t *src, int32_t opacity,
                   size_t pixels)
{
    return blend_vector::Opacity<Avx2Lanes>(mode, full, truncate, dst, src, opacity, pixels);
}

size_t Avx2SrcAlpha(int mode, int full, uint8_t *dst, const uint8_t *src, int32_t opacity, size_t pixels)
{
    return blend_vector::SrcAlpha<Avx2Lanes>(mode, full, dst, src, opacity, pixels);
}

size_t Avx2Mask(int mode, uint8_t *dst, const uint8_t *src, const uint8_t *mask, size_t pixels)
{
    return blend_vector::Mask<Avx2Lanes>(mode, dst, src, mask, pixels);
}

size_t Avx2MaskSrcAlpha(int mode, uint8_t *dst, const uint8_t *src, const uint8_t *mask, size_t pixels)
{
    return blend_vector::MaskSrcAlpha<Avx2Lanes>(mode, dst, src, mask, pixels);
}

int Avx2MaskRamp(void) { return blend_vector::MaskRamp<Avx2Lanes>(); }

}  // namespace

const BlendVectorSet gBlendVectorAvx2 = {"avx2",   Avx2Opacity,      Avx2SrcAlpha,
                                         Avx2Mask, Avx2MaskSrcAlpha, Avx2MaskRamp};

KT_AVX2_END

#else

const BlendVectorSet gBlendVectorAvx2 = {"avx2", nullptr, nullptr, nullptr, nullptr, nullptr};

#endif
