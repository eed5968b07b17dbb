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

// Word i mixes mt[i], mt[i + 1] and mt[i + 397] (indices modulo 624), each
// already regenerated when it comes before i: three runs without a modulo.
static inline uint32_t Twist(uint32_t upper, uint32_t lower, uint32_t far)
{
    uint32_t y = (upper & 0x80000000u) | (lower & 0x7FFFFFFFu);
    return far ^ (y >> 1) ^ ((y & 1u) ? 0x9908B0DFu : 0u);
}

void RegenerateRandomState(void)
{
    uint32_t *mt = gRandomState.mt;
    if (gRandomState.index > 624)
        SeedRandom(5489u);
    int i = 0;
    for (; i < 624 - 397; i++)
        mt[i] = Twist(mt[i], mt[i + 1], mt[i + 397]);
    for (; i < 623; i++)
        mt[i] = Twist(mt[i], mt[i + 1], mt[i + 397 - 624]);
    mt[623] = Twist(mt[623], mt[0], mt[396]);
    gRandomState.index = 0;
}

void CrtSeedRandom(uint32_t seed) { gCrtRandomSeed = seed; }

int CrtRandom(void)
{
    gCrtRandomSeed = gCrtRandomSeed * 214013u + 2531011u;
    return (int)((gCrtRandomSeed >> 16) & 0x7FFFu);
}
