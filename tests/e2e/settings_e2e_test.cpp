// Settings the engine cannot honour say so on standard error, one line
// each; a good run says nothing there.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "tests/support/run_engine.h"

namespace settings_e2e_test {

// The smallest game text the tests need: a title and a size.
const char kGame[] = "title \"t\"\nsize 320 240\n";
const char kScript[] = "label SYSTEM_START\nwait frames=2\nexit\n";

class SettingsE2E : public ::testing::Test {
protected:
    // Every test gets this folder already built; tests that need another script rebuild it in
    // place.
    void SetUp() override
    {
        std::string error;
        ASSERT_EQ(MakeGame(&game, kGame, {{"main.kts", kScript}}, &error), 0) << error;
    }
    GameFolder game;
};

TEST_F(SettingsE2E, AGoodRunSaysNothing)
{
    EngineRun run;
    ASSERT_EQ(RunEngine(game, {}, &run), 0);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.stderrText, "");
}

// The value is a misspelling; the run ends with status 1, and the message lists the values the
// setting accepts.
TEST_F(SettingsE2E, UnknownPlatformEndsTheRun)
{
    EngineRun run;
    RunOptions o;
    o.env = {{"KOTAVE_PLATFORM", "sld"}};
    ASSERT_EQ(RunEngine(game, o, &run), 0);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.stderrText.find("kotave: KOTAVE_PLATFORM=sld is not a value it takes (sdl, headless)"),
              std::string::npos)
        << run.stderrText;
}

// Each case sets one variable to a value the engine cannot use. Only the line on standard error is
// checked, not the exit status.
TEST_F(SettingsE2E, SettingsThatCannotBeHonouredAreSaid)
{
    struct Case {
        const char *name, *value;
        const char *says;
    } cases[] = {
        {"KOTAVE_CLOCK", "fast", "kotave: KOTAVE_CLOCK=fast is not a value it takes (virtual, real)"},
        {"KOTAVE_OS_CODE", "abc", "kotave: KOTAVE_OS_CODE=abc is not a number from 0 to 255"},
        {"KOTAVE_REPORT", "/nonexistent-folder/report.json",
         "kotave: KOTAVE_REPORT=/nonexistent-folder/report.json cannot be written: the folder "
         "/nonexistent-folder does not exist"},
        {"KOTAVE_FRAMES", "/nonexistent-folder/frames",
         "kotave: KOTAVE_FRAMES=/nonexistent-folder/frames cannot take"},
        {"KOTAVE_AUDIO", "/nonexistent-folder/out.wav",
         "kotave: KOTAVE_AUDIO=/nonexistent-folder/out.wav cannot be written: the folder "
         "/nonexistent-folder does not exist"},
    };
    for (const Case &c : cases) {
        EngineRun run;
        RunOptions o;
        o.env = {{c.name, c.value}};
        ASSERT_EQ(RunEngine(game, o, &run), 0) << c.name;
        EXPECT_NE(run.stderrText.find(c.says), std::string::npos) << c.name << ":\n" << run.stderrText;
    }
}

// The answers file stands in for the player: a close asked through the
// system menu at frame 5 is refused, the second, at frame 9, accepted.
TEST_F(SettingsE2E, AnswersFileAnswersBoxesAndPostsMessagesByFrame)
{
    // The script waits 100 frames, so both posts at frames 5 and 9 land inside the run, and only
    // an accepted close can end it early.
    std::string error;
    ASSERT_EQ(MakeGame(&game, kGame, {{"main.kts", "label SYSTEM_START\nwait frames=100\nexit\n"}}, &error),
              0)
        << error;
    EngineRun run;
    RunOptions o;
    // The answer lines are used in order, one per box, and each post line names the frame it is
    // sent at.
    o.answers = "answer 7\npost 5 0 0x112 0xF060 0\nanswer 6\npost 9 0 0x112 0xF060 0\n";
    ASSERT_EQ(RunEngine(game, o, &run), 0);
    EXPECT_EQ(run.exitStatus, 0) << run.stderrText;
    EXPECT_EQ(run.stderrText, "");
    // Each close asked for shows one box.
    EXPECT_EQ(ReportMessageBoxes(run.report).size(), 2u);
    // At least 9 frames means the second post was reached. Fewer than 20, far short of the
    // script's 100, means that close ended the run.
    EXPECT_GE(run.report["frames"].number, 9);
    EXPECT_LT(run.report["frames"].number, 20) << "the second close was refused";
}

TEST_F(SettingsE2E, ABadAnswersFileEndsTheRunBeforeItStarts)
{
    EngineRun run;
    RunOptions o;
    o.answers = "answer 6\nposte 1 0 16 0 0\n";
    ASSERT_EQ(RunEngine(game, o, &run), 0);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.report["frames"].number, 0);
    EXPECT_NE(run.stderrText.find("kotave: KOTAVE_ANSWERS=" + game.dir +
                                  "/answers.txt: line 2: unknown instruction \"poste\""),
              std::string::npos)
        << run.stderrText;
}

// A run that opens no window where one was expected says why and fails;
// only a run with no display at all goes headless by itself. The display
// ":4077" is set but has no server.
TEST_F(SettingsE2E, NoRunGoesOnUnseen)
{
    // One row per situation: the platform asked for, the display set, whether the window library
    // is removed, the exit status expected and the line expected on standard error.
    struct Case {
        const char *what;
        const char *platform;  // "" leaves the choice to the engine
        const char *display;
        bool withoutSdlLibrary;
        int exitStatus;
        const char *says;  // on standard error; "" for nothing at all
    } cases[] = {
        {"default, dead display", "", ":4077", false, 1,
         "kotave: no window can be opened: the display DISPLAY=:4077 does not answer"},
        {"sdl by name, dead display", "sdl", ":4077", false, 1,
         "kotave: KOTAVE_PLATFORM=sdl, but no window can be opened: the display DISPLAY=:4077 does not answer"},
        {"default, no window library", "", ":4077", true, 1,
         "kotave: no window can be opened: libkotave_sdl.so, the window library beside the program, cannot be "
         "loaded"},
        {"sdl by name, no window library", "sdl", "", true, 1,
         "kotave: KOTAVE_PLATFORM=sdl, but no window can be opened: libkotave_sdl.so"},
        {"default, no display", "", "", false, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder for each case, because some cases delete the window library from it.
        GameFolder folder;
        std::string error;
        ASSERT_EQ(MakeGame(&folder, kGame, {{"main.kts", kScript}}, &error), 0) << error;
        if (c.withoutSdlLibrary) {
            ASSERT_EQ(unlink((folder.dir + "/libkotave_sdl.so").c_str()), 0);
        }
        RunOptions o;
        // KOTAVE_PLATFORM is set even when empty; DISPLAY is added only when the case names one.
        o.env = {{"KOTAVE_PLATFORM", c.platform}};
        if (c.display[0]) {
            o.env.push_back({"DISPLAY", c.display});
        }
        EngineRun run;
        ASSERT_EQ(RunEngine(folder, o, &run), 0);
        EXPECT_EQ(run.exitStatus, c.exitStatus);
        // A failing case must stop before any frame. The one silent case must fall back to
        // headless and run frames.
        if (c.says[0]) {
            EXPECT_NE(run.stderrText.find(c.says), std::string::npos) << run.stderrText;
            EXPECT_EQ(run.report["frames"].number, 0) << "the game ran unseen";
        } else {
            EXPECT_EQ(run.stderrText, "");
            EXPECT_EQ(run.report["backend"].text, "headless") << run.reportText;
            EXPECT_GT(run.report["frames"].number, 0);
        }
    }
}

TEST_F(SettingsE2E, SdlWithoutADisplayEndsTheRunWithTheReason)
{
    EngineRun run;
    RunOptions o;
    // With the platform named and no display at all, the run fails with status 1 instead of
    // falling back, and the reason given is "no display".
    o.env = {{"KOTAVE_PLATFORM", "sdl"}};  // the runs have neither DISPLAY nor WAYLAND_DISPLAY
    ASSERT_EQ(RunEngine(game, o, &run), 0);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.report["frames"].number, 0) << "the game ran unseen";
    EXPECT_NE(run.stderrText.find("kotave: KOTAVE_PLATFORM=sdl, but no window can be opened: no display"),
              std::string::npos)
        << run.stderrText;
}

}  // namespace settings_e2e_test
