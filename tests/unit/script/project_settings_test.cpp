// The project settings file, built by the assembler.
#include "core/display_state.h"
#include "core/shared_settings.h"
#include "script/project_settings.h"
#include "script_fixture.h"

namespace project_settings_test {

class SettingsTest : public ScriptTest {
protected:
    int LoadWith(const AsmSettings &s)
    {
        GameBuilder g;
        g.settings = s;
        ServeFiles({{"ktbin\\ktcfg.kbn", g.SettingsFile()}});
        // Zeroing the render texture size before each load means a later check of it can only pass
        // if this load set it.
        gRenderTextureSize = {0, 0};
        return LoadProjectSettings();
    }
};

TEST_F(SettingsTest, SizesAndTitles)
{
    // A width and height of 0 take this screen size, as the first case's expected 1920x1080 shows.
    gScreenSize = {1920, 1080};
    // Each case gives the expected return, the one error code expected (0 for none), and the game
    // size expected afterwards (0 to skip the check). The cases bound width to 128..8192 and
    // height to at least 16. A title of 129 bytes is refused with 901000 while the size is still
    // stored. Logic thread 2 is refused after the size is stored.
    const struct {
        int32_t w, h;
        size_t titleLength;
        int32_t logic;
        int result, code;
        int32_t gameW, gameH;
    } cases[] = {
        {0, 0, 5, 0, 0, 0, 1920, 1080},          {0, 600, 5, 0, 1, 901020, 0, 0},
        {127, 600, 5, 0, 1, 901020, 0, 0},       {128, 16, 5, 0, 0, 0, 128, 16},
        {8192, 8192, 5, 1, 0, 0, 8192, 8192},    {8193, 600, 5, 0, 1, 901020, 0, 0},
        {800, 15, 5, 0, 1, 901020, 0, 0},        {800, 600, 128, 0, 0, 0, 800, 600},
        {800, 600, 129, 0, 1, 901000, 800, 600}, {800, 600, 5, 2, 1, 901020, 800, 600},
    };
    for (const auto &c : cases) {
        AsmSettings s;
        s.width = c.w;
        s.height = c.h;
        s.title = std::string(c.titleLength, 'T');
        s.logicThread = c.logic;
        gScriptErrors.clear();
        EXPECT_EQ(LoadWith(s), c.result) << c.w << "x" << c.h << " title " << c.titleLength;
        if (c.code) {
            EXPECT_EQ(Codes(), std::vector<int>{c.code}) << c.w << "x" << c.h;
        } else {
            EXPECT_TRUE(gScriptErrors.empty());
        }
        if (c.gameW) {
            EXPECT_EQ(ProjectGameWidth(), c.gameW);
            EXPECT_EQ(ProjectGameHeight(), c.gameH);
        }
    }
}

// Stored values come back through their getters or globals. A show value of 0x102 reads back as 2,
// and an empty title reads back as a single space.
TEST_F(SettingsTest, FieldsAreStored)
{
    AsmSettings s;
    s.width = 1280;
    s.height = 257;
    s.show = 0x102;
    s.title = "";
    s.debug = 1;
    s.sound = 2;
    s.frame[0] = 0;
    s.frame[1] = 1;
    s.frame[2] = 3;
    s.sourceOrder[0] = 1;
    s.sourceOrder[1] = 0;
    s.imageOrder[0] = 6;
    s.soundOrder[0] = 2;
    s.logicThread = 1;
    ASSERT_EQ(LoadWith(s), 0);
    EXPECT_STREQ(ProjectTitle(), " ");
    EXPECT_EQ(ProjectShowFlag(), 2);
    EXPECT_EQ(gDebugMode, 1);
    EXPECT_EQ(gProjectDebugOption, 1);
    EXPECT_EQ(gSoundMode, 2);
    EXPECT_EQ(ProjectLogicThreadMode(), 1);
    EXPECT_EQ(gWindowFrameOptions[2], 3);
    EXPECT_EQ(gSourceOrderFlags.looseFirstInDebug, 1);
    EXPECT_EQ(gExtensionOrder.image[0], 6);
    EXPECT_EQ(gExtensionOrder.sound[0], 2);
    // 1280 rounds up to 2048 and 257 rounds up to 512, as RenderTextureSide gives below.
    EXPECT_EQ(gRenderTextureSize.w, 2048);
    EXPECT_EQ(gRenderTextureSize.h, 512);
    // These globals outlive the test, so they are put back for the tests that follow.
    gLogicThreadMode = 0;
    gDebugMode = 0;
    gProjectDebugOption = 0;
    gSourceOrderFlags = SourceOrderFlags{};
    gExtensionOrder = ExtensionOrder{};
}

TEST_F(SettingsTest, RenderTextureSides)
{
    // Sides round up to a power of two between 256 and 4096: 1 gives 256, 257 gives 512, and 5000
    // is capped at 4096.
    const int32_t cases[][2] = {{1, 256}, {256, 256}, {257, 512}, {1280, 2048}, {2048, 2048}, {5000, 4096}};
    for (const auto &c : cases)
        EXPECT_EQ(RenderTextureSide(c[0]), c[1]) << c[0];
}

TEST_F(SettingsTest, MissingAndCutFiles)
{
    ServeFiles({});
    // With no file served the load returns -1 and names the missing path in error 104060.
    EXPECT_EQ(LoadProjectSettings(), -1);
    ASSERT_EQ(gScriptErrors.size(), 1u);
    EXPECT_EQ(gScriptErrors[0].code, 104060);
    EXPECT_NE(gScriptErrors[0].text.find("ktbin\\ktcfg.kbn"), std::string::npos);

    GameBuilder g;
    g.settings.title = "abc";
    std::vector<uint8_t> file = g.SettingsFile();
    // Every strict prefix of a valid file, the empty one included, returns 1 with the single code
    // 901020.
    for (size_t cut = 0; cut < file.size(); cut++) {
        ServeFiles({{"ktbin\\ktcfg.kbn", std::vector<uint8_t>(file.begin(), file.begin() + cut)}});
        gScriptErrors.clear();
        EXPECT_EQ(LoadProjectSettings(), 1) << cut;
        EXPECT_EQ(Codes(), std::vector<int>{901020}) << cut;
    }
    // A title length far beyond the file.
    g.settings.overrideTitleLength = true;
    // A stored title length of 100 points past the end of the file, so the read is refused as a
    // cut file.
    g.settings.titleLength = 100;
    ServeFiles({{"ktbin\\ktcfg.kbn", g.SettingsFile()}});
    gScriptErrors.clear();
    EXPECT_EQ(LoadProjectSettings(), 1);
    EXPECT_EQ(Codes(), std::vector<int>{901020});
}

}  // namespace project_settings_test
