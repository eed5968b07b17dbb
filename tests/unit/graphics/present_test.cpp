// Presentation through the headless backend: the frame step's present and
// paint, the 1:1 copy of the changed area, the scalers and the black window.
#include "tests/unit/graphics/layer_scene_fixture.h"

#include "core/cpu_features.h"
#include "core/shared_settings.h"

namespace present_test {

// ---- Reference scalers, written out from their formulas -----------------------------

struct RefAxis {
    // index holds the source pixel for each destination pixel. weight holds the fraction toward
    // the next pixel, from 0 to 255.
    std::vector<int64_t> index;  // source index per destination index
    std::vector<int> weight;
};

int RefContrast(int i)
{
    // This stretches around 128 by 1.25 and clamps. For example, 26 gives 0.5, which is 0, and 27
    // gives 1.75, which is 1. 230 gives 255.5, which is 255, and 229 gives 254.25, which is 254.
    int v = (int)(1.25 * (i - 128) + 128);
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// Whole-picture bilinear: n source pixels onto m destination pixels.
RefAxis RefBilinearAxis(int n, int m, bool contrast)
{
    RefAxis a;
    // Positions are fixed point with 8 fraction bits, and the first and last pixels line up. For
    // 40 onto 100: destination 99 gives 3900*256*99/9900 = 9984, which is index 39 with weight 0,
    // and destination 1 gives index 0 with weight 100. A single destination pixel would divide by
    // 0, so the divisor becomes 100.
    int64_t span = (int64_t)(n - 1) * 100, d100 = (int64_t)m * 100, div = d100 - 100;
    if (div == 0)
        div = 100;
    for (int i = 0; i < m; i++) {
        int64_t p = span > d100 ? (span * (256 * i)) / div : (span * 256 * i) / div;
        a.index.push_back(p >> 8);
        a.weight.push_back(contrast ? RefContrast((int)(p & 0xFF)) : (int)(p & 0xFF));
    }
    return a;
}

std::vector<uint8_t> RefBilinear(const uint8_t *src, int sw, int sh, int dw, int dh, bool threaded)
{
    // Only the column weights go through the contrast curve.
    RefAxis cols = RefBilinearAxis(sw, dw, true), rows = RefBilinearAxis(sh, dh, false);
    std::vector<uint8_t> out((size_t)dw * dh * 4, 0);
    for (int j = 0; j < dh; j++) {
        for (int i = 0; i < dw; i++) {
            int64_t x = cols.index[i], y = rows.index[j];
            // Samples outside the source stay 0.
            if (x < 0 || x >= sw || y < 0 || y >= sh)
                continue;
            // The pixel right of and the row below: the buffer's spare row
            // and pixel at the edges.
            const uint8_t *p00 = src + ((size_t)y * sw + x) * 4;
            const uint8_t *p01 = p00 + 4, *p10 = p00 + (size_t)sw * 4, *p11 = p10 + 4;
            int fx = cols.weight[i], fy = rows.weight[j];
            for (int k = 0; k < 4; k++) {
                int top = p00[k] * (256 - fx) + p01[k] * fx;
                int bottom = p10[k] * (256 - fx) + p11[k] * fx;
                // The threaded form shifts each product by 16 on its own. The plain form drops 8
                // bits from top and bottom first. The two can differ by one unit, which is why a
                // test may accept either.
                int v = threaded ? ((top * (256 - fy)) >> 16) + ((bottom * fy) >> 16)
                                 : ((top >> 8) * (256 - fy) + (bottom >> 8) * fy) >> 8;
                out[((size_t)j * dw + i) * 4 + k] = (uint8_t)std::min(v, 255);
            }
        }
    }
    return out;
}

std::vector<uint8_t> RefNearest(const uint8_t *src, int sw, int sh, int dw, int dh)
{
    std::vector<uint8_t> out((size_t)dw * dh * 4, 0);
    // The step is source over destination in 16.16 fixed point. For 40 onto 100 it is 26214, so
    // destination 99 gives 26214*99>>16 = 39.
    uint32_t sx = (uint32_t)(((uint64_t)sw * 65536) / dw), sy = (uint32_t)(((uint64_t)sh * 65536) / dh);
    for (int j = 0; j < dh; j++)
        for (int i = 0; i < dw; i++) {
            uint32_t x = (sx * (uint32_t)i) >> 16, y = (sy * (uint32_t)j) >> 16;
            memcpy(&out[((size_t)j * dw + i) * 4], src + ((size_t)y * sw + x) * 4, 4);
        }
    return out;
}

class PresentTest : public LayerScene {
protected:
    HeadlessWindow Window0()
    {
        // A copy of window 0's headless state at the time of the call.
        HeadlessWindow hw;
        PlatHeadlessGetWindow(0, &hw);
        return hw;
    }

    // The presented client area's B, G, R at (x, y) of a w x h block against
    // a picture of w x h.
    static long CompareBlock(const HeadlessWindow &hw, int x0, int y0, const uint8_t *pic, int w, int h)
    {
        for (int y = 0; y < h; y++) {
            const uint8_t *row = &hw.presented[((size_t)(y0 + y) * hw.presentedW + x0) * 4];
            long d = FirstColourDifference(row, pic + (size_t)y * w * 4, (size_t)w);
            if (d >= 0)
                return (long)y * w + d;
        }
        return -1;
    }

    void Frame()
    {
        // The blit log is cleared first, so it holds only this frame's blits. Pumping the messages
        // delivers the paint.
        PlatHeadlessClearBlitLog(0);
        ASSERT_EQ(StepFrame(), 0);
        PumpMessages();
    }
};

// A layer moved 10 pixels each frame: every presented frame equals the
// reference, and after the first only the old and new places are copied.
TEST_F(PresentTest, MovingLayerPresentsOnlyTheChangedArea)
{
    MakeWindow0(160, 120);
    AddImage("bg", 1, 0, 0, 160, 120, Noise(1, true));
    LayerObject *mul = AddImage("mul", 2, 40, 30, 80, 60, Noise(2, true));
    mul->blendMode = BLEND_MULTIPLY;
    LayerObject *mover = AddImage("mover", 3, 20, 40, 24, 18, Noise(3, false));
    mover->hasAlpha = 1;
    ObjectNode *node = Node("W0/mover");
    // Frame 1 draws everything. After that, the layer is marked dirty both before and after the
    // move, so both its old and new places are redrawn.
    for (int f = 1; f <= 5; f++) {
        SCOPED_TRACE(f);
        Rect64 before = Rect64FromSize(mover->x, mover->y, mover->width, mover->height);
        if (f > 1) {
            MarkLayerDirty(node);
            mover->x += 10;
            MarkLayerDirty(node);
        }
        Frame();
        HeadlessWindow hw = Window0();
        ASSERT_EQ(hw.presentedW, 160);
        std::vector<uint8_t> ref = RefComposeWindow(w0Node_, 160, 120);
        EXPECT_EQ(CompareBlock(hw, 0, 0, ref.data(), 160, 120), -1);
        if (f > 1) {
            Rect64 after = Rect64FromSize(mover->x, mover->y, mover->width, mover->height);
            // For frame 2, 20..43 and 30..53 across by 40..57 down give one blit at (20, 40), 34
            // by 18, copied to the same place.
            Rect64 u = Rect64Union(before, after);
            ASSERT_EQ(hw.blitLog.size(), 1u);
            const HeadlessBlit &b = hw.blitLog[0];
            EXPECT_EQ(b.kind, HEADLESS_BLIT);
            EXPECT_EQ(b.src.x, u.left);
            EXPECT_EQ(b.src.y, u.top);
            EXPECT_EQ(b.src.w, Rect64Width(u));
            EXPECT_EQ(b.src.h, Rect64Height(u));
            EXPECT_EQ(b.dst.x, u.left);
            EXPECT_EQ(b.dst.y, u.top);
        }
    }
}

TEST_F(PresentTest, NothingToShowPaintsTheClientBlack)
{
    MakeWindow0(70, 40);
    AddImage("bg", 1, 0, 0, 70, 40, Noise(1, true));
    Frame();  // something shown first
    // With W0 hidden there is nothing to draw. The client is filled black by one stretch 72 wide,
    // and only blue, green and red are checked.
    w0_->visible = 0;
    Frame();
    HeadlessWindow hw = Window0();
    ASSERT_EQ(hw.blitLog.size(), 1u);
    EXPECT_EQ(hw.blitLog[0].kind, HEADLESS_STRETCH);
    EXPECT_EQ(hw.blitLog[0].dst.w, 72);  // 70 - 70 % 4 + 4
    EXPECT_EQ(hw.blitLog[0].dst.h, 40);
    for (size_t i = 0; i < (size_t)70 * 40; i++)
        ASSERT_EQ(hw.presented[i * 4] | hw.presented[i * 4 + 1] | hw.presented[i * 4 + 2], 0) << i;
    // And again in the next frame.
    Frame();
    EXPECT_EQ(Window0().blitLog.size(), 1u);
}

// A main window whose back buffer differs from the game size: each scaler
// against its formula.
TEST_F(PresentTest, ScaledWindowMatchesEachScaler)
{
    struct {
        const char *name;
        int cpuFallback, useSse, logicThread;
        int kind;  // 0 bilinear, 1 threaded bilinear, 2 nearest
    } cases[] = {
        {"bilinear", 1, 0, 0, 0},
        {"threaded bilinear", 1, 1, 0, 1},
        {"bilinear, logic thread", 1, 1, 1, 0},
        {"nearest", 0, 0, 0, 2},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Threaded bilinear is skipped on CPUs without SSE. The logic-thread case is expected to
        // match the plain formula even with SSE on.
        if (c.kind == 1 && !gCpuFeatures.sse)
            continue;
        gTextureStageMode.cpuFallback = (uint8_t)c.cpuFallback;
        gUseSse = (uint8_t)c.useSse;
        gLogicThreadMode = (uint8_t)c.logicThread;
        // The game is 40x30 and the back buffer 100x75, so the picture is scaled by 2.5.
        MakeWindow0(40, 30, 100, 75);
        AddImage("bg", 1, 0, 0, 40, 30, Noise(11, true));
        LayerObject *l = AddImage("l", 2, 7, 5, 20, 15, Noise(12, false));
        l->hasAlpha = 1;
        Frame();
        std::vector<uint8_t> pic = RefComposeWindow(w0Node_, 40, 30);
        pic.resize(pic.size() + 40 * 4 + 4, 0);  // the spare row and pixel
        std::vector<uint8_t> ref = c.kind == 2 ? RefNearest(pic.data(), 40, 30, 100, 75)
                                               : RefBilinear(pic.data(), 40, 30, 100, 75, c.kind == 1);
        HeadlessWindow hw = Window0();
        EXPECT_EQ(CompareBlock(hw, 0, 0, ref.data(), 100, 75), -1);
        // Each case builds its own window, so the tree is freed before the next. The globals are
        // restored after the loop.
        FreeLayers();
    }
    gTextureStageMode.cpuFallback = 1;
    gUseSse = 1;
    gLogicThreadMode = 0;
}

TEST_F(PresentTest, MaximisedIsBilinearAndCentredFullscreenUnscaledIsStretched)
{
    gTextureStageMode.cpuFallback = 0;
    gScaleMode = 0;
    MakeWindow0(40, 30, 100, 75, 120, 90);
    AddImage("bg", 1, 0, 0, 40, 30, Noise(13, true));
    gWindowMaximized = 1;
    Frame();
    // The 100x75 picture is centred in a 120x90 client: (120-100)/2 = 10 and (90-75)/2 = 7.5,
    // which is taken as 7.
    EXPECT_EQ(gClientOffset.x, 10);
    EXPECT_EQ(gClientOffset.y, 7);
    std::vector<uint8_t> pic = RefComposeWindow(w0Node_, 40, 30);
    pic.resize(pic.size() + 40 * 4 + 4, 0);
    std::vector<uint8_t> plain = RefBilinear(pic.data(), 40, 30, 100, 75, false);
    std::vector<uint8_t> threaded = RefBilinear(pic.data(), 40, 30, 100, 75, true);
    HeadlessWindow hw = Window0();
    long a = CompareBlock(hw, 10, 7, plain.data(), 100, 75);
    long b = CompareBlock(hw, 10, 7, threaded.data(), 100, 75);
    // Either bilinear form is accepted in the maximised window.
    EXPECT_TRUE(a == -1 || b == -1);

    gWindowMaximized = 0;
    gFullscreen = 1;
    // Marks the whole of W0 as changed, so the fullscreen frame redraws everything. That frame
    // must be one unscaled stretch at the same offset of 10.
    MarkLayerWhollyDirty(w0_);
    Frame();
    hw = Window0();
    ASSERT_EQ(hw.blitLog.size(), 1u);
    EXPECT_EQ(hw.blitLog[0].kind, HEADLESS_STRETCH);
    EXPECT_EQ(hw.blitLog[0].dst.x, 10);
    EXPECT_EQ(hw.blitLog[0].dst.w, 100);
    gFullscreen = 0;
    gTextureStageMode.cpuFallback = 1;
    gScaleMode = 1;
}

TEST(Scalers, ContrastTableAndSourceOutsideThePicture)
{
    uint8_t dst[8 * 8 * 4];
    // A 4x4 source with the spare row and pixel, every byte 0xAB.
    uint8_t src[4 * 4 * 4 + 4 * 4 + 4];
    memset(src, 0xAB, sizeof src);
    ASSERT_EQ(ScaleBilinear(dst, src, 0, 0, 300, 300, 0, 0, 4, 4, 800, 800), 0);
    // The contrast table is checked after the first bilinear call, and its values match
    // RefContrast.
    EXPECT_EQ(gScaleContrast[128], 128);
    EXPECT_EQ(gScaleContrast[26], 0);
    EXPECT_EQ(gScaleContrast[27], 1);
    EXPECT_EQ(gScaleContrast[230], 255);
    EXPECT_EQ(gScaleContrast[229], 254);
    // A source rectangle that starts left of and above the picture: the
    // destination pixels whose samples fall outside are zero.
    memset(dst, 0x55, sizeof dst);
    ASSERT_EQ(ScaleBilinear(dst, src, -200, -200, 300, 300, 0, 0, 4, 4, 800, 800), 0);
    EXPECT_EQ(dst[0] | dst[1] | dst[2] | dst[3], 0);
    EXPECT_EQ(dst[(7 * 8 + 7) * 4], 0xAB);
    memset(dst, 0x55, sizeof dst);
    ASSERT_EQ(ScaleNearestThreaded(dst, src, 2, 2, 5, 5, 0, 0, 4, 4, 8, 8), 0);
    EXPECT_EQ(dst[0], 0xAB);
    EXPECT_EQ(dst[(7 * 8 + 7) * 4], 0);
    // This call passes 0 where the other nearest call passes 8, and it fails with -1.
    EXPECT_EQ(ScaleNearestThreaded(dst, src, 0, 0, 3, 3, 0, 0, 4, 4, 0, 8), -1);
}

// A changed area at the left edge that reaches the bottom row is copied with
// the full height of its columns.
TEST_F(PresentTest, AreaAtTheLeftEdgeReachingTheBottomCopiesWholeColumns)
{
    MakeWindow0(64, 48);
    AddImage("bg", 1, 0, 0, 64, 48, Noise(1, true));
    Frame();
    // A 12x18 layer in the bottom-left corner, added after a first frame, so only its area has
    // changed.
    LayerObject *l = AddImage("corner", 2, 0, 30, 12, 18, Noise(2, true));
    (void)l;
    Frame();
    HeadlessWindow hw = Window0();
    ASSERT_EQ(hw.blitLog.size(), 1u);
    EXPECT_EQ(hw.blitLog[0].src.x, 0);
    EXPECT_EQ(hw.blitLog[0].src.y, 0);
    // The changed rows run from 30 to 47, but the copy spans all 48 rows of those 12 columns.
    EXPECT_EQ(hw.blitLog[0].src.w, 12);
    EXPECT_EQ(hw.blitLog[0].src.h, 48);
    EXPECT_EQ(hw.blitLog[0].dst.y, 0);
    std::vector<uint8_t> ref = RefComposeWindow(w0Node_, 64, 48);
    EXPECT_EQ(CompareBlock(hw, 0, 0, ref.data(), 64, 48), -1);
}

int gCardFrames = 0;
// Counts the calls through the render hook and reports success.
int CountCardFrame(void)
{
    gCardFrames++;
    return 0;
}

// While the card draws the layers, window 0's redraw goes to it alone.
TEST_F(PresentTest, CardDrawsWindow0WhenAskedToRedrawAll)
{
    MakeWindow0(32, 24);
    AddImage("bg", 1, 0, 0, 32, 24, Noise(1, true));
    gRenderFrameD3DHook = CountCardFrame;
    gGpuDrawing = 1;
    gGpuLayers = 1;
    gRedrawAll = 1;
    gCardFrames = 0;
    // With the layers on the card, the hook draws the frame and the redraw-all flag is cleared.
    // W0's pixels stay black because the CPU does not compose.
    EXPECT_EQ(RenderWindow(gWindows[0]), 0);
    EXPECT_EQ(gCardFrames, 1);
    EXPECT_EQ(gRedrawAll, 0);
    EXPECT_EQ(w0_->pixels[0] | w0_->pixels[1] | w0_->pixels[2], 0);  // no CPU compose
    gGpuLayers = 0;
    gRedrawAll = 1;
    // Without card layers, the hook still runs once more, and the CPU composes W0 to match the
    // reference.
    EXPECT_EQ(RenderWindow(gWindows[0]), 0);
    EXPECT_EQ(gCardFrames, 2);
    std::vector<uint8_t> ref = RefComposeWindow(w0Node_, 32, 24);
    EXPECT_EQ(Picture(), ref);
    gGpuDrawing = 0;
    gRenderFrameD3DHook = nullptr;
}

}  // namespace present_test
