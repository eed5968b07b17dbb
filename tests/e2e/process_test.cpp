// The kotave program end to end: appended data, instance rules, command-line
// actions, the refused systems, and the shutdown order on every way out.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/process_entry.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "tests/support/run_engine.h"
#include "tools/ktasm/kbn_builder.h"

namespace process_test {

const char kToolAppend[] = KOTAVE_BUILD_DIR "/tools/ktappend/ktappend";

const std::vector<std::string> kShutdownOrder = {
    "quit request",   "sound thread",       "logic thread",  "worker threads",
    "E-mote players", "Direct3D resources", "movie players", "sound device",
    "menus",          "fullscreen",         "cursor",        "timer period",
    "font slots",     "in-memory saves",    "Flash control", "companion libraries",
};

// The shutdown steps appear in their order (other lines may stand between).
::testing::AssertionResult ShutdownRanInOrder(const JsonValue &report)
{
    std::vector<std::string> log = ReportReleaseLog(report);
    size_t k = 0;
    for (const std::string &line : log) {
        if (k < kShutdownOrder.size() && line == kShutdownOrder[k]) {
            k++;
        }
    }
    if (k == kShutdownOrder.size()) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
        << "shutdown step \"" << kShutdownOrder[k] << "\" missing or out of order";
}

// Sets XDG_RUNTIME_DIR of this process to the game's for the locks the test
// takes itself, and puts the old value back.
struct RuntimeDirScope {
    std::string old;
    bool had;
    explicit RuntimeDirScope(const GameFolder &game)
    {
        const char *v = getenv("XDG_RUNTIME_DIR");
        had = v != nullptr;
        old = v ? v : "";
        setenv("XDG_RUNTIME_DIR", game.runtimeDir.c_str(), 1);
    }
    ~RuntimeDirScope()
    {
        if (had) {
            setenv("XDG_RUNTIME_DIR", old.c_str(), 1);
        } else {
            unsetenv("XDG_RUNTIME_DIR");
        }
    }
};

// The lock names the program derives from its own (ASCII) path.
std::string PathKeyOf(const std::string &nativePath)
{
    std::string p = nativePath;
    for (char &c : p) {
        if (c == '/') {
            c = '\\';
        }
    }
    char key[kPathCap];
    MakePathKey(p.c_str(), key, kPathCap);
    return key;
}

std::string WindowClassLockOf(const std::string &nativePath)
{
    char name[kPathCap + 32];
    MakeWindowClassLockName(PathKeyOf(nativePath).c_str(), name, (int)sizeof name);
    return name;
}

// A copy of the program whose offset record holds a chosen value.
std::string ProgramWithOffset(const GameFolder &game, const std::string &offset)
{
    std::string out = game.dir + "/patched";
    return RunTool({kToolAppend, game.program, out, "--offset", offset}) == 0 ? out : "";
}

// Waits until the instance at path has window 0, serves activation requests
// and has presented a frame (one shows up in framesDir), then asks it to end
// the way the system does. Window 0 exists some steps before the first frame,
// so the frame is what tells that the frame loop runs.
int WaitUntilRunningThenTerminate(const GameFolder &game, const std::string &path, int pid,
                                  const std::string &framesDir)
{
    RuntimeDirScope scope(game);
    std::string name = WindowClassLockOf(path);
    for (int i = 0; i < 20000; i++) {
        std::error_code ec;
        bool presented = !std::filesystem::is_empty(framesDir, ec) && !ec;
        if (presented && PlatInstanceActivate(name.c_str()) == 0)
            return kill(pid, SIGTERM);
        struct timespec ts = {0, 2000000};
        nanosleep(&ts, nullptr);
    }
    return -1;
}

// "エラー", "Windows95/NT3.5/NT4 では起動できません。" in UTF-8
const char kErrorCaption[] = "\xE3\x82\xA8\xE3\x83\xA9\xE3\x83\xBC";
const char kOldSystemText[] =
    "Windows95/NT3.5/NT4 \xE3\x81\xA7\xE3\x81\xAF\xE8\xB5\xB7\xE5\x8B\x95\xE3\x81\xA7\xE3\x81\x8D"
    "\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93\xE3\x80\x82";

// A game whose task "SYSTEM" waits a frame at a time for ever.
const char kGameText[] = "title \"kotave test\"\nsize 640 480\nshow 1\n";
const char kEndlessScript[] = "label SYSTEM_START\nlabel again\nwait frames=1\ngoto again\n";

struct ProcessE2E : ::testing::Test {
    GameFolder game;
    std::string pack;  // the game's data, outside the game folder

    void SetUp() override
    {
        ASSERT_EQ(MakeGameFolder(&game), 0);
        pack = game.dir + ".kpf";
        ASSERT_EQ(BuildPack(kGameText, kEndlessScript), 0);
    }
    void TearDown() override { unlink(pack.c_str()); }

    int BuildPack(const std::string &gameText, const std::string &script)
    {
        std::string error;
        int r = BuildGamePack(gameText, {{"main.kts", script}}, pack, &error);
        EXPECT_EQ(error, "");
        return r;
    }
    // The program with the pack appended: a single-file game.
    std::string SingleFileGame()
    {
        std::string out = game.dir + "/single";
        return RunTool({kToolAppend, game.program, out, "--pack", pack}) == 0 ? out : "";
    }
    // Runs the single-file game of the pack to its own end.
    void RunSingleFileGame(EngineRun *run)
    {
        RunOptions o;
        o.program = SingleFileGame();
        ASSERT_FALSE(o.program.empty());
        ASSERT_EQ(RunEngine(game, o, run), 0);
    }
    // Runs the single-file game of the pack until it has presented a picture,
    // then asks it to close as the system does.
    void RunSingleFileGameThenClose(EngineRun *run)
    {
        RunOptions o;
        o.program = SingleFileGame();
        ASSERT_FALSE(o.program.empty());
        std::string frames = game.dir + "/frames";
        std::filesystem::create_directories(frames);
        o.env.push_back({"KOTAVE_FRAMES", frames});
        int pid = 0;
        ASSERT_EQ(StartEngineProcess(game, o, &pid), 0);
        ASSERT_EQ(WaitUntilRunningThenTerminate(game, o.program, pid, frames), 0);
        ASSERT_EQ(WaitEngineProcess(game, pid, 60000, run), 0);
    }
};

TEST_F(ProcessE2E, OffsetZeroShowsFSAndEndsBeforeTheEngine)
{
    std::string program = ProgramWithOffset(game, "0");
    ASSERT_FALSE(program.empty());
    EngineRun run;
    RunOptions o;
    o.program = program;
    ASSERT_EQ(RunEngine(game, o, &run), 0);
    // A program whose appended-data record is broken does not start: status 1.
    EXPECT_EQ(run.exitStatus, 1);
    auto boxes = ReportMessageBoxes(run.report);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].second, "FS");
    EXPECT_EQ(run.report["windows"].size(), 0u);
    EXPECT_TRUE(ReportReleaseLog(run.report).empty());
    EXPECT_EQ(run.report["exitCode"].number, 1);
}

TEST_F(ProcessE2E, PlainProgramStartsAndEndsAsADebugRunThroughShutdown)
{
    EngineRun run;
    ASSERT_EQ(RunEngine(game, {}, &run), 0);
    // Without the compiled data set the run cannot start: status 1.
    EXPECT_EQ(run.exitStatus, 1);
    for (const auto &box : ReportMessageBoxes(run.report)) {
        EXPECT_NE(box.second, "FS");
    }
    // The start-up reached the compiler-link step and ended there: no
    // compiler lies in the folder, and the box says so.
    auto boxes = ReportMessageBoxes(run.report);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].second.find("system\\KTCom\\KTCom"), std::string::npos) << boxes[0].second;
    EXPECT_EQ(run.report["windows"].size(), 0u);
    EXPECT_TRUE(ShutdownRanInOrder(run.report));
    EXPECT_EQ(run.report["exitCode"].number, 1);
}

TEST_F(ProcessE2E, SingleFileGameRunsFramesAndUserCloseShutsDownInOrder)
{
    EngineRun run;
    RunSingleFileGameThenClose(&run);
    EXPECT_EQ(run.exitStatus, 0);
    ASSERT_EQ(run.report["windows"].size(), 1u);
    EXPECT_TRUE(run.report["windows"][(size_t)0]["shown"].boolean);
    EXPECT_EQ(run.report["windows"][(size_t)0]["title"].text, "kotave test");
    EXPECT_EQ(run.report["windows"][(size_t)0]["width"].number, 640);
    EXPECT_GT(run.report["frames"].number, 0);
    EXPECT_TRUE(ShutdownRanInOrder(run.report));
    EXPECT_EQ(run.report["exitCode"].number, 0);
    // Only steps standing in for subsystems not built yet are listed.
    std::vector<int> steps = ReportPlaceholderSteps(run.report);
    EXPECT_EQ(std::find(steps.begin(), steps.end(), 32), steps.end()) << "the E-mote probe is built";
    EXPECT_EQ(std::find(steps.begin(), steps.end(), 13), steps.end());
    EXPECT_EQ(std::find(steps.begin(), steps.end(), 38), steps.end());
    EXPECT_EQ(std::find(steps.begin(), steps.end(), 36), steps.end());
}

TEST_F(ProcessE2E, LogicThreadGameClosesAndShutsDownInOrder)
{
    ASSERT_EQ(BuildPack(std::string(kGameText) + "logic_thread 1\n", kEndlessScript), 0);
    EngineRun run;
    RunSingleFileGameThenClose(&run);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_GT(run.report["frames"].number, 0);
    EXPECT_TRUE(ShutdownRanInOrder(run.report));
}

TEST_F(ProcessE2E, StartupFailureReportsAndStillShutsDownInOrder)
{
    // A width below the smallest game width (the assembler refuses it).
    std::string error;
    ASSERT_EQ(
        BuildGamePackWithSettings(
            kGameText, {{"main.kts", kEndlessScript}}, pack, [](AsmSettings *s) { s->width = 127; }, &error),
        0)
        << error;
    EngineRun run;
    RunSingleFileGame(&run);
    // A failed start-up is no success: status 1.
    EXPECT_EQ(run.exitStatus, 1);
    ASSERT_EQ(run.report["errors"].size(), 1u);
    EXPECT_EQ(run.report["errors"][(size_t)0]["code"].number, 901020);
    EXPECT_EQ(run.report["frames"].number, 0);
    EXPECT_TRUE(ShutdownRanInOrder(run.report));
    EXPECT_EQ(run.report["exitCode"].number, 1);
}

TEST_F(ProcessE2E, ScriptExitEndsTheRunThroughShutdown)
{
    ASSERT_EQ(BuildPack(kGameText, "label SYSTEM_START\nwait frames=10\nexit\n"), 0);
    EngineRun run;
    RunSingleFileGame(&run);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(run.report["errors"].items.empty());
    EXPECT_GE(run.report["frames"].number, 10);
    EXPECT_LT(run.report["frames"].number, 20);
    EXPECT_TRUE(ShutdownRanInOrder(run.report));
    EXPECT_EQ(run.report["exitCode"].number, 0);
}

TEST_F(ProcessE2E, FatalScriptErrorDuringFramesEndsTheRunThroughShutdown)
{
    ASSERT_EQ(BuildPack(kGameText, "label SYSTEM_START\nwait frames=5\ngoto (\"nowhere\")\n"), 0);
    EngineRun run;
    RunSingleFileGame(&run);
    // A run that ends through a fatal error: status 1.
    EXPECT_EQ(run.exitStatus, 1);
    ASSERT_EQ(run.report["errors"].size(), 1u);
    const JsonValue &error = run.report["errors"][(size_t)0];
    EXPECT_TRUE(error["fatal"].boolean);
    // "[対象ファイル]\nmain.kts\n\n[場所]\n3 行目": the script's place comes first.
    EXPECT_EQ(error["text"].text.rfind("[\xE5\xAF\xBE\xE8\xB1\xA1\xE3\x83\x95\xE3\x82\xA1\xE3\x82"
                                       "\xA4\xE3\x83\xAB]\nmain.kts\n\n[\xE5\xA0\xB4\xE6\x89\x80]\n3 "
                                       "\xE8\xA1\x8C\xE7\x9B\xAE",
                                       0),
              0u)
        << error["text"].text;
    EXPECT_GE(run.report["frames"].number, 5);
    EXPECT_LT(run.report["frames"].number, 10);
    EXPECT_TRUE(ShutdownRanInOrder(run.report));
    EXPECT_EQ(run.report["exitCode"].number, 1);
}

TEST_F(ProcessE2E, SecondInstanceOfTheSameProgramActivatesTheFirstAndEnds)
{
    RuntimeDirScope scope(game);
    // This test stands as the running instance: it holds the per-path lock
    // and the main window's class.
    PlatInstanceLock *path = PlatInstanceLockTryAcquire(PathKeyOf(game.program).c_str(), nullptr);
    PlatInstanceLock *cls = PlatInstanceLockTryAcquire(WindowClassLockOf(game.program).c_str(), nullptr);
    ASSERT_TRUE(path && cls);
    EngineRun run;
    ASSERT_EQ(RunEngine(game, {}, &run), 0);
    int activated = PlatInstancePollActivation();
    PlatInstanceLockRelease(cls);
    PlatInstanceLockRelease(path);
    EXPECT_EQ(activated, 1);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(ReportMessageBoxes(run.report).empty());
    EXPECT_EQ(run.report["windows"].size(), 0u);
    EXPECT_TRUE(ReportReleaseLog(run.report).empty());
}

TEST_F(ProcessE2E, SecondRunningInstanceEndsWhileTheFirstRunsOn)
{
    std::string program = SingleFileGame();
    ASSERT_FALSE(program.empty());
    RunOptions o;
    o.program = program;
    // The second instance writes its report elsewhere.
    RunOptions second = o;
    second.env = {{"KOTAVE_REPORT", game.dir + "/second.json"}};
    int first = 0;
    ASSERT_EQ(StartEngineProcess(game, o, &first), 0);
    {
        RuntimeDirScope scope(game);
        std::string name = WindowClassLockOf(program);
        for (int i = 0; i < 20000 && PlatInstanceActivate(name.c_str()) != 0; i++) {
            struct timespec ts = {0, 2000000};
            nanosleep(&ts, nullptr);
        }
    }
    int pid = 0;
    ASSERT_EQ(StartEngineProcess(game, second, &pid), 0);
    EngineRun run2;
    WaitEngineProcess(game, pid, 60000, &run2);
    std::string text;
    ASSERT_EQ(ReadTextFile(game.dir + "/second.json", &text), 0);
    JsonValue report2;
    ASSERT_EQ(ParseJson(text, &report2), 0);
    EXPECT_EQ(run2.exitStatus, 0);
    EXPECT_EQ(report2["windows"].size(), 0u);
    EXPECT_TRUE(ReportMessageBoxes(report2).empty());
    EXPECT_TRUE(ReportReleaseLog(report2).empty());

    ASSERT_EQ(kill(first, SIGTERM), 0);
    EngineRun run1;
    ASSERT_EQ(WaitEngineProcess(game, first, 60000, &run1), 0);
    EXPECT_EQ(run1.exitStatus, 0);
    EXPECT_TRUE(ShutdownRanInOrder(run1.report));
}

// A folder game: the project settings lie in a pack beside the program.
TEST_F(ProcessE2E, FolderGameSecondInstanceEndsAtTheFolderLockAndActivatesTheFirst)
{
    std::filesystem::copy_file(pack, game.dir + "/data.kpf");

    int first = 0;
    ASSERT_EQ(StartEngineProcess(game, {}, &first), 0);
    {
        RuntimeDirScope scope(game);
        std::string name = WindowClassLockOf(game.program);
        for (int i = 0; i < 20000 && PlatInstanceActivate(name.c_str()) != 0; i++) {
            struct timespec ts = {0, 2000000};
            nanosleep(&ts, nullptr);
        }
    }
    RunOptions second;
    second.env = {{"KOTAVE_REPORT", game.dir + "/second.json"}};
    int pid = 0;
    ASSERT_EQ(StartEngineProcess(game, second, &pid), 0);
    EngineRun run2;
    WaitEngineProcess(game, pid, 60000, &run2);
    std::string text;
    ASSERT_EQ(ReadTextFile(game.dir + "/second.json", &text), 0);
    JsonValue report2;
    ASSERT_EQ(ParseJson(text, &report2), 0);
    EXPECT_EQ(run2.exitStatus, 0);
    EXPECT_EQ(report2["windows"].size(), 0u);
    EXPECT_TRUE(ShutdownRanInOrder(report2));  // it ended in start-up (step 12)

    ASSERT_EQ(kill(first, SIGTERM), 0);
    EngineRun run1;
    ASSERT_EQ(WaitEngineProcess(game, first, 60000, &run1), 0);
    EXPECT_EQ(run1.exitStatus, 0);
    EXPECT_GT(run1.report["frames"].number, 0);
    EXPECT_TRUE(ShutdownRanInOrder(run1.report));
}

TEST_F(ProcessE2E, FolderHeldByAnotherProgramEndsAtTheFolderLock)
{
    RuntimeDirScope scope(game);
    // Another program in the same folder holds the per-folder lock.
    PlatInstanceLock *folder = PlatInstanceLockTryAcquire(PathKeyOf(game.dir + "/").c_str(), nullptr);
    ASSERT_TRUE(folder);
    EngineRun run;
    ASSERT_EQ(RunEngine(game, {}, &run), 0);
    PlatInstanceLockRelease(folder);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.report["windows"].size(), 0u);
    // Ended before the compiler-link step, through the whole shutdown.
    std::vector<int> steps = ReportPlaceholderSteps(run.report);
    EXPECT_EQ(std::find(steps.begin(), steps.end(), 13), steps.end());
    EXPECT_TRUE(ShutdownRanInOrder(run.report));
}

// The start-up lock only keeps the path set-up of games started at the same
// moment apart: a game waits for it, and starts once it is let go. Held for
// good, it is a box and exit status 1 after a few seconds, never a silent end.
TEST_F(ProcessE2E, StartupLockIsWaitedForAndSaidWhenItStaysHeld)
{
    RuntimeDirScope scope(game);
    ASSERT_EQ(BuildPack(kGameText, "label SYSTEM_START\nwait frames=3\nexit\n"), 0);
    std::string program = SingleFileGame();
    ASSERT_FALSE(program.empty());
    RunOptions o;
    o.program = program;

    PlatInstanceLock *startup = PlatInstanceLockTryAcquire("kotave1", nullptr);
    ASSERT_TRUE(startup);
    int pid = 0;
    ASSERT_EQ(StartEngineProcess(game, o, &pid), 0);
    struct timespec ts = {0, 300 * 1000 * 1000};
    nanosleep(&ts, nullptr);
    PlatInstanceLockRelease(startup);
    EngineRun run;
    ASSERT_EQ(WaitEngineProcess(game, pid, 60000, &run), 0);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_GE(run.report["frames"].number, 3);

    startup = PlatInstanceLockTryAcquire("kotave1", nullptr);
    ASSERT_TRUE(startup);
    ASSERT_EQ(RunEngine(game, o, &run), 0);
    int activated = PlatInstancePollActivation();
    PlatInstanceLockRelease(startup);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(activated, 0);
    EXPECT_EQ(ReportMessageBoxes(run.report).size(), 1u);
    EXPECT_EQ(run.report["windows"].size(), 0u);
    EXPECT_TRUE(ReportReleaseLog(run.report).empty());
}

TEST_F(ProcessE2E, KtcfgStartsTheSettingsToolBesideTheProgramInAnyCase)
{
    for (const char *arg : {"/ktcfg", "/KtCfg"}) {
        std::string marker = game.dir + "/tool-args.txt";
        unlink(marker.c_str());
        ASSERT_EQ(WriteTextFile(game.dir + "/tessaly.exe",
                                "#!/bin/sh\nprintf '%s|' \"$@\" > \"" + marker + "\"\n", true),
                  0);
        RunOptions o;
        o.args = {arg, "x y"};
        EngineRun run;
        ASSERT_EQ(RunEngine(game, o, &run), 0);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.report["windows"].size(), 0u) << arg;
        EXPECT_TRUE(ShutdownRanInOrder(run.report)) << arg;
        // The tool is started without waiting: wait for what it wrote.
        std::string text;
        for (int i = 0; i < 5000 && ReadTextFile(marker, &text) != 0; i++) {
            struct timespec ts = {0, 2000000};
            nanosleep(&ts, nullptr);
        }
        for (int i = 0; i < 500 && text.empty(); i++) {
            struct timespec ts = {0, 2000000};
            nanosleep(&ts, nullptr);
            ReadTextFile(marker, &text);
        }
        EXPECT_EQ(text, "/ktcfg|") << arg;
    }
}

// The libraries the program, its own libraries and its companions ask the
// dynamic loader for (their NEEDED entries).
std::string LoadedLibraries(const GameFolder &game)
{
    std::string files = game.program;
    for (const auto &e : std::filesystem::recursive_directory_iterator(game.dir)) {
        if (e.path().extension() == ".so")
            files += " " + e.path().string();
    }
    std::string out;
    FILE *p = popen(("objdump -p " + files + " 2>/dev/null | grep NEEDED").c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

TEST_F(ProcessE2E, InfoShowsTheLicencesOfTheLoadedLibrariesAndEnds)
{
    RunOptions o;
    o.args = {"/INFO"};
    EngineRun run;
    ASSERT_EQ(RunEngine(game, o, &run), 0);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.report["windows"].size(), 0u);
    auto boxes = ReportMessageBoxes(run.report);
    ASSERT_EQ(boxes.size(), 1u) << run.reportText;
    EXPECT_EQ(boxes[0].first, "情報");  // information, not the default caption of errors
    const std::string &text = boxes[0].second;
    std::string loaded = LoadedLibraries(game);
    ASSERT_NE(loaded.find("libz.so"), std::string::npos) << loaded;
    // Each library the box names is one a run loads, and each one it loads
    // (of those that ask for a notice) is named.
    struct Library {
        const char *named;   // in the box
        const char *soname;  // as the loader lists it
    } kLibraries[] = {
        {"zlib", "libz.so"},         {"libpng", "libpng"},        {"libjpeg", "libjpeg"},
        {"Ogg Vorbis", "libvorbis"}, {"Snappy", "libsnappy"},     {"libwebp", "libwebp"},
        {"SDL2", "libSDL2"},         {"FreeType", "libfreetype"}, {"Fontconfig", "libfontconfig"},
        {"FFmpeg", "libavcodec"},    {"GLib", "libgio"},
    };
    for (const Library &l : kLibraries) {
        bool named = text.find(l.named) != std::string::npos;
        bool isLoaded = loaded.find(l.soname) != std::string::npos;
        EXPECT_EQ(named, isLoaded) << l.named;
    }
    EXPECT_TRUE(ShutdownRanInOrder(run.report));
}

TEST_F(ProcessE2E, OldSystemCodesAreRefusedWithTheMessage)
{
    struct Case {
        const char *code;
        bool refused;
    } cases[] = {{"13", true}, {"1", true}, {"19", true}, {"20", false}, {"255", false}};
    for (const Case &c : cases) {
        RunOptions o;
        o.env = {{"KOTAVE_OS_CODE", c.code}};
        EngineRun run;
        ASSERT_EQ(RunEngine(game, o, &run), 0);
        // Refused, or a debug run without the data set: start-up fails, status 1.
        EXPECT_EQ(run.exitStatus, 1);
        auto boxes = ReportMessageBoxes(run.report);
        bool shown = false;
        for (const auto &b : boxes) {
            shown = shown || (b.first == kErrorCaption && b.second == kOldSystemText);
        }
        EXPECT_EQ(shown, c.refused) << c.code;
        EXPECT_TRUE(ShutdownRanInOrder(run.report)) << c.code;
        EXPECT_EQ(run.report["exitCode"].number, 1);
    }
}

}  // namespace process_test
