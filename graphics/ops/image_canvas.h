// The two operations that change an image's size: trimming it to the
// bounding box of its pixels whose alpha exceeds a threshold, and adding (or
// cutting away) margins on its four sides. Both work from L0's image into the
// target T (L0 when layerCount is 0, else the second layer) and leave the
// layers' positions alone. L0 is read from `pixels` (from its own buffer when
// T is L0's record); an L0 without an image is left alone (T is still marked
// changed).
#pragma once
#include <cstdint>

struct ObjectNode;

// The trim sides: bit 8 top, 4 bottom, 2 left, 1 right. A set bit moves that
// side to the bounding box of the pixels whose alpha is above `threshold`; a
// clear bit keeps the image's edge. When no pixel is above the threshold and a
// side is to move, nothing changes. The result goes into T's own buffer when T
// already has the result's size (-1 unreported when T has no buffer), else
// into a new one. T's hasAlpha becomes L0's. 0, or -1 after a reported
// failure to get the buffer.
int TrimCgToAlpha(ObjectNode *srcNode, ObjectNode *secondNode, int layerCount, uint8_t sides,
                  int8_t threshold);

// A canvas of width + left + right by height + top + bottom (sums in 64 bits)
// filled with the colour key 0x00808080, with L0's image at (left, top);
// negative margins cut that many columns or rows away. T's hasAlpha becomes 1
// when a margin is above 0, else L0's. A size below 1 shows the message
// "リサイズ後のサイズが不正です。" and returns -1 (nothing reported); above 8192
// the size message and kErrOutOfMemory. 0, or -1.
int ResizeCgCanvas(ObjectNode *srcNode, ObjectNode *secondNode, int layerCount, int32_t left, int32_t right,
                   int32_t top, int32_t bottom);

// Copies the source rectangle (x1, y1)-(x2, y2), clipped to the srcW x srcH
// source, so that source pixel (x, y) lands on canvas pixel (x - x1, y - y1);
// one row copy per source row. The caller sizes the canvas for it.
void CopyIntoCanvas(uint8_t *canvas, const uint8_t *src, int64_t x1, int64_t y1, int64_t x2, int64_t y2,
                    int srcW, int srcH, int canvasW);
