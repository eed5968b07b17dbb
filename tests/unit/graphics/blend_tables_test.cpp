#include "graphics/blend_tables.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

int Clamp(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Each mode's per-channel result f(s, d), straight from its formula.
int ModeFormula(int mode, int s, int d)
{
    switch (mode) {
    case BLEND_NORMAL: return s;
    case BLEND_ADD: return std::min(s + d, 255);
    case BLEND_SUBTRACT: return std::max(s - d, 0);
    case BLEND_MULTIPLY: return s * d / 255;
    case BLEND_DIVIDE: return d == 0 ? (s == 0 ? 0 : 255) : std::min(255, s * 255 / d);
    case BLEND_SCREEN: return s + d - (d * s / 255);
    case BLEND_LIGHTEN: return std::max(s, d);
    case BLEND_DARKEN: return std::min(s, d);
    case BLEND_DIFFERENCE: return std::abs(s - d);
    case BLEND_EXCLUSION: return s + d - 2 * (s * d / 255);
    case BLEND_OVERLAY:
        if (d < 128)
            return s * 2 * d / 255;
        if (d == 128)
            return s;
        return s * (512 - 2 * d) / 255 + 2 * d - 257;
    case BLEND_COLOR_DODGE: return std::min(255, d * 256 / (256 - s));
    case BLEND_COLOR_BURN: return std::max(0, 255 - 256 * (255 - d) / (s + 1));
    case BLEND_LINEAR_BURN: return Clamp(s + d - 255);
    case BLEND_HARD_LIGHT:
        if (s < 128)
            return d * 2 * s / 255;
        if (s == 128)
            return d;
        return d * (512 - 2 * s) / 255 + 2 * s - 257;
    case BLEND_SOFT_LIGHT: {
        double root = std::sqrt(256.0 - d);
        int k1 = (int)(16384.0 - root), k2 = (int)(16384.0 - root * (768 - 8 * d));
        if (s < 128)
            return Clamp(d + (int)std::floor((s - 128) * (double)k1 / 32768.0));
        if (d <= 32)
            return Clamp(d + (int)std::floor((s - 128) * (double)k2 / 32768.0));
        return Clamp(d + (int)std::floor((s - 128) * (double)k1 / 65536.0));
    }
    case BLEND_VIVID_LIGHT:
        if (s == 0)
            return 0;
        if (s < 128)
            return std::max(0, 255 * (2 * s + d - 255) / (2 * s));
        if (s < 255)
            return std::min(255, 255 * d / (510 - 2 * s));
        return 255;
    case BLEND_LINEAR_LIGHT: return Clamp(2 * s + d - 256);
    case BLEND_PIN_LIGHT: return s < 128 ? std::min(d, 2 * s) : std::max(d, 2 * s - 255);
    }
    return -1;
}

class BlendTables : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        BuildProductTables();
        InitBlendTables();
    }
};

TEST_F(BlendTables, EveryTableMatchesItsFormula)
{
    for (int mode = BLEND_MULTIPLY; mode < BLEND_MODE_COUNT; mode++) {
        const uint8_t *t = BlendModeTable(mode);
        ASSERT_NE(t, nullptr) << mode;
        for (int s = 0; s < 256; s++)
            for (int d = 0; d < 256; d++)
                ASSERT_EQ(t[s * 256 + d], ModeFormula(mode, s, d))
                    << "mode " << mode << " s " << s << " d " << d;
    }
    for (int s = 0; s < 256; s++) {
        for (int d = 0; d < 256; d++) {
            ASSERT_EQ(gBlendTables.add[s + d], ModeFormula(BLEND_ADD, s, d));
            ASSERT_EQ(gBlendTables.subtract[s - d + 255], ModeFormula(BLEND_SUBTRACT, s, d));
        }
    }
    EXPECT_EQ(BlendModeTable(BLEND_NORMAL), nullptr);
    EXPECT_EQ(BlendModeTable(19), nullptr);
}

TEST_F(BlendTables, NamedValues)
{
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
        int a, b, p255, p256;
    } cases[] = {{1, -1, 0, 0},     {255, -255, -255, -254}, {256, 256, 257, 256},
                 {128, -3, -1, -1}, {0, 200, 0, 0},          {200, 100, 78, 78}};
    for (const Case &c : cases) {
        EXPECT_EQ(gProductTable255[c.a][c.b + 255], c.p255) << c.a << "*" << c.b;
        EXPECT_EQ(gProductTable256[c.a][c.b + 255], c.p256) << c.a << "*" << c.b;
    }
    EXPECT_EQ(gBlendTables.reciprocal[0][200], 0);
    EXPECT_EQ(gBlendTables.reciprocal[255][255], 256);
    EXPECT_EQ(gBlendTables.reciprocal[3][2], 170);
}

// ---------------------------------------------------------------------------
// Mask weights.

TEST_F(BlendTables, HardEdgeMaskPassesFromTheThresholdUp)
{
    struct Case {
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
        int v = std::min(((i * 100) >> 1) + -10760, 255) + 1;
        ASSERT_EQ(gMaskAlphaTable[i], (v * 128) >> 8) << i;
    }
    EXPECT_LT(gMaskAlphaTable[0], 0);
}

}  // namespace
