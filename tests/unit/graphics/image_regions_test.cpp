// Region operations between layers, the trim to the visible pixels and the
// canvas resize.
#include "tests/unit/graphics/image_ops_fixture.h"

#include "graphics/ops/image_canvas.h"
#include "graphics/ops/image_regions.h"
#include "graphics/layer_delete.h"

namespace image_regions_test {

// Adds nothing to the shared image fixture; the tests below build layers with MakeLayer and read
// them back through Rec and LayerPicture.
class ImageRegionsTest : public ImageOpsTest {};

// "リサイズ後のサイズが不正です。"
const char kBadCanvasSize[] =
    "\x83\x8a\x83\x54\x83\x43\x83\x59\x8c\xe3\x82\xcc\x83\x54\x83\x43\x83\x59\x82\xaa"
    "\x95\x73\x90\xb3\x82\xc5\x82\xb7\x81\x42";

TEST_F(ImageRegionsTest, PasteLaysL0AtItsPlace)
{
    Picture32 top = NoisePicture(20, 10, 1, true), bottom = NoisePicture(100, 100, 2);
    ObjectNode *a = MakeLayer("a", top), *b = MakeLayer("b", bottom, 0);
    // With an offset of (-5, 3), top's column 5 lands on x 0, so the 15 columns 0..14 and rows
    // 3..12 are covered and the first five columns are clipped away.
    ASSERT_EQ(PasteCgRegion(a, b, -5, 3), 0);
    LayerObject *l = Rec(b);
    EXPECT_EQ(l->width, 100);
    EXPECT_EQ(l->hasAlpha, 1);
    Picture32 got = LayerPicture(l);
    for (int y = 0; y < 100; y++)
        for (int x = 0; x < 100; x++) {
            // For example, at (0, 3) the test expects top.at(5, 0); at (15, 3) it expects the
            // bottom pixel unchanged.
            bool inside = x <= 14 && y >= 3 && y <= 12;
            ASSERT_EQ(got.at(x, y), inside ? top.at(x + 5, y - 3) : bottom.at(x, y)) << x << "," << y;
        }
    // Opacity 0: nothing at all, the flag included.
    ObjectNode *c = MakeLayer("c", bottom, 0);
    Rec(a)->opacity = 0;
    ASSERT_EQ(PasteCgRegion(a, c, 0, 0), 0);
    EXPECT_EQ(LayerPicture(Rec(c)), bottom);
    EXPECT_EQ(Rec(c)->hasAlpha, 0);
    // Another opacity goes through the opacity kernel, row by row.
    Picture32 half = NoisePicture(20, 10, 3);
    ObjectNode *h = MakeLayer("h", half);
    Rec(h)->opacity = 100;
    // At (90, 95) only 10 columns and 5 rows of the 20 x 10 picture fit, so the rest is clipped.
    ASSERT_EQ(PasteCgRegion(h, c, 90, 95), 0);
    Picture32 want = bottom;
    for (int y = 95; y < 100; y++)
        gSpanKernels.overDstAlphaOpacity(&want.at(90, y), &half.at(0, y - 95), 100, 10 * 4);
    EXPECT_EQ(LayerPicture(Rec(c)), want);
}

TEST_F(ImageRegionsTest, BlendScalesTheReceiversAlphaFirst)
{
    Picture32 src = NoisePicture(8, 6, 4), dst = NoisePicture(8, 6, 5);
    ObjectNode *a = MakeLayer("a", src), *b = MakeLayer("b", dst);
    // With source opacity 0, only the receiver's alpha is scaled. For example, alpha 200 becomes
    // (200 * 100) >> 8 = 78, and the colour bytes stay as they were.
    Rec(a)->opacity = 0;
    Rec(b)->opacity = 100;
    ASSERT_EQ(BlendCgRegion(a, b, 0, 0), 0);
    Picture32 got = LayerPicture(Rec(b));
    for (size_t i = 0; i < got.px.size(); i++) {
        EXPECT_EQ(got.px[i] & 0xFFFFFF, dst.px[i] & 0xFFFFFF);
        EXPECT_EQ(got.px[i] >> 24, ((dst.px[i] >> 24) * 100) >> 8);
    }
    ObjectNode *c = MakeLayer("c", dst);
    Rec(c)->opacity = 200;
    Rec(a)->opacity = 256;
    // With an offset of (2, -1), source row 1 lands on row 0 and the 6 columns 0..5 land on 2..7.
    // That leaves 5 rows (source rows 1..5), as the loop below replays.
    ASSERT_EQ(BlendCgRegion(a, c, 2, -1), 0);
    Picture32 want = dst;
    for (int y = 0; y < 5; y++)
        gSpanKernels.overScaledDstAlpha(&want.at(2, y), &src.at(0, y + 1), 200, 6 * 4);
    EXPECT_EQ(LayerPicture(Rec(c)), want);
}

TEST_F(ImageRegionsTest, MixByRatio)
{
    Picture32 p0 = NoisePicture(12, 8, 6), p1 = NoisePicture(12, 8, 7);
    ObjectNode *a = MakeLayer("a", p0), *b = MakeLayer("b", p1);
    struct {
        int32_t ratio;
        const Picture32 *want;  // null: within one step of L0, toward L1
    } cases[] = {{255, &p1},   {1000, &p1},      {INT32_MAX, &p1}, {-1, &p0},
                 {-1000, &p0}, {INT32_MIN, &p0}, {0, nullptr}};
    for (auto &c : cases) {
        // The output is prefilled with 0x55555555 and flag 0, so a pixel the mix misses, or a flag
        // it doesn't set, shows up.
        ObjectNode *out = MakeLayer("out", Picture32(12, 8, 0x55555555), 0);
        ASSERT_EQ(MixCgRegions(a, b, out, 0, 0, c.ratio), 0);
        EXPECT_EQ(Rec(out)->hasAlpha, 1);
        Picture32 got = LayerPicture(Rec(out));
        if (c.want) {
            EXPECT_EQ(got, *c.want) << c.ratio;
        } else {
            for (size_t i = 0; i < got.px.size(); i++)
                for (int k = 0; k < 4; k++) {
                    int v0 = (uint8_t)(p0.px[i] >> (8 * k)), v = (uint8_t)(got.px[i] >> (8 * k));
                    // Ratio 0 moves each byte by (L1 - L0) >> 8 with an arithmetic shift. For 10
                    // -> 200 that is 190 >> 8 = 0, which keeps 10. For 200 -> 10 it is -190 >> 8 =
                    // -1, which gives 199.
                    EXPECT_EQ(v, v0 + (((int)(uint8_t)(p1.px[i] >> (8 * k)) - v0) >> 8));
                }
        }
        DestroyLayerNode(out);
    }
    // L1 smaller than L0: only what L1 covers is mixed; no third layer: nothing.
    ObjectNode *small = MakeLayer("small", NoisePicture(5, 3, 8));
    ObjectNode *out = MakeLayer("out2", Picture32(20, 20, 0x11111111), 0);
    // At (4, 6) with ratio 255, the 5 x 3 layer fills x 4..8 and y 6..8 of the 20 x 20 output with
    // its own pixels.
    ASSERT_EQ(MixCgRegions(a, small, out, 4, 6, 255), 0);
    Picture32 got = LayerPicture(Rec(out));
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 20; x++) {
            bool inside = x >= 4 && x < 9 && y >= 6 && y < 9;
            EXPECT_EQ(got.at(x, y), inside ? LayerPicture(Rec(small)).at(x - 4, y - 6) : 0x11111111u);
        }
    // A null output layer is not an error: the call returns 0.
    EXPECT_EQ(MixCgRegions(a, b, nullptr, 0, 0, 128), 0);
}

TEST_F(ImageRegionsTest, MasksKeepDifferencesOrEquals)
{
    Picture32 p0 = NoisePicture(9, 7, 9), p1 = p0;
    // Only the low alpha bit changes here, so the difference test covers every byte, alpha
    // included, not just the colours.
    p1.at(3, 3) ^= 0x01000000;  // alpha differs
    // This flips a bit in the second byte, a colour byte, at the last pixel of the last row.
    p1.at(8, 6) ^= 0x00000100;
    ObjectNode *a = MakeLayer("a", p0);
    ObjectNode *diff = MakeLayer("diff", p1, 0), *eq = MakeLayer("eq", p1, 0);
    ASSERT_EQ(MaskCgDifferences(a, diff, 0, 0), 0);
    ASSERT_EQ(MaskCgEquals(a, eq, 0, 0), 0);
    Picture32 d = LayerPicture(Rec(diff)), e = LayerPicture(Rec(eq));
    EXPECT_EQ(Rec(diff)->hasAlpha, 1);
    EXPECT_EQ(Rec(eq)->hasAlpha, 1);
    for (int y = 0; y < 7; y++)
        for (int x = 0; x < 9; x++) {
            bool differs = (x == 3 && y == 3) || (x == 8 && y == 6);
            // The difference mask keeps L0's pixel where the two differ and clears the rest. The
            // equality mask keeps the receiver's own pixel where they match and clears the pixels
            // that differ.
            EXPECT_EQ(d.at(x, y), differs ? p0.at(x, y) : 0u);
            EXPECT_EQ(e.at(x, y), differs ? 0u : p1.at(x, y));
        }
}

TEST_F(ImageRegionsTest, PastingALayerOntoItselfReadsItsOldRows)
{
    Picture32 p = NoisePicture(16, 16, 10, true);
    ObjectNode *a = MakeLayer("a", p), *copy = MakeLayer("copy", p), *b = MakeLayer("b", p);
    ASSERT_EQ(PasteCgRegion(a, a, 3, 2), 0);
    ASSERT_EQ(PasteCgRegion(copy, b, 3, 2), 0);
    EXPECT_EQ(LayerPicture(Rec(a)), LayerPicture(Rec(b)));
    ObjectNode *m = MakeLayer("m", p), *mb = MakeLayer("mb", p), *mc = MakeLayer("mc", p);
    ASSERT_EQ(MixCgRegions(m, mb, m, -2, 1, 77), 0);
    ObjectNode *n = MakeLayer("n", p);
    ASSERT_EQ(MixCgRegions(mc, mb, n, -2, 1, 77), 0);
    EXPECT_EQ(LayerPicture(Rec(m)), LayerPicture(Rec(n)));
}

TEST_F(ImageRegionsTest, LayersWithoutImagesDrawNothing)
{
    ObjectNode *a = MakeLayer("a", NoisePicture(4, 4, 11)), *empty = MakeLayer("empty", Picture32(), 0);
    ObjectNode *empty2 = MakeLayer("empty2", Picture32(), 0);
    EXPECT_EQ(PasteCgRegion(a, empty, 0, 0), 0);
    EXPECT_EQ(Rec(empty)->hasAlpha, 1);
    EXPECT_EQ(BlendCgRegion(empty2, a, 0, 0), 0);
    EXPECT_EQ(MaskCgEquals(empty, a, 0, 0), 0);
    EXPECT_EQ(MixCgRegions(a, empty, a, 0, 0, 3), 0);
    EXPECT_EQ(Rec(empty)->ownPixels, nullptr);
    EXPECT_EQ(TrimCgToAlpha(empty, a, 1, 15, 0), 0);
    // An empty source for trim or canvas resize leaves the second layer's size untouched and
    // reports no code.
    EXPECT_EQ(ResizeCgCanvas(empty, a, 1, 1, 1, 1, 1), 0);
    EXPECT_EQ(Rec(a)->width, 4);
    EXPECT_TRUE(gSceneEvents.codes.empty());
}

TEST_F(ImageRegionsTest, TrimToTheVisibleBox)
{
    Picture32 p = NoisePicture(10, 10, 12);
    for (uint32_t &v : p.px)
        v &= 0x00FFFFFF;
    for (int y = 5; y <= 8; y++)
        for (int x = 2; x <= 4; x++)
            p.at(x, y) |= 0x01000000;
    struct {
        uint8_t sides;
        int8_t threshold;
        int x1, y1, w, h;
    } cases[] = {
        {15, 0, 2, 5, 3, 4},
        {10, 0, 2, 5, 8, 5},
        {5, 0, 0, 0, 5, 9},
        {0, 0, 0, 0, 10, 10},
        {15, (int8_t)200, 0, 0, 10, 10},  // 200 reads as -56: every pixel counts
    };
    for (auto &c : cases) {
        ObjectNode *a = MakeLayer("a", p, 0);
        Rec(a)->hasAlpha = 0;
        ASSERT_EQ(TrimCgToAlpha(a, nullptr, 0, c.sides, c.threshold), 0);
        LayerObject *l = Rec(a);
        ASSERT_EQ(l->width, c.w) << (int)c.sides;
        ASSERT_EQ(l->height, c.h) << (int)c.sides;
        EXPECT_EQ(l->hasAlpha, 0);
        for (int y = 0; y < c.h; y++)
            for (int x = 0; x < c.w; x++)
                EXPECT_EQ(LayerPicture(l).at(x, y), p.at(x + c.x1, y + c.y1));
        DestroyLayerNode(a);
    }
    // Nothing above the threshold: the target keeps its image.
    ObjectNode *a = MakeLayer("a", p);
    uint8_t *own = Rec(a)->ownPixels;
    // Threshold 1 excludes the alpha-1 box, so a pixel must exceed the threshold to count. With
    // none counting, the call still returns 0.
    ASSERT_EQ(TrimCgToAlpha(a, nullptr, 0, 15, 1), 0);
    EXPECT_EQ(Rec(a)->ownPixels, own);
    EXPECT_EQ(Rec(a)->width, 10);
    // Into a second layer of the result's size: its own buffer; of another
    // size: a new image.
    ObjectNode *fit = MakeLayer("fit", NoisePicture(3, 4, 13)),
               *other = MakeLayer("other", NoisePicture(2, 2, 14));
    uint8_t *fitBuf = Rec(fit)->ownPixels;
    // The fit layer is already 3 x 4, the trimmed size, so it keeps its buffer; the 2 x 2 other
    // layer gets a new 3 x 4 image.
    ASSERT_EQ(TrimCgToAlpha(a, fit, 1, 15, 0), 0);
    ASSERT_EQ(TrimCgToAlpha(a, other, 1, 15, 0), 0);
    EXPECT_EQ(Rec(fit)->ownPixels, fitBuf);
    EXPECT_EQ(LayerPicture(Rec(fit)), LayerPicture(Rec(other)));
    EXPECT_EQ(Rec(other)->width, 3);
    EXPECT_EQ(LayerPicture(Rec(fit)).at(0, 0), p.at(2, 5));
    // A second layer of the result's size (1 x 1) without an image: -1,
    // nothing reported.
    ObjectNode *dot = MakeLayer("dot", Picture32());
    Picture32 one(3, 3, 0);
    one.at(1, 1) = 0xFF000000;
    ObjectNode *o = MakeLayer("o", one);
    // Only pixel (1, 1) passes, so the result is 1 x 1. This matches dot's size, but dot has no
    // buffer to reuse.
    EXPECT_EQ(TrimCgToAlpha(o, dot, 1, 15, 0), -1);
    EXPECT_TRUE(gSceneEvents.codes.empty());
}

TEST_F(ImageRegionsTest, CanvasMarginsAndTheirLimits)
{
    Picture32 p = NoisePicture(100, 50, 15);
    struct {
        int32_t left, right, top, bottom;
        int w, h, flag;
    } cases[] = {
        {10, 10, 5, 5, 120, 60, 1}, {-10, 0, 0, 0, 90, 50, 0}, {-150, 60, 0, 0, 10, 50, 1},
        {0, 0, 0, 0, 100, 50, 0},   {0, -1, -3, 2, 99, 49, 1}, {99, 99, 49, 49, 298, 148, 1},
    };
    for (auto &c : cases) {
        ObjectNode *a = MakeLayer("a", p, 0);
        ASSERT_EQ(ResizeCgCanvas(a, nullptr, 0, c.left, c.right, c.top, c.bottom), 0);
        LayerObject *l = Rec(a);
        ASSERT_EQ(l->width, c.w);
        ASSERT_EQ(l->height, c.h);
        EXPECT_EQ(l->hasAlpha, c.flag) << c.left;
        Picture32 got = LayerPicture(l);
        for (int y = 0; y < c.h; y++)
            for (int x = 0; x < c.w; x++) {
                // A destination pixel maps back by subtracting the left and top margins. For (10,
                // 5) with margins 10 and 5, that is source (0, 0); anything outside the source
                // gets the filler colour.
                int sx = x - c.left, sy = y - c.top;
                bool inside = sx >= 0 && sx < 100 && sy >= 0 && sy < 50;
                ASSERT_EQ(got.at(x, y), inside ? p.at(sx, sy) : 0x00808080u)
                    << c.left << ": " << x << "," << y;
            }
        DestroyLayerNode(a);
    }
    // Below one pixel: the message, -1, nothing reported, the image kept.
    ObjectNode *a = MakeLayer("a", p);
    uint8_t *own = Rec(a)->ownPixels;
    // 100 - 50 - 50 leaves a width of 0, which is refused before the layer's buffer is touched.
    EXPECT_EQ(ResizeCgCanvas(a, nullptr, 0, -50, -50, 0, 0), -1);
    ASSERT_EQ(gSceneEvents.boxes.size(), 1u);
    EXPECT_EQ(gSceneEvents.boxes[0], kBadCanvasSize);
    EXPECT_TRUE(gSceneEvents.codes.empty());
    EXPECT_EQ(Rec(a)->ownPixels, own);
    // Margins that a 32-bit sum would wrap into a small size are refused
    // with the size message and 100010.
    struct {
        int32_t left, right, top, bottom;
    } huge[] = {{INT32_MAX, INT32_MAX, 0, 0}, {0, 0, INT32_MAX, 1}, {INT32_MAX, 2, 0, 0}};
    for (auto &c : huge) {
        // The recorded events are reset for each case, so the code list holds only that call's
        // codes.
        gSceneEvents = SceneEvents{};
        EXPECT_EQ(ResizeCgCanvas(a, nullptr, 0, c.left, c.right, c.top, c.bottom), -1);
        EXPECT_EQ(gSceneEvents.codes, std::vector<int>{100010});
        EXPECT_EQ(Rec(a)->ownPixels, own);
    }
    // INT32_MAX left and INT32_MIN right: 99 pixels wide, only the colour key.
    gSceneEvents = SceneEvents{};
    // INT32_MAX + INT32_MIN is -1, giving a width of 99. The left margin pushes every source
    // column far out of range, so only the filler is left.
    ASSERT_EQ(ResizeCgCanvas(a, nullptr, 0, INT32_MAX, INT32_MIN, 0, 0), 0);
    EXPECT_EQ(Rec(a)->width, 99);
    EXPECT_EQ(LayerPicture(Rec(a)), Picture32(99, 50, 0x00808080));
    // Into a second layer: always a new image, L0 unchanged.
    ObjectNode *src = MakeLayer("src", p), *dst = MakeLayer("dst", NoisePicture(120, 60, 16));
    uint8_t *dstBuf = Rec(dst)->ownPixels;
    ASSERT_EQ(ResizeCgCanvas(src, dst, 1, 10, 10, 5, 5), 0);
    EXPECT_NE(Rec(dst)->ownPixels, dstBuf);
    EXPECT_EQ(LayerPicture(Rec(dst)).at(10, 5), p.at(0, 0));
    EXPECT_EQ(LayerPicture(Rec(src)), p);
}

}  // namespace image_regions_test
