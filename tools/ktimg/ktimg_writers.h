// Picture file writers for fixtures and authoring: BMP, GIF (with its own LZW
// encoder), KCG and frame containers written here; PNG, JPEG and WebP through
// their libraries.
// Pixels are 32-bit values 0xAARRGGBB (in memory: blue, green, red, alpha),
// rows top-down.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// ---- BMP --------------------------------------------------------------------

struct KtBmpDesc {
    int width = 0;
    int height = 0;                 // written as is; negative stores top-down
    int bits = 24;                  // 1, 4, 8, 16, 24 or 32
    std::vector<uint32_t> palette;  // 1, 4, 8 bits: 0x00RRGGBB entries
    // width x |height| values top-down: palette indices (1, 4, 8 bits) or
    // pixels (24, 32 bits; 16 bits writes zero bytes).
    std::vector<uint32_t> values;
    uint32_t compression = 0;
    int32_t colourCount = -1;  // -1: the palette's size
    int32_t dataOffset = -1;   // -1: after the headers and palette
};
std::vector<uint8_t> KtWriteBmp(const KtBmpDesc &desc);

// ---- GIF --------------------------------------------------------------------

struct KtGifFrame {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> indices;       // width x height, top-down
    std::vector<uint8_t> localPalette;  // red, green, blue; empty: none
    bool interlaced = false;
    bool control = false;       // write a graphic-control block first
    int transparentIndex = -1;  // -1: no transparency
    int delay = 0;
    int disposal = 0;
    int minCodeSize = 0;  // 0: from the palette size (at least 2)
};

struct KtGifDesc {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> globalPalette;  // red, green, blue; empty: none
    std::vector<KtGifFrame> frames;
    std::string comment;                   // written as a chain of sub-blocks
    int loopCount = -1;                    // >= 0: a NETSCAPE2.0 block
    std::vector<uint8_t> applicationData;  // non-empty: an "XMP DataXMP" block with it
    bool trailer = true;
};
std::vector<uint8_t> KtWriteGif(const KtGifDesc &desc);

// LSB-first codes of varying widths, packed as GIF's LZW data packs them
// (for code streams made by hand); Blocks() ends the stream and gives it
// split into sub-blocks with the terminator.
struct KtGifCodeSink {
    std::vector<uint8_t> bytes;
    uint32_t acc = 0;
    int bits = 0;
    void Put(int code, int width);
    std::vector<uint8_t> Blocks();
};
// Appends data as a chain of sub-blocks of up to 255 bytes and the terminator.
void KtPutGifSubBlocks(std::vector<uint8_t> &out, const uint8_t *data, size_t n);

// LZW data of a GIF image: the minimum code size byte is not included; the
// result is split into sub-blocks with the terminator.
std::vector<uint8_t> KtGifLzwBlocks(const std::vector<uint8_t> &indices, int minCodeSize);

// ---- KCG --------------------------------------------------------------------

// compression 0 copy, 1 zlib, 2 Snappy, 3 WebP (lossless); part 1 holds the
// rows above splitRow. pixels: width x height values.
std::vector<uint8_t> KtWriteKcg(int width, int height, int compression, const std::vector<uint32_t> &pixels,
                                int splitRow);

// ---- Through the libraries --------------------------------------------------

// components 1 (grey: the green byte of each pixel), 3 (colour) or 4 (CMYK
// from the pixel bytes). progressive selects a progressive file.
std::vector<uint8_t> KtWriteJpeg(int width, int height, int components, const std::vector<uint32_t> &pixels,
                                 int quality, bool progressive = false);
// A progressive JPEG whose last scan is written `repeats` more times before
// the end marker: libjpeg takes every repeat as one more refinement, so a
// decoder without a scan limit goes on scan after scan. Empty if jpeg has no
// scan or end marker.
std::vector<uint8_t> KtRepeatJpegLastScan(const std::vector<uint8_t> &jpeg, int repeats);
// colour types of libpng: 2 RGB, 6 RGBA (8 bits), 3 palette with an alpha
// entry table (palette and alpha given), 0 grey. bitDepth 8 or 16.
struct KtPngDesc {
    int width = 0;
    int height = 0;
    int colorType = 6;
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<uint32_t> pixels;   // colour types 0, 2, 6: 0xAARRGGBB
    std::vector<uint8_t> indices;   // colour type 3
    std::vector<uint32_t> palette;  // colour type 3: 0xAARRGGBB (alpha as tRNS)
};
std::vector<uint8_t> KtWritePng(const KtPngDesc &desc);
std::vector<uint8_t> KtWriteWebp(int width, int height, const std::vector<uint32_t> &pixels, bool lossless,
                                 int quality = 90);

// ---- Frame containers (layout in resources/pack_format.h) ------------------

struct KtContainerFrame {
    std::vector<uint8_t> colour;  // a JPEG file
    std::vector<uint8_t> alpha;   // a greyscale JPEG file, or empty
};
struct KtFrameContainer {
    std::vector<KtContainerFrame> frames;
    uint32_t alphaFlag = 0;
    int32_t info[3] = {0, 0, 0};
};
// A frame of a picture: its colour JPEG and, withAlpha, the greyscale JPEG of
// its alpha bytes, both at the quality.
KtContainerFrame KtMakeContainerFrame(int width, int height, const std::vector<uint32_t> &pixels,
                                      bool withAlpha, int quality);
// The container file: header, tables, then each frame's colour and alpha
// JPEG in turn, scrambled.
std::vector<uint8_t> KtWriteFrameContainer(const KtFrameContainer &container);

// Damaged copies of a container file (frame: the frame a damage hits).
enum KtContainerDamage {
    KT_CONTAINER_NO_FRAMES,        // frame count 0
    KT_CONTAINER_TABLES_PAST_END,  // a frame count whose tables pass the end
    KT_CONTAINER_COUNT_WRAPS,      // a frame count whose table end wraps in 32 bits
    KT_CONTAINER_OFFSET_PAST_END,  // the frame's offset past the end
    KT_CONTAINER_SIZE_PAST_END,    // the frame's colour size past the end
    KT_CONTAINER_PART_IN_TABLES,   // the frame's offset inside the tables
    KT_CONTAINER_TRUNCATED,        // the last byte cut off
    KT_CONTAINER_FRAME_BYTES,      // the frame's JPEG data garbled (the container itself is sound)
};
std::vector<uint8_t> KtDamageFrameContainer(std::vector<uint8_t> file, KtContainerDamage damage, int frame);

// A test pattern: each pixel differs from its neighbours, alpha varies.
std::vector<uint32_t> KtPattern(int width, int height, bool withAlpha);
