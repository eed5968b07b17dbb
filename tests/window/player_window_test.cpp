// A player's runs on a real X server: the game folder the authoring guide
// tells authors to make opens its window by itself, and a termination signal
// ends a run whose box waits for a click.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/run_engine.h"

namespace player_window_test {

const char kGameText[] = "title \"player\"\nsize 160 120\nshow 1\n";

// The guide's copy line ("cp build/... GAME_FOLDER/"), for this build and
// the given folder.
std::string GuideCopyLine(const std::string &gameFolder)
{
    std::ifstream in(KOTAVE_SOURCE_DIR "/docs/authoring.md");
    std::string line;
    while (std::getline(in, line)) {
        size_t at = line.find("cp build/");
        if (at == std::string::npos)
            continue;
        line = line.substr(at);
        for (size_t p; (p = line.find("build/")) != std::string::npos;)
            line.replace(p, 6, std::string(KOTAVE_BUILD_DIR) + "\x01");
        for (size_t p; (p = line.find('\x01')) != std::string::npos;)
            line.replace(p, 1, "/");
        for (size_t p; (p = line.find("GAME_FOLDER")) != std::string::npos;)
            line.replace(p, 11, gameFolder);
        return line;
    }
    return "";
}

TEST(PlayerWindow, TheGuidesGameFolderOpensItsWindow)
{
    const char *display = getenv("DISPLAY");
    if (!display || !display[0])
        GTEST_SKIP() << "no X server: DISPLAY is not set";
    GameFolder scratch;  // only for its folder and lock place
    ASSERT_EQ(MakeGameFolder(&scratch), 0);
    std::string folder = scratch.dir + "/game";
    std::filesystem::create_directories(folder);
    std::string copy = GuideCopyLine(folder);
    ASSERT_FALSE(copy.empty()) << "docs/authoring.md has no copy line";
    ASSERT_EQ(system(copy.c_str()), 0) << copy;
    GameFolder game;
    game.dir = folder;
    game.program = folder + "/kotave";
    game.runtimeDir = scratch.runtimeDir;
    std::string error;
    ASSERT_EQ(BuildGamePack(kGameText, {{"main.kts", "label SYSTEM_START\nwait frames=3\nexit\n"}},
                            folder + "/data.kpf", &error),
              0)
        << error;
    RunOptions o;
    o.env = {{"KOTAVE_PLATFORM", ""}, {"DISPLAY", display}};  // the engine's own choice
    EngineRun run;
    ASSERT_EQ(RunEngine(game, o, &run), 0);
    game.dir.clear();  // removed with the scratch folder
    EXPECT_EQ(run.exitStatus, 0) << run.stderrText;
    EXPECT_EQ(run.report["backend"].text, "sdl") << run.reportText;
    ASSERT_GE(run.report["windows"].size(), 1u) << run.reportText;
    EXPECT_TRUE(run.report["windows"][(size_t)0]["shown"].boolean) << run.reportText;
}

TEST(PlayerWindow, TerminationSignalClosesTheBoxAndEndsTheRun)
{
    const char *display = getenv("DISPLAY");
    if (!display || !display[0])
        GTEST_SKIP() << "no X server: DISPLAY is not set";
    GameFolder game;
    std::string error;
    // A command this build does not have: the error dialog waits for a click.
    ASSERT_EQ(
        MakeGame(&game, kGameText, {{"main.kts", "label SYSTEM_START\nwait frames=2\ncmd 16\n"}}, &error), 0)
        << error;
    RunOptions o;
    o.env = {{"KOTAVE_PLATFORM", "sdl"}, {"DISPLAY", display}};
    int pid = 0;
    ASSERT_EQ(StartEngineProcess(game, o, &pid), 0);
    // The error line comes just before the dialog.
    bool reported = false;
    for (int i = 0; i < 3000 && !reported; i++) {
        std::string text;
        reported = ReadTextFile(game.dir + "/stderr.txt", &text) == 0 &&
            text.find("error 900050") != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(reported);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the box is up
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EngineRun run;
    ASSERT_EQ(WaitEngineProcess(game, pid, 20000, &run), 0);
    EXPECT_FALSE(run.timedOut) << "the box still waits for a click";
    EXPECT_EQ(run.exitStatus, 1);  // the fatal error's run
    ASSERT_EQ(ReportReleaseLog(run.report).empty(), false) << run.reportText;
    EXPECT_EQ(ReportReleaseLog(run.report).back(), "companion libraries");
}

}  // namespace player_window_test
