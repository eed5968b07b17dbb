// The blurs of the image-process command: horizontal, vertical and
// two-dimensional box blurs, a weighted blur, and two shadows that blur only
// the alpha channel and blacken the colour.
//
// Arguments as in graphics/ops/image_filters.h (the rectangle (x1, y1)-(x2, y2) of
// a W x H source becomes a w x h result), then the radius p1 (1 when p1 <= 0)
// and the source layer's hasAlpha. A blur of pixel x uses the pixels from
// max(x - r, x1) to min(x + r, x2): the window shrinks at the rectangle's
// edges. Without alpha the colour is blurred and the alpha copied; with alpha
// all four bytes are blurred (the shadows: the alpha alone, colour 0).
//
// The box blurs cost the same whatever the radius (running sums). The two-way
// blurs blur rows into a temporary image, then its columns into the result;
// each returns 0, or -1 after error kErrFileNoMemory when the temporary image cannot be
// had (nothing written).
#pragma once
#include <cstdint>

// The 2r + 1 weights of the weighted blurs: 512 over the plateau
// r - r / 4 .. r + r / 4, halving (truncated) at each step beyond it.
void BuildBlurWeights(int32_t *weights, int r);

// Effect 2: weighted rows and columns with alpha; without alpha exactly the
// box blur of effect 5. The weights start at the window's first pixel; a
// window whose weights are all 0 takes the plain average.
int BlurWeighted(uint8_t *dst, const uint8_t *src, int x1, int y1, int x2, int y2, int W, int H, int w, int h,
                 int32_t p1, int hasAlpha);
// Effect 3: box blur along rows.
int BlurHorizontal(uint8_t *dst, const uint8_t *src, int x1, int y1, int x2, int y2, int W, int H, int w,
                   int h, int32_t p1, int hasAlpha);
// Effect 4: box blur along columns.
int BlurVertical(uint8_t *dst, const uint8_t *src, int x1, int y1, int x2, int y2, int W, int H, int w, int h,
                 int32_t p1, int hasAlpha);
// Effect 5: box blur along rows, then columns.
int BlurBox(uint8_t *dst, const uint8_t *src, int x1, int y1, int x2, int y2, int W, int H, int w, int h,
            int32_t p1, int hasAlpha);
// Effect 6: weighted blur of the alpha alone, colour 0 (with or without alpha).
int BlurWeightedShadow(uint8_t *dst, const uint8_t *src, int x1, int y1, int x2, int y2, int W, int H, int w,
                       int h, int32_t p1, int hasAlpha);
// Effect 7: box blur of the alpha alone, colour 0; without alpha effect 5.
int BlurAlphaShadow(uint8_t *dst, const uint8_t *src, int x1, int y1, int x2, int y2, int W, int H, int w,
                    int h, int32_t p1, int hasAlpha);
