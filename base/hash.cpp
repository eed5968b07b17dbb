#include "base/hash.h"

#include "base/bytes.h"

uint32_t MurmurHash2(const void *data, size_t len, uint32_t seed)
{
    const uint32_t m = 0x5bd1e995u;
    const int r = 24;
    const uint8_t *p = static_cast<const uint8_t *>(data);
    uint32_t h = seed ^ (uint32_t)len;
    while (len >= 4) {
        uint32_t k = (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
        k *= m;
        k ^= k >> r;
        k *= m;
        h *= m;
        h ^= k;
        p += 4;
        len -= 4;
    }
    switch (len) {
    case 3: h ^= (uint32_t)p[2] << 16; [[fallthrough]];
    case 2: h ^= (uint32_t)p[1] << 8; [[fallthrough]];
    case 1: h ^= (uint32_t)p[0]; h *= m;
    }
    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    return h;
}

namespace {

// Sixteen tables for reading sixteen bytes a step ("slicing by 16"): entry[0]
// is the byte-wise table, entry[k][n] the CRC of byte n followed by k zero
// bytes. The steps' lookups are independent of each other, so the loop runs
// at the rate of the loads rather than of one lookup after another.
constexpr int kCrcSlices = 16;
struct Crc32Tables {
    uint32_t entry[kCrcSlices][256];
    constexpr Crc32Tables() : entry()
    {
        for (uint32_t n = 0; n < 256; n++) {
            uint32_t c = n;
            for (int k = 0; k < 8; k++)
                c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
            entry[0][n] = c;
        }
        for (int k = 1; k < kCrcSlices; k++) {
            for (uint32_t n = 0; n < 256; n++)
                entry[k][n] = (entry[k - 1][n] >> 8) ^ entry[0][entry[k - 1][n] & 0xFF];
        }
    }
};

constexpr Crc32Tables kCrc;

}  // namespace

uint32_t Crc32Update(uint32_t crc, const void *data, size_t len)
{
    const uint8_t *p = static_cast<const uint8_t *>(data);
    const auto &t = kCrc.entry;
    uint32_t c = ~crc;
    for (; len >= 16; len -= 16, p += 16) {
        uint32_t w0 = LoadU32LE(p) ^ c, w1 = LoadU32LE(p + 4), w2 = LoadU32LE(p + 8), w3 = LoadU32LE(p + 12);
        c = t[15][w0 & 0xFF] ^ t[14][(w0 >> 8) & 0xFF] ^ t[13][(w0 >> 16) & 0xFF] ^ t[12][w0 >> 24] ^
            t[11][w1 & 0xFF] ^ t[10][(w1 >> 8) & 0xFF] ^ t[9][(w1 >> 16) & 0xFF] ^ t[8][w1 >> 24] ^
            t[7][w2 & 0xFF] ^ t[6][(w2 >> 8) & 0xFF] ^ t[5][(w2 >> 16) & 0xFF] ^ t[4][w2 >> 24] ^
            t[3][w3 & 0xFF] ^ t[2][(w3 >> 8) & 0xFF] ^ t[1][(w3 >> 16) & 0xFF] ^ t[0][w3 >> 24];
    }
    for (; len > 0; len--)
        c = t[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    return ~c;
}

uint32_t Crc32(const void *data, size_t len) { return Crc32Update(0, data, len); }
