// MurmurHash2 (32-bit, little-endian blocks) and CRC-32 (reflected 0xEDB88320).
#include "tools/ktasm/own_hash.h"

#include <cstring>

#include "resources/pack_format.h"

uint32_t AsmMurmurHash2(const void *data, size_t len, uint32_t seed)
{
    const uint32_t m = 0x5bd1e995u;
    const unsigned char *p = static_cast<const unsigned char *>(data);
    // The length is mixed into the seed before any block, so inputs that differ only in length
    // start from different states.
    uint32_t h = seed ^ (uint32_t)len;
    while (len >= 4) {
        // Each four-byte block is assembled little-endian byte by byte, so the hash is the same on
        // any host byte order and needs no aligned reads.
        uint32_t k = (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
        k *= m;
        k ^= k >> 24;
        k *= m;
        h *= m;
        h ^= k;
        p += 4;
        len -= 4;
    }
    // The one to three leftover bytes are XORed in from the highest down through the fallthroughs,
    // and the single multiply runs only when at least one byte was left.
    switch (len) {
    case 3: h ^= (uint32_t)p[2] << 16; [[fallthrough]];
    case 2: h ^= (uint32_t)p[1] << 8; [[fallthrough]];
    case 1: h ^= p[0]; h *= m;
    }
    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    return h;
}

uint32_t AsmCrc32(const void *data, size_t len)
{
    const unsigned char *p = static_cast<const unsigned char *>(data);
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < len; i++) {
        crc ^= p[i];
        for (int b = 0; b < 8; b++)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return crc ^ 0xFFFFFFFFu;
}

void AsmSectionKey(uint8_t key[4])
{
    uint32_t c = AsmCrc32(kScriptSectionKeyText, std::strlen(kScriptSectionKeyText));
    // Most significant byte first: a CRC of 0x11223344 gives the key 11 22 33 44.
    key[0] = (uint8_t)(c >> 24);
    key[1] = (uint8_t)(c >> 16);
    key[2] = (uint8_t)(c >> 8);
    key[3] = (uint8_t)c;
}
