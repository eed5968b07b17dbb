// KCG writer: the 56-byte header and two parts packed alone.
#include <cstring>

#include <snappy-c.h>
#include <webp/encode.h>
#include <zlib.h>

#include "tools/ktimg/ktimg_writers.h"

namespace {

// Writes KCG files. The raw pixel bytes are cut at a row into two parts, and each part is packed
// on its own with the chosen compression. A 56-byte little-endian header records width, height,
// compression and each part's raw and packed size, followed by the two packed parts. PackPart
// returns an empty vector when packing fails, and that empty part is still recorded with a packed
// size of zero.
void Put32(std::vector<uint8_t> &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b[at + i] = (uint8_t)(v >> (8 * i));
}

std::vector<uint8_t> PackPart(int compression, const uint8_t *src, size_t n, int width)
{
    std::vector<uint8_t> out;
    switch (compression) {
    case 1: {
        uLongf room = compressBound((uLong)n);
        out.resize(room);
        if (compress2(out.data(), &room, src, (uLong)n, 9) != Z_OK)
            return {};
        out.resize(room);
        break;
    }
    case 2: {
        size_t room = snappy_max_compressed_length(n);
        out.resize(room);
        if (snappy_compress((const char *)src, n, (char *)out.data(), &room) != SNAPPY_OK)
            return {};
        out.resize(room);
        break;
    }
    case 3: {
        // WebP needs whole rows, so the part's length is divided by the row length. A part with no
        // full row gives nothing.
        int rows = width > 0 ? (int)(n / ((size_t)width * 4)) : 0;
        if (rows == 0)
            return {};
        uint8_t *encoded = nullptr;
        size_t size = WebPEncodeLosslessBGRA(src, width, rows, width * 4, &encoded);
        out.assign(encoded, encoded + size);
        WebPFree(encoded);
        break;
    }
    // Compression 0 and any value outside 1 to 3 store the bytes unchanged.
    default: out.assign(src, src + n); break;
    }
    return out;
}

}  // namespace

std::vector<uint8_t> KtWriteKcg(int width, int height, int compression, const std::vector<uint32_t> &pixels,
                                int splitRow)
{
    std::vector<uint8_t> raw((size_t)width * (size_t)height * 4, 0);
    for (size_t i = 0; i < pixels.size() && i * 4 < raw.size(); i++)
        std::memcpy(raw.data() + i * 4, &pixels[i], 4);
    if (splitRow < 0)
        splitRow = 0;
    if (splitRow > height)
        splitRow = height;
    // splitRow is first clamped to 0 to height. For example, 4 pixels wide split at row 5 of 10
    // gives two 80-byte parts.
    size_t size1 = (size_t)width * 4 * (size_t)splitRow;
    size_t size2 = raw.size() - size1;
    std::vector<uint8_t> part1 = PackPart(compression, raw.data(), size1, width);
    std::vector<uint8_t> part2 = PackPart(compression, raw.data() + size1, size2, width);
    std::vector<uint8_t> out(56, 0);
    out[0] = 'K';
    out[1] = 'C';
    out[2] = 'G';
    Put32(out, 4, (uint32_t)width);
    Put32(out, 8, (uint32_t)height);
    Put32(out, 16, (uint32_t)compression);
    Put32(out, 32, (uint32_t)size1);
    Put32(out, 36, (uint32_t)part1.size());
    Put32(out, 48, (uint32_t)size2);
    Put32(out, 52, (uint32_t)part2.size());
    out.insert(out.end(), part1.begin(), part1.end());
    out.insert(out.end(), part2.begin(), part2.end());
    return out;
}
