// The blend modes' per-channel lookup tables, the two product tables and the
// mask weight table, read by the blend rows and the span kernels. The lookup
// and product tables are computed by the compiler (read-only data of the
// program, nothing to build at start-up); gMaskAlphaTable is rebuilt once per
// masked layer, between layers.
#pragma once
#include <array>
#include <cstdint>

// A layer's blend mode byte. Values of BLEND_MODE_COUNT and above have no row
// function (see SelectBlendRow in graphics/blend/blend_rows.h).
enum BlendMode {
    BLEND_NORMAL = 0,
    BLEND_ADD = 1,
    BLEND_SUBTRACT = 2,
    BLEND_MULTIPLY = 3,
    BLEND_DIVIDE = 4,
    BLEND_SCREEN = 5,
    BLEND_LIGHTEN = 6,
    BLEND_DARKEN = 7,
    BLEND_DIFFERENCE = 8,
    BLEND_EXCLUSION = 9,
    BLEND_OVERLAY = 10,
    BLEND_COLOR_DODGE = 11,
    BLEND_COLOR_BURN = 12,
    BLEND_LINEAR_BURN = 13,
    BLEND_HARD_LIGHT = 14,
    BLEND_SOFT_LIGHT = 15,
    BLEND_VIVID_LIGHT = 16,
    BLEND_LINEAR_LIGHT = 17,
    BLEND_PIN_LIGHT = 18,
    BLEND_MODE_COUNT = 19
};

// Byte tables of the modes are indexed [s * 256 + d]: row = source byte,
// column = destination byte.
struct BlendLookupTables {
    uint8_t add[511];       // entry i = min(i, 255); Add reads s + d
    uint8_t subtract[511];  // entry i = max(0, i - 255); Subtract reads s - d + 255
    uint8_t multiply[65536];
    uint8_t divide[65536];
    uint8_t screen[65536];
    uint8_t lighten[65536];
    uint8_t darken[65536];
    uint8_t difference[65536];
    uint8_t exclusion[65536];
    uint8_t overlay[65536];
    uint8_t colorDodge[65536];
    uint8_t colorBurn[65536];
    uint8_t linearBurn[65536];
    uint8_t hardLight[65536];
    uint8_t softLight[65536];
    uint8_t vividLight[65536];
    uint8_t linearLight[65536];
    uint8_t pinLight[65536];
    uint16_t reciprocal[256][256];  // [q][n] = n * 256 / q; row 0 all 0
};

extern const BlendLookupTables gBlendTables;

// 257 rows (a = 0..256) of 512 entries for b = -255..256 (index b + 255):
// a * b / 255 and a * b / 256, truncated toward zero.
extern const std::array<std::array<int16_t, 512>, 257> gProductTable255;
extern const std::array<std::array<int16_t, 512>, 257> gProductTable256;

// SoftLight's coefficients of the destination byte d, as double precision
// gives them truncated toward zero: k1(d) = trunc(16384.0 - sqrt(256 - d)),
// k2(d) = trunc(16384.0 - sqrt(256 - d) * (768 - 8d)). They are computed in
// whole numbers, so that any compiler can fold them: no product of the root
// of a whole number up to 256 and a factor up to 1,280 comes nearer a whole
// number than 1/25,000, far more than double's rounding moves it, so the
// truncation of the double form is the integer floor or ceiling below.
constexpr int64_t SoftLightFloorSqrt(int64_t n)
{
    int64_t low = 0, high = 1 << 24;  // n stays below 2^48
    while (high - low > 1) {
        int64_t mid = (low + high) / 2;
        if (mid * mid <= n)
            low = mid;
        else
            high = mid;
    }
    return low;
}

// trunc(16384 - sqrt(n * m^2)) for the root taken with m's sign.
constexpr int SoftLightTrunc(int n, int m)
{
    int64_t square = (int64_t)n * m * m;
    int64_t root = SoftLightFloorSqrt(square);
    bool whole = root * root == square;
    if (m >= 0)  // 16384 - sqrt stays positive (at most 16 * 768 is taken)
        return (int)(16384 - root - (whole ? 0 : 1));
    return (int)(16384 + root);
}

constexpr int SoftLightK1(int d) { return SoftLightTrunc(256 - d, 1); }
constexpr int SoftLightK2(int d) { return SoftLightTrunc(256 - d, 768 - 8 * d); }

// Mask weights by the blue byte of a mask pixel; a weight of 1 or less leaves
// the pixel alone.
extern int32_t gMaskAlphaTable[256];

// The table BuildMaskAlphaTable last wrote, as constants of 16-bit lane
// arithmetic that the vector mask rows work out from each blue byte b in
// place of reading the table:
//   x = ((b * edge) >> 1) + bias             (wrapping 16-bit add)
//   c = min(x, cap) where x > floor, else 0  (signed compares)
//   w = (c * scale) >> 16                    (unsigned)
// gives w = gMaskAlphaTable[b] where that is above 1 and w = 0 where it is
// 1 or less. exact is 0 where the builder's threshold, edge or opacity lie
// beyond what these lanes hold; the rows then read the table. A table
// written by other means does not update this: the rows compare it with the
// arithmetic before they use it.
struct MaskAlphaRamp {
    int32_t exact;
    int16_t edge, bias, cap, floor;
    uint16_t scale;
};
extern MaskAlphaRamp gMaskAlphaRamp;

// The start-up entry of the product tables, before InitBlendTables: nothing
// is left to build (the compiler computed them).
void BuildProductTables(void);

// Fills the row-function table (graphics/blend/blend_rows.h). Returns 0.
int InitBlendTables(void);

// Rebuilds gMaskAlphaTable for one masked layer from its mask threshold, mask
// edge and opacity (edge 256 = hard edge). The opacity is limited to 0..256.
void BuildMaskAlphaTable(int32_t maskThreshold, int32_t maskEdge, int32_t opacity);

// Returns the mode's table of 65,536 bytes, or nullptr for Normal, Add,
// Subtract and values out of range (those have no square table).
const uint8_t *BlendModeTable(int mode);
