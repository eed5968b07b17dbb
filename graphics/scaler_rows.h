// The row kernels of the picture scalers on AVX2 (graphics/scaler_rows_avx2.cpp),
// called only where the processor has it. Each does the first part of its
// range in whole registers and returns where it stopped; the caller finishes
// the rest with its SSE2 or plain loop. They write the same bytes as those.
#pragma once
#include <cstddef>
#include <cstdint>

// The horizontal bilinear step of one source row r for columns [i0, i1):
// out[i * 4 + k] = p0[k] * (256 - fx) + p1[k] * fx, p0 at r + colOffset[i],
// p1 the pixel right of it, fx = colWeight[i]. Returns the first column left.
int32_t BilinearSpanAvx2(const int32_t *colOffset, const int32_t *colWeight, uint16_t *out, const uint8_t *r,
                         int32_t i0, int32_t i1);
// The vertical step over the channel words [c, end) (see scalers.cpp).
// Returns the first channel left.
size_t BilinearBlendAvx2(uint8_t *d, const uint16_t *top, const uint16_t *bottom, uint32_t fy, size_t c,
                         size_t end, int threadedSum);
// Nearest columns [i0, i1): o[i] = r[(step * i) >> 16] in 32-bit wrapping
// arithmetic. Returns the first column left.
int32_t NearestRowAvx2(uint32_t *o, const uint32_t *r, uint32_t step, int32_t i0, int32_t i1);
