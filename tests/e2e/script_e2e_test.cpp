// Games run by the real program: the script runner's frame passes, waits,
// the exit command and fatal script errors, seen through the run report.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "tests/support/run_engine.h"

namespace script_e2e_test {

// Every test shares these settings: n is the variable LoopsAndCallsRunBeforeTheExit adds to, and
// 101300 is the code that ReturnFromSystemIsAFatalError expects.
const std::string kGameText = "title \"kotave test\"\nsize 320 240\nshow 1\nglobal n 1000 int\n"
                              "system param 53 int 17\nerror 101300 \"no opening statement\"\n";

struct ScriptE2E : ::testing::Test {
    GameFolder game;

    // The game folder with its data in "data.kpf"; runs it and reads the report.
    void Run(const std::string &script, EngineRun *run, const std::string &moreSettings = "")
    {
        std::string error;
        // moreSettings is appended to kGameText, so it must end with its own newline.
        ASSERT_EQ(MakeGame(&game, kGameText + moreSettings, {{"main.kts", script}}, &error), 0) << error;
        ASSERT_EQ(RunEngine(game, {}, run), 0);
        // A timed-out run fails here. Since a fatal assertion returns only from this helper, the
        // calling test still goes on to check the report.
        ASSERT_FALSE(run->timedOut);
    }
};

TEST_F(ScriptE2E, SystemStartWaitsKFramesThenExits)
{
    // The frame count is k + 1: SYSTEM_START runs in frame 1, and after k waits exit runs in frame
    // k + 1, so k = 4 gives 5.
    for (int k : {1, 4, 30}) {
        EngineRun run;
        Run("label SYSTEM_START\nwait frames=" + std::to_string(k) + "\nexit\n", &run);
        EXPECT_EQ(run.exitStatus, 0) << k;
        EXPECT_EQ(run.report["exitCode"].number, 0) << k;
        EXPECT_EQ(run.report["errors"].size(), 0u) << run.reportText;
        EXPECT_EQ(run.report["frames"].number, k + 1) << k;
    }
}

TEST_F(ScriptE2E, LogicThreadRunsTheSameFrames)
{
    EngineRun run;
    // With logic_thread 1 the count must match the plain case, six waits giving seven frames.
    Run("label SYSTEM_START\nwait frames=6\nexit\n", &run, "logic_thread 1\n");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.report["errors"].size(), 0u) << run.reportText;
    EXPECT_EQ(run.report["frames"].number, 7);
}

// Ten passes each add 3 to n and wait a frame, so exit runs in frame 11 with n at 30. With any
// other n the script loops forever, and the run times out.
TEST_F(ScriptE2E, LoopsAndCallsRunBeforeTheExit)
{
    EngineRun run;
    Run("label SYSTEM_START\n"
        "loop 10\n"
        "  call add 3\n"
        "  wait frames=1\n"
        "endloop\n"
        "if n == 30\n"
        "  exit\n"
        "endif\n"
        "label stay\n"
        "wait frames=1\n"
        "goto stay\n"
        "label add\n"
        "n += param[1]\n"
        "return\n",
        &run);
    EXPECT_EQ(run.report["errors"].size(), 0u) << run.reportText;
    EXPECT_EQ(run.report["frames"].number, 11);
    EXPECT_EQ(run.report["exitCode"].number, 0);
}

TEST_F(ScriptE2E, ReturnFromSystemIsAFatalError)
{
    EngineRun run;
    // SYSTEM_START was not reached by a call, so this return is the fatal error 101300. It happens
    // in frame 3, after two waits.
    Run("label SYSTEM_START\nwait frames=2\nreturn\n", &run);
    ASSERT_EQ(run.report["errors"].size(), 1u) << run.reportText;
    EXPECT_EQ(run.report["errors"][size_t(0)]["code"].number, 101300);
    EXPECT_EQ(run.report["errors"][size_t(0)]["fatal"].boolean, true);
    EXPECT_EQ(run.report["frames"].number, 3);
}

}  // namespace script_e2e_test
