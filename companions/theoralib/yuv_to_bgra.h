// Y'CbCr to blue, green, red, alpha (255) with the BT.601 matrix over the
// limited range (Y' 16..235, Cb and Cr 16..240), one picture row at a time.
#pragma once
#include <cstdint>

// Converts `width` pixels. y holds the row's luma from the first pixel on;
// u and v hold its chroma row from chroma column 0, and pixel i takes the
// chroma of column (x0 + i) >> xShift (x0: the picture's column in the
// frame; xShift 1 for 4:2:0 and 4:2:2, 0 for 4:4:4).
void ConvertYuvRowToBgra(const uint8_t *y, const uint8_t *u, const uint8_t *v, int x0, int xShift, int width,
                         uint8_t *out);
