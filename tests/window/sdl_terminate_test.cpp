// The program under the SDL2 backend on a real X server: a termination
// signal (the session ending, Ctrl+C in a terminal) ends the run through the
// whole shutdown without asking anyone anything.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <time.h>

#include "tests/support/run_engine.h"

namespace sdl_terminate_test {

// Draws a 160 x 120 window and shows it, so a frame reaches KOTAVE_FRAMES once the loop runs.
const char kGameText[] = "title \"terminate\"\nsize 160 120\nshow 1\n";
// Waits one frame and jumps back forever, so the run can only end through the signal.
const char kEndlessScript[] = "label SYSTEM_START\nlabel again\nwait frames=1\ngoto again\n";

TEST(SdlTerminate, SignalEndsTheRunInOrderWithoutABox)
{
    const char *display = getenv("DISPLAY");
    if (!display || !display[0])
        GTEST_SKIP() << "no X server: DISPLAY is not set";
    // Each signal gets its own game folder and engine process, so one run's frames and report
    // cannot answer for the other.
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        GameFolder game;
        ASSERT_EQ(MakeGameFolder(&game), 0);
        std::string error;
        ASSERT_EQ(BuildGamePack(kGameText, {{"main.kts", kEndlessScript}}, game.dir + "/game.kpf", &error), 0)
            << error;
        std::string frames = game.dir + "/frames";
        std::filesystem::create_directories(frames);
        RunOptions o;
        o.env = {{"KOTAVE_PLATFORM", "sdl"}, {"DISPLAY", display}, {"KOTAVE_FRAMES", frames}};
        int pid = 0;
        ASSERT_EQ(StartEngineProcess(game, o, &pid), 0);
        // Polls up to 15000 times 2 ms, about 30 s, for the first saved frame: a frame file shows
        // the main loop is running, so the signal reaches it and not start-up.
        bool presented = false;
        for (int i = 0; i < 15000 && !presented; i++) {
            std::error_code ec;
            // The error_code form does not throw while the folder is being written; an error
            // counts as not yet presented.
            presented = !std::filesystem::is_empty(frames, ec) && !ec;
            struct timespec ts = {0, 2000000};
            nanosleep(&ts, nullptr);
        }
        ASSERT_TRUE(presented);
        ASSERT_EQ(kill(pid, sig), 0);
        EngineRun run;
        ASSERT_EQ(WaitEngineProcess(game, pid, 20000, &run), 0);
        EXPECT_FALSE(run.timedOut);
        // Status 0: a signal ends the run as a normal exit, not as a failure.
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_TRUE(ReportMessageBoxes(run.report).empty()) << run.reportText;
        std::vector<std::string> log = ReportReleaseLog(run.report);
        EXPECT_FALSE(log.empty()) << run.reportText;
        // EXPECT does not stop the test, so back() is guarded against an empty log.
        if (!log.empty()) {
            EXPECT_EQ(log.back(), "companion libraries");
        }
    }
}

}  // namespace sdl_terminate_test
