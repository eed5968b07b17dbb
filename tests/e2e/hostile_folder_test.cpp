// Game folders are outside input: pipes where files are expected, packs that
// go away or change while the game runs, games started together, a lock
// folder taken by another account, a long program path, and the texts of
// errors raised before the game's error texts are loaded. Each run either
// plays or ends with a message and exit status 1; none hangs or ends silently.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/support/picture_files.h"
#include "tests/support/run_engine.h"
#include "tools/ktasm/kbn_builder.h"
#include "tools/pack_builder.h"

namespace hostile_folder_test {

namespace fs = std::filesystem;

const char kGameText[] = "title \"hostile\"\nsize 160 120\nshow 1\n";
const char kShortScript[] = "label SYSTEM_START\nwait frames=3\nexit\n";
// "[内部エラー]" in UTF-8: the start of the text of a code nobody defined.
const char kInternalErrorStart[] = "[\xE5\x86\x85\xE9\x83\xA8\xE3\x82\xA8\xE3\x83\xA9\xE3\x83\xBC]";

void SleepMs(int ms)
{
    struct timespec ts = {ms / 1000, (long)(ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

struct HostileFolder : ::testing::Test {
    GameFolder game;

    void SetUp() override { ASSERT_EQ(MakeGameFolder(&game), 0); }

    void Build(const std::string &script, const std::string &settings = "")
    {
        std::string error;
        ASSERT_EQ(BuildGamePack(kGameText + settings, {{"main.kts", script}}, game.dir + "/game.kpf", &error),
                  0)
            << error;
    }

    static bool Fatal(const EngineRun &run, int code)
    {
        for (const JsonValue &e : run.report["errors"].items)
            if ((int)e["code"].number == code && e["fatal"].boolean)
                return true;
        return false;
    }
};

// ---- Files that are not files ------------------------------------------------------------

TEST_F(HostileFolder, PipesWhereGameFilesAreExpectedNeverHoldTheRun)
{
    struct Case {
        const char *what;
        const char *pipe;  // relative to the game folder
        const char *script;
        const char *settings;
    } kCases[] = {
        {"a pack", "extra.kpf", kShortScript, ""},
        {"a pack in pac", "pac/extra.kpf", kShortScript, ""},
        // Loose files are looked at first, so the pipe is met before the pack.
        {"a compiled script", "ktbin/ktt00000.kbn", kShortScript, "source_order 1 1\n"},
        {"a picture", "box.bmp",
         "label SYSTEM_START\nimage_object name=\"box\", order=1, file=\"box.bmp\"\nwait frames=3\nexit\n",
         ""},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        Build(c.script, c.settings);
        std::string pipe = game.dir + "/" + c.pipe;
        fs::create_directories(fs::path(pipe).parent_path());
        ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
        RunOptions o;
        o.timeoutMs = 20000;
        EngineRun run;
        ASSERT_EQ(RunEngine(game, o, &run), 0);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.report["errors"].size(), 0u) << run.reportText;
        EXPECT_GE(run.report["frames"].number, 3);
        unlink(pipe.c_str());
    }
}

// ---- Packs that change under a running game -----------------------------------------------

struct VanishCase {
    const char *what;
    std::vector<int> codes;  // one of them is reported, fatal
};

TEST_F(HostileFolder, PackThatGoesAwayMidGameIsAFatalNumberedError)
{
    // The script loads the picture from its pack every frame.
    Build(
        "label SYSTEM_START\nlabel again\nimage_object name=\"box\", order=1, file=\"cg/box.bmp\"\nwait frames=1\n"
        "goto again\n");
    const std::string pics = game.dir + "/pics.kpf";
    auto writePics = [&](const char *name, const std::string &path) {
        PackBuildEntry e;
        e.name = name;
        std::string bmp = Bmp24(4, 4, [](int, int) { return 0xFFFFFFu; });
        e.data.assign(bmp.begin(), bmp.end());
        e.typeCode = 1;
        return WritePackFile(path.c_str(), {e}, PackBuildOptions{}, nullptr);
    };
    const VanishCase kCases[] = {
        {"deleted", {901040}},
        {"cut short", {901040, 104100}},
        {"replaced by a folder", {901040}},
        {"rewritten with another directory", {104100}},
    };
    for (const VanishCase &c : kCases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(pics);
        ASSERT_EQ(writePics("cg\\box.bmp", pics), 0);
        std::string frames = game.dir + "/frames";
        fs::remove_all(frames);
        fs::create_directories(frames);
        RunOptions o;
        o.env.push_back({"KOTAVE_FRAMES", frames});
        int pid = 0;
        ASSERT_EQ(StartEngineProcess(game, o, &pid), 0);
        // Two frames presented: the picture was loaded from the pack.
        for (int i = 0; i < 10000; i++) {
            std::error_code ec;
            auto n = std::distance(fs::directory_iterator(frames, ec), fs::directory_iterator());
            if (n >= 2)
                break;
            SleepMs(2);
        }
        std::string what = c.what;
        if (what == "deleted") {
            ASSERT_EQ(unlink(pics.c_str()), 0);
        } else if (what == "cut short") {
            ASSERT_EQ(truncate(pics.c_str(), 20), 0);
        } else if (what == "replaced by a folder") {
            ASSERT_EQ(unlink(pics.c_str()), 0);
            ASSERT_EQ(mkdir(pics.c_str(), 0700), 0);
        } else {
            // The same layout with another name at the indexed place.
            ASSERT_EQ(writePics("cg\\xyz.bmp", pics + ".new"), 0);
            ASSERT_EQ(rename((pics + ".new").c_str(), pics.c_str()), 0);
        }
        EngineRun run;
        ASSERT_EQ(WaitEngineProcess(game, pid, 30000, &run), 0);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.report["exitCode"].number, 1);
        ASSERT_GE(run.report["errors"].size(), 1u) << run.reportText;
        const JsonValue &first = run.report["errors"][(size_t)0];
        EXPECT_TRUE(first["fatal"].boolean);
        EXPECT_NE(std::find(c.codes.begin(), c.codes.end(), (int)first["code"].number), c.codes.end())
            << run.reportText;
        EXPECT_NE(first["text"].text.find("pics.kpf"), std::string::npos) << run.reportText;
        if (first["code"].number == 104100) {
            EXPECT_NE(first["text"].text.find("box.bmp"), std::string::npos) << run.reportText;
        }
    }
}

// ---- Start-up --------------------------------------------------------------------------------

TEST_F(HostileFolder, GamesStartedTogetherAllStart)
{
    // A second game folder; both share the runtime folder, so they meet at
    // the start-up lock.
    GameFolder other;
    ASSERT_EQ(MakeGameFolder(&other), 0);
    Build(kShortScript);
    std::string error;
    ASSERT_EQ(BuildGamePack(kGameText, {{"main.kts", kShortScript}}, other.dir + "/game.kpf", &error), 0);
    for (int round = 0; round < 40; round++) {
        SCOPED_TRACE(round);
        RunOptions o;
        o.env.push_back({"XDG_RUNTIME_DIR", game.runtimeDir});
        int a = 0, b = 0;
        ASSERT_EQ(StartEngineProcess(game, o, &a), 0);
        ASSERT_EQ(StartEngineProcess(other, o, &b), 0);
        EngineRun ra, rb;
        ASSERT_EQ(WaitEngineProcess(game, a, 30000, &ra), 0);
        ASSERT_EQ(WaitEngineProcess(other, b, 30000, &rb), 0);
        EXPECT_EQ(ra.exitStatus, 0);
        EXPECT_EQ(rb.exitStatus, 0);
        EXPECT_GE(ra.report["frames"].number, 3) << ra.reportText;
        EXPECT_GE(rb.report["frames"].number, 3) << rb.reportText;
        if (HasFailure())
            break;
    }
}

// Without a runtime folder the locks go to the temporary folder; when that
// name belongs to somebody else the game still plays (a folder of the user's
// own is used), and when no lock can be made at all it says so.
TEST_F(HostileFolder, TakenLockFolderStillPlaysOrSaysWhy)
{
    Build(kShortScript);
    std::string tmp = game.dir + "/tmp";
    fs::create_directories(tmp);
    std::string taken = tmp + "/kotave-" + std::to_string(getuid());
    if (geteuid() == 0) {
        ASSERT_EQ(mkdir(taken.c_str(), 0777), 0);
        ASSERT_EQ(chown(taken.c_str(), 54321, 54321), 0);
    } else {
        ASSERT_EQ(WriteTextFile(taken, "x"), 0);
    }
    ASSERT_EQ(WriteTextFile(game.dir + "/not-a-folder", "x"), 0);
    struct Case {
        const char *state;
        bool plays;
    } kCases[] = {{"state", true}, {"not-a-folder/state", false}};
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.state);
        RunOptions o;
        o.env = {{"XDG_RUNTIME_DIR", ""}, {"TMPDIR", tmp}, {"XDG_STATE_HOME", game.dir + "/" + c.state}};
        EngineRun run;
        ASSERT_EQ(RunEngine(game, o, &run), 0);
        if (c.plays) {
            EXPECT_EQ(run.exitStatus, 0);
            EXPECT_GE(run.report["frames"].number, 3) << run.reportText;
        } else {
            EXPECT_EQ(run.exitStatus, 1);
            EXPECT_EQ(run.report["exitCode"].number, 1);
            EXPECT_EQ(ReportMessageBoxes(run.report).size(), 1u) << run.reportText;
        }
    }
}

// Linux allows paths of 4,096 bytes: a program 1,100 bytes deep plays, or
// says why it cannot.
TEST_F(HostileFolder, LongProgramPathPlaysOrSaysWhy)
{
    // Folders of at most 200 bytes each, until the program path is 1,100 bytes.
    const size_t kDirLength = 1100 - std::string("/kotave").size();
    std::string dir = game.dir;
    while (dir.size() < kDirLength)
        dir += "/" + std::string(std::clamp<size_t>(kDirLength - dir.size() - 1, 1, 200), 'd');
    fs::create_directories(dir);
    fs::copy(game.dir + "/companions", dir + "/companions");
    fs::copy_file(game.program, dir + "/kotave");
    std::string error;
    ASSERT_EQ(BuildGamePack(kGameText, {{"main.kts", kShortScript}}, dir + "/game.kpf", &error), 0) << error;
    RunOptions o;
    o.program = dir + "/kotave";
    ASSERT_GE(o.program.size(), 1100u);
    EngineRun run;
    ASSERT_EQ(RunEngine(game, o, &run), 0);
    if (run.exitStatus == 0) {
        EXPECT_GE(run.report["frames"].number, 3) << run.reportText;
        EXPECT_EQ(run.report["errors"].size(), 0u) << run.reportText;
    } else {
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(ReportMessageBoxes(run.report).size(), 1u) << run.reportText;
    }
}

// The project settings are checked before the game's error texts exist:
// their errors carry texts of their own, not the text of an unknown code.
TEST_F(HostileFolder, ErrorsBeforeTheErrorTextsSayWhatIsWrong)
{
    // Settings the assembler refuses, written as they are.
    struct Case {
        void (*edit)(AsmSettings *);
        int code;
    } kCases[] = {
        {[](AsmSettings *s) { s->width = 127; }, 901020},
        {[](AsmSettings *s) { s->title = std::string(200, 't'); }, 901000},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.code);
        std::string error;
        ASSERT_EQ(BuildGamePackWithSettings("title \"t\"\nsize 320 240\nshow 1\n",
                                            {{"main.kts", kShortScript}}, game.dir + "/game.kpf", c.edit,
                                            &error),
                  0)
            << error;
        EngineRun run;
        ASSERT_EQ(RunEngine(game, {}, &run), 0);
        EXPECT_EQ(run.exitStatus, 1);
        ASSERT_EQ(run.report["errors"].size(), 1u) << run.reportText;
        const JsonValue &e = run.report["errors"][(size_t)0];
        EXPECT_EQ(e["code"].number, c.code);
        EXPECT_FALSE(e["text"].text.empty());
        EXPECT_EQ(e["text"].text.rfind(kInternalErrorStart, 0), std::string::npos) << e["text"].text;
    }
}

}  // namespace hostile_folder_test
