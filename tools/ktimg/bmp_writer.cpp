// BMP writer: file and information headers, palette, rows bottom-up padded
// to four bytes (or top-down for a negative height).
#include <cstdlib>

#include "tools/ktimg/ktimg_writers.h"

namespace {

// Lays out a BMP in one zero-filled buffer: a 14-byte file header and a 40-byte information header
// (54 bytes together), a palette of four bytes per entry for depths of 8 bits or fewer, then the
// pixel rows, each padded to a multiple of four bytes. Put16 and Put32 store little-endian values
// at fixed offsets. RowStride gives the padded row length that both the size fields and the row
// placement use.
void Put16(std::vector<uint8_t> &b, size_t at, uint32_t v)
{
    b[at] = (uint8_t)v;
    b[at + 1] = (uint8_t)(v >> 8);
}
void Put32(std::vector<uint8_t> &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b[at + i] = (uint8_t)(v >> (8 * i));
}

// Rounds a row's bits up to whole 32-bit words. For example, 5 pixels at 24 bits make 120 bits,
// (120 + 31) / 32 = 4 words, so 16 bytes with one byte of padding.
size_t RowStride(int bits, int width) { return (((size_t)width * (size_t)bits + 31) / 32) * 4; }

}  // namespace

std::vector<uint8_t> KtWriteBmp(const KtBmpDesc &desc)
{
    int rows = std::abs(desc.height);
    size_t stride = RowStride(desc.bits, desc.width);
    size_t paletteBytes = desc.bits <= 8 ? desc.palette.size() * 4 : 0;
    // A non-negative dataOffset overrides the default of headers plus palette. Raising total below
    // keeps the headers and palette inside the buffer whatever offset is asked for.
    size_t offset = desc.dataOffset >= 0 ? (size_t)desc.dataOffset : 54 + paletteBytes;
    size_t total = offset + stride * (size_t)rows;
    if (total < 54 + paletteBytes)
        total = 54 + paletteBytes;
    std::vector<uint8_t> b(total, 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 2, (uint32_t)total);
    Put32(b, 10, (uint32_t)offset);
    Put32(b, 14, 40);
    Put32(b, 18, (uint32_t)desc.width);
    Put32(b, 22, (uint32_t)desc.height);
    Put16(b, 26, 1);
    Put16(b, 28, (uint32_t)desc.bits);
    Put32(b, 30, desc.compression);
    Put32(b, 34, (uint32_t)(stride * (size_t)rows));
    uint32_t colours = desc.colourCount >= 0 ? (uint32_t)desc.colourCount
                                             : (desc.bits <= 8 ? (uint32_t)desc.palette.size() : 0);
    Put32(b, 46, colours);
    if (desc.bits <= 8) {
        for (size_t i = 0; i < desc.palette.size(); i++)
            Put32(b, 54 + i * 4, desc.palette[i] & 0x00FFFFFFu);
    }
    for (int y = 0; y < rows; y++) {
        // values are read top row first. A positive height stores that row last, so with 3 rows, y
        // = 0 lands in stored row 2.
        int stored = desc.height < 0 ? y : rows - 1 - y;
        if (offset + stride * (size_t)(stored + 1) > b.size())
            continue;
        uint8_t *row = b.data() + offset + stride * (size_t)stored;
        for (int x = 0; x < desc.width; x++) {
            size_t i = (size_t)y * (size_t)desc.width + (size_t)x;
            // Missing values are written as zero.
            uint32_t v = i < desc.values.size() ? desc.values[i] : 0;
            switch (desc.bits) {
            case 1:
                // One bit per pixel, most significant bit first: x = 10 sets 0x20 in byte 1. At 4
                // bits an even x takes the high nibble.
                if (v & 1)
                    row[x >> 3] |= (uint8_t)(0x80 >> (x & 7));
                break;
            case 4: row[x >> 1] |= (uint8_t)((x & 1) ? (v & 15) : ((v & 15) << 4)); break;
            case 8: row[x] = (uint8_t)v; break;
            case 24:
                row[x * 3 + 0] = (uint8_t)v;
                row[x * 3 + 1] = (uint8_t)(v >> 8);
                row[x * 3 + 2] = (uint8_t)(v >> 16);
                break;
            case 32:
                for (int k = 0; k < 4; k++)
                    row[x * 4 + k] = (uint8_t)(v >> (8 * k));
                break;
            default: break;
            }
        }
    }
    return b;
}
