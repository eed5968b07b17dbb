// The vector blend rows, written once over a lane-operations type V and
// compiled twice: with V = SSE2 lanes (graphics/blend_rows_sse2.cpp) and with
// V = AVX2 lanes (graphics/blend_rows_avx2.cpp). A register holds
// V::kPixels pixels; the colour arithmetic runs on 16-bit lanes, each
// register unpacked into a low and a high half as unpacklo/unpackhi do (per
// 128-bit lane on AVX2, which packus undoes in the same order).
//
// Every mode's per-channel result T(s, d) is computed arithmetically and
// equals its 256 x 256 table byte for byte (the exhaustive test checks all
// 65,536 pairs): products by 1/255 through the exact (x + 1 + (x >> 8)) >> 8,
// the dividing modes through one single-precision division of integers below
// 2^24, whose truncation is the integer quotient, and SoftLight through the
// closed forms below.
//
// Only this header's includers see it, and every function here is static or
// a template of V, so the two instruction sets never share a definition.
#pragma once
#include <cstddef>
#include <cstdint>

#include "graphics/blend_tables.h"

namespace blend_vector {

typedef uint8_t u8;

// SoftLight's corrections e(d) = 4096 + 152d - k2(d) for d = 0..32, in 48
// bytes (e(32) at 32, the rest 0), computed by the compiler.
const u8 *SoftLightCorrections(void);

// x / 255 truncated, for 16-bit lanes holding 0..65025.
template <class V>
static inline typename V::R Div255(typename V::R x)
{
    return V::template Srli16<8>(V::Add16(V::Add16(x, V::Set16(1)), V::template Srli16<8>(x)));
}

// min(max(v, 0), 255) on 16-bit lanes.
template <class V>
static inline typename V::R ClampByte16(typename V::R v)
{
    return V::Min16(V::Max16(v, V::Zero()), V::Set16(255));
}

// n / den truncated, on 16-bit lanes of n (0..65535) and den (1..510),
// saturated to 32767. n is exact in single precision and so is the one
// rounding of the quotient: for integers below 2^24 a quotient that is not
// whole lies at least 1 / den away from the next whole number, farther than
// the rounding can move it, so the truncation is the integer quotient.
template <class V>
static inline typename V::R QuotientHalf(typename V::R n, typename V::R den)
{
    typedef typename V::R R;
    R z = V::Zero();
    typename V::F qlo = V::DivF(V::ToFloat(V::Lo16(n, z)), V::ToFloat(V::Lo16(den, z)));
    typename V::F qhi = V::DivF(V::ToFloat(V::Hi16(n, z)), V::ToFloat(V::Hi16(den, z)));
    return V::Packs32(V::TruncToInt(qlo), V::TruncToInt(qhi));
}

// The per-channel result on 16-bit lanes of s and d (0..255 each), for the
// modes not worked on bytes. The dividing modes need V::kDivides.
template <class V, int M>
static inline typename V::R ModeHalf(typename V::R s, typename V::R d)
{
    typedef typename V::R R;
    if constexpr (M == BLEND_NORMAL) {
        return s;
    } else if constexpr (M == BLEND_MULTIPLY) {
        return Div255<V>(V::Mullo16(s, d));
    } else if constexpr (M == BLEND_SCREEN) {
        return V::Sub16(V::Add16(s, d), Div255<V>(V::Mullo16(s, d)));
    } else if constexpr (M == BLEND_EXCLUSION) {
        R p = Div255<V>(V::Mullo16(s, d));
        return V::Sub16(V::Add16(s, d), V::Add16(p, p));
    } else if constexpr (M == BLEND_LINEAR_LIGHT) {
        return ClampByte16<V>(V::Sub16(V::Add16(V::Add16(s, s), d), V::Set16(256)));
    } else if constexpr (M == BLEND_OVERLAY || M == BLEND_HARD_LIGHT) {
        // Overlay splits on d, HardLight on s, with the roles exchanged. With
        // k = min(2 key, 512 - 2 key, 255) both halves are P = other * k / 255,
        // the upper adding 2 key - 257; at key = 128, k = 255 and P = other.
        R key = M == BLEND_OVERLAY ? d : s;
        R other = M == BLEND_OVERLAY ? s : d;
        R twice = V::Add16(key, key);
        R k = V::Min16(V::Min16(twice, V::Sub16(V::Set16(512), twice)), V::Set16(255));
        R p = Div255<V>(V::Mullo16(other, k));
        R upper = V::CmpGt16(key, V::Set16(128));
        return V::Add16(p, V::And(upper, V::Sub16(twice, V::Set16(257))));
    } else if constexpr (M == BLEND_PIN_LIGHT) {
        R twice = V::Add16(s, s);
        R low = V::Min16(d, twice);
        R high = V::Max16(d, V::Sub16(twice, V::Set16(255)));
        return V::Select(V::CmpGt16(V::Set16(128), s), low, high);
    } else if constexpr (M == BLEND_DIVIDE) {
        // min(255, s * 255 / d); d = 0 divides by 1, which gives 0 for s = 0
        // and at least 255 otherwise, as the table has it.
        R q = QuotientHalf<V>(V::Mullo16(s, V::Set16(255)), V::Max16(d, V::Set16(1)));
        return V::Min16(q, V::Set16(255));
    } else if constexpr (M == BLEND_COLOR_DODGE) {
        R q = QuotientHalf<V>(V::template Slli16<8>(d), V::Sub16(V::Set16(256), s));
        return V::Min16(q, V::Set16(255));
    } else if constexpr (M == BLEND_COLOR_BURN) {
        R q = QuotientHalf<V>(V::template Slli16<8>(V::Sub16(V::Set16(255), d)), V::Add16(s, V::Set16(1)));
        return V::Subs16u(V::Set16(255), q);
    } else if constexpr (M == BLEND_VIVID_LIGHT) {
        // s < 128: 255 * (2s + d - 255) / (2s), floored at 0, so a negative
        // numerator may as well be 0; s >= 128: 255 * d / (510 - 2s), capped
        // at 255. Both numerators are 255 * max(d + min(2s, 255) - 255, 0) and
        // the denominator min(max(2s, 1), 510 - 2s): s = 0 divides 0 by 1, and
        // s = 255 divides by 0, whose quotient converts to the integer
        // 0x80000000 and saturates to 0x8000, which the unsigned cap turns
        // into 255.
        R twice = V::Add16(s, s);
        R x = V::Subs16u(V::Add16(d, V::Min16(twice, V::Set16(255))), V::Set16(255));
        R den = V::Min16(V::Max16(twice, V::Set16(1)), V::Sub16(V::Set16(510), twice));
        return V::Min16u(QuotientHalf<V>(V::Mullo16(x, V::Set16(255)), den), V::Set16(255));
    } else {
        static_assert(M == BLEND_NORMAL, "mode has another form");
        return s;
    }
}

// Modes whose result is worked on whole bytes, 16 or 32 at a time.
template <int M>
constexpr bool IsByteMode()
{
    return M == BLEND_ADD || M == BLEND_SUBTRACT || M == BLEND_DIFFERENCE || M == BLEND_LINEAR_BURN ||
        M == BLEND_LIGHTEN || M == BLEND_DARKEN;
}

template <class V, int M>
static inline typename V::R ModeBytes(typename V::R s, typename V::R d)
{
    if constexpr (M == BLEND_ADD)
        return V::Adds8u(s, d);
    else if constexpr (M == BLEND_SUBTRACT)
        return V::Subs8u(s, d);
    else if constexpr (M == BLEND_DIFFERENCE)
        return V::Or(V::Subs8u(s, d), V::Subs8u(d, s));
    else if constexpr (M == BLEND_LINEAR_BURN)  // s + d - 255 = s - (255 - d), floored at 0
        return V::Subs8u(s, V::Xor(d, V::Set16(-1)));
    else if constexpr (M == BLEND_LIGHTEN)
        return V::Max8u(s, d);
    else
        return V::Min8u(s, d);
}

// Modes that divide (and SoftLight, whose coefficient holds a square root):
// worked arithmetically where V::kDivides, else read from their tables.
template <int M>
constexpr bool IsDividingMode()
{
    return M == BLEND_DIVIDE || M == BLEND_COLOR_DODGE || M == BLEND_COLOR_BURN || M == BLEND_VIVID_LIGHT ||
        M == BLEND_SOFT_LIGHT;
}

// What a row loop sets up once for ModeT: the mode's table where the mode
// is read from it; SoftLight's corrections in registers where it is computed.
template <class V>
struct ModeData {
    const u8 *table;
    typename V::R corrections[3];  // e(0..15), e(16..31), e(32) (see SoftLightT)
};

template <class V, int M>
static inline ModeData<V> MakeModeData()
{
    ModeData<V> data = {};
    if constexpr (IsDividingMode<M>() && !V::kDivides)
        data.table = BlendModeTable(M);
    else if constexpr (M == BLEND_SOFT_LIGHT)
        V::LoadLookup(SoftLightCorrections(), data.corrections);
    return data;
}

// SoftLight, with u = s - 128:
//   s < 128:            d + ((u * k1(d)) >> 15)
//   s >= 128, d <= 32:  d + ((u * k2(d)) >> 15)
//   s >= 128, d > 32:   d + ((u * k1(d)) >> 16)
// k1(d) = 16384 - c with c in 1..16, and u * c moves the quotient by less
// than its distance to the next whole number, so k1 = 16383 gives the first
// form and (2u * 8191) >> 16 = floor(u / 4 - u / 32768) the third.
// k2(d) = 4096 + 152d - e(d), the 33 corrections e(d) (0..239) held in a
// register and picked by byte shuffles. Every form is then
// d + ((2u * k) >> 16), a mulhi.
template <class V>
static inline void SoftLightT(typename V::R s, typename V::R d, typename V::R dlo, typename V::R dhi,
                              const typename V::R *corrections, typename V::R &tlo, typename V::R &thi)
{
    typedef typename V::R R;
    R z = V::Zero();
    R e = V::Lookup33(corrections, d);  // e(d) for d <= 32
    R half[2] = {dlo, dhi}, src[2] = {V::Lo8(s, z), V::Hi8(s, z)}, corr[2] = {V::Lo8(e, z), V::Hi8(e, z)};
    R out[2];
    for (int h = 0; h < 2; h++) {
        R dd = half[h], ss = src[h];
        R u2 = V::Sub16(V::Add16(ss, ss), V::Set16(256));
        R k2 = V::Sub16(V::Add16(V::Mullo16(dd, V::Set16(152)), V::Set16(4096)), corr[h]);
        R upperK = V::Select(V::CmpGt16(V::Set16(33), dd), k2, V::Set16(8191));
        R k = V::Select(V::CmpGt16(ss, V::Set16(127)), upperK, V::Set16(16383));
        out[h] = ClampByte16<V>(V::Add16(dd, V::Mulhi16(u2, k)));
    }
    tlo = out[0];
    thi = out[1];
}

// T for one register of pixels as two 16-bit halves; dlo and dhi are d's
// halves, unpacked by the caller. With ColourOnly the alpha lanes of a mode
// read from its table are left 0 (their weight is 0).
template <class V, int M, bool ColourOnly>
static inline void ModeT(typename V::R s, typename V::R d, typename V::R dlo, typename V::R dhi,
                         const ModeData<V> &data, typename V::R &tlo, typename V::R &thi)
{
    typename V::R z = V::Zero();
    if constexpr (IsByteMode<M>()) {
        typename V::R t = ModeBytes<V, M>(s, d);
        tlo = V::Lo8(t, z);
        thi = V::Hi8(t, z);
    } else if constexpr (IsDividingMode<M>() && !V::kDivides) {
        // d | s << 8 in each 16-bit lane is the table index.
        tlo = V::template GatherBytes<ColourOnly>(V::Lo8(d, s), data.table);
        thi = V::template GatherBytes<ColourOnly>(V::Hi8(d, s), data.table);
    } else if constexpr (M == BLEND_SOFT_LIGHT) {
        SoftLightT<V>(s, d, dlo, dhi, data.corrections, tlo, thi);
    } else {
        tlo = ModeHalf<V, M>(V::Lo8(s, z), dlo);
        thi = ModeHalf<V, M>(V::Hi8(s, z), dhi);
    }
}

// The whole register's T bytes (compositor 0 at full opacity).
template <class V, int M>
static inline typename V::R ModeFull(typename V::R s, typename V::R d, const ModeData<V> &data)
{
    if constexpr (IsByteMode<M>()) {
        return ModeBytes<V, M>(s, d);
    } else {
        typename V::R z = V::Zero(), tlo, thi;
        ModeT<V, M, false>(s, d, V::Lo8(d, z), V::Hi8(d, z), data, tlo, thi);
        return V::PackUs16(tlo, thi);
    }
}

// d + floor((t - d) * w / 256) for w in 0..256, given w2 = 2w:
// mulhi((t - d) * 128, 2w) = ((t - d) * w * 256) >> 16.
template <class V>
static inline typename V::R WeightHalf(typename V::R d, typename V::R t, typename V::R w2)
{
    return V::Add16(d, V::Mulhi16(V::template Slli16<7>(V::Sub16(t, d)), w2));
}

// d + trunc((t - d) * w / 256), w in 0..256.
template <class V>
static inline typename V::R WeightTruncHalf(typename V::R d, typename V::R t, typename V::R w)
{
    typename V::R diff = V::Sub16(t, d);
    typename V::R neg = V::CmpGt16(V::Zero(), diff);
    typename V::R mag = V::Sub16(V::Xor(diff, neg), neg);
    typename V::R q = V::template Srli16<8>(V::Mullo16(mag, w));  // <= 65280, unsigned
    return V::Add16(d, V::Sub16(V::Xor(q, neg), neg));
}

// 16-bit lanes: all ones on B, G, R, zero on alpha.
template <class V>
static inline typename V::R ColourLanes()
{
    return V::Set64(0x0000FFFFFFFFFFFFll);
}

// 32-bit lanes of per-pixel weights spread to the 16-bit colour lanes of the
// two halves (alpha lanes 0).
template <class V>
static inline void SpreadWeights(typename V::R w32, typename V::R &wlo, typename V::R &whi)
{
    typename V::R both = V::Or(w32, V::template Slli32<16>(w32));
    wlo = V::And(V::Lo32(both, both), ColourLanes<V>());
    whi = V::And(V::Hi32(both, both), ColourLanes<V>());
}

// 2w on the colour lanes of the two halves, w = A + 1 (full) or
// ((A + 1) * opacity) >> 8, which stays below 2^16, so a 16-bit product is
// exact. With byte shuffles A goes straight to the colour lanes (one is 1 on
// them, op the opacity on 16-bit lanes); else it is worked on 32-bit lanes
// and spread (one and op on 32-bit lanes).
template <class V>
static inline void SrcAlphaWeights(typename V::R s, int full, typename V::R one, typename V::R op,
                                   typename V::R &wlo, typename V::R &whi)
{
    typedef typename V::R R;
    if constexpr (V::kByteShuffle) {
        R halves[2] = {V::AlphaToColourLo(s), V::AlphaToColourHi(s)};
        for (R &a : halves) {
            a = V::Add16(a, one);
            if (!full)
                a = V::template Srli16<8>(V::Mullo16(a, op));
            a = V::Add16(a, a);
        }
        wlo = halves[0];
        whi = halves[1];
    } else {
        R w = V::Add32(V::template Srli32<24>(s), one);
        if (!full)
            w = V::template Srli32<8>(V::Mullo16(w, op));
        SpreadWeights<V>(V::Add32(w, w), wlo, whi);
    }
}

// ---------------------------------------------------------------------------
// Row loops: each does whole registers and returns the pixels it did.

template <class V, int M>
static size_t OpacityLoop(u8 *dst, const u8 *src, int32_t opacity, int full, int truncate, size_t pixels)
{
    typedef typename V::R R;
    const size_t step = V::kPixels, bytes = V::kPixels * 4;
    size_t groups = pixels / step;
    R z = V::Zero();
    const ModeData<V> data = MakeModeData<V, M>();
    if (full) {
        for (size_t g = 0; g < groups; g++)
            V::Store(dst + g * bytes,
                     ModeFull<V, M>(V::Load(src + g * bytes), V::Load(dst + g * bytes), data));
        return groups * step;
    }
    R w = V::Set16(truncate ? opacity : 2 * opacity);
    for (size_t g = 0; g < groups; g++) {
        R s = V::Load(src + g * bytes), d = V::Load(dst + g * bytes);
        R dlo = V::Lo8(d, z), dhi = V::Hi8(d, z);
        R tlo, thi;
        ModeT<V, M, false>(s, d, dlo, dhi, data, tlo, thi);
        if (truncate) {
            tlo = WeightTruncHalf<V>(dlo, tlo, w);
            thi = WeightTruncHalf<V>(dhi, thi, w);
        } else {
            tlo = WeightHalf<V>(dlo, tlo, w);
            thi = WeightHalf<V>(dhi, thi, w);
        }
        V::Store(dst + g * bytes, V::PackUs16(tlo, thi));
    }
    return groups * step;
}

template <class V, int M>
static size_t SrcAlphaLoop(u8 *dst, const u8 *src, int32_t opacity, int full, size_t pixels)
{
    typedef typename V::R R;
    const size_t step = V::kPixels, bytes = V::kPixels * 4;
    size_t groups = pixels / step;
    R z = V::Zero();
    R one = V::kByteShuffle ? V::Set64(0x0000000100010001ll) : V::Set32(1);
    R op = V::kByteShuffle ? V::Set16(opacity) : V::Set32(opacity);
    const ModeData<V> data = MakeModeData<V, M>();
    for (size_t g = 0; g < groups; g++) {
        R s = V::Load(src + g * bytes), d = V::Load(dst + g * bytes);
        R wlo, whi;
        SrcAlphaWeights<V>(s, full, one, op, wlo, whi);
        R dlo = V::Lo8(d, z), dhi = V::Hi8(d, z);
        R tlo, thi;
        ModeT<V, M, true>(s, d, dlo, dhi, data, tlo, thi);
        V::Store(dst + g * bytes, V::PackUs16(WeightHalf<V>(dlo, tlo, wlo), WeightHalf<V>(dhi, thi, whi)));
    }
    return groups * step;
}

template <class V, int M>
static size_t MaskLoop(u8 *dst, const u8 *src, const u8 *mask, size_t pixels)
{
    typedef typename V::R R;
    const size_t step = V::kPixels, bytes = V::kPixels * 4;
    size_t groups = pixels / step;
    R z = V::Zero();
    const ModeData<V> data = MakeModeData<V, M>();
    for (size_t g = 0; g < groups; g++) {
        const u8 *m = mask + g * bytes;
        alignas(32) int32_t w[V::kPixels];
        int any = 0;
        for (size_t k = 0; k < step; k++) {
            int v = gMaskAlphaTable[m[k * 4]];
            if (v > 256)
                return g * step;       // outside the 16-bit weighting: plain loop
            w[k] = v > 1 ? 2 * v : 0;  // weight 0 leaves the pixel as it is
            any |= w[k];
        }
        if (!any)
            continue;
        R s = V::Load(src + g * bytes), d = V::Load(dst + g * bytes);
        R wlo, whi;
        SpreadWeights<V>(V::Load((const u8 *)w), wlo, whi);
        R dlo = V::Lo8(d, z), dhi = V::Hi8(d, z);
        R tlo, thi;
        ModeT<V, M, true>(s, d, dlo, dhi, data, tlo, thi);
        V::Store(dst + g * bytes, V::PackUs16(WeightHalf<V>(dlo, tlo, wlo), WeightHalf<V>(dhi, thi, whi)));
    }
    return groups * step;
}

#define KOTAVE_BLEND_VECTOR_MODES(X)                                                         \
    X(BLEND_NORMAL)                                                                          \
    X(BLEND_ADD)                                                                             \
    X(BLEND_SUBTRACT)                                                                        \
    X(BLEND_MULTIPLY)                                                                        \
    X(BLEND_DIVIDE)                                                                          \
    X(BLEND_SCREEN)                                                                          \
    X(BLEND_LIGHTEN) X(BLEND_DARKEN) X(BLEND_DIFFERENCE) X(BLEND_EXCLUSION) X(BLEND_OVERLAY) \
        X(BLEND_COLOR_DODGE) X(BLEND_COLOR_BURN) X(BLEND_LINEAR_BURN) X(BLEND_HARD_LIGHT)    \
            X(BLEND_SOFT_LIGHT) X(BLEND_VIVID_LIGHT) X(BLEND_LINEAR_LIGHT) X(BLEND_PIN_LIGHT)

template <class V>
static size_t Opacity(int mode, int full, int truncate, uint8_t *dst, const uint8_t *src, int32_t opacity,
                      size_t pixels)
{
    if (!full && (opacity < 0 || opacity > 256))
        return 0;
    switch (mode) {
#define CASE(M) \
    case M: return OpacityLoop<V, M>(dst, src, opacity, full, truncate, pixels);
        KOTAVE_BLEND_VECTOR_MODES(CASE)
#undef CASE
    }
    return 0;
}

template <class V>
static size_t SrcAlpha(int mode, int full, uint8_t *dst, const uint8_t *src, int32_t opacity, size_t pixels)
{
    if (!full && (opacity < 0 || opacity > 255))
        return 0;
    switch (mode) {
#define CASE(M) \
    case M: return SrcAlphaLoop<V, M>(dst, src, opacity, full, pixels);
        KOTAVE_BLEND_VECTOR_MODES(CASE)
#undef CASE
    }
    return 0;
}

template <class V>
static size_t Mask(int mode, uint8_t *dst, const uint8_t *src, const uint8_t *mask, size_t pixels)
{
    switch (mode) {
#define CASE(M) \
    case M: return MaskLoop<V, M>(dst, src, mask, pixels);
        KOTAVE_BLEND_VECTOR_MODES(CASE)
#undef CASE
    }
    return 0;
}

#undef KOTAVE_BLEND_VECTOR_MODES

}  // namespace blend_vector
