// Rotation: the three kernels against a per-pixel reference of the 16.16
// mapping, the exact turns, the alpha flag, and the target's buffer.
#include <cmath>

#include "tests/unit/graphics/image_ops_fixture.h"

#include "graphics/ops/image_rotate.h"
#include "graphics/layer_delete.h"

namespace image_rotate_test {

class ImageRotateTest : public ImageOpsTest {};

enum { REF_FILLED, REF_CLIPPED, REF_BILINEAR };

// Each result pixel from the fixed-point mapping, checked one by one; `out`
// holds what the clipped kernel leaves alone.
Picture32 RefRotate(int kind, const Picture32 &src, int angle, Picture32 out)
{
    // Brings any angle into 0..359 so that negative and over-turned angles share a case: -30
    // becomes 330, 765 becomes 45 and 360 becomes 0.
    int a = ((angle % 360) + 360) % 360;
    int W = src.w, H = src.h;
    // At 0 the source comes back as it is and `out` is ignored, so the starting contents of `out`
    // never matter for this angle.
    if (a == 0)
        return src;
    // A half turn mirrors both axes with no trigonometry and writes every pixel of `out`; for a
    // width of 37, destination column 0 reads source column 36.
    if (a == 180) {
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                out.at(x, y) = src.at(W - 1 - x, H - 1 - y);
        return out;
    }
    // Sine and cosine in 16.16 fixed point, cut toward zero by the cast; at 90 degrees sin(t)
    // rounds to exactly 1.0, so S is 65536 and C is 0.
    double t = a * 3.1415926535 / 180;
    int64_t S = (int64_t)(65536 * sin(t)), C = (int64_t)(65536 * cos(t));
    // The turn is about the integer half size, rounded down: a 37x23 picture turns about (18, 11).
    int64_t cx = W / 2, cy = H / 2;
    // At 90 and 270 the bilinear kernel is modelled as the nearest-pixel filled mapping, so all
    // three kernels are held to whole-pixel results there.
    bool quarter = a == 90 || a == 270;
    if (quarter && kind == REF_BILINEAR)
        kind = REF_FILLED;
    auto inside = [&](int64_t x, int64_t y) { return x >= 0 && x < W && y >= 0 && y < H; };
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            // Inverse mapping: each destination pixel's offset from the centre is turned and the
            // centre added back, giving source coordinates times 65536. At 90 with centre (18,
            // 11), pixel (0, 0) gets u = 29 * 65536 and v = -7 * 65536, a row outside the source.
            int64_t u = C * (x - cx) - S * (y - cy) + 65536 * cx,
                    v = S * (x - cx) + C * (y - cy) + 65536 * cy;
            // For quarter turns, the band is the columns within H/2 of the centre; for any other
            // angle it covers every column, so the clipped kernel never clears a pixel there.
            bool band = !quarter || (x >= cx - H / 2 && x <= cx + H / 2);
            if (kind == REF_FILLED) {
                // The arithmetic shift floors, so a coordinate half a pixel below zero becomes -1,
                // fails the bounds test and gives transparent black.
                out.at(x, y) = inside(u >> 16, v >> 16) ? src.at((int)(u >> 16), (int)(v >> 16)) : 0;
            } else if (kind == REF_CLIPPED) {
                // Division truncates toward zero, so u = -100 still reads column 0, where the
                // filled kernel's shift gives -1; uncovered pixels keep `out` unless a quarter
                // turn puts them outside the band.
                if (inside(u / 65536, v / 65536) && u > -65536 && v > -65536)
                    out.at(x, y) = src.at((int)(u / 65536), (int)(v / 65536));
                else if (!band)
                    out.at(x, y) = 0;
            } else {
                // The second corner is offset by the absolute cosine and sine rather than one
                // whole pixel; at 30 degrees C is 56755, so xb moves to the next column only when
                // u's fraction plus 56755 passes 65536.
                int64_t xa = u >> 16, ya = v >> 16, xb = (u + std::abs(C)) >> 16,
                        yb = (v + std::abs(S)) >> 16;
                // Unlike the clipped kernel, a pixel whose corners are not both inside the source
                // becomes 0 instead of keeping `out`.
                if (!inside(xa, ya) || !inside(xb, yb)) {
                    out.at(x, y) = 0;
                    continue;
                }
                // Weights are the top 8 bits of each 16-bit fraction, 0..255.
                int fx = (int)((u >> 8) & 255), fy = (int)((v >> 8) & 255);
                uint32_t r = 0;
                // Each of the four bytes is blended on its own, first along x on both rows, then
                // along y. floor rounds falling values downward: p00 = 10, p10 = 0 and fx = 1 give
                // -10 / 256, which floors to -1, so top is 9.
                for (int k = 0; k < 4; k++) {
                    int p00 = src.byte((int)xa, (int)ya, k), p10 = src.byte((int)xb, (int)ya, k);
                    int p01 = src.byte((int)xa, (int)yb, k), p11 = src.byte((int)xb, (int)yb, k);
                    int top = p00 + (int)std::floor((p10 - p00) * fx / 256.0);
                    int bottom = p01 + (int)std::floor((p11 - p01) * fx / 256.0);
                    r |= (uint32_t)(uint8_t)(top + (int)std::floor((bottom - top) * fy / 256.0)) << (8 * k);
                }
                out.at(x, y) = r;
            }
        }
    return out;
}

// Passes the same size as source and destination, and works on its own copy of `out`, so it can be
// compared with RefRotate started from the same picture.
Picture32 RunKernel(int kind, const Picture32 &src, int angle, Picture32 out)
{
    if (kind == REF_FILLED)
        RotateCgFilled(out.bytes(), src.bytes(), src.w, src.h, src.w, src.h, angle);
    else if (kind == REF_CLIPPED)
        RotateCgClipped(out.bytes(), src.bytes(), src.w, src.h, src.w, src.h, angle);
    else
        RotateCgAltKernel(out.bytes(), src.bytes(), src.w, src.h, src.w, src.h, angle);
    return out;
}

TEST_F(ImageRotateTest, KernelsFollowTheFixedPointMapping)
{
    // Odd, tall, single-pixel and square sizes, against angles just off the quarter turns,
    // negatives and whole multiples of 360.
    const int sizes[][2] = {{37, 23}, {24, 40}, {1, 1}, {2, 9}, {64, 64}};
    const int angles[] = {1, 30, 45, 89, 90, 91, 135, 180, 200, 270, 300, 359, -30, -90, 765, 0, 360};
    for (auto &sz : sizes) {
        Picture32 src = NoisePicture(sz[0], sz[1], sz[0] * 100 + sz[1]);
        // A separate noise picture as the destination makes every pixel the clipped kernel leaves
        // alone show up in the comparison.
        Picture32 before = NoisePicture(sz[0], sz[1], 99);
        for (int angle : angles)
            for (int kind = REF_FILLED; kind <= REF_BILINEAR; kind++)
                EXPECT_EQ(RunKernel(kind, src, angle, before), RefRotate(kind, src, angle, before))
                    << sz[0] << "x" << sz[1] << " angle " << angle << " kernel " << kind;
    }
}

TEST_F(ImageRotateTest, QuarterTurnOfATallImage)
{
    Picture32 src = NoisePicture(100, 200, 1, true);
    ObjectNode *a = MakeLayer("a", src, 0);
    // With no target the layer turns in place; algorithm 11 is the one these tests compare against
    // the filled kernel.
    ASSERT_EQ(RotateCg(a, nullptr, 0, 0, 0, 0, 90, 0, 11), 0);
    LayerObject *l = Rec(a);
    // The size is kept, so a turned tall picture is cut to a band of the same 100x200 frame.
    ASSERT_EQ(l->width, 100);
    ASSERT_EQ(l->height, 200);
    EXPECT_EQ(l->hasAlpha, 1);
    Picture32 got = LayerPicture(l);
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 100; x++) {
            // The 90-degree mapping for a 100x200 picture about (50, 100): u = 150 - y and v = 50
            // + x. v is never negative, so only its upper bound is checked.
            int sx = 150 - y, sy = 50 + x;
            uint32_t want = sx >= 0 && sx < 100 && sy < 200 ? src.at(sx, sy) : 0;
            ASSERT_EQ(got.at(x, y), want) << x << "," << y;
        }
    // Rows 51..150 hold the picture.
    EXPECT_NE(got.at(0, 51), 0u);
    // Row 50 maps to source column 100, one past the last, so it is empty; row 51 reads column 99.
    EXPECT_EQ(got.at(0, 50), 0u);
    EXPECT_NE(got.at(99, 150), 0u);
    // Row 151 maps to column -1; at (99, 150) the pixel comes from source (0, 149).
    EXPECT_EQ(got.at(99, 151), 0u);
}

TEST_F(ImageRotateTest, ExactTurnsAndTheAlphaFlag)
{
    Picture32 src = NoisePicture(31, 17, 2);
    struct {
        int angle;
        int flag;  // expected hasAlpha from an L0 without alpha
    } cases[] = {{0, 0},   {360, 0}, {-720, 0}, {180, 0}, {-180, 0},
                 {540, 0}, {45, 1},  {90, 1},   {-90, 1}, {1, 1}};
    // Both algorithms run every case: angles that come to 0 or 180 leave hasAlpha 0, and any other
    // angle, even 1 degree, sets it.
    for (auto &c : cases)
        for (int algorithm : {11, 12}) {
            ObjectNode *a = MakeLayer("a", src, 0);
            ASSERT_EQ(RotateCg(a, nullptr, 0, 0, 0, 0, c.angle, 0, algorithm), 0);
            EXPECT_EQ(Rec(a)->hasAlpha, c.flag) << c.angle;
            // The same reduction as RefRotate: -720 comes to 0, and 540 and -180 come to 180.
            int r = ((c.angle % 360) + 360) % 360;
            if (r == 0 || r == 180) {
                // The half-turn reference writes every pixel, so passing `src` as its starting
                // picture has no effect.
                Picture32 want = r == 0 ? src : RefRotate(REF_FILLED, src, 180, src);
                EXPECT_EQ(LayerPicture(Rec(a)), want) << c.angle;
            }
            // Each pass makes a new layer, so it is destroyed before the next one.
            DestroyLayerNode(a);
        }
    // -90 is 270 for all three kernels.
    for (int kind = REF_FILLED; kind <= REF_BILINEAR; kind++)
        EXPECT_EQ(RunKernel(kind, src, -90, Picture32(31, 17, 5)),
                  RunKernel(kind, src, 270, Picture32(31, 17, 5)));
}

TEST_F(ImageRotateTest, TargetBuffers)
{
    Picture32 src = NoisePicture(100, 200, 3);
    ObjectNode *a = MakeLayer("a", src);
    // A second layer of another size gets a new buffer of the source's size.
    ObjectNode *wide = MakeLayer("wide", NoisePicture(200, 100, 4));
    ASSERT_EQ(RotateCgAlt(a, wide, 0, 0, 0, 0, 30, 1, 0), 0);
    EXPECT_EQ(Rec(wide)->width, 100);
    EXPECT_EQ(Rec(wide)->height, 200);
    // The bilinear reference writes every pixel at 30 degrees, so the starting picture it is given
    // does not matter.
    EXPECT_EQ(LayerPicture(Rec(wide)), RefRotate(REF_BILINEAR, src, 30, Picture32(100, 200)));
    EXPECT_EQ(LayerPicture(Rec(a)), src);
    // One of the same size is drawn into; the clipped kernel keeps what the
    // turned image does not cover.
    Picture32 old = NoisePicture(100, 200, 5);
    ObjectNode *same = MakeLayer("same", old);
    // Kept to prove that a target of the source's size is drawn into rather than given a new
    // buffer.
    uint8_t *buf = Rec(same)->ownPixels;
    ASSERT_EQ(RotateCg(a, same, 0, 0, 0, 0, 33, 1, 12), 0);
    EXPECT_EQ(Rec(same)->ownPixels, buf);
    Picture32 got = LayerPicture(Rec(same));
    // At 33 degrees corner (0, 0) maps to a row near -11, outside the source, so the clipped
    // kernel leaves the old pixel there.
    EXPECT_EQ(got, RefRotate(REF_CLIPPED, src, 33, old));
    EXPECT_EQ(got.at(0, 0), old.at(0, 0));
    // An algorithm that runs no kernel leaves a transparent image.
    ASSERT_EQ(RotateCg(a, same, 0, 0, 0, 0, 33, 1, 13), 0);
    EXPECT_EQ(LayerPicture(Rec(same)), Picture32(100, 200, 0));
    ObjectNode *fresh = MakeLayer("fresh", Picture32());
    // Even a target with no image ends up with a transparent picture of the source's 100x200 size.
    ASSERT_EQ(RotateCg(a, fresh, 0, 0, 0, 0, 33, 1, 10), 0);
    EXPECT_EQ(LayerPicture(Rec(fresh)), Picture32(100, 200, 0));
    // A layer without an image is left alone.
    ObjectNode *empty = MakeLayer("empty", Picture32());
    // The call still returns 0, and no error code is recorded for a source without pixels.
    EXPECT_EQ(RotateCg(empty, same, 0, 0, 0, 0, 33, 1, 11), 0);
    EXPECT_EQ(Rec(empty)->ownPixels, nullptr);
    EXPECT_TRUE(gSceneEvents.codes.empty());
}

TEST_F(ImageRotateTest, SharedRecordAndToneCopy)
{
    Picture32 src = NoisePicture(40, 30, 6);
    // The same record named twice: a new buffer, the same result as two records.
    ObjectNode *a = MakeLayer("a", src), *shared = ShareLayer("shared", a);
    // Source and target are the same record, reached through two nodes.
    ASSERT_EQ(RotateCg(a, shared, 0, 0, 0, 0, 30, 1, 11), 0);
    EXPECT_EQ(LayerPicture(Rec(a)), RefRotate(REF_FILLED, src, 30, src));
    // Into a second layer the tone copy is what turns; into L0 its own image.
    ObjectNode *t = MakeLayer("t", src), *out = MakeLayer("out", Picture32());
    Rec(t)->saturation = 30;
    // Setting the saturation and preparing the tone fills `pixels` with a toned picture, which the
    // next assertion proves differs from the source.
    ASSERT_EQ(PrepareLayerTone(Rec(t)), 0);
    Picture32 toned = PictureOf(Rec(t)->pixels, 40, 30);
    ASSERT_NE(toned, src);
    ASSERT_EQ(RotateCg(t, out, 0, 0, 0, 0, 180, 1, 11), 0);
    EXPECT_EQ(LayerPicture(Rec(out)), RefRotate(REF_FILLED, toned, 180, toned));
    // Turned in place, the layer's own untoned pixels turn, not the tone copy.
    ASSERT_EQ(RotateCg(t, nullptr, 0, 0, 0, 0, 180, 0, 11), 0);
    EXPECT_EQ(LayerPicture(Rec(t)), RefRotate(REF_FILLED, src, 180, src));
}

}  // namespace image_rotate_test
