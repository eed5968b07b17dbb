// Resampling: the choice of the result buffer, the five algorithms (the
// bicubic and the supersampled bilinear against references written out
// here), the Lanczos edge rules, and the worker split.
#include <cmath>

#include "tests/unit/graphics/image_ops_fixture.h"

#include "core/cpu_features.h"
#include "graphics/ops/image_resample.h"
#include "graphics/scalers.h"
#include "graphics/layer_delete.h"

namespace image_resample_test {

class ImageResampleTest : public ImageOpsTest {
protected:
    // Puts the pool back to four workers so that a test which changes it does not affect the next
    // one.
    void TearDown() override
    {
        UseWorkers(4);
        ImageOpsTest::TearDown();
    }

    static void UseWorkers(int n)
    {
        // A pool already running with n workers is left as it is; otherwise it is stopped, resized
        // and started again.
        if (gWorkerPool.running && gWorkerPool.count == n)
            return;
        StopWorkerThreads();
        SetWorkerPoolCounts(n, 1);
        StartWorkerThreads();
    }
};

// The cubic kernel at a distance k, in 1/256 pixels, scaled by 256 and truncated. For example, k 0
// gives 256, k 128 gives 160, k 256 gives 0, k 384 gives -32 and k 512 gives 0.
int RefCubic(int k)
{
    double t = k / 256.0;
    double f = t <= 1 ? t * t * t - 2 * t * t + 1 : -t * t * t + 5 * t * t - 8 * t + 4;
    return (int)(256 * f);
}

// The destination indexes [*first, *end) whose source index sourceOf(i)
// lies in 0..limit-1: first is one past the last negative one, end the first
// one at or past the limit.
template <typename F>
void RefValidRange(int count, int64_t limit, F sourceOf, int *first, int *end)
{
    *first = 0;
    *end = count;
    // Sources need not rise steadily: first follows the last negative index, and end keeps only
    // the first index at or past the limit. For example, sources -2, -1, 0, 1, 2 with a limit of 2
    // give [2, 4).
    for (int i = 0; i < count; i++) {
        if (sourceOf(i) < 0)
            *first = i + 1;
        if (sourceOf(i) >= limit && *end == count)
            *end = i;
    }
}

uint8_t Clamp255(int64_t v) { return (uint8_t)std::min<int64_t>(255, std::max<int64_t>(0, v)); }

// Algorithm 31 pixel by pixel.
Picture32 RefBicubic(const Picture32 &src, int x1, int y1, int x2, int y2, int newW, int newH)
{
    Picture32 out(newW, newH, 0);
    // The position in 1/256 source pixels, with the scale truncated before multiplying. For newH 5
    // over 17 rows, row 1 gives 65536 / 5 = 13107, then 13107 * 17 >> 8 = 870, which is row 3 with
    // a fraction of 102.
    auto rowOf = [&](int i) { return ((int64_t)i * 65536 / newH * (y2 - y1 + 1)) >> 8; };
    auto colOf = [&](int j) { return ((int64_t)j * 65536 / newW * (x2 - x1 + 1)) >> 8; };
    int r0, r1, c0, c1;
    RefValidRange(
        newH, src.h, [&](int i) { return y1 + (rowOf(i) >> 8); }, &r0, &r1);
    RefValidRange(
        newW, src.w, [&](int j) { return x1 + (colOf(j) >> 8); }, &c0, &c1);
    for (int i = r0; i < r1; i++)
        for (int j = c0; j < c1; j++) {
            int64_t sy = y1 + (rowOf(i) >> 8), fy = rowOf(i) & 255;
            int64_t sx = x1 + (colOf(j) >> 8), fx = colOf(j) & 255;
            // These are the distances from the position to the four taps at sy - 1 .. sy + 2 (and
            // the same for the columns), in 1/256 pixels.
            const int64_t dist[2][4] = {{256 + fy, fy, 256 - fy, 512 - fy},
                                        {256 + fx, fx, 256 - fx, 512 - fx}};
            int64_t sum[4] = {0, 0, 0, 0}, total = 0;
            for (int a = 0; a < 4; a++)
                for (int b = 0; b < 4; b++) {
                    int64_t off = (sy - 1 + a) * src.w + sx - 1 + b;
                    // Only the flat offset is checked, so a tap past a row's end reads the
                    // neighbouring row. A tap outside the buffer is skipped, and its weight is
                    // left out of the total.
                    if (off < 0 || off >= (int64_t)src.px.size())
                        continue;
                    int64_t wgt = (int64_t)RefCubic((int)dist[0][a]) * RefCubic((int)dist[1][b]) / 256;
                    total += wgt;
                    for (int k = 0; k < 4; k++)
                        sum[k] += wgt * (uint8_t)(src.px[(size_t)off] >> (8 * k));
                }
            // When the total is 0 it is set to 1, so that the division below always has a nonzero
            // divisor.
            if (total == 0)
                total = 1;
            uint32_t v = 0;
            for (int k = 0; k < 4; k++)
                v |= (uint32_t)Clamp255(sum[k] / total) << (8 * k);
            out.at(j, i) = v;
        }
    return out;
}

// Algorithm 41 pixel by pixel, taps held inside the image.
Picture32 RefSupersampled(const Picture32 &src, int64_t x1c, int64_t y1c, int64_t x2c, int64_t y2c,
                          int64_t newW100, int64_t newH100)
{
    int newW = (int)(newW100 / 100), newH = (int)(newH100 / 100);
    // Hundredths; a size of exactly one pixel (100) divides by 100 instead of 0. For example,
    // newW100 3000 over a span of 6000 puts column 29 at 6000 * 29 * 256 / 2900 = 15360, which is
    // pixel 60, the far edge.
    int64_t dW = newW100 - 100 ? newW100 - 100 : 100, dH = newH100 - 100 ? newH100 - 100 : 100;
    int64_t x1 = x1c / 100, y1 = y1c / 100;
    auto pos = [](int64_t span, int64_t at256, int64_t d) { return span * at256 / d; };
    Picture32 out(newW, newH, 0);
    int r0, r1, c0, c1;
    RefValidRange(
        newH, src.h, [&](int i) { return y1 + (pos(y2c - y1c, i * 256, dH) >> 8); }, &r0, &r1);
    RefValidRange(
        newW, src.w, [&](int j) { return x1 + (pos(x2c - x1c, j * 256, dW) >> 8); }, &c0, &c1);
    // Clamps to the image, unlike the bicubic reference, so the four bilinear taps never leave the
    // source.
    auto px = [&](int64_t x, int64_t y, int k) {
        x = std::min<int64_t>(std::max<int64_t>(x, 0), src.w - 1);
        y = std::min<int64_t>(std::max<int64_t>(y, 0), src.h - 1);
        return (int)src.byte((int)x, (int)y, k);
    };
    auto sample = [&](int64_t t, int64_t r, int k) {
        int64_t sx = x1 + (t >> 8), fx = t & 255, sy = y1 + (r >> 8), fy = r & 255;
        int64_t top = (px(sx, sy, k) * (256 - fx) + px(sx + 1, sy, k) * fx) >> 8;
        int64_t bottom = (px(sx, sy + 1, k) * (256 - fx) + px(sx + 1, sy + 1, k) * fx) >> 8;
        return (top * (256 - fy) + bottom * fy) >> 8;
    };
    for (int i = r0; i < r1; i++) {
        // The second row sits half a destination step below the first (i * 256 + 128), so each
        // output averages four bilinear samples.
        int64_t ra = pos(y2c - y1c, i * 256, dH), rb = pos(y2c - y1c, i * 256 + 128, dH);
        // When the second row's start lies past the last row's start, it falls back to the first
        // row.
        if ((y1 + (rb >> 8)) * src.w + x1 > (int64_t)(src.h - 1) * src.w)
            rb = ra;
        for (int j = c0; j < c1; j++) {
            int64_t ta = pos(x2c - x1c, j * 256, dW), tb = pos(x2c - x1c, j * 256 + 128, dW);
            uint32_t v = 0;
            for (int k = 0; k < 4; k++) {
                // Each pair is averaged with rounding, and then the two pair means are averaged
                // with rounding again.
                int64_t a = (sample(ta, ra, k) + sample(ta, rb, k) + 1) >> 1;
                int64_t b = (sample(tb, ra, k) + sample(tb, rb, k) + 1) >> 1;
                v |= (uint32_t)((a + b + 1) >> 1) << (8 * k);
            }
            out.at(j, i) = v;
        }
    }
    return out;
}

// The bilinear scalers (algorithm 21) pixel by pixel: 8.8 positions, the
// contrast-sharpened horizontal weight, the right neighbour and the row below
// read as they lie in the buffer (the next row's first pixel, the spare row).
Picture32 RefBilinear(const uint8_t *src, int W, int H, int64_t sx0, int64_t sy0, int64_t sx1, int64_t sy1,
                      int64_t w100, int64_t h100, bool threaded)
{
    int dW = (int)(w100 / 100), dH = (int)(h100 / 100);
    auto contrast = [](int64_t f) {
        // This sharpens the fraction around 128: 0 gives 0, 64 gives 48, 200 gives 218, and 255
        // would give 286, which is clamped to 255.
        return std::min<int64_t>(255, std::max<int64_t>(0, (int64_t)(1.25 * (f - 128) + 128)));
    };
    auto pos = [](int64_t i, int64_t span, int64_t frac0, int64_t d100) {
        int64_t div = d100 - 100 ? d100 - 100 : 100;
        // For a shrink (span above the size) the start fraction is added before the division;
        // otherwise it is added after.
        return span > d100 ? span * (256 * i + frac0) / div : span * 256 * i / div + frac0;
    };
    // Splits the start into a pixel and a 1/256 fraction; for example, 150 hundredths gives pixel
    // 1 and fraction 50 * 256 / 100 = 128.
    int64_t ix = sx0 / 100, iy = sy0 / 100, fx0 = (sx0 % 100) * 256 / 100, fy0 = (sy0 % 100) * 256 / 100;
    int c0, c1, r0, r1;
    RefValidRange(
        dW, W, [&](int i) { return ix + (pos(i, sx1 - sx0, fx0, w100) >> 8); }, &c0, &c1);
    RefValidRange(
        dH, H, [&](int j) { return iy + (pos(j, sy1 - sy0, fy0, h100) >> 8); }, &r0, &r1);
    Picture32 out(dW, dH, 0);
    for (int j = r0; j < r1; j++)
        for (int i = c0; i < c1; i++) {
            int64_t p = pos(i, sx1 - sx0, fx0, w100), q = pos(j, sy1 - sy0, fy0, h100);
            int64_t fx = contrast(p & 255), fy = q & 255;
            const uint8_t *p00 = src + ((iy + (q >> 8)) * W + ix + (p >> 8)) * 4, *p10 = p00 + (size_t)W * 4;
            uint32_t v = 0;
            for (int k = 0; k < 4; k++) {
                int64_t top = p00[k] * (256 - fx) + p00[k + 4] * fx,
                        bottom = p10[k] * (256 - fx) + p10[k + 4] * fx;
                // The two paths round differently. With top = bottom = 300 and fy = 128, the
                // threaded path gives (38400 >> 16) * 2 = 0, while the plain path gives (1 * 128 +
                // 1 * 128) >> 8 = 1.
                int64_t b = threaded ? ((top * (256 - fy)) >> 16) + ((bottom * fy) >> 16)
                                     : ((top >> 8) * (256 - fy) + (bottom >> 8) * fy) >> 8;
                v |= (uint32_t)std::min<int64_t>(b, 255) << (8 * k);
            }
            out.at(i, j) = v;
        }
    return out;
}

// The vector levels this processor can run: the plain loops, SSE2, and AVX2
// where it has it.
std::vector<int> ScaleLevels()
{
    // The feature flags must be filled in before avx2 is read.
    DetectCpuFeatures();
    std::vector<int> levels = {0, 1};
    if (gCpuFeatures.avx2)
        levels.push_back(2);
    return levels;
}

TEST_F(ImageResampleTest, BilinearScalersMatchTheReference)
{
    Picture32 src = NoisePicture(37, 29, 15);
    uint8_t *buf = BufferOf(src);
    // Widths around the vector blocks (2, 4 and 8 columns) leave every
    // remainder; enlargements reuse a source row for several destination rows.
    struct {
        int64_t x1c, y1c, x2c, y2c, w100, h100;
    } cases[] = {
        {0, 0, 3600, 2800, 2000, 1500},     {0, 0, 3600, 2800, 9100, 7300},
        {150, 275, 3333, 2999, 4100, 3700}, {-500, -800, 4000, 3000, 2500, 2600},
        {0, 0, 3600, 2800, 100, 100},       {0, 0, 3600, 2800, 3700, 2900},
        {0, 0, 3600, 2800, 300, 200},       {0, 0, 3600, 2800, 500, 900},
        {0, 0, 3600, 2800, 700, 300},       {0, 0, 3600, 2800, 1100, 3100},
        {40, 60, 3500, 2700, 13300, 6700},  {0, 0, 3600, 2800, 2500, 1900},
    };
    for (int level : ScaleLevels())
        for (auto &c : cases)
            for (int threaded = 0; threaded < 2; threaded++) {
                gScaleVectorLevel = level;
                Picture32 got((int)(c.w100 / 100), (int)(c.h100 / 100));
                // One spare row and one spare pixel past the image; only the first w * h pixels
                // are copied out and compared.
                std::vector<uint8_t> out((size_t)got.w * got.h * 4 + (size_t)got.w * 4 + 4);
                int rc = threaded ? ScaleBilinearThreaded(out.data(), buf, c.x1c, c.y1c, c.x2c, c.y2c, 0, 0,
                                                          37, 29, c.w100, c.h100)
                                  : ScaleBilinear(out.data(), buf, c.x1c, c.y1c, c.x2c, c.y2c, 0, 0, 37, 29,
                                                  c.w100, c.h100);
                ASSERT_EQ(rc, 0);
                memcpy(got.px.data(), out.data(), got.px.size() * 4);
                EXPECT_EQ(got, RefBilinear(buf, 37, 29, c.x1c, c.y1c, c.x2c, c.y2c, c.w100, c.h100, threaded))
                    << "level " << level << " threaded " << threaded << " " << c.w100 << "x" << c.h100;
            }
    // Resets the forced level so that it does not carry over into later tests.
    gScaleVectorLevel = -1;
    free(buf);
}

// Algorithm 10 pixel by pixel: a 16.16 position stepping by (span + 1) / d
// from the rectangle's corner; samples outside the source give 0.
Picture32 RefNearest(const Picture32 &src, int64_t sx0, int64_t sy0, int64_t sx1, int64_t sy1, int dW, int dH)
{
    auto index = [](int i, int64_t s0, int64_t s1, int d) {
        // The step is (span + 1) * 65536 / d in unsigned 32 bits. For 0..40 into 27, the step is
        // 2686976 / 27 = 99517, so index 26 is 2587442 >> 16 = 39.
        uint32_t step = (uint32_t)(((uint64_t)(uint32_t)(s1 - s0 + 1) * 65536u) / (uint32_t)d);
        return (int64_t)((step * (uint32_t)i) >> 16);
    };
    int c0, c1, r0, r1;
    RefValidRange(
        dW, src.w, [&](int i) { return sx0 + index(i, sx0, sx1, dW); }, &c0, &c1);
    RefValidRange(
        dH, src.h, [&](int j) { return sy0 + index(j, sy0, sy1, dH); }, &r0, &r1);
    Picture32 out(dW, dH, 0);
    // Destination pixels outside the valid range stay 0. The scaler's buffer is prefilled with
    // 0xAB, so a match also shows that the scaler clears them.
    for (int j = r0; j < r1; j++)
        for (int i = c0; i < c1; i++)
            out.at(i, j) = src.at((int)(sx0 + index(i, sx0, sx1, dW)), (int)(sy0 + index(j, sy0, sy1, dH)));
    return out;
}

TEST_F(ImageResampleTest, NearestScalerMatchesTheReference)
{
    Picture32 src = NoisePicture(41, 23, 16);
    uint8_t *buf = BufferOf(src);
    struct {
        int64_t sx0, sy0, sx1, sy1;
        int dW, dH;
    } cases[] = {
        {0, 0, 40, 22, 41, 23}, {0, 0, 40, 22, 27, 15},   {0, 0, 40, 22, 95, 51}, {3, 2, 30, 20, 7, 9},
        {0, 0, 40, 22, 1, 1},   {-6, -4, 44, 25, 61, 33}, {5, 1, 12, 8, 123, 3},  {0, 0, 40, 22, 9, 70},
    };
    for (int level : ScaleLevels())
        for (int workers : {1, 3})
            for (auto &c : cases) {
                gScaleVectorLevel = level;
                // One worker and three workers, so rows are split unevenly between threads in some
                // cases.
                UseWorkers(workers);
                std::vector<uint8_t> out((size_t)c.dW * c.dH * 4, 0xAB);
                ASSERT_EQ(ScaleNearestThreaded(out.data(), buf, c.sx0, c.sy0, c.sx1, c.sy1, 0, 0, 41, 23,
                                               c.dW, c.dH),
                          0);
                Picture32 got = PictureOf(out.data(), c.dW, c.dH);
                EXPECT_EQ(got, RefNearest(src, c.sx0, c.sy0, c.sx1, c.sy1, c.dW, c.dH))
                    << "level " << level << ", " << workers << " workers, " << c.dW << "x" << c.dH;
            }
    gScaleVectorLevel = -1;
    free(buf);
}

TEST_F(ImageResampleTest, ResultBufferIsReusedKeptOrNew)
{
    Picture32 src = NoisePicture(40, 30, 1);
    ObjectNode *a = MakeLayer("a", src);
    ObjectNode *same = MakeLayer("same", NoisePicture(20, 10, 2), 0);
    ObjectNode *kept = MakeLayer("kept", NoisePicture(50, 40, 3));
    ObjectNode *grow = MakeLayer("grow", NoisePicture(10, 40, 4));
    Rec(kept)->keepBuffer = 1;
    Rec(grow)->keepBuffer = 1;
    uint8_t *sameBuf = Rec(same)->ownPixels, *keptBuf = Rec(kept)->ownPixels, *growBuf = Rec(grow)->ownPixels;
    const int64_t x2c = 3900, y2c = 2900;

    // 2000 x 1000 hundredths asks for 20 x 10, the size of same, so its buffer is reused. The
    // rectangle 0..3900, 0..2900 covers the whole 40 x 30 source.
    ASSERT_EQ(ResampleCg(a, same, 0, 0, x2c, y2c, 2000, 1000, 1, 31), 0);
    EXPECT_EQ(Rec(same)->ownPixels, sameBuf);
    EXPECT_EQ(Rec(same)->width, 20);
    EXPECT_EQ(Rec(same)->hasAlpha, 1);  // L0's
    EXPECT_EQ(LayerPicture(Rec(same)), RefBicubic(src, 0, 0, 39, 29, 20, 10));

    // kept is 50 x 40 with keepBuffer set; a 20 x 10 result is smaller on both sides, so the
    // buffer stays and its recorded size becomes 20 x 10.
    ASSERT_EQ(ResampleCg(a, kept, 0, 0, x2c, y2c, 2000, 1000, 1, 31), 0);
    EXPECT_EQ(Rec(kept)->ownPixels, keptBuf);
    EXPECT_EQ(Rec(kept)->width, 20);
    EXPECT_EQ(Rec(kept)->height, 10);
    EXPECT_EQ(Rec(kept)->bufferWidth, 20);
    EXPECT_EQ(Rec(kept)->bufferHeight, 10);
    EXPECT_EQ(LayerPicture(Rec(kept)), RefBicubic(src, 0, 0, 39, 29, 20, 10));

    // keepBuffer needs a smaller size on both sides.
    ASSERT_EQ(ResampleCg(a, grow, 0, 0, x2c, y2c, 500, 5000, 1, 31), 0);
    EXPECT_NE(Rec(grow)->ownPixels, growBuf);
    EXPECT_EQ(Rec(grow)->bufferWidth, 5);

    // Without a second layer the main layer always gets a new buffer.
    uint8_t *own = Rec(a)->ownPixels;
    // Nearest scaling at the layer's own size returns the picture unchanged, yet the pointer still
    // changes.
    ASSERT_EQ(ResampleCg(a, nullptr, 0, 0, x2c, y2c, 4000, 3000, 0, 10), 0);
    EXPECT_NE(Rec(a)->ownPixels, own);
    EXPECT_EQ(LayerPicture(Rec(a)), src);
    EXPECT_TRUE(gSceneEvents.codes.empty());
}

TEST_F(ImageResampleTest, MissingBuffersAndSizes)
{
    ObjectNode *empty = MakeLayer("empty", Picture32());
    ObjectNode *a = MakeLayer("a", NoisePicture(8, 8, 5));
    // A source without an image is left alone; a 1 x 1 target to reuse that
    // holds no image fails unreported.
    EXPECT_EQ(ResampleCg(empty, a, 0, 0, 700, 700, 400, 400, 1, 31), 0);
    EXPECT_EQ(Rec(a)->width, 8);
    // 100 x 100 hundredths asks for 1 x 1; the empty target has no buffer, and the call fails
    // without allocating one.
    EXPECT_EQ(ResampleCg(a, empty, 0, 0, 700, 700, 100, 100, 1, 31), -1);
    EXPECT_EQ(Rec(empty)->ownPixels, nullptr);
    EXPECT_TRUE(gSceneEvents.codes.empty());
    // Above 8192 pixels: the size message and 100010.
    EXPECT_EQ(ResampleCg(a, nullptr, 0, 0, 700, 700, 819300, 100, 0, 31), -1);
    ASSERT_EQ(gSceneEvents.codes.size(), 1u);
    EXPECT_EQ(gSceneEvents.codes[0], 100010);
    EXPECT_EQ(gSceneEvents.boxes.size(), 1u);
    EXPECT_EQ(Rec(a)->width, 8);
}

TEST_F(ImageResampleTest, AnAlgorithmThatSelectsNothingGivesATransparentImage)
{
    ObjectNode *a = MakeLayer("a", NoisePicture(8, 8, 6));
    ObjectNode *b = MakeLayer("b", NoisePicture(4, 4, 7));
    for (int algorithm : {20, 22, 0, 52}) {
        // The second layer keeps its 4 x 4 size, and every pixel is set to 0.
        ASSERT_EQ(ResampleCg(a, b, 0, 0, 700, 700, 400, 400, 1, algorithm), 0);
        EXPECT_EQ(LayerPicture(Rec(b)), Picture32(4, 4, 0)) << algorithm;
    }
}

TEST_F(ImageResampleTest, BicubicMatchesTheReferenceAndClearsWhatLiesOutside)
{
    std::mt19937 rng(9);
    Picture32 src = NoisePicture(23, 17, 8);
    ObjectNode *a = MakeLayer("a", src);
    ObjectNode *b = MakeLayer("b", Picture32());
    struct {
        int x1, y1, x2, y2, w, h;
    } cases[] = {
        {0, 0, 22, 16, 23, 17},   {0, 0, 22, 16, 7, 5},    {0, 0, 22, 16, 50, 41},   {3, 2, 9, 8, 13, 9},
        {-5, -4, 30, 20, 31, 27}, {10, 8, 40, 30, 12, 12}, {-20, -20, -1, -1, 5, 5},
    };
    for (auto &c : cases) {
        // Corners and sizes are given in whole pixels and passed as hundredths, so every case
        // lines up with the reference's integer arguments.
        ASSERT_EQ(
            ResampleCg(a, b, c.x1 * 100, c.y1 * 100, c.x2 * 100, c.y2 * 100, c.w * 100, c.h * 100, 1, 31), 0);
        Picture32 got = LayerPicture(Rec(b)), want = RefBicubic(src, c.x1, c.y1, c.x2, c.y2, c.w, c.h);
        EXPECT_EQ(got, want) << c.x1 << "," << c.y1 << " " << c.w << "x" << c.h;
    }
    // A rectangle reaching past the image leaves transparent black there.
    ASSERT_EQ(ResampleCg(a, b, 0, 0, 4500, 3300, 4600, 3400, 1, 31), 0);
    LayerObject *l = Rec(b);
    EXPECT_EQ(l->width, 46);
    for (int y = 0; y < 34; y++)
        for (int x = 23; x < 46; x++)
            ASSERT_EQ(((uint32_t *)l->ownPixels)[y * 46 + x], 0u) << x << "," << y;
}

TEST_F(ImageResampleTest, SupersampledBilinearIsTheSameOnAnyNumberOfWorkers)
{
    Picture32 src = NoisePicture(61, 47, 10);
    ObjectNode *a = MakeLayer("a", src);
    ObjectNode *b = MakeLayer("b", Picture32());
    struct {
        int64_t x1c, y1c, x2c, y2c, w100, h100;
    } cases[] = {
        {0, 0, 6000, 4600, 3000, 2000},     {0, 0, 6000, 4600, 12000, 9100},
        {150, 275, 3333, 2999, 4100, 3700}, {-500, -800, 7000, 5000, 2500, 2500},
        {0, 0, 6000, 4600, 100, 100},       {4000, 300, 1000, 4000, 900, 1300},
    };
    for (auto &c : cases) {
        // The reference is computed once and must equal the result for one to four workers.
        Picture32 want = RefSupersampled(src, c.x1c, c.y1c, c.x2c, c.y2c, c.w100, c.h100);
        for (int workers = 1; workers <= 4; workers++) {
            UseWorkers(workers);
            ASSERT_EQ(ResampleCg(a, b, c.x1c, c.y1c, c.x2c, c.y2c, c.w100, c.h100, 1, 41), 0);
            EXPECT_EQ(LayerPicture(Rec(b)), want) << workers << " workers, " << c.w100 << "x" << c.h100;
        }
    }
    // Its own size keeps a uniform image.
    Picture32 flat(33, 21, 0x80C0FFEE);
    ObjectNode *f = MakeLayer("f", flat);
    // 3300 x 2100 over a span of 3200 x 2000 steps exactly one pixel at a time, so each sample
    // falls on a source pixel.
    ASSERT_EQ(ResampleCg(f, nullptr, 0, 0, 3200, 2000, 3300, 2100, 0, 41), 0);
    EXPECT_EQ(LayerPicture(Rec(f)), flat);
}

TEST_F(ImageResampleTest, LanczosEdgeRules)
{
    ObjectNode *b = MakeLayer("b", Picture32());
    // Its own size: one weight of 65536 over a total of 65537 takes each value
    // one down, and an alpha that comes out above 252 becomes 255.
    Picture32 src(6, 4, 0xFE102030);
    src.at(1, 1) = 0xFD102030;
    ObjectNode *a = MakeLayer("a", src);
    // 600 x 400 hundredths is the source's own 6 x 4 size.
    ASSERT_EQ(ResampleCg(a, b, 0, 0, 500, 300, 600, 400, 1, 51), 0);
    Picture32 got = LayerPicture(Rec(b));
    EXPECT_EQ(got.at(0, 0), 0xFF0E1E2Eu);  // 254 -> 253 -> 255, colours two steps down
    EXPECT_EQ(got.at(1, 1), 0xFB0E1E2Eu);  // 253 -> 252 -> 251

    // The rectangle is not used: the whole source is scaled.
    Picture32 noise = NoisePicture(20, 10, 11);
    ObjectNode *n = MakeLayer("n", noise);
    ASSERT_EQ(ResampleCg(n, b, 0, 0, 1900, 900, 1000, 500, 1, 51), 0);
    Picture32 whole = LayerPicture(Rec(b));
    // A different rectangle with the same size must give the same picture as the whole-source call
    // above.
    ASSERT_EQ(ResampleCg(n, b, 500, 300, 700, 400, 1000, 500, 1, 51), 0);
    EXPECT_EQ(LayerPicture(Rec(b)), whole);

    // An exact doubling puts every other column between source pixels, where
    // every weight is 0: those take their nearest pixel, not transparent black.
    Picture32 opaque = NoisePicture(10, 10, 12, true);
    ObjectNode *o = MakeLayer("o", opaque);
    ASSERT_EQ(ResampleCg(o, b, 0, 0, 900, 900, 1900, 1900, 1, 51), 0);
    Picture32 big = LayerPicture(Rec(b));
    for (int y = 0; y < 19; y++)
        for (int x = 0; x < 19; x++)
            ASSERT_EQ(big.at(x, y) >> 24, 255u) << x << "," << y;

    // One destination pixel along an axis: the mean of the line.
    Picture32 line(4, 1);
    line.at(0, 0) = 0x00000000;
    line.at(1, 0) = 0x10203040;
    line.at(2, 0) = 0x20406080;
    line.at(3, 0) = 0xF0F0F0F0;
    ObjectNode *l = MakeLayer("l", line);
    // 100 x 100 asks for a single pixel from the 4 x 1 line, so both axes collapse to one
    // destination pixel.
    ASSERT_EQ(ResampleCg(l, b, 0, 0, 300, 0, 100, 100, 1, 51), 0);
    // Means B 108, G 96, R 84, A 72; then the pass over the single row (one
    // weight of 65536 over 65537) takes each one down.
    EXPECT_EQ(LayerPicture(Rec(b)).at(0, 0), 0x47535F6Bu);
}

TEST_F(ImageResampleTest, LanczosFollowsAGradient)
{
    // A ramp scaled down and up stays on the ramp: each pass truncates its
    // weights and its quotient, so the values lie up to three steps below.
    Picture32 ramp(200, 3);
    for (int x = 0; x < 200; x++)
        for (int y = 0; y < 3; y++)
            ramp.at(x, y) = 0xFF000000u | (uint32_t)x;
    ObjectNode *a = MakeLayer("a", ramp);
    ObjectNode *b = MakeLayer("b", Picture32());
    for (int w : {50, 137, 391}) {
        // The rectangle is all zeros, since this algorithm scales the whole source. 300 keeps the
        // 3 rows, and only the width changes.
        ASSERT_EQ(ResampleCg(a, b, 0, 0, 0, 0, w * 100, 300, 1, 51), 0);
        Picture32 got = LayerPicture(Rec(b));
        for (int x = 0; x < w; x++) {
            // The exact ramp value; for example, width 50 gives 199 * 25 / 49 = 101.5 at x 25, and
            // the result must lie between 98.5 and 102.5.
            double want = 199.0 * x / (w - 1);
            EXPECT_LE(got.byte(x, 1, 0), want + 1) << w << " " << x;
            EXPECT_GE(got.byte(x, 1, 0), want - 3) << w << " " << x;
            EXPECT_EQ(got.byte(x, 1, 3), 255);
        }
    }
}

TEST_F(ImageResampleTest, ASharedRecordGivesTheSameResultAsTwoRecords)
{
    Picture32 src = NoisePicture(30, 30, 13);
    for (int algorithm : {10, 21, 31, 41, 51}) {
        ObjectNode *a = MakeLayer("a", src), *shared = ShareLayer("shared", a);
        ObjectNode *c = MakeLayer("c", src), *d = MakeLayer("d", src);
        // The shared node's result, read back through L0, must equal what scaling a separate copy
        // into a separate layer gives.
        ASSERT_EQ(ResampleCg(a, shared, 500, 700, 2900, 2900, 3000, 3000, 1, algorithm), 0);
        ASSERT_EQ(ResampleCg(c, d, 500, 700, 2900, 2900, 3000, 3000, 1, algorithm), 0);
        EXPECT_EQ(LayerPicture(Rec(a)), LayerPicture(Rec(d))) << algorithm;
        // Every node is destroyed after each algorithm, so each run starts from fresh layers.
        for (ObjectNode *n : {a, shared, c, d})
            DestroyLayerNode(n);
    }
}

TEST_F(ImageResampleTest, NearestReadsTheOwnImageWhenItReplacesIt)
{
    Picture32 src = NoisePicture(12, 9, 14);
    ObjectNode *a = MakeLayer("a", src), *b = MakeLayer("b", Picture32());
    Rec(a)->colorBalance = 0x20E040;
    // Preparing the tone with a nonzero colour balance gives the layer a displayed buffer separate
    // from its own pixels, as the next line requires.
    ASSERT_EQ(PrepareLayerTone(Rec(a)), 0);
    ASSERT_NE(Rec(a)->pixels, Rec(a)->ownPixels);
    Picture32 toned = PictureOf(Rec(a)->pixels, 12, 9);
    // Into a second layer: what L0 shows, its tone included.
    ASSERT_EQ(ResampleCg(a, b, 0, 0, 1100, 800, 1200, 900, 1, 10), 0);
    EXPECT_EQ(LayerPicture(Rec(b)), toned);
    // Into L0 itself: its own image, so that the tone is not applied twice.
    ASSERT_EQ(ResampleCg(a, nullptr, 0, 0, 1100, 800, 1200, 900, 0, 10), 0);
    EXPECT_EQ(LayerPicture(Rec(a)), src);
}

}  // namespace image_resample_test
