// Layer records, image buffers, the property operators and the save image.
#include "tests/unit/graphics/layer_scene_fixture.h"

#include "base/bytes.h"

namespace layer_object_test {

class LayerObjectTest : public LayerScene {};

TEST_F(LayerObjectTest, NewLayerHasItsDefaults)
{
    ObjectNode node = {};
    // The new record is stored in the node's payload.
    ASSERT_EQ(CreateLayerObject(&node), 0);
    LayerObject *l = (LayerObject *)node.payload;
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->visible, 1);
    EXPECT_EQ(l->opacity, 256);
    EXPECT_EQ(l->width, 1);
    EXPECT_EQ(l->height, 1);
    EXPECT_EQ(l->pixels, nullptr);
    EXPECT_EQ(l->maskThreshold, 256);
    EXPECT_EQ(l->blendMode, 0);
    EXPECT_EQ(l->zoomX, 10000);
    EXPECT_EQ(l->zoomY, 10000);
    EXPECT_EQ(l->saturation, 128);
    EXPECT_EQ(l->colorBalance, 0x808080u);
    EXPECT_EQ(l->useCount, 1);
    ASSERT_NE(l->maskPath, nullptr);
    EXPECT_STREQ(l->maskPath, "");
    EXPECT_STREQ(l->refPath, "");
    EXPECT_EQ(LayerHasImage(l), 0);
    // Returns 1 when the last use is dropped; the shared-record test shows 0 while another use
    // remains.
    EXPECT_EQ(ReleaseLayerObject(l), 1);
}

TEST_F(LayerObjectTest, BufferSizesAreCheckedOnEachSide)
{
    // Each side may be at most 8192 and 0x0 is allowed; negatives and 65536x65536 are refused.
    struct {
        int w, h;
        bool ok;
    } cases[] = {
        {8192, 1, true},  {1, 8192, true}, {0, 0, true},   {8193, 1, false},
        {1, 8193, false}, {-1, 1, false},  {1, -1, false}, {65536, 65536, false},
    };
    for (auto &c : cases) {
        gSceneEvents = SceneEvents{};
        uint8_t old[4] = {1, 2, 3, 4};
        uint8_t *b = AllocPixelBuffer(nullptr, "t", c.w, c.h, 0);
        EXPECT_EQ(b != nullptr, c.ok) << c.w << "x" << c.h;
        if (c.ok) {
            EXPECT_TRUE(gSceneEvents.codes.empty());
        } else {
            // A refusal records exactly one error code and one message box.
            ASSERT_EQ(gSceneEvents.codes.size(), 1u) << c.w << "x" << c.h;
            EXPECT_EQ(gSceneEvents.codes[0], 100010);
            EXPECT_EQ(gSceneEvents.boxes.size(), 1u);
            EXPECT_EQ(old[0], 1);
        }
        // b is null after a refusal, and free does nothing with null.
        free(b);
    }
}

TEST_F(LayerObjectTest, ResizedBufferHasItsSpareRowAndPixelZeroed)
{
    uint8_t *b = AllocPixelBuffer(nullptr, "t", 4, 4, 0);
    // 4x4 pixels take 64 bytes, then a spare row of 16 and a spare pixel of 4: 84 bytes, all zero
    // on a new buffer.
    size_t all = (size_t)4 * 4 * 4 + 4 * 4 + 4;
    for (size_t i = 0; i < all; i++)
        EXPECT_EQ(b[i], 0) << i;
    memset(b, 0xEE, all);
    // Shrunk to 3x2, the first 24 image bytes are kept and bytes 24..39, the new spare row and
    // pixel, are zeroed again.
    b = AllocPixelBuffer(b, "t", 3, 2, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b[0], 0xEE);  // the image part is kept
    for (size_t i = 3 * 4 * 2; i < (size_t)3 * 4 * 2 + 3 * 4 + 4; i++)
        EXPECT_EQ(b[i], 0) << i;
    free(b);
}

TEST_F(LayerObjectTest, ArithmeticOperators)
{
    const int64_t kMin = INT64_MIN, kMax = INT64_MAX;
    // As the cases show, op 0 sets, 1 adds, 2 subtracts, 3 multiplies, 4 divides toward zero (-7 /
    // 2 is -3; dividing by 0 keeps the value) and 9 keeps the value. The plain form wraps on
    // overflow (kMax * 2 gives -2, kMax + 1 gives kMin), while the clamped and minimum forms
    // saturate at their upper side.
    struct {
        int op;
        int64_t cur, operand, plain, clamped, atLeast;
    } cases[] = {
        // op, current, operand, ApplyArithOp, Clamped 0..256, Min 1
        {0, 200, 300, 300, 300, 300},   {1, 200, 100, 300, 256, 300},
        {2, 200, 300, -100, 0, 1},      {3, 100, 3, 300, 256, 300},
        {4, 200, 0, 200, 200, 200},     {4, -7, 2, -3, 0, 1},
        {4, 900, 3, 300, 256, 300},     {9, 5, 6, 5, 5, 5},
        {4, kMin, -1, kMin, 256, kMax}, {3, kMax, 2, -2, 256, kMax},
        {1, kMax, 1, kMin, 256, kMax},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.op << " " << c.cur << " " << c.operand);
        EXPECT_EQ(ApplyArithOp(c.op, c.cur, c.operand), c.plain);
        EXPECT_EQ(ApplyArithOpClamped(c.op, c.cur, c.operand, 0, 256), c.clamped);
        EXPECT_EQ(ApplyArithOpMin(c.op, c.cur, c.operand, 1), c.atLeast);
    }
}

TEST_F(LayerObjectTest, ColourKeyOnlyWhereAlphaIsZero)
{
    ObjectNode node = {};
    LayerObject *l = AttachNewLayerObject(&node);
    uint8_t *b = AllocPixelBuffer(nullptr, "t", 3, 1, 0);
    // One pixel with alpha 0, one with alpha 1 and one opaque black; only the first may change.
    uint32_t px[3] = {0x00123456u, 0x01123456u, 0xFF000000u};
    memcpy(b, px, 12);
    AttachCgPixels(l, b, 3, 1);
    l->hasAlpha = 0;  // the fill runs whatever hasAlpha says
    FillTransparentPixels(l);
    memcpy(px, l->pixels, 12);
    // The alpha-0 pixel takes the grey 0x808080 and keeps alpha 0.
    EXPECT_EQ(px[0], 0x00808080u);
    EXPECT_EQ(px[1], 0x01123456u);
    EXPECT_EQ(px[2], 0xFF000000u);

    // The one-pixel image is that same key colour, with hasAlpha 0 and no tone copy.
    ASSERT_EQ(MakeOnePixelCg(l), 0);
    EXPECT_EQ(l->width, 1);
    EXPECT_EQ(l->hasAlpha, 0);
    uint32_t one;
    memcpy(&one, l->pixels, 4);
    EXPECT_EQ(one, 0x00808080u);
    EXPECT_EQ(l->toneCopy, nullptr);
    ReleaseLayerObject(l);
}

TEST_F(LayerObjectTest, SharedRecordSurvivesOneRelease)
{
    ObjectNode a = {}, b = {};
    LayerObject *l = AttachNewLayerObject(&a);
    AttachCgPixels(l, AllocPixelBuffer(nullptr, "t", 2, 2, 0), 2, 2);
    l->pixels[0] = 77;
    // A second node now points at the same record, raising its use count.
    AttachPayloadRef(&b, l);
    EXPECT_EQ(l->useCount, 2);
    EXPECT_EQ(b.payload, l);
    // The first release only drops the count; the pixels stay.
    EXPECT_EQ(ReleaseLayerObject(l), 0);
    EXPECT_EQ(l->useCount, 1);
    EXPECT_EQ(l->pixels[0], 77);
    EXPECT_EQ(ReleaseLayerObject(l), 1);
}

TEST_F(LayerObjectTest, SwapExchangesNamesAndTheModesFields)
{
    // mode: which of the layers' own fields follow the swap.
    const struct {
        int mode;
        bool positions, looks;
    } cases[] = {{0, false, false}, {1, true, false}, {2, true, true}, {3, false, false}};
    for (const auto &c : cases) {
        // calloc gives a zeroed root for the two children.
        ObjectNode *root = (ObjectNode *)calloc(1, sizeof(ObjectNode));
        ObjectNode *a = CreateObjectByPath(root, "a", 0, 1);
        ObjectNode *b = CreateObjectByPath(root, "b", 0, 2);
        ASSERT_TRUE(a && b);
        // Records on the stack, attached to the nodes by hand.
        LayerObject la = {}, lb = {};
        la.x = 1, la.y = 2, la.visible = 1, la.opacity = 10, la.maskThreshold = 20, la.maskEdge = 30;
        la.blendMode = 4;
        lb.x = 5, lb.y = 6, lb.visible = 0, lb.opacity = 50, lb.maskThreshold = 60, lb.maskEdge = 70;
        lb.blendMode = 8;
        a->payload = &la;
        b->payload = &lb;
        EXPECT_EQ(SwapObjectNodes(a, b, c.mode), 0);
        EXPECT_EQ(FindObjectByPath(root, "a", LookupObject), b) << c.mode;
        EXPECT_EQ(FindObjectByPath(root, "b", LookupObject), a) << c.mode;
        // Nodes change names and places, so b now has a's sort key, while each node keeps its own
        // payload and both records are wholly dirty in every mode.
        EXPECT_EQ(b->sortKey, 1) << c.mode;
        EXPECT_EQ(a->payload, &la) << c.mode;
        EXPECT_EQ(la.wholeDirty, 1) << c.mode;
        EXPECT_EQ(lb.wholeDirty, 1) << c.mode;
        // Positions are exchanged in modes 1 and 2; visibility, opacity, mask and blend only in
        // mode 2.
        EXPECT_EQ(la.x, c.positions ? 5 : 1) << c.mode;
        EXPECT_EQ(lb.y, c.positions ? 2 : 6) << c.mode;
        EXPECT_EQ(la.visible, c.looks ? 0 : 1) << c.mode;
        EXPECT_EQ(la.opacity, c.looks ? 50 : 10) << c.mode;
        EXPECT_EQ(lb.maskThreshold, c.looks ? 20 : 60) << c.mode;
        EXPECT_EQ(la.maskEdge, c.looks ? 70 : 30) << c.mode;
        EXPECT_EQ(lb.blendMode, c.looks ? 4 : 8) << c.mode;
        for (ObjectNode *n : {a, b, root})
            FreeObjectNode(n);
    }
}

TEST_F(LayerObjectTest, BlankGroupIsClearedAndWhollyDirty)
{
    MakeWindow0(64, 48);
    // Cleared first, so the rectangles checked below come from CreateBlankCg alone.
    ResetAllDirtyRects();
    LayerObject *g = CreateBlankCg("W0/g", 30, 20, 5);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(Node("W0/g")->kind, 1);
    EXPECT_EQ(g->wholeDirty, 1);
    // Dirty rectangles are inclusive: 30x20 covers (0, 0) to (29, 19), and window 0 gets the same.
    EXPECT_EQ(g->dirtyRect, (Rect64{0, 0, 29, 19}));
    for (size_t i = 0; i < (size_t)30 * 20 * 4; i++)
        ASSERT_EQ(g->pixels[i], 0);
    EXPECT_EQ(w0_->dirtyRect, (Rect64{0, 0, 29, 19}));
    // 8193 wide is refused, adding the buffer-size error code.
    EXPECT_EQ(CreateBlankCg("W0/h", 8193, 2, 6), nullptr);
    EXPECT_EQ(gSceneEvents.codes.back(), 100010);
}

TEST_F(LayerObjectTest, SaveImageHasFixedSizeAndPlaces)
{
    ObjectNode node = {};
    LayerObject *l = AttachNewLayerObject(&node);
    l->width = 321;
    l->height = -7;
    // A place beyond 32 bits proves the saved field keeps all 64.
    l->x = -12345678901LL;
    l->opacity = 200;
    l->blendMode = 9;
    l->zoomY = 777;
    l->gpuFade = 55;
    ByteWriter w;
    w.WriteU8(0xAA);  // the image need not start at 0
    WriteLayerSaveImage(l, &w);
    // The image has one fixed size whatever the fields hold.
    ASSERT_EQ(w.Size(), 1u + kLayerSaveImageSize);
    // Width and height sit at bytes 136 and 140 as little-endian 32-bit values; the negative
    // height is kept as it is.
    EXPECT_EQ((int32_t)LoadU32LE(w.Data() + 1 + 136), 321);
    EXPECT_EQ((int32_t)LoadU32LE(w.Data() + 1 + 140), -7);

    // Each reader starts at the image's first byte: one takes only the size, the other the
    // remaining fields.
    ByteReader r(w.Data() + 1, kLayerSaveImageSize);
    int32_t width = 0, height = 0;
    ASSERT_EQ(ReadLayerSaveImage(&r, &width, &height), 0);
    EXPECT_EQ(width, 321);
    EXPECT_EQ(height, -7);
    ByteReader r2(w.Data() + 1, kLayerSaveImageSize);
    LayerObject back = {};
    ASSERT_EQ(ReadLayerSaveFields(&r2, &back), 0);
    EXPECT_EQ(back.x, l->x);
    EXPECT_EQ(back.opacity, 200);
    EXPECT_EQ(back.blendMode, 9);
    EXPECT_EQ(back.zoomY, 777);
    EXPECT_EQ(back.gpuFade, 55);
    // 100 bytes are too few, so the size read fails with -1.
    ByteReader shortR(w.Data(), 100);
    EXPECT_EQ(ReadLayerSaveImage(&shortR, &width, &height), -1);
    ReleaseLayerObject(l);
}

TEST_F(LayerObjectTest, CanvasWidensWithOpaqueBlackAndCuts)
{
    ObjectNode node = {};
    LayerObject *l = AttachNewLayerObject(&node);
    uint8_t *b = AllocPixelBuffer(nullptr, "t", 80, 80, 0);
    for (int i = 0; i < 80 * 80; i++) {
        // Alpha 0x11 and the pixel's index: (3, 2) holds 0x11000000 | 163.
        uint32_t v = 0x11000000u | (uint32_t)i;
        memcpy(b + (size_t)i * 4, &v, 4);
    }
    AttachCgPixels(l, b, 80, 80);
    // Wider and shorter: each of the 50 rows kept keeps its 80 old pixels, columns 80..99 become
    // opaque black and old rows 50..79 are cut.
    ASSERT_EQ(ApplyImageCanvas(l, 100, 50), 0);
    EXPECT_EQ(l->width, 100);
    EXPECT_EQ(l->height, 50);
    EXPECT_EQ(l->pixels, l->ownPixels);
    for (int y = 0; y < 50; y++)
        for (int x = 0; x < 100; x++) {
            uint32_t v;
            memcpy(&v, l->pixels + ((size_t)y * 100 + x) * 4, 4);
            uint32_t want = x < 80 ? 0x11000000u | (uint32_t)(y * 80 + x) : 0xFF000000u;
            ASSERT_EQ(v, want) << x << "," << y;
        }
    // Too wide is refused and the size stays 100x50.
    EXPECT_EQ(ApplyImageCanvas(l, 8193, 5), -1);
    EXPECT_EQ(l->width, 100);
    ReleaseLayerObject(l);
}

}  // namespace layer_object_test
