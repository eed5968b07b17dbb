// The instruction sets of the vector blend rows. Each set takes the first
// pixels of a row in whole registers (4 pixels on SSE2, 8 on AVX2) and
// returns how many pixels it did; the row function finishes the rest with
// its plain loop. Both write the same bytes as the plain loops of
// graphics/blend/blend_rows.cpp. A set whose entries are null is not in this
// build.
#pragma once
#include <cstddef>
#include <cstdint>

struct BlendVectorSet {
    const char *name;
    // Compositor 0: every byte becomes T (full) or d + (((T - d) * opacity) >> 8);
    // with truncate set, d + trunc((T - d) * opacity / 256) instead.
    size_t (*opacity)(int mode, int full, int truncate, uint8_t *dst, const uint8_t *src, int32_t opacity,
                      size_t pixels);
    // Compositor 1: B, G, R become d + (((T - d) * w) >> 8) with w = A + 1 (full)
    // or (A * opacity + opacity) >> 8; alpha kept.
    size_t (*srcAlpha)(int mode, int full, uint8_t *dst, const uint8_t *src, int32_t opacity, size_t pixels);
    // Compositor 2: w = gMaskAlphaTable[mask blue byte], pixels with w <= 1 kept.
    size_t (*mask)(int mode, uint8_t *dst, const uint8_t *src, const uint8_t *mask, size_t pixels);
    // Compositor 3: w = gMaskAlphaTable[mask blue byte] x (A + 1) (A for
    // Normal), B, G, R become d + (((T - d) * w) >> 16); pixels whose mask
    // weight is 1 or less kept.
    size_t (*maskSrcAlpha)(int mode, uint8_t *dst, const uint8_t *src, const uint8_t *mask, size_t pixels);
    // 1 where the mask rows of a long row work the weights out from
    // gMaskAlphaRamp rather than read gMaskAlphaTable (the same weights).
    int (*maskRamp)(void);
};

extern const BlendVectorSet gBlendVectorSse2;
extern const BlendVectorSet gBlendVectorAvx2;
