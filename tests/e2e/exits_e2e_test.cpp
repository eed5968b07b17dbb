// How a run ends, as a shell sees it: a fatal error or a failed start-up
// exits with status 1 (the report's exitCode too), and every error the
// reporter shows is one UTF-8 line on standard error, with its code, its
// text, and its script and line when it has them.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/run_engine.h"

namespace exits_e2e_test {

// "ラベル[nowhere]が見つかりません。" in UTF-8: the standard text of the code.
const char kLabelNotFound[] =
    "\xE3\x83\xA9\xE3\x83\x99\xE3\x83\xAB[nowhere]\xE3\x81\x8C\xE8\xA6\x8B\xE3\x81\xA4"
    "\xE3\x81\x8B\xE3\x82\x8A\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93\xE3\x80\x82";

int CountLines(const std::string &text)
{
    int n = 0;
    for (char c : text)
        n += c == '\n';
    return n;
}

TEST(ExitsE2E, AFatalScriptErrorIsOneLineWithItsScriptAndLine)
{
    GameFolder game;
    std::string error;
    ASSERT_EQ(MakeGame(&game, "title \"t\"\nsize 320 240\nglobal where 1000 text = \"nowhere\"\n",
                       {{"main.kts", "label SYSTEM_START\nwait frames=1\ngoto (where)\n"}}, &error),
              0)
        << error;
    EngineRun run;
    ASSERT_EQ(RunEngine(game, {}, &run), 0);
    ASSERT_EQ(run.report["errors"].size(), 1u) << run.reportText;
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.report["exitCode"].number, 1);
    EXPECT_EQ(run.stderrText,
              std::string("kotave: error 108180: ") + kLabelNotFound + " (main.kts line 3)\n");
}

TEST(ExitsE2E, APictureThatEndsTheRunWithABoxExitsWithOne)
{
    // A WebP file whose magic is wrong: the "File Check Error." box, and the
    // image-object command ends the run. That is a failed run, as a fatal
    // error's end is, and standard error says both the box and the end.
    GameFolder game;
    std::string error;
    ASSERT_EQ(MakeGame(&game, "title \"t\"\nsize 320 240\n",
                       {{"main.kts",
                         "label SYSTEM_START\nimage_object name=\"a\", order=1, file=\"bad.webp\"\n"
                         "wait frames=1\n"}},
                       &error),
              0)
        << error;
    ASSERT_EQ(WriteTextFile(game.dir + "/bad.webp", std::string(64, 'x')), 0);
    EngineRun run;
    ASSERT_EQ(RunEngine(game, {}, &run), 0);
    ASSERT_EQ(ReportMessageBoxes(run.report).size(), 1u) << run.reportText;
    EXPECT_EQ(ReportMessageBoxes(run.report)[0].second, "File Check Error.");
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.report["exitCode"].number, 1);
    EXPECT_EQ(run.stderrText,
              "kotave: File Check Error.\n"
              "kotave: the run ends (status 1): a picture that could not be loaded\n");
}

TEST(ExitsE2E, AMissingProjectSettingsFileIsOneLine)
{
    GameFolder game;
    ASSERT_EQ(MakeGameFolder(&game), 0);
    EngineRun run;
    ASSERT_EQ(RunEngine(game, {}, &run), 0);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.report["exitCode"].number, 1);
    EXPECT_EQ(CountLines(run.stderrText), 1) << run.stderrText;
    EXPECT_EQ(run.stderrText.rfind("kotave: ", 0), 0u) << run.stderrText;
}

}  // namespace exits_e2e_test
