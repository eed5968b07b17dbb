#include "base/hash.h"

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

struct Crc32Table {
    uint32_t entry[256];
    constexpr Crc32Table() : entry()
    {
        for (uint32_t n = 0; n < 256; n++) {
            uint32_t c = n;
            for (int k = 0; k < 8; k++)
                c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
            entry[n] = c;
        }
    }
};

constexpr Crc32Table kCrcTable;

}  // namespace

uint32_t Crc32Update(uint32_t crc, const void *data, size_t len)
{
    const uint8_t *p = static_cast<const uint8_t *>(data);
    uint32_t c = ~crc;
    for (size_t i = 0; i < len; i++)
        c = kCrcTable.entry[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return ~c;
}

uint32_t Crc32(const void *data, size_t len) { return Crc32Update(0, data, len); }
