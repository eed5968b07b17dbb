// BMP files: the engine's own reader for 1-, 4-, 8-, 24- and 32-bit bitmaps
// stored bottom row first (uncompressed).
#pragma once
#include <cstddef>
#include <cstdint>

#include "graphics/pictures/image_file.h"

// Decodes the bytes of a BMP file: 0, or -1 after the error was reported
// (kErrBmpMagic no "BM", kErrBmpDataOffset pixel-data offset below 11 or pixel rows outside
// the file, kErrBmpCompression compressed 4- or 8-bit, kErrImageTooLarge a side above 8192
// or a negative width, kErrBmpTopDown top-down; all fatal with the name).
int DecodeBmpBytes(const uint8_t *data, size_t size, const char *name, DecodedImage *image);
