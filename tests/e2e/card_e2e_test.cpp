// The card in a real run: KOTAVE_GPU asks for it without the E-mote library;
// without a context the run says so and draws in software; with one, a
// script textures layers and asks for a card frame read back into a
// window-sized layer, which the software compositor then presents.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/picture_files.h"
#include "tests/support/run_engine.h"

namespace card_e2e_test {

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

// A 32-bit BMP of w x h pixels, every one argb (its alpha kept on loading).
std::string Bmp32(int w, int h, uint32_t argb)
{
    std::string b = Bmp24(w, h, [](int, int) { return 0u; });
    b.resize(54);
    auto put = [&b](size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++)
            b[at + i] = (char)(v >> (8 * i));
    };
    put(2, 54 + (uint32_t)(w * h * 4));
    b[28] = 32;
    put(34, (uint32_t)(w * h * 4));
    for (int i = 0; i < w * h; i++)
        for (int k = 0; k < 4; k++)
            b.push_back((char)(argb >> (8 * k)));
    return b;
}

// One blend mode of the card: a texel s (B, G, R, A in 0..1) drawn with
// opacity o over d, the stages and the blend equation in floating point.
// Add and Normal take the texel's colour as it is; the other modes multiply
// it by the vertex colour, which carries the opacity.
std::array<double, 4> CardBlend(int mode, std::array<double, 4> s, double o, std::array<double, 4> d)
{
    double a = s[3] * o;
    std::array<double, 4> out;
    for (int i = 0; i < 4; i++) {
        double sc = i == 3 ? a : s[i] * (mode == 0 || mode == 1 ? 1 : o), dc = d[i], r = 0;
        switch (mode) {
        case 0: r = sc * a + dc * (1 - a); break;
        case 1: r = sc * a + dc; break;
        case 2: r = dc - sc * a; break;
        case 3: r = dc * (i == 3 ? a : sc * a + (1 - a)); break;
        case 5: r = (i == 3 ? a : sc * a) * (1 - dc) + dc; break;
        case 6: r = std::max(sc, dc); break;
        case 7: r = std::min(i == 3 ? a : sc * a + (1 - a), dc); break;
        case 9: r = sc * (1 - dc) + dc * (1 - sc); break;
        }
        out[i] = std::clamp(r, 0.0, 1.0);
    }
    return out;
}

std::array<double, 4> Unpack(uint32_t v)
{
    return {(v & 0xFF) / 255.0, (v >> 8 & 0xFF) / 255.0, (v >> 16 & 0xFF) / 255.0, (v >> 24) / 255.0};
}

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

    // Runs with the card forced and reads its last frame into *shown; skips
    // the test where this machine makes no EGL context. Callers return when
    // IsSkipped().
    void RunOnTheCard(Picture *shown)
    {
        EngineRun run;
        ASSERT_EQ(Run("force", &run), 0);
        if (!ReportMessageBoxes(run.report).empty() &&
            run.stderrText.find("cannot be used") != std::string::npos)
            GTEST_SKIP() << "no EGL context on this machine: " << run.stderrText;
        ASSERT_EQ(run.exitStatus, 0) << run.stderrText;
        EXPECT_TRUE(ReportMessageBoxes(run.report).empty()) << run.reportText;
        ASSERT_EQ(LastFrame(shown), 0);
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
    Picture shown;
    ASSERT_NO_FATAL_FAILURE(RunOnTheCard(&shown));
    if (IsSkipped())
        return;
    ASSERT_EQ(shown.w, 320);
    EXPECT_EQ(shown.At(6, 5), 0xFF0000u);
    EXPECT_EQ(shown.At(22, 8), 0x0000FFu);
    EXPECT_EQ(shown.At(26, 9), 0x0000FFu);  // 8 x 8 on the card
    EXPECT_EQ(shown.At(30, 8), 0u);
    EXPECT_EQ(shown.At(2, 20), 0u);
}

TEST_F(CardE2E, EveryModeOfACardFrameMatchesItsArithmetic)
{
    // Over a textured base of one colour, a layer of one colour per mode,
    // zoomed or turned about its top-left corner, each in its own 80 x 60
    // cell of the window; the request layer receives the card frame.
    const uint32_t kBase = 0x4080C0;
    struct Case {
        int mode;
        uint32_t argb;
        int opacity;  // 0..256
        double zoomX, zoomY, degrees;
        double dx;  // a fraction of a pixel added to the position
    } cases[] = {
        {0, 0xC0E02010, 256, 1, 1, 0, 0},    {1, 0xFF402060, 256, 2, 2, 0, 0},
        {2, 0xFF30C050, 200, 1, 1, 30, 0},   {3, 0xFFC08040, 256, 1.5, 1.5, 90, 0},
        {5, 0xFF606060, 256, 2, 1, 0, 0},    {6, 0xFF20C060, 256, 1.25, 1.25, -45, 0},
        {7, 0x80FF2040, 256, 1, 1, 0, 0.25}, {9, 0xFFA0A0A0, 160, 1, 1, 180, 0},
    };
    const int kW = 16, kH = 12;
    ASSERT_EQ(WriteTextFile(game.dir + "/base.bmp", Bmp24(320, 120, [&](int, int) { return kBase; })), 0);
    ASSERT_EQ(WriteTextFile(game.dir + "/shot.bmp", Bmp24(320, 120, [](int, int) { return 0x808080u; })), 0);
    std::string script =
        "label SYSTEM_START\n"
        "image_object name=\"base\", order=1, file=\"base.bmp\", visible=1, textures=1, x_fine=0, y_fine=0\n";
    // The layer's top-left corner, which is also its anchor.
    auto corner = [&](int i, double *x, double *y) {
        *x = 80 * (i % 4) + 30 + cases[i].dx;
        *y = 60 * (i / 4) + 24;
    };
    for (int i = 0; i < (int)std::size(cases); i++) {
        const Case &c = cases[i];
        std::string name = "m" + std::to_string(i);
        ASSERT_EQ(WriteTextFile(game.dir + "/" + name + ".bmp", Bmp32(kW, kH, c.argb)), 0);
        double x, y;
        corner(i, &x, &y);
        auto n = [](double v) { return std::to_string(std::lround(v * 100)); };
        script += "image_object name=\"" + name + "\", order=" + std::to_string(i + 2) + ", file=\"" + name +
            ".bmp\", visible=1, textures=1, blend=" + std::to_string(c.mode) +
            ", opacity=" + std::to_string(c.opacity) + ", x_fine=" + n(x) + ", y_fine=" + n(y) +
            ", zoom_x=" + n(c.zoomX * 100) + ", zoom_y=" + n(c.zoomY * 100) + ", rotation3=" + n(c.degrees) +
            ", anchor_x=" + n(x) + ", anchor_y=" + n(y) + "\n";
    }
    script += "image_object name=\"shot\", order=20, file=\"shot.bmp\", visible=1, gpu_request=1\n"
              "image_object name=\"shot\", gpu_frame=1\n"
              "wait frames=2\n"
              "exit\n";
    Build(script);
    Picture shown;
    ASSERT_NO_FATAL_FAILURE(RunOnTheCard(&shown));
    if (IsSkipped())
        return;
    ASSERT_EQ(shown.w, 320);
    ASSERT_EQ(shown.h, 120);

    // Points of the layer's image (in parts of its size) carried where the
    // card puts them: the quad starts half a pixel before the position (pixel
    // centres sit on whole numbers), is zoomed from there and turned about
    // the anchor. Inside, the mode's result; outside, the base alone.
    struct Point {
        double s, t;
        bool inside;
    } points[] = {
        {0.25, 0.25, true}, {0.75, 0.25, true}, {0.25, 0.75, true}, {0.75, 0.75, true}, {0.5, 0.5, true},
        {-0.3, 0.5, false}, {1.3, 0.5, false},  {0.5, -0.4, false}, {0.5, 1.4, false},
    };
    const double kPi = 3.14159265358979323846;
    std::array<double, 4> base = Unpack(0xFF000000u | kBase);
    for (int i = 0; i < (int)std::size(cases); i++) {
        const Case &c = cases[i];
        std::array<double, 4> want =
            CardBlend(c.mode, Unpack(c.argb), std::min(c.opacity, 255) / 255.0, base);
        // Turned draws are bilinear at their edges; straight ones within 1.
        int tolerance = c.degrees != 0 ? 2 : 1;
        double ax, ay;
        corner(i, &ax, &ay);
        double r = c.degrees * kPi / 180;
        for (const Point &p : points) {
            double qx = ax - 0.5 + p.s * kW * c.zoomX - ax, qy = ay - 0.5 + p.t * kH * c.zoomY - ay;
            int x = (int)std::lround(ax + qx * std::cos(r) - qy * std::sin(r));
            int y = (int)std::lround(ay + qx * std::sin(r) + qy * std::cos(r));
            SCOPED_TRACE(testing::Message() << "mode " << c.mode << " at " << x << "," << y);
            ASSERT_TRUE(x >= 80 * (i % 4) && x < 80 * (i % 4 + 1) && y >= 60 * (i / 4) &&
                        y < 60 * (i / 4 + 1))
                << "the point leaves its cell";
            uint32_t got = shown.At(x, y);
            for (int k = 0; k < 3; k++) {
                int expected = (int)std::lround((p.inside ? want : base)[k] * 255);
                EXPECT_LE(std::abs((int)(got >> (8 * k) & 0xFF) - expected), tolerance)
                    << "channel " << k << " of " << std::hex << got;
            }
        }
    }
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
    Picture shown;
    ASSERT_NO_FATAL_FAILURE(RunOnTheCard(&shown));
    if (IsSkipped())
        return;
    EXPECT_EQ(shown.At(12, 7), 0x0000FFu);
    EXPECT_EQ(shown.At(30, 30), 0u);  // the window-sized capture is clear elsewhere
}

}  // namespace card_e2e_test
