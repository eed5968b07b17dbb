// Start-up pieces that stand alone: the step table, the version codes, the
// back-buffer size, the DirectX detection, the generators, the program's
// paths and the appended-data probe.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/process_entry.h"
#include "app/shutdown.h"
#include "app/startup.h"
#include "core/random.h"
#include "core/shared_settings.h"
#include "core/system_info.h"
#include "core/engine_options.h"
#include "media/emote/emote_host.h"
#include "platform/gpu.h"
#include "resources/compression.h"
#include "script/commands/small_commands.h"
#include "platform/dialogs.h"
#include "platform/headless/headless.h"
#include "platform/report.h"
#include "script/machine/arg_decoder.h"
#include "tests/support/run_engine.h"
#include "tests/support/temp_dir.h"

namespace startup_test {

// The order of the start-up and shutdown steps is checked where it shows:
// the end-to-end runs read the release log (tests/e2e/process_test.cpp).
// Here, what the order of the table builders must keep.
TEST(StartupTable, BlendTablesAreBuiltFromTheProductTables)
{
    // The blend tables read the product tables: those are built first.
    int product = -1, blend = -1;
    for (int i = 0; i < gEngineTableBuilderCount; i++) {
        std::string n = gEngineTableBuilders[i].name;
        product = n == "product tables" ? i : product;
        blend = n == "blend tables" ? i : blend;
    }
    EXPECT_GE(product, 0);
    EXPECT_LT(product, blend);
}

TEST(StartupProbe, WindowsVersionCodes)
{
    struct Case {
        uint32_t build;
        int code;
    } cases[] = {{950, 1},   {1381, 13}, {2195, 40}, {2257, 45}, {3790, 60},   {5743, 65},
                 {6002, 70}, {7600, 80}, {9200, 90}, {9600, 91}, {19041, 255}, {0, 255}};
    for (const Case &c : cases) {
        EXPECT_EQ(GetWindowsVersionCode(c.build), c.code) << c.build;
    }
}

TEST(StartupProbe, BackBufferIsHalfTheScreenWhenTheGameDoesNotFit)
{
    struct Case {
        int gw, gh, sw, sh, w, h;
    } cases[] = {
        {1024, 768, 800, 600, 400, 300},
        {800, 600, 800, 600, 800, 600},
        {640, 900, 1920, 800, 960, 400},
        {1280, 720, 1920, 1080, 1280, 720},
    };
    for (const Case &c : cases) {
        int32_t w = 0, h = 0;
        BackBufferSizeFor(c.gw, c.gh, c.sw, c.sh, &w, &h);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
    }
}

// Step 32: with the E-mote player library the layers go to the card and
// fullscreen keeps the desktop's mode; without it, or on a system below the
// line, nothing changes.
TEST(StartupProbe, ThePlayerLibrarySendsTheLayersToTheCard)
{
    struct Case {
        const char *what;
        bool library;
        uint8_t osCode;
        uint8_t drawing;  // gEmoteAvailable and gGpuDrawing
    } cases[] = {
        {"no library", false, 255, 0},
        {"the library", true, 255, 1},
        {"a system below the line", true, 60, 0},
    };
    PosixTempDir empty;
    uint8_t osCode = gSystemInfo.osCode;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        snprintf(gCompanionFolder, sizeof gCompanionFolder, "%s",
                 c.library ? KOTAVE_BUILD_DIR "/companions" : empty.path.c_str());
        gSystemInfo.osCode = c.osCode;
        gGpuDrawing = 0;
        gFullscreenChangesMode = 1;
        EXPECT_EQ(RunStartupSteps(32, 32), 0);
        EXPECT_EQ(gEmoteAvailable, c.drawing);
        EXPECT_EQ(gGpuDrawing, c.drawing);
        EXPECT_EQ(gFullscreenChangesMode, c.drawing ? 0 : 1);
        // EGL's start, begun on its own thread with the library, ends here.
        PlatGpuJoinEarly();
        FreeEmoteDriver();
    }
    gCompanionFolder[0] = 0;
    gSystemInfo.osCode = osCode;
    gGpuDrawing = 0;
    gFullscreenChangesMode = 1;
}

TEST(StartupProbe, FileVersionsAndDirectX)
{
    EXPECT_EQ(MakeFileVersion(4, 8, 1, 881), 0x0004000800010371ull);
    EXPECT_EQ(CompareFileVersions(MakeFileVersion(5, 1, 0, 0), MakeFileVersion(4, 9, 9, 9)), 1);
    EXPECT_EQ(CompareFileVersions(MakeFileVersion(4, 2, 0, 95), MakeFileVersion(4, 2, 0, 95)), 0);
    EXPECT_EQ(CompareFileVersions(0, ~0ull), -1);
    uint32_t major = 77;
    EXPECT_EQ(DetectDirectXVersion(&major, nullptr, nullptr), 0);
    EXPECT_EQ(major, 9u);
}

TEST(StartupGlobals, ReferenceMersenneTwisterAndRuntimeGenerator)
{
    SeedRandom(5489);
    EXPECT_EQ(NextRandomU32(), 3499211612u);
    EXPECT_EQ(NextRandomU32(), 581869302u);
    CrtSeedRandom(1);
    EXPECT_EQ(CrtRandom(), 41);
    EXPECT_EQ(CrtRandom(), 18467);
}

TEST(StartupGlobals, EngineTablesAreBuiltOnce)
{
    PlatReportReset();
    gEngineInitDone = 0;
    EXPECT_EQ(InitEngineGlobals(), 0);
    EXPECT_STREQ(gScratchText, "revevatok");
    for (uint8_t v : gCommandOptions) {
        ASSERT_EQ(v, 1);
    }
    gCommandOptions[5] = 0;
    EXPECT_EQ(InitEngineGlobals(), 0);  // a second call does nothing
    EXPECT_EQ(gCommandOptions[5], 0);
    gCommandOptions[5] = 1;
}

TEST(ProcessPaths, RealCaseKeptForTheSystemAndLowerCaseKeys)
{
    // "/Games/表/Kotave": "表" is 0x95 0x5C in code page 932.
    ASSERT_EQ(InitPaths("/Games/\xE8\xA1\xA8/Kotave"), 0);
    EXPECT_STREQ(gExePathNative, "/Games/\xE8\xA1\xA8/Kotave");
    EXPECT_STREQ(gExeDirNative, "/Games/\xE8\xA1\xA8");
    EXPECT_STREQ(gExePath, "\\Games\\\x95\x5C\\Kotave");
    EXPECT_STREQ(gExeDir, "\\Games\\\x95\x5C\\");
    EXPECT_STREQ(gExePathKey, ":games:\x95\x5C:kotave");
    EXPECT_STREQ(gExeDirKey, ":games:\x95\x5C:");
    ASSERT_EQ(InitPaths("/kt"), 0);
    EXPECT_STREQ(gExeDir, "\\");
}

struct AppendedDataTest : ::testing::Test {
    GameFolder folder;
    void SetUp() override
    {
        ASSERT_EQ(MakeGameFolder(&folder), 0);
        PlatHeadlessReset();
        gAppendedData = AppendedDataInfo{};
        gReleaseData = 0;
        gScreensaverMode = 0;
    }
    void TearDown() override
    {
        gAppendedData = AppendedDataInfo{};
        gReleaseData = 0;
        gScreensaverMode = 0;
        PlatHeadlessReset();
    }
};

std::string Block(uint32_t pictureSize, const char *magic = "KTER")
{
    std::string b(magic, 4);
    uint32_t fields[3] = {16 + pictureSize, pictureSize, 0};
    b.append((const char *)fields, sizeof fields);
    b.append(pictureSize, 'p');
    return b;
}

TEST_F(AppendedDataTest, OffsetAndHeaderTable)
{
    std::string program(100, 'x');
    struct Case {
        std::string file;
        uint32_t offset;
        int want;
        int screensaver;
        int box;
    } cases[] = {
        {program, 0, -1, 0, 1},                                   // no value: "FS"
        {program + Block(0), 4, 0, 0, 0},                         // the unpatched value
        {program, 100, 0, 0, 0},                                  // L = O
        {program + Block(0, "KTEX"), 100, 0, 0, 0},               // no mark
        {program + Block(0), 100, 1, 0, 0},                       // a single-file game
        {program + Block(8), 100, 1, 1, 0},                       // a screensaver build
        {program + Block(0), 5000, 0, 0, 0},                      // O past the end
        {program + std::string("KTER", 4) + "12", 100, 0, 0, 0},  // cut header
    };
    for (const Case &c : cases) {
        SetUp();
        std::string path = folder.dir + "/prog";
        ASSERT_EQ(WriteTextFile(path, c.file), 0);
        EXPECT_EQ(CheckAppendedDataOf(path.c_str(), c.offset), c.want) << c.offset;
        EXPECT_EQ(gScreensaverMode, c.screensaver) << c.offset;
        EXPECT_EQ(gReleaseData, c.want == 1 ? 1 : 0);
        EXPECT_EQ(PlatHeadlessBoxCount(), c.box);
        if (c.box) {
            HeadlessBox box;
            PlatHeadlessGetBox(0, &box);
            EXPECT_EQ(box.text, "FS");
        }
        if (c.want == 1) {
            EXPECT_EQ(gAppendedData.offset, c.offset);
            EXPECT_EQ(gAppendedData.packOffset, 16 + (c.screensaver ? 8u : 0u));
        }
    }
    // The program's own record holds 4 until the append tool patches a copy.
    EXPECT_EQ(ReadAppendedOffsetResource(), 4u);
}

TEST(ProcessRestart, StartsTheProgramAgainWithoutArguments)
{
    GameFolder folder;
    ASSERT_EQ(MakeGameFolder(&folder), 0);
    std::string marker = folder.dir + "/restarted.txt";
    std::string program = folder.dir + "/game with space";
    ASSERT_EQ(WriteRecorderProgram(program, marker, "echo \"$#\""), 0);
    ASSERT_EQ(RestartProgram(program.c_str()), 0);
    std::string text;
    for (int i = 0; i < 10000 && ReadTextFile(marker, &text) != 0; i++) {
        struct timespec ts = {0, 1000000};
        nanosleep(&ts, nullptr);
    }
    EXPECT_EQ(text, "0\n");
}

}  // namespace startup_test
