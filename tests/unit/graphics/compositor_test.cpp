// The compositor against the reference compositor of layer_scene_fixture.h.
#include "tests/unit/graphics/layer_scene_fixture.h"

namespace compositor_test {

class CompositorTest : public LayerScene {
protected:
    // Composes window 0 and compares its whole picture with the reference.
    void ExpectMatchesReference(const char *what)
    {
        // ASSERT_EQ inside this void helper leaves only the helper on failure, so the calling test
        // carries on and its later checks still run.
        ASSERT_EQ(RenderWindow(gWindows[0]), 0) << what;
        // The reference is composed over the window node's full width and height, so the whole
        // picture is compared, not just the dirty part.
        std::vector<uint8_t> ref = RefComposeWindow(w0Node_, w0_->width, w0_->height);
        std::vector<uint8_t> got = Picture();
        // The sizes must match before the scan, because the loop indexes got with positions
        // bounded only by ref.size().
        ASSERT_EQ(got.size(), ref.size());
        // first ends at the index of the first differing byte, or at ref.size() when the pictures
        // are equal; pixels are 4 bytes in rows, so on a 48-wide window first = 200 is pixel 50,
        // reported as (2, 1) byte 0.
        size_t first = 0;
        while (first < ref.size() && got[first] == ref[first])
            first++;
        EXPECT_EQ(first, ref.size()) << what << ": first difference at pixel (" << (first / 4) % w0_->width
                                     << ", " << (first / 4) / w0_->width << ") byte " << first % 4;
    }

    // Covers the whole window at key 1, under the layers the tests add from key 2 up; its pixels
    // show unchanged where nothing is drawn over them.
    void Background() { AddImage("bg", 1, 0, 0, w0_->width, w0_->height, Noise(1, true)); }
};

// Every blend mode through every compositing kind without a mask: opaque and
// per-pixel alpha, full and partial opacity, layers cut at every edge.
TEST_F(CompositorTest, EveryBlendModeMatchesTheReference)
{
    // Each mode gets a fresh window, and FreeLayers at the loop's end drops the layers so they
    // never pile up across modes.
    for (int mode = 0; mode < BLEND_MODE_COUNT; mode++) {
        SCOPED_TRACE(mode);
        MakeWindow0(48, 40);
        Background();
        struct {
            const char *name;
            int64_t x, y;
            int w, h;
            int alpha, opacity;
        } layers[] = {
            {"a", -5, 7, 30, 20, 1, 256},
            {"b", 20, -3, 25, 25, 1, 150},
            {"c", 11, 10, 17, 9, 0, 256},
            {"d", 30, 21, 21, 30, 0, 100},
        };
        // Keys start at 2, above the background's 1, and the noise seed key * 7 + mode gives each
        // layer and mode its own image.
        int key = 2;
        // On the 48 x 40 window, a is cut on the left (x = -5), b at the top (y = -3), d on the
        // right and bottom (30 + 21 = 51 > 48, 21 + 30 = 51 > 40), and c lies inside.
        for (auto &c : layers) {
            LayerObject *l = AddImage(c.name, key, c.x, c.y, c.w, c.h, Noise(key * 7 + mode, false));
            key++;
            l->hasAlpha = (uint8_t)c.alpha;
            l->opacity = (int16_t)c.opacity;
            l->blendMode = (uint8_t)mode;
        }
        ExpectMatchesReference("blend mode");
        FreeLayers();
    }
}

// Masks: hard and soft edges, with and without source alpha, two modes.
TEST_F(CompositorTest, MaskedLayersMatchTheReference)
{
    struct {
        int threshold, edge, alpha, mode, opacity;
    } cases[] = {
        {128, 256, 0, BLEND_NORMAL, 256}, {128, 256, 0, BLEND_NORMAL, 180},   {200, 40, 1, BLEND_NORMAL, 256},
        {90, 0, 0, BLEND_MULTIPLY, 256},  {160, 256, 1, BLEND_MULTIPLY, 200}, {1, 256, 0, BLEND_OVERLAY, 256},
    };
    for (auto &c : cases) {
        // The trace is threshold * 1000 + edge, e.g. 128256; the first two cases share it and
        // differ only in opacity.
        SCOPED_TRACE(c.threshold * 1000 + c.edge);
        MakeWindow0(40, 32);
        Background();
        // The mask has the same 24 x 18 size as the layer it masks; a mask of another size stops
        // the compose. It is hidden, so it is never drawn itself.
        LayerObject *m = AddImage("msk", 2, 0, 0, 24, 18, Noise(9, false));
        m->visible = 0;
        LayerObject *l = AddImage("fg", 3, 9, 6, 24, 18, Noise(10, false));
        strcpy(l->maskPath, "msk");
        l->maskThreshold = (int16_t)c.threshold;
        l->maskEdge = (int16_t)c.edge;
        l->hasAlpha = (uint8_t)c.alpha;
        l->blendMode = (uint8_t)c.mode;
        l->opacity = (int16_t)c.opacity;
        MarkLayerDirty(Node("W0/fg"));
        ExpectMatchesReference("mask");
        FreeLayers();
    }
}

// The mask is 10 x 10 but the layer is 12 x 10, so RenderWindow returns -1 and reports exactly one
// event, 100310.
TEST_F(CompositorTest, MaskOfAnotherSizeStopsTheCompose)
{
    MakeWindow0(32, 24);
    Background();
    AddImage("msk", 2, 0, 0, 10, 10, Noise(3, true))->visible = 0;
    LayerObject *l = AddImage("fg", 3, 4, 4, 12, 10, Noise(4, true));
    strcpy(l->maskPath, "msk");
    l->maskThreshold = 100;
    EXPECT_EQ(RenderWindow(gWindows[0]), -1);
    ASSERT_EQ(gSceneEvents.codes.size(), 1u);
    EXPECT_EQ(gSceneEvents.codes[0], 100310);

    // Threshold 256 switches the mask off, whatever its size.
    gSceneEvents = SceneEvents{};
    // Clears the events and the quit flag the failed compose left behind, so the second compose
    // and the empty-events check are judged alone.
    gQuitRequested = 0;
    l->maskThreshold = 256;
    MarkLayerDirty(Node("W0/fg"));
    ExpectMatchesReference("mask off");
    EXPECT_TRUE(gSceneEvents.codes.empty());
}

// The mask path names no layer and the threshold is below 256, yet the layer is drawn as if
// unmasked and nothing is reported.
TEST_F(CompositorTest, MissingMaskLayerDrawsUnmasked)
{
    MakeWindow0(32, 24);
    Background();
    LayerObject *l = AddImage("fg", 3, 4, 4, 12, 10, Noise(4, false));
    strcpy(l->maskPath, "nothere");
    l->maskThreshold = 100;
    l->hasAlpha = 1;
    ExpectMatchesReference("missing mask");
    EXPECT_TRUE(gSceneEvents.codes.empty());
}

// Colour balance, then saturation, applied once per frame on the tone copy.
TEST_F(CompositorTest, ToneAdjustmentsMatchTheReference)
{
    MakeWindow0(40, 30);
    Background();
    LayerObject *a = AddImage("a", 2, 3, 2, 20, 15, Noise(5, false));
    a->colorBalance = 0xA06040;
    a->saturation = 200;
    a->hasAlpha = 1;
    LayerObject *b = AddImage("b", 3, 15, 12, 22, 16, Noise(6, true));
    b->saturation = 40;
    b->opacity = 200;
    LayerObject *c = AddImage("c", 4, 25, 0, 10, 10, Noise(7, true));
    c->colorBalance = 0x30F0FF;
    ExpectMatchesReference("tone");
    // With an adjustment set, the layer is drawn from its tone copy, so after the compose its
    // pixels pointer is that copy.
    EXPECT_EQ(a->pixels, a->toneCopy);

    // Composed again in the same frame: not adjusted twice.
    MarkLayerDirty(Node("W0/a"));
    // A second compose in the same frame must still match the reference, which it only does if the
    // tone copy is not adjusted again.
    ExpectMatchesReference("tone, second compose");
}

TEST_F(CompositorTest, ToneCopyIsRemadeAfterTheImageChanges)
{
    MakeWindow0(40, 30);
    Background();
    LayerObject *a = AddImage("a", 2, 3, 2, 8, 6, Noise(5, true));
    a->saturation = 220;
    ExpectMatchesReference("before");
    // A larger image in the same frame: the old copy must not be read.
    MarkLayerDirty(Node("W0/a"));
    // A 30 x 25 buffer filled in row order: pixel i takes the noise at (i % 30, i / 30).
    uint8_t *big = AllocPixelBuffer(nullptr, "a", 30, 25, 0);
    for (size_t i = 0; i < 30 * 25; i++) {
        uint32_t v = Noise(8, true)((int)i % 30, (int)i / 30);
        memcpy(big + i * 4, &v, 4);
    }
    AttachCgPixels(a, big, 30, 25);
    // Marked again after the new buffer is attached, so the larger area is redrawn and not just
    // the old 8 x 6 one.
    MarkLayerDirty(Node("W0/a"));
    ExpectMatchesReference("after resize");
    // Neutral again: the own image is drawn.
    a->saturation = 128;
    MarkLayerDirty(Node("W0/a"));
    ExpectMatchesReference("neutral");
    EXPECT_EQ(a->pixels, a->ownPixels);
}

// Layers large enough to be split over the workers, one of each job kind.
TEST_F(CompositorTest, OneToFourWorkersGiveIdenticalFrames)
{
    MakeWindow0(256, 160);
    Background();
    int modes[] = {BLEND_NORMAL, BLEND_ADD, BLEND_SCREEN, BLEND_SOFT_LIGHT, BLEND_DIFFERENCE};
    // Layer i sits at (i * 23 - 9, i * 17 - 5): i = 0 is cut at (-9, -5), and i = 4 at (83, 63)
    // ends at column 233 and row 155, inside 256 x 160.
    for (int i = 0; i < 5; i++) {
        LayerObject *l = AddImage(("l" + std::to_string(i)).c_str(), 2 + i, i * 23 - 9, i * 17 - 5, 151, 93,
                                  Noise(20 + i, false));
        l->blendMode = (uint8_t)modes[i];
        l->hasAlpha = (uint8_t)(i & 1);
        l->opacity = (int16_t)(i == 2 ? 256 : 170 + i);
    }
    // The mask's 151 x 93 size matches the masked layers, so the masked jobs compose rather than
    // stopping with the size error.
    AddImage("msk", 10, 0, 0, 151, 93, Noise(30, false))->visible = 0;
    for (int i = 0; i < 2; i++) {
        LayerObject *m = AddImage(i ? "m1" : "m0", 11 + i, 60 + i * 40, 40, 151, 93, Noise(31 + i, false));
        strcpy(m->maskPath, "msk");
        m->maskThreshold = 150;
        m->maskEdge = i ? 256 : 60;
        m->hasAlpha = (uint8_t)i;
        m->blendMode = i ? BLEND_OVERLAY : BLEND_NORMAL;
    }
    std::vector<uint8_t> first;
    for (int n = 1; n <= 4; n++) {
        SCOPED_TRACE(n);
        gComposeWorkerLimit = n;
        // The whole window is marked dirty on every pass, so each worker count recomposes every
        // pixel, not only what changed.
        MarkLayerWhollyDirty(w0_);
        ExpectMatchesReference("workers");
        // The single-worker picture is kept, and every later worker count must give identical
        // bytes, not just a match with the reference.
        if (n == 1)
            first = Picture();
        else
            EXPECT_EQ(Picture(), first);
    }
}

// A group of size 0 passes its children through; a sized group clips them.
TEST_F(CompositorTest, GroupsOfSizeZeroDrawTheirChildren)
{
    MakeWindow0(48, 36);
    Background();
    ObjectNode *g = CreateObjectByPath(gLayerRoot, "W0/g", 1, 5);
    // Width and height 0 make the group pass its children through, placed at the group's offset
    // (10, 5).
    LayerObject *gl = AttachNewLayerObject(g);
    gl->width = 0;
    gl->height = 0;
    gl->x = 10;
    gl->y = 5;
    AddImage("g/child", 1, 4, 3, 20, 12, Noise(30, false))->hasAlpha = 1;
    ObjectNode *s = CreateObjectByPath(gLayerRoot, "W0/s", 1, 6);
    LayerObject *sl = AttachNewLayerObject(s);
    // A 16 x 12 buffer gives this group a size, which clips its 30 x 20 child placed at (-3, 2).
    AttachCgPixels(sl, AllocPixelBuffer(nullptr, "s", 16, 12, 0), 16, 12);
    sl->x = 25;
    sl->y = 18;
    AddImage("s/child", 1, -3, 2, 30, 20, Noise(31, true));
    ExpectMatchesReference("groups");
    // The pass-through child really reached the picture.
    uint32_t px;
    // The child at (4, 3) inside the group at (10, 5) lands at window pixel (14, 8), byte offset
    // (8 * 48 + 14) * 4 = 1592; it must differ from the background there.
    memcpy(&px, w0_->pixels + ((size_t)(5 + 3) * 48 + 10 + 4) * 4, 4);
    uint32_t bgpx = Noise(1, true)(14, 8);
    EXPECT_NE(px, bgpx);
}

TEST_F(CompositorTest, LayersThatAreNotDrawn)
{
    MakeWindow0(32, 24);
    Background();
    // Opacity 0, a threshold-0 mask even though the path names no layer, textureKind 1, and
    // visible 0 are each expected to keep a layer out of the picture.
    AddImage("zero", 2, 0, 0, 32, 24, Noise(2, true))->opacity = 0;
    LayerObject *hidden = AddImage("masked", 3, 0, 0, 32, 24, Noise(3, true));
    strcpy(hidden->maskPath, "x");
    hidden->maskThreshold = 0;
    AddImage("card", 4, 0, 0, 32, 24, Noise(4, true))->textureKind = 1;
    AddImage("off", 5, 0, 0, 32, 24, Noise(5, true))->visible = 0;
    // A record that claims a size its buffer does not have is never read.
    LayerObject *liar = AddImage("liar", 6, 0, 0, 2, 2, Noise(6, true));
    // The buffer is 2 x 2 but the record claims 32 x 24; if it were read, the picture would differ
    // from the bare background checked below.
    liar->width = 32;
    liar->height = 24;
    ASSERT_EQ(RenderWindow(gWindows[0]), 0);
    // The expected picture is the background noise laid out row by row, 4 bytes per pixel, so any
    // drawn layer would change it.
    std::vector<uint8_t> bg((size_t)32 * 24 * 4);
    for (int i = 0; i < 32 * 24; i++) {
        uint32_t v = Noise(1, true)(i % 32, i / 32);
        memcpy(&bg[(size_t)i * 4], &v, 4);
    }
    EXPECT_EQ(Picture(), bg);
}

TEST_F(CompositorTest, NonCoveringTopLayerStillShowsWhatIsBelow)
{
    struct {
        int alpha, opacity, mode;
    } cases[] = {{1, 256, BLEND_NORMAL}, {0, 255, BLEND_NORMAL}, {0, 256, BLEND_MULTIPLY}};
    for (auto &c : cases) {
        MakeWindow0(24, 16);
        Background();
        LayerObject *top = AddImage("top", 2, 0, 0, 24, 16, Noise(2, false));
        top->hasAlpha = (uint8_t)c.alpha;
        top->opacity = (int16_t)c.opacity;
        top->blendMode = (uint8_t)c.mode;
        ExpectMatchesReference("no cover");
        FreeLayers();
    }
}

TEST_F(CompositorTest, HiddenRootOrNothingChangedDrawsNothing)
{
    MakeWindow0(16, 16);
    Background();
    // With the window root hidden and a quit requested, RenderWindow returns 1 and draws nothing;
    // the first pixel's three colour bytes stay zero.
    w0_->visible = 0;
    gQuitRequested = 1;
    EXPECT_EQ(RenderWindow(gWindows[0]), 1);
    gQuitRequested = 0;
    EXPECT_EQ(w0_->pixels[0] | w0_->pixels[1] | w0_->pixels[2], 0);
    w0_->visible = 1;
    // Visible again but with needsCompose cleared, the call returns 0 and still draws nothing,
    // although a background layer exists.
    w0_->needsCompose = 0;
    EXPECT_EQ(RenderWindow(gWindows[0]), 0);
    EXPECT_EQ(w0_->pixels[0] | w0_->pixels[1] | w0_->pixels[2], 0);
}

TEST_F(CompositorTest, GroupRecomposedIntoItsOwnImage)
{
    MakeWindow0(40, 30);
    // The group has its own 20 x 16 image; child a is cut on the left (x = -4), and b, at (6, 5)
    // and 20 x 20, is cut on the right and bottom.
    LayerObject *g = CreateBlankCg("W0/grp", 20, 16, 3);
    ASSERT_NE(g, nullptr);
    AddImage("grp/a", 1, -4, 2, 14, 10, Noise(40, true));
    LayerObject *b = AddImage("grp/b", 2, 6, 5, 20, 20, Noise(41, false));
    b->hasAlpha = 1;
    b->blendMode = BLEND_SCREEN;
    ObjectNode *gn = Node("W0/grp");
    MarkGroupLayerDirty(gn);
    ASSERT_EQ(RecomposeGroupLayer(gn), 0);
    // The reference buffer holds the 20 x 16 picture plus room beyond it that the memcmp below
    // never compares.
    std::vector<uint8_t> ref((size_t)20 * 16 * 4 + 20 * 4 + 4, 0);
    // The area's corners are inclusive, so {0, 0, 19, 15} spans all 20 x 16 pixels of the group.
    RefComposeChildren(gn, 0, 0, RefArea{0, 0, 19, 15}, ref.data(), 20);
    EXPECT_EQ(0, memcmp(g->pixels, ref.data(), (size_t)20 * 16 * 4));
}

TEST_F(CompositorTest, DirtyRectanglesAreClippedMergedAndReset)
{
    MakeWindow0(100, 80);
    ResetAllDirtyRects();
    // On the 100 x 80 window, right and bottom are inclusive and are clipped to 99 and 79, while
    // left 90 and top 70 stay.
    Rect64 r = {90, 70, 120, 95};
    EXPECT_EQ(MergeDirtyRect(w0Node_, &r), 0);
    EXPECT_EQ(w0_->dirtyRect, (Rect64{90, 70, 99, 79}));
    EXPECT_EQ(w0_->dirtyCount, 1);
    Rect64 r2 = {5, 6, 7, 8};
    // The second rectangle is merged into the first: the union is {5, 6, 99, 79} and the count
    // stays at 1.
    EXPECT_EQ(MergeDirtyRect(w0Node_, &r2), 0);
    EXPECT_EQ(w0_->dirtyRect, (Rect64{5, 6, 99, 79}));
    EXPECT_EQ(w0_->dirtyCount, 1);
    Rect64 out = {200, 200, 300, 300};
    // A rectangle wholly outside the window returns -1, and the rectangle passed in is overwritten
    // with the empty marker.
    EXPECT_EQ(MergeDirtyRect(w0Node_, &out), -1);
    EXPECT_EQ(out, kRect64EmptyMarker);
    // A reset clears the valid flag and needsCompose, keeps the count in dirtyCountPrev and resets
    // the bounds, but leaves the stored rectangle's values alone.
    ResetAllDirtyRects();
    EXPECT_EQ(w0_->dirtyRectValid, 0);
    EXPECT_EQ(w0_->needsCompose, 0);
    EXPECT_EQ(w0_->dirtyCountPrev, 1);
    EXPECT_EQ(w0_->boundsAccum, kRect64BoundsReset);
    EXPECT_EQ(w0_->dirtyRect, (Rect64{5, 6, 99, 79}));

    // A layer inside a group at an offset marks the window in its place.
    CreateBlankCg("W0/g", 50, 40, 2)->x = 30;
    // Creating the group marks the window too, so the reset here makes the check below see only
    // the image's mark.
    ResetAllDirtyRects();
    AddImage("g/i", 1, 4, 5, 10, 10, Noise(1, true));
    // The image at (4, 5), 10 x 10, in a group at x = 30 covers columns 34 to 43 and rows 5 to 14
    // of the window.
    EXPECT_EQ(w0_->dirtyRect, (Rect64{34, 5, 43, 14}));
}

TEST_F(CompositorTest, ClipLayerRectCutsEachSide)
{
    struct {
        int64_t lx, lw, ax, aw;
        int32_t srcX;
        int64_t dstX;
        int32_t width;
    } cases[] = {
        {10, 5, 0, 100, 0, 10, 5},     // inside
        {-3, 10, 0, 100, 3, 0, 7},     // left cut
        {95, 10, 0, 100, 0, 95, 5},    // right cut
        {-5, 200, 0, 100, 5, 0, 100},  // both
        {200, 5, 0, 100, 0, 0, 0},     // outside
        {-4294967296LL, 8192, 0, 100, 0, 0, 0},
    };
    for (auto &c : cases) {
        // Zero-initialised, so every field the cases do not set starts at 0.
        LayerClip k = {};
        k.layerX = c.lx;
        k.layerY = 0;
        k.layerWidth = (int32_t)c.lw;
        k.layerHeight = 1;
        k.areaX = c.ax;
        k.areaY = 0;
        k.areaWidth = (int32_t)c.aw;
        k.areaHeight = 1;
        ClipLayerRect(&k);
        EXPECT_EQ(k.width, c.width) << c.lx;
        // srcX and dstX are checked only when something remains, since for an empty result they
        // carry no meaning.
        if (c.width > 0) {
            EXPECT_EQ(k.srcX, c.srcX) << c.lx;
            EXPECT_EQ(k.dstX, c.dstX) << c.lx;
        }
    }
}

// A group moved inside another group: its children's old and new places
// reach the window's dirty rectangle, and the picture follows.
TEST_F(CompositorTest, MovedNestedGroupRedrawsItsChildren)
{
    MakeWindow0(60, 40);
    Background();
    ObjectNode *outer = CreateObjectByPath(gLayerRoot, "W0/o", 1, 5);
    LayerObject *ol = AttachNewLayerObject(outer);
    ol->width = 0;
    ol->height = 0;
    ObjectNode *inner = CreateObjectByPath(gLayerRoot, "W0/o/i", 1, 1);
    LayerObject *il = AttachNewLayerObject(inner);
    il->width = 0;
    il->height = 0;
    // Through two zero-size groups, both at (0, 0), the child covers columns 2 to 11 and rows 3 to
    // 10.
    AddImage("o/i/c", 1, 2, 3, 10, 8, Noise(50, true));
    ASSERT_EQ(RenderWindow(gWindows[0]), 0);
    ResetAllDirtyRects();

    // Marking before the move records the children's old place and marking after records the new
    // one; without both, one of the two areas would not be redrawn.
    MarkGroupLayerDirty(outer);
    ol->x = 30;
    ol->y = 20;
    MarkGroupLayerDirty(outer);
    // The new place is (32, 23) to (41, 30); its union with the old (2, 3) to (11, 10) is {2, 3,
    // 41, 30}.
    EXPECT_EQ(w0_->dirtyRect, (Rect64{2, 3, 41, 30}));
    ExpectMatchesReference("moved group");
}

TEST_F(CompositorTest, MissingImageFileGivesTheEmptyImage)
{
    // The node lives on the stack and never enters the tree; the layer is released by hand at the
    // end.
    ObjectNode node = {};
    LayerObject *l = AttachNewLayerObject(&node);
    AttachCgPixels(l, AllocPixelBuffer(nullptr, "t", 5, 5, 0), 5, 5);
    // Loading succeeds and replaces the 5 x 5 buffer with a 1 x 1 image whose single pixel is
    // 0x00808080.
    ASSERT_EQ(LoadImageIntoLayer(l, "", 1), 0);
    EXPECT_EQ(l->width, 1);
    EXPECT_EQ(l->height, 1);
    uint32_t px;
    memcpy(&px, l->pixels, 4);
    EXPECT_EQ(px, 0x00808080u);
    ReleaseLayerObject(l);
}

}  // namespace compositor_test
