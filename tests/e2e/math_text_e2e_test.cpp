// The mathematics and string commands in a game run by the real program:
// the game exits at frame 2 only when a CRC-32, a random draw and a widened
// text are all right.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/run_engine.h"

namespace math_text_e2e_test {

TEST(MathTextE2E, CrcRandomAndWideningInOneGame)
{
    GameFolder game;
    ASSERT_EQ(MakeGameFolder(&game), 0);
    const std::string gameText = "title \"math\"\nsize 160 120\nshow 1\n"
                                 "global c 1000 int\nglobal r 1001 int\n"
                                 "global s 1002 text\nglobal w 1003 text\n";
    // "ＡＢＣ" in code page 932.
    const std::string script = "label SYSTEM_START\n"
                               "s = \"ABC\"\n"
                               "math result=c, crc32=1, text=\"123456789\"\n"
                               "math result=r, random=1, x=3, y=3\n"
                               "string_array_util source=s, destination=w, widen=1\n"
                               "wait frames=1\n"
                               "if c == 3421780262 && r == 3 && w == \"\\x82\\x60\\x82\\x61\\x82\\x62\"\n"
                               "  exit\n"
                               "endif\n"
                               "wait frames=5\n"
                               "exit\n";
    std::string error;
    ASSERT_EQ(BuildGamePack(gameText, {{"main.kts", script}}, game.dir + "/data.kpf", &error), 0) << error;
    EngineRun run;
    ASSERT_EQ(RunEngine(game, {}, &run), 0);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.report["errors"].size(), 0u) << run.reportText;
    EXPECT_EQ(run.report["exitCode"].number, 0);
    EXPECT_EQ(run.report["frames"].number, 2);
}

}  // namespace math_text_e2e_test
