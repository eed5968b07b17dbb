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
// The next 32-bit draw of MT19937 (the reference genrand_int32).
uint32_t NextRandomU32(void);

void CrtSeedRandom(uint32_t seed);
int CrtRandom(void);  // 0..32767
