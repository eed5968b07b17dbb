// WebP files through the WebP companion library (KTWBP.DLL, libktwbp.so),
// which also serves the KCG parts packed as WebP and the layer saver.
#pragma once
#include <cstddef>
#include <cstdint>

#include "graphics/pictures/image_file.h"

struct PlatDynLib;

// Ordinal 1: the library's version number.
typedef int32_t (*WebpVersionFn)(void);
// Ordinal 2: the size of the WebP image in data; 0, or non-zero when it is
// no WebP image.
typedef int32_t (*WebpGetInfoFn)(const uint8_t *data, uint32_t size, int32_t *width, int32_t *height);
// Ordinal 3: decodes the image into pixels (blue, green, red, alpha, rows of
// width x 4 bytes). The image must be width pixels wide and at most height
// rows high; nothing is written past width x 4 x height bytes. 0 or non-zero.
typedef int32_t (*WebpDecodeFn)(const uint8_t *data, uint8_t *pixels, uint32_t size, int32_t width,
                                int32_t height);
// Ordinal 4: encodes width x height pixels into out (capacity bytes) with the
// method (0..6) and a quality of 0..100, or lossless for a quality below 0.
// The byte count, or 0 on failure (also when capacity is too small).
typedef int32_t (*WebpEncodeFn)(const uint8_t *pixels, uint8_t *out, int32_t width, int32_t height,
                                int32_t method, int32_t quality, uint32_t capacity);

struct WebpDll {
    PlatDynLib *module;
    uint8_t loaded;         // the library and its size and decode entries are there
    WebpVersionFn Version;  // ordinal 1
    WebpGetInfoFn GetInfo;  // ordinal 2
    WebpDecodeFn Decode;    // ordinal 3
    WebpEncodeFn Encode;    // ordinal 4
};

// The entries are never null: until the library is loaded, and for an entry
// it lacks, they answer with a failure and write nothing.
extern WebpDll gWebpDll;

// Loads the library from the companion folder (gCompanionFolder, else the
// program folder; there or in its companions/ folder). Silent when it is
// missing: a WebP load then shows its message. Returns 0.
int LoadWebpDll(void);
// Start-up: the library is loaded on its first use (UseWebpDll), since
// nothing is said at start-up either way.
void PrepareWebpDll(void);
// The library's entries, loaded first when start-up left that for now.
const WebpDll &UseWebpDll(void);
// Shutdown: frees the library and puts the stand-ins back.
void FreeWebpDll(void);

// "WebP の読込に対応していません。", the box of a missing library.
extern const char kWebpUnsupportedText[];

// Decodes the bytes of a WebP file: 0, or -1 after a box or a report: no
// library (the box above), no "RIFF"/"WEBP" or an undecodable image ("File
// Check Error."), a side above 8192 (kErrImageTooLarge, fatal, the name).
int DecodeWebpBytes(const uint8_t *data, size_t size, const char *name, DecodedImage *image);
