// The distorting filters of the image-process command: mosaic, block
// shuffle, waves and swirl. Arguments as in graphics/ops/image_filters.h: the
// source rectangle (x1, y1)-(x2, y2) of a W x H image becomes a w x h result.
#pragma once
#include <cstdint>

// The swirl's distance map, kept between calls: one 16-bit distance from the
// rectangle's centre per pixel of a width x height rectangle, rebuilt when the
// rectangle's size changes.
struct SwirlDistanceCache {
    int32_t width;
    int32_t height;
    uint16_t *distances;
};
extern SwirlDistanceCache gSwirlDistanceCache;

// Cells of p1 x p1 pixels (1 when p1 <= 0) on a grid through the image's
// centre; each cell's B, G, R become its averages, A stays per pixel.
void ApplyMosaic(uint8_t *dst, const uint8_t *src, int x1, int y1, int x2, int y2, int W, int H, int w, int h,
                 int32_t p1);
// p1 / 2 passes that swap the colours of 2 x 2 blocks by a permutation drawn
// from CrtRandom; alpha stays in place.
void ShuffleCgBlocks(uint8_t *dst, const uint8_t *src, int x1, int y1, int x2, int y2, int W, int H, int w,
                     int h, int32_t p1);
// Sine waves of amplitude p1 and phase p2 (degrees): mode 1 shifts rows
// sideways, 2 shifts columns up and down, 3 both. Samples stay inside the
// rectangle.
void ApplyWaveDistortion(uint8_t *dst, const uint8_t *src, int x1, int y1, int x2, int y2, int W, int H,
                         int w, int h, int32_t p1, int32_t p2, int mode);
// Turns the rectangle's centre by p1 / 10 degrees, falling off linearly to no
// turn at the rectangle's half diagonal. 0, or -1 after error kErrFileNoMemory when the
// distance map cannot be had (nothing written).
int ApplySwirl(uint8_t *dst, const uint8_t *src, int x1, int y1, int x2, int y2, int W, int H, int w, int h,
               int32_t p1);
