// E-mote characters in a real run: the player library beside the program
// turns the card on at start-up; a script loads a KTEM character into a
// layer, asks for its textures and a card frame each frame, and the frames
// read back move while the character animates and stand still once it ends.
// Without the library the same file is the blank placeholder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/picture_files.h"
#include "tests/support/run_engine.h"
#include "tools/ktem/ktem_builder.h"

namespace emote_e2e_test {

const char kGameText[] = "title \"emote\"\nsize 160 90\nshow 1\nglobal info 1000 int = 0\n";

// A square that slides 40 pixels right over 30 frames (half a second), once.
std::vector<uint8_t> SlidingSquare()
{
    KtemBuild b;
    AddKtemVariable(&b, "slide", 0, 1, 0);
    AddKtemSolidPart(&b, "square", -1, 12, 12, 0xFFF0A020u, 0, 0);
    b.parts[0].bindings.push_back(KtemBuildBinding{0, KTEM_CH_X, {{0, 0}, {1, 40}}});
    b.timelines.push_back(KtemBuildTimeline{"go", 30, KTEM_TL_AUTOPLAY, {{0, {{0, 0}, {30, 1}}}}});
    return WriteKtem(b);
}

struct EmoteE2E : ::testing::Test {
    GameFolder game;
    std::string frames;

    void SetUp() override
    {
        ASSERT_EQ(MakeGameFolder(&game), 0);
        std::vector<uint8_t> psb = SlidingSquare();
        ASSERT_EQ(WriteTextFile(game.dir + "/girl.psb", std::string(psb.begin(), psb.end())), 0);
        ASSERT_EQ(WriteTextFile(game.dir + "/shot.bmp", Bmp24(160, 90, [](int, int) { return 0x808080u; })),
                  0);
        // The character, its textures, and a card frame read back each frame;
        // the script ends early unless the library is there and the card on.
        std::string script =
            "label SYSTEM_START\n"
            "script_file_info emote=1, result=info\n"
            "if info != 1 || $113 != 1\n"
            "  exit\n"
            "endif\n"
            "image_object name=\"ch\", order=1, file=\"girl.psb\", visible=1, x_fine=2000, "
            "y_fine=3000\n"
            "image_object name=\"ch\", textures=1\n"
            "image_object name=\"shot\", order=2, file=\"shot.bmp\", visible=1, gpu_request=1\n"
            "loop 50\n"
            "  image_object name=\"shot\", gpu_frame=1\n"
            "  wait frames=1\n"
            "endloop\n"
            "exit\n";
        std::string error;
        ASSERT_EQ(BuildGamePack(kGameText, {{"main.kts", script}}, game.dir + "/data.kpf", &error), 0)
            << error;
        frames = game.dir + "/frames";
        std::filesystem::create_directories(frames);
    }

    std::vector<std::string> FrameFiles()
    {
        std::vector<std::string> out;
        for (auto &e : std::filesystem::directory_iterator(frames))
            out.push_back(e.path().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(EmoteE2E, TheCharacterMovesOnTheCardUntilItsTimelineEnds)
{
    ASSERT_EQ(AddEmoteLibrary(&game), 0);
    EngineRun run;
    RunOptions o;
    o.env = {{"KOTAVE_FRAMES", frames}};
    ASSERT_EQ(RunEngine(game, o, &run), 0);
    if (run.stderrText.find("cannot be used") != std::string::npos)
        GTEST_SKIP() << "no EGL context on this machine: " << run.stderrText;
    ASSERT_EQ(run.exitStatus, 0) << run.stderrText;
    EXPECT_TRUE(ReportMessageBoxes(run.report).empty()) << run.reportText;
    EXPECT_NE(run.reportText.find("E-mote players"), std::string::npos) << "shutdown releases the players";
    std::vector<std::string> files = FrameFiles();
    ASSERT_GE(files.size(), 45u) << "the script ended early: no library or no card";
    std::vector<std::vector<uint8_t>> pictures;
    for (const std::string &f : files) {
        int w = 0, h = 0;
        std::vector<uint8_t> p;
        ASSERT_EQ(ReadPngBgra(f, &w, &h, &p), 0) << f;
        pictures.push_back(p);
    }
    int moving = 0;
    for (size_t i = 4; i < 20; i++)
        moving += pictures[i] != pictures[i - 1];
    EXPECT_GE(moving, 12) << "the square slides while the timeline plays";
    for (size_t i = pictures.size() - 10; i < pictures.size(); i++)
        EXPECT_EQ(pictures[i], pictures.back()) << "frame " << i << " after the end";
    // The square ends 40 pixels on: orange at (20 + 40 + 6, 30 + 6).
    const std::vector<uint8_t> &last = pictures.back();
    size_t at = ((size_t)36 * 160 + 66) * 4;
    EXPECT_EQ(last[at + 2], 0xF0);
    EXPECT_EQ(last[at + 1], 0xA0);
}

// With the library EGL starts on a thread of its own at the library's probe.
// When that start finds no card library or no EGL driver, the device's step
// still shows its box and the fall-back's, and the run draws in software:
// value 113 reads 0, so the script ends at once.
TEST_F(EmoteE2E, AStartWithoutAContextFallsBackToSoftware)
{
    ASSERT_EQ(AddEmoteLibrary(&game), 0);
    struct Case {
        const char *name;
        bool withoutCardLibrary;
        bool withoutEglDriver;
    } cases[] = {
        {"no card library", true, false},
        {"no EGL driver", false, true},
    };
    std::string gpu = game.dir + "/libkotave_gpu.so", aside = game.dir + "/aside.so";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(frames);
        std::filesystem::create_directories(frames);
        if (c.withoutCardLibrary)
            std::filesystem::rename(gpu, aside);
        EngineRun run;
        RunOptions o;
        o.env = {{"KOTAVE_FRAMES", frames}};
        if (c.withoutEglDriver)
            o.env.push_back({"__EGL_VENDOR_LIBRARY_FILENAMES", game.dir + "/no-vendor.json"});
        ASSERT_EQ(RunEngine(game, o, &run), 0);
        if (c.withoutCardLibrary)
            std::filesystem::rename(aside, gpu);
        EXPECT_EQ(run.exitStatus, 0) << run.stderrText;
        auto boxes = ReportMessageBoxes(run.report);
        ASSERT_EQ(boxes.size(), 2u) << run.reportText;
        EXPECT_EQ(boxes[0].second, "[DX]オブジェクトを生成できませんでした。");
        EXPECT_EQ(boxes[1].second, "GPU描画が出来ませんでした。CPU描画に移行します。");
        EXPECT_LE(FrameFiles().size(), 2u) << "the script saw the card on";
    }
}

TEST_F(EmoteE2E, WithoutTheLibraryTheCardStaysOff)
{
    EngineRun run;
    RunOptions o;
    o.env = {{"KOTAVE_FRAMES", frames}};
    ASSERT_EQ(RunEngine(game, o, &run), 0);
    ASSERT_EQ(run.exitStatus, 0) << run.stderrText;
    EXPECT_TRUE(ReportMessageBoxes(run.report).empty()) << run.reportText;
    EXPECT_LE(FrameFiles().size(), 2u) << "the script saw E-mote or the card";
}

}  // namespace emote_e2e_test
