// GIF files: the engine's own reader and LZW decoder. Every image of the file
// is kept as a frame record in the layer's frame table; frame 0 is drawn at
// its offset within the logical screen.
#pragma once
#include <cstddef>
#include <cstdint>

#include "graphics/pictures/image_file.h"

constexpr int kGifFrameTableSize = 8192;
constexpr size_t kGifFrameTableBytes = kGifFrameTableSize * sizeof(void *);
// The bytes the frame records of one picture may take together (the
// records, with their colour indices): those of the largest picture's
// pixels. A frame keeps only its part inside the logical screen, so the
// frames hold at most this much whatever the file claims; a file that needs
// more fails with kErrFileNoMemory.
constexpr uint64_t kGifFrameBytesMax = (uint64_t)8192 * 8192 * 4;
constexpr int kGifLzwNoCode = 4098;

// One image of a GIF file, clipped to the logical screen: left, top, width
// and height give its visible part, whose colour indices (width x height
// bytes, row by row) follow the record in the same allocation
// (GifFrameIndices).
struct GifFrameRecord {
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t height;
    int32_t disposal;     // bits 2 to 4 of the graphic-control packed byte
    int32_t transparent;  // bit 0 of it
    int32_t delay;        // hundredths of a second
    int32_t transparentIndex;
    int32_t loopCount;     // from the last looping application block; 1 when none
    uint8_t palette[768];  // red, green, blue
};

inline uint8_t *GifFrameIndices(GifFrameRecord *frame) { return reinterpret_cast<uint8_t *>(frame + 1); }

// The byte stream of the reader: reading past the end yields 0 bytes.
struct GifStream {
    const uint8_t *data;
    size_t pos;
    size_t size;
};

// The LZW decoder of one image.
struct GifLzwState {
    int rootSize;
    int clearCode;
    int endCode;
    int nextCode;
    int codeWidth;  // at most 12
    int codeLimit;
    int previousCode;  // kGifLzwNoCode when none
    int firstByte;     // first byte of the previous string
    int pending;       // bytes waiting on the output stack
    int bitCount;
    uint32_t bitAccumulator;
    int endOfData;    // the terminating empty sub-block was read
    int endCodeSeen;  // the end code (or a bad code) stopped the data
    int blockPos;
    int blockLength;
    uint8_t block[256];
    uint8_t stack[4096];
    uint8_t suffix[4096];
    uint16_t prefix[4096];
};

// Decodes the bytes of a GIF file into the logical screen with frame 0 drawn.
// *image->gifFrames is the frame table (made when null). 0, or -1
// (kErrImageTooLarge is reported for a screen or frame side above 8192,
// kErrFileNoMemory for frames beyond kGifFrameBytesMax, when it stops reading
// them; the caller reports kErrGifFailed).
int DecodeGifBytes(const uint8_t *data, size_t size, const char *name, DecodedImage *image);

// Draws frame n of the table at its offset into a width x height picture,
// clipped to it. Pixels outside the frame are not written.
void RenderGifFrame(uint8_t *pixels, int32_t width, int32_t height, GifFrameRecord **frames, int n);

// An empty frame table (what DecodeGifBytes makes when it has none), or
// nullptr when memory ran out (not reported). Its pages are the system's
// zero pages until written: a picture of a few frames, such as a layer per
// spark of a scene, takes one page of it and not 64 KiB.
GifFrameRecord **AllocGifFrameTable();
// Frees every record of a table from AllocGifFrameTable and the table; null
// does nothing.
void FreeGifFrameTable(GifFrameRecord **frames);

// The LZW decoder alone (also used by the tests): set up for a root size of
// 1..11 (-1 otherwise), then rows of at most n bytes; returns the bytes
// written (fewer when the data end or a code cannot be held).
int GifLzwInit(GifLzwState *state, int rootSize);
int GifLzwDecode(GifLzwState *state, GifStream *stream, uint8_t *out, int n);
