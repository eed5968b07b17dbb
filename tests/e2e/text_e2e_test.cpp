// A script sets slot 0's font size with the text-style command, measures
// "A" and "あ" with the text-metrics command on the installed fonts, and
// exits at frame 2 only when they measure 12 and 24.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/run_engine.h"

namespace text_e2e_test {

const char kGameText[] = "title \"text test\"\nsize 320 240\nshow 1\nglobal a 1000 int\nglobal b 1001 int\n";
const char kScript[] = R"(label SYSTEM_START
text_style size=24
text_metrics width=1, text="A", result=a
text_metrics width=1, text="\x82\xA0", result=b
if a == 12 && b == 24
wait frames=1
exit
endif
wait frames=5
exit
)";

TEST(TextE2E, MeasuresWithTheInstalledFontsAndReleasesThemAtExit)
{
    GameFolder game;
    ASSERT_EQ(MakeGameFolder(&game), 0);
    std::string error;
    ASSERT_EQ(BuildGamePack(kGameText, {{"main.kts", kScript}}, game.dir + "/game.kpf", &error), 0) << error;

    EngineRun run;
    ASSERT_EQ(RunEngine(game, {}, &run), 0);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(run.report["errors"].items.empty()) << run.reportText;
    EXPECT_EQ(run.report["frames"].number, 2) << run.reportText;

    // The font list is built at start-up and the font slots are released at
    // shutdown: neither stands in any more, and no font stays open.
    for (const JsonValue &step : run.report["placeholderSteps"].items)
        EXPECT_EQ(step["name"].text.find("font"), std::string::npos) << step["name"].text;
    std::vector<std::string> log = ReportReleaseLog(run.report);
    EXPECT_NE(std::find(log.begin(), log.end(), "font slots"), log.end());
    ASSERT_TRUE(run.report.has("openFonts")) << run.reportText;
    EXPECT_EQ(run.report["openFonts"].number, 0);
}

}  // namespace text_e2e_test
