// The image-process command: which routine the ids of an instruction select
// (watched through the routine table), its checks and errors, the filter
// frame on real layers, the text drawing, and the hooks of the card and the
// E-mote player.
#include "tests/unit/graphics/image_command_fixture.h"

#include "graphics/text/font_slots.h"
#include "graphics/ops/image_filters.h"
#include "graphics/ops/image_process_cmd.h"

namespace image_process_test {

// ---- the spy routine table -------------------------------------------------------------------

std::vector<std::string> gCalls;
// Filled by RecordErrorText with the text of each reported error, in the same order as the codes.
std::vector<std::string> gErrorTexts;

// A null node or a node without a name gives "-". This is how the expected strings mark an absent
// second or third layer.
std::string NodeName(ObjectNode *n) { return n && n->name ? n->name : "-"; }

// Builds one space-separated line of the name, the node names and the numbers. For example,
// Record("paste", {a, b}, {3, 4}) gives "paste a b 3 4".
void Record(const std::string &what, std::initializer_list<ObjectNode *> nodes,
            std::initializer_list<int64_t> v)
{
    std::string s = what;
    for (ObjectNode *n : nodes)
        s += " " + NodeName(n);
    for (int64_t x : v)
        s += " " + std::to_string(x);
    gCalls.push_back(s);
}

// Like every spy here, it records its arguments and returns 0, so the command goes on as after a
// successful routine. The cases show coordinates in hundredths: an 8 x 6 layer gives 700 and 500
// as its far corner.
int SpyResample(ObjectNode *a, ObjectNode *b, int64_t x1c, int64_t y1c, int64_t x2c, int64_t y2c,
                int64_t w100, int64_t h100, int n, int algorithm)
{
    Record("resample", {a, b}, {x1c, y1c, x2c, y2c, w100, h100, n, algorithm});
    return 0;
}
int SpyRotate(ObjectNode *a, ObjectNode *b, int64_t x1, int64_t y1, int64_t x2, int64_t y2, int32_t angle,
              int n, int algorithm)
{
    Record("rotate", {a, b}, {x1, y1, x2, y2, angle, n, algorithm});
    return 0;
}
// The last argument is dropped, so the expected strings for this routine carry one number fewer
// than those for rotate.
int SpyRotateAlt(ObjectNode *a, ObjectNode *b, int64_t x1, int64_t y1, int64_t x2, int64_t y2, int32_t angle,
                 int n, int)
{
    Record("rotate_alt", {a, b}, {x1, y1, x2, y2, angle, n});
    return 0;
}
// The effect number comes first in the record, so a single spy covers every filter the command
// selects.
int SpyFilter(int effect, ObjectNode *a, ObjectNode *b, int64_t x1, int64_t y1, int64_t x2, int64_t y2,
              int32_t p1, int32_t p2, int n, int mode)
{
    Record("filter " + std::to_string(effect), {a, b}, {x1, y1, x2, y2, p1, p2, n, mode});
    return 0;
}
int SpyPaste(ObjectNode *a, ObjectNode *b, int64_t x, int64_t y)
{
    Record("paste", {a, b}, {x, y});
    return 0;
}
int SpyBlend(ObjectNode *a, ObjectNode *b, int64_t x, int64_t y)
{
    Record("blend", {a, b}, {x, y});
    return 0;
}
int SpyMix(ObjectNode *a, ObjectNode *b, ObjectNode *c, int64_t x, int64_t y, int32_t ratio)
{
    Record("mix", {a, b, c}, {x, y, ratio});
    return 0;
}
int SpyMaskDifferences(ObjectNode *a, ObjectNode *b, int64_t x, int64_t y)
{
    Record("mask_differences", {a, b}, {x, y});
    return 0;
}
int SpyMaskEquals(ObjectNode *a, ObjectNode *b, int64_t x, int64_t y)
{
    Record("mask_equals", {a, b}, {x, y});
    return 0;
}
// The threshold is an int8_t, so p2=200 arrives as 200 - 256 = -56.
int SpyTrim(ObjectNode *a, ObjectNode *b, int n, uint8_t sides, int8_t threshold)
{
    Record("trim", {a, b}, {n, sides, threshold});
    return 0;
}
int SpyCanvas(ObjectNode *a, ObjectNode *b, int n, int32_t left, int32_t right, int32_t top, int32_t bottom)
{
    Record("canvas", {a, b}, {n, left, right, top, bottom});
    return 0;
}
int SpySwap(ObjectNode *a, ObjectNode *b, int mode)
{
    Record("swap", {a, b}, {mode});
    return 0;
}
// The call is forwarded to SetCurrentFontSlot, so the slot really changes and its result goes back
// to the command. The font_slot=8 error depends on this.
int SpyFontSlot(int64_t slot)
{
    Record("slot", {}, {slot});
    return SetCurrentFontSlot(slot);
}
// Draws nothing; the advance is 7 for one byte, 11 for two.
int SpyDrawText(const char *c, uint32_t colour, uint32_t, int, int, int, int, int, int, int edge, int64_t x,
                int64_t y, int, ObjectNode *node)
{
    // The colour is recorded in decimal, so 0x123456 appears as 1193046. The last number is the
    // slot that is current while drawing.
    Record(std::string("text ") + c, {node}, {(int64_t)colour, edge, x, y, gFontSlotTable.current});
    // A nonzero second byte means a double-byte character.
    return c[1] ? 11 : 7;
}

// Aggregate initialisation is positional, so this order must follow the field order of
// ImageProcessRoutines.
const ImageProcessRoutines kSpyRoutines = {
    SpyResample,        SpyRotate,     SpyRotateAlt, SpyFilter, SpyPaste, SpyBlend,    SpyMix,
    SpyMaskDifferences, SpyMaskEquals, SpyTrim,      SpyCanvas, SpySwap,  SpyFontSlot, SpyDrawText,
};

// Replaces the error dialog, so each error becomes a code in gSceneEvents and a text in
// gErrorTexts.
void RecordErrorText(int code, int, const char *text)
{
    gSceneEvents.codes.push_back(code);
    gErrorTexts.push_back(text ? text : "");
}

class ImageProcessTest : public ImageCommandTest {
protected:
    void SetUp() override
    {
        ImageCommandTest::SetUp();
        gCalls.clear();
        gErrorTexts.clear();
        gErrorDialogBackend.recordError = RecordErrorText;
        // Each test starts from font slot 0, because the command's end returns to slot 0 and the
        // expectations count on that.
        SetCurrentFontSlot(0);
    }
    void TearDown() override
    {
        // The real routine table is restored and the three hooks are cleared, so no spy outlives
        // the test that installed it.
        gImageProcessRoutines = kImageProcessRoutines;
        gPasteSpriteD3DHook = nullptr;
        gCaptureScreenToLayerHook = nullptr;
        gMoveEmoteBindingHook = nullptr;
        ImageCommandTest::TearDown();
    }
};

// ---- selection ---------------------------------------------------------------------------------

TEST_F(ImageProcessTest, TheFirstSelectorPresentRunsWithItsArguments)
{
    // Layer a is 8 x 6, so its default rectangle is 0,0 to 7,5 and shows up as 7 5 in the records.
    // Layer b serves as the second layer.
    MakeLayer("a", NoisePicture(8, 6, 1));
    MakeLayer("b", NoisePicture(4, 4, 2));
    gImageProcessRoutines = kSpyRoutines;
    struct {
        const char *line;
        std::vector<std::string> calls;
    } cases[] = {
        // Brightness comes first; the paste leaves its rectangle unclamped.
        {"brightness=1, paste=1, second=\"b\", x1=-5, x2=1000", {"filter 1 a b -5 0 1000 5 0 0 1 0"}},
        {"brightness=1, x1=-5, x2=1000, p1=200", {"filter 1 a - 0 0 7 5 200 0 0 0"}},
        {"invert=1, x1=3, y1=2, x2=1, y2=9", {"filter 28 a - 3 2 1 5 0 0 0 0"}},
        {"resample=1, width=3, height=2", {"resample a - 0 0 700 500 300 200 0 10"}},
        {"resample_20=1, width=3, height=2, x1_fine=50, width_fine=420",
         {"resample a - 50 0 700 500 420 200 0 21"}},
        {"resample_50=1, width=3, height=2, second=\"b\"", {"resample a b 0 0 700 500 300 200 1 51"}},
        {"rotate_10=2, p1=45", {"rotate a - 0 0 7 5 45 0 12"}},
        {"rotate_bilinear=1, p1=-90, second=\"b\"", {"rotate_alt a b 0 0 7 5 -90 1"}},
        {"fill_alpha=1, p1=7, p2=3", {"filter 24 a - 0 0 7 5 7 3 0 2"}},
        {"fill_argb=1, p1=-1", {"filter 24 a - 0 0 7 5 -1 0 0 3"}},
        {"wave=1, p1=5, p2=90", {"filter 23 a - 0 0 7 5 5 90 0 0"}},
        {"trim=1, p1=15, p2=200", {"trim a - 0 15 -56"}},
        {"canvas=1, x1=10, x2=11, y1=5, y2=6", {"canvas a - 0 10 11 5 6"}},
        {"canvas=1, x1=-3, y1=2", {"canvas a - 0 -3 7 2 5"}},  // right and bottom: the rectangle's defaults
        {"canvas=1, x2=4294967296", {"canvas a - 0 0 2147483647 0 5"}},
        {"mix=1, second=\"b\", third=\"c\", p1=300, x1=-2, y1=1", {"mix a b c -2 1 300"}},
        {"paste=1, second=\"b\", x1=100, y1=-100", {"paste a b 100 -100"}},
        {"mask_equals=1, second=\"b\"", {"mask_equals a b 0 0"}},
        {"copy_attributes=1, second=\"b\"", {"filter 8 a b 0 0 7 5 0 0 1 0"}},
        {"swap=1, second=\"b\"", {"swap a b 1"}},
        {"swap_2=1, second=\"b\"", {"swap a b 2"}},
        {"unused37=1, second=\"b\"", {}},
        // The font slot and the text let the selection go on; its end returns to slot 0.
        {"font_slot=3", {"slot 3", "slot 0"}},
        {"font_slot=2, paste=1, second=\"b\"", {"slot 2", "paste a b 0 0"}},
        {"font_slot=2, brightness=1", {"filter 1 a - 0 0 7 5 0 0 0 0"}},
        {"", {"slot 0"}},
    };
    // Each case starts with no recorded calls and slot 0, so the slot calls it records are its
    // own.
    for (auto &c : cases) {
        gCalls.clear();
        SetCurrentFontSlot(0);
        // Run returns the number of instructions it ran, so 1 means the single line was taken to
        // the end.
        ASSERT_EQ(Run(std::string("image_process name=\"a\"") + (c.line[0] ? ", " : "") + c.line + "\n"), 1)
            << c.line;
        // No case may report an error; the selections here are all valid.
        EXPECT_TRUE(gSceneEvents.codes.empty())
            << c.line << " " << ::testing::PrintToString(gSceneEvents.codes);
        EXPECT_EQ(gCalls, c.calls) << c.line;
        // Events are cleared after each case, so an error code is not carried into the next one.
        gSceneEvents = SceneEvents{};
    }
    // The layer named by a missing second, third or fourth path is made.
    EXPECT_NE(Layer("W0/c"), nullptr);
}

// W0/g is made with a nonzero third argument, and naming "g/" as the second layer is refused with
// 101291.
TEST_F(ImageProcessTest, ChecksAndTheirErrors)
{
    MakeLayer("a", NoisePicture(8, 6, 1));
    MakeLayer("b", NoisePicture(4, 4, 2));
    ASSERT_NE(CreateObjectByPath(gLayerRoot, "W0/g", 1, 1), nullptr);
    gImageProcessRoutines = kSpyRoutines;
    struct {
        const char *line;
        int code;
    } cases[] = {
        {"brightness=1, p1=257", 101000},
        {"brightness=1, p1=-1", 101000},
        {"flip=1, p1=2", 101000},
        {"trim=1, p1=16", 101000},
        {"color_balance=1, p1=16777216", 101000},
        {"resample=1, width=0, height=5", 101000},
        {"resample_40=1, width=8193, height=5", 101000},
        {"resample=1, width=5, height_fine=99", 101000},
        {"font_slot=8", 101000},
        {"rotate_10=1, x1=0", 101282},
        {"rotate_bilinear=1, y2=3", 101282},
        {"mosaic=1, x2=3", 101283},
        {"shuffle=1, y1=1", 101284},
        {"swap=1, second=\"b\", x1=0", 101281},
        {"paste=1", 101298},
        {"unused37=1", 101298},
        {"mask_differences=1", 101298},
        {"copy_attributes=1", 101296},
        {"copy=1", 101296},
        {"swap=1", 101297},
        {"swap_2=1", 101297},
        {"paste=1, second=\"g/\"", 101291},
    };
    // Events, texts, calls and the quit flag are cleared for each case, so each expectation sees
    // only that case's run.
    for (auto &c : cases) {
        gSceneEvents = SceneEvents{};
        gErrorTexts.clear();
        gCalls.clear();
        gQuitRequested = 0;
        Run(std::string("image_process name=\"a\", ") + c.line + "\n");
        EXPECT_EQ(gSceneEvents.codes, std::vector<int>{c.code}) << c.line;
        // No routine runs before an error, except for font_slot=8. That case reaches the slot
        // routine, which refuses the slot.
        EXPECT_TRUE(gCalls.empty() || gCalls == std::vector<std::string>{"slot 8"}) << c.line;
    }
    // The range error names p1 and its bounds 0 and 256.
    gErrorTexts.clear();
    // A second run of one failing case, so its text can be checked by itself.
    Run("image_process name=\"a\", brightness=1, p1=-1\n");
    ASSERT_EQ(gErrorTexts.size(), 1u);
    EXPECT_NE(gErrorTexts[0].find("p1"), std::string::npos) << gErrorTexts[0];
    EXPECT_NE(gErrorTexts[0].find("(0 "), std::string::npos) << gErrorTexts[0];
    EXPECT_NE(gErrorTexts[0].find(" 256"), std::string::npos) << gErrorTexts[0];
}

TEST_F(ImageProcessTest, LayersOfTheInstruction)
{
    gImageProcessRoutines = kSpyRoutines;
    MakeLayer("P.3", NoisePicture(5, 5, 3));
    // A number after the main path names "P.3".
    ASSERT_EQ(Run("image_process name=\"P\", number=3, invert=1\n"), 1);
    // The number turns "P" into "P.3". The layer is 5 x 5, so the default rectangle ends at 4 4.
    EXPECT_EQ(gCalls, std::vector<std::string>{"filter 28 P.3 - 0 0 4 4 0 0 0 0"});
    // A missing main layer: nothing happens and nothing is made.
    gCalls.clear();
    ASSERT_EQ(Run("image_process name=\"nothere\", paste=1, second=\"new\"\n"), 1);
    EXPECT_TRUE(gCalls.empty());
    EXPECT_EQ(Layer("W0/new"), nullptr);
    EXPECT_TRUE(gSceneEvents.codes.empty());
    // No main path at all: nothing.
    ASSERT_EQ(Run("image_process invert=1\n"), 1);
    EXPECT_TRUE(gCalls.empty());
    // A third layer without a second: an empty path, refused.
    EXPECT_EQ(Run("image_process name=\"P\", number=3, third=\"c\", mix=1\n"), 1);
    EXPECT_TRUE(gCalls.empty());
    EXPECT_EQ(Layer("W0/c"), nullptr);
    // A group as the main layer is composed first, so the operation sees
    // what it shows.
    ASSERT_NE(CreateBlankCg("W0/grp", 6, 4, 20), nullptr);
    ObjectNode *child = CreateObjectByPath(gLayerRoot, "W0/grp/kid", 0, 1);
    LayerObject *kid = AttachNewLayerObject(child);
    AttachCgPixels(kid, BufferOf(Picture32(6, 4, 0xFF336699)), 6, 4);
    // The real routines are put back here, because the copy must act on real pixels of the
    // composed group.
    gImageProcessRoutines = kImageProcessRoutines;
    // The trailing slash names the group itself. The copy holds the child's opaque colour, showing
    // that the group was composed before copying.
    ASSERT_EQ(Run("image_process name=\"grp/\", copy=1, second=\"snap\"\n"), 1);
    ASSERT_NE(Layer("W0/snap"), nullptr);
    EXPECT_EQ(LayerPicture(Layer("W0/snap")), Picture32(6, 4, 0xFF336699));
}

// ---- the filter frame ------------------------------------------------------------------------

TEST_F(ImageProcessTest, FiltersCropInPlaceOrFillASecondLayer)
{
    // An 800 x 600 layer without the alpha flag. The rectangle below spans 100..199 and 200..299
    // inclusive, so it is 100 x 100.
    Picture32 big = NoisePicture(800, 600, 4);
    MakeLayer("big", big, 0);
    // A filter on a rectangle: the layer becomes the processed rectangle.
    ASSERT_EQ(Run("image_process name=\"big\", invert=1, x1=100, y1=200, x2=199, y2=299\n"), 1);
    LayerObject *l = Layer("W0/big");
    ASSERT_EQ(l->width, 100);
    ASSERT_EQ(l->height, 100);
    // Invert flips the colour bits and keeps alpha, which is why the XOR mask is 0x00FFFFFF.
    EXPECT_EQ(LayerPicture(l).at(0, 0), big.at(100, 200) ^ 0x00FFFFFFu);
    EXPECT_EQ(LayerPicture(l).at(99, 99), big.at(199, 299) ^ 0x00FFFFFFu);
    // Threshold, fill and gradient keep the whole image.
    for (const char *op :
         {"threshold=1, p1=128", "fill_colour=1, p1=255", "alpha_gradient=1, p1=120, p2=150"}) {
        // The layer is made again on each pass, because the end of the previous pass destroys it.
        MakeLayer("whole", big, 0);
        ASSERT_EQ(
            Run(std::string("image_process name=\"whole\", ") + op + ", x1=100, y1=200, x2=199, y2=299\n"),
            1);
        LayerObject *w = Layer("W0/whole");
        EXPECT_EQ(w->width, 800) << op;
        EXPECT_EQ(w->height, 600) << op;
        Picture32 got = LayerPicture(w);
        // Pixel (99, 200) lies just left of the rectangle and (100, 300) just below it, so both
        // stay unchanged; corner (199, 299) lies inside it.
        EXPECT_EQ(got.at(99, 200), big.at(99, 200)) << op;
        EXPECT_EQ(got.at(100, 300), big.at(100, 300)) << op;
        EXPECT_NE(got.at(199, 299), big.at(199, 299)) << op;
        DestroyLayerNode(FindObjectByPath(gLayerRoot, "W0/whole", LookupObject));
    }
    // Without a rectangle the size stays; an empty rectangle changes nothing.
    MakeLayer("full", big, 0);
    ASSERT_EQ(Run("image_process name=\"full\", mirror=1\n"), 1);
    EXPECT_EQ(Layer("W0/full")->width, 800);
    // Mirroring moves column 799 to column 0.
    EXPECT_EQ(LayerPicture(Layer("W0/full")).at(0, 5), big.at(799, 5));
    uint8_t *own = Layer("W0/full")->ownPixels;
    // x1=300 with x2=299 is an empty rectangle. The buffer pointer stays the same, showing that
    // nothing was reallocated.
    ASSERT_EQ(Run("image_process name=\"full\", invert=1, x1=300, x2=299\n"), 1);
    EXPECT_EQ(Layer("W0/full")->ownPixels, own);
    EXPECT_TRUE(gSceneEvents.codes.empty());
}

TEST_F(ImageProcessTest, WithASecondLayerTheMainLayerStays)
{
    Picture32 src = NoisePicture(40, 30, 5);
    ObjectNode *a = MakeLayer("a", src, 0);
    // A position of 17 is set, so a copy of attributes can be told apart from a copy of pixels.
    Rec(a)->x = 17;
    // flag: the second layer's alpha flag when the main layer has none; with
    // one, every result has it.
    struct {
        const char *op;
        int w, h, flag;
    } cases[] = {
        {"invert=1", 10, 5, 0},
        {"fill_colour=1, p1=1", 40, 30, 0},
        {"fill_alpha=1, p1=128", 40, 30, 1},
        {"fill_argb=1, p1=-1", 40, 30, 1},
        {"alpha_gradient=1, p1=1, p2=2", 40, 30, 1},
        {"threshold=1, p1=9", 40, 30, 0},
        {"copy=1", 10, 5, 0},
    };
    // Each case runs once without and once with the alpha flag on the main layer. The expected
    // flag of the result is the case's flag ORed with the main layer's flag.
    for (uint8_t mainAlpha : {0, 1}) {
        Rec(a)->hasAlpha = mainAlpha;
        for (auto &c : cases) {
            SCOPED_TRACE(std::string(c.op) + " main alpha " + std::to_string(mainAlpha));
            // The rectangle 3..12 by 4..8 is 10 x 5; the cropping operations give that size, and
            // the others give the whole 40 x 30.
            ASSERT_EQ(Run(std::string("image_process name=\"a\", second=\"out\", x1=3, y1=4, x2=12, y2=8, ") +
                          c.op + "\n"),
                      1);
            LayerObject *out = Layer("W0/out");
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(out->width, c.w);
            EXPECT_EQ(out->height, c.h);
            EXPECT_EQ(out->hasAlpha, c.flag | mainAlpha);
            EXPECT_EQ(out->x, 0);  // no attributes without effect 8
            // With a second layer the main picture must stay as it was.
            EXPECT_EQ(LayerPicture(Rec(a)), src);
            // The output is destroyed after each case, so every case makes a fresh second layer.
            DestroyLayerNode(FindObjectByPath(gLayerRoot, "W0/out", LookupObject));
        }
    }
    Rec(a)->hasAlpha = 0;
    // copy_attributes runs effect 8, which brings over both the position 17 and the pixels.
    ASSERT_EQ(Run("image_process name=\"a\", second=\"out\", copy_attributes=1\n"), 1);
    EXPECT_EQ(Layer("W0/out")->x, 17);
    EXPECT_EQ(LayerPicture(Layer("W0/out")), src);
    // A second layer of the result's size takes it in its own buffer.
    uint8_t *own = Layer("W0/out")->ownPixels;
    // The result has the same size as the existing out layer, so it is written into out's own
    // buffer, as the unchanged pointer shows.
    ASSERT_EQ(Run("image_process name=\"a\", second=\"out\", invert=1\n"), 1);
    EXPECT_EQ(Layer("W0/out")->ownPixels, own);
    Picture32 inverted = src;
    for (uint32_t &v : inverted.px)
        v ^= 0x00FFFFFFu;
    EXPECT_EQ(LayerPicture(Layer("W0/out")), inverted);
    // The same layer named twice: a new image of the rectangle.
    ASSERT_EQ(Run("image_process name=\"a\", second=\"a\", invert=1, x2=9, y2=4\n"), 1);
    EXPECT_EQ(Rec(a)->width, 10);
    EXPECT_EQ(LayerPicture(Rec(a)).at(9, 4), inverted.at(9, 4));
}

// ---- text --------------------------------------------------------------------------------------

TEST_F(ImageProcessTest, TextIsDrawnCharacterByCharacter)
{
    MakeLayer("a", NoisePicture(64, 32, 6));
    // Only the drawing and slot routines are replaced; the rest of the table stays real.
    gImageProcessRoutines.drawText = SpyDrawText;
    gImageProcessRoutines.setFontSlot = SpyFontSlot;
    // Slot 3's colour is what each text call is expected to receive.
    gFontSlotTable.slots[3].colour = 0x123456;
    // "あA": the double-byte character is one call, the pen moves by its width.
    ASSERT_EQ(Run("image_process name=\"a\", font_slot=3, draw_text=1, text=\"\x82\xa0"
                  "A\", x1=5, y1=6, p1=2\n"),
              1);
    // The first character is drawn at x 5 and advances by 11, so the second is drawn at 16. The 2
    // comes from p1, and 3 is the current slot.
    std::vector<std::string> want = {"slot 3", "text \x82\xa0 a 1193046 2 5 6 3", "text A a 1193046 2 16 6 3",
                                     "slot 0"};
    EXPECT_EQ(gCalls, want);
    EXPECT_EQ(gFontSlotTable.current, 0);
    // Without a text: -1 and no report.
    gCalls.clear();
    // Run counts one instruction, and the invert line records no call, so the -1 ends the script
    // at the draw_text line.
    ASSERT_EQ(Run("image_process name=\"a\", draw_text=1\nimage_process name=\"a\", invert=1\n"), 1);
    EXPECT_TRUE(gSceneEvents.codes.empty());
    EXPECT_EQ(gCalls, std::vector<std::string>{});
}

// ---- hooks -----------------------------------------------------------------------------------

std::vector<std::string> gHookCalls;
// Each hook records the names of its two nodes and returns 0.
int SpriteHook(ObjectNode *a, ObjectNode *b)
{
    gHookCalls.push_back("sprite " + NodeName(a) + " " + NodeName(b));
    return 0;
}
int CaptureHook(ObjectNode *a, ObjectNode *b)
{
    gHookCalls.push_back("capture " + NodeName(a) + " " + NodeName(b));
    return 0;
}
int MoveEmoteHook(ObjectNode *from, ObjectNode *to)
{
    gHookCalls.push_back("emote " + NodeName(from) + " " + NodeName(to));
    return 0;
}

TEST_F(ImageProcessTest, CardAndEmoteHooks)
{
    MakeLayer("a", NoisePicture(8, 8, 7));
    MakeLayer("b", NoisePicture(8, 8, 8));
    gHookCalls.clear();
    // gRedrawAll is cleared, so the run can show whether a hook asked for a full redraw.
    gRedrawAll = 0;
    // The null hooks: nothing happens.
    ASSERT_EQ(Run("image_process name=\"a\", second=\"b\", sprite_paste=1\n"
                  "image_process name=\"a\", second=\"b\", screen_capture=1\n"),
              2);
    // With null hooks both instructions still count as run, but no redraw is requested.
    EXPECT_EQ(gRedrawAll, 0);
    gPasteSpriteD3DHook = SpriteHook;
    gCaptureScreenToLayerHook = CaptureHook;
    ASSERT_EQ(Run("image_process name=\"a\", second=\"b\", sprite_paste=1\n"
                  "image_process name=\"a\", second=\"b\", screen_capture=1\n"),
              2);
    EXPECT_EQ(gHookCalls, (std::vector<std::string>{"sprite a b", "capture a b"}));
    // Calling either hook requests a full redraw.
    EXPECT_EQ(gRedrawAll, 1);
    // A copy hands a bound player over; not between two names of one record.
    gHookCalls.clear();
    gMoveEmoteBindingHook = MoveEmoteHook;
    ASSERT_EQ(Run("image_process name=\"a\", second=\"b\", copy_attributes=1\n"), 1);
    EXPECT_TRUE(gHookCalls.empty());  // a has no player
    LayerObject *a = Layer("W0/a");
    // Kind 2 with a non-null player marks a bound player; the address of gHookCalls is used only
    // as a non-null value.
    a->textureKind = 2;
    a->textures.emotePlayer = (void *)&gHookCalls;
    ASSERT_EQ(Run("image_process name=\"a\", second=\"b\", copy=1\n"
                  "image_process name=\"a\", second=\"a\", copy_attributes=1\n"),
              2);
    // Only the copy from a to b hands the player over; naming a twice calls no hook.
    EXPECT_EQ(gHookCalls, std::vector<std::string>{"emote a b"});
    // Both fields are cleared, so the layer holds no player when the fixture tears down.
    a->textureKind = 0;
    a->textures.emotePlayer = nullptr;
}

}  // namespace image_process_test
