// The image-object commands: layers made, changed, deleted and queried by
// scripts built with the assembler, and the property operators driven
// through the decoded-argument record directly.
#include "tests/unit/graphics/image_command_fixture.h"

namespace image_object_test {

// This fixture adds nothing to ImageCommandTest. Run executes a script and returns how many of its
// lines ran, so each ASSERT on Run counts the script's lines.
class ImageObjectTest : public ImageCommandTest {};

// Red and Gradient produce the pixel values that AddBmp writes into a BMP file.
uint32_t Red(int, int) { return 0xFF0000u; }
// Gradient puts x * 16 in the red byte and y * 16 in the blue byte. For example, (3, 1) gives
// 0x300010.
uint32_t Gradient(int x, int y) { return (uint32_t)(x * 16) << 16 | (uint32_t)(y * 16); }

TEST_F(ImageObjectTest, LoadsAFileAndSetsItsProperties)
{
    AddBmp("pic.bmp", 4, 2, Gradient);
    ASSERT_EQ(Run("image_object name=\"pic\", order=5, file=\"pic.bmp\", x=10, y=-3, "
                  "opacity=128, blend=3, visible=0\n"),
              1);
    EXPECT_TRUE(gSceneEvents.codes.empty()) << ::testing::PrintToString(gSceneEvents.codes);
    ObjectNode *n = FindObjectByPath(gLayerRoot, "W0/pic", LookupObject);
    ASSERT_NE(n, nullptr);
    LayerObject *l = (LayerObject *)n->payload;
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(n->sortKey, 5);
    EXPECT_EQ(l->width, 4);
    EXPECT_EQ(l->height, 2);
    // A BMP has no alpha, so each loaded pixel gains an alpha byte of 0xFF over its stored colour.
    EXPECT_EQ(PixelAt(l, 3, 1), 0xFF000000u | Gradient(3, 1));
    EXPECT_EQ(l->x, 10);
    // The fine position is the position times 100, so 10 becomes 1000 and -3 becomes -300.
    EXPECT_EQ(l->xFine, 1000);
    EXPECT_EQ(l->y, -3);
    EXPECT_EQ(l->yFine, -300);
    EXPECT_EQ(l->opacity, 128);
    EXPECT_EQ(l->blendMode, 3);
    EXPECT_EQ(l->visible, 0);
    EXPECT_EQ(gRedrawAll, 1);
    // A count of 1 means one node holds this layer record.
    EXPECT_EQ(l->useCount, 1);
}

TEST_F(ImageObjectTest, QueriesReadTheProperties)
{
    AddBmp("pic.bmp", 7, 3, Red);
    // Each selector reads one property. The defaults show here: mask_threshold is 256, zoom_x is
    // 10000, and a query with no selector gives 0.
    struct {
        const char *select;
        int64_t want;
    } cases[] = {
        {"exists=1", 1},     {"visible=1", 1},
        {"opacity=1", 200},  {"mask_threshold=1", 256},
        {"x=1", -4},         {"y=1", 9},
        {"order=1", 2},      {"blend=1", 5},
        {"width=1", 7},      {"height=1", 3},
        {"zoom_x=1", 10000}, {"tag1=1", 11},
        {"tag2=1", 0},       {"texture_kind=1", 0},
        {"mask_edge=1", 0},  {"", 0},
    };
    ASSERT_EQ(Run("image_object name=\"pic\", order=2, file=\"pic.bmp\", x=-4, y=9, opacity=200, "
                  "blend=5, tag1=11\n"),
              1);
    for (auto &c : cases) {
        // The separating ", " is added only when a selector is present, so the empty case becomes
        // a query with no selector.
        std::string sel = c.select[0] ? std::string(c.select) + ", " : "";
        // Setting r to -99 first means a query that wrote nothing would show up as -99, not as a
        // stale value.
        ASSERT_EQ(Run("r = -99\nimage_object_query name=\"pic\", " + sel + "result=r\n"), 2) << c.select;
        EXPECT_EQ(R(), c.want) << c.select;
    }
    // A missing layer gives the empty value of the variable's type.
    ASSERT_EQ(Run("r = 5\ns = \"x\"\nimage_object_query name=\"none\", width=1, result=r\n"
                  "image_object_query name=\"none\", mask=1, result=s\n"),
              4);
    EXPECT_EQ(R(), 0);
    // A missing layer gives the empty string to the string variable s, which is read here through
    // GetStringVarElement(1001, 0).
    EXPECT_STREQ(GetStringVarElement(1001, 0), "");
    ASSERT_EQ(Run("image_object name=\"pic\", mask=\"m\", mask_number=4\n"
                  "image_object_query name=\"pic\", mask=1, result=s\n"),
              2);
    // The mask query joins the mask name and its number with a dot: "m" and 4 give "m.4".
    EXPECT_STREQ(GetStringVarElement(1001, 0), "m.4");
    EXPECT_TRUE(gSceneEvents.codes.empty()) << ::testing::PrintToString(gSceneEvents.codes);
}

// The expression 150 * 2 gives 300 only at run time, so it reaches the engine's decoder. The
// decoder reports 101000 and leaves the earlier opacity of 200 in place.
TEST_F(ImageObjectTest, OpacityAboveTheRangeIsRefusedByTheDecoder)
{
    // An expression: the assembler refuses a constant 300 before the engine sees it.
    ASSERT_EQ(Run("image_object name=\"p\", order=1, file=\"\", opacity=200\n"
                  "image_object name=\"p\", opacity=150 * 2\n"),
              2);
    EXPECT_EQ(gSceneEvents.codes, std::vector<int>{101000});
    EXPECT_EQ(Layer("W0/p")->opacity, 200);
}

TEST_F(ImageObjectTest, NumberedNameAndEmptyFile)
{
    // With no order given, number=3 is appended to the name as "bg.3" and also becomes the sort
    // key.
    ASSERT_EQ(Run("image_object name=\"bg\", number=3, file=\"\"\n"), 1);
    ObjectNode *n = FindObjectByPath(gLayerRoot, "W0/bg.3", LookupObject);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->sortKey, 3);
    LayerObject *l = (LayerObject *)n->payload;
    EXPECT_EQ(l->width, 1);
    EXPECT_EQ(l->height, 1);
    EXPECT_EQ(l->hasAlpha, 0);
    // An empty file name gives a 1 by 1 picture without alpha, holding 0x00808080.
    EXPECT_EQ(PixelAt(l, 0, 0), 0x00808080u);
}

TEST_F(ImageObjectTest, MissingLayerWithoutSourceFollowsTheOptionByte)
{
    // By default, naming a missing layer with no file or share reports 101230 and creates nothing.
    ASSERT_EQ(Run("image_object name=\"ghost\", x=4\n"), 1);
    EXPECT_EQ(gSceneEvents.codes, std::vector<int>{101230});
    EXPECT_EQ(Layer("W0/ghost"), nullptr);
    gSceneEvents = SceneEvents{};
    gQuitRequested = 0;
    // With option byte 0, the same command passes silently and the script goes on, so both lines
    // run and the second layer is made.
    gCommandOptions[SLOT_IMAGE_OBJECT] = 0;
    ASSERT_EQ(Run("image_object name=\"ghost\", x=4\nimage_object name=\"p\", order=1, file=\"\", x=1\n"), 2);
    EXPECT_TRUE(gSceneEvents.codes.empty());
    EXPECT_NE(Layer("W0/p"), nullptr);
    EXPECT_EQ(Layer("W0/ghost"), nullptr);
    // A file without a sort key.
    ASSERT_EQ(Run("image_object name=\"nokey\", file=\"\"\n"), 1);
    EXPECT_EQ(gSceneEvents.codes, std::vector<int>{100240});
    EXPECT_EQ(Layer("W0/nokey"), nullptr);
}

TEST_F(ImageObjectTest, SharedSourceMustExistAndEmptyShareMakesNoNode)
{
    // A share that names a missing layer reports 101250. An empty share, below, makes no node.
    ASSERT_EQ(Run("image_object name=\"copy\", order=1, share=\"nothing\"\n"), 1);
    EXPECT_EQ(gSceneEvents.codes, std::vector<int>{101250});
    EXPECT_EQ(FindObjectByPath(gLayerRoot, "W0/copy", LookupObject), nullptr);
    gSceneEvents = SceneEvents{};
    gQuitRequested = 0;
    ASSERT_EQ(Run("image_object name=\"copy\", order=1, share=\"\"\n"), 1);
    EXPECT_EQ(FindObjectByPath(gLayerRoot, "W0/copy", LookupObject), nullptr);
}

TEST_F(ImageObjectTest, ImageCanvasKeepsTheTopLeftOfTheLoadedImage)
{
    AddBmp("sq.bmp", 80, 80, Gradient);
    // The 80 by 80 image is placed in a 100 by 50 canvas. The top-left 80 by 50 of the image is
    // kept, and columns 80 to 99 are opaque black, 0xFF000000.
    ASSERT_EQ(Run("image_object name=\"c\", order=1, file=\"sq.bmp\", width=100, height=50\n"), 1);
    LayerObject *l = Layer("W0/c");
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(l->width, 100);
    ASSERT_EQ(l->height, 50);
    EXPECT_EQ(PixelAt(l, 79, 49), 0xFF000000u | Gradient(79, 49));
    EXPECT_EQ(PixelAt(l, 0, 0), 0xFF000000u | Gradient(0, 0));
    for (int x : {80, 90, 99})
        EXPECT_EQ(PixelAt(l, x, 10), 0xFF000000u) << x;
    gSceneEvents = SceneEvents{};
    // Sending a file with only a width to the existing layer reports 100243.
    ASSERT_EQ(Run("image_object name=\"c\", file=\"sq.bmp\", width=100\n"), 1);
    EXPECT_EQ(gSceneEvents.codes, std::vector<int>{100243});
}

TEST_F(ImageObjectTest, MaskImageCopiesBlueIntoAlpha)
{
    AddBmp("a.bmp", 3, 2, Red);
    // The mask's pixels hold only a blue byte, x * 40 + y * 100, which is at most 180. That value
    // becomes the alpha of "a": (2, 1) gives 180 and (1, 0) gives 40.
    AddBmp("m.bmp", 3, 2, [](int x, int y) { return (uint32_t)(x * 40 + y * 100); });
    AddBmp("small.bmp", 2, 2, Red);
    ASSERT_EQ(Run("image_object name=\"m\", order=1, file=\"m.bmp\"\n"
                  "image_object name=\"a\", order=2, file=\"a.bmp\", mask_image=\"m\"\n"),
              2);
    LayerObject *l = Layer("W0/a");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->hasAlpha, 1);
    EXPECT_EQ(PixelAt(l, 2, 1), 0xFF0000u | (uint32_t)(2 * 40 + 100) << 24);
    EXPECT_EQ(PixelAt(l, 1, 0), 0xFF0000u | (uint32_t)40 << 24);
    EXPECT_TRUE(gSceneEvents.boxes.empty());
    // Another size stops the run with the message.
    ASSERT_EQ(Run("image_object name=\"s\", order=3, file=\"small.bmp\", mask_image=\"m\"\n"), 1);
    ASSERT_EQ(gSceneEvents.boxes.size(), 1u);
    EXPECT_EQ(gSceneEvents.boxes[0], kMaskSizeMismatchText);
    EXPECT_EQ(gQuitRequested, 1);
}

TEST_F(ImageObjectTest, LayerWithoutPixelsIsNeverRead)
{
    // This node gets a layer record that has no pixels. Every query on it must give -1, and the
    // mask must not set its alpha.
    ObjectNode *n = CreateObjectByPath(gLayerRoot, "W0/bare", 0, 4);
    ASSERT_NE(AttachNewLayerObject(n), nullptr);
    AddBmp("m.bmp", 1, 1, Red);
    ASSERT_EQ(Run("image_object name=\"m\", order=1, file=\"m.bmp\"\n"
                  "image_object name=\"bare\", mask_image=\"m\"\n"
                  "image_object_query name=\"bare\", local_rgb=1, px=0, py=0, result=r\n"
                  "d = r\n"
                  "image_object_query name=\"bare\", alpha_box=1, px=1, py=0, result=r\n"
                  "s = str(r)\n"
                  "image_object_query name=\"bare\", window_rgb=0, px=0, py=0, result=r\n"),
              7);
    // The assignment d = r carries the -1 into the double variable read through
    // GetDoubleVarElement(1002, 0), and str(r) gives the string "-1".
    EXPECT_DOUBLE_EQ(GetDoubleVarElement(1002, 0), -1.0);
    EXPECT_STREQ(GetStringVarElement(1001, 0), "-1");
    EXPECT_EQ(R(), -1);
    EXPECT_EQ(((LayerObject *)n->payload)->hasAlpha, 0);
    EXPECT_EQ(GetPixelAtScreenPoint(n, 0, 0, 1), -1);
}

TEST_F(ImageObjectTest, PixelQueries)
{
    AddBmp("g.bmp", 5, 4, Gradient);
    // The group sits at (3, 2) and the child at (10, 5) inside it, so the child's top-left on
    // screen is (13, 7).
    ASSERT_EQ(Run("image_object name=\"grp/\", order=1, width=20, height=20, x=3, y=2\n"
                  "image_object name=\"grp/g\", order=1, file=\"g.bmp\", x=10, y=5\n"),
              2);
    ObjectNode *g = FindObjectByPath(gLayerRoot, "W0/grp/g", LookupObject);
    ASSERT_NE(g, nullptr);
    // The screen point (17, 10) is local pixel (4, 3). Mode 1 returns its RGB and mode 2 returns
    // its alpha, 0xFF.
    EXPECT_EQ(GetPixelAtScreenPoint(g, 13 + 4, 7 + 3, 1), (int32_t)Gradient(4, 3));
    EXPECT_EQ(GetPixelAtScreenPoint(g, 13 + 4, 7 + 3, 2), 0xFF);
    // The screen x of 18 is local x 5, one past the 5-wide image. The screen point (12, 7) lies
    // left of the child. Both give -1.
    EXPECT_EQ(GetPixelAtScreenPoint(g, 13 + 5, 7, 1), -1);
    EXPECT_EQ(GetPixelAtScreenPoint(g, 12, 7, 3), -1);
    struct {
        const char *args;
        int64_t want;
    } cases[] = {
        {"local_rgb=1, px=2, py=1", (int64_t)Gradient(2, 1)},
        {"local_rgb=1, px=5, py=1", -1},
        {"window_rgb=0, px=14, py=8", (int64_t)Gradient(1, 1)},
        {"window_alpha=0, px=14, py=8", 255},
        {"window_argb=0, px=14, py=8", (int64_t)(int32_t)(0xFF000000u | Gradient(1, 1))},
        {"window_rgb=0, px=64, py=8", -1},
        {"window_rgb=0, px=-1, py=8", -1},
        {"alpha_box=1, px=1, py=0", 0},
        {"alpha_box=1, px=2, py=0", 3},
        {"alpha_box=1, px=4, py=0", 4},
        {"alpha_box=1, px=5, py=0", 0},
        {"alpha_box=1, px=1, py=255", -1},
    };
    for (auto &c : cases) {
        ASSERT_EQ(Run(std::string("image_object_query name=\"grp/g\", ") + c.args + ", result=r\n"), 1)
            << c.args;
        EXPECT_EQ(R(), c.want) << c.args;
    }
    // Without a point: the window's last mouse position.
    gWindows[0]->mouseX = 14;
    gWindows[0]->mouseY = 8;
    ASSERT_EQ(Run("image_object_query name=\"grp/g\", window_rgb=0, result=r\n"), 1);
    EXPECT_EQ(R(), (int64_t)Gradient(1, 1));
    gWindows[0]->mouseX = 64;
    ASSERT_EQ(Run("image_object_query name=\"grp/g\", window_rgb=0, result=r\n"), 1);
    EXPECT_EQ(R(), -1);
    EXPECT_TRUE(gSceneEvents.codes.empty()) << ::testing::PrintToString(gSceneEvents.codes);
    // Giving px without py reports 101295.
    ASSERT_EQ(Run("image_object_query name=\"grp/g\", local_rgb=1, px=1, result=r\n"), 1);
    EXPECT_EQ(gSceneEvents.codes, std::vector<int>{101295});
}

TEST_F(ImageObjectTest, GroupChildrenAndTagSearch)
{
    // Positions count the children by descending sort key: k9 (9), k5 (5), sub (3), k1 (1).
    ASSERT_EQ(Run("image_object name=\"g/\", order=1, width=8, height=8\n"
                  "image_object name=\"g/k5\", order=5, file=\"\", tag1=1, tag2=7\n"
                  "image_object name=\"g/k9\", order=9, file=\"\", tag1=2, tag2=7\n"
                  "image_object name=\"g/k1\", order=1, file=\"\", tag1=1, tag2=8\n"
                  "image_object name=\"g/sub/\", order=3, width=2, height=2\n"),
              5);
    struct {
        const char *args;
        int64_t want;
    } numbers[] = {
        {"child_count=1", 4},
        {"child_is_group=1, position=3", 1},
        {"child_is_group=1, position=1", 0},
        {"tag_search=1, tag2=7", 1},
        {"tag_search=1, tag2=7, position=2", 2},
        {"tag_search=1, tag1=1", 2},
        {"tag_search=1, tag1=1, tag2=8", 4},
        {"tag_search=1, tag1=3", -1},
        {"tag_search=1, tag2=7, position=9", -1},
        {"tag_search=1", 0},
        {"tag_search=1, tag2=7, position=0", 1},
    };
    for (auto &c : numbers) {
        ASSERT_EQ(Run(std::string("image_object_query name=\"g/\", ") + c.args + ", result=r\n"), 1)
            << c.args;
        EXPECT_EQ(R(), c.want) << c.args;
    }
    ASSERT_EQ(Run("image_object_query name=\"g/\", child_name=1, position=1, result=s\n"), 1);
    EXPECT_STREQ(GetStringVarElement(1001, 0), "k9");
    ASSERT_EQ(Run("image_object_query name=\"g/\", child_name=1, position=4, result=s\n"), 1);
    EXPECT_STREQ(GetStringVarElement(1001, 0), "k1");
    EXPECT_TRUE(gSceneEvents.codes.empty()) << ::testing::PrintToString(gSceneEvents.codes);
}

TEST_F(ImageObjectTest, DeletingASharedLayerKeepsTheImageForTheOther)
{
    AddBmp("pic.bmp", 2, 2, Red);
    // share makes "b" point at the record of "a", so setting x through "b" moves the record that
    // both nodes show.
    ASSERT_EQ(Run("image_object name=\"a\", order=1, file=\"pic.bmp\"\n"
                  "image_object name=\"b\", order=2, share=\"a\"\n"
                  "image_object name=\"b\", x=12\n"),
              3);
    LayerObject *a = Layer("W0/a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Layer("W0/b"), a);
    EXPECT_EQ(a->useCount, 2);
    EXPECT_EQ(a->x, 12);
    // Deleting "a" removes its node but keeps the record for "b", and the use count drops from 2
    // to 1.
    ASSERT_EQ(Run("image_object_delete name=\"a\"\n"), 1);
    EXPECT_EQ(FindObjectByPath(gLayerRoot, "W0/a", LookupObject), nullptr);
    ASSERT_EQ(Layer("W0/b"), a);
    EXPECT_EQ(a->useCount, 1);
    EXPECT_EQ(PixelAt(a, 1, 1), 0xFFFF0000u);
    // The second delete of "b" names a missing layer. It still counts as a line that ran and
    // reports no code.
    ASSERT_EQ(Run("image_object_delete name=\"b\"\nimage_object_delete name=\"b\"\n"), 2);
    EXPECT_EQ(FindObjectByPath(gLayerRoot, "W0/b", LookupObject), nullptr);
    EXPECT_TRUE(gSceneEvents.codes.empty());
}

TEST_F(ImageObjectTest, DeletionClearsEveryReference)
{
    // gpu_request=1 makes node "a" the GPU draw request.
    ASSERT_EQ(Run("image_object name=\"a\", order=1, file=\"\", gpu_request=1\n"
                  "image_object name=\"b\", order=2, share=\"a\"\n"),
              2);
    ObjectNode *a = FindObjectByPath(gLayerRoot, "W0/a", LookupObject);
    ObjectNode *b = FindObjectByPath(gLayerRoot, "W0/b", LookupObject);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(gGpuDrawRequest, a);
    LayerObject *rec = (LayerObject *)a->payload;
    // Both sharing nodes are window roots.
    gWindows[1]->rootLayer = a;
    gWindows[2]->rootLayer = b;
    rec->shownByWindow = 1;
    gDragRegion = DragRegion{1, rec, a};
    // Deleting "a" clears every reference to its node: the draw request, window 1's root and the
    // drag region. Window 2 still roots at "b", and the shared record keeps its shownByWindow
    // flag.
    ASSERT_EQ(Run("image_object_delete name=\"a\"\n"), 1);
    EXPECT_EQ(gGpuDrawRequest, nullptr);
    EXPECT_EQ(gWindows[1]->rootLayer, nullptr);
    EXPECT_EQ(gWindows[2]->rootLayer, b);
    EXPECT_EQ(rec->shownByWindow, 1);
    EXPECT_EQ(gDragRegion.node, nullptr);
    ASSERT_EQ(Run("image_object_delete name=\"b\"\n"), 1);
    EXPECT_EQ(gWindows[2]->rootLayer, nullptr);
    // After "b" is deleted, no window's root may still point at it.
    for (int w = 0; w < kWindowCount; w++)
        EXPECT_NE(gWindows[w]->rootLayer, b) << w;
}

TEST_F(ImageObjectTest, DeletingAGroupTakesItsSubtree)
{
    ASSERT_EQ(Run("image_object name=\"g/\", order=1, width=4, height=4\n"
                  "image_object name=\"g/a\", order=1, file=\"\"\n"
                  "image_object name=\"g/in/\", order=2, width=2, height=2\n"
                  "image_object name=\"g/in/b\", order=1, file=\"\", gpu_request=1\n"
                  "image_object name=\"keep\", order=2, file=\"\"\n"),
              5);
    ObjectNode *b = FindObjectByPath(gLayerRoot, "W0/g/in/b", LookupObject);
    ASSERT_NE(b, nullptr);
    // A node deep in the group's subtree is made window 3's root, so deleting the group must clear
    // that root too.
    gWindows[3]->rootLayer = b;
    ASSERT_EQ(Run("image_object_delete name=\"g/\"\n"), 1);
    EXPECT_EQ(FindObjectByPath(gLayerRoot, "W0/g", LookupGroup), nullptr);
    EXPECT_NE(FindObjectByPath(gLayerRoot, "W0/keep", LookupObject), nullptr);
    EXPECT_EQ(gGpuDrawRequest, nullptr);
    EXPECT_EQ(gWindows[3]->rootLayer, nullptr);
    // After the group goes, only "keep" remains under W0.
    EXPECT_EQ(w0Node_->childCount, 1);
    // The window composes what is left.
    EXPECT_GE(RenderWindowAt(0), 0);
}

TEST_F(ImageObjectTest, GroupsAreMadeAndResized)
{
    // A group with no order has no sort key, so no node is made.
    ASSERT_EQ(Run("image_object name=\"g/\", width=6, height=5\n"), 1);
    EXPECT_EQ(FindObjectByPath(gLayerRoot, "W0/g", LookupGroup), nullptr);  // no sort key
    ASSERT_EQ(Run("image_object name=\"g/\", order=2, width=6, height=5\n"), 1);
    LayerObject *g = Layer("W0/g", LookupGroup);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->width, 6);
    EXPECT_EQ(g->height, 5);
    // Setting only the width keeps the height, and the buffer width follows the new width.
    ASSERT_EQ(Run("image_object name=\"g/\", width=9\n"), 1);
    EXPECT_EQ(g->width, 9);
    EXPECT_EQ(g->bufferWidth, 9);
    EXPECT_EQ(g->height, 5);
    // A refused size leaves the group as it was.
    ASSERT_EQ(Run("image_object name=\"g/\", width=8193\n"), 1);
    EXPECT_EQ(gSceneEvents.codes, std::vector<int>{100010});
    EXPECT_EQ(g->width, 9);
    EXPECT_EQ(g->bufferWidth, 9);
    EXPECT_EQ(LayerHasOwnImage(g), 1);
    gSceneEvents = SceneEvents{};
    // Truncated to 32 bits this width would be 5. It must be refused as too large.
    ASSERT_EQ(Run("image_object name=\"g/\", width=4294967301\n"), 1);  // 2^32 + 5
    EXPECT_EQ(gSceneEvents.codes, std::vector<int>{100010});
    EXPECT_EQ(g->width, 9);
    // No size: the children pass straight through; the buffer stays.
    ASSERT_EQ(Run("image_object name=\"g/\", width=0\n"), 1);
    EXPECT_EQ(g->width, 0);
    EXPECT_EQ(g->bufferWidth, 9);
    EXPECT_EQ(LayerHasOwnImage(g), 0);
    // A file on a group path.
    gSceneEvents = SceneEvents{};
    // Giving a file to a group path reports 101280.
    ASSERT_EQ(Run("image_object name=\"g/\", file=\"\"\n"), 1);
    EXPECT_EQ(gSceneEvents.codes, std::vector<int>{101280});
}

// ---- operators, through the decoded-argument record -------------------------------------

struct ArgSpec {
    // The id is the parameter id and also the index into gArgPosition. The op is one of the ARITH_
    // values.
    int id;
    int op;
    int64_t value;
};

// Fills gDecodedArgs with the name "w" and the given numeric arguments.
void FillArgs(const char *name, std::initializer_list<ArgSpec> args)
{
    // The positions are cleared so that ids from an earlier call cannot point at slots left over
    // from it.
    std::memset(gDecodedArgs.gArgPosition, 0, sizeof gDecodedArgs.gArgPosition);
    // Slot 0 stays unused. The name goes into slot 1 and the arguments into slots 2 and up. For
    // example, FillArgs("w", {{4, ARITH_SET, 5}}) sets gArgPosition[4] to 2 and a count of 2.
    int p = 1;
    if (!gDecodedArgs.gArgText[p])
        gDecodedArgs.gArgText[p] = (char *)std::calloc(1, kArgTextSize);
    std::snprintf(gDecodedArgs.gArgText[p], kArgTextSize, "%s", name);
    gDecodedArgs.gArgParamId[p] = 0;
    gDecodedArgs.gArgPosition[0] = (uint8_t)p++;
    for (const ArgSpec &a : args) {
        gDecodedArgs.gArgParamId[p] = a.id;
        gDecodedArgs.gArgAssignOp[p] = a.op;
        gDecodedArgs.gArgValue[p] = a.value;
        // The positions are stored as uint8_t, so ids and slots must stay below 256.
        gDecodedArgs.gArgPosition[a.id] = (uint8_t)p++;
    }
    // The count is the number of filled slots: the name plus each argument.
    gDecodedArgs.gArgCount = (uint8_t)(p - 1);
}

TEST_F(ImageObjectTest, PropertyOperatorsAndCouplings)
{
    ObjectNode *n = CreateObjectByPath(gLayerRoot, "W0/w", 0, 1);
    LayerObject *l = AttachNewLayerObject(n);
    ASSERT_NE(l, nullptr);
    struct {
        ArgSpec arg;
        int64_t start;
        int64_t LayerObject::*field;
        int64_t want;
        int64_t LayerObject::*other;
        int64_t otherWant;
    } cases[] = {
        {{4, ARITH_SET, 5}, 0, &LayerObject::x, 5, &LayerObject::xFine, 500},
        {{4, ARITH_ADD, 7}, 5, &LayerObject::x, 12, &LayerObject::xFine, 1200},
        {{28, ARITH_SET, 599}, 0, &LayerObject::xFine, 599, &LayerObject::x, 5},
        {{28, ARITH_SET, -599}, 0, &LayerObject::xFine, -599, &LayerObject::x, -5},
        {{5, ARITH_SET, 0x100000005LL}, 0, &LayerObject::y, 5, &LayerObject::yFine, 500},
        {{5, ARITH_SUB, 30000000}, 0, &LayerObject::y, -30000000, &LayerObject::yFine, -3000000000LL},
        {{29, ARITH_SET, -250}, 0, &LayerObject::yFine, -250, &LayerObject::y, -2},
        {{30, ARITH_MUL, 2}, 10000, &LayerObject::zoomX, 20000, &LayerObject::zoomY, 10000},
        {{56, ARITH_DIV, 0}, 9, &LayerObject::tag1, 9, &LayerObject::tag2, 0},
        {{57, ARITH_DIV, 2}, 9, &LayerObject::tag2, 4, &LayerObject::tag1, 0},
    };
    for (auto &c : cases) {
        // Every coupled field is reset for each case, so the other field shows only what this case
        // derived.
        l->x = l->y = l->xFine = l->yFine = l->tag1 = l->tag2 = 0;
        l->zoomX = l->zoomY = 10000;
        l->*c.field = c.start;
        FillArgs("w", {c.arg});
        ASSERT_EQ(ImageObjectFromArgs(), 0) << c.arg.id;
        EXPECT_EQ(l->*c.field, c.want) << c.arg.id;
        EXPECT_EQ(l->*c.other, c.otherWant) << c.arg.id;
    }
    struct {
        ArgSpec arg;
        int64_t start, want;
    } opacity[] = {
        {{3, ARITH_ADD, 100}, 200, 256}, {{3, ARITH_SUB, 300}, 200, 0}, {{3, ARITH_SET, 300}, 200, 300},
        {{3, ARITH_DIV, 0}, 200, 200},   {{3, ARITH_MUL, 2}, 200, 256},
    };
    for (auto &c : opacity) {
        l->opacity = (int16_t)c.start;
        FillArgs("w", {c.arg});
        ASSERT_EQ(ImageObjectFromArgs(), 0);
        EXPECT_EQ(l->opacity, c.want) << c.arg.op;
    }
    // The sort key never drops below 1, and re-sorts the node.
    FillArgs("w", {{6, ARITH_SUB, 50}});
    ASSERT_EQ(ImageObjectFromArgs(), 0);
    EXPECT_EQ(n->sortKey, 1);
    // Rotation works on the truncated angle.
    l->gpuRotation[1] = 12.75f;
    FillArgs("w", {{33, ARITH_ADD, 3}});
    ASSERT_EQ(ImageObjectFromArgs(), 0);
    EXPECT_FLOAT_EQ(l->gpuRotation[1], 15.0f);
    // Tags alone are no change.
    gRedrawAll = 0;
    // Setting only a tag leaves gRedrawAll at 0. Setting blend to 0x107 keeps the low byte, 7, and
    // requests a redraw.
    FillArgs("w", {{56, ARITH_SET, 4}});
    ASSERT_EQ(ImageObjectFromArgs(), 0);
    EXPECT_EQ(gRedrawAll, 0);
    FillArgs("w", {{54, ARITH_SET, 0x107}});
    ASSERT_EQ(ImageObjectFromArgs(), 0);
    EXPECT_EQ(l->blendMode, 7);
    EXPECT_EQ(gRedrawAll, 1);
}

TEST_F(ImageObjectTest, ReadBackRequestIsSetAndCleared)
{
    ObjectNode *n = CreateObjectByPath(gLayerRoot, "W0/w", 0, 1);
    ASSERT_NE(AttachNewLayerObject(n), nullptr);
    // Any nonzero value of id 26 makes this node the draw request, and 0 clears it.
    FillArgs("w", {{26, ARITH_SET, 1}});
    ASSERT_EQ(ImageObjectFromArgs(), 0);
    EXPECT_EQ(gGpuDrawRequest, n);
    FillArgs("w", {{26, ARITH_SET, 5}});
    ASSERT_EQ(ImageObjectFromArgs(), 0);
    EXPECT_EQ(gGpuDrawRequest, n);
    FillArgs("w", {{26, ARITH_SET, 0}});
    ASSERT_EQ(ImageObjectFromArgs(), 0);
    EXPECT_EQ(gGpuDrawRequest, nullptr);
}

// These count the calls to each fake hook. FakeTextures stores the texture size it was given in
// the anchor fields, so the test can see it.
int gTextureCalls, gFrameCalls, gReleaseCalls;
int FakeTextures(LayerObject *l, int tw, int th)
{
    gTextureCalls++;
    l->gpuAnchorX = tw;
    l->gpuAnchorY = th;
    return 0;
}
int FakeFrame(void)
{
    gFrameCalls++;
    return 0;
}
void FakeRelease(LayerObject *) { gReleaseCalls++; }

TEST_F(ImageObjectTest, CardHooksRunOnlyWhileTheCardDraws)
{
    ObjectNode *n = CreateObjectByPath(gLayerRoot, "W0/w", 0, 1);
    LayerObject *l = AttachNewLayerObject(n);
    ASSERT_NE(l, nullptr);
    gTextureCalls = gFrameCalls = gReleaseCalls = 0;
    int (*savedFrame)(void) = gRenderFrameD3DHook;
    gCreateLayerTexturesHook = FakeTextures;
    gRenderFrameD3DHook = FakeFrame;
    gReleaseLayerTexturesHook = FakeRelease;
    // While gGpuDrawing is 0, ids 25 and 27 call no hook and leave textureKind at 0.
    FillArgs("w", {{25, ARITH_SET, 1}, {27, ARITH_SET, 0}});
    ASSERT_EQ(ImageObjectFromArgs(), 0);
    EXPECT_EQ(gTextureCalls + gFrameCalls, 0);
    EXPECT_EQ(l->textureKind, 0);
    gGpuDrawing = 1;
    // While drawing, the texture hook and the frame hook each run once. Id 35 sets gpuAnchorX to 7
    // after the upload, and gpuAnchorY keeps the 256 that FakeTextures stored.
    FillArgs("w", {{25, ARITH_SET, 1}, {35, ARITH_SET, 7}, {27, ARITH_SET, 0}});
    ASSERT_EQ(ImageObjectFromArgs(), 0);
    gGpuDrawing = 0;
    EXPECT_EQ(gTextureCalls, 1);
    EXPECT_EQ(gFrameCalls, 1);
    EXPECT_EQ(l->textureKind, 1);
    EXPECT_EQ(l->gpuAnchorX, 7);  // the id overrides what the upload set
    EXPECT_EQ(l->gpuAnchorY, 256);
    // The textures go with the last node that holds the record.
    ObjectNode *m = CreateObjectByPath(gLayerRoot, "W0/m", 0, 2);
    // Node "m" now holds the same record, so destroying "n" releases nothing, and the textures go
    // only when "m" is destroyed.
    AttachPayloadRef(m, l);
    DestroyLayerNode(n);
    EXPECT_EQ(gReleaseCalls, 0);
    DestroyLayerNode(m);
    EXPECT_EQ(gReleaseCalls, 1);
    // The hooks are put back so that later tests do not call the fakes.
    gCreateLayerTexturesHook = nullptr;
    gRenderFrameD3DHook = savedFrame;
    gReleaseLayerTexturesHook = nullptr;
}

}  // namespace image_object_test
