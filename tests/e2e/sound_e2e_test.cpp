// The sound device at start-up, run by the real program: a project with
// sound opens it, and a device that cannot be opened is named in a box and
// leaves the run silent, or ends it when the project requires sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <vorbis/vorbisfile.h>

#include "tests/support/run_engine.h"

namespace sound_e2e_test {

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
    EXPECT_FALSE(HasStep(run, 38));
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

// ---- Sounds played by scripts, heard in the capture ------------------------------------

const std::string kTools = KOTAVE_BUILD_DIR "/tools/";

// Sound files made by ktsnd, packed by ktpack into "sounds.kpf" of the game.
void PackSounds(const GameFolder &game, const std::vector<std::vector<std::string>> &files)
{
    std::string dir = game.dir + "/sounds";
    ASSERT_EQ(RunTool({"/bin/mkdir", "-p", dir}), 0);
    for (std::vector<std::string> argv : files) {
        argv.insert(argv.begin(), kTools + "ktsnd/ktsnd");
        argv[2] = dir + "/" + argv[2];
        ASSERT_EQ(RunTool(argv), 0) << argv[2];
    }
    ASSERT_EQ(RunTool({kTools + "ktpack", game.dir + "/sounds.kpf", dir}), 0);
    ASSERT_EQ(RunTool({"/bin/rm", "-rf", dir}), 0);
}

// The frames of a 16-bit stereo WAVE written by the capture.
std::vector<int16_t> ReadCapture(const std::string &path)
{
    std::vector<int16_t> out;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return out;
    std::fseek(f, 0, SEEK_END);
    long size = std::ftell(f);
    std::fseek(f, 44, SEEK_SET);
    out.resize(size > 44 ? (size_t)(size - 44) / 2 : 0);
    size_t got = std::fread(out.data(), 2, out.size(), f);
    out.resize(got);
    std::fclose(f);
    return out;
}

// libvorbisfile's own decode of a file, 16-bit little-endian signed.
std::vector<int16_t> DecodeOgg(const std::string &path)
{
    std::vector<int16_t> out;
    OggVorbis_File vf;
    if (ov_fopen(path.c_str(), &vf) != 0)
        return out;
    char buf[4096];
    int section = 0;
    long n;
    while ((n = ov_read(&vf, buf, sizeof buf, 0, 2, 1, &section)) > 0) {
        size_t at = out.size();
        out.resize(at + (size_t)n / 2);
        std::memcpy(out.data() + at, buf, (size_t)n);
    }
    ov_clear(&vf);
    return out;
}

// The frame of the capture where `want` (from its frame `from` on, `count`
// frames) is heard, or -1.
long FindFrames(const std::vector<int16_t> &cap, const std::vector<int16_t> &want, size_t from, size_t count)
{
    size_t frames = cap.size() / 2;
    for (size_t k = 0; k + count <= frames; k++) {
        if (std::equal(want.begin() + (long)from * 2, want.begin() + (long)(from + count) * 2,
                       cap.begin() + (long)k * 2))
            return (long)k - (long)from;
    }
    return -1;
}

TEST_F(SoundE2E, ScriptPlaysOggAndWaveFromThePackIntoTheCapture)
{
    // One second of Ogg tone, then (once it has ended) half a second of a
    // WAVE ramp, each at full volume with one play.
    PackSounds(
        game,
        {{"ogg", "music.ogg", "2", "44100", "1.0", "440"}, {"wav", "fx.wav", "2", "16", "44100", "22050"}});
    const std::string script = "label SYSTEM_START\n"
                               "sound_load name=\"music\", file=\"music\", loop_count=1, play=1\n"
                               "wait frames=80\n"
                               "sound_load name=\"fx\", file=\"fx\", loop_count=1, play=1\n"
                               "wait frames=50\n"
                               "exit\n";
    std::string error;
    ASSERT_EQ(BuildGamePack("title \"sound\"\nsize 320 240\nsound 1\nsound_order 1 2\n",
                            {{"main.kts", script}}, game.dir + "/data.kpf", &error),
              0)
        << error;
    std::vector<int16_t> caps[2];
    for (int i = 0; i < 2; i++) {
        std::string wav = game.dir + "/out" + std::to_string(i) + ".wav";
        RunOptions o;
        o.env = {{"KOTAVE_AUDIO", wav}};
        EngineRun run;
        ASSERT_EQ(RunEngine(game, o, &run), 0);
        EXPECT_EQ(run.exitStatus, 0) << run.stderrText;
        EXPECT_TRUE(run.report["messageBoxes"].items.empty()) << run.reportText;
        EXPECT_FALSE(HasStep(run, 38));
        caps[i] = ReadCapture(wav);
    }
    // The virtual clock makes every run the same to the sample.
    ASSERT_GT(caps[0].size(), 44100u * 2 * 2);
    EXPECT_TRUE(caps[0] == caps[1]);
    const std::vector<int16_t> &cap = caps[0];

    // The Ogg: libvorbisfile's samples from where the volume is up to the
    // end, then silence. The command runs in the first frame (at 0 ms): the
    // sound starts within a pass of the sound thread.
    std::string oggPath = game.dir + "/music.ogg";
    ASSERT_EQ(RunTool({kTools + "ktsnd/ktsnd", "ogg", oggPath, "2", "44100", "1.0", "440"}), 0);
    std::vector<int16_t> ogg = DecodeOgg(oggPath);
    ASSERT_EQ(ogg.size(), 44100u * 2);
    long at = FindFrames(cap, ogg, 4410, 4410);
    ASSERT_GE(at, 0);
    EXPECT_LE(at, 44100 / 10);
    size_t heard = 0;  // the first frame at full volume
    while (heard < 4410 && (cap[(at + (long)heard) * 2] != ogg[heard * 2] || ogg[heard * 2] == 0))
        heard++;
    EXPECT_LT(heard, 44100u * 25 / 1000);  // a pass of the sound thread
    for (size_t k = heard; k < 44100; k++)
        ASSERT_TRUE(cap[(at + (long)k) * 2] == ogg[k * 2] && cap[(at + (long)k) * 2 + 1] == ogg[k * 2 + 1])
            << k;

    // The WAVE: its ramp (sample = frame index) after the Ogg has ended,
    // with nothing between but silence.
    std::vector<int16_t> ramp(22050 * 2);
    for (size_t k = 0; k < 22050; k++)
        ramp[k * 2] = ramp[k * 2 + 1] = (int16_t)k;
    long wat = FindFrames(cap, ramp, 2205, 2205);
    ASSERT_GT(wat, at + 44100);
    for (long k = at + 44100; k < wat + 2205; k++)
        ASSERT_TRUE(cap[k * 2] == 0 || k >= wat) << k;
    for (size_t k = 2205; k < 22050; k++)
        ASSERT_EQ(cap[(wat + (long)k) * 2], (int16_t)k) << k;
    // The two start 80 frames of 60 a second apart, within a pass.
    EXPECT_NEAR((double)(wat - at), 44100.0 * 80 / 60, 44100 * 25 / 1000);
}

TEST_F(SoundE2E, ChainedOggEndsTheRunWithTheSoundBox)
{
    PackSounds(game, {{"oggchain", "chained.ogg", "2", "44100", "0.3"}});
    const std::string script = "label SYSTEM_START\n"
                               "sound_load name=\"c\", file=\"chained\", play=1\n"
                               "wait frames=600\n"
                               "exit\n";
    std::string error;
    ASSERT_EQ(BuildGamePack("title \"sound\"\nsize 320 240\nsound 1\nsound_order 1 2\n",
                            {{"main.kts", script}}, game.dir + "/data.kpf", &error),
              0)
        << error;
    EngineRun run;
    ASSERT_EQ(RunEngine(game, {}, &run), 0);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitStatus, 0) << run.stderrText;
    auto boxes = ReportMessageBoxes(run.report);
    ASSERT_EQ(boxes.size(), 1u) << run.reportText;
    EXPECT_EQ(boxes[0].first, "DEBUG Message");
    EXPECT_EQ(boxes[0].second, "複数曲連結OGGには対応していません。");
    EXPECT_LT(run.report["frames"].number, 600);
    std::vector<std::string> log = ReportReleaseLog(run.report);
    EXPECT_NE(std::find(log.begin(), log.end(), "sound thread"), log.end());
}

}  // namespace sound_e2e_test
