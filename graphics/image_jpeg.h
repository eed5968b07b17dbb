// JPEG files through libjpeg, read from memory.
#pragma once
#include <cstddef>
#include <cstdint>

#include "graphics/image_file.h"

// The most scans a progressive file may have; the decode of one with more
// is stopped (a file can repeat its scans without end).
constexpr int kJpegScansMax = 256;

// Decodes the bytes of a JPEG file into opaque 32-bit pixels (grey files give
// grey pixels). 0, or -1 on any failure: a side above 8192 reports
// kErrImageTooLarge (fatal, the name) first; damaged or truncated data, more
// than kJpegScansMax scans and colour spaces other than grey and colour
// (CMYK) fail silently here, the caller then reports kErrJpegFailed.
int DecodeJpegBytes(const uint8_t *data, size_t size, const char *name, DecodedImage *image);
