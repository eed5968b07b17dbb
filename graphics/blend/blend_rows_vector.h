// The vector forms of the table-driven blend rows: the set of the processor
// (AVX2 with the fused multiply-add where it has both, else SSE2; none in a
// build without them), chosen when the row functions are stored. Each takes
// the first pixels of a row in whole registers and returns how many pixels
// it did (0 without a set); the row function finishes the rest with its
// plain loop. They write the same bytes as the plain loops of
// graphics/blend/blend_rows.cpp.
#pragma once
#include <cstddef>
#include <cstdint>

#include "graphics/blend/blend_vector_sets.h"

// The set in use; its entries are null when the build has none.
extern const BlendVectorSet *gBlendVectorSet;
// Chooses the set for this processor (InitBlendTables calls it).
void ChooseBlendVectorSet(void);

// Compositor 0: every byte becomes T (full) or d + (((T - d) * opacity) >> 8);
// with truncate set, d + trunc((T - d) * opacity / 256) instead.
inline size_t BlendVectorOpacity(int mode, int full, int truncate, uint8_t *dst, const uint8_t *src,
                                 int32_t opacity, size_t pixels)
{
    return gBlendVectorSet->opacity
        ? gBlendVectorSet->opacity(mode, full, truncate, dst, src, opacity, pixels)
        : 0;
}
// Compositor 1: B, G, R become d + (((T - d) * w) >> 8) with w = A + 1 (full)
// or (A * opacity + opacity) >> 8; alpha kept.
inline size_t BlendVectorSrcAlpha(int mode, int full, uint8_t *dst, const uint8_t *src, int32_t opacity,
                                  size_t pixels)
{
    return gBlendVectorSet->srcAlpha ? gBlendVectorSet->srcAlpha(mode, full, dst, src, opacity, pixels) : 0;
}
// Compositor 2: w = gMaskAlphaTable[mask blue byte], pixels with w <= 1 kept.
inline size_t BlendVectorMask(int mode, uint8_t *dst, const uint8_t *src, const uint8_t *mask, size_t pixels)
{
    return gBlendVectorSet->mask ? gBlendVectorSet->mask(mode, dst, src, mask, pixels) : 0;
}
// Compositor 3: w = gMaskAlphaTable[mask blue byte] x (A + 1) (A for Normal),
// d + (((T - d) * w) >> 16); pixels whose mask weight is 1 or less kept.
inline size_t BlendVectorMaskSrcAlpha(int mode, uint8_t *dst, const uint8_t *src, const uint8_t *mask,
                                      size_t pixels)
{
    return gBlendVectorSet->maskSrcAlpha ? gBlendVectorSet->maskSrcAlpha(mode, dst, src, mask, pixels) : 0;
}
