// The card under the SDL2 backend on a real X server: the device is made at
// start-up (KOTAVE_GPU=force) on EGL, or on SDL's own OpenGL context when EGL
// gives none (noegl), a textured layer is drawn in a card frame read back
// into a window-sized layer, and the window presents it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/picture_files.h"
#include "tests/support/run_engine.h"

namespace sdl_card_test {

TEST(SdlCard, ACardFrameIsReadBackAndPresentedOnEglOrSdlsContext)
{
    const char *display = getenv("DISPLAY");
    if (!display || !display[0])
        GTEST_SKIP() << "no X server: DISPLAY is not set";
    GameFolder game;
    ASSERT_EQ(MakeGameFolder(&game), 0);
    ASSERT_EQ(WriteTextFile(game.dir + "/red.bmp", Bmp24(8, 8, [](int, int) { return 0xFF0000u; })), 0);
    ASSERT_EQ(WriteTextFile(game.dir + "/shot.bmp", Bmp24(160, 120, [](int, int) { return 0x808080u; })), 0);
    std::string error;
    ASSERT_EQ(BuildGamePack("title \"card\"\nsize 160 120\nshow 1\n",
                            {{"main.kts",
                              "label SYSTEM_START\n"
                              "image_object name=\"a\", order=1, file=\"red.bmp\", visible=1, "
                              "textures=1, x_fine=400, y_fine=200\n"
                              "image_object name=\"shot\", order=2, file=\"shot.bmp\", visible=1, "
                              "gpu_request=1\n"
                              "image_object name=\"shot\", gpu_frame=1\n"
                              "wait frames=2\n"
                              "exit\n"}},
                            game.dir + "/game.kpf", &error),
              0)
        << error;
    for (const char *setting : {"force", "force,noegl"}) {
        SCOPED_TRACE(setting);
        std::string frames = game.dir + "/frames-" + setting;
        std::filesystem::create_directories(frames);
        RunOptions o;
        o.env = {{"KOTAVE_PLATFORM", "sdl"},
                 {"DISPLAY", display},
                 {"KOTAVE_FRAMES", frames},
                 {"KOTAVE_GPU", setting}};
        EngineRun run;
        ASSERT_EQ(RunEngine(game, o, &run), 0);
        if (!ReportMessageBoxes(run.report).empty() &&
            run.stderrText.find("cannot be used") != std::string::npos)
            GTEST_SKIP() << "the card's library cannot be used here: " << run.stderrText;
        ASSERT_EQ(run.exitStatus, 0) << run.stderrText;
        EXPECT_TRUE(ReportMessageBoxes(run.report).empty()) << run.reportText;
        std::string last;
        for (auto &e : std::filesystem::directory_iterator(frames))
            last = std::max(last, e.path().string());
        ASSERT_FALSE(last.empty());
        int w = 0, h = 0;
        std::vector<uint8_t> p;
        ASSERT_EQ(ReadPngBgra(last, &w, &h, &p), 0);
        ASSERT_EQ(w, 160);
        ASSERT_EQ(h, 120);
        // The reference: the 8 x 8 red layer at (4, 2), the rest of the
        // frame clear, where the grey picture was; a pixel beside the
        // layer's edges may take part of both.
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                bool inside = x >= 5 && x <= 10 && y >= 3 && y <= 8;
                bool outside = x < 3 || x > 12 || y < 1 || y > 10;
                if (!inside && !outside)
                    continue;
                const uint8_t *b = &p[((size_t)y * w + x) * 4];
                ASSERT_EQ(b[2], inside ? 0xFF : 0) << x << "," << y;
                ASSERT_EQ(b[1], 0) << x << "," << y;
                ASSERT_EQ(b[0], 0) << x << "," << y;
            }
    }
}

}  // namespace sdl_card_test
