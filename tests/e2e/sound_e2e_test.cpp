// The sound device at start-up, run by the real program: a project with
// sound opens it, and a device that cannot be opened is named in a box and
// leaves the run silent, or ends it when the project requires sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/run_engine.h"

namespace {

// System value 4 says whether sound is on: the script waits three frames
// when it is, so the frame count shows it.
const char kScript[] = "label SYSTEM_START\nif sound_on == 1\n  wait frames=3\nendif\nexit\n";

struct SoundE2E : ::testing::Test {
    GameFolder game;

    void SetUp() override { ASSERT_EQ(MakeGameFolder(&game), 0); }

    void Run(int soundMode, const std::vector<std::pair<std::string, std::string>> &env, EngineRun *run)
    {
        std::string settings =
            "title \"sound\"\nsize 320 240\nsystem sound_on 4 int\nsound " + std::to_string(soundMode) + "\n";
        std::string error;
        ASSERT_EQ(BuildGamePack(settings, {{"main.kts", kScript}}, game.dir + "/data.kpf", &error), 0)
            << error;
        RunOptions o;
        o.env = env;
        ASSERT_EQ(RunEngine(game, o, run), 0);
        ASSERT_FALSE(run->timedOut);
    }
};

bool HasStep(const EngineRun &run, int step)
{
    std::vector<int> steps = ReportPlaceholderSteps(run.report);
    return std::find(steps.begin(), steps.end(), step) != steps.end();
}

const char kCaption[] = "サウンド初期化エラー";
const char kNoDriver[] =
    "利用可能なサウンドドライバが存在しませんでした。起動にはサウンド機能が正常に動作している必要があります。";

TEST_F(SoundE2E, DeviceOpensForAProjectWithSound)
{
    EngineRun run;
    Run(1, {}, &run);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(run.report["messageBoxes"].items.empty()) << run.reportText;
    EXPECT_FALSE(HasStep(run, 28));
    EXPECT_EQ(run.report["frames"].number, 4);  // system value 4 reads 1
}

TEST_F(SoundE2E, NoDriverLeavesTheRunSilent)
{
    EngineRun run;
    Run(1, {{"KOTAVE_AUDIO", "nodriver"}}, &run);
    EXPECT_EQ(run.exitStatus, 0);
    auto boxes = ReportMessageBoxes(run.report);
    ASSERT_EQ(boxes.size(), 1u) << run.reportText;
    EXPECT_EQ(boxes[0].first, kCaption);
    EXPECT_EQ(boxes[0].second, kNoDriver);
    EXPECT_EQ(run.report["frames"].number, 1);  // system value 4 reads 0
}

TEST_F(SoundE2E, NoDriverEndsARunThatRequiresSound)
{
    EngineRun run;
    Run(2, {{"KOTAVE_AUDIO", "nodriver"}}, &run);
    EXPECT_EQ(ReportMessageBoxes(run.report).size(), 1u) << run.reportText;
    EXPECT_EQ(run.report["frames"].number, 0);
    // Shutdown still closes everything, the device included.
    std::vector<std::string> log = ReportReleaseLog(run.report);
    EXPECT_NE(std::find(log.begin(), log.end(), "sound device"), log.end());
}

TEST_F(SoundE2E, CaptureFileIsWrittenAtTheEnd)
{
    EngineRun run;
    std::string wav = game.dir + "/out.wav";
    Run(1, {{"KOTAVE_AUDIO", wav}}, &run);
    EXPECT_EQ(run.exitStatus, 0);
    FILE *f = std::fopen(wav.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char head[44] = {};
    EXPECT_EQ(std::fread(head, 1, sizeof head, f), sizeof head);
    std::fclose(f);
    EXPECT_EQ(std::string(head, 4), "RIFF");
    EXPECT_EQ(std::string(head + 8, 8), "WAVEfmt ");
}

}  // namespace
