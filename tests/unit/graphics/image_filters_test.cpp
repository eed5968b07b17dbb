// The pixel filters: colour changes, copies, mirror and flip, fills, the
// alpha gradient, the attribute copy, and the distortions (mosaic, shuffle,
// waves, swirl), each against a reference written out here.
#include <algorithm>

#include "tests/unit/graphics/image_ops_fixture.h"

#include "core/random.h"
#include "graphics/ops/image_distort.h"
#include "graphics/ops/image_filters.h"
#include "graphics/pictures/image_gif.h"

namespace image_filters_test {

class ImageFiltersTest : public ImageOpsTest {};

uint32_t Bgra(int b, int g, int r, int a)
{
    // The bytes are packed little-endian from blue up, so Bgra(1, 2, 3, 4) is 0x04030201, matching
    // the B, G, R, A byte order of the pixel buffers.
    return (uint32_t)b | (uint32_t)g << 8 | (uint32_t)r << 16 | (uint32_t)a << 24;
}

// Runs a rectangle filter of the common signature over the whole of src or
// the given rectangle; returns the w x h result.
template <typename F>
Picture32 RunRect(const Picture32 &src, int x1, int y1, int x2, int y2, F filter)
{
    // The output is prefilled with 0xDEADBEEF so that any pixel the filter skips stands out. The
    // rectangle (2, 3)-(5, 9), for example, gives a 4 x 7 picture.
    Picture32 out(x2 - x1 + 1, y2 - y1 + 1, 0xDEADBEEF);
    // The filter gets the source size and then the output size, the same order the filters under
    // test take.
    filter(out.bytes(), src.bytes(), x1, y1, x2, y2, src.w, src.h, out.w, out.h);
    return out;
}

TEST_F(ImageFiltersTest, PointOperationsMapEachByte)
{
    Picture32 src(4, 1);
    src.at(0, 0) = Bgra(100, 200, 0, 7);
    src.at(1, 0) = Bgra(255, 128, 1, 0);
    src.at(2, 0) = Bgra(0, 0, 0, 255);
    src.at(3, 0) = Bgra(255, 255, 255, 99);
    auto brightness = [&](int p1) {
        return RunRect(src, 0, 0, 3, 0,
                       [&](uint8_t *d, const uint8_t *s, int a, int b, int c, int e, int W, int H, int w,
                           int h) { AdjustBrightness(d, s, a, b, c, e, W, H, w, h, p1); });
    };
    // p1 = 128 is the neutral brightness: every byte comes back unchanged.
    EXPECT_EQ(brightness(128), src);
    Picture32 dark = brightness(0);
    // p1 = 0 takes 128 from each colour and stops at 0: 100 and 0 become 0, 200 becomes 72. Alpha
    // 7 is kept.
    EXPECT_EQ(dark.at(0, 0), Bgra(0, 72, 0, 7));
    Picture32 bright = brightness(256);
    // p1 = 256 adds 128 and stops at 255: 100 becomes 228, 200 becomes 255, 0 becomes 128. White
    // stays white.
    EXPECT_EQ(bright.at(0, 0), Bgra(228, 255, 128, 7));
    EXPECT_EQ(bright.at(3, 0), Bgra(255, 255, 255, 99));

    Picture32 inv = RunRect(src, 0, 0, 3, 0, InvertCgColors);
    // Each colour becomes 255 minus itself (100 becomes 155, 200 becomes 55, 0 becomes 255), and
    // alpha is kept.
    EXPECT_EQ(inv.at(0, 0), Bgra(155, 55, 255, 7));
    EXPECT_EQ(inv.at(3, 0), Bgra(0, 0, 0, 99));

    // Only columns 2 and 3 are run, so the output is 2 x 1 and holds the black and the white
    // pixel.
    Picture32 sepia = RunRect(src, 2, 0, 3, 0, ApplySepia);
    EXPECT_EQ(sepia.at(0, 0), Bgra(0, 0, 17, 255));      // black
    EXPECT_EQ(sepia.at(1, 0), Bgra(210, 254, 255, 99));  // white
}

TEST_F(ImageFiltersTest, ThresholdWorksInPlaceOrOnACopy)
{
    Picture32 src = NoisePicture(6, 5, 1);
    struct {
        int p1;
        uint32_t colour;
    } cases[] = {{0, 0xFFFFFF}, {256, 0}};
    for (auto &c : cases) {
        // With a destination: a copy of the whole image, the rectangle changed.
        Picture32 out(6, 5), copy = src;
        // With a destination, the whole 6 x 5 source is copied into out and only (1, 1)-(3, 2) is
        // thresholded. The source must stay as it was.
        ApplyThreshold(out.bytes(), copy.bytes(), 1, 1, 3, 2, 6, 5, 3, 2, c.p1);
        EXPECT_EQ(copy, src);
        for (int y = 0; y < 5; y++)
            for (int x = 0; x < 6; x++) {
                bool inside = x >= 1 && x <= 3 && y >= 1 && y <= 2;
                // The threshold sets only the colour bytes; each pixel's alpha byte is kept.
                uint32_t want = inside ? (src.at(x, y) & 0xFF000000u) | c.colour : src.at(x, y);
                EXPECT_EQ(out.at(x, y), want) << c.p1 << " " << x << "," << y;
            }
        // Without one: the source itself.
        ApplyThreshold(nullptr, copy.bytes(), 1, 1, 3, 2, 6, 5, 3, 2, c.p1);
        EXPECT_EQ(copy, out);
    }
    // The sum against three times p1: 30 + 30 + 29 < 90 is black, 30 * 3 is white.
    Picture32 edge(2, 1);
    edge.at(0, 0) = Bgra(30, 30, 29, 1);
    edge.at(1, 0) = Bgra(30, 30, 30, 1);
    ApplyThreshold(nullptr, edge.bytes(), 0, 0, 1, 0, 2, 1, 2, 1, 30);
    EXPECT_EQ(edge.at(0, 0), Bgra(0, 0, 0, 1));
    EXPECT_EQ(edge.at(1, 0), Bgra(255, 255, 255, 1));
}

TEST_F(ImageFiltersTest, FillsAndTheirAlphaFlag)
{
    Picture32 src = NoisePicture(4, 3, 2);
    LayerObject layer = {};
    // The cases show the three modes. Mode 1 writes the value's colour with alpha 255 and leaves
    // the flag alone. Mode 2 writes only alpha, from the value's low byte (0x1280 gives 0x80).
    // Mode 3 writes the whole 32-bit value. For modes 2 and 3, an opaque fill over the whole
    // picture clears the flag, while a partial or translucent fill sets it.
    struct {
        int mode;
        int32_t value;
        int x1, y1, x2, y2;
        int startFlag;
        int flag;             // expected hasAlpha
        uint32_t mask, bits;  // a changed pixel is (old & ~mask) | bits
    } cases[] = {
        {1, 0x12345678, 0, 0, 3, 2, 1, 1, 0xFFFFFFFFu, 0xFF345678u},  // flag untouched
        {1, 0x12345678, 0, 0, 3, 2, 0, 0, 0xFFFFFFFFu, 0xFF345678u},
        {2, 255, 0, 0, 3, 2, 1, 0, 0xFF000000u, 0xFF000000u},                  // whole and opaque
        {2, 255, 1, 0, 3, 2, 0, 1, 0xFF000000u, 0xFF000000u},                  // part
        {2, 0x1280, 0, 0, 3, 2, 0, 1, 0xFF000000u, 0x80000000u},               // low byte only
        {3, (int32_t)0x80FF0000, 0, 0, 3, 2, 0, 1, 0xFFFFFFFFu, 0x80FF0000u},  // half-transparent red
        {3, (int32_t)0xFF00FF00, 0, 0, 3, 2, 1, 0, 0xFFFFFFFFu, 0xFF00FF00u},
        {3, (int32_t)0xFF00FF00, 0, 1, 3, 2, 0, 1, 0xFFFFFFFFu, 0xFF00FF00u},
    };
    for (auto &c : cases) {
        Picture32 img = src;
        layer.hasAlpha = (uint8_t)c.startFlag;
        // The destination is null, so the fill happens in place on img, a 4 x 3 picture.
        FillCgRect(nullptr, img.bytes(), &layer, c.x1, c.y1, c.x2, c.y2, 4, 3, c.value, c.mode);
        EXPECT_EQ(layer.hasAlpha, c.flag) << c.mode << " " << std::hex << c.value;
        for (int y = 0; y < 3; y++)
            for (int x = 0; x < 4; x++) {
                bool inside = x >= c.x1 && x <= c.x2 && y >= c.y1 && y <= c.y2;
                uint32_t want = inside ? (src.at(x, y) & ~c.mask) | c.bits : src.at(x, y);
                EXPECT_EQ(img.at(x, y), want) << c.mode << " " << x << "," << y;
            }
    }
}

TEST_F(ImageFiltersTest, AlphaGradientAlongTheLayerWidth)
{
    const int W = 300;
    LayerObject layer = {};
    layer.width = W;
    auto run = [&](int p1, int p2) {
        // Every pixel starts at alpha 200. Only row 1 lies in the rectangle, and its colour bytes
        // must not change.
        Picture32 img(W, 3, 0xC8102030);  // alpha 200
        layer.hasAlpha = 0;
        // p1 and p2 are the columns where the ramp starts and ends. The ramp runs across the
        // layer's width, from full alpha at p1 to zero at p2, and every run sets hasAlpha.
        ApplyAlphaGradient(nullptr, img.bytes(), &layer, 0, 1, 0, 1, W, 3, p1, p2);
        EXPECT_EQ(layer.hasAlpha, 1);
        for (int x = 0; x < W; x++) {  // rows 0 and 2 are outside
            EXPECT_EQ(img.at(x, 0), 0xC8102030u);
            EXPECT_EQ(img.at(x, 2), 0xC8102030u);
            EXPECT_EQ(img.at(x, 1) & 0xFFFFFF, 0x102030u);
        }
        std::vector<int> alpha(W);
        for (int x = 0; x < W; x++)
            alpha[x] = img.byte(x, 1, 3);
        return alpha;
    };
    // With 100 then 200: columns up to 100 keep 200, column 150 is near half (100), and columns
    // from 200 on are 0. Alpha never rises from left to right.
    std::vector<int> out = run(100, 200);
    for (int x = 0; x <= 100; x++)
        EXPECT_EQ(out[x], 200) << x;
    EXPECT_NEAR(out[150], 100, 2);
    for (int x = 200; x < W; x++)
        EXPECT_EQ(out[x], 0) << x;
    EXPECT_TRUE(std::is_sorted(out.rbegin(), out.rend()));
    // With the edges swapped the ramp runs the other way: 0 before column 100, about 100 at column
    // 150, and the full 200 from column 200 on.
    std::vector<int> in = run(200, 100);
    for (int x = 0; x < 100; x++)
        EXPECT_EQ(in[x], 0) << x;
    EXPECT_NEAR(in[150], 100, 2);
    for (int x = 200; x < W; x++)
        EXPECT_EQ(in[x], 200) << x;
    EXPECT_TRUE(std::is_sorted(in.begin(), in.end()));
    // Equal edges give a hard cut: columns up to 100 keep 200, and every column after it is 0.
    std::vector<int> cut = run(100, 100);
    for (int x = 0; x < W; x++)
        EXPECT_EQ(cut[x], x <= 100 ? 200 : 0) << x;
    // Edges far outside the layer: no column is touched out of range.
    EXPECT_EQ(run(INT32_MIN, INT32_MAX)[0], 100);  // the middle of a huge ramp
    // Both edges left of the layer make every column clear. Both edges right of it (400 and 500)
    // leave every column at 200.
    std::vector<int> all = run(-5, -5);
    EXPECT_EQ(std::count(all.begin(), all.end(), 0), W);
    std::vector<int> none = run(400, 500);
    EXPECT_EQ(std::count(none.begin(), none.end(), 200), W);
}

TEST_F(ImageFiltersTest, CopyMirrorAndFlip)
{
    Picture32 src = NoisePicture(7, 25, 3);
    // The copy and the mirror both read the rectangle (2, 3)-(5, 9).
    Picture32 copy = RunRect(src, 2, 3, 5, 9, CloneCgRect);
    Picture32 mirror = RunRect(src, 2, 3, 5, 9, MirrorCgHorizontal);
    for (int y = 3; y <= 9; y++)
        for (int x = 2; x <= 5; x++) {
            EXPECT_EQ(copy.at(x - 2, y - 3), src.at(x, y));
            // The mirror reflects across the whole source width of 7: output column x - 2 reads
            // source column 6 - x, so x = 2 reads column 4.
            EXPECT_EQ(mirror.at(x - 2, y - 3), src.at(6 - x, y));
        }
    // Flipping rows 10..20 yields rows 10, 9, ..., 0.
    Picture32 flip = RunRect(src, 0, 10, 6, 20, FlipCgVertical);
    for (int y = 0; y < flip.h; y++)
        for (int x = 0; x < 7; x++)
            EXPECT_EQ(flip.at(x, y), src.at(x, 10 - y)) << y;
    // Over the whole height, output row y reads source row 24 - y.
    Picture32 whole = RunRect(src, 0, 0, 6, 24, FlipCgVertical);
    for (int y = 0; y < 25; y++)
        EXPECT_EQ(whole.at(3, y), src.at(3, 24 - y));
}

TEST_F(ImageFiltersTest, MosaicCellsPassThroughTheCentre)
{
    Picture32 src = NoisePicture(10, 10, 4);
    auto mosaic = [&](int p1) {
        return RunRect(src, 0, 0, 9, 9,
                       [&](uint8_t *d, const uint8_t *s, int a, int b, int c, int e, int W, int H, int w,
                           int h) { ApplyMosaic(d, s, a, b, c, e, W, H, w, h, p1); });
    };
    // p1 = 4: the centre 5 gives cells 0 | 1-4 | 5-8 | 9 on both axes.
    const int cuts[] = {0, 1, 5, 9, 10};
    Picture32 out = mosaic(4);
    // Each of the 4 x 4 cells takes the integer mean (sum / n, rounded down) of its source
    // colours. Alpha is kept pixel by pixel.
    for (int cy = 0; cy < 4; cy++)
        for (int cx = 0; cx < 4; cx++) {
            int sum[3] = {0, 0, 0}, n = 0;
            for (int y = cuts[cy]; y < cuts[cy + 1]; y++)
                for (int x = cuts[cx]; x < cuts[cx + 1]; x++, n++)
                    for (int k = 0; k < 3; k++)
                        sum[k] += src.byte(x, y, k);
            for (int y = cuts[cy]; y < cuts[cy + 1]; y++)
                for (int x = cuts[cx]; x < cuts[cx + 1]; x++) {
                    for (int k = 0; k < 3; k++)
                        EXPECT_EQ(out.byte(x, y, k), sum[k] / n) << x << "," << y;
                    EXPECT_EQ(out.byte(x, y, 3), src.byte(x, y, 3));
                }
        }
    // A cell size of 1 or less, including a negative one, leaves the picture as it was.
    EXPECT_EQ(mosaic(0), src);
    EXPECT_EQ(mosaic(1), src);
    EXPECT_EQ(mosaic(-7), src);
}

TEST_F(ImageFiltersTest, ShuffleSwapsBlockColoursByThePermutationTable)
{
    Picture32 src = NoisePicture(9, 8, 5);
    auto shuffle = [&](int p1) {
        return RunRect(src, 0, 0, 8, 7,
                       [&](uint8_t *d, const uint8_t *s, int a, int b, int c, int e, int W, int H, int w,
                           int h) { ShuffleCgBlocks(d, s, a, b, c, e, W, H, w, h, p1); });
    };
    // p1 of 0 or 1 gives no pass, so the picture comes back unchanged.
    EXPECT_EQ(shuffle(0), src);
    EXPECT_EQ(shuffle(1), src);

    // The reference: the permutations of (0, 1, 2, 3) in lexicographic order,
    // each read backwards; the same blocks in the same order.
    std::vector<std::vector<int>> table;
    std::vector<int> perm = {0, 1, 2, 3};
    // next_permutation walks the 24 orders of {0, 1, 2, 3} in lexicographic order, and each order
    // is stored reversed.
    do
        table.push_back(std::vector<int>(perm.rbegin(), perm.rend()));
    while (std::next_permutation(perm.begin(), perm.end()));
    ASSERT_EQ(table.size(), 24u);
    Picture32 want = src;
    auto block = [&](int x, int y) {
        // The reference draws from the same CrtRandom stream as the filter. Seeding both with 1234
        // only matches if both visit the 2 x 2 blocks in the same order.
        const std::vector<int> &p = table[CrtRandom() % 24];
        uint32_t *px[4] = {&want.at(x, y), &want.at(x + 1, y), &want.at(x, y + 1), &want.at(x + 1, y + 1)};
        uint32_t old[4] = {*px[0], *px[1], *px[2], *px[3]};
        for (int j = 0; j < 4; j++)
            *px[j] = (old[j] & 0xFF000000u) | (old[p[j]] & 0xFFFFFFu);
    };
    const int p1 = 5;  // two passes
    CrtSeedRandom(1234);
    // Pass k runs forwards over the blocks whose top-left corner sits at offset k on a step of 2,
    // then backwards from row 6, starting at column 7 - k, with m blocks per row. Both k = 0 and k
    // = 1 give m = 4; for k = 0 the backward columns are 7, 5, 3, 1.
    for (int k = 0; k < p1 / 2; k++) {
        int m = 0;
        for (int x = k; x < 8; x += 2)
            m++;
        for (int y = k; y < 7; y += 2)
            for (int x = k; x < 8; x += 2)
                block(x, y);
        for (int y = 6; y >= k; y -= 2)
            for (int i = 0, x = 7 - k; i < m; i++, x -= 2)
                block(x, y);
    }
    CrtSeedRandom(1234);
    Picture32 out = shuffle(p1);
    EXPECT_EQ(out, want);
    // The shuffle must move some colour, while every alpha byte stays where it was.
    EXPECT_NE(out, src);
    for (size_t i = 0; i < src.px.size(); i++)
        EXPECT_EQ(out.px[i] >> 24, src.px[i] >> 24);
}

TEST_F(ImageFiltersTest, WavesStayInsideTheRectangle)
{
    // The rectangle (3, 2)-(12, 9) inside a frame of one colour no sample may show.
    const uint32_t frame = 0xFF00FF00;
    Picture32 src(16, 12, frame);
    Picture32 inner = NoisePicture(10, 8, 6, true);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 10; x++)
            src.at(x + 3, y + 2) = inner.at(x, y) == frame ? 0 : inner.at(x, y);
    for (int mode = 1; mode <= 3; mode++) {
        auto wave = [&](int p1, int p2) {
            return RunRect(src, 3, 2, 12, 9,
                           [&](uint8_t *d, const uint8_t *s, int a, int b, int c, int e, int W, int H, int w,
                               int h) { ApplyWaveDistortion(d, s, a, b, c, e, W, H, w, h, p1, p2, mode); });
        };
        // An amplitude of 0 leaves the rectangle unchanged in every mode, whatever p2 is.
        Picture32 flat = wave(0, 33);
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 10; x++)
                EXPECT_EQ(flat.at(x, y), src.at(x + 3, y + 2));
        // Even the extreme amplitudes and phases must sample only inside the rectangle.
        for (int p1 : {3, 50, INT32_MAX, INT32_MIN})
            for (int p2 : {0, 90, -1000, INT32_MAX}) {
                Picture32 out = wave(p1, p2);
                EXPECT_EQ(std::count(out.px.begin(), out.px.end(), frame), 0)
                    << mode << " " << p1 << " " << p2;
            }
        // Mode 1 moves whole rows sideways, mode 2 whole columns up and down.
        Picture32 out = wave(4, 0);
        if (mode == 1) {
            for (int x = 0; x < 10; x++)
                EXPECT_EQ(out.at(x, 0), src.at(x + 3, 2));  // sin(2 deg) * 4 < 1
        }
        if (mode == 2) {
            for (int y = 0; y < 8; y++)
                EXPECT_EQ(out.at(9, y), src.at(12, std::min(9, y + 2 + 3)));  // cos(12 deg) * 4 = 3.9
        }
    }
}

TEST_F(ImageFiltersTest, SwirlTurnsTheCentreAndKeepsItsDistanceMap)
{
    Picture32 src = NoisePicture(40, 30, 7);
    auto swirl = [&](const Picture32 &s, int x1, int y1, int x2, int y2, int p1) {
        return RunRect(s, x1, y1, x2, y2,
                       [&](uint8_t *d, const uint8_t *sp, int a, int b, int c, int e, int W, int H, int w,
                           int h) { EXPECT_EQ(ApplySwirl(d, sp, a, b, c, e, W, H, w, h, p1), 0); });
    };
    // A turn of 0 is a plain copy. The run also builds the distance map for the 20 x 20 rectangle.
    Picture32 same = swirl(src, 5, 4, 24, 23, 0);
    EXPECT_EQ(same, RunRect(src, 5, 4, 24, 23, CloneCgRect));
    const uint16_t *map = gSwirlDistanceCache.distances;
    EXPECT_EQ(gSwirlDistanceCache.width, 20);
    EXPECT_EQ(gSwirlDistanceCache.height, 20);
    // Distances are measured from the centre (10, 10): (13, 10) is 3 away, and (13, 14) is 5 away
    // since 3 and 4 make 5.
    EXPECT_EQ(map[10 * 20 + 10], 0);
    EXPECT_EQ(map[10 * 20 + 13], 3);
    EXPECT_EQ(map[14 * 20 + 13], 5);
    // A half turn at the centre: the centre stays, its neighbours swap sides.
    Picture32 half = swirl(src, 5, 4, 24, 23, 1800);
    // The same rectangle size keeps the same map buffer.
    EXPECT_EQ(gSwirlDistanceCache.distances, map);
    // Output coordinates are relative to the rectangle at (5, 4), so the centre (10, 10) reads
    // source (15, 14) and its right neighbour reads (14, 14).
    EXPECT_EQ(half.at(10, 10), src.at(15, 14));
    EXPECT_EQ(half.at(11, 10), src.at(14, 14));
    EXPECT_EQ(half.at(10, 11), src.at(14, 13));  // (-53 >> 8) floors to -1
    // Every sample comes from inside the rectangle.
    Picture32 framed(40, 30, 0x01020304);
    for (int y = 4; y <= 23; y++)
        for (int x = 5; x <= 24; x++)
            framed.at(x, y) = src.at(x, y) == 0x01020304 ? 0 : src.at(x, y);
    // Any frame colour in the output would mean a sample from outside the rectangle.
    Picture32 turned = swirl(framed, 5, 4, 24, 23, -2345);
    EXPECT_EQ(std::count(turned.px.begin(), turned.px.end(), 0x01020304u), 0);
    // Another size rebuilds the map.
    swirl(src, 0, 0, 39, 29, 900);
    EXPECT_EQ(gSwirlDistanceCache.width, 40);
    EXPECT_EQ(gSwirlDistanceCache.height, 30);
    // The rebuilt 40 x 30 map puts distance 0 at its centre, (20, 15).
    EXPECT_EQ(gSwirlDistanceCache.distances[15 * 40 + 20], 0);
}

TEST_F(ImageFiltersTest, AttributesAreCopiedButNotTheImageOrTone)
{
    ObjectNode *a = MakeLayer("a", NoisePicture(3, 2, 8));
    ObjectNode *b = MakeLayer("b", NoisePicture(5, 4, 9), 0);
    LayerObject *s = Rec(a), *d = Rec(b);
    s->visible = 0;
    s->opacity = 77;
    s->tag1 = -5;
    s->tag2 = 1LL << 40;
    s->x = 12;
    s->y = -34;
    s->maskThreshold = 100;
    s->maskEdge = 9;
    s->blendMode = 5;
    strcpy(s->maskPath, "m/a/s/k");
    strcpy(s->refPath, "ref");
    s->xFine = 1;
    s->yFine = 2;
    s->zoomX = 3;
    s->zoomY = 4;
    s->gpuAnchorX = 5;
    s->gpuAnchorY = 6;
    s->gpuTreeOffset = 7;
    s->gpuRotation[0] = 1.5f;
    s->gpuRotation[2] = -2.5f;
    s->gpuFade = 55;
    s->scriptValueA = 8;
    s->scriptValueB = 9;
    s->saturation2 = 10;
    s->colorBalance2 = 0x112233;
    s->storedByte = 11;
    s->saturation = 3;
    s->colorBalance = 0x010203;
    s->keepBuffer = 1;
    // d is given a GIF table with one record so the test can show that the copy releases it.
    d->gifFrames = AllocGifFrameTable();
    ((GifFrameRecord **)d->gifFrames)[0] = (GifFrameRecord *)calloc(1, 64);
    // d's pixel buffer is noted so the test can show that the copy keeps it.
    uint8_t *image = d->ownPixels;
    EXPECT_EQ(CloneCgAttributes(a, b, 0), 0);
    EXPECT_EQ(d->visible, 0);
    EXPECT_EQ(d->opacity, 77);
    EXPECT_EQ(d->tag1, -5);
    EXPECT_EQ(d->tag2, 1LL << 40);
    EXPECT_EQ(d->x, 12);
    EXPECT_EQ(d->y, -34);
    EXPECT_EQ(d->maskThreshold, 100);
    EXPECT_EQ(d->maskEdge, 9);
    EXPECT_EQ(d->blendMode, 5);
    EXPECT_EQ(d->hasAlpha, 1);
    EXPECT_STREQ(d->maskPath, "m/a/s/k");
    EXPECT_STREQ(d->refPath, "ref");
    EXPECT_EQ(d->xFine + d->yFine + d->zoomX + d->zoomY, 10);
    EXPECT_EQ(d->gpuAnchorX + d->gpuAnchorY + d->gpuTreeOffset, 18);
    EXPECT_EQ(d->gpuRotation[0], 1.5f);
    EXPECT_EQ(d->gpuRotation[2], -2.5f);
    EXPECT_EQ(d->gpuFade, 55);
    EXPECT_EQ(d->scriptValueA, 8);
    EXPECT_EQ(d->scriptValueB, 9);
    EXPECT_EQ(d->saturation2, 10);
    EXPECT_EQ(d->colorBalance2, 0x112233u);
    EXPECT_EQ(d->storedByte, 11);
    // Not taken: the image, the tone settings and keepBuffer; the GIF frames
    // are released (the sanitizer build sees a leak otherwise).
    EXPECT_EQ(d->ownPixels, image);
    EXPECT_EQ(d->width, 5);
    // The tone settings go back to their neutral values, 128 and 0x808080, instead of taking s's
    // values of 3 and 0x010203.
    EXPECT_EQ(d->saturation, 128);
    EXPECT_EQ(d->colorBalance, 0x808080u);
    EXPECT_EQ(d->keepBuffer, 0);
    EXPECT_EQ(d->gifFrames, nullptr);
}

}  // namespace image_filters_test
