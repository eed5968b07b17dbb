// The blurs against a direct reference: every window averaged (or weighted)
// pixel by pixel, with the window cut at the rectangle's edges.
#include "tests/unit/graphics/image_ops_fixture.h"

#include "graphics/ops/image_blurs.h"

#include "core/worker_pool.h"

namespace image_blurs_test {

class ImageBlursTest : public ImageOpsTest {};

typedef int (*BlurFn)(uint8_t *, const uint8_t *, int, int, int, int, int, int, int, int, int32_t, int);

// The rectangle (x1, y1)-(x2, y2) of src blurred by `blur`.
Picture32 RunBlur(BlurFn blur, const Picture32 &src, int x1, int y1, int x2, int y2, int p1, int hasAlpha)
{
    Picture32 out(x2 - x1 + 1, y2 - y1 + 1, 0xDEADBEEF);
    EXPECT_EQ(blur(out.bytes(), src.bytes(), x1, y1, x2, y2, src.w, src.h, out.w, out.h, p1, hasAlpha), 0);
    return out;
}

// The weight of position j of a window of radius r.
int RefWeight(int j, int r)
{
    int q = r / 4, lo = r - q, hi = r + q;
    int steps = j < lo ? lo - j : (j > hi ? j - hi : 0);
    int v = 512;
    for (int s = 0; s < steps; s++)
        v /= 2;
    return v;
}

// One pass over the rectangle's picture along rows (dir 0) or columns (dir 1)
// of the channels in `mask` (bit k for byte k); other bytes are copied.
Picture32 RefPass(const Picture32 &in, int r, bool weighted, int dir, int mask)
{
    Picture32 out = in;
    int len = dir == 0 ? in.w : in.h;
    for (int y = 0; y < in.h; y++)
        for (int x = 0; x < in.w; x++) {
            int pos = dir == 0 ? x : y;
            int a = std::max(pos - r, 0), b = std::min(pos + r, len - 1);
            uint32_t v = in.at(x, y);
            for (int k = 0; k < 4; k++) {
                if (!(mask & (1 << k)))
                    continue;
                uint64_t sum = 0, total = 0;
                for (int i = a; i <= b; i++) {
                    uint64_t wgt = weighted ? RefWeight(i - a, r) : 1;
                    sum += wgt * (dir == 0 ? in.byte(i, y, k) : in.byte(x, i, k));
                    total += wgt;
                }
                if (total == 0) {  // weights all 0: the plain average
                    for (int i = a; i <= b; i++)
                        sum += dir == 0 ? in.byte(i, y, k) : in.byte(x, i, k);
                    total = b - a + 1;
                }
                v = (v & ~(0xFFu << (8 * k))) | (uint32_t)(sum / total) << (8 * k);
            }
            out.at(x, y) = v;
        }
    return out;
}

Picture32 Crop(const Picture32 &src, int x1, int y1, int x2, int y2)
{
    Picture32 out(x2 - x1 + 1, y2 - y1 + 1);
    for (int y = y1; y <= y2; y++)
        for (int x = x1; x <= x2; x++)
            out.at(x - x1, y - y1) = src.at(x, y);
    return out;
}

// The colour bytes cleared (the shadows).
Picture32 AlphaOnly(Picture32 p)
{
    for (uint32_t &v : p.px)
        v &= 0xFF000000u;
    return p;
}

TEST_F(ImageBlursTest, RadiusOneRowAndTheWeightTable)
{
    Picture32 row(5, 1, 0xFF000000u);
    row.at(2, 0) = 0xFF0000FFu;
    for (int p1 : {0, 1}) {
        Picture32 out = RunBlur(BlurHorizontal, row, 0, 0, 4, 0, p1, 0);
        const int want[] = {0, 85, 85, 85, 0};
        for (int x = 0; x < 5; x++) {
            EXPECT_EQ(out.byte(x, 0, 0), want[x]) << p1 << " " << x;
            EXPECT_EQ(out.byte(x, 0, 3), 255);
        }
    }
    int32_t k[9];
    BuildBlurWeights(k, 4);
    const int32_t want[9] = {64, 128, 256, 512, 512, 512, 256, 128, 64};
    for (int j = 0; j < 9; j++)
        EXPECT_EQ(k[j], want[j]) << j;
    int32_t wide[41];
    BuildBlurWeights(wide, 20);  // plateau 15..25, 512 >> 10 at 5 is 0
    EXPECT_EQ(wide[5], 0);
    EXPECT_EQ(wide[6], 1);
    EXPECT_EQ(wide[15], 512);
    EXPECT_EQ(wide[34], 1);
    EXPECT_EQ(wide[35], 0);
}

TEST_F(ImageBlursTest, EveryBlurEqualsTheDirectReference)
{
    std::mt19937 rng(77);
    for (int round = 0; round < 40; round++) {
        int W = 1 + rng() % 30, H = 1 + rng() % 30;
        Picture32 src = NoisePicture(W, H, rng());
        int x1 = rng() % W, x2 = x1 + rng() % (W - x1), y1 = rng() % H, y2 = y1 + rng() % (H - y1);
        const int radii[] = {0, 1, 2, 3, 5, 13, 40, 256};
        int r = radii[rng() % 8], rr = r > 0 ? r : 1;
        Picture32 rect = Crop(src, x1, y1, x2, y2);
        for (int hasAlpha = 0; hasAlpha < 2; hasAlpha++) {
            int mask = hasAlpha ? 15 : 7;
            Picture32 rows = RefPass(rect, rr, false, 0, mask);
            Picture32 box = RefPass(rows, rr, false, 1, mask);
            Picture32 weighted = hasAlpha ? RefPass(RefPass(rect, rr, true, 0, 15), rr, true, 1, 15) : box;
            Picture32 shadowW = AlphaOnly(RefPass(RefPass(rect, rr, true, 0, 8), rr, true, 1, 8));
            Picture32 shadowB =
                hasAlpha ? AlphaOnly(RefPass(RefPass(rect, rr, false, 0, 8), rr, false, 1, 8)) : box;
            struct {
                const char *name;
                BlurFn fn;
                const Picture32 &want;
            } cases[] = {
                {"horizontal", BlurHorizontal, rows},
                {"vertical", BlurVertical, RefPass(rect, rr, false, 1, mask)},
                {"box", BlurBox, box},
                {"weighted", BlurWeighted, weighted},
                {"weighted shadow", BlurWeightedShadow, shadowW},
                {"box shadow", BlurAlphaShadow, shadowB},
            };
            for (auto &c : cases)
                EXPECT_EQ(RunBlur(c.fn, src, x1, y1, x2, y2, r, hasAlpha), c.want)
                    << c.name << " alpha " << hasAlpha << " " << W << "x" << H << " (" << x1 << "," << y1
                    << ")-(" << x2 << "," << y2 << ") r " << r;
        }
    }
}

TEST_F(ImageBlursTest, BandsOnTheWorkersGiveTheSameResult)
{
    // Large passes are split into bands of rows or columns run on the
    // workers: every blur, with and without alpha, at radii within a band
    // and across several, gives what it gives on one thread, and the
    // weighted ones what the reference gives.
    StopWorkerThreads();  // the fixture's scene runs them
    ASSERT_EQ(WorkerBatchCapacity(), 1);
    Picture32 src = NoisePicture(307, 211, 5);
    const BlurFn blurs[] = {BlurHorizontal, BlurVertical,       BlurBox,
                            BlurWeighted,   BlurWeightedShadow, BlurAlphaShadow};
    struct Want {
        int r, hasAlpha;
        std::vector<Picture32> pictures;
    };
    std::vector<Want> wants;
    for (int r : {1, 8, 60})
        for (int hasAlpha = 0; hasAlpha < 2; hasAlpha++) {
            Want w{r, hasAlpha, {}};
            for (BlurFn fn : blurs)
                w.pictures.push_back(RunBlur(fn, src, 3, 2, 302, 208, r, hasAlpha));
            wants.push_back(w);
        }
    Picture32 rect = Crop(src, 3, 2, 302, 208);
    EXPECT_EQ(wants[2].pictures[4], AlphaOnly(RefPass(RefPass(rect, 8, true, 0, 8), 8, true, 1, 8)));

    SetWorkerPoolCounts(4, 4);
    ASSERT_EQ(StartWorkerThreads(), 0);
    ASSERT_EQ(WorkerBatchCapacity(), 4);
    for (const Want &w : wants)
        for (size_t i = 0; i < w.pictures.size(); i++)
            EXPECT_EQ(RunBlur(blurs[i], src, 3, 2, 302, 208, w.r, w.hasAlpha), w.pictures[i])
                << "blur " << i << " r " << w.r << " alpha " << w.hasAlpha;
}

TEST_F(ImageBlursTest, UniformImagesStayUniform)
{
    Picture32 flat(37, 21, 0x7F3A9C11);
    for (BlurFn fn : {BlurHorizontal, BlurVertical, BlurBox, BlurWeighted})
        for (int r : {1, 4, 50})
            for (int hasAlpha = 0; hasAlpha < 2; hasAlpha++)
                EXPECT_EQ(RunBlur(fn, flat, 3, 2, 30, 20, r, hasAlpha), Crop(flat, 3, 2, 30, 20));
}

TEST_F(ImageBlursTest, LargeRectangleWithLargeRadius)
{
    // A 1-D sweep over a wide rectangle against the reference, where running
    // sums over many pixels matter.
    Picture32 src = NoisePicture(700, 3, 11);
    Picture32 rect = Crop(src, 0, 0, 699, 2);
    EXPECT_EQ(RunBlur(BlurHorizontal, src, 0, 0, 699, 2, 256, 1), RefPass(rect, 256, false, 0, 15));
    EXPECT_EQ(RunBlur(BlurWeighted, src, 0, 0, 699, 2, 256, 1),
              RefPass(RefPass(rect, 256, true, 0, 15), 256, true, 1, 15));
    // The shadow's row pass computes the pixels with whole windows apart
    // from those near the ends: long runs of both, and rows all cut.
    for (int r : {3, 8, 256, 400})
        EXPECT_EQ(RunBlur(BlurWeightedShadow, src, 0, 0, 699, 2, r, 1),
                  AlphaOnly(RefPass(RefPass(rect, r, true, 0, 8), r, true, 1, 8)))
            << r;
}

}  // namespace image_blurs_test
