// The save commands and records through scripts: round trips of every kind
// of variable record through files and memory saves, the checks on loading,
// file names, appends and rewrites, the memory-save bundle, group records,
// and damaged files.
#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/bytes.h"
#include "tests/support/alloc_failure.h"
#include "tests/support/full_disk.h"
#include "tests/unit/script/save_data_fixture.h"

namespace save_data_test {

enum : uint16_t { A = 1000, B, ARR, M, D, DD, T, TT, G1, G2, GD };

TEST_F(SaveDataTest, VariableRecordsRoundTrip)
{
    struct Case {
        const char *what;
        std::string set, saved, clear, loaded;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"int64 element", "arr[3] = 77", "arr[3]", "arr[3] = 0", "arr[7]",
         [] { EXPECT_EQ(Int(ARR, 7), 77); }},
        {"int64 whole", "arr[0] = 1\narr[9] = -10", "@arr", "arr[0] = 0\narr[9] = 0", "@arr",
         [] {
             EXPECT_EQ(Int(ARR, 0), 1);
             EXPECT_EQ(Int(ARR, 9), -10);
         }},
        {"double element", "dd[1] = 2.5", "dd[1]", "dd[1] = 0.0", "dd[2]",
         [] { EXPECT_EQ(Dbl(DD, 2), 2.5); }},
        {"double whole", "dd[0] = 0.25\ndd[2] = -1.5", "@dd", "dd[0] = 0.0\ndd[2] = 0.0", "@dd",
         [] {
             EXPECT_EQ(Dbl(DD, 0), 0.25);
             EXPECT_EQ(Dbl(DD, 2), -1.5);
         }},
        {"text element", "tt[0] = \"hi\"", "tt[0]", "tt[0] = \"\"", "t", [] { EXPECT_EQ(Text(T), "hi"); }},
        {"text whole", "tt[0] = \"x\"\ntt[2] = \"zz\"", "@tt", "tt[0] = \"\"\ntt[2] = \"\"", "@tt",
         [] {
             EXPECT_EQ(Text(TT, 0), "x");
             EXPECT_EQ(Text(TT, 1), "");
             EXPECT_EQ(Text(TT, 2), "zz");
         }},
    };
    for (const Case &c : cases) {
        for (const char *dest : {"file=\"rt\"", "memory=5"}) {
            RunSave(c.set + "\nsave_write slot=1, variable=" + c.saved + ", " + dest + "\n" + c.clear +
                    "\nsave_load slot=1, variable=" + c.loaded + ", " + dest + "\n");
            SCOPED_TRACE(std::string(c.what) + " through " + dest);
            c.check();
            EXPECT_TRUE(gScriptErrors.empty()) << ::testing::PrintToString(Codes());
            EXPECT_TRUE(StreamsEmpty());
            TearDown();
            SetUp();
        }
    }
    // One int64 element is a 20-byte payload.
    RunSave("save_write slot=1, variable=a, file=\"one\"");
    SaveImage one = ParseFile("one.sd");
    const SaveImageRecord *r = FindRecord(one, 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->plainSize, 20u);
    EXPECT_EQ(r->variable, A);
}

TEST_F(SaveDataTest, AVariableOverTheLimitIsRefusedWhenSaving)
{
    // 10,000 texts of 4,000 bytes, each with its 4-byte length, are 40,040,000
    // bytes of data: more than a load accepts, so the save refuses them.
    const std::string text(4000, 'x');
    for (const char *dest : {"file=\"big\"", "memory=1"}) {
        ASSERT_EQ(LoadSaveGame(std::string("save_write slot=1, variable=@big, ") + dest + "\na = 1\n",
                               "global big 1014 text 10000\n"),
                  0);
        for (int64_t k = 0; k < 10000; k++)
            SetStringVarElement(1014, k, text.c_str());
        SystemTask()->waitFrames = 0;
        Pass();
        SCOPED_TRACE(dest);
        EXPECT_EQ(Codes(), std::vector<int>{108070});
        EXPECT_EQ(Int(A), 0);
        EXPECT_TRUE(StreamsEmpty());
        EXPECT_FALSE(PlatIsFile(FilePath("big.sd").c_str()));
        EXPECT_EQ(gMemorySaves[1].length, 0u);
        TearDown();
        SetUp();
    }
}

TEST_F(SaveDataTest, LoadingChecksTypeShapeAndTextLength)
{
    std::vector<int64_t> fifty(50);
    for (int i = 0; i < 50; i++)
        fifty[i] = i;
    PutFile("crafted.sd",
            BuildSaveImage({
                VariableRecord(1, M, SavedInts({10, 5}, fifty)),
                VariableRecord(2, D, SavedDoubles({}, {1.5})),
                VariableRecord(3, T, SavedTexts({}, {std::string(4096, 'x')})),
                VariableRecord(4, T, SavedTexts({}, {std::string(4097, 'y')})),
                VariableRecord(5, TT, SavedTexts({3}, {"p", std::string(4097, 'q'), "r"})),
                VariableRecord(6, A, SavedRaw(1, {}, 16, std::vector<uint8_t>(16))),
                VariableRecord(7, A, SavedRaw(1, {1, 1, 1, 1, 1, 1, 1, 1, 1}, 8, {})),
                VariableRecord(8, A, SavedRaw(7, {}, 8, std::vector<uint8_t>(8))),
                VariableRecord(9, A, SavedRaw(1, {}, 800, std::vector<uint8_t>(8))),
                // Above the size limit and past the record's end: the limit speaks.
                VariableRecord(10, A, SavedRaw(1, {}, 40000001, std::vector<uint8_t>(8))),
            }));
    struct Case {
        const char *load;
        int code;
        int boxes;
    };
    const Case cases[] = {
        {"slot=1, variable=@m", 0, 0},        {"slot=1, variable=@m6", 108090, 0},
        {"slot=1, variable=@m50", 108080, 0}, {"slot=1, variable=m[0]", 108080, 0},
        {"slot=2, variable=a", 102120, 0},    {"slot=3, variable=t", 0, 0},
        {"slot=4, variable=t", 0, 1},         {"slot=5, variable=@tt", 0, 1},
        {"slot=6, variable=a", 108070, 0},    {"slot=7, variable=a", 900000, 0},
        {"slot=8, variable=a", 900000, 0},    {"slot=9, variable=a", 108030, 0},
        {"slot=10, variable=a", 108070, 0},
    };
    for (const Case &c : cases) {
        RunSave(std::string("tt[2] = \"old\"\nsave_load file=\"crafted\", ") + c.load + "\nb = 1\n");
        SCOPED_TRACE(c.load);
        EXPECT_EQ(Codes(), c.code ? std::vector<int>{c.code} : std::vector<int>{});
        EXPECT_EQ((int)gSaveBoxes.size(), c.boxes);
        EXPECT_EQ(Int(B), c.code || c.boxes ? 0 : 1);
        if (std::string(c.load) == "slot=1, variable=@m") {
            EXPECT_EQ(Int(M, 49), 49);
        }
        if (std::string(c.load) == "slot=3, variable=t") {
            EXPECT_EQ(Text(T).size(), 4096u);
        }
        if (std::string(c.load) == "slot=5, variable=@tt") {
            // The element before the long one stays stored, the one after is not reached.
            EXPECT_EQ(Text(TT, 0), "p");
            EXPECT_EQ(Text(TT, 2), "old");
            EXPECT_NE(gSaveBoxes[0].find("[crafted.sd]"), std::string::npos);
        }
        if (c.code == 102120) {
            EXPECT_NE(gScriptErrors[0].text.find("declare_int_var"), std::string::npos)
                << gScriptErrors[0].text;
        }
        TearDown();
        SetUp();
    }
}

TEST_F(SaveDataTest, FilesCollectPendingSlotsAppendAndRewriteInPlace)
{
    RunSave("a = 11\nb = 22\nsave_write slot=3, variable=a\nsave_write slot=5, variable=b\n"
            "c = 1\nsave_write file=\"two\"\n",
            "global c 1013 int\n");
    EXPECT_TRUE(StreamsEmpty());
    SaveImage first = ParseFile("two.sd");
    EXPECT_EQ(first.count, 2u);
    EXPECT_NE(FindRecord(first, 3), nullptr);
    EXPECT_NE(FindRecord(first, 5), nullptr);
    TearDown();
    SetUp();

    // Two records appended: each table entry points at its record's slot word.
    RunSave(
        "t = \"text\"\nsave_write slot=7, variable=arr[1]\nsave_write slot=9, variable=t, file=\"two\"\n");
    SaveImage appended = ParseFile("two.sd");
    EXPECT_EQ(appended.count, 4u);
    std::vector<uint8_t> bytes = FileBytes("two.sd");
    for (uint32_t s : {3u, 5u, 7u, 9u}) {
        uint32_t at = appended.table[s - 1];
        ASSERT_GE(at, 4112u);
        EXPECT_EQ(bytes[at] | bytes[at + 1] << 8, (int)s);
    }
    EXPECT_EQ(appended.table[8] - appended.table[6], 4 + 12 + FindRecord(appended, 7)->data.size());
    TearDown();
    SetUp();

    // Rewriting slot 5 with a longer record: every other record is the same,
    // and each is still found.
    PutFile("two.sd", bytes);
    RunSave(
        "arr[9] = 9\nsave_write slot=5, variable=@arr, file=\"two\"\n"
        "save_load slot=9, variable=tt[0], file=\"two\"\nsave_load slot=5, variable=@m50, file=\"two\"\n");
    SaveImage rewritten = ParseFile("two.sd");
    EXPECT_EQ(CompareSaveImages(appended, rewritten), std::vector<uint32_t>{5});
    EXPECT_EQ(rewritten.count, 4u);
    EXPECT_EQ(Text(TT, 0), "text");
    EXPECT_EQ(Codes(), std::vector<int>{108090});  // slot 5 is now the whole of arr: 10, not 50
}

TEST_F(SaveDataTest, NamesSlotsAndMemorySaveNumbers)
{
    struct Case {
        const char *command;
        int code;
        const char *file;  // a file that must exist afterwards
    };
    const Case cases[] = {
        {"save_write slot=1, variable=a, file=\"a/b\"", 102150, nullptr},
        {"save_write slot=1, variable=a, file=\"Save01\"", 0, "save01.sd"},
        {"save_write slot=1, variable=a, file=\"x.SD\"", 0, "x.sd"},
        {"save_write slot=1, variable=a, file=\"123456789012345678901234567890123\"", 102160, nullptr},
        {"save_write slot=1, variable=a, file=\"12345678901234567890123456789012\"", 0,
         "12345678901234567890123456789012.sd"},
        {"save_write slot=1, variable=a\nsave_write slot=1, variable=b", 102170, nullptr},
        {"save_write slot=0, variable=a", 101000, nullptr},
        {"save_write slot=1025, variable=a", 101000, nullptr},
        {"save_write slot=1, variable=a, memory=500", 101000, nullptr},
        {"save_load slot=1, variable=a, memory=-1", 101000, nullptr},
        {"cmd 54 2:1, 3:a", 108030, nullptr},  // a load naming no save (the assembler refuses it by name)
        {"save_load slot=1, variable=a, memory=4", 108030, nullptr},
        {"save_load slot=1, variable=a, file=\"none\"", 102100, nullptr},
    };
    for (const Case &c : cases) {
        RunSave(c.command);
        EXPECT_EQ(Codes(), c.code ? std::vector<int>{c.code} : std::vector<int>{}) << c.command;
        if (c.file) {
            EXPECT_TRUE(PlatIsFile(FilePath(c.file).c_str())) << c.command;
        }
        TearDown();
        SetUp();
    }
    // An empty slot.
    RunSave("save_write slot=1, variable=a, file=\"s\"\nsave_load slot=2, variable=a, file=\"s\"\n");
    EXPECT_EQ(Codes(), std::vector<int>{102110});
}

TEST_F(SaveDataTest, MemorySavesAndTheirBundle)
{
    // An empty memory save packs as 0 and 0.
    ASSERT_EQ(PackSaveBundle(), 0);
    const SaveStream &bundle = gSaveStreams[kBundleSlot - 1];
    ASSERT_EQ(bundle.length, 12u + 500 * 8);
    EXPECT_EQ(LoadU32LE(bundle.buffer + 8), 500u * 8);
    EXPECT_EQ(LoadU32LE(bundle.buffer + 12), 0u);
    EXPECT_EQ(LoadU32LE(bundle.buffer + 16), 0u);
    FreeSaveStreams(-1);

    // Memory save 3 holds a variable and goes into slot 1,024 of a file.
    RunSave(
        "a = 123\nsave_write slot=2, variable=a, memory=3\nsave_write memory=99999\nsave_write file=\"b\"\n");
    EXPECT_TRUE(gScriptErrors.empty()) << ::testing::PrintToString(Codes());
    EXPECT_GE(gMemorySaves[3].capacity, kMemorySaveMinRoom);
    std::vector<uint8_t> save3(gMemorySaves[3].buffer, gMemorySaves[3].buffer + gMemorySaves[3].length);
    SaveImage file = ParseFile("b.sd");
    const SaveImageRecord *r = FindRecord(file, 1024);
    ASSERT_NE(r, nullptr);
    std::vector<uint8_t> plain;
    std::string error;
    ASSERT_EQ(DecodeRecordPayload(*r, &plain, &error), 0) << error;
    EXPECT_EQ(plain.size(), 8 * 500 + save3.size());
    TearDown();
    SetUp();

    // Loading slot 1,024 replaces every memory save, also those the file has empty.
    RunSave("b = 9\nsave_write slot=1, variable=b, memory=0\nsave_load slot=1024, file=\"b\"\n"
            "save_load slot=2, variable=b, memory=3\n");
    EXPECT_TRUE(gScriptErrors.empty()) << ::testing::PrintToString(Codes());
    EXPECT_EQ(gMemorySaves[0].length, 0u);
    EXPECT_EQ(Int(B), 123);
}

TEST_F(SaveDataTest, GroupRecordsRestoreEveryMemberAndYield)
{
    RunSave("g1 = 50\ng2[3] = 60\nsave_write slot=4, int_category2=1, file=\"grp\"\ng1 = 0\ng2[3] = 0\n"
            "save_load slot=4, file=\"grp\"\na = 1\n");
    EXPECT_TRUE(gScriptErrors.empty()) << ::testing::PrintToString(Codes());
    EXPECT_EQ(Int(G1), 50);
    EXPECT_EQ(Int(G2, 3), 60);
    EXPECT_EQ(Int(A), 0);  // the group load ended the task's turn
    Pass();
    EXPECT_EQ(Int(A), 1);
    SaveImage grp = ParseFile("grp.sd");
    const SaveImageRecord *r = FindRecord(grp, 4);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->kind, 2);
    // Members are the whole int64 variables of category 2: g1 (1 element), g2 (4).
    EXPECT_EQ(r->plainSize, (12u + 20) + (12u + 8 + 4 + 4 + 32));
    TearDown();
    SetUp();

    // A group whose last member is cut short is refused before the first
    // member is restored.
    SaveImageRecord cut = GroupRecord(
        4, {VariableRecord(0, G1, SavedInts({}, {77})), VariableRecord(0, G2, SavedInts({4}, {1, 2, 3, 4}))});
    cut.data.pop_back();
    PutFile("cut.sd", BuildSaveImage({cut}));
    RunSave("save_load slot=4, file=\"cut\"\n");
    EXPECT_EQ(Codes(), std::vector<int>{108030});
    EXPECT_EQ(Int(G1), 5);
}

TEST_F(SaveDataTest, DamagedFilesAreRefusedAndLeftAsTheyWere)
{
    std::vector<uint8_t> good = BuildSaveImage(
        {VariableRecord(1, A, SavedInts({}, {42})), VariableRecord(2, T, SavedTexts({}, {"ok"}))});
    for (const std::string &kind : DamageKinds()) {
        std::vector<uint8_t> bad = good;
        ASSERT_EQ(DamageSaveImage(&bad, kind), 0) << kind;
        SCOPED_TRACE(kind);
        // Loading slot 1: only the count (never read) and a cut after the
        // record leave it loadable.
        PutFile("dmg.sd", bad);
        RunSave("save_load slot=1, variable=a, file=\"dmg\"\n");
        bool loaded = Int(A) == 42;
        bool refused = !gScriptErrors.empty() || !gSaveBoxes.empty();
        EXPECT_NE(loaded, refused) << ::testing::PrintToString(Codes());
        EXPECT_EQ(loaded, kind == "count" || kind == "truncate");
        TearDown();
        SetUp();
        // Writing into it: whatever is wrong with its layout refuses the write
        // and leaves the file as it was.
        RunSave("save_write slot=3, variable=b, file=\"dmg\"\n");
        bool writeRefused = !gScriptErrors.empty() || !gSaveBoxes.empty();
        EXPECT_EQ(writeRefused, kind != "count" && kind != "data") << ::testing::PrintToString(Codes());
        if (writeRefused) {
            EXPECT_EQ(FileBytes("dmg.sd"), bad);
        }
        TearDown();
        SetUp();
    }
    // The bundle's lengths are bounded by its record.
    SaveImageRecord bundle = BundleRecord({{1, 2, 3}});
    StoreU32LE(bundle.data.data() + 4, 1000000);
    PutFile("bundle.sd", BuildSaveImage({bundle}));
    RunSave("save_write slot=1, variable=a, memory=0\nsave_load slot=1024, file=\"bundle\"\n");
    EXPECT_EQ(Codes(), std::vector<int>{108030});
    EXPECT_GT(gMemorySaves[0].length, 0u);
}

TEST_F(SaveDataTest, ARewriteThatCannotFinishLeavesTheOldFile)
{
    RunSave("save_write slot=1, variable=a\nsave_write slot=2, variable=t, file=\"keep\"\n");
    std::vector<uint8_t> before = FileBytes("keep.sd");
    ASSERT_FALSE(before.empty());
    TearDown();
    SetUp();
    ASSERT_EQ(LoadSaveGame("arr[0] = 1\nsave_write slot=1, variable=@m, file=\"keep\"\n"), 0);
    // A child process whose files may not grow past the old file's size.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {(rlim_t)before.size(), (rlim_t)before.size()};
        setrlimit(RLIMIT_FSIZE, &limit);
        SystemTask()->waitFrames = 0;
        Pass();
        _exit(Codes() == std::vector<int>{102140} ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(FileBytes("keep.sd"), before);
    std::vector<PlatDirEntry> entries;
    PlatListDirectory((dir_.path + "/save").c_str(), &entries);
    EXPECT_EQ(entries.size(), 1u);  // no new file left behind
}

// Bytes this process has read from files so far.
uint64_t BytesReadSoFar()
{
    FILE *f = std::fopen("/proc/self/io", "r");
    unsigned long long n = 0;
    char key[64];
    while (f && std::fscanf(f, "%63s %llu", key, &n) == 2) {
        if (std::string(key) == "rchar:")
            break;
    }
    if (f)
        std::fclose(f);
    return n;
}

// A sparse file of size bytes that begins with head.
void PutSparseFile(const std::string &path, const std::vector<uint8_t> &head, uint64_t size)
{
    ASSERT_EQ(WriteFileBytes(path.c_str(), head), 0);
    ASSERT_EQ(truncate(path.c_str(), (off_t)size), 0);
}

TEST_F(SaveDataTest, AHugeFileNamedLikeASaveIsRefusedWithoutReadingIt)
{
    // Writing into a file reads its header, table and record heads, never
    // the whole file: each of these is refused after a few kilobytes.
    std::vector<uint8_t> wrongVersion(kSaveHeaderSize), emptyTable(kSaveHeaderSize);
    std::memcpy(wrongVersion.data(), "RERI", 4);
    std::memcpy(emptyTable.data(), "RERI", 4);
    StoreU32LE(emptyTable.data() + 4, 480);
    struct Case {
        const char *what;
        const std::vector<uint8_t> *head;
        uint64_t size;
        int code;
        int boxes;
    };
    const uint64_t kGiB = (uint64_t)1 << 30;
    const Case cases[] = {
        {"another version", &wrongVersion, 3 * kGiB, 108040, 0},
        {"records of slot 0", &emptyTable, 3 * kGiB, 0, 1},
        {"past what the table can address", &emptyTable, 5 * kGiB, 108030, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PlatMakeDirectories((dir_.path + "/save").c_str());
        PutSparseFile(FilePath("huge.sd"), *c.head, c.size);
        uint64_t before = BytesReadSoFar();
        RunSave("save_write slot=1, variable=a, file=\"huge\"\nb = 1\n");
        EXPECT_LT(BytesReadSoFar() - before, (uint64_t)16 << 20);
        EXPECT_EQ(Codes(), c.code ? std::vector<int>{c.code} : std::vector<int>{});
        EXPECT_EQ((int)gSaveBoxes.size(), c.boxes);
        PlatStatInfo st;
        ASSERT_EQ(PlatStat(FilePath("huge.sd").c_str(), &st), 0);
        EXPECT_EQ((uint64_t)st.size, c.size);
        PlatDeleteFile(FilePath("huge.sd").c_str());
        TearDown();
        SetUp();
    }
}

TEST_F(SaveDataTest, TemporaryFilesOfKilledWritesGoAtTheNextSave)
{
    // What a write killed between making its temporary file and renaming it
    // leaves; names that only look alike stay.
    PutFile(".save-Ab12Cd", std::vector<uint8_t>(5000, 7));
    PutFile(".save-notmine.txt", {1});
    PutFile("keep.save-x", {2});
    RunSave("save_write slot=1, variable=a, file=\"s\"\n");
    EXPECT_TRUE(Codes().empty());
    std::vector<PlatDirEntry> entries;
    ASSERT_EQ(PlatListDirectory((dir_.path + "/save").c_str(), &entries), 0);
    std::vector<std::string> names;
    for (const PlatDirEntry &e : entries)
        names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{".save-notmine.txt", "keep.save-x", "s.sd"}));
}

TEST_F(SaveDataTest, AFullDiskIsReportedAsNoSpace)
{
    RunSave("save_write slot=1, variable=a\nsave_write slot=2, variable=t, file=\"full\"\n");
    std::vector<uint8_t> before = FileBytes("full.sd");
    ASSERT_FALSE(before.empty());
    TearDown();
    SetUp();
    ASSERT_EQ(LoadSaveGame("arr[0] = 1\nsave_write slot=3, variable=@m, file=\"full\"\n",
                           "error 102140 \"%s %s [%d %s]\"\n"),
              0);
    std::string save = dir_.path + "/save";
    int status = RunOnFullDisk(save, [&] {
        SystemTask()->waitFrames = 0;
        Pass();
        bool saidNoSpace = gScriptErrors.size() == 1 && gScriptErrors[0].code == 102140 &&
            gScriptErrors[0].text.find("[28 No space left on device]") != std::string::npos;
        std::vector<uint8_t> after;
        ReadFileBytes((save + "/full.sd").c_str(), &after);
        std::vector<PlatDirEntry> entries;
        PlatListDirectory(save.c_str(), &entries);
        return saidNoSpace && after == before && entries.size() == 2 ? 0 : 1;  // no temporary file left
    });
    if (status == kNoFullDisk)
        GTEST_SKIP() << "no mount namespace for a small tmpfs";
    EXPECT_EQ(status, 0);
}

// Every allocation of a save load can fail: the load then reports that
// memory ran out and leaves the variable as it was, and a load that reports
// nothing restored the saved values.
TEST_F(SaveDataTest, EachAllocationFailureOfALoadIsReportedAsNoMemory)
{
    RunSave("arr[3] = 77\ntt[2] = \"zz\"\nsave_write slot=1, variable=@arr, file=\"w\"\n"
            "save_write slot=2, variable=@tt, file=\"w\"");
    ASSERT_TRUE(gScriptErrors.empty()) << ::testing::PrintToString(Codes());
    ASSERT_EQ(
        LoadSaveGame("loop 100000\narr[3] = 0\ntt[2] = \"\"\nsave_load slot=1, variable=@arr, file=\"w\"\n"
                     "save_load slot=2, variable=@tt, file=\"w\"\nwait frames=1\nendloop"),
        0);
    WalkAllocationFailures(
        [&] {
            gScriptErrors.clear();
            gQuitRequested = 0;
            SystemTask()->waitFrames = 0;
            Pass();
            return 0;
        },
        [&](long n, int) {
            if (gScriptErrors.empty()) {
                EXPECT_EQ(Int(ARR, 3), 77) << n;
                EXPECT_EQ(Text(TT, 2), "zz") << n;
                return;
            }
            for (int code : Codes())
                EXPECT_TRUE(code == kErrOutOfMemory || code == kErrFileNoMemory) << code;
        });
}

}  // namespace save_data_test
