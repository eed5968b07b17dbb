// A script moves a layer across window 0, one step a frame, and ends; the
// frames the headless backend saved show the layer at each step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/picture_files.h"
#include "tests/support/run_engine.h"

namespace image_e2e_test {

namespace fs = std::filesystem;

const char kGameText[] = "title \"image test\"\nsize 640 480\nshow 1\nglobal r 1000 int\n";
const char kScript[] = R"(label SYSTEM_START
image_object name="box", order=1, file="box.bmp"
wait frames=1
loop 5
r += 10
image_object name="box", x=r, y=2
wait frames=1
endloop
wait frames=1
exit
)";

// The left edge of the white box in row 3 of a frame, -1 when none.
int BoxLeft(const std::vector<uint8_t> &bgra, int w)
{
    for (int x = 0; x < w; x++) {
        const uint8_t *p = &bgra[((size_t)3 * w + x) * 4];
        if (p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF)
            return x;
    }
    return -1;
}

TEST(ImageE2E, ScriptMovesALayerTenPixelsAFrame)
{
    GameFolder game;
    std::string error;
    ASSERT_EQ(MakeGame(&game, kGameText, {{"main.kts", kScript}}, &error), 0) << error;
    ASSERT_EQ(WriteTextFile(game.dir + "/box.bmp", Bmp24(4, 4, [](int, int) { return 0xFFFFFFu; })), 0);
    std::string frames;
    EngineRun run;
    ASSERT_EQ(RunEngineWithFrames(game, &run, &frames), 0);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(run.report["errors"].items.empty()) << run.reportText;

    // Frame n (the first frame step is 1) shows the box 10 * (n - 1) pixels
    // from the left edge, 4 pixels wide; later frames keep it at 50.
    std::vector<std::string> names = ListFramePngs(frames);
    ASSERT_GE(names.size(), 6u);
    for (int n = 1; n <= (int)names.size(); n++) {
        char want[32];
        std::snprintf(want, sizeof want, "w0-%06d.png", n);
        ASSERT_EQ(names[n - 1], want);
        int w = 0, h = 0;
        std::vector<uint8_t> px;
        ASSERT_EQ(ReadPngBgra(frames + "/" + names[n - 1], &w, &h, &px), 0) << names[n - 1];
        ASSERT_EQ(w, 640);
        ASSERT_EQ(h, 480);
        int left = std::min(10 * (n - 1), 50);
        EXPECT_EQ(BoxLeft(px, w), left) << names[n - 1];
        const uint8_t *after = &px[((size_t)3 * w + left + 4) * 4];
        EXPECT_EQ(after[0] | after[1] | after[2], 0) << names[n - 1];
    }
}

}  // namespace image_e2e_test
