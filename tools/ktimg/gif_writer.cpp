// GIF writer with its own LZW encoder (variable code width up to 12 bits, a
// clear code whenever the table is full).
#include <unordered_map>

#include "tools/ktimg/ktimg_writers.h"

namespace {

// Writes GIF89a files from a description: the logical screen, an optional global palette, optional
// looping, application and comment extensions, then for each frame an optional graphic control
// extension, an image descriptor, an optional local palette and the LZW-coded indices.
// KtGifLzwBlocks turns indices into codes. KtGifCodeSink packs those codes least significant bit
// first into bytes. KtPutGifSubBlocks splits the bytes into the length-prefixed blocks that GIF
// data streams use.
void Put16(std::vector<uint8_t> &out, int v)
{
    out.push_back((uint8_t)v);
    out.push_back((uint8_t)(v >> 8));
}

// Finds the smallest bit count from 1 to 8 whose power of two holds the entries. For example, 5
// entries give 3, 0 or 1 entries give 1, and more than 256 stop at 8.
int PaletteBits(size_t entries)
{
    int bits = 1;
    while ((size_t)1 << bits < entries && bits < 8)
        bits++;
    return bits;
}

void PutPalette(std::vector<uint8_t> &out, const std::vector<uint8_t> &rgb, int bits)
{
    // The table always has 2^bits entries. With 5 entries at 3 bits, 15 bytes are copied and 9
    // zeros pad it to 24.
    size_t n = (size_t)3 << bits;
    for (size_t i = 0; i < n; i++)
        out.push_back(i < rgb.size() ? rgb[i] : 0);
}

}  // namespace

void KtGifCodeSink::Put(int code, int width)
{
    // Codes are packed low bit first after any bits already pending. Put(256, 9) on an empty sink
    // outputs byte 0x00 and keeps one bit.
    acc |= (uint32_t)code << bits;
    bits += width;
    while (bits >= 8) {
        bytes.push_back((uint8_t)acc);
        acc >>= 8;
        bits -= 8;
    }
}

std::vector<uint8_t> KtGifCodeSink::Blocks()
{
    // Flushes a last partial byte and resets the bit state before wrapping the bytes into
    // sub-blocks.
    if (bits > 0)
        bytes.push_back((uint8_t)acc);
    acc = 0;
    bits = 0;
    std::vector<uint8_t> out;
    KtPutGifSubBlocks(out, bytes.data(), bytes.size());
    return out;
}

void KtPutGifSubBlocks(std::vector<uint8_t> &out, const uint8_t *data, size_t n)
{
    size_t pos = 0;
    while (pos < n) {
        // At most 255 bytes per block: 600 bytes become blocks of 255, 255 and 90, then the zero
        // terminator. Empty data gives the terminator alone.
        size_t len = n - pos < 255 ? n - pos : 255;
        out.push_back((uint8_t)len);
        out.insert(out.end(), data + pos, data + pos + len);
        pos += len;
    }
    out.push_back(0);
}

std::vector<uint8_t> KtGifLzwBlocks(const std::vector<uint8_t> &indices, int minCodeSize)
{
    // Codes below clear are the indices themselves, so each index must be under 2^minCodeSize. The
    // first free code comes after clear and end.
    const int clear = 1 << minCodeSize;
    const int end = clear + 1;
    KtGifCodeSink sink;
    int width = minCodeSize + 1;
    int next = clear + 2;
    std::unordered_map<uint32_t, int> table;
    sink.Put(clear, width);
    if (!indices.empty()) {
        int prefix = indices[0];
        for (size_t i = 1; i < indices.size(); i++) {
            int k = indices[i];
            // A string is keyed by its prefix code and the next index. Codes stay below 4096, so
            // the key fits in 32 bits.
            uint32_t key = ((uint32_t)prefix << 8) | (uint32_t)k;
            auto it = table.find(key);
            if (it != table.end()) {
                prefix = it->second;
                continue;
            }
            sink.Put(prefix, width);
            // The code width grows by one once the next free code no longer fits, up to 12 bits.
            if (next >= (1 << width) && width < 12)
                width++;
            if (next < 4096) {
                table[key] = next++;
            } else {
                sink.Put(clear, width);
                table.clear();
                width = minCodeSize + 1;
                next = clear + 2;
            }
            prefix = k;
        }
        // The pending string is flushed before the end code. Empty indices give just a clear code
        // and an end code.
        sink.Put(prefix, width);
        if (next >= (1 << width) && width < 12)
            width++;
    }
    sink.Put(end, width);
    return sink.Blocks();
}

std::vector<uint8_t> KtWriteGif(const KtGifDesc &desc)
{
    std::vector<uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    Put16(out, desc.width);
    Put16(out, desc.height);
    int globalBits = PaletteBits(desc.globalPalette.size() / 3);
    // Flag 0x80 marks a global table, 0x70 sets the colour resolution to its highest, and the low
    // bits give the table size less one.
    out.push_back(desc.globalPalette.empty() ? 0 : (uint8_t)(0x80 | 0x70 | (globalBits - 1)));
    out.push_back(0);
    out.push_back(0);
    if (!desc.globalPalette.empty())
        PutPalette(out, desc.globalPalette, globalBits);
    if (desc.loopCount >= 0) {
        out.push_back(0x21);
        out.push_back(0xFF);
        out.push_back(11);
        const char *id = "NETSCAPE2.0";
        out.insert(out.end(), id, id + 11);
        out.push_back(3);
        out.push_back(1);
        // A loop count of 0 is conventionally read as repeating forever.
        Put16(out, desc.loopCount);
        out.push_back(0);
    }
    if (!desc.applicationData.empty()) {
        out.push_back(0x21);
        out.push_back(0xFF);
        out.push_back(11);
        const char *id = "XMP DataXMP";
        out.insert(out.end(), id, id + 11);
        KtPutGifSubBlocks(out, desc.applicationData.data(), desc.applicationData.size());
    }
    if (!desc.comment.empty()) {
        out.push_back(0x21);
        out.push_back(0xFE);
        KtPutGifSubBlocks(out, (const uint8_t *)desc.comment.data(), desc.comment.size());
    }
    for (const KtGifFrame &f : desc.frames) {
        if (f.control) {
            out.push_back(0x21);
            out.push_back(0xF9);
            out.push_back(4);
            // Disposal goes in bits 2 to 4 and bit 0 marks a transparent index. A negative index
            // clears the flag and writes 0 as the index.
            out.push_back((uint8_t)(((f.disposal & 7) << 2) | (f.transparentIndex >= 0 ? 1 : 0)));
            Put16(out, f.delay);
            out.push_back((uint8_t)(f.transparentIndex >= 0 ? f.transparentIndex : 0));
            out.push_back(0);
        }
        out.push_back(0x2C);
        Put16(out, f.left);
        Put16(out, f.top);
        Put16(out, f.width);
        Put16(out, f.height);
        int localBits = PaletteBits(f.localPalette.size() / 3);
        uint8_t packed = 0;
        if (!f.localPalette.empty())
            packed |= (uint8_t)(0x80 | (localBits - 1));
        if (f.interlaced)
            packed |= 0x40;
        out.push_back(packed);
        if (!f.localPalette.empty())
            PutPalette(out, f.localPalette, localBits);
        // Rows go into the file in pass order when interlaced.
        std::vector<uint8_t> stored;
        if (f.interlaced) {
            // Passes take every 8th row from 0, every 8th from 4, every 4th from 2, then every 2nd
            // from 1. For height 5 the order is rows 0, 4, 2, 1, 3.
            static const int start[4] = {0, 4, 2, 1};
            static const int step[4] = {8, 8, 4, 2};
            for (int p = 0; p < 4; p++) {
                for (int y = start[p]; y < f.height; y += step[p])
                    stored.insert(stored.end(), f.indices.begin() + (size_t)y * f.width,
                                  f.indices.begin() + (size_t)(y + 1) * f.width);
            }
        } else {
            stored = f.indices;
        }
        int bits = f.minCodeSize;
        // A minimum code size of 0 takes the bits of the palette in use, never below 2. With no
        // palettes that comes from PaletteBits(0) = 1, so the result is 2.
        if (bits == 0) {
            int paletteBits = f.localPalette.empty() ? globalBits : localBits;
            bits = paletteBits < 2 ? 2 : paletteBits;
        }
        out.push_back((uint8_t)bits);
        std::vector<uint8_t> data = KtGifLzwBlocks(stored, bits);
        out.insert(out.end(), data.begin(), data.end());
    }
    // Leaving trailer unset ends the file right after the last frame's data.
    if (desc.trailer)
        out.push_back(0x3B);
    return out;
}
