// The blend row functions: one row of a layer drawn onto the image below it,
// chosen by compositing kind, blend mode and whether the opacity is full.
//
//   compositor 0 (opacity)       weight = opacity, all four bytes written
//   compositor 1 (source alpha)  weight = source alpha scaled by the opacity,
//                                destination alpha kept (the Normal and Add
//                                kernel forms write as their span kernels do)
//   compositor 2 (mask)          weight = gMaskAlphaTable[mask blue byte]
//   compositor 3 (mask x alpha)  weight = mask weight x source alpha
//
// Variant = opacity >> 8: 1 at opacity 256, 0 below. Compositor 2 has one row
// per mode for both variants (the opacity is folded into gMaskAlphaTable),
// except Normal; compositor 3 has variant 0 only. Several cells forward to a
// span kernel of gSpanKernels, whose result then stands.
#pragma once
#include <cstddef>
#include <cstdint>

#include "graphics/blend/blend_tables.h"

// Compositors 0 and 1. opacity 0..256; byteCount = width x 4.
typedef void (*BlendRowFn)(void *dst, const void *src, int32_t opacity, size_t byteCount);
// Compositors 2 and 3. The mask row has the source row's layout and x offset;
// threshold and edge reach the Normal mask kernel only.
typedef void (*BlendMaskRowFn)(void *dst, const void *src, const void *maskRow, int32_t maskThreshold,
                               int32_t maskEdge, size_t byteCount);

union BlendRowEntry {
    BlendRowFn row;          // compositors 0 and 1
    BlendMaskRowFn maskRow;  // compositors 2 and 3
};

enum BlendCompositor {
    BLEND_COMPOSITOR_OPACITY = 0,
    BLEND_COMPOSITOR_SRC_ALPHA = 1,
    BLEND_COMPOSITOR_MASK = 2,
    BLEND_COMPOSITOR_MASK_SRC_ALPHA = 3
};

// [compositor][mode 0..19][variant]; mode 19 and variant 1 of compositor 3
// stay empty.
typedef BlendRowEntry BlendFunctionTable[4][20][2];
extern BlendFunctionTable gBlendFunctions;

// Stores the 115 row functions (InitBlendTables calls it).
void StoreBlendRowFunctions(void);

// The row for compositor 0 or 1. A mode outside 0..18 is drawn as Normal and
// *opacity is limited to 0..256 (the row must be called with the limited
// value). nullptr for any other compositor.
BlendRowFn SelectBlendRow(int compositor, int mode, int32_t *opacity);
// The row for compositor 2 or 3, with the same guards; the opacity only picks
// the variant of compositor 2. nullptr for any other compositor.
BlendMaskRowFn SelectBlendMaskRow(int compositor, int mode, int32_t opacity);

#define KOTAVE_DECLARE_BLEND_ROWS(Name)                                                                    \
    void Blend##Name(void *dst, const void *src, int32_t opacity, size_t byteCount);                       \
    void Blend##Name##Opacity(void *dst, const void *src, int32_t opacity, size_t byteCount);              \
    void Blend##Name##SrcAlpha(void *dst, const void *src, int32_t opacity, size_t byteCount);             \
    void Blend##Name##SrcAlphaOpacity(void *dst, const void *src, int32_t opacity, size_t byteCount);      \
    void Blend##Name##Mask(void *dst, const void *src, const void *maskRow, int32_t maskThreshold,         \
                           int32_t maskEdge, size_t byteCount);                                            \
    void Blend##Name##MaskSrcAlpha(void *dst, const void *src, const void *maskRow, int32_t maskThreshold, \
                                   int32_t maskEdge, size_t byteCount);

KOTAVE_DECLARE_BLEND_ROWS(Normal)
void BlendNormalMaskKernel(void *dst, const void *src, const void *maskRow, int32_t maskThreshold,
                           int32_t maskEdge, size_t byteCount);
KOTAVE_DECLARE_BLEND_ROWS(Add)
KOTAVE_DECLARE_BLEND_ROWS(Subtract)
KOTAVE_DECLARE_BLEND_ROWS(Multiply)
KOTAVE_DECLARE_BLEND_ROWS(Divide)
KOTAVE_DECLARE_BLEND_ROWS(Screen)
KOTAVE_DECLARE_BLEND_ROWS(Lighten)
KOTAVE_DECLARE_BLEND_ROWS(Darken)
KOTAVE_DECLARE_BLEND_ROWS(Difference)
KOTAVE_DECLARE_BLEND_ROWS(Exclusion)
KOTAVE_DECLARE_BLEND_ROWS(Overlay)
KOTAVE_DECLARE_BLEND_ROWS(ColorDodge)
KOTAVE_DECLARE_BLEND_ROWS(ColorBurn)
KOTAVE_DECLARE_BLEND_ROWS(LinearBurn)
KOTAVE_DECLARE_BLEND_ROWS(HardLight)
KOTAVE_DECLARE_BLEND_ROWS(SoftLight)
KOTAVE_DECLARE_BLEND_ROWS(VividLight)
KOTAVE_DECLARE_BLEND_ROWS(LinearLight)
KOTAVE_DECLARE_BLEND_ROWS(PinLight)
