// BMP reader. Rows are stored bottom row first, each padded to four bytes;
// the palette (1, 4 and 8 bits) follows the 40-byte information header.
#include "graphics/pictures/image_bmp.h"

#include <cstring>

#include "base/bytes.h"
#include "core/errors.h"
#include "graphics/image_buffer.h"

namespace {

constexpr size_t kBmpFileHeader = 14;
constexpr size_t kBmpInfoHeader = 40;
constexpr size_t kBmpHeaders = kBmpFileHeader + kBmpInfoHeader;

// Bytes of one stored row for the bit count, before and after the padding.
void BmpRowBytes(int bits, int32_t width, size_t *data, size_t *stride)
{
    size_t w = (size_t)width;
    switch (bits) {
    case 1:
        *data = (w + 7) / 8;
        *stride = (w + 31) / 32 * 4;
        break;
    case 4:
        *data = (w + 1) / 2;
        *stride = (w + 7) / 8 * 4;
        break;
    case 8:
        *data = w;
        *stride = (w + 3) & ~(size_t)3;
        break;
    case 24:
        *data = w * 3;
        *stride = (w * 3 + 3) & ~(size_t)3;
        break;
    case 32:
        *data = w * 4;
        *stride = w * 4;
        break;
    default:
        *data = 0;
        *stride = 0;
        break;
    }
}

void ReadPalette(const uint8_t *data, size_t size, int bits, uint32_t colourCount, uint32_t palette[256])
{
    for (int i = 0; i < 256; i++)
        palette[i] = 0xFF000000u;
    uint32_t limit = bits == 1 ? 2 : bits == 4 ? 16 : 256;
    uint32_t count = colourCount ? colourCount : (bits < 32 ? 1u << bits : 0u);
    if (count > limit)
        count = limit;
    for (uint32_t i = 0; i < count; i++) {
        size_t at = kBmpHeaders + (size_t)i * 4;
        if (at + 4 > size)
            break;
        palette[i] = (LoadU32LE(data + at) & 0x00FFFFFFu) | 0xFF000000u;
    }
}

void DecodeRow(const uint8_t *src, int bits, int32_t width, const uint32_t palette[256], uint8_t *dst)
{
    uint32_t *out = (uint32_t *)(void *)dst;
    switch (bits) {
    case 1:
        for (int32_t x = 0; x < width; x++)
            out[x] = palette[(src[x >> 3] >> (7 - (x & 7))) & 1];
        break;
    case 4:
        for (int32_t x = 0; x < width; x++)
            out[x] = palette[(x & 1) ? (src[x >> 1] & 0x0F) : (src[x >> 1] >> 4)];
        break;
    case 8:
        for (int32_t x = 0; x < width; x++)
            out[x] = palette[src[x]];
        break;
    case 24: {
        // Four pixels from three little-endian words at a time.
        int32_t x = 0;
        for (; x + 4 <= width; x += 4, src += 12) {
            uint32_t w0 = LoadU32LE(src), w1 = LoadU32LE(src + 4), w2 = LoadU32LE(src + 8);
            out[x] = w0 | 0xFF000000u;
            out[x + 1] = (w0 >> 24) | (w1 << 8) | 0xFF000000u;
            out[x + 2] = (w1 >> 16) | (w2 << 16) | 0xFF000000u;
            out[x + 3] = (w2 >> 8) | 0xFF000000u;
        }
        for (; x < width; x++, src += 3)
            out[x] = (uint32_t)src[0] | (uint32_t)src[1] << 8 | (uint32_t)src[2] << 16 | 0xFF000000u;
        break;
    }
    case 32: std::memcpy(dst, src, (size_t)width * 4); break;
    default: break;
    }
}

}  // namespace

int DecodeBmpBytes(const uint8_t *data, size_t size, const char *name, DecodedImage *image)
{
    image->pixels = nullptr;
    // The two headers as the file gives them; bytes past its end read as 0.
    uint8_t head[kBmpHeaders] = {};
    if (data)
        std::memcpy(head, data, size < kBmpHeaders ? size : kBmpHeaders);
    if (head[0] != 'B' || head[1] != 'M') {
        ReportError(kErrBmpMagic, kFatal, name);
        return -1;
    }
    uint32_t offset = LoadU32LE(head + 10);
    if (offset < 11) {
        ReportError(kErrBmpDataOffset, kFatal, name);
        return -1;
    }
    int32_t width = (int32_t)LoadU32LE(head + 18);
    int32_t height = (int32_t)LoadU32LE(head + 22);
    int bits = LoadU16LE(head + 28);
    uint32_t compression = LoadU32LE(head + 30);
    uint32_t colourCount = LoadU32LE(head + 46);
    if (width > kPictureSideMax || height > kPictureSideMax || width < 0) {
        ReportError(kErrImageTooLarge, kFatal, name);
        return -1;
    }
    if (height < 0) {
        ReportError(kErrBmpTopDown, kFatal, name);
        return -1;
    }
    if ((bits == 4 || bits == 8) && compression != 0) {
        ReportError(kErrBmpCompression, kFatal, name);
        return -1;
    }
    // Every row must lie in the file; the padding of the last row may be
    // missing, as some writers leave it out.
    size_t rowData = 0, stride = 0;
    BmpRowBytes(bits, width, &rowData, &stride);
    if (rowData && height > 0) {
        size_t need = (size_t)offset + stride * (size_t)(height - 1) + rowData;
        if (need > size) {
            ReportError(kErrBmpDataOffset, kFatal, name);
            return -1;
        }
    }
    uint32_t palette[256];
    ReadPalette(data, size, bits, colourCount, palette);

    uint8_t *pixels = AllocPictureBuffer(width, height);
    if (!pixels)
        return -1;
    if (rowData) {
        for (int32_t y = 0; y < height; y++) {
            const uint8_t *src = data + offset + stride * (size_t)(height - 1 - y);
            DecodeRow(src, bits, width, palette, pixels + (size_t)y * (size_t)width * 4);
        }
    }
    image->width = width;
    image->height = height;
    image->pixels = pixels;
    image->hasAlpha = bits == 32 ? 1 : 0;
    // Palette and 24-bit rows carry alpha 255; rows of another bit count are
    // not read (their pixels stay clear, for the colour key to key).
    image->opaque = rowData && bits != 32 ? 1 : 0;
    return 0;
}
