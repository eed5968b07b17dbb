// The engine's two random number generators: the Mersenne Twister (MT19937)
// of the mathematics command, seeded with the millisecond clock at start-up,
// and the C runtime's linear congruential generator of the block-shuffle
// filter (multiplier 214013, increment 2531011, result bits 16 to 30), seeded
// with the time in seconds.
#pragma once
#include <cstdint>

struct RandomState {
    uint32_t mt[624];
    int index;  // 624: the next draw regenerates the state
};
extern RandomState gRandomState;
extern uint32_t gCrtRandomSeed;

// The reference seeding: mt[0] = seed; mt[i] = 1812433253 * (mt[i-1] ^
// (mt[i-1] >> 30)) + i; index 624.
void SeedRandom(uint32_t seed);
// Regenerates the 624 words of the state (the first draw after seeding and
// every 624th); a state never seeded is seeded with 5489 first.
void RegenerateRandomState(void);
// The next 32-bit draw of MT19937 (the reference genrand_int32). Inline: a
// draw is a handful of shifts, and the random command's run is little more.
inline uint32_t NextRandomU32(void)
{
    if (gRandomState.index >= 624)
        RegenerateRandomState();
    uint32_t y = gRandomState.mt[gRandomState.index++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

void CrtSeedRandom(uint32_t seed);
int CrtRandom(void);  // 0..32767
