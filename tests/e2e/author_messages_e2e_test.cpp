// What a game's author hears on standard error beside what the engine shows:
// the file a script names and the folder cannot give, a file that cannot be
// decoded, and a command this build does not have, each with its script line.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/run_engine.h"

namespace author_messages_e2e_test {

const char kGame[] = "title \"t\"\nsize 320 240\nshow 1\nsound 1\n";

TEST(AuthorMessagesE2E, EachMistakeNamesItsFileAndScriptLine)
{
    struct Case {
        const char *what;
        const char *script;
        const char *gameText;   // nullptr: kGame
        const char *looseFile;  // written into the game folder as "broken.png"
        int exitStatus;
        const char *says;
    } cases[] = {
        {"a missing picture",
         "label SYSTEM_START\nwait frames=1\nimage_object name=\"a\", order=1, file=\"nothere.png\"\nexit\n",
         nullptr, nullptr, 0,
         "kotave: picture \"nothere.png\" is in no pack and no file of the game folder; an empty picture stands in "
         "(main.kts line 3)\n"},
        {"a missing sound", "label SYSTEM_START\nsound_load name=\"m\", file=\"nothere\"\nexit\n", nullptr,
         nullptr, 0,
         "kotave: sound \"nothere\" is in no pack and no file of the game folder; nothing is loaded (main.kts line "
         "2)\n"},
        {"a broken PNG",
         "label SYSTEM_START\n\nimage_object name=\"a\", order=1, file=\"broken.png\"\nexit\n", nullptr,
         "\x89PNG\r\n\x1a\n and then no chunk at all", 1, "kotave: error 100200: "},
        {"a command not built", "label SYSTEM_START\nwait frames=1\ncmd 16\nexit\n", nullptr, nullptr, 1,
         "kotave: command slot 16 is not built in this engine (main.kts line 3)\n"},
        {"a sound in a game whose settings turn sound off",
         "label SYSTEM_START\nsound_load name=\"m\", file=\"music\", play=1\n"
         "sound_load name=\"n\", file=\"other\"\nexit\n",
         "title \"t\"\nsize 320 240\nshow 1\n", nullptr, 0,
         "kotave: sound \"music\" is not loaded: game.txt turns sound off (\"sound 0\" or no sound line), so no "
         "sound command does anything; \"sound 1\" turns it on (main.kts line 2)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        GameFolder game;
        std::string error;
        ASSERT_EQ(MakeGame(&game, c.gameText ? c.gameText : kGame, {{"main.kts", c.script}}, &error), 0)
            << error;
        if (c.looseFile) {
            ASSERT_EQ(WriteTextFile(game.dir + "/broken.png", c.looseFile), 0);
        }
        EngineRun run;
        ASSERT_EQ(RunEngine(game, {}, &run), 0);
        EXPECT_EQ(run.exitStatus, c.exitStatus);
        EXPECT_NE(run.stderrText.find(c.says), std::string::npos) << run.stderrText;
        // Each is said once, however often it happens.
        EXPECT_EQ(run.stderrText.find(c.says, run.stderrText.find(c.says) + 1), std::string::npos)
            << run.stderrText;
        if (c.looseFile) {
            // The report's text has no room for the name: the line names it.
            EXPECT_NE(run.stderrText.find("(broken.png; main.kts line 3)\n"), std::string::npos)
                << run.stderrText;
        }
    }
}

}  // namespace author_messages_e2e_test
