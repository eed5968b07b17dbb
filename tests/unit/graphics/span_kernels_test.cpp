/*
 * Checks the span kernels, the byte-wise blend, fill and mask routines reached through a
 * SpanKernelTable filled for the MMX, SSE or plain SSE reference set. The fixture builds the
 * product and blend tables once and fills one table per set. The TEST_F cases pin hand-worked
 * results of the block path (8-aligned groups of 8 bytes) and of the single bytes or pixels around
 * it, which differ between sets. Later tests cover how the set is chosen from processor flags and
 * options, then compare the intrinsic SSE2 and AVX2 forms and both sets' slots with the plain
 * forms byte for byte, over short lengths, offsets, weight edges and overlaps. The mask kernels
 * also read gMaskAlphaTable, so each mask test builds or writes that table before it runs.
 */
#include "graphics/blend/span_kernels.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <vector>

#include "core/cpu_features.h"
#include "graphics/blend/blend_tables.h"

namespace span_kernels_test {

class SpanKernels : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Runs once before the suite's first test. The plain TEST cases below that use these
        // tables call the same builders themselves, since they do not use this fixture.
        BuildProductTables();
        InitBlendTables();
        FillSpanKernelTable(&mmx, SPAN_SET_MMX);
        FillSpanKernelTable(&sse, SPAN_SET_SSE);
        FillSpanKernelTable(&sseRef, SPAN_SET_SSE_REFERENCE);
    }
    static SpanKernelTable mmx, sse, sseRef;
};
// Static data members declared in the class need this one definition outside it.
SpanKernelTable SpanKernels::mmx, SpanKernels::sse, SpanKernels::sseRef;

// 8-aligned scratch with room for any offset.
struct Buf {
    // Sixteen-byte alignment makes b itself 8-aligned, so an offset added to it is exactly that
    // byte's distance past a block boundary.
    alignas(16) uint8_t b[256];
};

// ---------------------------------------------------------------------------
// Values the kernels are defined by.

TEST_F(SpanKernels, ConstAlpha128BlockDiffersBetweenSetsAndFromSingleBytes)
{
    // 9 bytes from an 8-aligned start: bytes 0..7 are a block, byte 8 is rest.
    struct Case {
        const SpanKernelTable *set;
        uint8_t block, single;
    } cases[] = {{&mmx, 1, 2}, {&sse, 2, 2}, {&sseRef, 2, 2}};
    // Here d = 1, s = 3 and alpha is 128. A single byte gives 1 + (((3 - 1) * 128) >> 8) = 2 in
    // every set, while the block value is the set's own: 1 for MMX and 2 for both SSE sets.
    for (const Case &c : cases) {
        Buf d, s;
        memset(d.b, 1, 9);
        memset(s.b, 3, 9);
        c.set->blendConstAlpha(d.b, s.b, 128, 9);
        for (int i = 0; i < 8; i++)
            EXPECT_EQ(d.b[i], c.block) << i;
        EXPECT_EQ(d.b[8], c.single);

        // The blend above overwrote d. mixSpans reads d and s and writes its result 16 bytes on,
        // which is itself 8-aligned, so byte 16 falls in a block and byte 24 is the single one.
        memset(d.b, 1, 9);
        c.set->mixSpans(d.b + 16, d.b, s.b, 128, 9);
        EXPECT_EQ(d.b[16], c.block);
        EXPECT_EQ(d.b[24], c.single);
    }
}

TEST_F(SpanKernels, ConstAlpha128SseBlocksStartAtTheFirstAlignedByte)
{
    // 14 bytes from 3 past an 8-aligned address: bytes 0..4 are single (1 +
    // ((1 * 128) >> 8) = 1), 5..12 a block (the rounded average 2), 13 rest.
    for (const SpanKernelTable *set : {&sse, &sseRef}) {
        Buf d, s;
        memset(d.b, 1, sizeof d.b);
        memset(s.b, 2, sizeof s.b);
        set->blendConstAlpha(d.b + 3, s.b + 3, 128, 14);
        for (int i = 0; i < 14; i++)
            EXPECT_EQ(d.b[3 + i], i >= 5 && i < 13 ? 2 : 1) << i;
    }
}

TEST_F(SpanKernels, ConstAlphaEndsCopyAndKeep)
{
    for (const SpanKernelTable *set : {&mmx, &sse}) {
        Buf d, s, orig;
        for (int i = 0; i < 40; i++) {
            d.b[i] = orig.b[i] = (uint8_t)(i * 37);
            s.b[i] = (uint8_t)(i * 11 + 5);
        }
        // 36 bytes from offset 1 start and end off a block boundary, so single bytes and blocks
        // are both met. Alpha 0 must leave all 40 bytes as they were, including those outside the
        // span.
        set->blendConstAlpha(d.b + 1, s.b + 1, 0, 36);
        EXPECT_EQ(0, memcmp(d.b, orig.b, 40));
        // Alpha 256 must copy the source exactly over the same span.
        set->blendConstAlpha(d.b + 1, s.b + 1, 256, 36);
        EXPECT_EQ(0, memcmp(d.b + 1, s.b + 1, 36));
    }
}

TEST_F(SpanKernels, AddConstAlphaBlockAndRest)
{
    for (const SpanKernelTable *set : {&mmx, &sse}) {
        Buf d, s;
        memset(d.b, 200, 12);
        memset(s.b, 100, 12);
        // Bytes 0..7 form the block and give 200 + ((100 * 128) >> 8) = 250. Bytes 8..11, past the
        // last whole block, take the other path and give 227.
        set->addConstAlpha(d.b, s.b, 128, 12);
        EXPECT_EQ(d.b[0], 250);
        EXPECT_EQ(d.b[7], 250);
        EXPECT_EQ(d.b[8], 227);
        EXPECT_EQ(d.b[11], 227);
    }
}

TEST_F(SpanKernels, SrcAlphaOddLastPixelKeepsDestinationAlpha)
{
    Buf d, s;
    for (int p = 0; p < 3; p++) {
        const uint8_t src[4] = {200, 100, 50, 128};
        const uint8_t dst[4] = {10, 20, 30, 40};
        memcpy(s.b + p * 4, src, 4);
        memcpy(d.b + p * 4, dst, 4);
    }
    // The first two pixels fill one 8-byte block and the third is handled singly. The block
    // formula touches alpha too, giving (128 * 129 + 40 * 128) >> 8 = 84, while the single pixel
    // keeps 40.
    mmx.blendSrcAlpha(d.b, s.b, 12);
    // Blocks: (s (A + 1) + d (256 - A)) >> 8 on all four bytes.
    const uint8_t block[4] = {105, 60, 40, (uint8_t)((128 * 129 + 40 * 128) >> 8)};
    EXPECT_EQ(0, memcmp(d.b, block, 4));
    EXPECT_EQ(0, memcmp(d.b + 4, block, 4));
    // Last pixel: d + (((s - d) (A + 1)) >> 8) on B, G, R; alpha stays 40.
    const uint8_t single[4] = {10 + ((190 * 129) >> 8), 20 + ((80 * 129) >> 8), 30 + ((20 * 129) >> 8), 40};
    EXPECT_EQ(0, memcmp(d.b + 8, single, 4));
}

TEST_F(SpanKernels, MmxSrcAlphaWeightsWithAndWithoutOpacity)
{
    // One pair of pixels, s = (200, 100, 50, A) over d. The blends: all four
    // bytes (s (w + 1) + d (256 - w)) >> 8, w = A unscaled, (A * opacity) >> 8
    // scaled (128 * 128 >> 8 = 64). The additive blend: B, G, R become
    // d + (((min(255, d + s) - d) * w) >> 8) with w = ((A + 1) * opacity) >> 8
    // (128 for A = 127 at 256), alpha kept.
    enum { BLEND, BLEND_SCALED, ADD_SCALED };
    struct Case {
        int slot, alpha, opacity;
        uint8_t dst[4], want[4];
    } cases[] = {
        {BLEND, 128, 0, {0, 255, 100, 255}, {100, 177, 75, 192}},
        {BLEND_SCALED, 128, 128, {0, 255, 100, 255}, {50, 216, 87, 223}},
        {ADD_SCALED, 127, 256, {100, 200, 0, 77}, {177, 227, 25, 77}},
    };
    for (const Case &c : cases) {
        Buf d, s;
        for (int p = 0; p < 2; p++) {
            const uint8_t src[4] = {200, 100, 50, (uint8_t)c.alpha};
            memcpy(s.b + p * 4, src, 4);
            memcpy(d.b + p * 4, c.dst, 4);
        }
        // Two identical pixels make exactly one 8-byte block, so only the block path is checked.
        // For example, BLEND on B gives (200 * 129 + 0 * 128) >> 8 = 100, and ADD_SCALED on B
        // gives 100 + (((255 - 100) * 128) >> 8) = 177.
        if (c.slot == BLEND)
            mmx.blendSrcAlpha(d.b, s.b, 8);
        else if (c.slot == BLEND_SCALED)
            mmx.blendSrcAlphaScaled(d.b, s.b, c.opacity, 8);
        else
            mmx.addSrcAlphaScaled(d.b, s.b, c.opacity, 8);
        EXPECT_EQ(0, memcmp(d.b, c.want, 4)) << c.slot;
        EXPECT_EQ(0, memcmp(d.b + 4, c.want, 4)) << c.slot;
    }
}

TEST_F(SpanKernels, SseSrcAlphaAlignsPixelByPixel)
{
    // A destination at 4 mod 8 takes its first pixel singly in the SSE set.
    for (const SpanKernelTable *set : {&sse, &sseRef}) {
        Buf d, s;
        for (int p = 0; p < 3; p++) {
            const uint8_t src[4] = {0, 0, 0, 0};
            const uint8_t dst[4] = {9, 9, 9, 9};
            memcpy(s.b + 4 + p * 4, src, 4);
            memcpy(d.b + 4 + p * 4, dst, 4);
        }
        // Twelve bytes from d.b + 4 are split as pixel 0 singly, then pixels 1 and 2 as one block
        // starting at d.b + 8.
        set->blendSrcAlpha(d.b + 4, s.b + 4, 12);
        // Single: 9 + ((-9 * 1) >> 8) = 8, alpha kept; block with A = 0: d.
        const uint8_t want[12] = {8, 8, 8, 9, 9, 9, 9, 9, 9, 9, 9, 9};
        EXPECT_EQ(0, memcmp(d.b + 4, want, 12));
    }
}

TEST_F(SpanKernels, AddSrcAlphaWeightDiffersBetweenSets)
{
    struct Case {
        const SpanKernelTable *set;
        uint8_t want;
    } cases[] = {{&mmx, 200}, {&sse, 199}, {&sseRef, 199}};
    for (const Case &c : cases) {
        Buf d, s;
        for (int p = 0; p < 5; p++) {
            const uint8_t src[4] = {100, 100, 100, 255};
            const uint8_t dst[4] = {100, 100, 100, 7};
            memcpy(s.b + p * 4, src, 4);
            memcpy(d.b + p * 4, dst, 4);
        }
        // Five pixels from an aligned start give two blocks and one last pixel. 100 + 100 under
        // source alpha 255 reaches 200 in the MMX set and 199 in both SSE sets, and every pixel
        // keeps destination alpha 7.
        c.set->addSrcAlpha(d.b, s.b, 0, 20);
        for (int p = 0; p < 5; p++) {
            EXPECT_EQ(d.b[p * 4], c.want);
            EXPECT_EQ(d.b[p * 4 + 3], 7);
        }
    }
}

TEST_F(SpanKernels, FillDwordsWritesWholeDwordsOnly)
{
    for (const SpanKernelTable *set : {&mmx, &sse}) {
        Buf d;
        memset(d.b, 0xEE, 16);
        // A length of 10 bytes writes two whole dwords, low byte first as a little-endian store
        // puts them. The two bytes left over stay untouched.
        set->fillDwords(d.b, 10, 0x44332211u);
        const uint8_t want[12] = {0x11, 0x22, 0x33, 0x44, 0x11, 0x22, 0x33, 0x44, 0xEE, 0xEE, 0xEE, 0xEE};
        EXPECT_EQ(0, memcmp(d.b, want, 12));
    }
}

TEST_F(SpanKernels, MultiplyByWhiteAndBlack)
{
    for (const SpanKernelTable *set : {&mmx, &sse}) {
        Buf d, s;
        // Steps of 4 over four bytes meet every byte value 0..255 once. Multiplying by 255 must
        // return each value, and the following multiply by 0 must clear it.
        for (int v = 0; v < 256; v += 4) {
            for (int i = 0; i < 4; i++)
                d.b[i] = (uint8_t)(v + i);
            memset(s.b, 255, 4);
            set->multiply(d.b, s.b, 4);
            for (int i = 0; i < 4; i++)
                EXPECT_EQ(d.b[i], v + i);
            memset(s.b, 0, 4);
            set->multiply(d.b, s.b, 4);
            for (int i = 0; i < 4; i++)
                EXPECT_EQ(d.b[i], 0);
        }
    }
}

TEST_F(SpanKernels, OverTransparentDestination)
{
    struct Case {
        uint8_t sa, wantA;
        bool takesSource;
    } cases[] = {{255, 255, true}, {0, 0, false}};
    for (const Case &c : cases) {
        uint8_t d[4] = {10, 20, 30, 0};
        const uint8_t s[4] = {200, 150, 100, c.sa};
        // With destination alpha 0, an opaque source is taken whole, alpha included, while a clear
        // source leaves the colours and an alpha of 0.
        mmx.overDstAlpha(d, s, 4);
        EXPECT_EQ(d[3], c.wantA);
        if (c.takesSource) {
            EXPECT_EQ(0, memcmp(d, s, 3));
        } else {
            const uint8_t keep[3] = {10, 20, 30};
            EXPECT_EQ(0, memcmp(d, keep, 3));
        }
    }
}

TEST_F(SpanKernels, MaskSoftEdgeBlocksWeighEveryByte)
{
    // edge 0: c = 0, K = threshold, so every block byte has w = 128 here.
    Buf d, s, m;
    memset(d.b, 100, 12);
    memset(s.b, 200, 12);
    memset(m.b, 0, 12);
    // A zero table means any byte that reads the table keeps its destination value. This separates
    // the table path from the block weights computed from threshold and edge.
    for (int i = 0; i < 256; i++)
        gMaskAlphaTable[i] = 0;
    for (const SpanKernelTable *set : {&sse, &sseRef}) {
        memset(d.b, 100, 12);
        // With threshold 127, edge 0 and mask 0, the SSE blocks compute 100 + ((100 * 128) >> 8) =
        // 150 for all four bytes of each pixel.
        set->blendMask(d.b, s.b, m.b, 127, 0, 12);
        for (int i = 0; i < 8; i++)
            EXPECT_EQ(d.b[i], 150) << i;  // alpha byte included
        for (int i = 8; i < 12; i++)
            EXPECT_EQ(d.b[i], 100) << i;  // rest: table weight 0 leaves it
    }
    // The MMX form reads only the table and keeps alpha.
    gMaskAlphaTable[0] = 128;
    memset(d.b, 100, 12);
    // With mask byte 0 now weighted 128, the MMX set gives 150 on B, G and R for both the block
    // (bytes 0..3) and the last pixel (bytes 8..11), and keeps alpha 100.
    mmx.blendMask(d.b, s.b, m.b, 127, 0, 12);
    const uint8_t want[4] = {150, 150, 150, 100};
    EXPECT_EQ(0, memcmp(d.b, want, 4));
    EXPECT_EQ(0, memcmp(d.b + 8, want, 4));
}

// ---------------------------------------------------------------------------
// Colour results of the opacity over-kernels stay within 0..255.

static int ClampInt(int64_t v) { return (int)(v < 0 ? 0 : (v > 255 ? 255 : v)); }

TEST_F(SpanKernels, OverOpacityColourIsLimitedNotWrapped)
{
    // A weight far above 65,536 over a nearly clear destination.
    uint8_t d[4] = {255, 255, 255, 0};
    const uint8_t s[4] = {0, 0, 0, 2};
    // Alpha is 0 + ((2 * 200) >> 8) = 1, and the weight is 2 * 256 / 1 * 200 = 102,400. So B is
    // 255 + ((-255 * 102,400) >> 16) = 255 - 399 = -144, which must come out as 0 rather than
    // wrap.
    mmx.overDstAlphaOpacity(d, s, 200, 4);
    EXPECT_EQ(d[0], 0);
    EXPECT_EQ(d[3], 1);

    // The flooring shift lands one below 0.
    uint8_t d2[4] = {250, 250, 250, 0};
    const uint8_t s2[4] = {3, 3, 3, 251};
    // Scale 256 of alpha 0 is 0, so the new alpha is (251 * 1) >> 8 = 0. B is 250 + ((((3 - 250) *
    // 1) >> 8) * 251) / 1 = 250 - 251 = -1, limited to 0.
    mmx.overScaledDstAlphaOpacity(d2, s2, 256, 1, 4);
    EXPECT_EQ(d2[0], 0);
    EXPECT_EQ(d2[3], 0);

    std::mt19937 rng(11);
    for (int iter = 0; iter < 20000; iter++) {
        uint8_t dp[4], sp[4];
        for (int k = 0; k < 4; k++) {
            dp[k] = (uint8_t)rng();
            sp[k] = (uint8_t)rng();
        }
        // Opacity runs 0..255 and scale 0..256. Each random pixel goes through both slots and is
        // checked against the model below.
        int op = (int)(rng() % 256), scale = (int)(rng() % 257);
        uint8_t o1[4], o2[4];
        memcpy(o1, dp, 4);
        memcpy(o2, dp, 4);
        mmx.overDstAlphaOpacity(o1, sp, op, 4);
        mmx.overScaledDstAlphaOpacity(o2, sp, scale, op, 4);

        int dA = dp[3], A = sp[3];
        // The model keeps alpha to its low byte with & 0xFF but limits colours with ClampInt. A
        // new alpha of 0 gives weight 0 instead of a division by zero, and the scaled form divides
        // by a2 + 1, which is never 0.
        int a1 = (dA + (((A - dA * A / 255) * op) >> 8)) & 0xFF;
        int64_t w = (int64_t)(a1 ? A * 256 / a1 : 0) * op;
        int dA2 = ((dA * scale) >> 8) & 0xFF;
        int a2 = (dA2 + (((A - (((A + 1) * dA2) >> 8)) * op) >> 8)) & 0xFF;
        ASSERT_EQ(o1[3], a1);
        ASSERT_EQ(o2[3], a2);
        for (int k = 0; k < 3; k++) {
            ASSERT_EQ(o1[k], ClampInt(dp[k] + (((int64_t)(sp[k] - dp[k]) * w) >> 16)));
            ASSERT_EQ(o2[k], ClampInt(dp[k] + ((((sp[k] - dp[k]) * op) >> 8) * A) / (a2 + 1)));
        }
    }
}

// ---------------------------------------------------------------------------
// Choice of set.

TEST_F(SpanKernels, SetChoiceFollowsFlagsAndOptions)
{
    struct Case {
        uint8_t sse, sse2;
        int useSse, useSse2;
        int want;
    } cases[] = {
        {0, 0, 1, 1, SPAN_SET_MMX}, {1, 1, 0, 0, SPAN_SET_MMX}, {1, 0, 1, 0, SPAN_SET_SSE},
        {1, 0, 0, 1, SPAN_SET_MMX}, {1, 1, 0, 1, SPAN_SET_SSE}, {0, 1, 0, 1, SPAN_SET_SSE},
        {1, 1, 1, 0, SPAN_SET_SSE},
    };
    for (const Case &c : cases) {
        CpuFeatures f = {};
        f.sse = c.sse;
        f.sse2 = c.sse2;
        // Every row here agrees with one rule: the SSE set when (sse and useSse) or (sse2 and
        // useSse2), otherwise MMX. For example, row {1, 0, 0, 1} asks only for SSE2, which the
        // flags lack, so it gets MMX.
        EXPECT_EQ(ChooseSpanKernelSet(&f, c.useSse, c.useSse2), c.want)
            << (int)c.sse << (int)c.sse2 << c.useSse << c.useSse2;
    }
}

TEST_F(SpanKernels, OptionsOffInstallTheMmxSetOnAnSse2Processor)
{
    InstallSpanKernels(0, 0);
    if (!gCpuFeatures.sse2)
        GTEST_SKIP() << "no SSE2 on this processor";
    EXPECT_EQ(gSpanKernelSet, SPAN_SET_MMX);
    Buf d, s;
    memset(d.b, 1, 8);
    memset(s.b, 3, 8);
    // Blending 1 toward 3 at alpha 128 in a block gives 1 under the MMX set and 2 under SSE, the
    // block values of the first test. The installed kernels are told apart by that output.
    gSpanKernels.blendConstAlpha(d.b, s.b, 128, 8);
    EXPECT_EQ(d.b[0], 1);

    // Both options are on again, so the SSE set stays installed after this test.
    InstallSpanKernels(1, 1);
    EXPECT_EQ(gSpanKernelSet, SPAN_SET_SSE);
    memset(d.b, 1, 8);
    gSpanKernels.blendConstAlpha(d.b, s.b, 128, 8);
    EXPECT_EQ(d.b[0], 2);
}

TEST(CpuFeaturesTest, X86_64ReportsItsBaseline)
{
    DetectCpuFeatures();
#if defined(__x86_64__)
    // Every x86-64 processor has MMX, SSE and SSE2, so these flags must be set there.
    EXPECT_EQ(IsCpuidAvailable(), 1);
    EXPECT_EQ(gCpuFeatures.mmx, 1);
    EXPECT_EQ(gCpuFeatures.sse, 1);
    EXPECT_EQ(gCpuFeatures.sse2, 1);
#endif
    // The struct is read as bytes from mmx through its whole size, and each byte is expected to be
    // a flag of 0 or 1.
    const uint8_t *flags = &gCpuFeatures.mmx;
    for (size_t i = 0; i < sizeof gCpuFeatures; i++)
        EXPECT_LE(flags[i], 1) << i;
}

TEST_F(SpanKernels, AllocZeroedClears)
{
    uint8_t *p = (uint8_t *)AllocZeroed(1000);
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 1000; i++)
        ASSERT_EQ(p[i], 0);
    free(p);
}

// ---------------------------------------------------------------------------
// The intrinsic forms write what the plain SSE forms define, for every length
// 0..67 and every destination and source offset within 8 bytes.

struct Spans {
    // Each array holds 96 bytes, more than the largest offset 7 plus the longest span 67, so bytes
    // past the span are compared too. dst and out belong to the tested form, dstRef and outRef to
    // the reference.
    alignas(16) uint8_t dst[96], dstRef[96], src[96], mask[96], out[96], outRef[96];
};

static void FillRandom(std::mt19937 &rng, uint8_t *p, int n)
{
    // Bias toward the ends so that 0 and 255 alphas turn up often.
    for (int i = 0; i < n; i++) {
        // Bits 8..10 choose the byte: 0 gives 0, 1 gives 255, and the other six give the low byte.
        // About a quarter of the bytes are therefore 0 or 255.
        uint32_t r = rng();
        p[i] = (r & 0x700) == 0 ? 0 : ((r & 0x700) == 0x100 ? 255 : (uint8_t)r);
    }
}

// ref selects which of the paired output buffers the call writes; both calls read the same src and
// mask.
typedef void (*RunPair)(const SpanKernelTable &t, Spans &b, int dOff, int sOff, int n, int w, bool ref);

static void ForEveryShape(const char *name, RunPair run, const std::vector<int> &weights)
{
    SpanKernelTable sse, ref;
    FillSpanKernelTable(&sse, SPAN_SET_SSE);
    FillSpanKernelTable(&ref, SPAN_SET_SSE_REFERENCE);
    std::mt19937 rng(1234);
    Spans b;
    for (int w : weights) {
        for (int n = 0; n <= 67; n++) {
            for (int dOff = 0; dOff < 8; dOff++) {
                // The source offset moves with both the destination offset and the length. For
                // example, n = 3 and dOff = 2 give (10 + 3) & 7 = 5, so each source offset meets
                // many destination offsets.
                int sOff = (dOff * 5 + n) & 7;
                FillRandom(rng, b.dst, 96);
                FillRandom(rng, b.src, 96);
                FillRandom(rng, b.mask, 96);
                memcpy(b.dstRef, b.dst, 96);
                // Both output buffers start equal, and so do dst and dstRef. Any byte a form
                // writes outside the span, or writes differently, therefore fails the whole-buffer
                // comparison.
                memset(b.out, 0x5A, 96);
                memset(b.outRef, 0x5A, 96);
                // The SSE table runs first and the reference second on identical inputs. src and
                // mask are shared between them, so the second call must read them as the first
                // left them.
                run(sse, b, dOff, sOff, n, w, false);
                run(ref, b, dOff, sOff, n, w, true);
                ASSERT_EQ(0, memcmp(b.dst, b.dstRef, 96))
                    << name << " n=" << n << " dOff=" << dOff << " w=" << w;
                ASSERT_EQ(0, memcmp(b.out, b.outRef, 96))
                    << name << " n=" << n << " dOff=" << dOff << " w=" << w;
            }
        }
    }
}

// Picks the destination buffer of the tested form or of the reference.
static uint8_t *D(Spans &b, bool ref) { return ref ? b.dstRef : b.dst; }

TEST(SpanKernelsSse2, MatchesPlainSseForms)
{
    BuildProductTables();
    InitBlendTables();
    const std::vector<int> alphas = {0, 1, 64, 127, 128, 129, 200, 255, 256};
    const std::vector<int> opacities = {0, 1, 77, 128, 254, 255, 256};
    const std::vector<int> one = {0};

    ForEveryShape("fillBytes",
                  [](const SpanKernelTable &t, Spans &b, int dOff, int, int n, int w, bool ref) {
                      // The weight only varies the fill value here, giving three different values
                      // to fill with.
                      t.fillBytes(D(b, ref) + dOff, n, 0x1234A0u + w);
                  },
                  {0, 7, 255});
    ForEveryShape(
        "fillDwords",
        [](const SpanKernelTable &t, Spans &b, int dOff, int, int n, int, bool ref) {
            // n is a byte count, so lengths that are not a multiple of 4 check that only whole
            // dwords are written.
            t.fillDwords(D(b, ref) + dOff, n, 0xDEADBEEFu);
        },
        one);
    ForEveryShape(
        "blendConstAlpha",
        [](const SpanKernelTable &t, Spans &b, int dOff, int sOff, int n, int w, bool ref) {
            t.blendConstAlpha(D(b, ref) + dOff, b.src + sOff, w, n);
        },
        alphas);
    ForEveryShape(
        "mixSpans",
        [](const SpanKernelTable &t, Spans &b, int dOff, int sOff, int n, int w, bool ref) {
            // The output goes to out, with inputs taken from dst and src. The dst comparison
            // therefore also confirms that mixSpans leaves its inputs unchanged.
            t.mixSpans((ref ? b.outRef : b.out) + dOff, b.dst + sOff, b.src + dOff, w, n);
        },
        alphas);
    ForEveryShape(
        "blendSrcAlpha",
        [](const SpanKernelTable &t, Spans &b, int dOff, int sOff, int n, int, bool ref) {
            t.blendSrcAlpha(D(b, ref) + dOff, b.src + sOff, n);
        },
        one);
    ForEveryShape(
        "blendSrcAlphaScaled",
        [](const SpanKernelTable &t, Spans &b, int dOff, int sOff, int n, int w, bool ref) {
            t.blendSrcAlphaScaled(D(b, ref) + dOff, b.src + sOff, w, n);
        },
        opacities);
    ForEveryShape(
        "addSrcAlpha",
        [](const SpanKernelTable &t, Spans &b, int dOff, int sOff, int n, int, bool ref) {
            t.addSrcAlpha(D(b, ref) + dOff, b.src + sOff, 0, n);
        },
        one);
    ForEveryShape(
        "addSrcAlphaScaled",
        [](const SpanKernelTable &t, Spans &b, int dOff, int sOff, int n, int w, bool ref) {
            t.addSrcAlphaScaled(D(b, ref) + dOff, b.src + sOff, w, n);
        },
        opacities);
    ForEveryShape(
        "multiply",
        [](const SpanKernelTable &t, Spans &b, int dOff, int sOff, int n, int, bool ref) {
            t.multiply(D(b, ref) + dOff, b.src + sOff, n);
        },
        one);
    ForEveryShape(
        "screen",
        [](const SpanKernelTable &t, Spans &b, int dOff, int sOff, int n, int, bool ref) {
            t.screen(D(b, ref) + dOff, b.src + sOff, n);
        },
        one);
    ForEveryShape(
        "lighten",
        [](const SpanKernelTable &t, Spans &b, int dOff, int sOff, int n, int, bool ref) {
            t.lighten(D(b, ref) + dOff, b.src + sOff, n);
        },
        one);
    ForEveryShape(
        "darken",
        [](const SpanKernelTable &t, Spans &b, int dOff, int sOff, int n, int, bool ref) {
            t.darken(D(b, ref) + dOff, b.src + sOff, n);
        },
        one);
    ForEveryShape(
        "halve2x2",
        [](const SpanKernelTable &t, Spans &b, int dOff, int sOff, int n, int, bool ref) {
            // n / 8 output pixels from two rows 12 pixels apart.
            uint8_t src[200];
            // The local 200-byte source is built the same way for both calls, and the XOR keeps
            // bytes past 96 from repeating the first 96.
            for (int i = 0; i < 200; i++)
                src[i] = (uint8_t)(b.src[i % 96] ^ (i * 29));
            t.halve2x2(D(b, ref) + dOff, src + sOff, 12, n / 8);
        },
        one);

    // Mask: soft edges of every kind, the hard edge, thresholds around the ends.
    struct MaskCase {
        int threshold, edge;
    } masks[] = {{0, 0},     {127, 0},   {128, 1}, {255, 100}, {40, 255}, {300, 64},
                 {-20, 200}, {128, 256}, {1, 256}, {255, 257}, {128, -3}, {100, 600}};
    for (const MaskCase &mc : masks) {
        // The table is rebuilt for each case before the run, because bytes outside whole blocks
        // take their weights from it.
        BuildMaskAlphaTable(mc.threshold, mc.edge, 200);
        // A lambda that captures cannot convert to the RunPair function pointer, so the current
        // case reaches the lambda through this static variable.
        static MaskCase cur;
        cur = mc;
        ForEveryShape(
            "blendMask",
            [](const SpanKernelTable &t, Spans &b, int dOff, int sOff, int n, int, bool ref) {
                // The mask shares the destination's offset, while the source uses sOff.
                t.blendMask(D(b, ref) + dOff, b.src + sOff, b.mask + dOff, cur.threshold, cur.edge, n);
            },
            one);
    }
    // A table with weights beyond 256 (written by hand) still matches.
    for (int i = 0; i < 256; i++)
        gMaskAlphaTable[i] = (i * 37) % 301 - 20;
    // (i * 37) % 301 - 20 runs from -20 to 280, so the forms meet both negative weights and
    // weights past 256.
    ForEveryShape(
        "blendMask wide",
        [](const SpanKernelTable &t, Spans &b, int dOff, int sOff, int n, int, bool ref) {
            t.blendMask(D(b, ref) + dOff, b.src + sOff, b.mask + dOff, 0, 256, n);
        },
        one);
}

// ---------------------------------------------------------------------------
// The vector forms of the shared slots write the plain forms' bytes: random
// spans (bytes biased to 0, 127, 128 and 255, where the saturations and
// LinearLight's halves turn) of every length 0..70 and a long one, from every
// source and destination offset within 8 bytes, at the weights' edges and
// beyond them; then spans that overlap, which the plain loops read as they
// write.

// One slot's forms; the slots without a weight have theirs in the first
// three pointers, those with one in the second three.
struct SharedSlot {
    const char *name;
    SpanBlendFn plain, sse2, avx2;
    SpanBlendWeightFn plainWeighted, sse2Weighted, avx2Weighted;
    // Member pointers select the same slot in any SpanKernelTable, so mmx.*slot reads the form the
    // MMX set installed there.
    SpanBlendFn SpanKernelTable::*slot;
    SpanBlendWeightFn SpanKernelTable::*weightedSlot;
};

typedef std::function<void(void *dst, const void *src, int32_t weight, size_t n)> SpanForm;

// Gives every slot one signature. A weighted form is returned as it is and takes precedence when
// non-null; an unweighted one is wrapped so that it drops the weight.
static SpanForm Form(SpanBlendFn unweighted, SpanBlendWeightFn weighted)
{
    if (weighted)
        return weighted;
    return [unweighted](void *d, const void *s, int32_t, size_t n) { unweighted(d, s, n); };
}

static void FillEdgeBiased(std::mt19937 &rng, uint8_t *p, size_t n)
{
    // When bits 8 and 9 are both zero, one byte in four, bits 12 and 13 pick one of the four edge
    // values; otherwise the low byte is used.
    static const uint8_t kEdges[4] = {0, 127, 128, 255};
    for (size_t i = 0; i < n; i++) {
        uint32_t r = rng();
        p[i] = (r & 0x300) == 0 ? kEdges[(r >> 12) & 3] : (uint8_t)r;
    }
}

TEST(SpanKernelsShared, VectorFormsMatchPlainForms)
{
    BuildProductTables();
    InitBlendTables();
    DetectCpuFeatures();
    const SharedSlot slots[] = {
        {"add", AddSpan, AddSpanSse2, AddSpanAvx2, nullptr, nullptr, nullptr, &SpanKernelTable::add, nullptr},
        {"addConstAlpha", nullptr, nullptr, nullptr, AddSpanConstAlpha, AddSpanConstAlphaSse2,
         AddSpanConstAlphaAvx2, nullptr, &SpanKernelTable::addConstAlpha},
        {"subtract", SubtractSpan, SubtractSpanSse2, SubtractSpanAvx2, nullptr, nullptr, nullptr,
         &SpanKernelTable::subtract, nullptr},
        {"screenConstAlpha", nullptr, nullptr, nullptr, ScreenSpanConstAlpha, ScreenSpanConstAlphaSse2,
         ScreenSpanConstAlphaAvx2, nullptr, &SpanKernelTable::screenConstAlpha},
        {"linearBurn", LinearBurnSpan, LinearBurnSpanSse2, LinearBurnSpanAvx2, nullptr, nullptr, nullptr,
         &SpanKernelTable::linearBurn, nullptr},
        {"linearLight", LinearLightSpan, LinearLightSpanSse2, LinearLightSpanAvx2, nullptr, nullptr, nullptr,
         &SpanKernelTable::linearLight, nullptr},
    };
    SpanKernelTable mmx, sse;
    FillSpanKernelTable(&mmx, SPAN_SET_MMX);
    FillSpanKernelTable(&sse, SPAN_SET_SSE);
    // -1, 257 and 1000 lie beyond 0..256 and check that the vector forms treat out-of-range
    // weights as the plain form does.
    const int32_t weights[] = {0, 1, 2, 127, 128, 160, 255, 256, -1, 257, 1000};
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 70; n++)
        lengths.push_back(n);
    // A long span of 5,135 bytes meets many blocks and ends 3 bytes past a whole pixel.
    lengths.push_back(4 * 1283 + 3);
    std::mt19937 rng(4321);
    for (const SharedSlot &slot : slots) {
        bool weighted = slot.weightedSlot != nullptr;
        SpanForm plain = Form(slot.plain, slot.plainWeighted);
        // The forms, and the slots of both sets as installed.
        std::vector<std::pair<const char *, SpanForm>> forms = {
            {"SSE2", Form(slot.sse2, slot.sse2Weighted)},
            {"MMX set",
             Form(weighted ? nullptr : mmx.*slot.slot, weighted ? mmx.*slot.weightedSlot : nullptr)},
            {"SSE set",
             Form(weighted ? nullptr : sse.*slot.slot, weighted ? sse.*slot.weightedSlot : nullptr)}};
        if (gCpuFeatures.avx2 && SpanAvx2Built())
            forms.push_back({"AVX2", Form(slot.avx2, slot.avx2Weighted)});
        for (const auto &form : forms) {
            for (int32_t w : weights) {
                // Unweighted slots take no weight, so they run once, at 0.
                if (!weighted && w != 0)
                    continue;
                for (size_t n : lengths) {
                    size_t room = n + 24;  // 8 bytes of margin either side of any offset
                    std::vector<uint8_t> src(room), dst(room), got, want;
                    for (int dOff = 0; dOff < 8; dOff++) {
                        for (int sOff = 0; sOff < 8; sOff++) {
                            FillEdgeBiased(rng, src.data(), room);
                            FillEdgeBiased(rng, dst.data(), room);
                            got = dst;
                            want = dst;
                            // Both forms start from identical buffers and read the same source,
                            // and the whole buffers, margins included, are compared.
                            form.second(got.data() + 8 + dOff, src.data() + 8 + sOff, w, n);
                            plain(want.data() + 8 + dOff, src.data() + 8 + sOff, w, n);
                            ASSERT_EQ(got, want) << slot.name << " " << form.first << " w=" << w << " n=" << n
                                                 << " dOff=" << dOff << " sOff=" << sOff;
                        }
                    }
                }
            }
            // In place, and a destination a few bytes after or before its
            // source within one buffer.
            for (int shift : {0, 1, 3, 4, 17, 32, 40, -1, -4, -33}) {
                for (size_t n : {(size_t)5, (size_t)64, (size_t)203}) {
                    std::vector<uint8_t> dst(400), got, want;
                    FillEdgeBiased(rng, dst.data(), dst.size());
                    got = dst;
                    want = dst;
                    int32_t w = weighted ? 200 : 0;
                    size_t base = 64;
                    // Base 64 keeps shift -33 inside the buffer, and 64 + 40 + 203 stays below
                    // 400. Source and destination share the one buffer got, just as the plain call
                    // shares want.
                    form.second(got.data() + base + shift, got.data() + base, w, n);
                    plain(want.data() + base + shift, want.data() + base, w, n);
                    ASSERT_EQ(got, want)
                        << slot.name << " " << form.first << " overlap " << shift << " n=" << n;
                }
            }
        }
    }
}

// The destination-alpha slots (the region operations' paste and blend): the
// AVX2 forms and both sets' slots against the plain forms, first on every
// pair of destination and source alpha (one span of 65,536 pixels, random
// colours) at the weights' edges and beyond, then on random spans of every
// length 0..70 pixels (with 0..3 bytes past the last) and a long one from
// every pair of offsets within 8 bytes, then on overlapping spans.

typedef std::function<void(void *dst, const void *src, int32_t scale, int32_t opacity, size_t n)> OverForm;

struct OverSlot {
    const char *name;
    OverForm plain, avx2, mmxSet, sseSet;
};

static OverForm OverSlotForm(const SpanKernelTable &t, int which)
{
    switch (which) {
    // Each case adapts one over slot to the common (scale, opacity) signature and drops the weight
    // the slot does not take. t is captured by reference, so the table must outlive the returned
    // form.
    case 0: return [&t](void *d, const void *s, int32_t, int32_t, size_t n) { t.overDstAlpha(d, s, n); };
    case 1:
        return
            [&t](void *d, const void *s, int32_t, int32_t o, size_t n) { t.overDstAlphaOpacity(d, s, o, n); };
    case 2:
        return
            [&t](void *d, const void *s, int32_t k, int32_t, size_t n) { t.overScaledDstAlpha(d, s, k, n); };
    default:
        return [&t](void *d, const void *s, int32_t k, int32_t o, size_t n) {
            t.overScaledDstAlphaOpacity(d, s, k, o, n);
        };
    }
}

TEST(SpanKernelsShared, OverFormsMatchPlainForms)
{
    BuildProductTables();
    InitBlendTables();
    DetectCpuFeatures();
    static SpanKernelTable mmx, sse, ref;
    FillSpanKernelTable(&mmx, SPAN_SET_MMX);
    FillSpanKernelTable(&sse, SPAN_SET_SSE);
    FillSpanKernelTable(&ref, SPAN_SET_SSE_REFERENCE);
    const char *const names[4] = {"overDstAlpha", "overDstAlphaOpacity", "overScaledDstAlpha",
                                  "overScaledDstAlphaOpacity"};
    const OverForm avx2[4] = {
        [](void *d, const void *s, int32_t, int32_t, size_t n) { OverSpanDstAlphaAvx2(d, s, n); },
        [](void *d, const void *s, int32_t, int32_t o, size_t n) { OverSpanDstAlphaOpacityAvx2(d, s, o, n); },
        [](void *d, const void *s, int32_t k, int32_t, size_t n) { OverSpanScaledDstAlphaAvx2(d, s, k, n); },
        [](void *d, const void *s, int32_t k, int32_t o, size_t n) {
            OverSpanScaledDstAlphaOpacityAvx2(d, s, k, o, n);
        }};
    // -1 and 257 lie just outside 0..256.
    const int32_t scales[] = {0, 1, 128, 200, 255, 256, -1, 257};
    // Every opacity for the AVX2 paste with opacity, whose weight's range
    // rests on how the opacity and the alphas meet.
    std::vector<int32_t> opacities = {0, 1, 2, 128, 160, 255, 256, -1, 257}, everyOpacity = {-1, 257};
    for (int32_t o = 0; o <= 256; o++)
        everyOpacity.push_back(o);
    std::mt19937 rng(8765);
    // Every pair of alphas, random colours: pixel i has destination alpha
    // i >> 8 and source alpha i & 255.
    std::vector<uint8_t> pairSrc(65536 * 4), pairDst(65536 * 4);
    FillEdgeBiased(rng, pairSrc.data(), pairSrc.size());
    FillEdgeBiased(rng, pairDst.data(), pairDst.size());
    // Pixel i's alphas cover every pair once. For example, i = 0x1234 has destination alpha 0x12 =
    // 18 and source alpha 0x34 = 52.
    for (size_t i = 0; i < 65536; i++) {
        pairDst[i * 4 + 3] = (uint8_t)(i >> 8);
        pairSrc[i * 4 + 3] = (uint8_t)i;
    }
    for (int which = 0; which < 4; which++) {
        // The reference set's slots serve as the plain forms that the others are compared against.
        OverForm plain = OverSlotForm(ref, which);
        std::vector<std::pair<const char *, OverForm>> forms = {{"MMX set", OverSlotForm(mmx, which)},
                                                                {"SSE set", OverSlotForm(sse, which)}};
        if (gCpuFeatures.avx2 && SpanAvx2Built())
            forms.push_back({"AVX2", avx2[which]});
        bool scaled = which >= 2, faded = which % 2 == 1;
        for (const auto &form : forms) {
            for (int32_t k : scales) {
                for (int32_t o : which == 1 && strcmp(form.first, "AVX2") == 0 ? everyOpacity : opacities) {
                    // A slot that takes no scale, or no opacity, runs only at 0 for that weight,
                    // so each combination it does take is met once.
                    if ((!scaled && k != 0) || (!faded && o != 0))
                        continue;
                    // Every pair of alphas.
                    const std::vector<uint8_t> &src = pairSrc, &dst = pairDst;
                    std::vector<uint8_t> got, want;
                    got = dst;
                    want = dst;
                    // n is a byte count: all 262,144 bytes, which make 65,536 pixels.
                    form.second(got.data(), src.data(), k, o, src.size());
                    plain(want.data(), src.data(), k, o, src.size());
                    // The first differing byte names its alphas.
                    size_t i = 0;
                    // A first differing byte at i lies in pixel i >> 2, so its destination alpha
                    // is i >> 10 and its source alpha is (i >> 2) & 255. For example, i = 18,641
                    // gives alphas 18 and 52, at byte 1.
                    while (i < got.size() && got[i] == want[i])
                        i++;
                    if (i < got.size()) {
                        ASSERT_EQ(got[i], want[i])
                            << names[which] << " " << form.first << " scale " << k << " opacity " << o
                            << " da " << (i >> 10) << " A " << ((i >> 2) & 255) << " byte " << (i & 3);
                    }
                    // The shape and overlap runs take only scale 0 or 200 and opacity 0, 160 or
                    // 256.
                    if ((k != 0 && k != 200) || (o != 0 && o != 160 && o != 256))
                        continue;
                    // Shapes, at fewer weights.
                    for (size_t pixels = 0; pixels <= 71; pixels++) {
                        // Each length is whole pixels plus 0..3 stray bytes, e.g. 5 pixels give 21
                        // bytes. A pixel count of 71 stands for the long span of 5,134 bytes.
                        size_t n = pixels == 71 ? 4 * 1283 + 2 : 4 * pixels + pixels % 4;
                        size_t room = n + 24;
                        std::vector<uint8_t> sv(room), dv(room);
                        for (int dOff = 0; dOff < 8; dOff++) {
                            for (int sOff = 0; sOff < 8; sOff++) {
                                FillEdgeBiased(rng, sv.data(), room);
                                FillEdgeBiased(rng, dv.data(), room);
                                got = dv;
                                want = dv;
                                form.second(got.data() + 8 + dOff, sv.data() + 8 + sOff, k, o, n);
                                plain(want.data() + 8 + dOff, sv.data() + 8 + sOff, k, o, n);
                                ASSERT_EQ(got, want)
                                    << names[which] << " " << form.first << " scale " << k << " opacity " << o
                                    << " n=" << n << " dOff=" << dOff << " sOff=" << sOff;
                            }
                        }
                    }
                    // Shifts of 1..3 bytes set destination pixels across source pixels, while
                    // multiples of 4 move whole pixels. 400 bytes from offset 64, shifted by up to
                    // 40 either way, stay within the 600-byte buffer.
                    for (int shift : {0, 1, 2, 3, 4, 17, 32, 40, -1, -2, -3, -4, -33}) {
                        std::vector<uint8_t> buf(600);
                        FillEdgeBiased(rng, buf.data(), buf.size());
                        got = buf;
                        want = buf;
                        form.second(got.data() + 64 + shift, got.data() + 64, k, o, 400);
                        plain(want.data() + 64 + shift, want.data() + 64, k, o, 400);
                        ASSERT_EQ(got, want) << names[which] << " " << form.first << " overlap " << shift;
                    }
                }
            }
        }
    }
}

}  // namespace span_kernels_test
