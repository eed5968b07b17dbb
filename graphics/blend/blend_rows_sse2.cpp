// The vector blend rows on SSE2: four pixels a register; and SoftLight's
// corrections, made here for every set.
#include "graphics/blend/blend_vector_sets.h"

#if defined(__SSE2__)

#include <emmintrin.h>

#include "graphics/blend/blend_vector_modes.h"
#include "graphics/blend/lane_ops_sse2.h"

namespace {

struct Sse2Lanes : Sse2LaneOps {
    typedef __m128i R;
    typedef __m128 F;
    static constexpr size_t kPixels = 4;
    // SoftLight and VividLight read their tables; the source-alpha loop
    // looks for opaque and clear runs (both on the integer side).
    static constexpr bool kReadsTables = true;
    static constexpr bool kAlphaRuns = true;
    // No byte shuffles before SSSE3.
    static constexpr bool kShuffles = false;

    static R Subs16u(R a, R b) { return _mm_subs_epu16(a, b); }
    static R Mulhi16(R a, R b) { return _mm_mulhi_epi16(a, b); }
    static R CmpGt16(R a, R b) { return _mm_cmpgt_epi16(a, b); }

    static R Add32(R a, R b) { return _mm_add_epi32(a, b); }
    // 32-bit lanes narrowed to 16 with signed saturation, a's then b's.
    static R PackS32(R a, R b) { return _mm_packs_epi32(a, b); }
    static R CmpGt32(R a, R b) { return _mm_cmpgt_epi32(a, b); }
    // table[blue byte] for each of the register's pixels at p.
    static R TableOfBlue(const int32_t *table, const uint8_t *p)
    {
        return _mm_setr_epi32(table[p[0]], table[p[4]], table[p[8]], table[p[12]]);
    }
    // Whether every bit is 0.
    static int IsZero(R a) { return _mm_movemask_epi8(_mm_cmpeq_epi8(a, _mm_setzero_si128())) == 0xFFFF; }
    // Bit k set where byte k is 0.
    static uint32_t ZeroBytes(R a) { return (uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi8(a, Zero())); }
    template <int N>
    static R Srli32(R a)
    {
        return _mm_srli_epi32(a, N);
    }
    template <int N>
    static R Slli32(R a)
    {
        return _mm_slli_epi32(a, N);
    }

    // T of the four pixels from a mode's table ([s * 256 + d]) as even
    // halves (B, R) and odd halves (G, and A unless ColourOnly, else 0). The
    // indices are extracted word by word; the integer side gathers the bytes
    // and builds the halves in 64-bit words.
    template <bool ColourOnly>
    static void ReadTable(R s, R d, const uint8_t *table, R &te, R &to)
    {
        R lo = _mm_unpacklo_epi8(d, s), hi = _mm_unpackhi_epi8(d, s);
        uint64_t e[2], o[2];
        for (int pair = 0; pair < 2; pair++) {
            R i = pair ? hi : lo;
            uint64_t e0 = table[_mm_extract_epi16(i, 0)] | (uint32_t)table[_mm_extract_epi16(i, 2)] << 16;
            uint64_t e1 = table[_mm_extract_epi16(i, 4)] | (uint32_t)table[_mm_extract_epi16(i, 6)] << 16;
            uint64_t o0 = table[_mm_extract_epi16(i, 1)], o1 = table[_mm_extract_epi16(i, 5)];
            if (!ColourOnly) {
                o0 |= (uint32_t)table[_mm_extract_epi16(i, 3)] << 16;
                o1 |= (uint32_t)table[_mm_extract_epi16(i, 7)] << 16;
            }
            e[pair] = e0 | e1 << 32;
            o[pair] = o0 | o1 << 32;
        }
        te = _mm_set_epi64x((long long)e[1], (long long)e[0]);
        to = _mm_set_epi64x((long long)o[1], (long long)o[0]);
    }

    static F ToFloat(R a) { return _mm_cvtepi32_ps(a); }
    static R TruncToInt(F a) { return _mm_cvttps_epi32(a); }
    static F DivF(F a, F b) { return _mm_div_ps(a, b); }
    static F MinF(F a, F b) { return _mm_min_ps(a, b); }
    static F SetF(float v) { return _mm_set1_ps(v); }
};

size_t Sse2Opacity(int mode, int full, int truncate, uint8_t *dst, const uint8_t *src, int32_t opacity,
                   size_t pixels)
{
    return blend_vector::Opacity<Sse2Lanes>(mode, full, truncate, dst, src, opacity, pixels);
}

size_t Sse2SrcAlpha(int mode, int full, uint8_t *dst, const uint8_t *src, int32_t opacity, size_t pixels)
{
    return blend_vector::SrcAlpha<Sse2Lanes>(mode, full, dst, src, opacity, pixels);
}

size_t Sse2Mask(int mode, uint8_t *dst, const uint8_t *src, const uint8_t *mask, size_t pixels)
{
    return blend_vector::Mask<Sse2Lanes>(mode, dst, src, mask, pixels);
}

size_t Sse2MaskSrcAlpha(int mode, uint8_t *dst, const uint8_t *src, const uint8_t *mask, size_t pixels)
{
    return blend_vector::MaskSrcAlpha<Sse2Lanes>(mode, dst, src, mask, pixels);
}

int Sse2MaskRamp(void) { return blend_vector::MaskRamp<Sse2Lanes>(); }

}  // namespace

const BlendVectorSet gBlendVectorSse2 = {"sse2",   Sse2Opacity,      Sse2SrcAlpha,
                                         Sse2Mask, Sse2MaskSrcAlpha, Sse2MaskRamp};

#else

const BlendVectorSet gBlendVectorSse2 = {"sse2", nullptr, nullptr, nullptr, nullptr, nullptr};

#endif
