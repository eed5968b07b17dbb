// Save data in games run by the real program: one run saves variables, a
// task's state text and a layer to a file, and a memory save packed into the
// file's slot 1,024; a second run loads them all back and restores the task
// from its text. And a program killed while it rewrites a save file leaves a
// file that still loads.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include <unistd.h>

#include "tests/support/run_engine.h"
#include "tools/ktsave/save_image.h"

namespace save_e2e_test {

const std::string kGameText = "title \"save test\"\nsize 160 120\nshow 1\n"
                              "global a 1000 int\nglobal arr 1001 int 10\nglobal t 1002 text\n"
                              "global st 1003 text\nglobal w 1004 int\nglobal done 1005 int\n"
                              "global lw 1006 int\nglobal w1 1007 int\n";

// The task both runs know (the same script, so the pc in its state text
// means the same instruction): five steps a frame apart, then done.
const std::string kWork = "label WORK\nloop 5\n  w += 1\n  wait frames=1\nendloop\ndone = 1\n"
                          "label rest\nwait frames=1000\ngoto rest\n";

const std::string kSave = R"(label SYSTEM_START
a = 123
arr[4] = 44
t = "saved text"
task_start name="worker", label="WORK", priority=5
image_object name="box", order=1, file="box.bmp"
wait frames=3
task_info name="worker", destination=st, select19=1
save_write slot=5, variable=t, memory=3
save_write memory=99999
save_write slot=1, variable=a
save_write slot=2, variable=@arr
save_write slot=3, variable=st
save_write slot=4, layer="box"
save_write slot=6, variable=w
save_write file="game"
exit
)";

const std::string kLoad = R"(label SYSTEM_START
image_object name="box", order=1, file=""
save_load slot=1, variable=a, file="game"
save_load slot=2, variable=@arr, file="game"
save_load slot=3, variable=st, file="game"
save_load slot=4, layer="box", file="game"
save_load slot=1024, file="game"
save_load slot=5, variable=t, memory=3
save_load slot=6, variable=w1, file="game"
image_object_query name="box", width=1, result=lw
task_start name="worker", label="WORK", priority=5, state=st
label waiting
wait frames=1
if done == 0
  goto waiting
endif
if a == 123 && arr[4] == 44 && t == "saved text" && lw == 4 && w1 > 0 && w1 + w == 5
  exit
endif
wait frames=20
exit
)";

// A 24-bit BMP of 4 x 4 white pixels.
std::string WhiteBmp()
{
    std::string b = "BM";
    auto put = [&b](uint32_t v, int n) {
        for (int i = 0; i < n; i++)
            b.push_back((char)(v >> (8 * i)));
    };
    put(54 + 48, 4);
    put(0, 4);
    put(54, 4);
    put(40, 4);
    put(4, 4);
    put(4, 4);
    put(1, 2);
    put(24, 2);
    for (int i = 0; i < 6; i++)
        put(0, 4);
    for (int i = 0; i < 16; i++)
        put(0xFFFFFF, 3);
    return b;
}

int RunGame(const GameFolder &game, const std::string &script, EngineRun *run)
{
    std::string error;
    if (BuildGamePack(kGameText, {{"main.kts", script}, {"work.kts", kWork}}, game.dir + "/data.kpf",
                      &error) != 0) {
        ADD_FAILURE() << error;
        return -1;
    }
    return RunEngine(game, {}, run);
}

TEST(SaveE2E, ASecondRunLoadsWhatTheFirstSaved)
{
    GameFolder game;
    ASSERT_EQ(MakeGameFolder(&game), 0);
    ASSERT_EQ(WriteTextFile(game.dir + "/box.bmp", WhiteBmp()), 0);

    EngineRun save;
    ASSERT_EQ(RunGame(game, kSave, &save), 0);
    EXPECT_EQ(save.report["errors"].size(), 0u) << save.reportText;
    for (int step : ReportPlaceholderSteps(save.report))
        EXPECT_NE(step, 41);

    // The file holds the five records, slot 1,024 with memory save 3.
    std::vector<uint8_t> bytes;
    ASSERT_EQ(ReadFileBytes((game.dir + "/save/game.sd").c_str(), &bytes), 0);
    SaveImage image;
    std::string error;
    ASSERT_EQ(ParseSaveImage(bytes, &image, &error), 0) << error;
    for (uint32_t s : {1u, 2u, 3u, 4u, 1024u})
        EXPECT_NE(FindRecord(image, s), nullptr) << s;
    EXPECT_EQ(FindRecord(image, 4)->kind, 1);
    std::vector<uint8_t> plain;
    ASSERT_EQ(DecodeRecordPayload(*FindRecord(image, 1), &plain, &error), 0) << error;
    EXPECT_EQ(plain, SavedInts({}, {123}));
    ASSERT_EQ(DecodeRecordPayload(*FindRecord(image, 1024), &plain, &error), 0) << error;
    EXPECT_GT(plain.size(), 500u * 8);  // memory save 3 is in it

    EngineRun load;
    ASSERT_EQ(RunGame(game, kLoad, &load), 0);
    EXPECT_EQ(load.report["errors"].size(), 0u) << load.reportText;
    EXPECT_EQ(load.report["exitCode"].number, 0);
    // Frame 1 loads and restarts the worker, which counts only the steps
    // its loop had left when the first run saved it (w1 of 5 were done);
    // the failing path would wait 20 frames more.
    EXPECT_LT(load.report["frames"].number, 10) << load.reportText;
}

TEST(SaveE2E, AKilledRewriteLeavesAFileThatLoads)
{
    GameFolder game;
    ASSERT_EQ(MakeGameFolder(&game), 0);
    // Every frame rewrites slot 1 with a 2 MB record of its own value.
    const std::string gameText =
        "title \"kill\"\nsize 128 64\nshow 1\nglobal n 1000 int\nglobal big 1001 int 250000\n";
    const std::string script = "label SYSTEM_START\nsave_write slot=2, variable=n, file=\"k\"\n"
                               "label again\nn += 1\nbig[0] = n\nbig[249999] = n\n"
                               "save_write slot=1, variable=@big, file=\"k\"\nwait frames=1\ngoto again\n";
    std::string error;
    ASSERT_EQ(BuildGamePack(gameText, {{"main.kts", script}}, game.dir + "/data.kpf", &error), 0) << error;
    std::mt19937 rng(7);
    for (int round = 0; round < 6; round++) {
        int pid = 0;
        ASSERT_EQ(StartEngineProcess(game, {}, &pid), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(150 + rng() % 400));
        kill(pid, SIGKILL);
        EngineRun run;
        WaitEngineProcess(game, pid, 10000, &run);
        std::vector<uint8_t> bytes;
        if (ReadFileBytes((game.dir + "/save/k.sd").c_str(), &bytes) != 0)
            continue;  // killed before the first save
        SaveImage image;
        ASSERT_EQ(ParseSaveImage(bytes, &image, &error), 0) << "round " << round << ": " << error;
        const SaveImageRecord *r = FindRecord(image, 1);
        if (!r)
            continue;
        std::vector<uint8_t> plain;
        ASSERT_EQ(DecodeRecordPayload(*r, &plain, &error), 0) << "round " << round << ": " << error;
        ASSERT_EQ(plain.size(), 12u + 4 + 8 * 250000);
        EXPECT_EQ(std::memcmp(&plain[16], &plain[16 + 8 * 249999], 8), 0) << "round " << round;
    }
}

TEST(SaveE2E, ATerminationSignalEndsASaveOfAHugeFile)
{
    // A save file whose one record holds 1.5 GB (sparse): a record appended
    // to it copies all of that. SIGTERM while the copy runs ends the run
    // through its shutdown, leaves the old file as it was and no temporary
    // file behind.
    GameFolder game;
    ASSERT_EQ(MakeGameFolder(&game), 0);
    const std::string gameText = "title \"term\"\nsize 160 120\nshow 1\nglobal n 1000 int\n";
    const std::string script =
        "label SYSTEM_START\nwait frames=1\nsave_write slot=2, variable=n, file=\"big\"\n"
        "label rest\nwait frames=1000\ngoto rest\n";
    std::string error;
    ASSERT_EQ(BuildGamePack(gameText, {{"main.kts", script}}, game.dir + "/data.kpf", &error), 0) << error;
    const uint64_t stored = (uint64_t)3 << 29;
    std::vector<uint8_t> head(4112 + 16, 0);
    std::memcpy(head.data(), "RERI", 4);
    head[4] = 480 & 0xFF;
    head[5] = 480 >> 8;
    head[8] = 1;             // one record
    head[13] = 1024 >> 8;    // 1,024 slots
    head[16] = 4112 & 0xFF;  // slot 1 at 4,112
    head[17] = 4112 >> 8;
    head[4112] = 1;  // its slot word
    head[4116] = 0;  // a variable record
    head[4117] = 1;
    for (int k = 0; k < 4; k++)
        head[4120 + k] = (uint8_t)(stored >> (8 * k));  // its stored size
    std::string save = game.dir + "/save";
    std::filesystem::create_directories(save);
    std::string big = save + "/big.sd";
    ASSERT_EQ(WriteTextFile(big, std::string(head.begin(), head.end())), 0);
    ASSERT_EQ(truncate(big.c_str(), (off_t)(head.size() + stored)), 0);

    int pid = 0;
    ASSERT_EQ(StartEngineProcess(game, {}, &pid), 0);
    // The signal goes as soon as the copy has begun.
    bool copying = false;
    for (int i = 0; i < 20000 && !copying; i++) {
        for (const auto &e : std::filesystem::directory_iterator(save)) {
            if (e.path().filename().string().rfind(".save-", 0) == 0)
                copying = true;
        }
        if (!copying)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(pid, SIGTERM);
    EngineRun run;
    ASSERT_EQ(WaitEngineProcess(game, pid, 60000, &run), 0);
    EXPECT_TRUE(copying);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitStatus, 0) << run.stderrText;
    EXPECT_EQ(run.report["errors"].size(), 0u) << run.reportText;
    EXPECT_EQ(std::filesystem::file_size(big), head.size() + stored);
    std::vector<std::string> left;
    for (const auto &e : std::filesystem::directory_iterator(save))
        left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"big.sd"});
}

}  // namespace save_e2e_test
