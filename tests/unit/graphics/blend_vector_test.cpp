// The vector blend rows of every instruction set this processor runs against
// the plain table loops: all 65,536 (s, d) pairs of every mode in every byte
// position, then every length 0..67 at every alignment within a register,
// with guard bytes around the row; every layer opacity; and source alphas
// in opaque and clear runs among partial ones. The mask forms run with the
// test's own weight table (opacity 0 in the form) and with a table of every
// weight 2..256 (opacity 256), which with source alpha 255 reaches 65,536.
#include "graphics/blend/blend_vector_sets.h"

#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "core/cpu_features.h"
#include "graphics/blend/blend_tables.h"

namespace blend_vector_test {

int TableT(int mode, int s, int d)
{
    if (mode == BLEND_NORMAL)
        return s;
    if (mode == BLEND_ADD)
        return gBlendTables.add[s + d];
    if (mode == BLEND_SUBTRACT)
        return gBlendTables.subtract[s - d + 255];
    return BlendModeTable(mode)[s * 256 + d];
}

enum FormKind { FORM_OPACITY, FORM_SRC_ALPHA, FORM_MASK, FORM_MASK_SRC_ALPHA };

struct Form {
    FormKind kind;
    int full, truncate, opacity;
};

const Form kForms[] = {
    {FORM_OPACITY, 1, 0, 256},        {FORM_OPACITY, 0, 0, 0},
    {FORM_OPACITY, 0, 0, 1},          {FORM_OPACITY, 0, 0, 77},
    {FORM_OPACITY, 0, 0, 128},        {FORM_OPACITY, 0, 0, 255},
    {FORM_OPACITY, 0, 0, 256},        {FORM_OPACITY, 0, 1, 77},
    {FORM_OPACITY, 0, 1, 200},        {FORM_SRC_ALPHA, 1, 0, 256},
    {FORM_SRC_ALPHA, 0, 0, 0},        {FORM_SRC_ALPHA, 0, 0, 100},
    {FORM_SRC_ALPHA, 0, 0, 255},      {FORM_MASK, 0, 0, 0},
    {FORM_MASK, 0, 0, 256},           {FORM_MASK_SRC_ALPHA, 0, 0, 0},
    {FORM_MASK_SRC_ALPHA, 0, 0, 256},
};

// The mask weights of a form: the builder's table for a soft or hard edge
// (opacity 0), or every weight from 2 to 256 by blue byte, with weights
// below 2 (pixel kept) on the first bytes.
void SetMaskWeights(const Form &f, int32_t threshold, int32_t edge, int32_t opacity)
{
    if (f.opacity == 0) {
        BuildMaskAlphaTable(threshold, edge, opacity);
        return;
    }
    for (int i = 0; i < 256; i++)
        gMaskAlphaTable[i] = i + 1;
    gMaskAlphaTable[0] = -5;
    gMaskAlphaTable[1] = 1;
    gMaskAlphaTable[2] = 0;
}

std::string Describe(const BlendVectorSet &set, const Form &f, int mode)
{
    static const char *const kinds[] = {"opacity", "source alpha", "mask", "mask source alpha"};
    return std::string(set.name) + " " + kinds[f.kind] + " mode " + std::to_string(mode) + " full " +
        std::to_string(f.full) + " truncate " + std::to_string(f.truncate) + " opacity " +
        std::to_string(f.opacity);
}

// The plain loop of one form from pixel `from` on.
void PlainRow(const Form &f, int mode, uint8_t *d, const uint8_t *s, const uint8_t *m, size_t from,
              size_t pixels)
{
    for (size_t p = from; p < pixels; p++) {
        uint8_t *dp = d + p * 4;
        const uint8_t *sp = s + p * 4;
        if (f.kind == FORM_OPACITY) {
            for (int k = 0; k < 4; k++) {
                int t = TableT(mode, sp[k], dp[k]);
                if (f.full)
                    dp[k] = (uint8_t)t;
                else if (f.truncate)
                    dp[k] = (uint8_t)(dp[k] + gProductTable256[f.opacity][t - dp[k] + 255]);
                else
                    dp[k] = (uint8_t)(dp[k] + (((t - dp[k]) * f.opacity) >> 8));
            }
            continue;
        }
        int w, shift = 8;
        if (f.kind == FORM_SRC_ALPHA) {
            w = f.full ? sp[3] + 1 : (sp[3] * f.opacity + f.opacity) >> 8;
        } else {
            w = gMaskAlphaTable[m[p * 4]];
            if (w <= 1)
                continue;
            if (f.kind == FORM_MASK_SRC_ALPHA) {
                w *= sp[3] + (mode == BLEND_NORMAL ? 0 : 1);
                shift = 16;
            }
        }
        for (int k = 0; k < 3; k++) {
            int t = TableT(mode, sp[k], dp[k]);
            dp[k] = (uint8_t)(dp[k] + (((t - dp[k]) * w) >> shift));
        }
    }
}

size_t RunVector(const BlendVectorSet &set, const Form &f, int mode, uint8_t *d, const uint8_t *s,
                 const uint8_t *m, size_t pixels)
{
    switch (f.kind) {
    case FORM_OPACITY: return set.opacity(mode, f.full, f.truncate, d, s, f.opacity, pixels);
    case FORM_SRC_ALPHA: return set.srcAlpha(mode, f.full, d, s, f.opacity, pixels);
    case FORM_MASK: return set.mask(mode, d, s, m, pixels);
    case FORM_MASK_SRC_ALPHA: return set.maskSrcAlpha(mode, d, s, m, pixels);
    }
    return 0;
}

std::vector<const BlendVectorSet *> SetsOfThisProcessor()
{
    std::vector<const BlendVectorSet *> sets;
    if (gBlendVectorSse2.opacity)
        sets.push_back(&gBlendVectorSse2);
    DetectCpuFeatures();
    if (gBlendVectorAvx2.opacity && gCpuFeatures.avx2 && gCpuFeatures.fma)
        sets.push_back(&gBlendVectorAvx2);
    return sets;
}

class BlendVector : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitBlendTables(); }
    void SetUp() override
    {
        sets = SetsOfThisProcessor();
        if (sets.empty())
            GTEST_SKIP() << "no vector blend rows in this build";
    }
    std::vector<const BlendVectorSet *> sets;
};

// Pixel i holds, in byte position k, the pair (i * kMul[k] + kAdd[k]) mod
// 65536 (source byte high, destination byte low): every pair once in every
// position, the source alphas spread over all 256 weights.
TEST_F(BlendVector, EveryPairInEveryBytePosition)
{
    const size_t n = 65536;
    static const uint32_t kMul[4] = {1, 40503, 1103, 2671}, kAdd[4] = {0, 7, 12345, 999};
    std::vector<uint8_t> src(n * 4), dst(n * 4), mask(n * 4), got(n * 4), want(n * 4);
    for (size_t i = 0; i < n; i++) {
        for (int k = 0; k < 4; k++) {
            uint32_t q = (uint32_t)(i * kMul[k] + kAdd[k]) & 0xFFFF;
            src[i * 4 + k] = (uint8_t)(q >> 8);
            dst[i * 4 + k] = (uint8_t)q;
            mask[i * 4 + k] = (uint8_t)(i * 13 + k);
        }
    }
    for (const BlendVectorSet *set : sets) {
        for (const Form &f : kForms) {
            SetMaskWeights(f, 60, 200, 240);
            for (int mode = 0; mode < BLEND_MODE_COUNT; mode++) {
                got = dst;
                want = dst;
                size_t done = RunVector(*set, f, mode, got.data(), src.data(), mask.data(), n);
                ASSERT_EQ(n, done) << Describe(*set, f, mode);
                PlainRow(f, mode, want.data(), src.data(), mask.data(), 0, n);
                for (size_t i = 0; i < n * 4; i++)
                    ASSERT_EQ(want[i], got[i]) << Describe(*set, f, mode) << " pixel " << i / 4 << " byte "
                                               << i % 4 << " s " << (int)src[i] << " d " << (int)dst[i];
            }
        }
    }
}

// Every layer opacity, in compositor 0 with both weightings and in
// compositor 1: the weight is one constant for a row of compositor 0, whose
// vector forms may take it apart (w << 8 reads as negative in a signed
// 16-bit lane from 128 on), so each of its values meets pairs whose T lies
// below, at and above d in every byte position.
TEST_F(BlendVector, EveryOpacity)
{
    const size_t n = 2045;
    std::mt19937 rng(2031);
    std::vector<uint8_t> src(n * 4), dst(n * 4), got(n * 4), want(n * 4);
    for (size_t i = 0; i < n * 4; i++) {
        src[i] = (uint8_t)rng();
        dst[i] = (uint8_t)rng();
    }
    // Both alphas 255 in the first quarter and the last 100 pixels, as a
    // layer without alpha over an opaque frame has them; the row ends within
    // a register.
    for (size_t i = 0; i < n; i++)
        if (i < n / 4 || i >= n - 100)
            src[i * 4 + 3] = dst[i * 4 + 3] = 255;
    for (const BlendVectorSet *set : sets) {
        size_t step = set == &gBlendVectorAvx2 ? 8 : 4;
        for (int opacity = 0; opacity <= 256; opacity++) {
            const Form forms[] = {{FORM_OPACITY, 0, 0, opacity},
                                  {FORM_OPACITY, 0, 1, opacity},
                                  {FORM_SRC_ALPHA, 0, 0, opacity < 256 ? opacity : 255}};
            for (const Form &f : forms) {
                for (int mode = 0; mode < BLEND_MODE_COUNT; mode++) {
                    got = dst;
                    want = dst;
                    size_t done = RunVector(*set, f, mode, got.data(), src.data(), nullptr, n);
                    ASSERT_EQ(n / step * step, done) << Describe(*set, f, mode);
                    PlainRow(f, mode, got.data(), src.data(), nullptr, done, n);
                    PlainRow(f, mode, want.data(), src.data(), nullptr, 0, n);
                    for (size_t i = 0; i < n * 4; i++)
                        ASSERT_EQ(want[i], got[i])
                            << Describe(*set, f, mode) << " pixel " << i / 4 << " byte " << i % 4 << " s "
                            << (int)src[i] << " d " << (int)dst[i];
                }
            }
        }
    }
}

// Lengths 0..67 from every byte offset 0..31 of the destination (the source
// at another offset): the vector form does whole registers only, never
// touches a byte outside the row, and the plain loop finishing the rest gives
// the plain row.
TEST_F(BlendVector, EveryLengthAndAlignment)
{
    const size_t kMaxPixels = 67, kGuard = 64;
    std::mt19937 rng(2027);
    std::vector<uint8_t> src(kMaxPixels * 4 + 2 * kGuard), dst(src.size()), mask(src.size());
    std::vector<uint8_t> got(src.size()), want(src.size());
    for (const BlendVectorSet *set : sets) {
        size_t step = set == &gBlendVectorAvx2 ? 8 : 4;
        for (size_t pixels = 0; pixels <= kMaxPixels; pixels++) {
            for (size_t offset = 0; offset < 32; offset++) {
                for (auto *buffer : {&src, &dst, &mask})
                    for (auto &b : *buffer)
                        b = (uint8_t)rng();
                size_t at = kGuard + offset, from = kGuard + (offset * 7) % 32;
                for (const Form &f : kForms) {
                    SetMaskWeights(f, 96, 256, 200);
                    for (int mode = 0; mode < BLEND_MODE_COUNT; mode++) {
                        got = dst;
                        want = dst;
                        size_t done = RunVector(*set, f, mode, got.data() + at, src.data() + from,
                                                mask.data() + from, pixels);
                        ASSERT_EQ(pixels / step * step, done)
                            << Describe(*set, f, mode) << " pixels " << pixels;
                        PlainRow(f, mode, got.data() + at, src.data() + from, mask.data() + from, done,
                                 pixels);
                        PlainRow(f, mode, want.data() + at, src.data() + from, mask.data() + from, 0, pixels);
                        ASSERT_EQ(0, std::memcmp(got.data(), want.data(), got.size()))
                            << Describe(*set, f, mode) << " pixels " << pixels << " offset " << offset;
                    }
                }
            }
        }
    }
}

// Source alphas in runs, as a sprite has them: registers whose alphas are
// all 255 or all 0 (which the source-alpha rows may take without per-pixel
// weights) beside registers where one pixel's alpha is partial, or where 0
// and 255 alternate. Runs of 24 pixels take one of these shapes, the odd
// pixel at every position; five rounds rotate the shapes, and two more have
// every alpha 255 and every alpha 0, so that every (s, d) pair of every
// colour byte meets every shape.
const int kAlphaRounds = 7;

uint8_t RunAlpha(size_t pixel, int round)
{
    if (round >= 5)
        return round == 5 ? 255 : 0;
    size_t group = pixel / 8, at = pixel % 8, odd = (group / 15) % 8;
    uint8_t partial = (uint8_t)(1 + (group * 97) % 254);
    switch ((group / 3 + round) % 5) {
    case 0: return 255;
    case 1: return 0;
    case 2: return at == odd ? partial : 255;
    case 3: return at == odd ? partial : 0;
    default: return at % 2 ? 255 : 0;
    }
}

const Form kSrcAlphaForms[] = {
    {FORM_SRC_ALPHA, 1, 0, 256},
    {FORM_SRC_ALPHA, 0, 0, 0},
    {FORM_SRC_ALPHA, 0, 0, 100},
    {FORM_SRC_ALPHA, 0, 0, 255},
};

TEST_F(BlendVector, OpaqueAndClearRunsAmongPartialAlphas)
{
    const size_t n = 65536;
    static const uint32_t kMul[3] = {1, 40503, 1103}, kAdd[3] = {0, 7, 12345};
    std::vector<uint8_t> src(n * 4), dst(n * 4), got(n * 4), want(n * 4);
    for (int round = 0; round < kAlphaRounds; round++) {
        for (size_t i = 0; i < n; i++) {
            for (int k = 0; k < 3; k++) {
                uint32_t q = (uint32_t)(i * kMul[k] + kAdd[k]) & 0xFFFF;
                src[i * 4 + k] = (uint8_t)(q >> 8);
                dst[i * 4 + k] = (uint8_t)q;
            }
            src[i * 4 + 3] = RunAlpha(i, round);
            dst[i * 4 + 3] = (uint8_t)(i * 29);
        }
        for (const BlendVectorSet *set : sets) {
            for (const Form &f : kSrcAlphaForms) {
                for (int mode = 0; mode < BLEND_MODE_COUNT; mode++) {
                    got = dst;
                    want = dst;
                    ASSERT_EQ(n, RunVector(*set, f, mode, got.data(), src.data(), nullptr, n))
                        << Describe(*set, f, mode);
                    PlainRow(f, mode, want.data(), src.data(), nullptr, 0, n);
                    for (size_t i = 0; i < n * 4; i++)
                        ASSERT_EQ(want[i], got[i])
                            << Describe(*set, f, mode) << " round " << round << " pixel " << i / 4 << " byte "
                            << i % 4 << " s " << (int)src[i] << " d " << (int)dst[i] << " alpha "
                            << (int)src[i / 4 * 4 + 3];
                }
            }
        }
    }
}

// The same runs at every length 0..67 and destination offset 0..31: a
// register taken whole, or skipped, never reaches past the row.
TEST_F(BlendVector, OpaqueAndClearRunsAtEveryLengthAndAlignment)
{
    const size_t kMaxPixels = 67, kGuard = 64;
    std::mt19937 rng(2029);
    std::vector<uint8_t> src(kMaxPixels * 4 + 2 * kGuard), dst(src.size()), got(src.size()), want(src.size());
    for (const BlendVectorSet *set : sets) {
        size_t step = set == &gBlendVectorAvx2 ? 8 : 4;
        for (size_t pixels = 0; pixels <= kMaxPixels; pixels++) {
            for (size_t offset = 0; offset < 32; offset++) {
                for (auto *buffer : {&src, &dst})
                    for (auto &b : *buffer)
                        b = (uint8_t)rng();
                size_t at = kGuard + offset, from = kGuard + (offset * 7) % 32;
                for (size_t p = 0; p < pixels; p++)
                    src[from + p * 4 + 3] = RunAlpha(p + offset * 8, (int)(pixels % kAlphaRounds));
                for (const Form &f : kSrcAlphaForms) {
                    for (int mode = 0; mode < BLEND_MODE_COUNT; mode++) {
                        got = dst;
                        want = dst;
                        size_t done =
                            RunVector(*set, f, mode, got.data() + at, src.data() + from, nullptr, pixels);
                        ASSERT_EQ(pixels / step * step, done)
                            << Describe(*set, f, mode) << " pixels " << pixels;
                        PlainRow(f, mode, got.data() + at, src.data() + from, nullptr, done, pixels);
                        PlainRow(f, mode, want.data() + at, src.data() + from, nullptr, 0, pixels);
                        ASSERT_EQ(0, std::memcmp(got.data(), want.data(), got.size()))
                            << Describe(*set, f, mode) << " pixels " << pixels << " offset " << offset;
                    }
                }
            }
        }
    }
}

// Mask weights in runs, as a rule image has them during a transition:
// registers whose weights are all 0 (left as they are), all 256 (the mode's
// plain result on the colour bytes) or mixed: one pixel on the ramp among
// 0s or 256s, one 0 among 256s, at every position, and 0 and 256
// alternating. Runs of 24 pixels take one shape; six rounds rotate the
// shapes and two more have every weight 256 and every weight 0. The blue
// bytes weigh the same under both tables of MaskWeightTable: 1 keeps the
// pixel, 255 weighs 256, 66..185 lie on the ramp.
const int kMaskRounds = 8;

uint8_t RunBlue(size_t pixel, int round)
{
    if (round >= 6)
        return round == 6 ? 255 : 1;
    size_t group = pixel / 8, at = pixel % 8, odd = (group / 18) % 8;
    uint8_t ramp = (uint8_t)(66 + (group * 37) % 120);
    switch ((group / 3 + round) % 6) {
    case 0: return 255;
    case 1: return 1;
    case 2: return at == odd ? ramp : 255;
    case 3: return at == odd ? ramp : 1;
    case 4: return at == odd ? 1 : 255;
    default: return at % 2 ? 255 : 1;
    }
}

// The builder's table of a soft edge (whose weights long rows work out in
// lanes), or a table of the test's own (which they read).
void MaskWeightTable(int builder)
{
    if (builder) {
        BuildMaskAlphaTable(128, 4, 256);
        return;
    }
    for (int i = 0; i < 256; i++)
        gMaskAlphaTable[i] = i + 1;
    gMaskAlphaTable[0] = -5;
}

TEST_F(BlendVector, MaskRegistersOfWholeAndMixedWeights)
{
    const size_t n = 65536;
    static const uint32_t kMul[4] = {1, 40503, 1103, 2671}, kAdd[4] = {0, 7, 12345, 999};
    std::vector<uint8_t> src(n * 4), dst(n * 4), mask(n * 4), got(n * 4), want(n * 4);
    for (size_t i = 0; i < n; i++) {
        for (int k = 0; k < 4; k++) {
            uint32_t q = (uint32_t)(i * kMul[k] + kAdd[k]) & 0xFFFF;
            src[i * 4 + k] = (uint8_t)(q >> 8);
            dst[i * 4 + k] = (uint8_t)q;
            mask[i * 4 + k] = (uint8_t)(i * 13 + k);
        }
    }
    for (int round = 0; round < kMaskRounds; round++) {
        for (size_t i = 0; i < n; i++)
            mask[i * 4] = RunBlue(i, round);
        for (int builder = 0; builder < 2; builder++) {
            MaskWeightTable(builder);
            for (const BlendVectorSet *set : sets) {
                ASSERT_EQ(builder, set->maskRamp()) << set->name;
                for (FormKind kind : {FORM_MASK, FORM_MASK_SRC_ALPHA}) {
                    Form f = {kind, 0, 0, 0};
                    for (int mode = 0; mode < BLEND_MODE_COUNT; mode++) {
                        got = dst;
                        want = dst;
                        ASSERT_EQ(n, RunVector(*set, f, mode, got.data(), src.data(), mask.data(), n))
                            << Describe(*set, f, mode);
                        PlainRow(f, mode, want.data(), src.data(), mask.data(), 0, n);
                        for (size_t i = 0; i < n * 4; i++)
                            ASSERT_EQ(want[i], got[i])
                                << Describe(*set, f, mode) << " round " << round << " builder " << builder
                                << " pixel " << i / 4 << " byte " << i % 4 << " s " << (int)src[i] << " d "
                                << (int)dst[i] << " blue " << (int)mask[i / 4 * 4];
                    }
                }
            }
        }
    }
    BuildMaskAlphaTable(0, 256, 256);
}

// The same runs at every length 0..75 (long enough for the rows that work
// the weights out in lanes) and destination offset 0..31: a register taken
// whole, or left, never reaches past the row.
TEST_F(BlendVector, MaskRegistersOfWholeAndMixedWeightsAtEveryLengthAndAlignment)
{
    const size_t kMaxPixels = 75, kGuard = 64;
    std::mt19937 rng(2041);
    std::vector<uint8_t> src(kMaxPixels * 4 + 2 * kGuard), dst(src.size()), mask(src.size());
    std::vector<uint8_t> got(src.size()), want(src.size());
    for (int builder = 0; builder < 2; builder++) {
        MaskWeightTable(builder);
        for (const BlendVectorSet *set : sets) {
            size_t step = set == &gBlendVectorAvx2 ? 8 : 4;
            for (size_t pixels = 0; pixels <= kMaxPixels; pixels++) {
                for (size_t offset = 0; offset < 32; offset++) {
                    for (auto *buffer : {&src, &dst, &mask})
                        for (auto &b : *buffer)
                            b = (uint8_t)rng();
                    size_t at = kGuard + offset, from = kGuard + (offset * 7) % 32;
                    for (size_t p = 0; p < pixels; p++)
                        mask[from + p * 4] = RunBlue(p + offset * 8, (int)(pixels % kMaskRounds));
                    for (FormKind kind : {FORM_MASK, FORM_MASK_SRC_ALPHA}) {
                        Form f = {kind, 0, 0, 0};
                        for (int mode = 0; mode < BLEND_MODE_COUNT; mode++) {
                            got = dst;
                            want = dst;
                            size_t done = RunVector(*set, f, mode, got.data() + at, src.data() + from,
                                                    mask.data() + from, pixels);
                            ASSERT_EQ(pixels / step * step, done)
                                << Describe(*set, f, mode) << " pixels " << pixels;
                            PlainRow(f, mode, got.data() + at, src.data() + from, mask.data() + from, done,
                                     pixels);
                            PlainRow(f, mode, want.data() + at, src.data() + from, mask.data() + from, 0,
                                     pixels);
                            ASSERT_EQ(0, std::memcmp(got.data(), want.data(), got.size()))
                                << Describe(*set, f, mode) << " builder " << builder << " pixels " << pixels
                                << " offset " << offset;
                        }
                    }
                }
            }
        }
    }
    BuildMaskAlphaTable(0, 256, 256);
}

// A mask weight above 256 is beyond the 16-bit weighting: the vector forms
// of both mask compositors stop before the register that holds it and the
// plain loop does the rest.
TEST_F(BlendVector, MaskWeightAbove256LeavesTheRestToThePlainLoop)
{
    const size_t n = 24;
    std::vector<uint8_t> src(n * 4), dst(n * 4), mask(n * 4, 10);
    for (size_t i = 0; i < n * 4; i++) {
        src[i] = (uint8_t)(i * 37);
        dst[i] = (uint8_t)(i * 11 + 5);
    }
    mask[17 * 4] = 20;
    for (int i = 0; i < 256; i++)
        gMaskAlphaTable[i] = 130;
    gMaskAlphaTable[20] = 300;
    for (const BlendVectorSet *set : sets) {
        size_t step = set == &gBlendVectorAvx2 ? 8 : 4;
        for (FormKind kind : {FORM_MASK, FORM_MASK_SRC_ALPHA}) {
            for (int mode = 0; mode < BLEND_MODE_COUNT; mode++) {
                std::vector<uint8_t> got = dst, want = dst;
                Form f = {kind, 0, 0, 0};
                size_t done = RunVector(*set, f, mode, got.data(), src.data(), mask.data(), n);
                EXPECT_EQ(17 / step * step, done) << Describe(*set, f, mode);
                PlainRow(f, mode, got.data(), src.data(), mask.data(), done, n);
                PlainRow(f, mode, want.data(), src.data(), mask.data(), 0, n);
                ASSERT_EQ(want, got) << Describe(*set, f, mode);
            }
        }
    }
    BuildMaskAlphaTable(0, 256, 256);
}

// The mask rows work the builder's weights out from the blue bytes
// (gMaskAlphaRamp) where its threshold, edge and opacity fit their lanes,
// and read the table otherwise. Over a grid of each parameter's edge values
// and script values far outside them, every blue byte meets a source of 255
// over a destination of 0 (the output tells every weight 2..256 apart) and
// random bytes, in both mask compositors; then one entry of the table is
// changed by hand, which the rows must read.
TEST_F(BlendVector, MaskWeightsWorkedOutMatchTheBuildersTable)
{
    const size_t n = 512;
    static const int32_t kThresholds[] = {-100000, -1, 0, 1, 2, 127, 128, 255, 256, 257, 1000, 100000};
    static const int32_t kEdges[] = {-4, 0, 1, 2, 3, 4, 127, 128, 200, 254, 255, 256, 257, 1000};
    static const int32_t kOpacities[] = {-5, 0, 1, 2, 3, 77, 128, 255, 256, 300};
    static const int kModes[] = {BLEND_NORMAL, BLEND_SUBTRACT, BLEND_OVERLAY};
    std::mt19937 rng(2039);
    std::vector<uint8_t> src(n * 4), dst(n * 4), mask(n * 4);
    for (size_t i = 0; i < n * 4; i++) {
        src[i] = (uint8_t)rng();
        dst[i] = (uint8_t)rng();
        mask[i] = (uint8_t)rng();
    }
    for (size_t p = 0; p < n; p++) {
        mask[p * 4] = (uint8_t)(p * 3);  // every blue byte, in both halves
        if (p < n / 2) {
            std::memset(&src[p * 4], 255, 4);
            std::memset(&dst[p * 4], 0, 4);
        }
    }
    auto rowsMatch = [&](const BlendVectorSet &set, const std::string &what) {
        size_t step = &set == &gBlendVectorAvx2 ? 8 : 4;
        for (FormKind kind : {FORM_MASK, FORM_MASK_SRC_ALPHA}) {
            for (int mode : kModes) {
                Form f = {kind, 0, 0, 0};
                std::vector<uint8_t> got = dst, want = dst;
                size_t done = RunVector(set, f, mode, got.data(), src.data(), mask.data(), n);
                ASSERT_EQ(n / step * step, done) << Describe(set, f, mode) << what;
                PlainRow(f, mode, want.data(), src.data(), mask.data(), 0, n);
                for (size_t i = 0; i < n * 4; i++)
                    ASSERT_EQ(want[i], got[i])
                        << Describe(set, f, mode) << what << " pixel " << i / 4 << " blue "
                        << (int)mask[i / 4 * 4] << " weight " << gMaskAlphaTable[mask[i / 4 * 4]];
            }
        }
    };
    for (const BlendVectorSet *set : sets) {
        for (int32_t t : kThresholds) {
            for (int32_t e : kEdges) {
                for (int32_t o : kOpacities) {
                    std::string what = " threshold " + std::to_string(t) + " edge " + std::to_string(e) +
                        " opacity " + std::to_string(o);
                    BuildMaskAlphaTable(t, e, o);
                    bool fits = e == 256 || (e >= 0 && e <= 255 && t >= 0 && t <= 256);
                    bool beyond = e < 0 || e > 256 || (e != 256 && (t <= -100000 || t >= 100000));
                    if (fits) {
                        ASSERT_EQ(1, set->maskRamp()) << set->name << what;
                    }
                    if (beyond) {
                        ASSERT_EQ(0, set->maskRamp()) << set->name << what;
                    }
                    rowsMatch(*set, what);
                    if (HasFatalFailure())
                        return;
                }
            }
        }
        // A weight of 2 or more changed by hand after the builder (the ramp
        // here is 2b - 127, so 66 weighs 5): the table is read.
        for (int k : {255, 128, 66}) {
            BuildMaskAlphaTable(128, 4, 256);
            gMaskAlphaTable[k] += gMaskAlphaTable[k] > 128 ? -1 : 1;
            ASSERT_EQ(0, set->maskRamp()) << set->name << " entry " << k;
            rowsMatch(*set, " entry " + std::to_string(k) + " changed");
            if (HasFatalFailure())
                return;
        }
    }
    BuildMaskAlphaTable(0, 256, 256);
}

}  // namespace blend_vector_test
