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
