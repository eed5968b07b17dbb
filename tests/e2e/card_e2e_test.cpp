// The card in a real run: KOTAVE_GPU asks for it without the E-mote library;
// without a context the run says so and draws in software; with one, a
// script textures layers and asks for a card frame read back into a
// window-sized layer, which the software compositor then presents.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/picture_files.h"
#include "tests/support/run_engine.h"

namespace {

const std::string kTools = KOTAVE_BUILD_DIR "/tools/";
const char kGameText[] = "title \"card\"\nsize 320 120\nshow 1\nsystem card_drawing 113 int\n";

// A presented frame; At gives a pixel as 0xRRGGBB.
struct Picture {
    int w = 0, h = 0;
    std::vector<uint8_t> bgra;

    uint32_t At(int x, int y) const
    {
        const uint8_t *q = &bgra[((size_t)y * w + x) * 4];
        return (uint32_t)q[2] << 16 | (uint32_t)q[1] << 8 | q[0];
    }
};

struct CardE2E : ::testing::Test {
    GameFolder game;

    void SetUp() override { ASSERT_EQ(MakeGameFolder(&game), 0); }

    void Build(const std::string &script)
    {
        std::string error;
        ASSERT_EQ(BuildGamePack(kGameText, {{"main.kts", script}}, game.dir + "/data.kpf", &error), 0)
            << error;
    }

    // A run with KOTAVE_GPU=setting whose presented frames are saved afresh.
    int Run(const char *setting, EngineRun *run)
    {
        std::filesystem::remove_all(frames());
        std::filesystem::create_directories(frames());
        RunOptions o;
        o.env = {{"KOTAVE_GPU", setting}, {"KOTAVE_FRAMES", frames()}};
        return RunEngine(game, o, run);
    }

    // The last frame the run presented.
    int LastFrame(Picture *out)
    {
        std::string last;
        for (auto &e : std::filesystem::directory_iterator(frames()))
            last = std::max(last, e.path().string());
        return last.empty() ? -1 : ReadPngBgra(last, &out->w, &out->h, &out->bgra);
    }

    std::string frames() const { return game.dir + "/frames"; }
};

// No context at all, and EGL giving none to a headless run, which has no
// window system to ask instead: the script then sees the card off, and its
// card frame leaves the request layer's picture as it was.
TEST_F(CardE2E, WithoutAContextTheRunSaysSoAndDrawsInSoftware)
{
    ASSERT_EQ(WriteTextFile(game.dir + "/red.bmp", Bmp24(8, 8, [](int, int) { return 0xFF0000u; })), 0);
    ASSERT_EQ(WriteTextFile(game.dir + "/shot.bmp", Bmp24(320, 120, [](int, int) { return 0x808080u; })), 0);
    Build(
        "label SYSTEM_START\n"
        "input_box caption=\"card\", text=\"drawing \" + str(card_drawing)\n"
        "image_object name=\"a\", order=1, file=\"red.bmp\", visible=1, textures=1, x_fine=400, y_fine=200\n"
        "image_object name=\"shot\", order=2, file=\"shot.bmp\", visible=1, gpu_request=1\n"
        "image_object name=\"shot\", gpu_frame=1\n"
        "wait frames=2\n"
        "exit\n");
    for (const char *setting : {"force,off", "force,noegl"}) {
        SCOPED_TRACE(setting);
        EngineRun run;
        ASSERT_EQ(Run(setting, &run), 0);
        EXPECT_EQ(run.exitStatus, 0) << run.stderrText;
        auto boxes = ReportMessageBoxes(run.report);
        ASSERT_EQ(boxes.size(), 3u) << run.reportText;
        EXPECT_EQ(boxes[0].second, "[DX]オブジェクトを生成できませんでした。");
        EXPECT_EQ(boxes[1].second, "GPU描画が出来ませんでした。CPU描画に移行します。");
        EXPECT_EQ(boxes[2].second, "drawing 0");
        EXPECT_GE(run.report["frames"].number, 2);
        Picture shown;
        ASSERT_EQ(LastFrame(&shown), 0);
        ASSERT_EQ(shown.w, 320);
        int changed = 0;
        for (int y = 0; y < shown.h; y++)
            for (int x = 0; x < shown.w; x++)
                changed += shown.At(x, y) != 0x808080u;
        EXPECT_EQ(changed, 0) << "pixels of the request layer changed";
    }
}

TEST_F(CardE2E, ARequestedCardFrameIsReadBackAndPresented)
{
    // Two textured layers, the second at 200 %, and a window-sized request
    // layer on top of them that receives the card's frame.
    ASSERT_EQ(WriteTextFile(game.dir + "/red.bmp", Bmp24(8, 8, [](int, int) { return 0xFF0000u; })), 0);
    ASSERT_EQ(WriteTextFile(game.dir + "/shot.bmp", Bmp24(320, 120, [](int, int) { return 0x808080u; })), 0);
    ASSERT_EQ(WriteTextFile(game.dir + "/blue.bmp", Bmp24(4, 4, [](int, int) { return 0x0000FFu; })), 0);
    Build(
        "label SYSTEM_START\n"
        "image_object name=\"a\", order=1, file=\"red.bmp\", visible=1, textures=1, x_fine=400, y_fine=200\n"
        "image_object name=\"b\", order=2, file=\"blue.bmp\", visible=1, textures=1, x_fine=2000, y_fine=400, "
        "zoom_x=20000, zoom_y=20000\n"
        "image_object name=\"shot\", order=3, file=\"shot.bmp\", visible=1, gpu_request=1\n"
        "image_object name=\"shot\", gpu_frame=1\n"
        "wait frames=1\n"
        "exit\n");
    EngineRun run;
    ASSERT_EQ(Run("force", &run), 0);
    if (!ReportMessageBoxes(run.report).empty() && run.stderrText.find("cannot be used") != std::string::npos)
        GTEST_SKIP() << "no EGL context on this machine: " << run.stderrText;
    ASSERT_EQ(run.exitStatus, 0) << run.stderrText;
    EXPECT_TRUE(ReportMessageBoxes(run.report).empty()) << run.reportText;
    Picture shown;
    ASSERT_EQ(LastFrame(&shown), 0);
    ASSERT_EQ(shown.w, 320);
    EXPECT_EQ(shown.At(6, 5), 0xFF0000u);
    EXPECT_EQ(shown.At(22, 8), 0x0000FFu);
    EXPECT_EQ(shown.At(26, 9), 0x0000FFu);  // 8 x 8 on the card
    EXPECT_EQ(shown.At(30, 8), 0u);
    EXPECT_EQ(shown.At(2, 20), 0u);
}

TEST_F(CardE2E, TheImageProcessPastesSpritesAndCapturesTheScreenOnTheCard)
{
    // A red layer on the card is pasted over with a blue one of its size
    // (the sprite paste), then captured into "cap", which the software
    // compositor presents: the capture shows blue where the red layer stood.
    ASSERT_EQ(WriteTextFile(game.dir + "/red.bmp", Bmp24(8, 8, [](int, int) { return 0xFF0000u; })), 0);
    ASSERT_EQ(WriteTextFile(game.dir + "/blue.bmp", Bmp24(8, 8, [](int, int) { return 0x0000FFu; })), 0);
    ASSERT_EQ(WriteTextFile(game.dir + "/cap.bmp", Bmp24(4, 4, [](int, int) { return 0x808080u; })), 0);
    Build(
        "label SYSTEM_START\n"
        "image_object name=\"a\", order=1, file=\"red.bmp\", visible=1, textures=1, x_fine=1000, y_fine=500\n"
        "image_object name=\"b\", order=2, file=\"blue.bmp\", visible=0\n"
        "image_object name=\"cap\", order=3, file=\"cap.bmp\", visible=1\n"
        "image_process name=\"b\", second=\"a\", sprite_paste=1\n"
        "image_process name=\"a\", second=\"cap\", screen_capture=1\n"
        "wait frames=1\n"
        "exit\n");
    EngineRun run;
    ASSERT_EQ(Run("force", &run), 0);
    if (!ReportMessageBoxes(run.report).empty() && run.stderrText.find("cannot be used") != std::string::npos)
        GTEST_SKIP() << "no EGL context on this machine: " << run.stderrText;
    ASSERT_EQ(run.exitStatus, 0) << run.stderrText;
    Picture shown;
    ASSERT_EQ(LastFrame(&shown), 0);
    EXPECT_EQ(shown.At(12, 7), 0x0000FFu);
    EXPECT_EQ(shown.At(30, 30), 0u);  // the window-sized capture is clear elsewhere
}

}  // namespace
