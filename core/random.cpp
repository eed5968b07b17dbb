// MT19937 and the C runtime's linear congruential generator.
#include "core/random.h"

RandomState gRandomState = {{0}, 625};
uint32_t gCrtRandomSeed = 1;

void SeedRandom(uint32_t seed)
{
    gRandomState.mt[0] = seed;
    for (int i = 1; i < 624; i++) {
        uint32_t prev = gRandomState.mt[i - 1];
        gRandomState.mt[i] = 1812433253u * (prev ^ (prev >> 30)) + (uint32_t)i;
    }
    gRandomState.index = 624;
}

uint32_t NextRandomU32(void)
{
    uint32_t *mt = gRandomState.mt;
    if (gRandomState.index >= 624) {
        if (gRandomState.index > 624) {
            SeedRandom(5489u);
        }
        for (int i = 0; i < 624; i++) {
            uint32_t y = (mt[i] & 0x80000000u) | (mt[(i + 1) % 624] & 0x7FFFFFFFu);
            mt[i] = mt[(i + 397) % 624] ^ (y >> 1) ^ ((y & 1u) ? 0x9908B0DFu : 0u);
        }
        gRandomState.index = 0;
    }
    uint32_t y = mt[gRandomState.index++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

void CrtSeedRandom(uint32_t seed) { gCrtRandomSeed = seed; }

int CrtRandom(void)
{
    gCrtRandomSeed = gCrtRandomSeed * 214013u + 2531011u;
    return (int)((gCrtRandomSeed >> 16) & 0x7FFFu);
}
