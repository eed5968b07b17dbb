// The layer movie companion's colour kernels: the vector kernels make the
// scalar kernel's bytes for every Y'CbCr triple, on rows of any length and
// picture offset, and write nothing past the row.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "companions/theoralib/yuv_to_bgra.h"

namespace theoralib_yuv_test {

const char *const kKernelNames[YUV_KERNEL_COUNT] = {"scalar", "SSE2", "AVX2"};

struct Planes {
    std::vector<uint8_t> y, u, v;
};

// Bytes that look like nothing in particular, the same every run.
Planes NoisePlanes(size_t lumaBytes, size_t chromaBytes, uint32_t seed)
{
    Planes p{std::vector<uint8_t>(lumaBytes), std::vector<uint8_t>(chromaBytes),
             std::vector<uint8_t>(chromaBytes)};
    uint32_t s = seed;
    auto next = [&s]() {
        s = s * 1664525u + 1013904223u;
        return (uint8_t)(s >> 24);
    };
    for (uint8_t &b : p.y)
        b = next();
    for (size_t i = 0; i < chromaBytes; i++) {
        p.u[i] = next();
        p.v[i] = next();
    }
    return p;
}

// Converts with one kernel into a buffer with guard bytes after the row;
// false when a guard byte changed.
bool Convert(YuvRowFn f, const Planes &p, int x0, int xShift, int width, std::vector<uint8_t> *out)
{
    const size_t guard = 128;
    out->assign((size_t)width * 4 + guard, 0x5A);
    f(p.y.data() + x0, p.u.data(), p.v.data(), x0, xShift, width, out->data());
    for (size_t i = (size_t)width * 4; i < out->size(); i++)
        if ((*out)[i] != 0x5A)
            return false;
    out->resize((size_t)width * 4);
    return true;
}

TEST(TheoraLibYuvTest, VectorKernelsMakeTheScalarBytesForOddRowsAndOffsets)
{
    YuvRowFn scalar = YuvRowKernel(YUV_KERNEL_SCALAR);
    ASSERT_NE(scalar, nullptr);
    const int widths[] = {1, 2, 3, 15, 16, 17, 31, 32, 33, 47, 48, 63, 64, 65, 97, 1283};
    // xShift 1 is how 4:2:0 and 4:2:2 rows reach the kernels (they differ
    // only in which chroma row a picture row takes), 0 is 4:4:4.
    for (int xShift : {0, 1}) {
        for (int x0 : {0, 1, 2, 3, 7}) {
            for (int width : widths) {
                size_t luma = (size_t)(x0 + width);
                size_t chroma = ((size_t)(x0 + width - 1) >> xShift) + 1;
                Planes p = NoisePlanes(luma, chroma, (uint32_t)(width * 31 + x0 * 7 + xShift));
                std::vector<uint8_t> want, got;
                ASSERT_TRUE(Convert(scalar, p, x0, xShift, width, &want));
                for (int k = YUV_KERNEL_SSE2; k < YUV_KERNEL_COUNT; k++) {
                    YuvRowFn f = YuvRowKernel(k);
                    if (!f)
                        continue;
                    SCOPED_TRACE(testing::Message() << kKernelNames[k] << " xShift " << xShift << " x0 " << x0
                                                    << " width " << width);
                    ASSERT_TRUE(Convert(f, p, x0, xShift, width, &got)) << "wrote past the row";
                    ASSERT_EQ(got, want);
                }
            }
        }
    }
}

TEST(TheoraLibYuvTest, VectorKernelsMakeTheScalarBytesForEveryTriple)
{
    // One 4:4:4 row per Cr value holding every (Y', Cb) pair: every sum and
    // every clamp the kernels can meet.
    const int width = 256 * 256;
    Planes p{std::vector<uint8_t>(width), std::vector<uint8_t>(width), std::vector<uint8_t>(width)};
    for (int i = 0; i < width; i++) {
        p.y[(size_t)i] = (uint8_t)i;
        p.u[(size_t)i] = (uint8_t)(i >> 8);
    }
    YuvRowFn scalar = YuvRowKernel(YUV_KERNEL_SCALAR);
    std::vector<uint8_t> want((size_t)width * 4), got((size_t)width * 4);
    for (int cr = 0; cr < 256; cr++) {
        std::fill(p.v.begin(), p.v.end(), (uint8_t)cr);
        scalar(p.y.data(), p.u.data(), p.v.data(), 0, 0, width, want.data());
        for (int k = YUV_KERNEL_SSE2; k < YUV_KERNEL_COUNT; k++) {
            YuvRowFn f = YuvRowKernel(k);
            if (!f)
                continue;
            f(p.y.data(), p.u.data(), p.v.data(), 0, 0, width, got.data());
            ASSERT_EQ(got, want) << kKernelNames[k] << " Cr " << cr;
        }
    }
}

TEST(TheoraLibYuvTest, LimitedRangeEndsAndPrimaries)
{
    struct Case {
        uint8_t y, cb, cr;
        uint8_t b, g, r;
    } cases[] = {
        {16, 128, 128, 0, 0, 0},         // black
        {235, 128, 128, 255, 255, 255},  // white
        {0, 128, 128, 0, 0, 0},          // below black: clamped
        {255, 128, 128, 255, 255, 255},  // above white: clamped
        {81, 90, 240, 0, 0, 255},        // red
        {145, 54, 34, 0, 255, 0},        // green
        {41, 240, 110, 255, 0, 0},       // blue
    };
    for (int k = 0; k < YUV_KERNEL_COUNT; k++) {
        YuvRowFn f = YuvRowKernel(k);
        if (!f)
            continue;
        for (const Case &c : cases) {
            // A row long enough for every kernel's widest pass.
            const int width = 40;
            std::vector<uint8_t> y(width, c.y), u(width, c.cb), v(width, c.cr), out((size_t)width * 4);
            f(y.data(), u.data(), v.data(), 0, 0, width, out.data());
            for (int i = 0; i < width; i++) {
                SCOPED_TRACE(testing::Message() << kKernelNames[k] << " Y " << (int)c.y << " pixel " << i);
                EXPECT_NEAR(out[(size_t)i * 4], c.b, 2);
                EXPECT_NEAR(out[(size_t)i * 4 + 1], c.g, 2);
                EXPECT_NEAR(out[(size_t)i * 4 + 2], c.r, 2);
                ASSERT_EQ(out[(size_t)i * 4 + 3], 255);
            }
        }
    }
}

}  // namespace theoralib_yuv_test
