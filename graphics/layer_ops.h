// Small operations on layers: the assignment operators the commands apply to
// properties, the colour-key fill after a load, the two tone adjustments the
// compositor applies (colour balance and saturation), and the fixed save image
// of a layer record.
#pragma once
#include <cstdint>

#include "base/arith.h"

#include "graphics/layer_object.h"

class ByteReader;
class ByteWriter;

// Every pixel of the layer's image (from `pixels`) whose alpha is 0 becomes
// the colour key 0x00808080; a layer without pixels is left alone.
void FillTransparentPixels(LayerObject *layer);

// The tone adjustments of the inclusive rectangle (x0, y0)-(x1, y1) of src;
// source pixel (x, y) goes to dst pixel (x - x0, y - y0). Row widths srcWidth
// and dstWidth; heights are not read. dst may equal src (same widths, x0 = y0
// = 0). colour is 0xRRGGBB, 0x808080 neutral; level 0..256, 128 neutral.
void ApplyColorBalance(uint8_t *dst, const uint8_t *src, int x0, int y0, int x1, int y1, int srcWidth,
                       int srcHeight, int dstWidth, int dstHeight, uint32_t colour);
void ApplySaturation(uint8_t *dst, const uint8_t *src, int x0, int y0, int x1, int y1, int srcWidth,
                     int srcHeight, int dstWidth, int dstHeight, int level);

// The layer's record image in save data: 1680 bytes, the width as a signed
// 32-bit value at bytes 136..139 and the height at 140..143. Pointers are
// written as 0.
constexpr int kLayerSaveImageSize = 1680;
constexpr int kLayerSaveWidthOffset = 136;
constexpr int kLayerSaveHeightOffset = 140;
void WriteLayerSaveImage(const LayerObject *layer, ByteWriter *out);
// Reads one record image; the save data takes only the width and height from
// it. 0, or -1 when fewer than 1680 bytes remain.
int ReadLayerSaveImage(ByteReader *in, int32_t *width, int32_t *height);
// Reads one record image back into the value fields of `layer` (pointers,
// use count and dirty state untouched). 0 or -1 as above.
int ReadLayerSaveFields(ByteReader *in, LayerObject *layer);
