// The AVX2 forms of the SSE set against the plain SSE forms: every length up
// to twelve blocks of eight pixels from every byte offset, alphas biased to 0
// and 255 and runs of each, so that the copied and skipped blocks are met;
// the blends with opacity at the opacities where blocks change their ways,
// and beyond their range; the masked blend at the edges and thresholds where
// its weights saturate or leave the 16-bit form.
#include "graphics/blend/span_kernels.h"

#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <vector>

#include "core/cpu_features.h"
#include "graphics/blend/blend_tables.h"

namespace span_kernels_avx2_test {

typedef void (*AlphaSpan)(void *dst, const void *src, int32_t weight, size_t n);

void BlendAvx2(void *d, const void *s, int32_t, size_t n) { BlendSpanSrcAlphaAvx2(d, s, n); }
void BlendRef(void *d, const void *s, int32_t, size_t n) { BlendSpanSrcAlphaSseRef(d, s, n); }
void MultiplyAvx2(void *d, const void *s, int32_t, size_t n) { MultiplySpanAvx2(d, s, n); }
void MultiplyRef(void *d, const void *s, int32_t, size_t n) { MultiplySpanSseRef(d, s, n); }
void ScreenAvx2(void *d, const void *s, int32_t, size_t n) { ScreenSpanAvx2(d, s, n); }
void ScreenRef(void *d, const void *s, int32_t, size_t n) { ScreenSpanSseRef(d, s, n); }

TEST(SpanKernelsAvx2, MatchPlainSseForms)
{
    DetectCpuFeatures();
    if (!gCpuFeatures.avx2 || !SpanAvx2Built())
        GTEST_SKIP() << "no AVX2 here";
    // Opacity 256 lets a block of opaque pixels be copied; 0 makes every
    // block one to skip while the single pixels still move.
    struct Pair {
        const char *name;
        AlphaSpan avx2, ref;
        int32_t weight;
    } pairs[] = {{"blendSrcAlpha", BlendAvx2, BlendRef, 0},
                 {"addSrcAlpha", AddSpanSrcAlphaAvx2, AddSpanSrcAlphaSseRef, 0},
                 {"blendSrcAlphaScaled 256", BlendSpanSrcAlphaScaledAvx2, BlendSpanSrcAlphaScaledSseRef, 256},
                 {"blendSrcAlphaScaled 255", BlendSpanSrcAlphaScaledAvx2, BlendSpanSrcAlphaScaledSseRef, 255},
                 {"blendSrcAlphaScaled 128", BlendSpanSrcAlphaScaledAvx2, BlendSpanSrcAlphaScaledSseRef, 128},
                 {"blendSrcAlphaScaled 1", BlendSpanSrcAlphaScaledAvx2, BlendSpanSrcAlphaScaledSseRef, 1},
                 {"blendSrcAlphaScaled 0", BlendSpanSrcAlphaScaledAvx2, BlendSpanSrcAlphaScaledSseRef, 0},
                 {"addSrcAlphaScaled 256", AddSpanSrcAlphaScaledAvx2, AddSpanSrcAlphaScaledSseRef, 256},
                 {"addSrcAlphaScaled 255", AddSpanSrcAlphaScaledAvx2, AddSpanSrcAlphaScaledSseRef, 255},
                 {"addSrcAlphaScaled 160", AddSpanSrcAlphaScaledAvx2, AddSpanSrcAlphaScaledSseRef, 160},
                 {"addSrcAlphaScaled 1", AddSpanSrcAlphaScaledAvx2, AddSpanSrcAlphaScaledSseRef, 1},
                 {"addSrcAlphaScaled 0", AddSpanSrcAlphaScaledAvx2, AddSpanSrcAlphaScaledSseRef, 0},
                 {"addSrcAlphaScaled 257", AddSpanSrcAlphaScaledAvx2, AddSpanSrcAlphaScaledSseRef, 257},
                 {"addSrcAlphaScaled -1", AddSpanSrcAlphaScaledAvx2, AddSpanSrcAlphaScaledSseRef, -1},
                 {"multiply", MultiplyAvx2, MultiplyRef, 0},
                 {"screen", ScreenAvx2, ScreenRef, 0},
                 {"blendConstAlpha 0", BlendSpanConstAlphaAvx2, BlendSpanConstAlphaSseRef, 0},
                 {"blendConstAlpha 1", BlendSpanConstAlphaAvx2, BlendSpanConstAlphaSseRef, 1},
                 {"blendConstAlpha 127", BlendSpanConstAlphaAvx2, BlendSpanConstAlphaSseRef, 127},
                 {"blendConstAlpha 128", BlendSpanConstAlphaAvx2, BlendSpanConstAlphaSseRef, 128},
                 {"blendConstAlpha 129", BlendSpanConstAlphaAvx2, BlendSpanConstAlphaSseRef, 129},
                 {"blendConstAlpha 160", BlendSpanConstAlphaAvx2, BlendSpanConstAlphaSseRef, 160},
                 {"blendConstAlpha 255", BlendSpanConstAlphaAvx2, BlendSpanConstAlphaSseRef, 255},
                 {"blendConstAlpha 256", BlendSpanConstAlphaAvx2, BlendSpanConstAlphaSseRef, 256},
                 {"blendConstAlpha 257", BlendSpanConstAlphaAvx2, BlendSpanConstAlphaSseRef, 257}};
    std::mt19937 rng(99);
    std::vector<uint8_t> src(512), dst(512), got(512), want(512);
    for (const Pair &pair : pairs) {
        for (int run = 0; run < 4; run++) {
            for (size_t i = 0; i < src.size(); i++) {
                uint32_t r = rng();
                src[i] = (r & 0x700) == 0 ? 0 : ((r & 0x700) == 0x100 ? 255 : (uint8_t)r);
                dst[i] = (uint8_t)(r >> 16);
            }
            if (run == 1)  // runs of opaque and of clear pixels
                for (size_t p = 0; p < src.size() / 4; p++)
                    src[p * 4 + 3] = (p / 9) % 2 ? 255 : 0;
            for (size_t n = 0; n <= 8 * 4 * 12 + 7; n++) {
                for (size_t off = 0; off < 32; off++) {
                    size_t sOff = (off * 3 + n) % 32;
                    got = dst;
                    want = dst;
                    pair.avx2(got.data() + 64 + off, src.data() + 64 + sOff, pair.weight, n);
                    pair.ref(want.data() + 64 + off, src.data() + 64 + sOff, pair.weight, n);
                    ASSERT_EQ(got, want) << pair.name << " n=" << n << " off=" << off << " run " << run;
                }
            }
        }
    }
}

// The masked blend: every length and offset of the three spans, with mask
// bytes spread over the whole ramp, for edges that keep the 16-bit form (0,
// 2, 4, 255), leave it (257 and above, negative) or are the hard edge
// (256), and thresholds whose K saturates either way.
TEST(SpanKernelsAvx2, MaskedBlendMatchesPlainSseForm)
{
    DetectCpuFeatures();
    if (!gCpuFeatures.avx2 || !SpanAvx2Built())
        GTEST_SKIP() << "no AVX2 here";
    const int32_t edges[] = {0, 2, 4, 255, 256, 257, 600, -2};
    const int32_t thresholds[] = {-70000, 0, 1, 127, 128, 200, 256, 70000};
    std::mt19937 rng(2029);
    std::vector<uint8_t> src(512), dst(512), mask(512), got(512), want(512);
    for (size_t i = 0; i < src.size(); i++) {
        src[i] = (uint8_t)rng();
        dst[i] = (uint8_t)rng();
        mask[i] = (uint8_t)rng();
    }
    for (int32_t edge : edges) {
        for (int32_t threshold : thresholds) {
            // The bytes past the last block take the table's weights.
            BuildMaskAlphaTable(threshold, edge, 256);
            for (size_t n = 0; n <= 8 * 4 * 4 + 7; n++) {
                for (size_t off = 0; off < 32; off += 3) {
                    size_t sOff = (off * 5 + n) % 32, mOff = (off * 7 + 3) % 32;
                    got = dst;
                    want = dst;
                    BlendSpanMaskAvx2(got.data() + 64 + off, src.data() + 64 + sOff, mask.data() + 64 + mOff,
                                      threshold, edge, n);
                    BlendSpanMaskSseRef(want.data() + 64 + off, src.data() + 64 + sOff,
                                        mask.data() + 64 + mOff, threshold, edge, n);
                    ASSERT_EQ(got, want)
                        << "edge " << edge << " threshold " << threshold << " n=" << n << " off=" << off;
                }
            }
        }
    }
}

// The masked blend over every (s, d) pair in every byte position, each
// meeting mask bytes spread over the whole ramp, for edges whose slope c
// takes the byte multiply-add (1, 50, 127) and thresholds whose K is
// negative, zero, positive and saturated either way.
TEST(SpanKernelsAvx2, MaskedBlendEveryPairInEveryBytePosition)
{
    DetectCpuFeatures();
    if (!gCpuFeatures.avx2 || !SpanAvx2Built())
        GTEST_SKIP() << "no AVX2 here";
    const size_t n = 65536 * 4;
    static const uint32_t kMul[4] = {1, 40503, 1103, 2671}, kAdd[4] = {0, 7, 12345, 999};
    std::vector<uint8_t> src(n), dst(n), mask(n), got(n), want(n);
    for (size_t i = 0; i < n; i++) {
        uint32_t q = (uint32_t)((i / 4) * kMul[i % 4] + kAdd[i % 4]) & 0xFFFF;
        src[i] = (uint8_t)(q >> 8);
        dst[i] = (uint8_t)q;
        mask[i] = (uint8_t)(i * 13 + i / 1024);
    }
    const int32_t edges[] = {2, 100, 254};
    const int32_t thresholds[] = {-70000, 0, 3, 128, 256, 70000};
    for (int32_t edge : edges) {
        for (int32_t threshold : thresholds) {
            BuildMaskAlphaTable(threshold, edge, 256);
            got = dst;
            want = dst;
            BlendSpanMaskAvx2(got.data(), src.data(), mask.data(), threshold, edge, n);
            BlendSpanMaskSseRef(want.data(), src.data(), mask.data(), threshold, edge, n);
            for (size_t i = 0; i < n; i++)
                ASSERT_EQ(want[i], got[i])
                    << "edge " << edge << " threshold " << threshold << " byte " << i << " s " << (int)src[i]
                    << " d " << (int)dst[i] << " m " << (int)mask[i];
        }
    }
    BuildMaskAlphaTable(0, 256, 256);
}

}  // namespace span_kernels_avx2_test
