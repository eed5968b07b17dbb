// Y'CbCr to blue, green, red, alpha (255) with the BT.601 matrix over the
// limited range (Y' 16..235, Cb and Cr 16..240), one picture row at a time.
//
// Every kernel computes the same integer sums, the matrix in 13-bit fixed
// point and each sum in 32 bits:
//   L = kYuvY (Y' - 16) + 2^12
//   B = (L + kYuvBu (Cb - 128)) >> 13
//   G = (L - kYuvGu (Cb - 128) - kYuvGv (Cr - 128)) >> 13
//   R = (L + kYuvRv (Cr - 128)) >> 13
// each clamped to 0..255, so the vector kernels give the scalar kernel's
// bytes exactly and a movie looks the same on every processor.
#pragma once
#include <cstdint>

// 8192 x 255/219, and 8192 x 255/224 x 1.402, 0.344136, 0.714136, 1.772.
constexpr int32_t kYuvY = 9539, kYuvRv = 13075, kYuvGu = 3209, kYuvGv = 6660, kYuvBu = 16525;
constexpr int32_t kYuvShift = 13, kYuvRound = 1 << (kYuvShift - 1);

// Converts `width` pixels. y holds the row's luma from the first pixel on;
// u and v hold its chroma row from chroma column 0, and pixel i takes the
// chroma of column (x0 + i) >> xShift (x0: the picture's column in the
// frame; xShift 1 for 4:2:0 and 4:2:2, 0 for 4:4:4).
typedef void (*YuvRowFn)(const uint8_t *y, const uint8_t *u, const uint8_t *v, int x0, int xShift, int width,
                         uint8_t *out);

enum YuvKernel { YUV_KERNEL_SCALAR, YUV_KERNEL_SSE2, YUV_KERNEL_AVX2, YUV_KERNEL_COUNT };

// The kernel asked for, nullptr when this build or this processor has none.
YuvRowFn YuvRowKernel(int kernel);

// The fastest kernel the processor has (chosen on the first call).
void ConvertYuvRowToBgra(const uint8_t *y, const uint8_t *u, const uint8_t *v, int x0, int xShift, int width,
                         uint8_t *out);

// Pixels first..width-1 of a row as the scalar kernel makes them: the vector
// kernels' first odd pixel and their tails.
void ConvertYuvRunScalar(const uint8_t *y, const uint8_t *u, const uint8_t *v, int x0, int xShift, int first,
                         int width, uint8_t *out);

// The vector kernels (x86-64 only; YuvRowKernel says whether they may run).
void ConvertYuvRowSse2(const uint8_t *y, const uint8_t *u, const uint8_t *v, int x0, int xShift, int width,
                       uint8_t *out);
void ConvertYuvRowAvx2(const uint8_t *y, const uint8_t *u, const uint8_t *v, int x0, int xShift, int width,
                       uint8_t *out);
