// The recipes of the authoring guide run as written: each one is assembled
// with the guide's game.txt and run headless to its end.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "tests/support/run_engine.h"

namespace recipes_e2e_test {

// The tools folder of the build; ktimg and ktsnd make the picture and sounds that the recipes
// name.
const std::string kTools = KOTAVE_BUILD_DIR "/tools/";

// The indented block after each "<!-- recipe: NAME -->" (and after
// "<!-- recipe game.txt -->"), by name.
std::map<std::string, std::string> GuideRecipes()
{
    // The guide is read from the source tree; if it cannot be opened, the map comes back empty and
    // the test fails on the missing game.txt.
    std::ifstream in(KOTAVE_SOURCE_DIR "/docs/authoring.md");
    std::map<std::string, std::string> recipes;
    std::string line, name;
    bool inBlock = false;
    while (std::getline(in, line)) {
        // A marker line starts a block; rfind with position 0 is a prefix test.
        if (line.rfind("<!-- recipe", 0) == 0) {
            // The search starts at index 11, just past "<!-- recipe". For "<!-- recipe: message
            // -->" it stops at the colon and yields " message", and the loop below strips the
            // leading space. For "<!-- recipe game.txt -->" it stops at the space and yields
            // "game.txt".
            size_t start = line.find_first_of(": ", 11);
            name = line.substr(start + 1, line.find(" -->") - start - 1);
            while (!name.empty() && name[0] == ' ')
                name.erase(0, 1);
            inBlock = true;
            continue;
        }
        if (!inBlock)
            continue;
        // Lines indented by four spaces are the recipe, kept without the indent; a name that
        // appears twice appends to the earlier text.
        if (line.rfind("    ", 0) == 0) {
            recipes[name] += line.substr(4) + "\n";
        } else if (!line.empty() || !recipes[name].empty()) {
            inBlock = false;
        }
    }
    return recipes;
}

TEST(RecipesE2E, EveryRecipeOfTheGuideRunsToItsEnd)
{
    std::map<std::string, std::string> recipes = GuideRecipes();
    // game.txt is the shared settings text, not a script, so it is taken out before the loop runs
    // every remaining recipe.
    ASSERT_TRUE(recipes.count("game.txt"));
    const std::string gameText = recipes["game.txt"];
    recipes.erase("game.txt");
    // Only these six must exist; any other recipe in the guide is run as well.
    for (const char *name : {"message", "click", "save", "sound", "fade", "sprite"})
        EXPECT_TRUE(recipes.count(name)) << "the guide has no recipe " << name;
    for (const auto &r : recipes) {
        SCOPED_TRACE(r.first);
        GameFolder game;
        std::string error;
        // Each recipe becomes the main.kts of a fresh game folder, so no run sees another's save
        // files.
        ASSERT_EQ(MakeGame(&game, gameText, {{"main.kts", r.second}}, &error), 0) << error << "\n"
                                                                                  << r.second;
        ASSERT_EQ(RunTool({kTools + "ktimg/ktimg", "png", game.dir + "/sheet.png", "128", "32"}), 0);
        ASSERT_EQ(
            RunTool({kTools + "ktsnd/ktsnd", "ogg", game.dir + "/music.ogg", "2", "44100", "3.0", "440"}), 0);
        ASSERT_EQ(
            RunTool({kTools + "ktsnd/ktsnd", "ogg", game.dir + "/chime.ogg", "2", "44100", "0.5", "880"}), 0);
        EngineRun run;
        ASSERT_EQ(RunEngine(game, {}, &run), 0);
        EXPECT_EQ(run.exitStatus, 0) << run.stderrText;
        // A run that could not honour a setting or failed would say so on standard error, so that
        // must stay empty.
        EXPECT_EQ(run.stderrText, "");
        EXPECT_EQ(run.report["errors"].size(), 0u) << run.reportText;
        EXPECT_GE(run.report["frames"].number, 1);
        // Only the save recipe is expected to leave save1.sd in the save folder.
        if (r.first == "save") {
            EXPECT_TRUE(std::filesystem::is_regular_file(game.dir + "/save/save1.sd"));
        }
    }
}

}  // namespace recipes_e2e_test
