// Debug runs: the engine starts the script compiler beside it and takes the
// compiled files from two shared blocks. A compiler with knobs shows every
// way the exchange can go wrong; the project's assembler, placed as the
// compiler, runs a game folder that holds only sources.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/compiler_link.h"
#include "app/startup.h"
#include "base/cp932.h"
#include "core/process_state.h"
#include "platform/headless/headless.h"
#include "platform/shm.h"
#include "resources/compiler_link_format.h"
#include "resources/file_sources.h"
#include "tests/support/run_engine.h"
#include "tests/support/temp_dir.h"

namespace compiler_link_test {

namespace fs = std::filesystem;

// Turns each '/' into '\\', so "/tmp/x/game" becomes "\\tmp\\x\\game", the path form the engine's
// globals and the fake compiler use.
std::string EngineForm(std::string native)
{
    for (char &c : native)
        if (c == '/')
            c = '\\';
    return native;
}

// Any result other than not found, including an open error, counts as a block that is still there.
bool BlockLeft(const char *name)
{
    PlatSharedMemory *shm = nullptr;
    int rc = PlatSharedMemoryOpen(name, &shm);
    PlatSharedMemoryClose(shm);
    return rc != PLAT_SHM_ERR_NOT_FOUND;
}

void PlaceCompiler(const std::string &programFolder, const std::string &from, const char *as)
{
    fs::create_directories(programFolder + "/system/KTCom");
    // Overwrites, so one test can place the compiler more than once under different names.
    fs::copy_file(from, programFolder + "/system/KTCom/" + as, fs::copy_options::overwrite_existing);
}

std::string ReadAll(const std::string &path)
{
    // Yields an empty string when the file can't be opened.
    std::ifstream in(path);
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return s;
}

struct CompilerLinkTest : ::testing::Test {
    WorkFolder dir;  // the current folder while the test runs
    std::string program, project, log;

    void SetUp() override
    {
        PlatHeadlessReset();
        program = dir.Sub("game");
        project = dir.Sub("project");
        fs::create_directories(program);
        fs::create_directories(project);
        log = dir.Sub("compiler.log");
        // gExeDir gets the engine form with a trailing backslash. gWorkFolder starts as the
        // "unchanged" marker, so a test can tell whether a run took the compiler's folder.
        snprintf(gExeDirNative, sizeof gExeDirNative, "%s", program.c_str());
        BoundedCopyCp932(gExeDir, sizeof gExeDir, (EngineForm(program) + "\\").c_str());
        BoundedCopyCp932(gWorkFolder, sizeof gWorkFolder, "unchanged");
        // The folder and log path the fake compiler uses.
        setenv("FAKE_KTCOM_FOLDER", (EngineForm(project) + "\\").c_str(), 1);
        setenv("FAKE_KTCOM_LOG", log.c_str(), 1);
    }
    void TearDown() override
    {
        // Unset so later tests, and the processes they start, don't inherit the knobs.
        unsetenv("FAKE_KTCOM");
        unsetenv("FAKE_KTCOM_FOLDER");
        unsetenv("FAKE_KTCOM_LOG");
        ReleaseCompilerFiles();
        PlatHeadlessReset();
    }
};

TEST_F(CompilerLinkTest, TheCompilerIsFoundAsItMayBeSpelledAndMustRun)
{
    // With nothing placed, both calls return 1 and no message box is shown.
    EXPECT_EQ(CheckCompilerPresent(), 1);
    EXPECT_EQ(RunScriptCompiler(), 1);
    EXPECT_EQ(PlatHeadlessBoxCount(), 0);
    for (const char *name : {"KTCom", "KTCom.exe", "ktcom.EXE"}) {
        // Cleared each round so only the spelling under test exists.
        fs::remove_all(program + "/system");
        PlaceCompiler(program, KOTAVE_FAKE_COMPILER, name);
        EXPECT_EQ(CheckCompilerPresent(), 0) << name;
    }
    // Without an execute bit nobody may run it, root included.
    chmod((program + "/system/KTCom/ktcom.EXE").c_str(), 0644);
    // The same file at mode 0644 must now count as absent.
    EXPECT_EQ(CheckCompilerPresent(), 1);
}

TEST_F(CompilerLinkTest, WhatTheCompilerHandsOverOrBreaks)
{
    PlaceCompiler(program, KOTAVE_FAKE_COMPILER, "KTCom");
    std::string before = fs::current_path().string();
    struct Case {
        // knob goes to the fake compiler through FAKE_KTCOM. rc, files and folderTaken are the
        // expected run result, file count and whether gWorkFolder was changed.
        const char *knob;
        int rc;
        int files;
        bool folderTaken;
    } cases[] = {
        {"ok", 0, 1, true},      {"empty", 0, 0, true},      {"fail", 1, 0, true},
        {"early", 1, 0, false},  {"namepast", 1, 0, false},  {"datapast", 1, 0, false},
        {"noterm", 1, 0, false}, {"overcount", 1, 0, false}, {"openfolder", 1, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.knob);
        setenv("FAKE_KTCOM", c.knob, 1);
        // A successful case moves the current folder, so both it and gWorkFolder are reset each
        // round.
        fs::current_path(before);
        BoundedCopyCp932(gWorkFolder, sizeof gWorkFolder, "unchanged");
        // Removed so the "empty" case reads only this run's log.
        std::remove(log.c_str());
        EXPECT_EQ(RunScriptCompiler(), c.rc);
        EXPECT_EQ(gCompilerFiles.count, c.files);
        EXPECT_FALSE(BlockLeft(kCompilerBlockOneName));
        EXPECT_FALSE(BlockLeft(kCompilerBlockTwoName));
        // "fail" still sets gWorkFolder to the project folder while returning 1. The cases after
        // it leave the marker.
        EXPECT_EQ(std::string(gWorkFolder), c.folderTaken ? EngineForm(project) + "\\" : "unchanged");
        // Only a compilation that succeeded moves the current folder.
        EXPECT_EQ(fs::current_path().string(), c.rc == 0 ? project : before);
        if (c.files == 1) {
            const MemoryListEntry *e = gCompilerFiles.entries[0];
            EXPECT_STREQ(e->name, "ktbin\\a.kbn");
            EXPECT_EQ(std::string((const char *)e->data, e->length), "abc");
        }
        if (std::string(c.knob) == "empty") {
            EXPECT_EQ(ReadAll(log), "size=16\n");
        }
        // Each case frees what it took, so the count starts at zero for the next one.
        ReleaseCompilerFiles();
    }
    fs::current_path(before);
}

TEST_F(CompilerLinkTest, ABlockLeftByAnEarlierRunIsReplaced)
{
    PlaceCompiler(program, KOTAVE_FAKE_COMPILER, "KTCom");
    // A stale block one of the wrong size, saying "done" already.
    PlatSharedMemory *stale = nullptr;
    // 16 bytes all set to 1; the run must replace this block rather than read it, and still take
    // one file.
    ASSERT_EQ(PlatSharedMemoryCreate(kCompilerBlockOneName, 16, &stale), 0);
    memset(PlatSharedMemoryData(stale), 1, 16);
    PlatSharedMemoryClose(stale);
    setenv("FAKE_KTCOM", "ok", 1);
    std::string before = fs::current_path().string();
    EXPECT_EQ(RunScriptCompiler(), 0);
    EXPECT_EQ(gCompilerFiles.count, 1);
    EXPECT_FALSE(BlockLeft(kCompilerBlockOneName));
    fs::current_path(before);
}

TEST(SharedMemoryNames, EachUserAndBlockHasItsOwnName)
{
    char one[256], two[256];
    ASSERT_EQ(PlatSharedMemorySystemName(kCompilerBlockOneName, one, sizeof one), 0);
    ASSERT_EQ(PlatSharedMemorySystemName(kCompilerBlockTwoName, two, sizeof two), 0);
    std::string uid = std::to_string(getuid());
    // Names carry the user id, so each user gets separate blocks.
    EXPECT_EQ(std::string(one), "/KOTAVECompilerFileMapObject." + uid);
    EXPECT_EQ(std::string(two), "/KOTAVECompilerFileMapObject2." + uid);
    PlatSharedMemory *shm = nullptr;
    ASSERT_EQ(PlatSharedMemoryCreate(kCompilerBlockOneName, 64, &shm), 0);
    struct stat st;
    ASSERT_EQ(stat((std::string("/dev/shm") + one).c_str(), &st), 0);
    // Only the owner may read or write the block.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    PlatSharedMemoryClose(shm);
    // Unlinked so no block outlives the test.
    EXPECT_EQ(PlatSharedMemoryUnlink(kCompilerBlockOneName), 0);
}

// The assembler as the compiler: a folder of sources and no pack runs.
struct DebugRunE2E : ::testing::Test {
    GameFolder game;
    void SetUp() override
    {
        // A fresh game folder holding only sources, with the assembler placed under the compiler's
        // name.
        ASSERT_EQ(MakeGameFolder(&game), 0);
        PlaceCompiler(game.dir, KOTAVE_KTASM, "KTCom");
    }
};

TEST_F(DebugRunE2E, SourcesWithoutAPackRunFromTheCompilersFiles)
{
    // There is no pack; main.kts waits 3 frames and exits, so at least 3 frames must be reported.
    ASSERT_EQ(WriteTextFile(game.dir + "/game.txt", "title \"debug\"\nsize 320 240\n"), 0);
    ASSERT_EQ(WriteTextFile(game.dir + "/main.kts", "label SYSTEM_START\nwait frames=3\nexit\n"), 0);
    EngineRun run;
    ASSERT_EQ(RunEngine(game, {}, &run), 0);
    EXPECT_EQ(run.exitStatus, 0) << run.stderrText << run.reportText;
    EXPECT_EQ(run.report["errors"].size(), 0u) << run.reportText;
    EXPECT_GE(run.report["frames"].number, 3);
    EXPECT_EQ(ReportMessageBoxes(run.report).size(), 0u);
    EXPECT_FALSE(BlockLeft(kCompilerBlockOneName));
    EXPECT_FALSE(BlockLeft(kCompilerBlockTwoName));
}

TEST_F(DebugRunE2E, TheWorkingFolderValueIsTheFolderTheCompilerWrote)
{
    // A label named by the working folder is not there: its error names it.
    ASSERT_EQ(
        WriteTextFile(game.dir + "/game.txt", "title \"debug\"\nsize 320 240\nsystem workdir 104 text\n"), 0);
    // "goto (workdir)" jumps to a label named by the working folder's value, and its one error
    // shows the value in brackets. The expected folder is the canonical game path in engine form
    // with a trailing backslash, e.g. "/tmp/g" gives "\\tmp\\g\\".
    ASSERT_EQ(WriteTextFile(game.dir + "/main.kts", "label SYSTEM_START\nwait frames=1\ngoto (workdir)\n"),
              0);
    EngineRun run;
    ASSERT_EQ(RunEngine(game, {}, &run), 0);
    ASSERT_EQ(run.report["errors"].size(), 1u) << run.reportText << run.stderrText;
    std::string folder = EngineForm(fs::canonical(game.dir).string()) + "\\";
    EXPECT_NE(run.report["errors"][(size_t)0]["text"].text.find("[" + folder + "]"), std::string::npos)
        << run.report["errors"][(size_t)0]["text"].text << " wanted " << folder;
}

TEST_F(DebugRunE2E, SourcesThatDoNotAssembleEndTheStart)
{
    // main.kts has no SYSTEM_START label, so assembling fails. The engine then ends with status 1,
    // stderr shows the compiler's "KTCom: " output, no window opens and no block is left.
    ASSERT_EQ(WriteTextFile(game.dir + "/game.txt", "title \"debug\"\nsize 320 240\n"), 0);
    ASSERT_EQ(WriteTextFile(game.dir + "/main.kts", "label NOT_THE_START\nexit\n"), 0);
    EngineRun run;
    ASSERT_EQ(RunEngine(game, {}, &run), 0);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.stderrText.find("KTCom: "), std::string::npos) << run.stderrText;
    EXPECT_EQ(run.report["windows"].size(), 0u);
    EXPECT_FALSE(BlockLeft(kCompilerBlockOneName));
}

}  // namespace compiler_link_test
