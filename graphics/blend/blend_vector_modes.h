// The vector blend rows, written once over a lane-operations type V and
// compiled twice: with V = SSE2 lanes (graphics/blend/blend_rows_sse2.cpp) and with
// V = AVX2 lanes (graphics/blend/blend_rows_avx2.cpp). A register holds
// V::kPixels pixels; the colour arithmetic runs on 16-bit lanes, each
// register split into its even bytes (B, R) and its odd bytes (G, A), so that
// the split costs a mask and a shift, the pixel's alpha is already the high
// half of its odd 32-bit lane, and the result joins with a byte add.
//
// Every mode's per-channel result T(s, d) is computed arithmetically and
// equals its 256 x 256 table byte for byte (the exhaustive test checks all
// 65,536 pairs): products by 1/255 through one high multiply, the dividing
// modes through one single-precision division of exact operands (whole
// numbers below 2^24, or half of one), whose truncation is the integer
// quotient, and SoftLight through the closed forms below.
//
// Only this header's includers see it, and every function here is static or
// a template of V, so the two instruction sets never share a definition.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "graphics/blend/blend_tables.h"

namespace blend_vector {

typedef uint8_t u8;

// The even bytes of each 16-bit lane (B and R), the odd bytes (G and A), and
// the two joined again (each lane 0..255).
template <class V>
static inline typename V::R EvenBytes(typename V::R x)
{
    return V::And(x, V::Set16(0x00FF));
}
template <class V>
static inline typename V::R OddBytes(typename V::R x)
{
    return V::template Srli16<8>(x);
}
template <class V>
static inline typename V::R JoinBytes(typename V::R even, typename V::R odd)
{
    return V::Or(even, V::template Slli16<8>(odd));
}

// x / 255 truncated, for 16-bit lanes holding 0..65535: x * 32897 / 2^23
// exceeds x / 255 by at most 65535 * 127 / (255 * 2^23) < 1 / 255, less than
// the distance from x / 255 to the next whole number.
template <class V>
static inline typename V::R Div255(typename V::R x)
{
    return V::template Srli16<7>(V::Mulhi16u(x, V::Set16(32897)));
}

// A constant that stays a constant in a register: the compiler otherwise
// rewrites a product by it as a chain of shifts and adds, several operations
// where the multiply is one.
template <class V>
static inline typename V::R Opaque(typename V::R v)
{
    __asm__("" : "+x"(v));
    return v;
}

// min(max(v, 0), 255) on 16-bit lanes.
template <class V>
static inline typename V::R ClampByte16(typename V::R v)
{
    return V::Min16(V::Max16(v, V::Zero()), V::Set16(255));
}

// The per-channel result on 16-bit lanes of s and d (0..255 each), for the
// modes worked neither on bytes nor by division.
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
    } else {
        static_assert(M == BLEND_NORMAL, "mode has another form");
        return s;
    }
}

// Modes whose result is worked on whole bytes, a register at a time.
template <int M>
constexpr bool IsByteMode()
{
    return M == BLEND_ADD || M == BLEND_SUBTRACT || M == BLEND_DIFFERENCE || M == BLEND_LINEAR_BURN ||
        M == BLEND_LIGHTEN || M == BLEND_DARKEN || M == BLEND_LINEAR_LIGHT || M == BLEND_PIN_LIGHT;
}

// Byte modes whose result never lies below d (1) or never above it (-1): their
// distance from d is itself a byte, so the weighting needs no split of d.
template <int M>
constexpr int ByteModeSide()
{
    return M == BLEND_ADD || M == BLEND_LIGHTEN ? 1 : (M == BLEND_DARKEN ? -1 : 0);
}

// |T - d| of a mode with a side.
template <class V, int M>
static inline typename V::R ModeDistance(typename V::R s, typename V::R d)
{
    if constexpr (M == BLEND_ADD)  // min(s + d, 255) - d = min(s, 255 - d)
        return V::Min8u(s, V::Xor(d, V::Set16(-1)));
    else if constexpr (M == BLEND_LIGHTEN)
        return V::Subs8u(s, d);
    else
        return V::Subs8u(d, s);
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
    else if constexpr (M == BLEND_DARKEN)
        return V::Min8u(s, d);
    else if constexpr (M == BLEND_LINEAR_LIGHT) {
        // d + 2 (s - 128) clamped: add s - 128 twice with saturation where s
        // >= 128, else take 128 - s away twice; one of the two is 0.
        typename V::R up = V::Subs8u(s, V::Set16(0x8080)), down = V::Subs8u(V::Set16(0x8080), s);
        return V::Subs8u(V::Subs8u(V::Adds8u(V::Adds8u(d, up), up), down), down);
    } else {
        // PinLight: below 128, min(d, 2s); from 128, max(d, 2s - 255). The
        // first is d from 128 and the second at most 0 below, so T is
        // max(min(d, 2s), 2s - 255), with 2s saturated and 2s - 255 =
        // s - (255 - s) floored at 0.
        return V::Max8u(V::Min8u(d, V::Adds8u(s, s)), V::Subs8u(s, V::Xor(s, V::Set16(-1))));
    }
}

// Modes that divide: min(n / den, 255) for a numerator and a denominator
// made from s and d per lane.
template <int M>
constexpr bool IsDividingMode()
{
    return M == BLEND_DIVIDE || M == BLEND_COLOR_DODGE || M == BLEND_COLOR_BURN || M == BLEND_VIVID_LIGHT;
}

// The numerator (0..65535) and the denominator (0..510) of a dividing mode
// on 16-bit lanes.
template <class V, int M>
static inline void DivisionOf(typename V::R s, typename V::R d, typename V::R &n, typename V::R &den)
{
    typedef typename V::R R;
    if constexpr (M == BLEND_DIVIDE) {
        // min(255, s * 255 / d); d = 0 divides by 1, which gives 0 for s = 0
        // and at least 255 otherwise, as the table has it.
        n = V::Mullo16(s, V::Set16(255));
        den = V::Max16(d, V::Set16(1));
    } else if constexpr (M == BLEND_COLOR_DODGE) {
        n = V::template Slli16<8>(d);
        den = V::Sub16(V::Set16(256), s);
    } else if constexpr (M == BLEND_COLOR_BURN) {
        // 255 - 256 (255 - d) / (s + 1), floored at 0: 255 minus the capped
        // quotient.
        n = V::template Slli16<8>(V::Sub16(V::Set16(255), d));
        den = V::Add16(s, V::Set16(1));
    } else {
        // VividLight. s < 128: 255 * (2s + d - 255) / (2s), floored at 0, so a
        // negative numerator may as well be 0; s >= 128: 255 * d / (510 - 2s),
        // capped at 255. Both numerators are 255 * max(d + min(2s, 255) - 255, 0)
        // and the denominator min(max(2s, 1), 510 - 2s): s = 0 divides 0 by 1,
        // and s = 255 divides by 0, whose quotient (infinite, or not a number
        // for 0 / 0) the cap turns into 255.
        R twice = V::Add16(s, s);
        R x = V::Subs16u(V::Add16(d, V::Min16(twice, V::Set16(255))), V::Set16(255));
        n = V::Mullo16(x, V::Set16(255));
        den = V::Min16(V::Max16(twice, V::Set16(1)), V::Sub16(V::Set16(510), twice));
    }
}

// min(n / den, 255) truncated, on 32-bit lanes of n (0..65535) and den
// (0..510). n is exact in single precision and so is the one rounding of the
// quotient: for integers below 2^24 a quotient that is not whole lies at
// least 1 / den away from the next whole number, farther than the rounding
// can move it, so the truncation is the integer quotient. The minimum returns
// its second operand for a quotient that is not a number.
template <class V>
static inline typename V::R Quotient32(typename V::R n, typename V::R den)
{
    typename V::F q = V::DivF(V::ToFloat(n), V::ToFloat(den));
    return V::TruncToInt(V::MinF(q, V::SetF(255.0f)));
}

// The capped quotients of both halves; each 32-bit lane holds two 16-bit
// lanes, worked one after the other. With ColourOnly the alpha lanes (the
// high halves of the odd 32-bit lanes) are left 0.
template <class V, bool ColourOnly>
static inline void Quotients(typename V::R ne, typename V::R no, typename V::R dene, typename V::R deno,
                             typename V::R &te, typename V::R &to)
{
    typedef typename V::R R;
    R low = V::Set32(0xFFFF);
    te = V::Or(
        Quotient32<V>(V::And(ne, low), V::And(dene, low)),
        V::template Slli32<16>(Quotient32<V>(V::template Srli32<16>(ne), V::template Srli32<16>(dene))));
    to = Quotient32<V>(V::And(no, low), V::And(deno, low));
    if constexpr (!ColourOnly)
        to = V::Or(
            to,
            V::template Slli32<16>(Quotient32<V>(V::template Srli32<16>(no), V::template Srli32<16>(deno))));
}

// ColorDodge and ColorBurn for a set with byte shuffles: each channel goes
// straight from the pixels into 32-bit lanes, its denominator's byte at
// place k of the lane (k = 0 for B and A, which a shift brings down, 1 for
// G and R) and its numerator's (d, or 255 - d) one place up, 256 times as
// much; the denominator is then taken from 256 << 8k or has 1 << 8k added. Scaled by
// 2^8k, both stay exact in single precision and give the same quotient (at
// most 65,280). The quotients join as the even and odd halves, and one
// unsigned 16-bit minimum caps them (Dodge), or 255 minus them floored at 0
// is T (Burn).
alignas(16) constexpr u8 kNumeratorUp[4][16] = {
    {0x80, 0, 0x80, 0x80, 0x80, 4, 0x80, 0x80, 0x80, 8, 0x80, 0x80, 0x80, 12, 0x80, 0x80},
    {0x80, 0x80, 1, 0x80, 0x80, 0x80, 5, 0x80, 0x80, 0x80, 9, 0x80, 0x80, 0x80, 13, 0x80},
    {0x80, 0x80, 2, 0x80, 0x80, 0x80, 6, 0x80, 0x80, 0x80, 10, 0x80, 0x80, 0x80, 14, 0x80},
    {0x80, 3, 0x80, 0x80, 0x80, 7, 0x80, 0x80, 0x80, 11, 0x80, 0x80, 0x80, 15, 0x80, 0x80},
};
alignas(16) constexpr u8 kRedDown[16] = {0x80, 2,  0x80, 0x80, 0x80, 6,  0x80, 0x80,
                                         0x80, 10, 0x80, 0x80, 0x80, 14, 0x80, 0x80};

template <class V, int M, int C>
static inline typename V::R DodgeBurnChannel(typename V::R s, typename V::R n)
{
    typedef typename V::R R;
    const int k = C == 0 || C == 3 ? 0 : 1;
    R num = V::Shuffle8(n, V::LoadTable16(kNumeratorUp[C]));
    R byte = C == 2 ? V::Shuffle8(s, V::LoadTable16(kRedDown))
                    : (C == 3 ? V::template Srli32<24>(s) : V::And(s, V::Set32(0xFF << (8 * k))));
    R den = M == BLEND_COLOR_DODGE ? V::Sub32(V::Set32(256 << (8 * k)), byte)
                                   : V::Add32(byte, V::Set32(1 << (8 * k)));
    return V::TruncToInt(V::DivF(V::ToFloat(num), V::ToFloat(den)));
}

// Bytes 0 and 1 of each 32-bit lane go into floats without a mask or a
// conversion: one byte blend sets byte C into the mantissa of 2^23 (whose
// bits 0..22 are 0; bit 23 is the exponent's, so byte 2 cannot), giving the
// float 2^23 + b 2^8C exactly.
constexpr float kTwo23 = 8388608.0f;

template <class V, int C>
static inline typename V::F MantissaByte(typename V::R x)
{
    static_assert(C == 0 || C == 1, "byte 2 reaches the exponent");
    return V::AsFloat(V::Blend8(V::Set32(0xFF << (8 * C)), x, V::Set32(0x4B000000)));
}

// Divide and VividLight for a set with byte shuffles: both quotients are 255
// times a byte over a byte, capped at 255, those bytes worked on whole
// registers first:
//   Divide: s over max(d, 1), s capped at that denominator, where the
//   quotient reaches 255 (one byte minimum for the register in place of a
//   minimum per quotient);
//   VividLight: x over 2m, where x = max(2s + d - 255, 0) (which is d from
//   s = 128 on, 2s being saturated there) and m = min(max(s, 1), 255 - s),
//   so that 2m is 2s below 128 (1 for s = 0, whose x is 0) and 510 - 2s
//   from 128; the 2 goes into the numerator's factor (127.5 x / m).
// Each channel's two bytes stay where they are: numerator and denominator
// are both 2^8C times the channel's bytes (C = 0, 1, 2 for B, G, R), whose
// quotient is theirs, and 255 times a byte has 16 significant bits, exact
// in single precision at any power of two. The denominators are masked
// out of the pixels' 32-bit lanes; the numerators of B and G come from the
// mantissa bytes, whose 2^23 the multiply-add by the factor takes away, and
// R's is masked (A's, C = 3, shifted down). The quotients of R and A are
// taken 2^16 times as large (the factor's power of two changes no
// rounding), so that the whole part is the high half of the truncation and
// one 16-bit blend joins R's to B's, A's to G's.
template <class V, int C>
static inline typename V::R ChannelBytes(typename V::R x)
{
    // A (C = 3) shifted down: masked in place it would read as negative.
    if constexpr (C == 3)
        return V::template Srli32<24>(x);
    else
        return V::And(x, V::Set32(0xFF << (8 * C)));
}

// The quotient of channel C; at most 255 for Divide. VividLight's reaches
// past 255 from s = 128 on, and is infinite or not a number for s = 255 (m
// = 0): the minimum, which returns its second operand for a quotient that
// is not a number, takes every one of them to 255, as the table has it.
template <class V, int M, int C>
static inline typename V::R ByteQuotient(typename V::R num, typename V::R den)
{
    typedef typename V::F F;
    const float scale = C >= 2 ? 65536.0f : 1.0f;
    const float factor = (M == BLEND_VIVID_LIGHT ? 127.5f : 255.0f) * scale;
    F n;
    if constexpr (C < 2)
        n = V::MulAddF(MantissaByte<V, C>(num), V::SetF(factor), V::SetF(-factor * kTwo23));
    else
        n = V::MulF(V::ToFloat(ChannelBytes<V, C>(num)), V::SetF(factor));
    F q = V::DivF(n, V::ToFloat(ChannelBytes<V, C>(den)));
    if constexpr (M == BLEND_VIVID_LIGHT)
        q = V::MinF(q, V::SetF(255.0f * scale));
    return V::TruncToInt(q);
}

// With ColourOnly the alpha lanes are left 0; else they hold alpha's T too.
template <class V, int M, bool ColourOnly>
static inline void ByteQuotientT(typename V::R s, typename V::R d, typename V::R &te, typename V::R &to)
{
    typedef typename V::R R;
    R num, den;
    if constexpr (M == BLEND_DIVIDE) {
        den = V::Max8u(d, V::Set16(0x0101));
        num = V::Min8u(s, den);
    } else {
        num = V::Subs8u(V::Adds8u(s, s), V::Xor(d, V::Set16(-1)));
        den = V::Min8u(V::Max8u(s, V::Set16(0x0101)), V::Xor(s, V::Set16(-1)));
    }
    te = V::template Blend16<0xAA>(ByteQuotient<V, M, 0>(num, den), ByteQuotient<V, M, 2>(num, den));
    to = ByteQuotient<V, M, 1>(num, den);
    if constexpr (!ColourOnly)
        to = V::template Blend16<0xAA>(to, ByteQuotient<V, M, 3>(num, den));
}

// With ColourOnly the alpha lanes are left 0; else they hold alpha's T too.
template <class V, int M, bool ColourOnly>
static inline void DodgeBurnT(typename V::R s, typename V::R d, typename V::R &te, typename V::R &to)
{
    typedef typename V::R R;
    R n = M == BLEND_COLOR_DODGE ? d : V::Xor(d, V::Set16(-1));
    te = V::Or(DodgeBurnChannel<V, M, 0>(s, n), V::template Slli32<16>(DodgeBurnChannel<V, M, 2>(s, n)));
    to = DodgeBurnChannel<V, M, 1>(s, n);
    if constexpr (!ColourOnly)
        to = V::Or(to, V::template Slli32<16>(DodgeBurnChannel<V, M, 3>(s, n)));
    if constexpr (M == BLEND_COLOR_DODGE) {
        te = V::Min16u(te, V::Set16(255));
        to = V::Min16u(to, V::Set16(255));
    } else {
        te = V::Subs16u(V::Set16(255), te);
        to = V::Subs16u(V::Set16(255), to);
    }
}

// SoftLight, with u = s - 128:
//   s < 128:            d + ((u * k1(d)) >> 15)
//   s >= 128, d <= 32:  d + ((u * k2(d)) >> 15)
//   s >= 128, d > 32:   d + ((u * k1(d)) >> 16)
// k1(d) = 16384 - c with c in 1..16, and u * c moves the quotient by less
// than its distance to the next whole number, so the first form is
// floor(u / 2), a shift, and (2u * 8191) >> 16 = floor(u / 4 - u / 32768)
// the third. k2(d) = 4096 + 152d - e(d), and the 33 corrections e(d)
// (0..239) are ((32d^2 * (A + Bd) >> 16) + C) >> 6 for d = 0..32, with the
// constants below (the compiler checks each; any value serves above 32). The
// upper forms are then d + ((2u * k) >> 16), a mulhi.
constexpr int kSoftLightA = 29748, kSoftLightB = 25, kSoftLightC = 62;

constexpr int SoftLightCorrection(int d)
{
    return ((((32 * d * d) * (kSoftLightA + kSoftLightB * d)) >> 16) + kSoftLightC) >> 6;
}

constexpr bool SoftLightCorrectionsHold()
{
    for (int d = 0; d <= 32; d++)
        if (4096 + 152 * d - SoftLightCorrection(d) != SoftLightK2(d))
            return false;
    return true;
}
static_assert(SoftLightCorrectionsHold(), "SoftLight's corrections differ from k2");

template <class V>
static inline typename V::R SoftLightHalf(typename V::R s, typename V::R d)
{
    typedef typename V::R R;
    R square = V::template Slli16<5>(V::Mullo16(d, d));
    R e =
        V::Mulhi16u(square, V::Add16(V::Mullo16(d, Opaque<V>(V::Set16(kSoftLightB))), V::Set16(kSoftLightA)));
    e = V::template Srli16<6>(V::Add16(e, V::Set16(kSoftLightC)));
    R k2 = V::Sub16(V::Add16(V::Mullo16(d, Opaque<V>(V::Set16(152))), V::Set16(4096)), e);
    // 8191 above 32.
    R upperK = V::Select(V::CmpGt16(d, V::Set16(32)), V::Set16(8191), k2);
    // Below 128, (2u * 16383) >> 16 is floor(u / 2) = 2u >> 2 (u * c moves the
    // quotient by less than its distance to the next whole number). Every
    // upper k lies below 16384 (at most 8,960), so its product is the larger
    // of the two for u < 0 and the smaller for u >= 0: the minimum takes the
    // right form on either side.
    R u2 = V::Sub16(V::Add16(s, s), V::Set16(256));
    R delta = V::Min16(V::template Srai16<2>(u2), V::Mulhi16(u2, upperK));
    return ClampByte16<V>(V::Add16(d, delta));
}

// SoftLight on whole bytes, for a set with byte shuffles (V::kShuffles). With
// u = s - 128 floored at 0 and b = ceil((128 - s) / 2) floored at 0 (one of
// the two is 0):
//   T = min(d + ((u * K(d)) >> 16), 255) - b, floored at 0,
// where K(d) is 2 k2(d) for d <= 32 and 2 * 8191 above (the upper forms of
// SoftLightHalf), and the lower form d + floor(u / 2) is d - b. K comes
// from a table of 34 entries by min(d, 33), its low and high bytes each
// read 16 entries at a time by byte shuffles.
constexpr int SoftLightK(int d) { return d <= 32 ? 2 * SoftLightK2(d) : 2 * 8191; }

constexpr bool SoftLightKHolds()
{
    for (int d = 0; d < 256; d++)
        for (int u = 0; u < 128; u++) {
            int want = d <= 32 ? (u * SoftLightK2(d)) >> 15 : (u * SoftLightK1(d)) >> 16;
            if ((u * SoftLightK(d)) >> 16 != want)
                return false;
        }
    return true;
}
static_assert(SoftLightKHolds(), "SoftLight's K differs from k1 and k2");

struct SoftLightKBytes {
    u8 low[48], high[48];
};

constexpr SoftLightKBytes MakeSoftLightKBytes()
{
    SoftLightKBytes t{};
    for (int i = 0; i <= 33; i++) {
        t.low[i] = (u8)(SoftLightK(i) & 0xFF);
        t.high[i] = (u8)(SoftLightK(i) >> 8);
    }
    return t;
}
constexpr SoftLightKBytes kSoftLightKBytes = MakeSoftLightKBytes();

// One byte of K per byte of i = min(d, 33): entries 0..15, 16..31 and
// 32..33, chosen by bits 4 and 5 of i moved up to each byte's top bit.
template <class V>
static inline typename V::R SoftLightKByte(const u8 *table, typename V::R i, typename V::R bit4,
                                           typename V::R bit5)
{
    typedef typename V::R R;
    R r = V::Shuffle8(V::LoadTable16(table), i);
    r = V::Blend8(bit4, V::Shuffle8(V::LoadTable16(table + 16), i), r);
    return V::Blend8(bit5, V::Shuffle8(V::LoadTable16(table + 32), i), r);
}

// With ColourOnly, u and b are 0 on the alpha byte (s read as 255 for u and
// as 0 for b), so that T is d there and the weighting has no alpha to keep
// out. Always inlined: as a call, its constants and tables are loaded again
// for every register, and the rows that use it ran at two thirds the rate.
template <class V, bool ColourOnly>
__attribute__((always_inline)) static inline typename V::R SoftLightBytes(typename V::R s, typename V::R d)
{
    typedef typename V::R R;
    R b = V::Avg8u(V::Subs8u(ColourOnly ? V::Set32(0x00808080) : V::Set16(0x8080), s), V::Zero());
    R u = V::Subs8u(s, ColourOnly ? V::Set32((int)0xFF808080) : V::Set16(0x8080));
    R i = V::Min8u(d, V::Set16(0x2121));
    R bit4 = V::template Slli16<3>(i), bit5 = V::template Slli16<2>(i);
    R low = SoftLightKByte<V>(kSoftLightKBytes.low, i, bit4, bit5);
    R high = SoftLightKByte<V>(kSoftLightKBytes.high, i, bit4, bit5);
    R kLo = V::UnpackLo8(low, high), kHi = V::UnpackHi8(low, high);
    R uLo = V::UnpackLo8(u, V::Zero()), uHi = V::UnpackHi8(u, V::Zero());
    R up = V::PackUs16(V::Mulhi16u(uLo, kLo), V::Mulhi16u(uHi, kHi));
    return V::Subs8u(V::Adds8u(d, up), b);
}

// Modes whose T a set that reads tables (V::kReadsTables) takes from the
// mode's table by scalar loads instead of working it out: SoftLight's
// corrections and VividLight's two divisions cost more vector work than the
// loads do on the integer side, beside the vector work of the weighting.
template <int M>
constexpr bool IsTableReadMode()
{
    return M == BLEND_SOFT_LIGHT || M == BLEND_VIVID_LIGHT;
}

template <int M>
static inline const u8 *ModeTable()
{
    return M == BLEND_SOFT_LIGHT ? gBlendTables.softLight : gBlendTables.vividLight;
}

// A register's pixels as halves: the even and odd bytes of s and d.
template <class V>
struct Halves {
    typename V::R s, d, se, so, de, dO;
};

template <class V>
static inline Halves<V> Split(typename V::R s, typename V::R d)
{
    return {s, d, EvenBytes<V>(s), OddBytes<V>(s), EvenBytes<V>(d), OddBytes<V>(d)};
}

// T for one register of pixels as its even and odd halves. With ColourOnly
// the alpha lanes of a divided mode are left 0 (their weight is
// 0).
template <class V, int M, bool ColourOnly>
static inline void ModeT(const Halves<V> &h, typename V::R &te, typename V::R &to)
{
    typedef typename V::R R;
    if constexpr (IsByteMode<M>()) {
        R t = ModeBytes<V, M>(h.s, h.d);
        te = EvenBytes<V>(t);
        to = OddBytes<V>(t);
    } else if constexpr (V::kReadsTables && IsTableReadMode<M>()) {
        V::template ReadTable<ColourOnly>(h.s, h.d, ModeTable<M>(), te, to);
    } else if constexpr (V::kShuffles && (M == BLEND_COLOR_DODGE || M == BLEND_COLOR_BURN)) {
        DodgeBurnT<V, M, ColourOnly>(h.s, h.d, te, to);
    } else if constexpr (V::kShuffles && (M == BLEND_DIVIDE || M == BLEND_VIVID_LIGHT)) {
        ByteQuotientT<V, M, ColourOnly>(h.s, h.d, te, to);
    } else if constexpr (IsDividingMode<M>()) {
        R ne, dene, no, deno;
        DivisionOf<V, M>(h.se, h.de, ne, dene);
        DivisionOf<V, M>(h.so, h.dO, no, deno);
        Quotients<V, ColourOnly>(ne, no, dene, deno, te, to);
        if constexpr (M == BLEND_COLOR_BURN) {
            te = V::Sub16(V::Set16(255), te);
            to = V::Sub16(V::Set16(255), to);
        }
    } else if constexpr (M == BLEND_OVERLAY || M == BLEND_HARD_LIGHT) {
        // Overlay splits on d, HardLight on s, with the roles exchanged. With
        // k = min(2 key, 512 - 2 key, 255) both halves are P = other * k / 255,
        // the upper adding 2 key - 257; at key = 128, k = 255 and P = other.
        // k and the addend are worked on whole bytes, before the split: 2 key
        // saturated, 512 - 2 key = 2 (256 - key) saturated (key 0 gives 0
        // either way), and 2 (key - 128) - 1 floored at 0.
        R key = M == BLEND_OVERLAY ? h.d : h.s;
        R k = V::Min8u(V::Adds8u(key, key), V::Adds8u(V::Sub8(V::Zero(), key), V::Sub8(V::Zero(), key)));
        R y = V::Subs8u(key, V::Set16(0x8080));
        R up = V::Subs8u(V::Adds8u(y, y), V::Set16(0x0101));
        R oe = M == BLEND_OVERLAY ? h.se : h.de, oo = M == BLEND_OVERLAY ? h.so : h.dO;
        te = V::Add16(Div255<V>(V::Mullo16(oe, EvenBytes<V>(k))), EvenBytes<V>(up));
        to = V::Add16(Div255<V>(V::Mullo16(oo, OddBytes<V>(k))), OddBytes<V>(up));
    } else if constexpr (M == BLEND_SOFT_LIGHT && V::kShuffles) {
        R t = SoftLightBytes<V, ColourOnly>(h.s, h.d);
        te = EvenBytes<V>(t);
        to = OddBytes<V>(t);
    } else if constexpr (M == BLEND_SOFT_LIGHT) {
        te = SoftLightHalf<V>(h.se, h.de);
        to = SoftLightHalf<V>(h.so, h.dO);
    } else {
        te = ModeHalf<V, M>(h.se, h.de);
        to = ModeHalf<V, M>(h.so, h.dO);
    }
}

// The whole register's T bytes; with ColourOnly its alpha bytes are not T's.
template <class V, int M, bool ColourOnly>
static inline typename V::R ModeFull(typename V::R s, typename V::R d)
{
    if constexpr (IsByteMode<M>()) {
        return ModeBytes<V, M>(s, d);
    } else if constexpr (M == BLEND_SOFT_LIGHT && V::kShuffles) {
        return SoftLightBytes<V, ColourOnly>(s, d);
    } else {
        typename V::R te, to;
        ModeT<V, M, ColourOnly>(Split<V>(s, d), te, to);
        return JoinBytes<V>(te, to);
    }
}

// d + floor((t - d) * w / 256) on every byte, for w in 0..256 on the lanes of
// we and wo. Bits 8..15 of the 16-bit product are that floor modulo 256 (the
// product's own sign and size do not matter), and the byte add gives the
// exact sum, which lies between d and t. With ColourOnly the alpha byte
// stays d's whatever its lane of xo and wo hold.
template <class V, bool ColourOnly>
static inline typename V::R AddWeighted(typename V::R d, typename V::R xe, typename V::R xo, typename V::R we,
                                        typename V::R wo)
{
    typename V::R e = V::template Srli16<8>(V::Mullo16(xe, we));
    // With byte blends, G's byte goes in by one blend in place of a mask
    // and an OR; A's byte is e's, the high byte of a lane shifted down: 0.
    if constexpr (V::kShuffles && ColourOnly)
        return V::Add8(d, V::Blend8(V::Set32(0xFF00), V::Mullo16(xo, wo), e));
    typename V::R o = V::And(V::Mullo16(xo, wo), ColourOnly ? V::Set32(0xFF00) : V::Set16(-256));
    return V::Add8(d, V::Or(e, o));
}

// Overlay's T - d on the even and odd halves. T is P + up with P = s * k /
// 255 (k and up as ModeT has them), and c = d - up is 0..128 (d up to 128, 257 - d
// above), a byte: T - d = P - c, one subtraction a half in place of adding
// up and taking d away. With n = 256 - d as a byte (0 for d = 0), k is
// 2 min(d, n) saturated and c is min(d, n + 1) saturated.
template <class V>
static inline void OverlayDistance(const Halves<V> &h, typename V::R &xe, typename V::R &xo)
{
    typedef typename V::R R;
    R n = V::Sub8(V::Zero(), h.d), m = V::Min8u(h.d, n);
    R k = V::Adds8u(m, m);
    R c = V::Min8u(h.d, V::Adds8u(n, V::Set16(0x0101)));
    xe = V::Sub16(Div255<V>(V::Mullo16(h.se, EvenBytes<V>(k))), EvenBytes<V>(c));
    xo = V::Sub16(Div255<V>(V::Mullo16(h.so, OddBytes<V>(k))), OddBytes<V>(c));
}

// HardLight's T - d on the even and odd halves: P + up - d with P = d * k /
// 255, k = 2 min(s, n) saturated for n = 256 - s as a byte, as Overlay's
// (three byte operations in place of four).
template <class V>
static inline void HardLightDistance(const Halves<V> &h, typename V::R &xe, typename V::R &xo)
{
    typedef typename V::R R;
    R m = V::Min8u(h.s, V::Sub8(V::Zero(), h.s));
    R k = V::Adds8u(m, m);
    R y = V::Subs8u(h.s, V::Set16(0x8080));
    R up = V::Subs8u(V::Adds8u(y, y), V::Set16(0x0101));
    xe = V::Sub16(V::Add16(Div255<V>(V::Mullo16(h.de, EvenBytes<V>(k))), EvenBytes<V>(up)), h.de);
    xo = V::Sub16(V::Add16(Div255<V>(V::Mullo16(h.dO, OddBytes<V>(k))), OddBytes<V>(up)), h.dO);
}

// The weighted result of a register: d + floor((T - d) * w / 256) on every
// byte. A mode with a side weighs its distance from d, negated with the
// weights where T lies below d; Overlay and HardLight work T - d out
// directly, in fewer operations than T and then the difference.
template <class V, int M, bool ColourOnly>
static inline typename V::R Weigh(const Halves<V> &h, typename V::R we, typename V::R wo)
{
    typedef typename V::R R;
    if constexpr (ByteModeSide<M>() != 0) {
        R u = ModeDistance<V, M>(h.s, h.d);
        if constexpr (ByteModeSide<M>() < 0) {
            we = V::Sub16(V::Zero(), we);
            wo = V::Sub16(V::Zero(), wo);
        }
        return AddWeighted<V, ColourOnly>(h.d, EvenBytes<V>(u), OddBytes<V>(u), we, wo);
    } else if constexpr (M == BLEND_OVERLAY || M == BLEND_HARD_LIGHT) {
        R xe, xo;
        if constexpr (M == BLEND_OVERLAY)
            OverlayDistance<V>(h, xe, xo);
        else
            HardLightDistance<V>(h, xe, xo);
        return AddWeighted<V, ColourOnly>(h.d, xe, xo, we, wo);
    } else {
        R te, to;
        ModeT<V, M, ColourOnly>(h, te, to);
        return AddWeighted<V, ColourOnly>(h.d, V::Sub16(te, h.de), V::Sub16(to, h.dO), we, wo);
    }
}

// Per-pixel weights on 32-bit lanes (each below 2^16) as the weights of the
// even halves (on both 16-bit lanes: B and R) and of the odd halves (on the
// low 16-bit lane only: G, and 0 on alpha, which so stays as it is).
template <class V>
static inline void SpreadWeights(typename V::R w32, typename V::R &we, typename V::R &wo)
{
    we = V::Or(w32, V::template Slli32<16>(w32));
    wo = w32;
}

// ---------------------------------------------------------------------------
// Row loops: each does whole registers and returns the pixels it did.

// Compositor 0 below full opacity: the weight w (1..255) is one constant for
// the row, on every 16-bit lane of w and, as w << 8, of wUp.

// The low byte of each 16-bit lane of e and the high byte of each of o.
template <class V>
static inline typename V::R JoinLowHigh(typename V::R e, typename V::R o)
{
    if constexpr (V::kShuffles)
        return V::Blend8(V::Set16(-256), o, e);
    else
        return V::Or(V::And(e, V::Set16(0x00FF)), V::And(o, V::Set16(-256)));
}

// d + floor((t - d) * w / 256) on every byte, from the differences x of the
// even and odd halves (-255..255). The unsigned high product of x (read as
// x + 2^16 where negative) and w << 8 is floor(x * w / 256), plus w << 8
// for a negative x, which leaves the low byte alone: the even byte comes
// out in place, without a shift. The low product of the odd half holds that
// floor modulo 256 in its high byte.
template <class V>
static inline typename V::R AddWeightedConst(typename V::R d, typename V::R xe, typename V::R xo,
                                             typename V::R w, typename V::R wUp)
{
    return V::Add8(d, JoinLowHigh<V>(V::Mulhi16u(xe, wUp), V::Mullo16(xo, w)));
}

// The same for a mode with T within 128 of d, on whole bytes, and w in
// 0..255: x = t - d is a signed byte where it stands, and one multiply-add
// by the byte pairs (w, 0) (we) or (0, w) (wo) on every 16-bit lane gives
// x * w of the lane's even or odd byte, whose high byte is the floor modulo
// 256. (Shifting x's bytes into place for 16-bit multiplies took two more
// operations.)
template <class V>
static inline typename V::R AddWeightedNear(typename V::R d, typename V::R t, typename V::R we,
                                            typename V::R wo)
{
    typename V::R x = V::Sub8(t, d);
    typename V::R e = V::template Srli16<8>(V::MaddUbs(we, x));
    return V::Add8(d, V::Blend8(V::Set16(-256), V::MaddUbs(wo, x), e));
}

// floor(u * w / 256) on every byte u. The even bytes' high products are
// below 255 and the odd bytes', taken from the top of the lane, are u * w,
// whose high byte is the floor.
template <class V>
static inline typename V::R ScaleBytes(typename V::R u, typename V::R wUp)
{
    typename V::R e = V::Mulhi16u(V::And(u, V::Set16(0x00FF)), wUp);
    typename V::R o = V::Mulhi16u(V::And(u, V::Set16(-256)), wUp);
    return JoinLowHigh<V>(e, o);
}

// d + trunc((t - d) * w / 256) on every byte: the floor of |t - d| * w / 256
// (at most |t - d|) added where t lies above d and taken away where below;
// the minimum with each side's distance keeps it to its side.
template <class V>
static inline typename V::R AddWeightedTrunc(typename V::R d, typename V::R t, typename V::R wUp)
{
    typename V::R up = V::Subs8u(t, d), down = V::Subs8u(d, t);
    typename V::R f = ScaleBytes<V>(V::Or(up, down), wUp);
    return V::Sub8(V::Add8(d, V::Min8u(f, up)), V::Min8u(f, down));
}

template <class V, int M, bool Truncate>
static inline typename V::R FadeRegister(typename V::R s, typename V::R d, typename V::R w, typename V::R wUp)
{
    typedef typename V::R R;
    if constexpr (Truncate) {
        return AddWeightedTrunc<V>(d, ModeFull<V, M, false>(s, d), wUp);
    } else if constexpr (ByteModeSide<M>() != 0) {
        return Weigh<V, M, false>(Split<V>(s, d), w, w);
    } else if constexpr (M == BLEND_SOFT_LIGHT && V::kShuffles) {
        // T - d is -64..66, and T comes as whole bytes; w is 1..255, and
        // wUp = w << 8 is the pair (0, w).
        // SoftLightBytes itself, which is always inlined: ModeFull, as a call
        // (which a larger unit gets), reloads its constants every register.
        return AddWeightedNear<V>(d, SoftLightBytes<V, false>(s, d), w, wUp);
    } else if constexpr (M == BLEND_OVERLAY) {
        R xe, xo;
        OverlayDistance<V>(Split<V>(s, d), xe, xo);
        return AddWeightedConst<V>(d, xe, xo, w, wUp);
    } else if constexpr (M == BLEND_HARD_LIGHT) {
        R xe, xo;
        HardLightDistance<V>(Split<V>(s, d), xe, xo);
        return AddWeightedConst<V>(d, xe, xo, w, wUp);
    } else {
        Halves<V> h = Split<V>(s, d);
        R te, to;
        ModeT<V, M, false>(h, te, to);
        return AddWeightedConst<V>(d, V::Sub16(te, h.de), V::Sub16(to, h.dO), w, wUp);
    }
}

// A dividing mode's register whose source and destination alphas are all
// 255: T is 255 on the alpha byte in all four modes, so alpha stays 255 and
// only the colour bytes take a division. wColour is w on the colour lanes
// of the odd half and 0 on alpha's, whose T is not worked out.
template <class V, int M>
static inline typename V::R FadeOpaqueRegister(typename V::R s, typename V::R d, typename V::R wColour,
                                               typename V::R wUp)
{
    typedef typename V::R R;
    Halves<V> h = Split<V>(s, d);
    R te, to;
    ModeT<V, M, true>(h, te, to);
    return AddWeightedConst<V>(d, V::Sub16(te, h.de), V::Sub16(to, h.dO), wColour, wUp);
}

// Whether every alpha byte of the register is 255.
template <class V>
static inline bool AlphasAllSet(typename V::R x)
{
    alignas(32) u8 bytes[V::kPixels * 4];
    V::Store(bytes, x);
    uint64_t all = ~0ull;
    for (size_t k = 0; k < V::kPixels / 2; k++) {
        uint64_t v;
        memcpy(&v, bytes + k * 8, 8);
        all &= v;
    }
    const uint64_t alphas = 0xFF000000FF000000ull;
    return (all & alphas) == alphas;
}

// A dividing mode's register at full opacity whose source and destination
// alphas are all 255: T's colour bytes, and alpha 255.
template <class V, int M>
static inline typename V::R FullOpaqueRegister(typename V::R s, typename V::R d)
{
    return V::Or(ModeFull<V, M, true>(s, d), V::Set32((int)0xFF000000));
}

// A dividing mode's blend of a layer without alpha over an opaque frame, at
// full opacity (Full) or a fade, spares the alpha division (a quarter of
// them) for as long as both alphas stay 255: they are tested a run of
// registers at a time, the run's bytes then read again from the first level
// of the cache.
template <class V, int M, bool Full>
static void OpaqueRuns(u8 *dst, const u8 *src, int32_t opacity, size_t groups)
{
    typedef typename V::R R;
    const size_t bytes = V::kPixels * 4, kRun = 8;
    R w = V::Set16(opacity), wUp = V::Set16(opacity << 8), wColour = V::Set32(opacity);
    for (size_t g = 0; g < groups; g += kRun) {
        size_t end = groups - g < kRun ? groups : g + kRun;
        R both = V::Set32(-1);
        for (size_t k = g; k < end; k++)
            both = V::And(both, V::And(V::Load(src + k * bytes), V::Load(dst + k * bytes)));
        if (AlphasAllSet<V>(both)) {
            for (size_t k = g; k < end; k++) {
                R s = V::Load(src + k * bytes), d = V::Load(dst + k * bytes);
                V::Store(dst + k * bytes,
                         Full ? FullOpaqueRegister<V, M>(s, d)
                              : FadeOpaqueRegister<V, M>(s, d, wColour, wUp));
            }
        } else {
            for (size_t k = g; k < end; k++) {
                R s = V::Load(src + k * bytes), d = V::Load(dst + k * bytes);
                V::Store(dst + k * bytes,
                         Full ? ModeFull<V, M, false>(s, d) : FadeRegister<V, M, false>(s, d, w, wUp));
            }
        }
    }
}

// Whether a dividing mode's row starts opaque: a row whose first register
// has other alphas goes without the runs and their tests, which cost such
// rows 4-9 %.
template <class V, int M>
static inline bool StartsOpaque(const u8 *dst, const u8 *src, size_t groups)
{
    return IsDividingMode<M>() && groups > 0 && AlphasAllSet<V>(V::And(V::Load(src), V::Load(dst)));
}

template <class V, int M, bool Truncate>
static void FadeLoop(u8 *dst, const u8 *src, int32_t opacity, size_t groups)
{
    typedef typename V::R R;
    const size_t bytes = V::kPixels * 4;
    if constexpr (IsDividingMode<M>() && !Truncate) {
        if (StartsOpaque<V, M>(dst, src, groups)) {
            OpaqueRuns<V, M, false>(dst, src, opacity, groups);
            return;
        }
    }
    R w = V::Set16(opacity), wUp = V::Set16(opacity << 8);
    for (size_t g = 0; g < groups; g++)
        V::Store(dst + g * bytes,
                 FadeRegister<V, M, Truncate>(V::Load(src + g * bytes), V::Load(dst + g * bytes), w, wUp));
}

template <class V, int M>
static size_t OpacityLoop(u8 *dst, const u8 *src, int32_t opacity, int full, int truncate, size_t pixels)
{
    const size_t step = V::kPixels, bytes = V::kPixels * 4;
    size_t groups = pixels / step;
    // At 256 both weightings give T; at 0 both leave d.
    if (full || opacity == 256) {
        if constexpr (IsDividingMode<M>()) {
            if (StartsOpaque<V, M>(dst, src, groups)) {
                OpaqueRuns<V, M, true>(dst, src, opacity, groups);
                return groups * step;
            }
        }
        for (size_t g = 0; g < groups; g++)
            V::Store(dst + g * bytes,
                     ModeFull<V, M, false>(V::Load(src + g * bytes), V::Load(dst + g * bytes)));
        return groups * step;
    }
    if (opacity == 0)
        return groups * step;
    if (truncate)
        FadeLoop<V, M, true>(dst, src, opacity, groups);
    else
        FadeLoop<V, M, false>(dst, src, opacity, groups);
    return groups * step;
}

// Modes whose T never lies below d: at weight 1 the pixel stays as it is.
template <int M>
constexpr bool ModeNeverBelow()
{
    return M == BLEND_ADD || M == BLEND_LIGHTEN || M == BLEND_SCREEN || M == BLEND_COLOR_DODGE;
}

// Compositor 1 at full opacity, source alpha 255 (weight 256): T on the
// colour bytes, d's alpha.
template <class V>
static inline typename V::R OpaqueResult(typename V::R d, typename V::R t)
{
    typename V::R alpha = V::Set32((int)0xFF000000);
    return V::Or(V::AndNot(alpha, t), V::And(alpha, d));
}

// Compositor 1 at full opacity, source alpha 0 (weight 1): d + floor((T - d)
// / 256), which is d - 1 where T lies below d and d elsewhere.
template <class V>
static inline typename V::R ClearResult(typename V::R d, typename V::R t)
{
    return V::Sub8(d, V::Min8u(V::Subs8u(d, t), V::Set32(0x00010101)));
}

// The source alphas of a register ANDed and ORed together, read on the
// integer side, which is idle beside the vector work: every alpha is 255
// where the AND has them all set, every alpha 0 where the OR has none.
const uint64_t kAlphaBytes = 0xFF000000FF000000ull;

template <class V>
static inline void SourceAlphas(const u8 *src, uint64_t &all, uint64_t &any)
{
    memcpy(&all, src, 8);
    any = all;
    for (size_t k = 1; k < V::kPixels / 2; k++) {
        uint64_t w;
        memcpy(&w, src + k * 8, 8);
        all &= w;
        any |= w;
    }
}

// Modes whose T lies within 128 of d: SoftLight (T - d is -64..66).
template <int M>
constexpr bool IsNearMode()
{
    return M == BLEND_SOFT_LIGHT;
}

// The pixel's alpha on the low byte of both of its 16-bit lanes.
alignas(16) constexpr u8 kNearAlphas[16] = {3,  0x80, 3,  0x80, 7,  0x80, 7,  0x80,
                                            11, 0x80, 11, 0x80, 15, 0x80, 15, 0x80};

// One register of compositor 1 with per-pixel weights.
template <class V, int M, bool Full>
static inline void SrcAlphaRegister(u8 *dp, const u8 *sp, typename V::R op)
{
    typedef typename V::R R;
    R s = V::Load(sp), d = V::Load(dp);
    if constexpr (IsNearMode<M>() && V::kShuffles) {
        // A mode with T near d, on whole bytes: x = T - d is a signed byte,
        // 0 on alpha (T is d there), and each pixel's weight is on both of
        // its 16-bit lanes.
        // (SoftLight, the one such mode, whose bytes are always inlined.)
        static_assert(M == BLEND_SOFT_LIGHT, "a near mode without its bytes");
        R t = SoftLightBytes<V, true>(s, d);
        R a = V::Shuffle8(s, V::LoadTable16(kNearAlphas));
        if constexpr (Full) {
            // A + 1 reaches 256, past a byte: the even byte moved to the top
            // of its lane times w is floor(x w / 256) (signed high product),
            // and the odd byte shifted down with its sign times w has it in
            // its high byte (|x w| < 2^15). In place of pairs (A, 1) times a
            // shuffled (x, x): two shuffles fewer.
            R x = V::Sub8(t, d), w = V::Add16(a, V::Set16(1));
            R e = V::Mulhi16(V::template Slli16<8>(x), w);
            R o = V::Mullo16(V::template Srai16<8>(x), w);
            V::Store(dp, V::Add8(d, V::Blend8(V::Set16(-256), o, e)));
        } else {
            // ((A + 1) * opacity) >> 8 is at most 255 (the opacity is below
            // 256): a byte, for the multiply-adds of AddWeightedNear. It is
            // the high product by opacity << 8 (below 2^16), in place of a
            // low product and a shift.
            R w = V::Mulhi16u(V::Add16(a, V::Set16(1)), V::template Slli16<8>(op));
            V::Store(dp, AddWeightedNear<V>(d, t, w, V::template Slli16<8>(w)));
        }
        return;
    }
    // w = A + 1 (full) or ((A + 1) * opacity) >> 8; the product stays below
    // 2^16, so a 16-bit multiply is exact.
    R we, wo;
    if constexpr (V::kShuffles) {
        // A on both 16-bit lanes of its pixel in one shuffle; the odd halves
        // take the same weights, the alpha lane's product being dropped.
        we = V::Add16(V::Shuffle8(s, V::LoadTable16(kNearAlphas)), V::Set16(1));
        if constexpr (!Full)
            we = V::template Srli16<8>(V::Mullo16(we, op));
        wo = we;
    } else {
        R w = V::Add32(V::template Srli32<24>(s), V::Set32(1));
        if constexpr (!Full)
            w = V::template Srli32<8>(V::Mullo16(w, op));
        SpreadWeights<V>(w, we, wo);
    }
    V::Store(dp, Weigh<V, M, true>(Split<V>(s, d), we, wo));
}

// One register whose source alphas are all 255 or all 0 (returns 1), which
// needs no per-pixel weights; else 0, and nothing done.
template <class V, int M, bool Full>
static inline int SrcAlphaRun(u8 *dp, const u8 *sp, typename V::R opaqueWe, typename V::R opaqueWo)
{
    typedef typename V::R R;
    uint64_t all, any;
    SourceAlphas<V>(sp, all, any);
    if ((all & kAlphaBytes) == kAlphaBytes) {
        R s = V::Load(sp), d = V::Load(dp);
        if constexpr (Full)
            V::Store(dp, OpaqueResult<V>(d, ModeFull<V, M, true>(s, d)));
        else
            V::Store(dp, Weigh<V, M, true>(Split<V>(s, d), opaqueWe, opaqueWo));
        return 1;
    }
    if ((any & kAlphaBytes) == 0) {
        // Below full opacity the weight of alpha 0 is 0; at full opacity
        // it is 1.
        if constexpr (Full && !ModeNeverBelow<M>()) {
            R s = V::Load(sp), d = V::Load(dp);
            V::Store(dp, ClearResult<V>(d, ModeFull<V, M, true>(s, d)));
        }
        return 1;
    }
    return 0;
}

template <class V, int M, bool Full>
static size_t SrcAlphaLoop(u8 *dst, const u8 *src, int32_t opacity, size_t pixels)
{
    typedef typename V::R R;
    const size_t step = V::kPixels, bytes = V::kPixels * 4;
    size_t groups = pixels / step;
    // On every 16-bit lane, as the weights are.
    R op = V::Set16(opacity);
    if constexpr (!V::kAlphaRuns) {
        for (size_t g = 0; g < groups; g++)
            SrcAlphaRegister<V, M, Full>(dst + g * bytes, src + g * bytes, op);
        return groups * step;
    }
    // Source alpha 255 below full opacity weighs every colour byte by the
    // opacity itself ((255 * o + o) >> 8 = o).
    R opaqueWe, opaqueWo;
    SpreadWeights<V>(op, opaqueWe, opaqueWo);
    // A sprite's opaque inside and clear margin take the registers without
    // per-pixel weights for as long as they last; after a register that
    // needs them, the next 7 go without the test, so that a layer with no
    // such runs pays for one test in 8 registers (a test on every register
    // costs a layer of partial alphas up to a quarter of its rate when
    // the processor is shared).
    const size_t kUntested = 8;
    size_t g = 0;
    while (g < groups) {
        while (g < groups && SrcAlphaRun<V, M, Full>(dst + g * bytes, src + g * bytes, opaqueWe, opaqueWo))
            g++;
        size_t end = groups - g < kUntested ? groups : g + kUntested;
        for (; g < end; g++)
            SrcAlphaRegister<V, M, Full>(dst + g * bytes, src + g * bytes, op);
    }
    return groups * step;
}

// The mask rows read each pixel's weight from gMaskAlphaTable by its mask's
// blue byte, the words loaded into lanes one by one. Through memory (eight
// 32-bit stores, then one wide load, which waits for the stores:
// forwarding cannot join them) the row ran at a third of the rate; as a
// gather, or read from a table of the row's own made first, more slowly
// than this too.
//
// w on both 16-bit lanes of its 32-bit lane, 0 where w <= 1 (the pixel
// stays as it is); over has its lanes set where w > 256, beyond the 16-bit
// weighting.
template <class V>
static inline typename V::R SpreadMaskWeights(typename V::R w, typename V::R &over)
{
    over = V::CmpGt32(w, V::Set32(256));
    w = V::And(w, V::CmpGt32(w, V::Set32(1)));
    return V::Or(w, V::template Slli32<16>(w));
}

// The constants of gMaskAlphaRamp in lanes.
template <class V>
struct MaskRampLanes {
    typename V::R edge, bias, cap, floor, scale;
};

// The weights of the blue bytes b, each on both 16-bit lanes of its pixel
// and 256 times as large, as gMaskAlphaRamp gives them: spread and 0 where
// the table's is 1 or less, as SpreadMaskWeights leaves them. The edge is
// taken 128 times as large (at most 32,640), so that one high multiply
// gives (b * edge) >> 1.
template <class V>
static inline typename V::R MaskRampWeights(typename V::R b, const MaskRampLanes<V> &r)
{
    typedef typename V::R R;
    R x = V::Add16(V::Mulhi16u(b, r.edge), r.bias);
    R c = V::And(V::Min16(x, r.cap), V::CmpGt16(x, r.floor));
    return V::Mulhi16u(c, r.scale);
}

// The blue byte of each pixel at p, times 256, on both 16-bit lanes of its
// pixel.
alignas(16) constexpr u8 kBlueOnBothHalves[16] = {0x80, 0, 0x80, 0, 0x80, 4,  0x80, 4,
                                                  0x80, 8, 0x80, 8, 0x80, 12, 0x80, 12};
template <class V>
static inline typename V::R BlueOnBothHalves(const u8 *p)
{
    if constexpr (V::kShuffles) {
        return V::Shuffle8(V::Load(p), V::LoadTable16(kBlueOnBothHalves));
    } else {
        typename V::R b = V::And(V::template Slli32<8>(V::Load(p)), V::Set32(0xFF00));
        return V::Or(b, V::template Slli32<16>(b));
    }
}

// Whether the row may work its weights out with gMaskAlphaRamp: the builder
// found its table within the lanes' range, and the table still holds what
// the ramp gives for every blue byte (a table written by other means is
// read as it is). The comparison takes all 256 weights, 16-bit lanes packed
// from the table's words in the order PackS32 leaves them; it costs about
// what 8 registers' reads of the table do, so shorter rows read the table.
alignas(32) constexpr int32_t kFirstBlueBytes[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
template <class V>
static inline int MaskRampHolds(MaskRampLanes<V> &r, size_t pixels)
{
    typedef typename V::R R;
    const size_t lanes = V::kPixels * 2;
    const MaskAlphaRamp ramp = gMaskAlphaRamp;
    if (!ramp.exact || pixels < 8 * V::kPixels)
        return 0;
    r.edge = V::Set16(ramp.edge << 7);
    r.bias = V::Set16(ramp.bias);
    r.cap = V::Set16(ramp.cap);
    r.floor = V::Set16(ramp.floor);
    r.scale = V::Set16(ramp.scale);
    const u8 *first = (const u8 *)kFirstBlueBytes;
    R b = V::template Slli16<8>(V::PackS32(V::Load(first), V::Load(first + V::kPixels * 4)));
    R next = V::Set16((int)lanes << 8);
    R differ = V::Zero();
    for (size_t i = 0; i < 256; i += lanes) {
        // Words beyond a 16-bit lane saturate, and so differ from any ramp
        // weight (0..256); those of 1 or less become 0 as the rows take them.
        R t = V::PackS32(V::Load((const u8 *)(gMaskAlphaTable + i)),
                         V::Load((const u8 *)(gMaskAlphaTable + i + V::kPixels)));
        t = V::And(t, V::CmpGt16(t, V::Set16(1)));
        differ = V::Or(differ, V::Xor(t, MaskRampWeights<V>(b, r)));
        b = V::Add16(b, next);
    }
    return V::IsZero(differ);
}

// The classes of a register's mask weights. A rule image's weights are
// spatially coherent: at any moment of a transition most of the picture is
// past the threshold (every weight 256) or not reached (every weight 0),
// and only a band is on the ramp. A register of weights all 0 leaves the
// destination as it is; one of weights all 256 is the mode's plain result
// on the colour bytes (d + (T - d) * 256 / 256 = T), cheaper than the
// weighting.
enum MaskClass { kMaskMixed, kMaskWhole };

// The class of weights w (0..256, on both 16-bit lanes of their pixel) from
// one byte compare: a lane of 0 has both bytes 0, one of 256 its low byte
// only, any other weight its low byte not 0. Returns -1 for all 0.
template <class V>
static inline int ClassOfMaskWeights(typename V::R w)
{
    const uint32_t all = V::kPixels == 8 ? 0xFFFFFFFFu : 0xFFFFu;
    uint32_t zero = V::ZeroBytes(w);
    if (zero == all)
        return -1;
    return zero == (0x55555555u & all) ? kMaskWhole : kMaskMixed;
}

// Calls reg(p, w, c) for whole registers of pixels from p on with their
// weights w (from weights(p, w), which returns 0 to stop there) and the
// class c they are taken as. While registers come whole (every weight 0 or
// every weight 256) each is tested and taken as its class, a register of
// 0s not at all (no load, no store); a mixed register and the kUntested - 1
// after it are taken as mixed without the test, whose form is exact for any
// weights. Tested one by one, the registers of a noisy band (a rule image's
// edge), where whole and mixed registers alternate at random, mispredicted
// the choice often enough to cost the mask's rows 4-7 % over taking them
// all as mixed. Runs of 8 registers, as the source-alpha rows take: runs
// of 32 ran 2-8 % quicker on a noisy band and on a mask wholly on the ramp
// (the loop's exit costs less often) but up to 7 % slower across a clean
// edge (a narrow ramp between kept and full regions, the common transition),
// where up to 31 whole registers after the band take the weighting; runs of
// 4 lost 5 %. Returns the pixels done.
template <class V, class Weights, class Register>
__attribute__((always_inline)) static inline size_t MaskRuns(size_t whole, Weights weights, Register reg)
{
    typedef typename V::R R;
    const size_t step = V::kPixels, kUntested = 8;
    size_t p = 0;
    while (p < whole) {
        R w;
        for (;; p += step) {
            if (p == whole)
                return whole;
            if (!weights(p, w))
                return p;
            int c = ClassOfMaskWeights<V>(w);
            if (c == kMaskMixed)
                break;
            if (c == kMaskWhole)
                reg(p, w, kMaskWhole);
        }
        reg(p, w, kMaskMixed);
        size_t end = whole - p < kUntested * step ? whole : p + kUntested * step;
        for (p += step; p < end; p += step) {
            if (!weights(p, w))
                return p;
            reg(p, w, kMaskMixed);
        }
    }
    return whole;
}

// Calls reg(p, w, c) for each register of pixels as MaskRuns does, with the
// weights w of the mask's blue bytes spread. The weights and the tests are
// vector work: as branches per pixel they were mispredicted wherever the
// mask is noisy near its threshold, as a rule image's edge is. Stops before
// a register with a weight above 256, the plain loop taking the rest of the
// row. Returns the pixels done.
//
// Where gMaskAlphaRamp gives the table, the weights are worked out from the
// blue bytes in lanes, a handful of operations a register in place of the
// eight reads and inserts (and no weight is above 256).
template <class V, class Register>
static inline size_t MaskRegisters(const u8 *mask, size_t pixels, Register reg)
{
    typedef typename V::R R;
    const size_t whole = pixels / V::kPixels * V::kPixels;
    MaskRampLanes<V> ramp;
    if (MaskRampHolds<V>(ramp, pixels)) {
        return MaskRuns<V>(
            whole,
            [=](size_t p, R & w) __attribute__((always_inline)) {
                w = MaskRampWeights<V>(BlueOnBothHalves<V>(mask + p * 4), ramp);
                return 1;
            },
            reg);
    }
    return MaskRuns<V>(
        whole,
        [=](size_t p, R & w) __attribute__((always_inline)) {
            R over;
            w = SpreadMaskWeights<V>(V::TableOfBlue(gMaskAlphaTable, mask + p * 4), over);
            return V::IsZero(over);
        },
        reg);
}

template <class V, int M>
static size_t MaskLoop(u8 *dst, const u8 *src, const u8 *mask, size_t pixels)
{
    typedef typename V::R R;
    // The alpha byte keeps d's whatever its lane's weight. (Captured by
    // value, the pointers are not read again after each store. With two
    // forms the compiler would call the register as a function, its
    // constants made again at each call, unless told to inline it.)
    return MaskRegisters<V>(
        mask, pixels, [=](size_t p, R w, int c) __attribute__((always_inline)) {
            R s = V::Load(src + p * 4), d = V::Load(dst + p * 4);
            if (c == kMaskWhole) {
                R t = s;
                if constexpr (M != BLEND_NORMAL)
                    t = ModeFull<V, M, true>(s, d);
                V::Store(dst + p * 4, OpaqueResult<V>(d, t));
                return;
            }
            V::Store(dst + p * 4, Weigh<V, M, true>(Split<V>(s, d), w, w));
        });
}

// floor(x * w / 65536) on 16-bit lanes, for x in -255..255 and w in
// 0..65536 given as w16 = w mod 65536 and top = -1 where w >= 32768 (else
// 0). The signed high multiply reads w16 as w - 65536 from 32768 on, so
// its floor is x short there; w = 65536 reads as 0, whose floor is 0.
template <class V>
static inline typename V::R MulHigh17(typename V::R x, typename V::R w16, typename V::R top)
{
    return V::Add16(V::Mulhi16(x, w16), V::And(x, top));
}

// The register's T as whole bytes (its alpha byte is not T's).
template <class V, int M>
static inline typename V::R WholeT(typename V::R s, typename V::R d)
{
    if constexpr (M == BLEND_NORMAL)
        return s;
    else
        return ModeFull<V, M, true>(s, d);
}

// One register of compositor 3: B, G, R become d + floor((T - d) * w /
// 65536) with w = mask weight x (A + 1) (A for Normal, which so stays
// below 65,536), alpha kept. The mask weights m16 (0..256) are on both
// 16-bit lanes of their pixel.
//
// From w >= 32768 on the signed high multiply reads w16 = w mod 65536 as w
// - 65536, its floor then x short (x = T - d). With byte blends those
// pixels start from T instead of d (T + floor(x (w - 65536) / 65536) is
// the same sum): one blend by a byte mask made with one shift and one
// subtraction (0x01000000 - 1 on each pixel's 32-bit lane sets the top bit
// of B, G and R, never alpha's), in place of a mask and an add per half.
// Only the modes whose T comes as whole bytes start from it: the others
// would join T's halves first, and the dividing modes' blends would wait
// for the pipe their divisions hold (ColorDodge and ColorBurn ran 25 %
// slower so); they add x per half. x is worked on whole bytes where it can
// be: a mode with a side splits its distance |x|, a byte; SoftLight's x is
// a signed byte.
template <class V, int M>
static inline typename V::R MaskSrcAlphaRegister(typename V::R s, typename V::R d, typename V::R m16)
{
    typedef typename V::R R;
    const int bias = M == BLEND_NORMAL ? 0 : 1;
    const bool selectBase = V::kShuffles && (M == BLEND_NORMAL || IsByteMode<M>() || IsNearMode<M>());
    Halves<V> h = Split<V>(s, d);
    R e, o;
    if constexpr (ByteModeSide<M>() != 0) {
        // |T - d| is a byte: split, and negated where T lies below d.
        R u = ModeDistance<V, M>(s, d);
        e = EvenBytes<V>(u);
        o = OddBytes<V>(u);
        if constexpr (ByteModeSide<M>() < 0) {
            e = V::Sub16(V::Zero(), e);
            o = V::Sub16(V::Zero(), o);
        }
    } else if constexpr (IsNearMode<M>() && V::kShuffles) {
        // T - d is a signed byte: each half's by a shift with its sign.
        R x = V::Sub8(ModeFull<V, M, true>(s, d), d);
        e = V::template Srai16<8>(V::template Slli16<8>(x));
        o = V::template Srai16<8>(x);
    } else if constexpr (M == BLEND_OVERLAY) {
        OverlayDistance<V>(h, e, o);
    } else if constexpr (M == BLEND_HARD_LIGHT) {
        HardLightDistance<V>(h, e, o);
    } else {
        R te, to;
        ModeT<V, M, true>(h, te, to);
        e = V::Sub16(te, h.de);
        o = V::Sub16(to, h.dO);
    }
    R a;
    if constexpr (V::kShuffles) {
        a = V::Shuffle8(s, V::LoadTable16(kNearAlphas));
    } else {
        a = V::template Srli32<24>(s);
        a = V::Or(a, V::template Slli32<16>(a));
    }
    // The top bit of flagged is set where w >= 32768. For Normal w = m A
    // stays below 65,536: w16's own. Else w = w0 + m with w0 = m A below
    // 65,536, and w16 | w0 has it: below 65,536 w0 never exceeds w16, and
    // w = 65,536 (w16 = 0) has w0 = 65,280.
    R w16 = V::Mullo16(m16, a), flagged = w16;
    if constexpr (bias) {
        R w0 = w16;
        w16 = V::Add16(w0, m16);
        flagged = V::Or(w16, w0);
    }
    if constexpr (selectBase) {
        e = V::Mulhi16(e, w16);
        o = V::Mulhi16(o, w16);
    } else {
        R top = V::template Srai16<15>(flagged);
        e = MulHigh17<V>(e, w16, top);
        o = MulHigh17<V>(o, w16, top);
    }
    // The low byte of each lane is the change modulo 256: B and R from e,
    // G from o moved up a byte, 0 on alpha.
    R sum;
    if constexpr (V::kShuffles)
        sum = V::Blend8(V::Set32(0xFF00), V::template Slli16<8>(o), V::And(e, V::Set16(0x00FF)));
    else
        sum = V::Or(V::And(e, V::Set32(0x00FF00FF)), V::And(V::template Slli16<8>(o), V::Set32(0xFF00)));
    if constexpr (selectBase) {
        R top = V::Sub16(V::Set32(0x01000000), V::template Srli16<15>(flagged));
        return V::Add8(V::Blend8(top, WholeT<V, M>(s, d), d), sum);
    }
    return V::Add8(d, sum);
}

// One register of compositor 3 whose mask weights are all 256: w = 256 (A
// + 1), and d + floor(x w / 65536) = d + floor(x (A + 1) / 256), compositor
// 1's weighting at full opacity, a 16-bit product in place of the 17-bit
// one; Normal's 256 A weighs by A.
template <class V, int M>
static inline void MaskWholeSrcAlphaRegister(u8 *dp, const u8 *sp)
{
    typedef typename V::R R;
    if constexpr (M != BLEND_NORMAL) {
        SrcAlphaRegister<V, M, true>(dp, sp, V::Zero());
    } else {
        R s = V::Load(sp), d = V::Load(dp), a;
        if constexpr (V::kShuffles) {
            a = V::Shuffle8(s, V::LoadTable16(kNearAlphas));
        } else {
            a = V::template Srli32<24>(s);
            a = V::Or(a, V::template Slli32<16>(a));
        }
        V::Store(dp, Weigh<V, M, true>(Split<V>(s, d), a, a));
    }
}

template <class V, int M>
static size_t MaskSrcAlphaLoop(u8 *dst, const u8 *src, const u8 *mask, size_t pixels)
{
    typedef typename V::R R;
    // Registers of weights all 0 are skipped. (Told to inline, as MaskLoop's.)
    return MaskRegisters<V>(
        mask, pixels, [=](size_t p, R w, int c) __attribute__((always_inline)) {
            if (c == kMaskWhole) {
                MaskWholeSrcAlphaRegister<V, M>(dst + p * 4, src + p * 4);
                return;
            }
            V::Store(dst + p * 4, MaskSrcAlphaRegister<V, M>(V::Load(src + p * 4), V::Load(dst + p * 4), w));
        });
}

#define KOTAVE_BLEND_VECTOR_MODES(X) \
    X(BLEND_NORMAL)                  \
    X(BLEND_ADD)                     \
    X(BLEND_SUBTRACT)                \
    X(BLEND_MULTIPLY)                \
    X(BLEND_DIVIDE)                  \
    X(BLEND_SCREEN)                  \
    X(BLEND_LIGHTEN)                 \
    X(BLEND_DARKEN)                  \
    X(BLEND_DIFFERENCE)              \
    X(BLEND_EXCLUSION)               \
    X(BLEND_OVERLAY)                 \
    X(BLEND_COLOR_DODGE)             \
    X(BLEND_COLOR_BURN)              \
    X(BLEND_LINEAR_BURN)             \
    X(BLEND_HARD_LIGHT) X(BLEND_SOFT_LIGHT) X(BLEND_VIVID_LIGHT) X(BLEND_LINEAR_LIGHT) X(BLEND_PIN_LIGHT)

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
#define CASE(M)                                                           \
    case M:                                                               \
        return full ? SrcAlphaLoop<V, M, true>(dst, src, opacity, pixels) \
                    : SrcAlphaLoop<V, M, false>(dst, src, opacity, pixels);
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

template <class V>
static size_t MaskSrcAlpha(int mode, uint8_t *dst, const uint8_t *src, const uint8_t *mask, size_t pixels)
{
    switch (mode) {
#define CASE(M) \
    case M: return MaskSrcAlphaLoop<V, M>(dst, src, mask, pixels);
        KOTAVE_BLEND_VECTOR_MODES(CASE)
#undef CASE
    }
    return 0;
}

template <class V>
static int MaskRamp(void)
{
    MaskRampLanes<V> r;
    return MaskRampHolds<V>(r, 256);
}

#undef KOTAVE_BLEND_VECTOR_MODES

}  // namespace blend_vector
