// The window compose split into bands of the window's rows: many layers, masks
// between unmasked layers and partly covered bands, on one to four workers.
#include "tests/unit/graphics/layer_scene_fixture.h"

#include <string>

namespace compositor_bands_test {

class CompositorBandsTest : public LayerScene {
protected:
    // Composes window 0 on 1..4 workers: every picture matches the reference
    // and the others.
    void ExpectSameOnEveryWorkerCount(const char *what)
    {
        std::vector<uint8_t> first;
        for (int n = 1; n <= 4; n++) {
            SCOPED_TRACE(n);
            gComposeWorkerLimit = n;
            MarkLayerWhollyDirty(w0_);
            ASSERT_EQ(RenderWindow(gWindows[0]), 0) << what;
            std::vector<uint8_t> ref = RefComposeWindow(w0Node_, w0_->width, w0_->height);
            std::vector<uint8_t> got = Picture();
            EXPECT_TRUE(got == ref) << what;
            if (n == 1)
                first = got;
            else
                EXPECT_TRUE(got == first) << what;
            ResetAllDirtyRects();
        }
    }
};

// More layers than one queue holds, each small, spread over the rows.
TEST_F(CompositorBandsTest, ManySmallLayersMatchTheReference)
{
    MakeWindow0(256, 160);
    AddImage("bg", 1, 0, 0, 256, 160, Noise(1, true));
    int modes[] = {BLEND_NORMAL, BLEND_ADD, BLEND_MULTIPLY, BLEND_SCREEN, BLEND_OVERLAY};
    for (int i = 0; i < 300; i++) {
        LayerObject *l = AddImage(("s" + std::to_string(i)).c_str(), 2 + i, (i * 37) % 240 - 8,
                                  (i * 23) % 150 - 6, 24 + i % 9, 12 + i % 7, Noise(100 + i, false));
        l->blendMode = (uint8_t)modes[i % 5];
        l->hasAlpha = (uint8_t)(i & 1);
        l->opacity = (int16_t)(120 + i % 137);
    }
    ExpectSameOnEveryWorkerCount("many layers");
}

// A masked layer between unmasked ones is drawn after all below it and before
// all above it; a layer over a few rows leaves the other bands alone.
TEST_F(CompositorBandsTest, MaskBetweenUnmaskedLayersKeepsTheOrder)
{
    MakeWindow0(256, 160);
    AddImage("bg", 1, 0, 0, 256, 160, Noise(1, true));
    AddImage("below", 2, 10, 8, 200, 120, Noise(2, false))->hasAlpha = 1;
    AddImage("msk", 3, 0, 0, 180, 100, Noise(3, false))->visible = 0;
    LayerObject *m = AddImage("masked", 4, 30, 20, 180, 100, Noise(4, false));
    strcpy(m->maskPath, "msk");
    m->maskThreshold = 140;
    m->maskEdge = 80;
    m->blendMode = BLEND_SCREEN;
    LayerObject *above = AddImage("above", 5, 50, 40, 190, 110, Noise(5, false));
    above->blendMode = BLEND_DIFFERENCE;
    above->opacity = 200;
    LayerObject *strip = AddImage("strip", 6, 0, 150, 256, 3, Noise(6, false));
    strip->hasAlpha = 1;
    ExpectSameOnEveryWorkerCount("mask between");
}

}  // namespace compositor_bands_test
