// Font slots, glyph measuring and glyphs drawn into layers, with the fonts
// the set-up script installs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/cpu_features.h"
#include "core/frame_state.h"
#include "core/object_tree.h"
#include "graphics/text/font_slots.h"
#include "graphics/text/glyph_cache.h"
#include "graphics/text/glyph_draw.h"
#include "graphics/text/glyphs.h"
#include "graphics/layer_object.h"
#include "platform/fonts.h"
#include "tests/support/alloc_failure.h"
#include "tests/support/error_capture.h"

namespace text_draw_test {

const char kA[] = "\x82\xA0";  // "あ"

// A layer node of its own with a w x h image, every pixel `fill`.
struct TestLayer {
    ObjectNode *node;
    LayerObject *layer;

    TestLayer(int w, int h, uint32_t fill = 0)
    {
        node = (ObjectNode *)std::calloc(1, sizeof(ObjectNode));
        layer = AttachNewLayerObject(node);
        if (w > 0)
            AttachCgPixels(layer, AllocPixelBuffer(nullptr, "t", w, h, 0), w, h);
        for (int i = 0; w > 0 && i < w * h; i++)
            std::memcpy(layer->ownPixels + (size_t)i * 4, &fill, 4);
    }
    ~TestLayer()
    {
        ReleaseLayerObject(layer);
        std::free(node);
    }
    uint32_t At(int x, int y) const
    {
        uint32_t v;
        std::memcpy(&v, layer->ownPixels + ((size_t)y * layer->width + x) * 4, 4);
        return v;
    }
    std::vector<uint8_t> Bytes() const
    {
        const uint8_t *p = layer->ownPixels;
        return std::vector<uint8_t>(p, p + (size_t)layer->width * layer->height * 4);
    }
};

class TextDraw : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetErrorState();
        CaptureErrors();
        gQuitRequested = 0;
        PlatFontUseList(nullptr, 0);
        InitFontList();
    }
    void TearDown() override
    {
        ReleaseGlyphSlotObjects();
        PlatFontUseList(nullptr, 0);
        gQuitRequested = 0;
        ResetErrorState();
    }

    // The current slot's glyph bitmap made for `size` and filled by `ink`:
    // ink(x, y) true makes that subpixel ink.
    template <typename F>
    void FillGlyph(int size, int secondSize, int smooth, F ink)
    {
        int side = gGlyphBitmapSides[size];
        ASSERT_GE(PrepareGlyphSlot(size, secondSize, 0, smooth ? 4 * size : size, side), 0);
        GlyphSlot &g = gGlyphSlots[gFontSlotTable.current];
        std::memset(g.bits, 0xFF, g.byteSize);
        for (int y = 0; y < side; y++)
            for (int x = 0; x < side; x++)
                if (ink(x, y))
                    g.bits[y * (side / 8) + x / 8] &= (uint8_t) ~(0x80 >> (x % 8));
    }

    // One entry per name, all drawn by the installed IPAGothic; the slots'
    // faces chosen at once, or on first use as at start-up.
    void UseNames(const std::vector<const char *> &names, bool onFirstUse = false)
    {
        PlatFontUseList(nullptr, 0);
        const PlatFontFace *gothic = PlatFontAt(PlatFontFind(kFontMsGothic));
        ASSERT_NE(gothic, nullptr);
        gothicFile_ = gothic->file;
        std::vector<PlatFontFace> faces;
        for (const char *n : names)
            faces.push_back(
                {n, PLAT_FONT_PITCH_FIXED, PLAT_FONT_SCRIPT_JAPANESE, gothicFile_.c_str(), 0, nullptr, 0});
        PlatFontUseList(faces.data(), (int)faces.size());
        if (onFirstUse)
            InitFontListOnFirstUse();
        else
            InitFontList();
    }

    std::string gothicFile_;
};

uint32_t Alpha(uint32_t argb) { return argb >> 24; }

TEST_F(TextDraw, FacesChosenOnFirstUseAreThoseChosenAtOnce)
{
    // Start-up leaves the faces to the first use; whatever slot is current
    // then, and whether that use reads or sets a face, every slot ends on
    // the face the eager choice gives, the current slot stays, and a face
    // set by that first use is kept.
    struct Case {
        std::vector<const char *> names;
        int want;
    };
    const Case kCases[] = {
        {{"x", kFontMsMincho, kFontMsPGothic}, 1},
        {{kFontStdMincho, kFontMsGothic, kFontMsMincho}, 1},
        {{kFontMsPGothic, kFontStdGothic, "y"}, 0},
        {{"x", "y"}, 0},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.want);
        UseNames(c.names, true);
        ASSERT_EQ(SetCurrentFontSlot(3), 0);
        EXPECT_EQ(GetSelectedFontIndex(), c.want);
        EXPECT_EQ(gFontSlotTable.current, 3);
        for (int s = 0; s < kFontSlotCount; s++)
            EXPECT_EQ(gFontSlotTable.slots[s].font, c.want) << s;

        UseNames(c.names, true);
        ASSERT_EQ(SetCurrentFontSlot(5), 0);
        int other = c.want == 0 ? 1 : 0;
        ASSERT_EQ(SelectFontByIndex(other), 1);
        for (int s = 0; s < kFontSlotCount; s++)
            EXPECT_EQ(gFontSlotTable.slots[s].font, s == 5 ? other : c.want) << s;
    }
}

TEST_F(TextDraw, EverySlotStartsOnTheFirstDefaultFaceInstalled)
{
    for (const FontSlot &s : gFontSlotTable.slots)
        EXPECT_STREQ(GetFontName(s.font), kFontMsGothic);

    struct Case {
        std::vector<const char *> names;
        int want;  // index every slot starts on
    };
    const Case kCases[] = {
        {{"x", kFontMsMincho, kFontMsPGothic}, 1},  // no "ＭＳ ゴシック": the last one found wins
        {{kFontStdMincho, kFontMsGothic, kFontMsMincho}, 1},  // "ＭＳ ゴシック" found
        {{kFontMsPGothic, kFontStdGothic, "y"}, 0},  // "ＭＳ Ｐゴシック" comes after "標準ゴシック"
        {{kFontStdMincho, kFontStdGothic, kFontMsMincho}, 0},  // "標準明朝" is tried last
        {{"x", "y"}, 0},                                       // none: entry 0
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.want);
        UseNames(c.names);
        for (int s = 0; s < kFontSlotCount; s++)
            EXPECT_EQ(gFontSlotTable.slots[s].font, c.want) << s;
        EXPECT_EQ(gFontSlotTable.current, 0);
    }
}

TEST_F(TextDraw, SlotDefaultsAndAccessors)
{
    const FontSlot &s = gFontSlotTable.slots[5];
    EXPECT_EQ(s.fontSize, 20);
    EXPECT_EQ(s.secondSize, 20);
    EXPECT_EQ(s.colour, 0xFFFFFFu);
    EXPECT_EQ(s.secondColour, 0xFFFFFFu);
    EXPECT_EQ(s.gradientDirection, 1);
    EXPECT_EQ(s.smooth, 1);
    EXPECT_EQ(s.extraStyle, 0);

    int count = GetFontCount();
    ASSERT_GT(count, 6);
    EXPECT_EQ(SetCurrentFontSlot(5), 0);
    EXPECT_EQ(SelectFontByIndex(count - 1), 1);
    EXPECT_EQ(GetSelectedFontIndex(), count - 1);
    EXPECT_EQ(SelectFontByIndex(count), 0);
    EXPECT_EQ(SelectFontByIndex(-1), 0);
    EXPECT_EQ(GetSelectedFontIndex(), count - 1);
    EXPECT_EQ(SelectFontByName(kFontMsPGothic), 1);
    EXPECT_STREQ(GetSelectedFontName(), kFontMsPGothic);
    EXPECT_EQ(IsSelectedFontProportional(), PLAT_FONT_PITCH_VARIABLE);
    EXPECT_EQ(SelectFontByName("\x82\x6C\x82\x72"), 0);  // a prefix is no match
    EXPECT_STREQ(GetSelectedFontName(), kFontMsPGothic);
    EXPECT_EQ(gFontSlotTable.slots[0].font, 0);  // only slot 5 changed

    // Slots are refused by their low 32 bits.
    for (int64_t bad : {(int64_t)8, (int64_t)-1, ((int64_t)1 << 32) + 8}) {
        EXPECT_EQ(SetCurrentFontSlot(bad), -1) << bad;
        EXPECT_EQ(gFontSlotTable.current, 5);
    }
    EXPECT_EQ(SetCurrentFontSlot(((int64_t)1 << 32) + 3), 0);
    EXPECT_EQ(gFontSlotTable.current, 3);
    gFontSlotTable.current = 0;
    EXPECT_STREQ(GetFontName(count), "");
    EXPECT_EQ(GetFontScriptFlag(0), 0);
    EXPECT_EQ(GetFontScriptFlag(-1), 1);
}

TEST_F(TextDraw, BitmapSidesAndInkCounts)
{
    struct Side {
        int size, side;
    };
    for (Side c : {Side{0, 64}, Side{7, 64}, Side{8, 96}, Side{24, 160}, Side{255, 1056}, Side{256, 1088}}) {
        EXPECT_EQ(gGlyphBitmapSides[c.size], c.side) << c.size;
        EXPECT_GE(gGlyphBitmapSides[c.size], 4 * c.size);
    }
    EXPECT_EQ(gInkCounts[0x00], 4 * 256 + 4);
    EXPECT_EQ(gInkCounts[0xFF], 0);
    EXPECT_EQ(gInkCounts[0x0F], 4 * 256);
    EXPECT_EQ(gInkCounts[0x71], 1 * 256 + 3);  // 0111: one ink pixel; 0001: three
}

// Coverage of a 4 x 4 block: n ink subpixels give the ramp's alpha.
TEST_F(TextDraw, CoverageGivesTheAlphaRamp)
{
    struct Case {
        int ink, alpha;
    };
    for (Case c : {Case{16, 255}, Case{15, 255}, Case{14, 252}, Case{1, 18}, Case{0, 0}, Case{8, 144}}) {
        SCOPED_TRACE(c.ink);
        // The first c.ink subpixels of the top-left block, row by row.
        FillGlyph(4, 4, 1, [&](int x, int y) { return x < 4 && y < 4 && y * 4 + x < c.ink; });
        TestLayer t(4, 4, 0x11223344);
        DrawGlyphsSmooth(0x102030, 0xFFFFFFFF, 0, 0, 4, 4, 0, 0, 0, t.node);
        EXPECT_EQ(t.At(0, 0), (uint32_t)c.alpha << 24 | 0x102030);
        EXPECT_EQ(t.At(1, 0), 0x102030u);  // no ink: alpha 0, the colour still written
        EXPECT_EQ(t.layer->hasAlpha, 1);
    }
}

// Each direction gives the same picture whatever the turn: the gradient
// turns with the glyph. Corners of a fully inked 8 x 8 box on the screen.
TEST_F(TextDraw, GradientCornersFollowTheDirectionInEveryTurn)
{
    const uint32_t c1 = 0x000000, c2 = 0xFEFEFE, m = 0x7F7F7F;
    struct Case {
        int direction;
        uint32_t tl, tr, bl, br;
    };
    const Case kCases[] = {
        {0, c1, c1, c1, c1}, {1, c1, c1, c2, c2}, {2, c2, c2, c1, c1}, {3, c1, c2, c1, c2},
        {4, c2, c1, c2, c1}, {5, c1, m, m, c2},   {6, m, c1, c2, m},   {7, c2, m, m, c1},
        {8, m, c2, c1, m},   {9, c1, c1, c1, c1},
    };
    FillGlyph(8, 8, 1, [](int, int) { return true; });
    for (const Case &c : kCases) {
        for (int variant = 0; variant <= 8; variant++) {
            SCOPED_TRACE(std::to_string(c.direction) + " turned " + std::to_string(variant));
            TestLayer t(8, 8);
            DrawGlyphsSmooth(c1, c2, c.direction, variant, 8, 8, 0, 0, 0, t.node);
            EXPECT_EQ(t.At(0, 0), 0xFF000000 | c.tl);
            EXPECT_EQ(t.At(7, 0), 0xFF000000 | c.tr);
            EXPECT_EQ(t.At(0, 7), 0xFF000000 | c.bl);
            EXPECT_EQ(t.At(7, 7), 0xFF000000 | c.br);
        }
        // Without a second colour there is one colour.
        uint32_t corners[4];
        PrepareTextGradient(c.direction, 1, 0x123456, 0xFFFFFFFF, corners);
        for (uint32_t corner : corners)
            EXPECT_EQ(corner, 0x123456u);
    }
    // Channel midpoints are truncated toward the first colour.
    uint32_t corners[4];
    PrepareTextGradient(5, 0, 0x0000FF, 0xFF0000, corners);
    EXPECT_EQ(corners[1], 0x7F0080u);
    PrepareTextGradient(5, 0, 0xFF0000, 0x0000FF, corners);
    EXPECT_EQ(corners[1], 0x80007Fu);
}

// A glyph inked in its top-left quarter lands in the turned corner; variants
// 4 to 8 draw upright.
TEST_F(TextDraw, TurnsPlaceTheGlyphQuarterClockwise)
{
    FillGlyph(8, 8, 0, [](int x, int y) { return x < 4 && y < 4; });
    struct Case {
        int variant;
        int x, y;  // the inked quarter's top-left on the layer
    };
    for (Case c :
         {Case{0, 0, 0}, Case{1, 4, 0}, Case{2, 4, 4}, Case{3, 0, 4}, Case{4, 0, 0}, Case{8, 0, 0}}) {
        SCOPED_TRACE(c.variant);
        TestLayer t(8, 8);
        DrawGlyphsPlain(0xFFFFFF, 0xFFFFFFFF, 0, c.variant, 8, 8, 0, 0, 0, t.node);
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) {
                bool ink = x >= c.x && x < c.x + 4 && y >= c.y && y < c.y + 4;
                ASSERT_EQ(t.At(x, y), ink ? 0xFFFFFFFFu : 0xFF000000u) << x << "," << y;
            }
    }
}

TEST_F(TextDraw, BoxesLeavingTheImage)
{
    FillGlyph(8, 8, 1, [](int, int) { return true; });
    struct Case {
        int64_t x, y;
        bool drawn;
    };
    const Case kCases[] = {
        {12, 4, true}, {13, 4, false}, {-1, 0, false}, {0, -1, false}, {0, 13, false}, {0, 12, true},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        TestLayer t(20, 20, 0x01020304);
        std::vector<uint8_t> before = t.Bytes();
        DrawGlyphsSmooth(0xFFFFFF, 0xFFFFFFFF, 1, 0, 8, 8, c.x, c.y, 0, t.node);
        EXPECT_EQ(t.Bytes() != before, c.drawn);
        DrawGlyphsPlain(0xFFFFFF, 0xFFFFFFFF, 1, 0, 8, 8, c.x, c.y, 0, t.node);
        EXPECT_EQ(t.Bytes() != before, c.drawn);
    }

    // A turned box 4 wide and 8 high whose upright box (8 x 4) fits: the
    // pixels inside the image are drawn, the rest is dropped.
    FillGlyph(8, 4, 1, [](int, int) { return true; });
    for (int variant : {1, 3}) {
        SCOPED_TRACE(variant);
        TestLayer t(8, 6, 0x01020304);
        DrawGlyphsSmooth(0xFFFFFF, 0xFFFFFFFF, 0, variant, 8, 4, 0, 2, 0, t.node);
        for (int y = 0; y < 6; y++)
            for (int x = 0; x < 8; x++) {
                bool inBox = x < 4 && y >= 2;
                ASSERT_EQ(t.At(x, y), inBox ? 0xFFFFFFFFu : 0x01020304u) << x << "," << y;
            }
        // The spare row after the image is untouched.
        uint32_t spare;
        std::memcpy(&spare, t.layer->ownPixels + 8 * 6 * 4, 4);
        EXPECT_EQ(spare, 0u);
    }

    // A layer without an image of its own is never written, not even its
    // alpha flag; nor is a missing node.
    TestLayer bare(0, 0);
    bare.layer->width = 1;
    bare.layer->height = 1;
    DrawGlyphsSmooth(0xFFFFFF, 0xFFFFFFFF, 1, 0, 1, 1, 0, 0, 0, bare.node);
    DrawGlyphsPlain(0xFFFFFF, 0xFFFFFFFF, 1, 0, 1, 1, 0, 0, 0, bare.node);
    EXPECT_EQ(bare.layer->hasAlpha, 0);
    DrawGlyphsSmooth(0xFFFFFF, 0xFFFFFFFF, 1, 0, 1, 1, 0, 0, 0, nullptr);
}

TEST_F(TextDraw, BlendingAndReplacing)
{
    // Smooth, blended: a = coverage alpha + 1 over the pixel's alpha d.
    struct Case {
        int ink;
        uint32_t before, after;
    };
    const Case kCases[] = {
        {16, 0x80000000, 0xFFC86432},  // full coverage: the colour, opaque
        {0, 0x00000000, 0x00C86432},   // nothing under: the colour at alpha 0
        {1, 0x80000000, 0x891B0D06},   // a = 19: alpha 137, each channel 19/138 of the way
        {1, 0xFF0000FF, 0xFF0E07F0},   // an opaque pixel stays opaque, moved 19/256
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.ink);
        FillGlyph(4, 4, 1, [&](int x, int y) { return x < 4 && y < 4 && y * 4 + x < c.ink; });
        TestLayer t(4, 4, c.before);
        DrawGlyphsSmooth(0xC86432, 0xFFFFFFFF, 0, 0, 4, 4, 0, 0, 1, t.node);
        EXPECT_EQ(t.At(0, 0), c.after);
    }

    // Plain: ink becomes the colour, opaque; the rest of the box turns opaque
    // black when replacing and stays when blending.
    FillGlyph(4, 4, 0, [](int x, int) { return x < 2; });
    TestLayer replace(4, 4, 0x11223344), blend(4, 4, 0x11223344);
    DrawGlyphsPlain(0xC86432, 0xFFFFFFFF, 0, 0, 4, 4, 0, 0, 0, replace.node);
    DrawGlyphsPlain(0xC86432, 0xFFFFFFFF, 0, 0, 4, 4, 0, 0, 1, blend.node);
    EXPECT_EQ(replace.At(1, 3), 0xFFC86432u);
    EXPECT_EQ(replace.At(2, 3), 0xFF000000u);
    EXPECT_EQ(blend.At(1, 3), 0xFFC86432u);
    EXPECT_EQ(blend.At(2, 3), 0x11223344u);
}

// Sizes that leave no row scale or gradient step draw nothing or one colour;
// rows past the bitmap count as no ink.
TEST_F(TextDraw, DegenerateSizes)
{
    struct Case {
        int fontSize, secondSize;
        bool drawn;
    };
    const Case kCases[] = {
        {0, 20, false},  {1, 20, true},  {20, 1, true}, {20, 0, false},   {256, 1, false},
        {101, 1, false}, {100, 1, true}, {1, 1, true},  {256, 256, true}, {172, 12, true},
    };
    for (const Case &c : kCases) {
        for (int smooth = 0; smooth <= 1; smooth++) {
            SCOPED_TRACE(std::to_string(c.fontSize) + " x " + std::to_string(c.secondSize) + " smooth " +
                         std::to_string(smooth));
            TestLayer t(260, 260, 0x01020304);
            std::vector<uint8_t> before = t.Bytes();
            int w = DrawTextWithEdge(kA, 0x000000, 0xFFFFFF, 5, 1, c.fontSize, c.secondSize, 0, smooth, 0, 0,
                                     0, 0, t.node);
            EXPECT_EQ(t.Bytes() != before, c.drawn);
            EXPECT_EQ(w, c.fontSize);
            EXPECT_TRUE(gCapturedErrors.codes.empty());
        }
    }

    // 172 x 12 reads rows 733 to 736 for its last row: the bitmap ends at 736.
    FillGlyph(172, 12, 1, [](int, int) { return true; });
    TestLayer t(172, 12);
    DrawGlyphsSmooth(0xFFFFFF, 0xFFFFFFFF, 0, 0, 172, 12, 0, 0, 0, t.node);
    EXPECT_EQ(Alpha(t.At(5, 10)), 255u);
    EXPECT_EQ(Alpha(t.At(5, 11)), 216u);  // 12 of 16 subpixels
}

TEST_F(TextDraw, EdgesAndShadowsAreCopiesAtOffsets)
{
    struct Case {
        int edge;
        std::vector<std::pair<int, int>> at;
    };
    const Case kCases[] = {
        {0, {{0, 0}}},
        {-3, {{0, 0}}},
        {2, {{2, 0}, {0, -2}, {0, 0}, {0, 2}, {-2, 0}}},
        {10, {{10, 0}, {0, -10}, {0, 0}, {0, 10}, {-10, 0}}},
        {12, {{2, 0}, {0, 2}, {2, 2}}},
    };
    for (int smooth = 0; smooth <= 1; smooth++) {
        for (const Case &c : kCases) {
            SCOPED_TRACE(std::to_string(c.edge) + " smooth " + std::to_string(smooth));
            TestLayer drawn(64, 64), want(64, 64);
            int w = DrawTextWithEdge(kA, 0x336699, 0xFFFFFFFF, 1, 0, 24, 24, 0, smooth, c.edge, 20, 20, 1,
                                     drawn.node);
            int mw, mh;
            ASSERT_EQ(RasterizeGlyph(kA, 24, 24, 0, smooth, &mw, &mh), 0);
            EXPECT_EQ(w, mw);
            for (auto [dx, dy] : c.at) {
                if (smooth)
                    DrawGlyphsSmooth(0x336699, 0xFFFFFFFF, 1, 0, 24, 24, 20 + dx, 20 + dy, 1, want.node);
                else
                    DrawGlyphsPlain(0x336699, 0xFFFFFFFF, 1, 0, 24, 24, 20 + dx, 20 + dy, 1, want.node);
            }
            EXPECT_EQ(drawn.Bytes(), want.Bytes());
        }
    }
}

TEST_F(TextDraw, RealFontsAreMeasuredByPitch)
{
    struct Case {
        const char *face;
        const char *ch;
        int smooth;
        int minWidth, maxWidth;
    };
    const Case kCases[] = {
        {kFontMsGothic, "A", 1, 12, 12},
        {kFontMsGothic, kA, 1, 24, 24},
        {kFontMsGothic, "A", 0, 12, 12},
        {kFontMsPGothic, kA, 1, 17, 24},
        {kFontMsPGothic, "i", 1, 4, 12},
        {kFontMsPGothic, "W", 1, 20, 24},
        // A plain glyph is measured by its ink over 4 like a smooth one.
        {kFontMsPGothic, "W", 0, 5, 10},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(std::string(c.ch) + " smooth " + std::to_string(c.smooth));
        ASSERT_EQ(SelectFontByName(c.face), 1);
        int w, h;
        ASSERT_EQ(RasterizeGlyph(c.ch, 24, 20, 0, c.smooth, &w, &h), 0);
        EXPECT_GE(w, c.minWidth);
        EXPECT_LE(w, c.maxWidth);
        EXPECT_LE(h, 20);
        EXPECT_GT(h, 3);
    }
    // The proportional "あ" has ink.
    ASSERT_EQ(SelectFontByName(kFontMsPGothic), 1);
    TestLayer t(24, 24);
    DrawTextWithEdge(kA, 0xFFFFFF, 0xFFFFFFFF, 0, 0, 24, 24, 0, 1, 0, 0, 0, 0, t.node);
    int inked = 0;
    for (int y = 0; y < 24; y++)
        for (int x = 0; x < 24; x++)
            inked += Alpha(t.At(x, y)) > 128;
    EXPECT_GT(inked, 30);
    SelectFontByIndex(0);
}

// Drawing again in the same style copies the bitmap from the cache: the
// pixels and widths are those of a fresh drawing, whatever came between.
TEST_F(TextDraw, CachedGlyphsDrawLikeFreshOnes)
{
    struct Style {
        const char *face;
        const char *ch;
        int size, bold, smooth;
    };
    const Style kStyles[] = {
        {kFontMsPGothic, kA, 24, 0, 1},  {kFontMsPGothic, kA, 25, 0, 1}, {kFontMsPGothic, kA, 24, 1, 1},
        {kFontMsPGothic, kA, 24, 0, 0},  {kFontMsMincho, kA, 24, 0, 1},  {kFontMsPGothic, "g", 24, 0, 1},
        {kFontMsPGothic, " ", 24, 0, 1},
    };
    auto draw = [](const Style &s, int *width) {
        SelectFontByName(s.face);
        TestLayer t(64, 64);
        *width = DrawTextWithEdge(s.ch, 0xFF8000, 0x0080FF, 5, 0, s.size, s.size, s.bold, s.smooth, 0, 2, 2,
                                  0, t.node);
        return t.Bytes();
    };
    std::vector<std::vector<uint8_t>> fresh;
    std::vector<int> widths;
    for (const Style &s : kStyles) {
        ClearGlyphCache();
        int w;
        fresh.push_back(draw(s, &w));
        widths.push_back(w);
    }
    ClearGlyphCache();
    for (int round = 0; round < 2; round++) {
        for (size_t i = 0; i < sizeof kStyles / sizeof kStyles[0]; i++) {
            SCOPED_TRACE(std::to_string(round) + " " + std::to_string(i));
            int w;
            EXPECT_EQ(draw(kStyles[i], &w), fresh[i]);
            EXPECT_EQ(w, widths[i]);
        }
    }
    EXPECT_GT(GlyphCacheCount(), 0);
    SelectFontByIndex(0);
}

// Mended: without a font or without its objects there is nothing to draw
// and nothing to measure.
TEST_F(TextDraw, NothingToDrawWithoutAFont)
{
    PlatFontFace gone[] = {{"gone", PLAT_FONT_PITCH_VARIABLE, 0, "/nonexistent/font.ttf", 0, nullptr, 0}};

    // An empty list measures 0 x 0 and draws nothing, reporting nothing.
    PlatFontUseList(gone, 0);
    InitFontList();
    TestLayer t(64, 64, 0x01020304);
    std::vector<uint8_t> before = t.Bytes();
    int w, h;
    EXPECT_EQ(RasterizeGlyph(kA, 24, 24, 0, 1, &w, &h), -1);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(DrawTextWithEdge(kA, 0xFFFFFF, 0xFFFFFFFF, 1, 0, 24, 24, 0, 1, 0, 0, 0, 0, t.node), 0);
    EXPECT_EQ(t.Bytes(), before);
    EXPECT_TRUE(gCapturedErrors.codes.empty());

    // A font whose file is gone: 102040 each time it is tried, never a stale
    // bitmap.
    PlatFontUseList(gone, 1);
    InitFontList();
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(DrawTextWithEdge(kA, 0xFFFFFF, 0xFFFFFFFF, 1, 0, 24, 24, 0, 1, 0, 0, 0, 0, t.node), 0);
        EXPECT_EQ(t.Bytes(), before);
        EXPECT_EQ(gGlyphSlots[0].bits, nullptr);
    }
    EXPECT_EQ(gCapturedErrors.codes, (std::vector<int>{102040, 102040}));
    EXPECT_EQ(gQuitRequested, 1);
}

TEST_F(TextDraw, ReleaseLeavesNoGlyphObjects)
{
    int before = PlatFontOpenCount();
    for (int s = 0; s < kFontSlotCount; s++) {
        SetCurrentFontSlot(s);
        int w, h;
        RasterizeGlyph(kA, 10 + s, 10, s & 1, 1, &w, &h);
    }
    gFontSlotTable.current = 0;
    EXPECT_EQ(PlatFontOpenCount(), before + kFontSlotCount);
    // The same style again makes nothing new.
    int w, h;
    EXPECT_EQ(PrepareGlyphSlot(10, 10, 0, 40, gGlyphBitmapSides[10]), 0);
    EXPECT_EQ(PrepareGlyphSlot(10, 11, 0, 40, gGlyphBitmapSides[10]), 1);
    RasterizeGlyph(kA, 10, 10, 0, 1, &w, &h);
    ReleaseGlyphSlotObjects();
    EXPECT_EQ(PlatFontOpenCount(), before);
    EXPECT_EQ(GlyphCacheCount(), 0);
    for (const GlyphSlot &g : gGlyphSlots) {
        EXPECT_EQ(g.bits, nullptr);
        EXPECT_EQ(g.keySize, -1);
    }
}

// Smooth glyphs blended over pixels of every alpha: each pixel follows the
// blend of its coverage alpha a over the pixel's alpha d, whatever its place
// in the row (widths 1 to 13 meet every run of whole and leftover pixels),
// with one colour and with a gradient across the row.
TEST_F(TextDraw, BlendingFollowsThePixelFormulaEverywhere)
{
    DetectCpuFeatures();  // the widest blocks where the processor has them
    auto trunc = [](int x, int n) { return x >= 0 ? x / n : -(-x / n); };
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    struct Case {
        int size, direction;
        uint32_t colour, second;
    };
    // Pixels of every alpha, and a transparent layer (a fresh message layer:
    // whole blocks of pixels without alpha).
    for (int transparent = 0; transparent < 2; transparent++)
        for (int size = 1; size <= 13; size++) {
            for (Case c : {Case{size, 0, 0xC86432, 0xFFFFFFFF}, Case{size, 3, 0x10F080, 0xF01008}}) {
                SCOPED_TRACE(std::to_string(size) + " direction " + std::to_string(c.direction) +
                             (transparent ? " transparent" : ""));
                // Blocks of random ink, some blank and some full.
                std::vector<uint8_t> ink(64 * 64);
                for (uint8_t &v : ink) {
                    uint32_t r = next();
                    v = (uint8_t)(r % 7 == 0 ? 0 : r % 7 == 1 ? 1 : (r >> 4) & 1);
                }
                FillGlyph(size, size, 1, [&](int x, int y) { return x < 64 && y < 64 && ink[y * 64 + x]; });
                TestLayer t(size + 3, size + 2);
                for (size_t i = 0; i < (size_t)t.layer->width * (size_t)t.layer->height * 4; i++) {
                    uint32_t r = next();
                    // Alphas of 0 and 255 often, the rest anywhere.
                    t.layer->ownPixels[i] = (uint8_t)(i % 4 == 3 && (transparent || r % 3 == 0)
                                                          ? (r & 8 && !transparent ? 255 : 0)
                                                          : r >> 3);
                }
                std::vector<uint8_t> want = t.Bytes();
                uint32_t corners[4];
                PrepareTextGradient(c.direction, 0, c.colour, c.second, corners);
                const int width = t.layer->width;
                for (int r = 0; r < size; r++) {
                    for (int col = 0; col < size; col++) {
                        int n = 0;
                        for (int y = 4 * r; y < 4 * r + 4; y++)
                            for (int x = 4 * col; x < 4 * col + 4; x++)
                                n += ink[y * 64 + x];
                        int a = (18 * n < 255 ? 18 * n : 255) + 1;
                        uint8_t *px = &want[((size_t)(r + 1) * width + col + 2) * 4];
                        int d = px[3], na = d + a - d * a / 256 - 1;
                        for (int ch = 0; ch < 3; ch++) {
                            auto at = [&](int k) { return (int)(corners[k] >> (8 * ch) & 0xFF); };
                            int left = at(0), right = at(1);
                            if (size > 1) {
                                left += trunc((at(2) - at(0)) * r, size - 1);
                                right += trunc((at(3) - at(1)) * r, size - 1);
                            }
                            int colour = size > 1 ? left + trunc((right - left) * col, size - 1) : left;
                            px[ch] = (uint8_t)(px[ch] + trunc((colour - px[ch]) * a, na + 1));
                        }
                        px[3] = (uint8_t)na;
                    }
                }
                DrawGlyphsSmooth(c.colour, c.second, c.direction, 0, size, size, 2, 1, 1, t.node);
                ASSERT_EQ(t.Bytes(), want);
            }
        }
}

// The coverage kept with a cached glyph belongs to one box size: drawing the
// character again at another row count, or after another character took the
// slot, gives the pixels of a fresh drawing, blended and replaced.
TEST_F(TextDraw, CachedCoverageFollowsTheBoxSize)
{
    struct Style {
        const char *ch;
        int size, secondSize, extraStyle;
    };
    const Style kStyles[] = {
        {kA, 24, 24, 1}, {kA, 24, 12, 1}, {kA, 24, 30, 0}, {"g", 24, 24, 1},
        {kA, 24, 24, 0}, {kA, 20, 24, 1}, {"g", 24, 9, 1},
    };
    auto draw = [](const Style &s) {
        TestLayer t(64, 64, 0x80402010);
        DrawTextWithEdge(s.ch, 0x30C0F0, 0xFFFFFFFF, 1, 0, s.size, s.secondSize, 0, 1, 2, 8, 8, s.extraStyle,
                         t.node);
        return t.Bytes();
    };
    std::vector<std::vector<uint8_t>> fresh;
    for (const Style &s : kStyles) {
        ClearGlyphCache();
        fresh.push_back(draw(s));
    }
    ClearGlyphCache();
    for (int round = 0; round < 2; round++) {
        for (size_t i = 0; i < sizeof kStyles / sizeof kStyles[0]; i++) {
            SCOPED_TRACE(std::to_string(round) + " " + std::to_string(i));
            EXPECT_EQ(draw(kStyles[i]), fresh[i]);
        }
    }
}

// Every allocation of a draw with empty caches can fail: the draw then says
// memory ran out, and a draw that reports nothing drew what a whole one draws.
TEST_F(TextDraw, EachAllocationFailureOfADrawIsReportedAsNoMemory)
{
    const char text[] = "\x82\xA0g";  // "あg"
    std::vector<uint8_t> whole;
    int wholeWidth = 0;
    std::unique_ptr<TestLayer> t;
    WalkAllocationFailures(
        [&] {
            ReleaseGlyphSlotObjects();
            ClearGlyphCache();
            t = std::make_unique<TestLayer>(96, 48);
        },
        [&] {
            gCapturedErrors = CapturedErrors{};
            gQuitRequested = 0;
            int w = DrawTextWithEdge(text, 0xFF8000, 0x0080FF, 5, 0, 24, 24, 0, 1, 2, 2, 2, 0, t->node);
            if (gCapturedErrors.codes.empty()) {
                if (whole.empty()) {
                    whole = t->Bytes();
                    wholeWidth = w;
                }
                EXPECT_EQ(t->Bytes(), whole);
                EXPECT_EQ(w, wholeWidth);
            }
            return 0;
        },
        [&](long, int) {
            if (!gCapturedErrors.codes.empty()) {
                EXPECT_EQ(gCapturedErrors.codes, std::vector<int>{kErrOutOfMemory});
            }
        });
}

}  // namespace text_draw_test
