/*
 * Checks every cell of gBlendFunctions, indexed by compositor 0–3, mode and variant. Table-driven
 * cells are compared with a per-pixel reference built on blend_formula.h; cells that forward to a
 * span kernel are compared with that kernel run on a copy of the same row. Table setup happens
 * once per suite, and tests that use masks rebuild gMaskAlphaTable first. Further tests cover
 * which cells are filled, how selection guards bad modes and opacities, and a few pixels worked by
 * hand.
 */
#include "graphics/blend/blend_rows.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <set>

#include "graphics/blend/span_kernels.h"
#include "tests/unit/graphics/blend_formula.h"

namespace blend_rows_test {

// Divides by 2^shift, rounding toward minus infinity. For example, -1 with shift 8 gives -1, where
// integer division would give 0.
int Floor(int64_t num, int shift) { return (int)std::floor((double)num / (double)(1 << shift)); }

// One pixel of the table-driven row of compositor c, from the formulas.
void ReferencePixel(int c, int mode, int opacity, uint8_t *d, const uint8_t *s, int maskBlue)
{
    // A is the source alpha, byte 3.
    int A = s[3];
    // Compositor 0 blends all four bytes, alpha included. With T - d = -1 at opacity 128,
    // Difference truncates -128/256 to 0 while the others floor it to -1.
    if (c == 0) {
        for (int k = 0; k < 4; k++) {
            int t = BlendModeFormula(mode, s[k], d[k]);
            if (opacity == 256)
                d[k] = (uint8_t)t;
            else if (mode == BLEND_DIFFERENCE)
                d[k] = (uint8_t)(d[k] + (t - d[k]) * opacity / 256);
            else
                d[k] = (uint8_t)(d[k] + Floor((t - d[k]) * opacity, 8));
        }
        return;
    }
    int w, shift = 8;
    if (c == 1) {
        // The weight never reaches 0 at full opacity: A = 0 weighs 1. Otherwise it is (A + 1) *
        // opacity / 256, so A = 255 at opacity 200 gives 200.
        w = opacity == 256 ? A + 1 : (A * opacity + opacity) / 256;
    } else if (c == 2) {
        // The weight comes only from the mask table, indexed by the mask pixel's first byte. A
        // weight of 0 or 1 leaves the pixel untouched.
        w = gMaskAlphaTable[maskBlue];
        if (w <= 1)
            return;
    } else {
        int m = gMaskAlphaTable[maskBlue];
        if (m <= 1)
            return;
        // The mask weight times the source alpha, plus 1 except in Normal mode, is scaled back by
        // 16 bits.
        w = m * (A + (mode == BLEND_NORMAL ? 0 : 1));
        shift = 16;
    }
    // Compositors 1–3 change only the three colour bytes and keep the destination alpha.
    for (int k = 0; k < 3; k++) {
        int t = BlendModeFormula(mode, s[k], d[k]);
        d[k] = (uint8_t)(d[k] + Floor((int64_t)(t - d[k]) * w, shift));
    }
}

// Cells that forward to a span kernel: [compositor][variant] per mode.
bool IsKernelCell(int c, int mode, int variant)
{
    // The Normal and Add cells forward at compositors 0 and 1, and Normal's variant 1 forwards at
    // compositor 2 as well.
    if (mode == BLEND_NORMAL)
        return c <= 1 || (c == 2 && variant == 1);
    if (mode == BLEND_ADD)
        return c <= 1;
    if (mode == BLEND_SCREEN)
        return c == 0;
    // These modes forward only in compositor 0's full-opacity variant.
    if (mode == BLEND_SUBTRACT || mode == BLEND_MULTIPLY || mode == BLEND_LIGHTEN || mode == BLEND_DARKEN ||
        mode == BLEND_LINEAR_BURN || mode == BLEND_LINEAR_LIGHT)
        return c == 0 && variant == 1;
    return false;
}

class BlendRows : public ::testing::Test {
protected:
    // Runs once for the whole suite, so every test shares these tables, and the kernels are
    // installed before any forwarded cell is compared.
    static void SetUpTestSuite()
    {
        BuildProductTables();
        InitBlendTables();
        InstallSpanKernels(1, 1);
    }
};

enum { kPixels = 37 };  // odd, so a kernel's last-pixel rule is met too

struct Row {
    // The 16-byte alignment gives the kernels aligned row starts.
    alignas(16) uint8_t dst[kPixels * 4], src[kPixels * 4], mask[kPixels * 4];
};

void RandomRow(std::mt19937 &rng, Row &r)
{
    for (int i = 0; i < kPixels * 4; i++) {
        uint32_t v = rng();
        r.dst[i] = (uint8_t)v;
        r.src[i] = (uint8_t)(v >> 8);
        // When bits 28 and 29 are both clear (about one byte in four) the mask is forced to 255,
        // so full-strength mask pixels occur often.
        r.mask[i] = (v & 0x30000000) == 0 ? 255 : (uint8_t)(v >> 16);
    }
}

void RunCell(int c, int mode, int variant, Row &r, int opacity)
{
    // Compositors 0 and 1 take an opacity, while 2 and 3 take the mask row and two fixed
    // arguments, matched in RunKernel.
    const BlendRowEntry &e = gBlendFunctions[c][mode][variant];
    if (c <= 1)
        e.row(r.dst, r.src, opacity, sizeof r.dst);
    else
        e.maskRow(r.dst, r.src, r.mask, 128, 100, sizeof r.dst);
}

// Forwarded cells give the kernel's own bytes.
void RunKernel(int c, int mode, int variant, Row &r, int opacity)
{
    const SpanKernelTable &k = gSpanKernels;
    size_t n = sizeof r.dst;
    // Compositor 2's only forwarded cell is Normal variant 1.
    if (c == 2) {
        k.blendMask(r.dst, r.src, r.mask, 128, 100, n);
        return;
    }
    switch (mode) {
    case BLEND_NORMAL:
        if (c == 0)
            variant ? k.copy(r.dst, r.src, n) : k.blendConstAlpha(r.dst, r.src, opacity, n);
        else
            variant ? k.blendSrcAlpha(r.dst, r.src, n) : k.blendSrcAlphaScaled(r.dst, r.src, opacity, n);
        return;
    case BLEND_ADD:
        if (c == 0)
            variant ? k.add(r.dst, r.src, n) : k.addConstAlpha(r.dst, r.src, opacity, n);
        else
            variant ? k.addSrcAlpha(r.dst, r.src, opacity, n) : k.addSrcAlphaScaled(r.dst, r.src, opacity, n);
        return;
    case BLEND_SCREEN:
        variant ? k.screen(r.dst, r.src, n) : k.screenConstAlpha(r.dst, r.src, opacity, n);
        return;
    // These modes forward only at full opacity, so their kernels take none.
    case BLEND_SUBTRACT: k.subtract(r.dst, r.src, n); return;
    case BLEND_MULTIPLY: k.multiply(r.dst, r.src, n); return;
    case BLEND_LIGHTEN: k.lighten(r.dst, r.src, n); return;
    case BLEND_DARKEN: k.darken(r.dst, r.src, n); return;
    case BLEND_LINEAR_BURN: k.linearBurn(r.dst, r.src, n); return;
    case BLEND_LINEAR_LIGHT: k.linearLight(r.dst, r.src, n); return;
    }
}

TEST_F(BlendRows, EveryCellMatchesItsReference)
{
    std::mt19937 rng(77);
    const int opacities[] = {0, 1, 77, 128, 200, 255};
    for (int c = 0; c < 4; c++) {
        // Rebuilt per compositor, with compositor 3 given a different middle argument. The
        // reference reads the same table.
        BuildMaskAlphaTable(96, c == 3 ? 180 : 256, 230);
        for (int mode = 0; mode < BLEND_MODE_COUNT; mode++) {
            // Compositor 3 has no variant 1.
            for (int variant = 0; variant < (c == 3 ? 1 : 2); variant++) {
                ASSERT_NE(gBlendFunctions[c][mode][variant].row, nullptr) << c << mode << variant;
                for (int opacity : opacities) {
                    // Variant 1 always runs at 256, so the opacity list matters only for variant
                    // 0.
                    int op = variant ? 256 : opacity;
                    for (int rep = 0; rep < 4; rep++) {
                        Row got, want;
                        RandomRow(rng, got);
                        // Both copies start from the same random bytes before either path runs.
                        want = got;
                        RunCell(c, mode, variant, got, op);
                        if (IsKernelCell(c, mode, variant)) {
                            RunKernel(c, mode, variant, want, op);
                        } else {
                            for (int p = 0; p < kPixels; p++)
                                ReferencePixel(c, mode, op, want.dst + p * 4, want.src + p * 4,
                                               want.mask[p * 4]);
                        }
                        ASSERT_EQ(0, memcmp(got.dst, want.dst, sizeof got.dst))
                            << "compositor " << c << " mode " << mode << " variant " << variant << " opacity "
                            << op;
                    }
                }
            }
        }
    }
}

// Every (s, d) pair in every colour and alpha position, through each
// table-driven cell: row s of 256 pixels holds d = 0..255 in all four bytes.
TEST_F(BlendRows, EveryPairThroughTheTableDrivenCells)
{
    struct Cell {
        int c, variant, opacity;
    } cells[] = {{0, 1, 256}, {0, 0, 77}, {0, 0, 128}, {1, 1, 256}, {1, 0, 200}, {2, 0, 0}, {3, 0, 0}};
    BuildMaskAlphaTable(60, 200, 240);
    static uint8_t src[256 * 4], mask[256 * 4], got[256 * 4], want[256 * 4];
    for (const Cell &cell : cells) {
        for (int mode = 0; mode < BLEND_MODE_COUNT; mode++) {
            if (IsKernelCell(cell.c, mode, cell.variant))
                continue;
            const BlendRowEntry &e = gBlendFunctions[cell.c][mode][cell.variant];
            for (int s = 0; s < 256; s++) {
                for (int i = 0; i < 256; i++) {
                    // Alpha bytes take both roles too: source alpha s, and the
                    // destination alpha byte i.
                    for (int k = 0; k < 4; k++) {
                        src[i * 4 + k] = (uint8_t)s;
                        got[i * 4 + k] = want[i * 4 + k] = (uint8_t)i;
                        // The mask byte sweeps with both i and s, wrapping at 256.
                        mask[i * 4 + k] = (uint8_t)(i * 7 + s);
                    }
                }
                if (cell.c <= 1)
                    e.row(got, src, cell.opacity, sizeof got);
                else
                    e.maskRow(got, src, mask, 60, 200, sizeof got);
                for (int i = 0; i < 256; i++)
                    ReferencePixel(cell.c, mode, cell.opacity, want + i * 4, src + i * 4, mask[i * 4]);
                ASSERT_EQ(0, memcmp(got, want, sizeof got)) << "compositor " << cell.c << " mode " << mode
                                                            << " variant " << cell.variant << " s " << s;
            }
        }
    }
}

TEST_F(BlendRows, TableShape)
{
    std::set<void *> distinct;
    for (int c = 0; c < 4; c++) {
        for (int m = 0; m < 20; m++) {
            for (int v = 0; v < 2; v++) {
                void *p = (void *)gBlendFunctions[c][m][v].row;
                // Mode 19 is empty in every compositor, and compositor 3's variant 1 is empty for
                // every mode.
                bool empty = m == 19 || (c == 3 && v == 1);
                EXPECT_EQ(p == nullptr, empty) << c << " " << m << " " << v;
                if (p)
                    distinct.insert(p);
            }
        }
    }
    // 133 slots are filled, so 18 of them reuse a function found in another slot, such as
    // compositor 2's Overlay in both variants.
    EXPECT_EQ(distinct.size(), 115u);
    EXPECT_EQ(gBlendFunctions[2][BLEND_NORMAL][1].maskRow, BlendNormalMaskKernel);
    EXPECT_EQ(gBlendFunctions[2][BLEND_NORMAL][0].maskRow, BlendNormalMask);
    EXPECT_EQ(gBlendFunctions[2][BLEND_OVERLAY][0].maskRow, gBlendFunctions[2][BLEND_OVERLAY][1].maskRow);
}

TEST_F(BlendRows, OutOfRangeModeAndOpacityAreGuarded)
{
    struct Case {
        int mode;
        int32_t opacity, wantOpacity;
        BlendRowFn want;
    } cases[] = {
        {19, 256, 256, BlendNormalSrcAlpha},
        {255, 100, 100, BlendNormalSrcAlphaOpacity},
        {-1, 256, 256, BlendNormalSrcAlpha},
        {BLEND_DIFFERENCE, 300, 256, BlendDifferenceSrcAlpha},
        {BLEND_DIFFERENCE, -4, 0, BlendDifferenceSrcAlphaOpacity},
        {BLEND_OVERLAY, 512, 256, BlendOverlaySrcAlpha},
    };
    for (const Case &c : cases) {
        int32_t op = c.opacity;
        EXPECT_EQ(SelectBlendRow(BLEND_COMPOSITOR_SRC_ALPHA, c.mode, &op), c.want) << c.mode;
        EXPECT_EQ(op, c.wantOpacity);
    }
    int32_t op = 256;
    EXPECT_EQ(SelectBlendRow(BLEND_COMPOSITOR_OPACITY, 40, &op), BlendNormal);
    // The mask compositor has no row function and is selected through SelectBlendMaskRow, where
    // mode 19 also falls back to Normal.
    EXPECT_EQ(SelectBlendRow(BLEND_COMPOSITOR_MASK, 0, &op), nullptr);
    EXPECT_EQ(SelectBlendMaskRow(BLEND_COMPOSITOR_MASK, 19, 256), BlendNormalMaskKernel);
    EXPECT_EQ(SelectBlendMaskRow(BLEND_COMPOSITOR_MASK, BLEND_ADD, 9999), BlendAddMask);
    EXPECT_EQ(SelectBlendMaskRow(BLEND_COMPOSITOR_MASK_SRC_ALPHA, BLEND_ADD, 256), BlendAddMaskSrcAlpha);
    EXPECT_EQ(SelectBlendMaskRow(BLEND_COMPOSITOR_OPACITY, BLEND_ADD, 256), nullptr);

    // A row called with an opacity out of range blends as at the nearest end.
    Row a, b;
    std::mt19937 rng(5);
    RandomRow(rng, a);
    b = a;
    // 100000 must give the same bytes as 256.
    BlendDifferenceOpacity(a.dst, a.src, 100000, sizeof a.dst);
    BlendDifferenceOpacity(b.dst, b.src, 256, sizeof b.dst);
    EXPECT_EQ(0, memcmp(a.dst, b.dst, sizeof a.dst));
}

TEST_F(BlendRows, NamedPixelCases)
{
    // Compositor 0 blends alpha through the mode: an Add layer adds alpha.
    uint8_t d[4] = {10, 20, 30, 100};
    const uint8_t s[4] = {1, 2, 3, 100};
    // The alpha bytes add: 100 + 100 = 200.
    BlendAdd(d, s, 256, 4);
    EXPECT_EQ(d[3], 200);

    // Source alpha 0 at full opacity weighs 1: a byte above T drops by 1, the
    // others stay, and the destination alpha is kept.
    uint8_t d2[4] = {200, 50, 100, 77};
    const uint8_t s2[4] = {0, 0, 100, 0};  // Divide: T = 0, 0, 255
    // The weight is 0 + 1 = 1. 200 + floor(-200/256) = 199 and 50 + floor(-50/256) = 49, while 100
    // + floor(155/256) stays 100.
    BlendDivideSrcAlpha(d2, s2, 256, 4);
    const uint8_t want2[4] = {199, 49, 100, 77};
    EXPECT_EQ(0, memcmp(d2, want2, 4));

    // At opacity 128 with T - d = -1, Difference truncates (d stays) where the
    // shifting modes floor (d - 1).
    uint8_t d5[4] = {2, 2, 2, 2};
    const uint8_t s5[4] = {1, 1, 1, 1};  // Difference T = 1, Darken T = 1
    uint8_t d6[4] = {2, 2, 2, 2};
    // (1 - 2) * 128 = -128. Truncated, -128/256 is 0, so Difference leaves 2; floored it is -1, so
    // Darken gives 1.
    BlendDifferenceOpacity(d5, s5, 128, 4);
    BlendDarkenOpacity(d6, s5, 128, 4);
    EXPECT_EQ(d5[0], 2);
    EXPECT_EQ(d6[0], 1);
}

TEST_F(BlendRows, HardEdgeMaskWithThresholdOneBlendsOnlyWhite)
{
    // With threshold 1, only mask byte 255 blends. Pixel 2 takes Multiply, 200 * 10 / 255 = 7,
    // while masks 254, 253 and 251 leave 10.
    BuildMaskAlphaTable(1, 256, 256);
    uint8_t dst[16], src[16], mask[16];
    for (int p = 0; p < 4; p++) {
        const uint8_t dp[4] = {10, 10, 10, 10}, sp[4] = {200, 200, 200, 200};
        memcpy(dst + p * 4, dp, 4);
        memcpy(src + p * 4, sp, 4);
        memset(mask + p * 4, p == 2 ? 255 : 254 - p, 4);
    }
    BlendMultiplyMask(dst, src, mask, 1, 256, 16);
    for (int p = 0; p < 4; p++) {
        uint8_t want = p == 2 ? (uint8_t)(200 * 10 / 255) : 10;
        EXPECT_EQ(dst[p * 4], want) << p;
        EXPECT_EQ(dst[p * 4 + 3], 10) << p;
    }
}

}  // namespace blend_rows_test
