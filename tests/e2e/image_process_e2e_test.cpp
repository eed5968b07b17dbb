// A script blurs a picture into a second layer, turns it into a third and
// draws a two-character text into it; the frame the headless backend saved
// equals the picture composed here from the same routines and fonts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/object_tree.h"
#include "graphics/blend/blend_rows.h"
#include "graphics/blend/blend_tables.h"
#include "graphics/text/font_slots.h"
#include "graphics/text/glyph_draw.h"
#include "graphics/text/glyphs.h"
#include "graphics/ops/image_blurs.h"
#include "graphics/ops/image_rotate.h"
#include "graphics/layer_object.h"
#include "graphics/blend/span_kernels.h"
#include "platform/fonts.h"
#include "tests/support/picture_files.h"
#include "tests/support/run_engine.h"

namespace image_process_e2e_test {

namespace fs = std::filesystem;

const int kW = 64, kH = 48;
const char kGameText[] = "title \"image process\"\nsize 320 120\nshow 1\n";
const char kScript[] = "label SYSTEM_START\n"
                       "image_object name=\"pic\", order=1, file=\"pic.bmp\"\n"
                       "image_process name=\"pic\", second=\"soft\", blur_box=1, p1=4\n"
                       "image_object name=\"soft\", x=100\n"
                       "image_process name=\"pic\", second=\"turn\", rotate_10=1, p1=30\n"
                       "image_object name=\"turn\", x=200\n"
                       "image_process name=\"pic\", font_slot=1, draw_text=1, text=\"\x82\xa0"
                       "A\", x1=4, y1=4\n"
                       "wait frames=1\n"
                       "exit\n";

uint32_t PicturePixel(int x, int y) { return (uint32_t)((x * 4) << 16 | (y * 5) << 8 | ((x + y) * 2)); }

// The picture as the engine holds it after loading: opaque pixels.
std::vector<uint8_t> PictureBuffer()
{
    std::vector<uint8_t> p((size_t)kW * kH * 4 + kW * 4 + 4, 0);
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++) {
            uint32_t v = PicturePixel(x, y) | 0xFF000000u;
            std::memcpy(&p[((size_t)y * kW + x) * 4], &v, 4);
        }
    return p;
}

// Window 0's picture composed here: the text drawn into the picture with
// font slot 1 (its start-up style), the blur and the turn of the picture beside it, on black.
std::vector<uint8_t> ReferenceFrame(int fw, int fh)
{
    BuildProductTables();
    InitBlendTables();
    InstallSpanKernels(1, 1);
    std::vector<uint8_t> pic = PictureBuffer();
    std::vector<uint8_t> soft(pic.size()), turn(pic.size());
    EXPECT_EQ(BlurBox(soft.data(), pic.data(), 0, 0, kW - 1, kH - 1, kW, kH, kW, kH, 4, 0), 0);
    RotateCgFilled(turn.data(), pic.data(), kW, kH, kW, kH, 30);

    PlatFontUseList(nullptr, 0);
    InitFontList();
    ObjectNode *node = (ObjectNode *)std::calloc(1, sizeof(ObjectNode));
    LayerObject *layer = AttachNewLayerObject(node);
    uint8_t *buffer = AllocPixelBuffer(nullptr, "pic", kW, kH, 0);
    std::memcpy(buffer, pic.data(), (size_t)kW * kH * 4);
    AttachCgPixels(layer, buffer, kW, kH);
    const FontSlot &f = gFontSlotTable.slots[1];
    int64_t x = 4;
    for (const char *c : {"\x82\xa0", "A"})
        x += DrawTextWithEdge(c, f.colour, f.secondColour, f.gradientDirection, f.gradientVariant, f.fontSize,
                              f.secondSize, f.bold, f.smooth, 0, x, 4, f.extraStyle, node);
    std::memcpy(pic.data(), layer->ownPixels, (size_t)kW * kH * 4);
    ReleaseLayerObject(layer);
    std::free(node);
    ReleaseGlyphSlotObjects();

    // The text and the turn leave their layers with alpha; the blur keeps the
    // picture's opaque flag. Each goes onto black by the compositor's row.
    std::vector<uint8_t> frame((size_t)fw * fh * 4 + (size_t)fw * 4 + 4, 0);
    auto place = [&](const std::vector<uint8_t> &img, int ox, int hasAlpha) {
        int32_t opacity = 256;
        BlendRowFn row = SelectBlendRow(hasAlpha ? BLEND_COMPOSITOR_SRC_ALPHA : BLEND_COMPOSITOR_OPACITY,
                                        BLEND_NORMAL, &opacity);
        for (int y = 0; y < kH; y++)
            row(&frame[((size_t)y * fw + ox) * 4], &img[(size_t)y * kW * 4], opacity, (size_t)kW * 4);
    };
    place(pic, 0, 1);
    place(soft, 100, 0);
    place(turn, 200, 1);
    frame.resize((size_t)fw * fh * 4);
    return frame;
}

TEST(ImageProcessE2E, TextBlurAndTurnAsComposedHere)
{
    GameFolder game;
    ASSERT_EQ(MakeGameFolder(&game), 0);
    std::string error;
    ASSERT_EQ(BuildGamePack(kGameText, {{"main.kts", kScript}}, game.dir + "/game.kpf", &error), 0) << error;
    ASSERT_EQ(WriteTextFile(game.dir + "/pic.bmp", Bmp24(kW, kH, PicturePixel)), 0);
    std::string frames;
    EngineRun run;
    ASSERT_EQ(RunEngineWithFrames(game, &run, &frames), 0);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(run.report["errors"].items.empty()) << run.reportText;

    int w = 0, h = 0;
    std::vector<uint8_t> got;
    ASSERT_EQ(ReadPngBgra(frames + "/w0-000001.png", &w, &h, &got), 0);
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 120);
    std::vector<uint8_t> want = ReferenceFrame(w, h);
    // The text is there: the picture's region differs from the bare picture.
    std::vector<uint8_t> bare = PictureBuffer();
    int changed = 0;
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++)
            changed += std::memcmp(&want[((size_t)y * w + x) * 4], &bare[((size_t)y * kW + x) * 4], 3) != 0;
    EXPECT_GT(changed, 20);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const uint8_t *a = &got[((size_t)y * w + x) * 4], *b = &want[((size_t)y * w + x) * 4];
            ASSERT_TRUE(a[0] == b[0] && a[1] == b[1] && a[2] == b[2])
                << "pixel " << x << "," << y << ": " << (int)a[2] << "," << (int)a[1] << "," << (int)a[0]
                << " against " << (int)b[2] << "," << (int)b[1] << "," << (int)b[0];
        }
}

}  // namespace image_process_e2e_test
