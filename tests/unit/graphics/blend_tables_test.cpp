/*
 * Checks the blend lookup tables against a reference formula, and checks the product, reciprocal
 * and mask-weight tables against known values. The suite fixture builds the product tables and
 * then the blend tables once, before any test runs. Each test reads the global tables directly:
 * mode tables are indexed s * 256 + d, add is indexed s + d, and subtract is indexed s - d + 255.
 * The mask tests rebuild gMaskAlphaTable with BuildMaskAlphaTable for each case and check all 256
 * entries.
 */
#include "graphics/blend/blend_tables.h"

#include <gtest/gtest.h>

#include "tests/unit/graphics/blend_formula.h"

namespace blend_tables_test {

class BlendTables : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Runs once for the whole suite, building the product tables ahead of InitBlendTables.
        BuildProductTables();
        InitBlendTables();
    }
};

TEST_F(BlendTables, EveryTableMatchesItsFormula)
{
    // Each mode from BLEND_MULTIPLY up to BLEND_MODE_COUNT must have a 65,536-entry table that
    // agrees with the formula at every (s, d).
    for (int mode = BLEND_MULTIPLY; mode < BLEND_MODE_COUNT; mode++) {
        const uint8_t *t = BlendModeTable(mode);
        ASSERT_NE(t, nullptr) << mode;
        for (int s = 0; s < 256; s++)
            for (int d = 0; d < 256; d++)
                ASSERT_EQ(t[s * 256 + d], BlendModeFormula(mode, s, d))
                    << "mode " << mode << " s " << s << " d " << d;
    }
    for (int s = 0; s < 256; s++) {
        for (int d = 0; d < 256; d++) {
            // add takes the sum 0..510 as its index, while subtract shifts s - d by 255 so that
            // -255 maps to 0; for example, s = 10 and d = 30 reads subtract[235].
            ASSERT_EQ(gBlendTables.add[s + d], BlendModeFormula(BLEND_ADD, s, d));
            ASSERT_EQ(gBlendTables.subtract[s - d + 255], BlendModeFormula(BLEND_SUBTRACT, s, d));
        }
    }
    // BLEND_NORMAL and mode 19 have no table, so BlendModeTable returns null for both.
    EXPECT_EQ(BlendModeTable(BLEND_NORMAL), nullptr);
    EXPECT_EQ(BlendModeTable(19), nullptr);
}

TEST_F(BlendTables, NamedValues)
{
    // These are hand-picked points, including zero divisors: divide gives 255 for 1 over 0 and 0
    // for 0 over 0.
    struct Case {
        int mode, s, d, want;
    } cases[] = {
        {BLEND_DIVIDE, 100, 200, 127},     {BLEND_DIVIDE, 0, 0, 0},
        {BLEND_DIVIDE, 1, 0, 255},         {BLEND_OVERLAY, 128, 128, 128},
        {BLEND_OVERLAY, 200, 100, 156},    {BLEND_OVERLAY, 0, 255, 253},
        {BLEND_OVERLAY, 255, 255, 255},    {BLEND_HARD_LIGHT, 200, 100, 186},
        {BLEND_HARD_LIGHT, 255, 0, 253},   {BLEND_SCREEN, 128, 128, 192},
        {BLEND_EXCLUSION, 255, 255, 0},    {BLEND_LINEAR_LIGHT, 128, 128, 128},
        {BLEND_SOFT_LIGHT, 0, 128, 64},    {BLEND_SOFT_LIGHT, 0, 255, 191},
        {BLEND_SOFT_LIGHT, 200, 100, 117}, {BLEND_SOFT_LIGHT, 255, 0, 15},
        {BLEND_COLOR_DODGE, 255, 1, 255},  {BLEND_COLOR_DODGE, 255, 0, 0},
        {BLEND_COLOR_BURN, 0, 254, 0},     {BLEND_COLOR_BURN, 0, 255, 255},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BlendModeTable(c.mode)[c.s * 256 + c.d], c.want)
            << "mode " << c.mode << " (" << c.s << ", " << c.d << ")";
}

TEST_F(BlendTables, ProductAndReciprocalTablesTruncateTowardZero)
{
    struct Case {
        // p255 and p256 are the entries at row a, column b + 255, and both truncate toward zero:
        // 128 * -3 = -384 gives -1 in each table, and 256 * 256 gives 257 and 256.
        int a, b, p255, p256;
    } cases[] = {{1, -1, 0, 0},     {255, -255, -255, -254}, {256, 256, 257, 256},
                 {128, -3, -1, -1}, {0, 200, 0, 0},          {200, 100, 78, 78}};
    for (const Case &c : cases) {
        EXPECT_EQ(gProductTable255[c.a][c.b + 255], c.p255) << c.a << "*" << c.b;
        EXPECT_EQ(gProductTable256[c.a][c.b + 255], c.p256) << c.a << "*" << c.b;
    }
    // These entries fit b * 256 / a truncated, with a zero row; for example, 2 * 256 / 3 = 170.67
    // gives 170.
    EXPECT_EQ(gBlendTables.reciprocal[0][200], 0);
    EXPECT_EQ(gBlendTables.reciprocal[255][255], 256);
    EXPECT_EQ(gBlendTables.reciprocal[3][2], 170);
}

// ---------------------------------------------------------------------------
// Mask weights.

TEST_F(BlendTables, HardEdgeMaskPassesFromTheThresholdUp)
{
    struct Case {
        // firstPassing is the lowest entry with a nonzero weight. Threshold 256 passes every
        // entry, threshold 0 or below passes none, and opacity 1000 still yields 256.
        int threshold, opacity, firstPassing, weight;
    } cases[] = {{1, 256, 255, 256}, {255, 256, 1, 256}, {128, 128, 128, 128}, {256, 256, 0, 256},
                 {0, 256, 256, 0},   {-5, 256, 256, 0},  {1, 1000, 255, 256}};
    for (const Case &c : cases) {
        BuildMaskAlphaTable(c.threshold, 256, c.opacity);
        for (int i = 0; i < 256; i++)
            ASSERT_EQ(gMaskAlphaTable[i], i >= c.firstPassing ? c.weight : 0)
                << "threshold " << c.threshold << " entry " << i;
    }
}

TEST_F(BlendTables, SoftEdgeMaskRamps)
{
    for (int t : {0, 1, 100, 255, 256, 1000}) {
        BuildMaskAlphaTable(t, 0, 256);
        for (int i = 0; i < 256; i++)
            ASSERT_EQ(gMaskAlphaTable[i], std::min(t, 255) + 1) << "t " << t;
    }
    // base = 50 * 40 - 12800 + 40 = -10760; entries are not limited below.
    BuildMaskAlphaTable(40, 100, 128);
    for (int i = 0; i < 256; i++) {
        // Each entry is (i * edge) >> 1 plus the base, capped at 255, plus one, then scaled by
        // opacity >> 8; for example, i = 0 gives (-10759 * 128) >> 8 = -5380.
        int v = std::min(((i * 100) >> 1) + -10760, 255) + 1;
        ASSERT_EQ(gMaskAlphaTable[i], (v * 128) >> 8) << i;
    }
    EXPECT_LT(gMaskAlphaTable[0], 0);
}

}  // namespace blend_tables_test
