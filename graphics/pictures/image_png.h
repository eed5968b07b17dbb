// PNG files through the PNG companion library (gPngDll, loaded at start-up).
#pragma once
#include <cstddef>
#include <cstdint>

#include "graphics/pictures/image_file.h"

// Decodes the bytes of a PNG file: 0, or -1 after a report: the library's
// code 102 is kErrImageTooLarge (fatal, the name); every other refusal, damaged image
// data and a missing library are kErrPngRefused (fatal).
int DecodePngBytes(const uint8_t *data, size_t size, const char *name, DecodedImage *image);
