// SSE2 forms of the table-driven blend rows. The per-channel result T of the
// arithmetic modes is computed exactly as the tables hold it (x / 255 for
// x <= 65025 is (x + 1 + (x >> 8)) >> 8); the modes with a division or a
// square root read their table byte by byte. The weighting then runs on
// 16-bit lanes as (d * (256 - w) + T * w) >> 8.
#include "graphics/blend_rows_vector.h"

#include "graphics/blend_tables.h"

#if defined(__SSE2__)

#include <emmintrin.h>

typedef uint8_t u8;

static inline __m128i Load16(const u8 *p) { return _mm_loadu_si128((const __m128i *)p); }

static inline void Store16(u8 *p, __m128i v) { _mm_storeu_si128((__m128i *)p, v); }

static inline __m128i Select(__m128i mask, __m128i a, __m128i b)
{
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// x / 255, truncated, for 16-bit lanes holding 0..65025.
static inline __m128i Div255(__m128i x)
{
    __m128i t = _mm_add_epi16(_mm_add_epi16(x, _mm_set1_epi16(1)), _mm_srli_epi16(x, 8));
    return _mm_srli_epi16(t, 8);
}

// The arithmetic modes on 16-bit lanes (s, d in 0..255); the result is packed
// with unsigned saturation, which no in-range value meets.
template <int M>
static inline __m128i ModeHalf(__m128i s, __m128i d)
{
    if constexpr (M == BLEND_MULTIPLY) {
        return Div255(_mm_mullo_epi16(s, d));
    } else if constexpr (M == BLEND_SCREEN) {
        return _mm_sub_epi16(_mm_add_epi16(s, d), Div255(_mm_mullo_epi16(s, d)));
    } else if constexpr (M == BLEND_EXCLUSION) {
        __m128i p = Div255(_mm_mullo_epi16(s, d));
        return _mm_sub_epi16(_mm_add_epi16(s, d), _mm_add_epi16(p, p));
    } else if constexpr (M == BLEND_LINEAR_LIGHT) {
        return _mm_sub_epi16(_mm_add_epi16(_mm_add_epi16(s, s), d), _mm_set1_epi16(256));
    } else if constexpr (M == BLEND_OVERLAY || M == BLEND_HARD_LIGHT) {
        // Overlay splits on d, HardLight on s, with the roles exchanged. With
        // k = min(2 key, 512 - 2 key, 255) both halves are P = other * k / 255,
        // the upper adding 2 key - 257; at key = 128, k = 255 and P = other.
        __m128i key = M == BLEND_OVERLAY ? d : s;
        __m128i other = M == BLEND_OVERLAY ? s : d;
        __m128i twice = _mm_add_epi16(key, key);
        __m128i k = _mm_min_epi16(twice, _mm_sub_epi16(_mm_set1_epi16(512), twice));
        k = _mm_min_epi16(k, _mm_set1_epi16(255));
        __m128i p = Div255(_mm_mullo_epi16(other, k));
        __m128i upper = _mm_cmpgt_epi16(key, _mm_set1_epi16(128));
        return _mm_add_epi16(p, _mm_and_si128(upper, _mm_sub_epi16(twice, _mm_set1_epi16(257))));
    } else if constexpr (M == BLEND_PIN_LIGHT) {
        __m128i twice = _mm_add_epi16(s, s);
        __m128i low = _mm_min_epi16(d, twice);
        __m128i high = _mm_max_epi16(d, _mm_sub_epi16(twice, _mm_set1_epi16(255)));
        return Select(_mm_cmplt_epi16(s, _mm_set1_epi16(128)), low, high);
    } else {
        return s;
    }
}

template <int M>
constexpr bool IsLookupMode()
{
    return M == BLEND_DIVIDE || M == BLEND_COLOR_DODGE || M == BLEND_COLOR_BURN || M == BLEND_SOFT_LIGHT ||
        M == BLEND_VIVID_LIGHT;
}

template <int L>
static inline __m128i GatherLane(__m128i t, __m128i idx, const u8 *table)
{
    return _mm_insert_epi16(t, table[_mm_extract_epi16(idx, L)], L);
}

// table[idx] for each 16-bit lane; the alpha lanes 3 and 7 stay 0 with
// ColourOnly.
template <bool ColourOnly>
static inline __m128i GatherLanes(__m128i idx, const u8 *table)
{
    __m128i t = _mm_setzero_si128();
    t = GatherLane<0>(t, idx, table);
    t = GatherLane<1>(t, idx, table);
    t = GatherLane<2>(t, idx, table);
    t = GatherLane<4>(t, idx, table);
    t = GatherLane<5>(t, idx, table);
    t = GatherLane<6>(t, idx, table);
    if (!ColourOnly) {
        t = GatherLane<3>(t, idx, table);
        t = GatherLane<7>(t, idx, table);
    }
    return t;
}

// T for 16 bytes (four pixels) on 16-bit lanes, low and high half. The lookup
// modes read their table; with ColourOnly the alpha bytes are not looked up.
template <int M, bool ColourOnly>
static inline void ModeT(__m128i s, __m128i d, __m128i slo, __m128i shi, __m128i dlo, __m128i dhi,
                         const u8 *table, __m128i &tlo, __m128i &thi)
{
    __m128i z = _mm_setzero_si128();
    if constexpr (M == BLEND_NORMAL) {
        tlo = slo;
        thi = shi;
    } else if constexpr (M == BLEND_LIGHTEN) {
        tlo = _mm_max_epi16(slo, dlo);
        thi = _mm_max_epi16(shi, dhi);
    } else if constexpr (M == BLEND_DARKEN) {
        tlo = _mm_min_epi16(slo, dlo);
        thi = _mm_min_epi16(shi, dhi);
    } else if constexpr (M == BLEND_ADD || M == BLEND_SUBTRACT || M == BLEND_DIFFERENCE ||
                         M == BLEND_LINEAR_BURN) {
        __m128i t;
        if constexpr (M == BLEND_ADD)
            t = _mm_adds_epu8(s, d);
        else if constexpr (M == BLEND_SUBTRACT)
            t = _mm_subs_epu8(s, d);
        else if constexpr (M == BLEND_DIFFERENCE)
            t = _mm_or_si128(_mm_subs_epu8(s, d), _mm_subs_epu8(d, s));
        else  // s + d - 255 = s - (255 - d), floored at 0
            t = _mm_subs_epu8(s, _mm_xor_si128(d, _mm_set1_epi8((char)0xFF)));
        tlo = _mm_unpacklo_epi8(t, z);
        thi = _mm_unpackhi_epi8(t, z);
    } else if constexpr (IsLookupMode<M>()) {
        // d | s << 8 in each 16-bit lane is the table index.
        __m128i ilo = _mm_unpacklo_epi8(d, s), ihi = _mm_unpackhi_epi8(d, s);
        tlo = GatherLanes<ColourOnly>(ilo, table);
        thi = GatherLanes<ColourOnly>(ihi, table);
    } else if constexpr (M == BLEND_LINEAR_LIGHT) {
        __m128i top = _mm_set1_epi16(255);
        tlo = _mm_min_epi16(_mm_max_epi16(ModeHalf<M>(slo, dlo), z), top);
        thi = _mm_min_epi16(_mm_max_epi16(ModeHalf<M>(shi, dhi), z), top);
    } else {
        tlo = ModeHalf<M>(slo, dlo);
        thi = ModeHalf<M>(shi, dhi);
    }
}

// d + floor((t - d) * w / 256) for w in 0..256, which is
// (d * (256 - w) + t * w) >> 8 with both terms non-negative and the sum
// within 65,280.
static inline __m128i WeightHalf(__m128i d, __m128i t, __m128i w)
{
    __m128i keep = _mm_sub_epi16(_mm_set1_epi16(256), w);
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(d, keep), _mm_mullo_epi16(t, w)), 8);
}

// d + trunc((t - d) * w / 256), w in 0..256.
static inline __m128i WeightTruncHalf(__m128i d, __m128i t, __m128i w)
{
    __m128i diff = _mm_sub_epi16(t, d);
    __m128i neg = _mm_cmplt_epi16(diff, _mm_setzero_si128());
    __m128i mag = _mm_sub_epi16(_mm_xor_si128(diff, neg), neg);
    __m128i q = _mm_srli_epi16(_mm_mullo_epi16(mag, w), 8);  // <= 65280, unsigned
    return _mm_add_epi16(d, _mm_sub_epi16(_mm_xor_si128(q, neg), neg));
}

static inline __m128i AlphaLanes(__m128i v16)
{
    v16 = _mm_shufflelo_epi16(v16, _MM_SHUFFLE(3, 3, 3, 3));
    return _mm_shufflehi_epi16(v16, _MM_SHUFFLE(3, 3, 3, 3));
}

// 16-bit lanes: all ones on B, G, R, zero on alpha. A weight masked with it
// leaves the alpha byte as it is.
static inline __m128i ColourLanes() { return _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1); }

// ---------------------------------------------------------------------------
// Row loops.

template <int M>
static size_t OpacityLoop(u8 *dst, const u8 *src, int32_t opacity, int full, int truncate, const u8 *table,
                          size_t pixels)
{
    size_t groups = pixels / 4;
    __m128i w = _mm_set1_epi16((short)opacity);
    __m128i z = _mm_setzero_si128();
    for (size_t g = 0; g < groups; g++) {
        __m128i s = Load16(src + g * 16), d = Load16(dst + g * 16);
        __m128i slo = _mm_unpacklo_epi8(s, z), shi = _mm_unpackhi_epi8(s, z);
        __m128i dlo = _mm_unpacklo_epi8(d, z), dhi = _mm_unpackhi_epi8(d, z);
        __m128i tlo, thi;
        ModeT<M, false>(s, d, slo, shi, dlo, dhi, table, tlo, thi);
        if (!full) {
            if (truncate) {
                tlo = WeightTruncHalf(dlo, tlo, w);
                thi = WeightTruncHalf(dhi, thi, w);
            } else {
                tlo = WeightHalf(dlo, tlo, w);
                thi = WeightHalf(dhi, thi, w);
            }
        }
        Store16(dst + g * 16, _mm_packus_epi16(tlo, thi));
    }
    return groups * 4;
}

template <int M>
static size_t SrcAlphaLoop(u8 *dst, const u8 *src, int32_t opacity, int full, const u8 *table, size_t pixels)
{
    size_t groups = pixels / 4;
    __m128i z = _mm_setzero_si128(), one = _mm_set1_epi16(1);
    __m128i op = _mm_set1_epi16((short)opacity), colour = ColourLanes();
    for (size_t g = 0; g < groups; g++) {
        __m128i s = Load16(src + g * 16), d = Load16(dst + g * 16);
        __m128i slo = _mm_unpacklo_epi8(s, z), shi = _mm_unpackhi_epi8(s, z);
        __m128i dlo = _mm_unpacklo_epi8(d, z), dhi = _mm_unpackhi_epi8(d, z);
        __m128i alo = AlphaLanes(slo), ahi = AlphaLanes(shi);
        __m128i wlo, whi;
        if (full) {
            wlo = _mm_add_epi16(alo, one);
            whi = _mm_add_epi16(ahi, one);
        } else {
            wlo = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(alo, op), op), 8);
            whi = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(ahi, op), op), 8);
        }
        wlo = _mm_and_si128(wlo, colour);
        whi = _mm_and_si128(whi, colour);
        __m128i tlo, thi;
        ModeT<M, true>(s, d, slo, shi, dlo, dhi, table, tlo, thi);
        Store16(dst + g * 16, _mm_packus_epi16(WeightHalf(dlo, tlo, wlo), WeightHalf(dhi, thi, whi)));
    }
    return groups * 4;
}

template <int M>
static size_t MaskLoop(u8 *dst, const u8 *src, const u8 *mask, const u8 *table, size_t pixels)
{
    size_t groups = pixels / 4;
    __m128i z = _mm_setzero_si128(), colour = ColourLanes();
    for (size_t g = 0; g < groups; g++) {
        const u8 *m = mask + g * 16;
        int w[4];
        int any = 0;
        for (int k = 0; k < 4; k++) {
            int v = gMaskAlphaTable[m[k * 4]];
            if (v > 256)
                return g * 4;      // outside the 16-bit weighting: plain loop
            w[k] = v > 1 ? v : 0;  // weight 0 leaves the pixel as it is
            any |= w[k];
        }
        if (!any)
            continue;
        __m128i s = Load16(src + g * 16), d = Load16(dst + g * 16);
        __m128i slo = _mm_unpacklo_epi8(s, z), shi = _mm_unpackhi_epi8(s, z);
        __m128i dlo = _mm_unpacklo_epi8(d, z), dhi = _mm_unpackhi_epi8(d, z);
        __m128i wlo = _mm_set_epi16((short)w[1], (short)w[1], (short)w[1], (short)w[1], (short)w[0],
                                    (short)w[0], (short)w[0], (short)w[0]);
        __m128i whi = _mm_set_epi16((short)w[3], (short)w[3], (short)w[3], (short)w[3], (short)w[2],
                                    (short)w[2], (short)w[2], (short)w[2]);
        wlo = _mm_and_si128(wlo, colour);
        whi = _mm_and_si128(whi, colour);
        __m128i tlo, thi;
        ModeT<M, true>(s, d, slo, shi, dlo, dhi, table, tlo, thi);
        Store16(dst + g * 16, _mm_packus_epi16(WeightHalf(dlo, tlo, wlo), WeightHalf(dhi, thi, whi)));
    }
    return groups * 4;
}

#define FOR_EACH_MODE(X)                                                                              \
    X(BLEND_NORMAL)                                                                                   \
    X(BLEND_ADD) X(BLEND_SUBTRACT) X(BLEND_MULTIPLY) X(BLEND_DIVIDE) X(BLEND_SCREEN) X(BLEND_LIGHTEN) \
        X(BLEND_DARKEN) X(BLEND_DIFFERENCE) X(BLEND_EXCLUSION) X(BLEND_OVERLAY) X(BLEND_COLOR_DODGE)  \
            X(BLEND_COLOR_BURN) X(BLEND_LINEAR_BURN) X(BLEND_HARD_LIGHT) X(BLEND_SOFT_LIGHT)          \
                X(BLEND_VIVID_LIGHT) X(BLEND_LINEAR_LIGHT) X(BLEND_PIN_LIGHT)

size_t BlendVectorOpacity(int mode, int full, int truncate, uint8_t *dst, const uint8_t *src, int32_t opacity,
                          size_t pixels)
{
    if (!full && (opacity < 0 || opacity > 256))
        return 0;
    const u8 *table = BlendModeTable(mode);
    switch (mode) {
#define CASE(M) \
    case M: return OpacityLoop<M>(dst, src, opacity, full, truncate, table, pixels);
        FOR_EACH_MODE(CASE)
#undef CASE
    }
    return 0;
}

size_t BlendVectorSrcAlpha(int mode, int full, uint8_t *dst, const uint8_t *src, int32_t opacity,
                           size_t pixels)
{
    if (!full && (opacity < 0 || opacity > 255))
        return 0;
    const u8 *table = BlendModeTable(mode);
    switch (mode) {
#define CASE(M) \
    case M: return SrcAlphaLoop<M>(dst, src, opacity, full, table, pixels);
        FOR_EACH_MODE(CASE)
#undef CASE
    }
    return 0;
}

size_t BlendVectorMask(int mode, uint8_t *dst, const uint8_t *src, const uint8_t *mask, size_t pixels)
{
    const u8 *table = BlendModeTable(mode);
    switch (mode) {
#define CASE(M) \
    case M: return MaskLoop<M>(dst, src, mask, table, pixels);
        FOR_EACH_MODE(CASE)
#undef CASE
    }
    return 0;
}

#else

size_t BlendVectorOpacity(int, int, int, uint8_t *, const uint8_t *, int32_t, size_t) { return 0; }

size_t BlendVectorSrcAlpha(int, int, uint8_t *, const uint8_t *, int32_t, size_t) { return 0; }

size_t BlendVectorMask(int, uint8_t *, const uint8_t *, const uint8_t *, size_t) { return 0; }

#endif
