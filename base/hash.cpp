#include "base/hash.h"

#include "base/bytes.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

#if defined(__x86_64__)
#define KOTAVE_CLMUL __attribute__((target("pclmul,sse4.1")))

KOTAVE_CLMUL inline __m128i Load128(const uint8_t *p) { return _mm_loadu_si128((const __m128i *)p); }

// x's low half times k's low half plus x's high half times k's high half, plus y.
KOTAVE_CLMUL inline __m128i Fold(__m128i x, __m128i k, __m128i y)
{
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)),
                         y);
}

// Folding with the carry-less multiply: each of four 16-byte lanes is moved
// 512 bits forward (its halves multiplied by x^(512+32) and x^(512-32) modulo
// the polynomial) and the next 64 bytes added; the lanes are then folded into
// one (x^(128+32), x^(128-32)), to 64 and 32 bits (x^64), and reduced to the
// remainder by Barrett's method (the polynomial and x^64 divided by it). All
// in the bit-reflected order of this CRC. len is a multiple of 16, at least
// 64; c the running state (complemented).
KOTAVE_CLMUL uint32_t CrcFold(uint32_t c, const uint8_t *p, size_t len)
{
    const __m128i k1k2 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
    const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
    const __m128i k5 = _mm_set_epi64x(0, 0x163cd6124);
    const __m128i poly = _mm_set_epi64x(0x1f7011641, 0x1db710641);
    const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);
    __m128i x0 = _mm_xor_si128(Load128(p), _mm_cvtsi32_si128((int)c));
    __m128i x1 = Load128(p + 16), x2 = Load128(p + 32), x3 = Load128(p + 48);
    for (p += 64, len -= 64; len >= 64; p += 64, len -= 64) {
        x0 = Fold(x0, k1k2, Load128(p));
        x1 = Fold(x1, k1k2, Load128(p + 16));
        x2 = Fold(x2, k1k2, Load128(p + 32));
        x3 = Fold(x3, k1k2, Load128(p + 48));
    }
    x0 = Fold(Fold(Fold(x0, k3k4, x1), k3k4, x2), k3k4, x3);
    for (; len >= 16; p += 16, len -= 16)
        x0 = Fold(x0, k3k4, Load128(p));
    // 128 bits to 64, 64 to 32, then the remainder.
    x0 = _mm_xor_si128(_mm_srli_si128(x0, 8), _mm_clmulepi64_si128(x0, k3k4, 0x10));
    x0 = _mm_xor_si128(_mm_srli_si128(x0, 4), _mm_clmulepi64_si128(_mm_and_si128(x0, low32), k5, 0x00));
    __m128i q = _mm_clmulepi64_si128(_mm_and_si128(x0, low32), poly, 0x10);
    q = _mm_clmulepi64_si128(_mm_and_si128(q, low32), poly, 0x00);
    return (uint32_t)_mm_extract_epi32(_mm_xor_si128(x0, q), 1);
}
#undef KOTAVE_CLMUL

bool HasCarrylessMultiply()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}

// Set once before main (read from any thread afterwards); 0 until then, so a
// CRC during static initialisation takes the tables.
int sCrcFolding = HasCarrylessMultiply();
#endif

}  // namespace

int Crc32UseFolding(int enabled)
{
#if defined(__x86_64__)
    sCrcFolding = enabled && HasCarrylessMultiply();
    return sCrcFolding;
#else
    (void)enabled;
    return 0;
#endif
}

uint32_t Crc32Update(uint32_t crc, const void *data, size_t len)
{
    const uint8_t *p = static_cast<const uint8_t *>(data);
    const auto &t = kCrc.entry;
    uint32_t c = ~crc;
#if defined(__x86_64__)
    if (len >= 64 && sCrcFolding) {
        size_t folded = len & ~(size_t)15;
        c = CrcFold(c, p, folded);
        p += folded;
        len -= folded;
    }
#endif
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
