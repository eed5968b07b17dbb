// The engine binary, headless on the virtual clock: a script takes window 0
// fullscreen and back and opens a sub-window; a termination signal during
// exclusive fullscreen still gives the desktop its mode back.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/picture_files.h"
#include "tests/support/run_engine.h"

namespace window_e2e_test {

namespace fs = std::filesystem;

const char kGameText[] = "title \"window test\"\nsize 320 240\nshow 1\n";

// Frames 1-3 in a window, 4-8 fullscreen, then in a window again with a
// sub-window at 50, 60.
const char kScript[] = R"(label SYSTEM_START
wait frames=3
window window=0, fullscreen=1
wait frames=5
window window=0, fullscreen=0
wait frames=3
window window=1, title="sub", x=50, y=60
wait frames=2
exit
)";

TEST(WindowE2E, FullscreenAndBackFramesFollowThePictureAndASubWindowIsReported)
{
    GameFolder game;
    std::string error;
    ASSERT_EQ(MakeGame(&game, kGameText, {{"main.kts", kScript}}, &error), 0) << error;
    std::string frames = game.dir + "/frames";
    fs::create_directories(frames);
    // The player answers nothing; a stray box would take the first answer.
    RunOptions o;
    o.answers = "# no box is expected\n";
    o.env = {{"KOTAVE_FRAMES", frames}};
    EngineRun run;
    ASSERT_EQ(RunEngine(game, o, &run), 0);
    EXPECT_EQ(run.exitStatus, 0) << run.stderrText;
    EXPECT_TRUE(run.report["errors"].items.empty()) << run.reportText;
    EXPECT_TRUE(ReportMessageBoxes(run.report).empty()) << run.reportText;

    // The sizes of window 0's frames in order: the game's, the fullscreen
    // mode's (the smallest 16:9 mode holding 320 x 240 is 1280 x 720), the
    // game's again.
    std::vector<std::pair<int, int>> sizes;
    for (const std::string &name : ListFramePngs(frames)) {
        if (name.rfind("w0-", 0) != 0)
            continue;
        int w = 0, h = 0;
        std::vector<uint8_t> px;
        ASSERT_EQ(ReadPngBgra(frames + "/" + name, &w, &h, &px), 0) << name;
        if (sizes.empty() || sizes.back() != std::make_pair(w, h))
            sizes.push_back({w, h});
    }
    EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{320, 240}, {1280, 720}, {320, 240}}));

    const JsonValue &windows = run.report["windows"];
    bool found = false;
    for (size_t i = 0; i < windows.size(); i++) {
        if (windows[i]["index"].number != 1)
            continue;
        found = true;
        EXPECT_EQ(windows[i]["title"].text, "sub");
        EXPECT_EQ(windows[i]["x"].number, 50);
        EXPECT_EQ(windows[i]["y"].number, 60);
        EXPECT_EQ(windows[i]["width"].number, 128);
        EXPECT_EQ(windows[i]["regionRects"].number, -1);
    }
    EXPECT_TRUE(found) << run.reportText;
    EXPECT_EQ(run.report["displayMode"]["width"].number, 1920);
}

TEST(WindowE2E, TheDesktopModeIsBackAfterATerminationSignalInFullscreen)
{
    GameFolder game;
    std::string error;
    ASSERT_EQ(MakeGame(&game, kGameText,
                       {{"main.kts",
                         "label SYSTEM_START\nwindow window=0, fullscreen=1\nlabel again\n"
                         "wait frames=1\ngoto again\n"}},
                       &error),
              0)
        << error;
    std::string frames = game.dir + "/frames";
    fs::create_directories(frames);
    RunOptions o;
    o.env = {{"KOTAVE_FRAMES", frames}};
    int pid = 0;
    ASSERT_EQ(StartEngineProcess(game, o, &pid), 0);
    // An endless run must not outlive a test that stops early.
    struct Stopper {
        int pid;
        ~Stopper()
        {
            if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    } stopper{pid};
    // The scene stands still, so the one frame presented fullscreen is the
    // last one written: once it reads whole, the run is fullscreen.
    int w = 0, h = 0;
    for (int i = 0; i < 4000 && w != 1280; i++) {
        std::vector<std::string> names = ListFramePngs(frames);
        std::vector<uint8_t> px;
        if (names.empty() || ReadPngBgra(frames + "/" + names.back(), &w, &h, &px) != 0)
            w = 0;
        if (w != 1280)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(w, 1280) << "the run went into exclusive fullscreen";
    kill(pid, SIGTERM);
    EngineRun run;
    stopper.pid = 0;
    ASSERT_EQ(WaitEngineProcess(game, pid, 60000, &run), 0);
    EXPECT_EQ(run.exitStatus, 0) << run.stderrText;
    EXPECT_EQ(run.report["displayMode"]["width"].number, 1920) << run.reportText;
    EXPECT_EQ(run.report["displayMode"]["height"].number, 1080);
}

}  // namespace window_e2e_test
