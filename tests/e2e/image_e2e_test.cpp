// A script moves a layer across window 0, one step a frame, and ends; the
// frames the headless backend saved show the layer at each step.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run_engine.h"

namespace {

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

// A 24-bit BMP of w x h pixels of one colour (w a multiple of 4: no row padding).
std::string SolidBmp(int w, int h, uint32_t rgb)
{
    std::string b;
    auto put = [&b](uint32_t v, int n) {
        for (int i = 0; i < n; i++)
            b.push_back((char)(v >> (8 * i)));
    };
    uint32_t image = (uint32_t)(w * 3 * h);
    b += "BM";
    put(54 + image, 4);
    put(0, 4);
    put(54, 4);
    put(40, 4);
    put((uint32_t)w, 4);
    put((uint32_t)h, 4);
    put(1, 2);
    put(24, 2);
    put(0, 4);
    put(image, 4);
    put(0, 4);
    put(0, 4);
    put(0, 4);
    put(0, 4);
    for (int i = 0; i < w * h; i++)
        put(rgb, 3);
    return b;
}

// Reads an RGBA PNG into BGRA.
int ReadPng(const std::string &path, int *w, int *h, std::vector<uint8_t> *bgra)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return -1;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return -1;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    *w = (int)png_get_image_width(png, info);
    *h = (int)png_get_image_height(png, info);
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_RGBA || png_get_bit_depth(png, info) != 8) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return -1;
    }
    png_set_bgr(png);
    png_read_update_info(png, info);
    bgra->assign((size_t)*w * (size_t)*h * 4, 0);
    for (int y = 0; y < *h; y++)
        png_read_row(png, bgra->data() + (size_t)y * (size_t)*w * 4, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return 0;
}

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
    ASSERT_EQ(WriteTextFile(game.dir + "/box.bmp", SolidBmp(4, 4, 0xFFFFFFu)), 0);
    std::string frames = game.dir + "/frames";
    fs::create_directories(frames);

    RunOptions o;
    o.env.push_back({"KOTAVE_FRAMES", frames});
    EngineRun run;
    ASSERT_EQ(RunEngine(game, o, &run), 0);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(run.report["errors"].items.empty()) << run.reportText;

    // Frame n (the first frame step is 1) shows the box 10 * (n - 1) pixels
    // from the left edge, 4 pixels wide; later frames keep it at 50.
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(frames))
        if (e.path().filename().string().rfind("w0-", 0) == 0)
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    ASSERT_GE(names.size(), 6u);
    for (int n = 1; n <= (int)names.size(); n++) {
        char want[32];
        std::snprintf(want, sizeof want, "w0-%06d.png", n);
        ASSERT_EQ(names[n - 1], want);
        int w = 0, h = 0;
        std::vector<uint8_t> px;
        ASSERT_EQ(ReadPng(frames + "/" + names[n - 1], &w, &h, &px), 0) << names[n - 1];
        ASSERT_EQ(w, 640);
        ASSERT_EQ(h, 480);
        int left = std::min(10 * (n - 1), 50);
        EXPECT_EQ(BoxLeft(px, w), left) << names[n - 1];
        const uint8_t *after = &px[((size_t)3 * w + left + 4) * 4];
        EXPECT_EQ(after[0] | after[1] | after[2], 0) << names[n - 1];
    }
}

}  // namespace
