// Rotation of a layer's whole image about its centre, keeping its size, into
// the layer itself or into a second layer.
//
// The geometry is 16.16 fixed point: for the angle a (reduced to 0..359),
// S = trunc(65536 sin a) and C = trunc(65536 cos a) with pi as 3.1415926535;
// result pixel (x, y) samples the source at u = C (x - cx) - S (y - cy) +
// 65536 cx, v = S (x - cx) + C (y - cy) + 65536 cy, with the centre
// (cx, cy) = (W / 2, H / 2). The turns by 0 and 180 degrees are exact copies
// and mirrors. Each row is drawn over the span of columns whose samples lie
// inside the source; "fill" is transparent black.
#pragma once
#include <cstdint>

struct ObjectNode;

// Nearest pixel at (u >> 16, v >> 16); pixels whose source is outside get the
// fill value.
void RotateCgFilled(uint8_t *dst, const uint8_t *src, int srcW, int srcH, int dstW, int dstH, int32_t angle);
// Nearest pixel at (u / 65536, v / 65536); pixels whose source is outside are
// left as they were (at 90 and 270 degrees the columns outside the turned
// image's band are filled).
void RotateCgClipped(uint8_t *dst, const uint8_t *src, int srcW, int srcH, int dstW, int dstH, int32_t angle);
// Bilinear between the samples at u, v and one step further (u + |C|,
// v + |S|), in 1/256 fractions; a pixel whose four taps are not all inside
// gets the fill value. Nearest as RotateCgFilled at 90 and 270 degrees.
void RotateCgAltKernel(uint8_t *dst, const uint8_t *src, int srcW, int srcH, int dstW, int dstH,
                       int32_t angle);

// Turns L0's image by `angle` degrees into T: L0 when layerCount is 0, else
// the second layer, whose own buffer is used when it has the same size (and is
// not L0's record), else a new buffer is attached. T's hasAlpha becomes L0's
// when the angle is a multiple of 180, else 1. RotateCg runs RotateCgFilled for
// algorithm 11 and RotateCgClipped for 12 (any other value: a transparent
// image); RotateCgAlt runs RotateCgAltKernel. The rectangle is not used. An L0
// without an image is left alone. 0, or -1 after a reported failure to get
// the buffer.
int RotateCg(ObjectNode *mainNode, ObjectNode *otherNode, int64_t x1, int64_t y1, int64_t x2, int64_t y2,
             int32_t angle, int layerCount, int algorithm);
int RotateCgAlt(ObjectNode *mainNode, ObjectNode *otherNode, int64_t x1, int64_t y1, int64_t x2, int64_t y2,
                int32_t angle, int layerCount, int algorithm);
