// The span kernels' vector byte formulas and loops, written once over a
// lane type L and compiled twice: with L = SSE2 lanes, 16 bytes a register
// (graphics/blend/span_kernels_sse2.cpp), and with L = AVX2 lanes, 32 bytes
// (graphics/blend/span_kernels_avx2.cpp, which includes this header inside
// its AVX2 stretch). L gives the register type R, kBytes, loads and stores
// and the byte and 16-bit lane operations named below; the unpacks and the
// pack stay within each 128-bit half, so a 32-byte register is two 16-byte
// ones side by side and both widths write the same bytes.
//
// What each width shapes its own way (the loops with their tests for
// opaque and clear runs, the head and rest of a span, how a pixel's alpha
// reaches its lanes) stays in its file. Only this header's includers see it,
// and every function here is a template of L in an unnamed namespace, so
// the two instruction sets never share a definition.
#pragma once
#include <cstddef>
#include <cstdint>

#include "graphics/blend/span_kernels.h"
#include "graphics/blend/span_pixel_ops.h"

namespace {

namespace span_vector {

template <class L>
using Reg = typename L::R;

// ---------------------------------------------------------------------------
// Byte formulas, each the plain form's per byte.

// (d * (s + 1)) >> 8.
template <class L>
static inline Reg<L> MulBytes(Reg<L> s, Reg<L> d)
{
    Reg<L> zero = L::Zero(), one = L::Set16(1);
    Reg<L> rl =
        L::template Srli16<8>(L::Mullo16(L::UnpackLo8(d, zero), L::Add16(L::UnpackLo8(s, zero), one)));
    Reg<L> rh =
        L::template Srli16<8>(L::Mullo16(L::UnpackHi8(d, zero), L::Add16(L::UnpackHi8(s, zero), one)));
    return L::PackUs16(rl, rh);
}

// s + d - ((d * (s + 1)) >> 8), which never leaves 0..255.
template <class L>
static inline Reg<L> ScreenBytes(Reg<L> s, Reg<L> d)
{
    return L::Sub8(L::Add8(s, d), MulBytes<L>(s, d));
}

template <class L>
static inline Reg<L> AddBytes(Reg<L> s, Reg<L> d)
{
    return L::Adds8u(d, s);
}

template <class L>
static inline Reg<L> SubtractBytes(Reg<L> s, Reg<L> d)
{
    return L::Subs8u(s, d);
}

template <class L>
static inline Reg<L> LightenBytes(Reg<L> s, Reg<L> d)
{
    return L::Max8u(s, d);
}

template <class L>
static inline Reg<L> DarkenBytes(Reg<L> s, Reg<L> d)
{
    return L::Min8u(s, d);
}

// max(0, s + d - 255) is s less (255 - d), saturated.
template <class L>
static inline Reg<L> LinearBurnBytes(Reg<L> s, Reg<L> d)
{
    return L::Subs8u(s, L::Xor(d, L::Set8(0xFF)));
}

// d + 2s - 256 within 0..255: d plus (s - 128) twice, or less (128 - s)
// twice, each saturated (one of the two is 0; 2 x 128 does not fit a byte).
template <class L>
static inline Reg<L> LinearLightBytes(Reg<L> s, Reg<L> d)
{
    Reg<L> half = L::Set8(0x80);
    Reg<L> up = L::Subs8u(s, half), down = L::Subs8u(half, s);
    d = L::Adds8u(L::Adds8u(d, up), up);
    return L::Subs8u(L::Subs8u(d, down), down);
}

// base + (((other - base) * w) >> 8), w in 0..128.
template <class L>
static inline Reg<L> LerpBytes(Reg<L> base, Reg<L> other, Reg<L> w)
{
    Reg<L> zero = L::Zero();
    Reg<L> bl = L::UnpackLo8(base, zero), bh = L::UnpackHi8(base, zero);
    Reg<L> ol = L::UnpackLo8(other, zero), oh = L::UnpackHi8(other, zero);
    Reg<L> rl = L::Add16(bl, L::template Srai16<8>(L::Mullo16(L::Sub16(ol, bl), w)));
    Reg<L> rh = L::Add16(bh, L::template Srai16<8>(L::Mullo16(L::Sub16(oh, bh), w)));
    return L::PackUs16(rl, rh);
}

// Add's blocks: min(255, d + ((s * alpha) >> 8)), alpha 0..256. The even and
// the odd bytes are each lifted to x << 8 in their 16-bit lanes, so that the
// unsigned high multiply gives (x * alpha) >> 8 (at most 255) in the low byte.
template <class L>
static inline Reg<L> AddScaledBytes(Reg<L> s, Reg<L> d, Reg<L> alpha)
{
    Reg<L> even = L::Mulhi16u(L::template Slli16<8>(s), alpha);
    Reg<L> odd = L::Mulhi16u(L::And(s, L::Set16(0xFF00)), alpha);
    return L::Adds8u(d, L::Or(even, L::template Slli16<8>(odd)));
}

// Screen's table value t = s + d - (s * d) / 255 (truncated), then
// d + (((t - d) * alpha) >> 8) in 16-bit lanes. t - d = s - (s * d) / 255 is
// never negative, so (t - d) * alpha (at most 65,280) shifts as unsigned; x /
// 255 for x below 65,536 is (x * 0x8081) >> 23.
template <class L>
static inline Reg<L> ScreenLerpHalf(Reg<L> s16, Reg<L> d16, Reg<L> alpha)
{
    Reg<L> q = L::template Srli16<7>(L::Mulhi16u(L::Mullo16(s16, d16), L::Set16(0x8081)));
    Reg<L> up = L::template Srli16<8>(L::Mullo16(L::Sub16(s16, q), alpha));
    return L::Add16(d16, up);
}

template <class L>
static inline Reg<L> ScreenLerpBytes(Reg<L> s, Reg<L> d, Reg<L> alpha)
{
    Reg<L> zero = L::Zero();
    Reg<L> lo = ScreenLerpHalf<L>(L::UnpackLo8(s, zero), L::UnpackLo8(d, zero), alpha);
    Reg<L> hi = ScreenLerpHalf<L>(L::UnpackHi8(s, zero), L::UnpackHi8(d, zero), alpha);
    return L::PackUs16(lo, hi);
}

// ---------------------------------------------------------------------------
// Pixel formulas. L::PixelAlpha(s) puts each pixel's alpha in both 16-bit
// lanes of the pixel, each width in its cheapest way.

// All four bytes of each pixel: ((s * (w + 1)) >> 8) + ((d * (256 - w)) >> 8),
// w (0..255) given in both 16-bit lanes of the pixel. Each lane holds two
// bytes of one pixel; the even bytes (B, R) and the odd bytes (G, A) are each
// lifted to x << 8, so that the unsigned high multiply by a weight gives
// (x * weight) >> 8 at once, and the two results are merged.
template <class L>
static inline Reg<L> WeighBlock(Reg<L> s, Reg<L> d, Reg<L> w)
{
    Reg<L> high = L::Set16(0xFF00);
    Reg<L> ws = L::Add16(w, L::Set16(1));
    Reg<L> wd = L::Sub16(L::Set16(256), w);
    Reg<L> even =
        L::Add16(L::Mulhi16u(L::template Slli16<8>(s), ws), L::Mulhi16u(L::template Slli16<8>(d), wd));
    Reg<L> odd = L::Add16(L::Mulhi16u(L::And(s, high), ws), L::Mulhi16u(L::And(d, high), wd));
    return L::Or(even, L::template Slli16<8>(odd));
}

// The source-alpha blend's weight with a layer opacity, (A * opacity) >> 8
// per pixel (A * opacity fits 16 bits for opacity up to 256).
template <class L>
static inline Reg<L> ScaledAlpha(Reg<L> s, Reg<L> opacity)
{
    return L::template Srli16<8>(L::Mullo16(L::PixelAlpha(s), opacity));
}

// d + (((min(255, d + s) - d) * w) >> 8) on the 16-bit lanes of one half.
template <class L>
static inline Reg<L> AddWeightedHalf(Reg<L> d16, Reg<L> sum16, Reg<L> w16)
{
    return L::Add16(d16, L::template Srli16<8>(L::Mullo16(L::Sub16(sum16, d16), w16)));
}

// The additive blend by source alpha on the colour lanes, alpha kept:
// w = min(A + 1, 255) per pixel, or that times opacity >> 8 when scaled (at
// most 65,280 before the shift for opacity up to 256). L::AddWeights gives w
// in the lanes of each unpacked half.
template <class L>
static inline Reg<L> AddSrcAlphaBlock(Reg<L> s, Reg<L> d, Reg<L> opacity, int scaled)
{
    Reg<L> zero = L::Zero();
    Reg<L> sum = L::Adds8u(d, s);
    Reg<L> wl, wh;
    L::AddWeights(s, opacity, scaled, &wl, &wh);
    Reg<L> rl = AddWeightedHalf<L>(L::UnpackLo8(d, zero), L::UnpackLo8(sum, zero), wl);
    Reg<L> rh = AddWeightedHalf<L>(L::UnpackHi8(d, zero), L::UnpackHi8(sum, zero), wh);
    return L::Select(L::Set32((int)0xFF000000u), d, L::PackUs16(rl, rh));
}

// The masked blend's soft edge on one half: w = min(255, max(0, m * c + K)) +
// 1, then d + ((s * w) >> 8) - ((d * w) >> 8). m * c stays within 0..32640
// for c <= 128, and with K limited to 16 bits (MaskEdgeOffset) the saturating
// sum lands on the same side of 0..255 as the exact one.
template <class L>
static inline Reg<L> MaskEdgeHalf(Reg<L> s16, Reg<L> d16, Reg<L> m16, Reg<L> c, Reg<L> k)
{
    Reg<L> v = L::Adds16(L::Mullo16(m16, c), k);
    v = L::Min16(L::Max16(v, L::Zero()), L::Set16(255));
    Reg<L> w = L::Add16(v, L::Set16(1));
    Reg<L> ps = L::template Srli16<8>(L::Mullo16(s16, w));
    Reg<L> pd = L::template Srli16<8>(L::Mullo16(d16, w));
    return L::Sub16(L::Add16(d16, ps), pd);
}

template <class L>
static inline Reg<L> MaskEdgeBlock(Reg<L> s, Reg<L> d, Reg<L> m, Reg<L> c, Reg<L> k)
{
    Reg<L> zero = L::Zero();
    Reg<L> rl = MaskEdgeHalf<L>(L::UnpackLo8(s, zero), L::UnpackLo8(d, zero), L::UnpackLo8(m, zero), c, k);
    Reg<L> rh = MaskEdgeHalf<L>(L::UnpackHi8(s, zero), L::UnpackHi8(d, zero), L::UnpackHi8(m, zero), c, k);
    return L::PackUs16(rl, rh);
}

// The soft edge's K = threshold * (c + 1) - 128 * edge, c = edge >> 1 (0..128),
// limited to 16 bits.
static inline int32_t MaskEdgeOffset(int32_t threshold, int32_t edge)
{
    int64_t k = (int64_t)threshold * ((edge >> 1) + 1) - 128 * (int64_t)edge;
    return (int32_t)(k > 32767 ? 32767 : (k < -32768 ? -32768 : k));
}

// ---------------------------------------------------------------------------
// Loops over whole registers. Each returns how many bytes it did, from the
// start, and leaves the rest to its caller.

template <class L>
using BytesOp = Reg<L> (*)(Reg<L> s, Reg<L> d);

template <class L, BytesOp<L> Op>
static inline size_t ByteRegisters(uint8_t *d, const uint8_t *s, size_t end)
{
    size_t i = 0;
    for (; i + L::kBytes <= end; i += L::kBytes)
        L::Store(d + i, Op(L::Load(s + i), L::Load(d + i)));
    return i;
}

// Every byte by Op; plain takes overlapped spans, rest the bytes past the last
// whole register (the plain form itself at the narrowest width).
template <class L, BytesOp<L> Op>
static inline void BytesSpan(void *dst, const void *src, size_t n, SpanBlendFn plain, SpanBlendFn rest)
{
    uint8_t *d = (uint8_t *)dst;
    const uint8_t *s = (const uint8_t *)src;
    if (ReadsWrittenBytes(d, s, n)) {
        plain(dst, src, n);
        return;
    }
    size_t i = ByteRegisters<L, Op>(d, s, n);
    rest(d + i, s + i, n - i);
}

// The soft edge of the masked blend on whole registers up to end.
template <class L>
static inline size_t MaskEdgeRegisters(uint8_t *d, const uint8_t *s, const uint8_t *m, Reg<L> c, Reg<L> k,
                                       size_t end)
{
    size_t i = 0;
    for (; i + L::kBytes <= end; i += L::kBytes)
        L::Store(d + i, MaskEdgeBlock<L>(L::Load(s + i), L::Load(d + i), L::Load(m + i), c, k));
    return i;
}

// The additive blend by source alpha on whole registers; returns pixels.
template <class L>
static inline size_t AddSrcAlphaRegisters(uint8_t *d, const uint8_t *s, int32_t opacity, int scaled,
                                          size_t pixels)
{
    Reg<L> op = L::Set16(opacity);
    size_t p = 0;
    for (; p + L::kBytes / 4 <= pixels; p += L::kBytes / 4)
        L::Store(d + p * 4, AddSrcAlphaBlock<L>(L::Load(s + p * 4), L::Load(d + p * 4), op, scaled));
    return p;
}

template <class L>
using WeightedBytesOp = Reg<L> (*)(Reg<L> s, Reg<L> d, Reg<L> w);

// Every byte by Op with the weight alpha. The registers start at the span's
// start, so each holds whole blocks and rest, given the span from a multiple
// of the register, keeps the blocks and the rest where they were; plain
// takes weights outside 0..256 and overlapped spans.
template <class L, WeightedBytesOp<L> Op>
static inline void WeightedBytesSpan(void *dst, const void *src, int32_t alpha, size_t n,
                                     SpanBlendWeightFn plain, SpanBlendWeightFn rest)
{
    uint8_t *d = (uint8_t *)dst;
    const uint8_t *s = (const uint8_t *)src;
    if (alpha < 0 || alpha > 256 || ReadsWrittenBytes(d, s, n)) {
        plain(dst, src, alpha, n);
        return;
    }
    Reg<L> w = L::Set16(alpha);
    size_t i = 0;
    for (; i + L::kBytes <= n; i += L::kBytes)
        L::Store(d + i, Op(L::Load(s + i), L::Load(d + i), w));
    rest(d + i, s + i, alpha, n - i);
}

}  // namespace span_vector

}  // namespace
