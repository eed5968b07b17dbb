// Vector forms of the table-driven blend rows (SSE2 where built). Each takes
// the first pixels of a row in groups of four and returns how many pixels it
// did (a multiple of 4, 0 when the build has no vector forms); the row
// function finishes the rest with its plain loop. They write the same bytes
// as the plain loops of graphics/blend_rows.cpp.
#pragma once
#include <cstddef>
#include <cstdint>

// Compositor 0: every byte becomes T (full) or d + (((T - d) * opacity) >> 8);
// with truncate set, d + trunc((T - d) * opacity / 256) instead.
size_t BlendVectorOpacity(int mode, int full, int truncate, uint8_t *dst, const uint8_t *src, int32_t opacity,
                          size_t pixels);
// Compositor 1: B, G, R become d + (((T - d) * w) >> 8) with w = A + 1 (full)
// or (A * opacity + opacity) >> 8; alpha kept.
size_t BlendVectorSrcAlpha(int mode, int full, uint8_t *dst, const uint8_t *src, int32_t opacity,
                           size_t pixels);
// Compositor 2: w = gMaskAlphaTable[mask blue byte], pixels with w <= 1 kept.
size_t BlendVectorMask(int mode, uint8_t *dst, const uint8_t *src, const uint8_t *mask, size_t pixels);
