// The engine's Mersenne Twister against the standard library's: the same
// words through several regenerations of the state, for several seeds.
#include <gtest/gtest.h>

#include <random>

#include "core/random.h"

namespace random_test {

TEST(RandomTest, DrawsMatchTheStandardMersenneTwister)
{
    const uint32_t seeds[] = {0, 1, 5489, 12345, 0xFFFFFFFFu};
    for (uint32_t seed : seeds) {
        SeedRandom(seed);
        std::mt19937 peer(seed);
        for (int i = 0; i < 3 * 624 + 5; i++)
            ASSERT_EQ(NextRandomU32(), peer()) << "seed " << seed << " draw " << i;
    }
    // A state never seeded starts from the reference seed.
    gRandomState.index = 625;
    std::mt19937 peer(5489);
    for (int i = 0; i < 700; i++)
        ASSERT_EQ(NextRandomU32(), peer()) << "draw " << i;
}

}  // namespace random_test
