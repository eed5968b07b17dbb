// JPEG files through libjpeg, read from memory; the memory source and the
// error exit serve the frame containers and the layer saver too.
#pragma once
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

#include "graphics/pictures/image_file.h"

// The most scans a progressive file may have; the decode of one with more
// is stopped (a file can repeat its scans without end).
constexpr int kJpegScansMax = 256;

// libjpeg's error manager with an error exit that jumps to `jump` (set it
// with setjmp before any libjpeg call) and no messages.
struct JpegErrorState {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};
// Fills the manager in; the result goes into the codec's err field.
jpeg_error_mgr *UseJpegErrorExit(JpegErrorState *state);

// A source that hands libjpeg size bytes at data, once: asking for more is
// the end of a damaged file, taken through the error exit.
struct JpegMemorySource {
    jpeg_source_mgr pub;
    const uint8_t *data;
    size_t size;
    int handed;
};
// Makes src the decompressor's source over data (again for each file).
void UseJpegMemorySource(j_decompress_ptr cinfo, JpegMemorySource *src, const uint8_t *data, size_t size);

// Makes the decompressor stop, through its error exit, a file with more than
// kJpegScansMax scans. progress must live as long as cinfo is used.
void UseJpegScanLimit(j_decompress_ptr cinfo, jpeg_progress_mgr *progress);

// Decodes the bytes of a JPEG file into opaque 32-bit pixels (grey files give
// grey pixels). 0, or -1 on any failure: a side above 8192 reports
// kErrImageTooLarge (fatal, the name) first; damaged or truncated data, more
// than kJpegScansMax scans and colour spaces other than grey and colour
// (CMYK) fail silently here, the caller then reports kErrJpegFailed.
int DecodeJpegBytes(const uint8_t *data, size_t size, const char *name, DecodedImage *image);
