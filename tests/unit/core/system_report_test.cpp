// The system report's lines and their order, the display-mode list, the
// names of sound formats; a file of the current folder is left alone.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/cpu_features.h"
#include "core/display_state.h"
#include "core/system_info.h"
#include "core/system_report.h"
#include "core/worker_pool.h"
#include "platform/headless/headless.h"
#include "platform/trace.h"
#include "tests/support/temp_dir.h"

namespace system_report_test {

std::vector<std::string> ReadLines(const std::string &path)
{
    // Binary mode keeps the trace bytes as written, and getline strips only the '\n'.
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

struct SystemReportTest : ::testing::Test {
    WorkFolder dir;
    std::string trace;

    void SetUp() override
    {
        // Clears the headless platform's monitors and display modes left by an earlier test.
        PlatHeadlessReset();
        trace = dir.Sub("trace.txt");
        // The trace is reopened after the variable changes, so output goes to this test's folder.
        // TearDown unsets the variable and reopens again so later tests stop writing there.
        setenv("KOTAVE_TRACE", trace.c_str(), 1);
        PlatTraceReopen();
    }
    void TearDown() override
    {
        unsetenv("KOTAVE_TRACE");
        PlatTraceReopen();
        PlatHeadlessReset();
    }
};

TEST_F(SystemReportTest, LinesComeInTheirOrderAndInfoTxtSurvives)
{
    // A pre-existing info.txt in the work folder whose single line must still read "mine" after
    // the report.
    std::ofstream(dir.Sub("info.txt")) << "mine\n";
    PlatMonitor monitors[2] = {};
    monitors[0].rect = {0, 0, 1920, 1080};
    monitors[0].work = monitors[0].rect;
    snprintf(monitors[0].name, sizeof monitors[0].name, "Left");
    // The second monitor copies the first, then becomes primary under its own name. The report
    // lists them in the order they were set.
    monitors[1] = monitors[0];
    monitors[1].primary = 1;
    snprintf(monitors[1].name, sizeof monitors[1].name, "Main");
    PlatHeadlessSetMonitors(monitors, 2);
    const PlatDisplayMode modes[] = {{640, 480, 8, 60}, {800, 600, 16, 60}, {1920, 1080, 32, 75}};
    PlatHeadlessSetDisplayModes(modes, 3);
    gSystemInfo.osCode = 255;
    gSystemInfo.screenBitsPerPixel = 32;
    gSystemInfo.screenRefreshHz = 60;
    gScreenSize = {1920, 1080};
    gDirectXVersion = 9;
    // CPU_CORENUM shows the 6 given here, while CPU_COREUSE is read back from gWorkerPool.count
    // rather than fixed.
    SetWorkerPoolCounts(6, 1);
    // Fills gCpuFeatures, from which the expected MMX/SSE lines are built, so they match on any
    // host.
    DetectCpuFeatures();

    EXPECT_EQ(DumpSystemInfo(), 0);
    std::vector<std::string> lines = ReadLines(trace);
    // The expected list has no line for the 8-bit 640x480 mode, and the other two are numbered 1
    // and 2.
    std::vector<std::string> expected = {
        "OS_VER = 255",
        "",  // the processor's name
        "CPU_MMX = " + std::to_string(gCpuFeatures.mmx),
        "CPU_SSE = " + std::to_string(gCpuFeatures.sse),
        "CPU_SSE2 = " + std::to_string(gCpuFeatures.sse2),
        "CPU_CORENUM = 6",
        "CPU_COREUSE = " + std::to_string(gWorkerPool.count),
        "DirectX_VER = 9",
        "",  // the memory
        "",
        "SCREEN = 1920 x 1080 x 32 bit (60Hz)",
        std::string("ADMIN = ") + (geteuid() == 0 ? "1" : "0"),
        "VIDEO",
        "▼ Name: DISPLAY1 [Left] D",
        "▼ Name: DISPLAY2 [Main] DP",
        "SOUND[OUTPUT]",
        "▼ Name: Headless Output, 0, 44.1kHz(16-bit), Stereo",
        "SOUND[INPUT]",
        "▼ Name: Headless Input, 0, 44.1kHz(16-bit), Stereo",
        "DISPLAYMODE",
        "[  1] 800x 600 16 bit (60 Hz)",
        "[  2]1920x1080 32 bit (75 Hz)",
    };
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < lines.size(); i++) {
        if (i == 1) {
            EXPECT_EQ(lines[i].rfind("CPU_NAME = ", 0), 0u);
        } else if (i == 8 || i == 9) {
            const char *key = i == 8 ? "MEM_TOTAL = " : "MEM_AVAIL = ";
            EXPECT_EQ(lines[i].rfind(key, 0), 0u) << lines[i];
            EXPECT_EQ(lines[i].substr(lines[i].size() - 3), " MB");
            EXPECT_GT(atoll(lines[i].c_str() + strlen(key)), 0);
        } else {
            EXPECT_EQ(lines[i], expected[i]) << "line " << i;
        }
    }
    std::ifstream info(dir.Sub("info.txt"));
    std::string kept;
    std::getline(info, kept);
    EXPECT_EQ(kept, "mine");
}

TEST_F(SystemReportTest, DisplayModesAreListedOncePerModeByFormat)
{
    const PlatDisplayMode modes[] = {
        {640, 480, 16, 60}, {1024, 768, 32, 60}, {1920, 1080, 32, 144},
        {800, 600, 8, 60},  {1280, 720, 30, 60},
    };
    PlatHeadlessSetDisplayModes(modes, 5);
    // The 8-bit mode is absent. The rest are grouped by pixel format and numbered from 0 within
    // each group, so X8R8G8B8 gets 0 and 1. A fixed closing message follows.
    ListDisplayModes(0);
    std::vector<std::string> expected = {
        "[  0]1024x 768 (60Hz) X8R8G8B8",    "[  1]1920x1080 (144Hz) X8R8G8B8",
        "[  0]1280x 720 (60Hz) A2B10G10R10", "[  0] 640x 480 (60Hz) R5G6B5",
        "ディスプレイモード取得完了",
    };
    EXPECT_EQ(ReadLines(trace), expected);
}

TEST(WaveFormatNames, TheBestFormatPresentNamesTheDevice)
{
    // A device's formats are built from a rate, channel count and bit depth. For example, 48000 Hz
    // stereo 16-bit is named "44.1kHz(16-bit)", while 8000 Hz gives "Disable".
    struct Case {
        int rate, channels, bits;
        const char *name;
    } cases[] = {
        {48000, 2, 16, "44.1kHz(16-bit)"},
        {44100, 1, 8, "44.1kHz(8-bit)"},
        {22050, 2, 16, "22.05kHz(16-bit)"},
        {32000, 1, 8, "22.05kHz,(8-bit)"},
        {11025, 1, 16, "11.025kHz(16-bit)"},
        {11025, 2, 8, "11.025kHz(8-bit)"},
        {8000, 2, 16, "Disable"},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(DescribeWaveFormats(WaveFormatsOf(c.rate, c.channels, c.bits)), c.name) << c.rate;
    // With two format flags set, the name follows the higher one, as the first case shows.
    EXPECT_STREQ(DescribeWaveFormats(0x8 | 0x800), "44.1kHz(16-bit)");
    EXPECT_STREQ(DescribeWaveFormats(0x1), "11.025kHz(8-bit)");
}

TEST(CpuIdentity, TheBrandAndFamilyComeFromTheProcessor)
{
    CpuIdentity id;
    // Skipped where ReadCpuId fails, so the test passes on processors without the instruction.
    if (ReadCpuId(&id) != 0)
        GTEST_SKIP() << "no CPUID on this processor";
    EXPECT_GE(id.maxBasicLeaf, 1u);
    EXPECT_GT(id.family, 0u);
    if (id.maxExtendedLeaf >= 0x80000004u) {
        // The brand is checked only when the extended leaves that hold it exist. It must be
        // NUL-terminated within its array.
        EXPECT_NE(id.brand[0], ' ');
    }
    EXPECT_LT(strlen(id.brand), sizeof id.brand);
}

}  // namespace system_report_test
