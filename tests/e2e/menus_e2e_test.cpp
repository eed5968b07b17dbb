// The menu, tray, cursor and input-box commands as a game meets them in a
// headless run: the handlers are registered, the assembler knows their
// arguments, and the report tells what the desktop was shown.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/run_engine.h"

namespace menus_e2e_test {

const char kGameText[] = "title \"menus\"\nsize 128 48\nshow 1\nsystem last_command 132 int\n"
                         "global answer 1000 int\nglobal typed 1001 text\n";

// Runs the script with the answers file standing in for the player; the run
// must end with status 0.
void RunWithAnswers(GameFolder *game, const char *script, const char *answers, EngineRun *run)
{
    std::string error;
    ASSERT_EQ(MakeGame(game, kGameText, {{"main.kts", script}}, &error), 0) << error;
    RunOptions o;
    o.answers = answers;
    ASSERT_EQ(RunEngine(*game, o, run), 0);
    ASSERT_EQ(run->exitStatus, 0) << run->stderrText;
}

TEST(MenusE2E, ContextMenuTrayCursorAndBoxesInARun)
{
    const char kScript[] = R"(label SYSTEM_START
menu_node name="pop/", label="Pop", priority=1
menu_node name="pop/a", label="Alpha", priority=1, id=70000
menu_node name="pop/b", label="", priority=2
last_command = 9
menu_set name="pop", open=2
wait frames=2
if last_command == 9
menu_set name="pop", open=1
endif
wait frames=2
if last_command == 0
input_box caption="menu", text="dismissed", yes_no_cancel=1, result=answer
endif
tray_icon mode=1, tip="kotave tray"
mouse_cursor shape=2
input_box caption="name", input=1, initial="player", destination=typed, result=answer
if answer == 1
input_box caption="typed", text=typed
endif
exit
)";
    GameFolder game;
    std::string error;
    ASSERT_EQ(MakeGame(&game, kGameText, {{"main.kts", kScript}}, &error), 0) << error;
    EngineRun run;
    ASSERT_EQ(RunEngine(game, {}, &run), 0);
    EXPECT_EQ(run.exitStatus, 0) << run.stderrText;
    EXPECT_TRUE(run.report["errors"].items.empty()) << run.reportText;
    auto boxes = ReportMessageBoxes(run.report);
    ASSERT_EQ(boxes.size(), 2u) << run.reportText;
    EXPECT_EQ(boxes[0], std::make_pair(std::string("menu"), std::string("dismissed")));
    EXPECT_EQ(boxes[1], std::make_pair(std::string("typed"), std::string("player")));
    // Window 0's end took the icon out of the tray; what it showed stays.
    EXPECT_FALSE(run.report["tray"]["shown"].boolean);
    EXPECT_EQ(run.report["tray"]["tip"].text, "kotave tray");
    EXPECT_TRUE(run.report["tray"]["programIcon"].boolean);
    EXPECT_EQ(run.report["cursor"]["shape"].number, 32514);
    for (int step : ReportPlaceholderSteps(run.report))
        EXPECT_NE(step, 26);
}

// The answers file stands in for the player: the context menu's choice, and
// a right click on the tray icon whose menu's choice, reach value 132 as the
// low 16 bits of their ids.
TEST(MenusE2E, ChoicesOfTheContextAndTrayMenusReachTheScripts)
{
    const char kScript[] = R"(label SYSTEM_START
menu_node name="pop/", label="Pop", priority=1
menu_node name="pop/a", label="Alpha", priority=1, id=70000
menu_node name="tray/", label="Tray", priority=2
menu_node name="tray/open", label="Open", priority=1, id=65569
menu_set name="pop", open=1
wait frames=2
if last_command == 4464
input_box caption="menu", text="chosen"
endif
tray_icon mode=1, tip="tip", menu="tray"
wait frames=10
if last_command == 33
input_box caption="tray", text="chosen"
endif
exit
)";
    GameFolder game;
    EngineRun run;
    ASSERT_NO_FATAL_FAILURE(RunWithAnswers(
        &game, kScript, "answer 70000\nanswer 1\npost 8 0 0x40A 123 0x205\nanswer 65569\nanswer 1\n", &run));
    auto boxes = ReportMessageBoxes(run.report);
    ASSERT_EQ(boxes.size(), 2u) << run.reportText;
    EXPECT_EQ(boxes[0], std::make_pair(std::string("menu"), std::string("chosen")));
    EXPECT_EQ(boxes[1], std::make_pair(std::string("tray"), std::string("chosen")));
}

// A script's menu set puts a bar on window 0; the answers file chooses one of
// its items as the player would, and the script reads the low 16 bits of its
// id. An item the bar does not hold is no choice.
TEST(MenusE2E, ChoiceOnTheWindowsBarReachesTheScripts)
{
    const char kScript[] = R"(label SYSTEM_START
menu_node name="bar/", label="Bar", priority=1
menu_node name="bar/file/", label="&File", priority=1
menu_node name="bar/file/open", label="Open", priority=1, id=70000
menu_node name="bar/help", label="Help", priority=2, id=4
window window=0, menu_set="bar"
last_command = 9
wait frames=10
if last_command == 4464
input_box caption="bar", text="chosen"
endif
last_command = 9
wait frames=10
if last_command == 9
input_box caption="bar", text="nothing chosen"
endif
exit
)";
    GameFolder game;
    EngineRun run;
    ASSERT_NO_FATAL_FAILURE(RunWithAnswers(&game, kScript, "choose 3 0 70000\nchoose 14 0 12345\n", &run));
    auto boxes = ReportMessageBoxes(run.report);
    ASSERT_EQ(boxes.size(), 2u) << run.reportText;
    EXPECT_EQ(boxes[0], std::make_pair(std::string("bar"), std::string("chosen")));
    EXPECT_EQ(boxes[1], std::make_pair(std::string("bar"), std::string("nothing chosen")));
    EXPECT_NE(run.stderrText.find("no item 12345 to choose on window 0"), std::string::npos)
        << run.stderrText;
}

}  // namespace menus_e2e_test
