/*
 * Tests how a resource name is found among memory file groups, the compiler's file list, pack
 * files and loose files in the game folder. The packs may be separate or appended to the program.
 * The tests cover which source wins under the release, single-file and loose-first settings, how
 * names are normalised and given default extensions, and how reads copy a file or fail with a
 * report. FileSourcesTest adds memory files by hand and frees them in TearDown before the base
 * fixture's teardown, so groups never carry over to the next test. The table-driven ProbeOrderTest
 * sets up only the sources a case names, then reads the one name through ReadByName.
 */
#include <sys/stat.h>

#include "base/cp932.h"
#include "tests/unit/resources/resource_fixture.h"

namespace file_sources_test {

class FileSourcesTest : public ResourceTest {
protected:
    // Frees the strdup name and malloc data of each slot added by AddMemoryFile, then empties the
    // group, before the base teardown runs.
    void TearDown() override
    {
        for (auto &g : gMemoryFileGroups) {
            for (int s = 0; s < g.count; s++) {
                std::free(g.slots[s].name);
                std::free(g.slots[s].data);
                g.slots[s] = MemoryFileSlot{};
            }
            g.count = 0;
        }
        ResourceTest::TearDown();
    }

    static void AddMemoryFile(int group, const char *name, const std::string &content, FileTypeCode type)
    {
        MemoryFileGroup &g = gMemoryFileGroups[group];
        // Takes the next free slot of the group; TearDown releases what is allocated here.
        MemoryFileSlot &s = g.slots[g.count++];
        s.name = strdup(name);
        s.size = (uint32_t)content.size();
        // The extra byte means even empty content gets an allocation of at least one byte.
        s.data = (uint8_t *)std::malloc(content.size() + 1);
        std::memcpy(s.data, content.data(), content.size());
        s.typeCode = type;
    }
};

// Where a name is held, the run kind and the flags -> the source that wins.
struct ProbeCase {
    const char *label;
    // Which sources hold the name.
    bool memory, compiler, pack, loose;
    // singleFile appends the pack to the program and also forces release data.
    bool release, singleFile;
    uint8_t looseFirstDebug, looseFirstRelease;
    // The content that should be read, or "<missing>".
    const char *expected;
};
// ctest lists a parameterised test with its printed parameter after its
// name, which already holds the label: the source that should win, not a
// dump of the bytes.
void PrintTo(const ProbeCase &c, std::ostream *os) { *os << c.expected; }

class ProbeOrderTest : public FileSourcesTest, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(ProbeOrderTest, FirstSourceWins)
{
    const ProbeCase &c = GetParam();
    // Each source stores the name with different letter case and separators, so a win also shows
    // that the match ignores case.
    const char *name = "se\\se01.ogg";
    if (c.memory)
        AddMemoryFile(1, "SE\\SE01.OGG", "memory", FileTypeCode::Ogg);
    // 8 is the length of "compiler", the content this source returns.
    MemoryListEntry entry = {(char *)"se\\Se01.ogg", 8, (uint8_t *)"compiler"};
    MemoryListEntry *list[1] = {&entry};
    if (c.compiler) {
        gCompilerFiles.count = 1;
        gCompilerFiles.entries = list;
    }
    if (c.loose)
        WriteFile("SE/se01.OGG", "loose");
    std::vector<uint8_t> program(100, 0);
    if (c.singleFile) {
        std::vector<uint8_t> pack;
        if (c.pack)
            ASSERT_EQ(BuildPackBytes({Entry(name, "pack", 0, 6)}, PackBuildOptions{}, &pack, nullptr), 0);
        else
            ASSERT_EQ(BuildPackBytes({}, PackBuildOptions{}, &pack, nullptr), 0);
        // A 100-byte zero file stands in for the program that the pack is appended to;
        // gAppendedData then points the reader at the appended bytes.
        ASSERT_EQ(WriteFileBytes(Path("game").c_str(), program), 0);
        uint32_t offset = 0;
        ASSERT_EQ(AppendPackToProgram(Path("game").c_str(), pack, {}, &offset), 0);
        std::snprintf(gExePath, sizeof gExePath, "%s", Path("game").c_str());
        gAppendedData.present = 1;
        gAppendedData.offset = offset;
        gAppendedData.packOffset = 16;
    } else if (c.pack) {
        WritePack("data.kpf", {Entry(name, "pack", 0, 6)});
    }
    ASSERT_EQ(BuildPackIndex(), 0);
    gReleaseData = c.release || c.singleFile;
    gSourceOrderFlags.looseFirstInDebug = c.looseFirstDebug;
    gSourceOrderFlags.looseFirstInRelease = c.looseFirstRelease;
    EXPECT_EQ(ReadByName(name), c.expected);
    // The list points at stack locals of this test, so it must be cleared before they go out of
    // scope.
    gCompilerFiles = CompilerFileList{};
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProbeOrderTest,
    ::testing::Values(
        ProbeCase{"MemoryBeatsAll", true, true, true, true, false, false, 1, 1, "memory"},
        ProbeCase{"MemoryBeatsAllLooseFirst", true, false, true, true, true, false, 1, 1, "memory"},
        ProbeCase{"CompilerBeatsPackAndLoose", false, true, true, true, false, false, 1, 0, "compiler"},
        ProbeCase{"PackHidesLoose", false, false, true, true, false, false, 0, 0, "pack"},
        ProbeCase{"PackHidesLooseRelease", false, false, true, true, true, false, 0, 0, "pack"},
        ProbeCase{"LooseFirstInDebug", false, false, true, true, false, false, 1, 0, "loose"},
        ProbeCase{"DebugFlagIgnoredInRelease", false, false, true, true, true, false, 1, 0, "pack"},
        ProbeCase{"LooseFirstInRelease", false, false, true, true, true, false, 0, 1, "loose"},
        ProbeCase{"SingleFilePackAlwaysWins", false, false, true, true, true, true, 1, 1, "pack"},
        ProbeCase{"SingleFileFallsBackToLoose", false, false, false, true, true, true, 1, 1, "loose"},
        ProbeCase{"LooseOnly", false, false, false, true, false, false, 0, 0, "loose"},
        ProbeCase{"Nowhere", false, false, false, false, false, false, 0, 0, "<missing>"}),
    [](const ::testing::TestParamInfo<ProbeCase> &i) { return std::string(i.param.label); });

TEST_F(FileSourcesTest, ProbeSetsTheTypeOfEachSource)
{
    AddMemoryFile(0, "m.bin", "m", FileTypeCode::Kcg);
    WritePack("data.kpf", {Entry("p.bin", "p", 0, (uint8_t)FileTypeCode::Webp)});
    WriteFile("l.png", "l");
    ASSERT_EQ(BuildPackIndex(), 0);
    const struct {
        const char *name;
        int wantType;
        int kind;
        FileTypeCode type;
    } cases[] = {
        {"m.bin", 0, 4, FileTypeCode::Kcg},
        {"p.bin", 0, 2, FileTypeCode::Webp},
        {"l.png", 1, 1, FileTypeCode::Png},
        {"l.png", 0, 1, FileTypeCode::None},
    };
    for (const auto &c : cases) {
        // typeCode is preset to Gif so the check shows that the probe overwrote it.
        FileSourceRecord rec = {};
        rec.typeCode = FileTypeCode::Gif;
        // The result is the source kind: 4 for memory, 2 for pack and 1 for loose. A loose file
        // gets a type from its extension only when wantType is 1; otherwise it gets None, while
        // memory and pack keep their stored types.
        EXPECT_EQ(ProbeFileSources(&rec, c.name, c.wantType), c.kind) << c.name;
        EXPECT_EQ((int)rec.kind, c.kind) << c.name;
        EXPECT_EQ(rec.typeCode, c.type) << c.name;
    }
}

TEST_F(FileSourcesTest, ResolveAddsDefaultExtensionsInProjectOrder)
{
    const uint8_t order[8] = {1, 3, 2, 0, 0, 0, 0, 0};  // .png, .jpg, .bmp
    std::memcpy(gExtensionOrder.image, order, 8);
    gExtensionOrder.sound[0] = 2;
    gExtensionOrder.sound[1] = 1;
    WriteFile("cg/Bg01.jpg", "jpeg");
    WriteFile("cg/bg01.bmp", "bmp");
    WriteFile("x.kcg.png", "kcg+png");
    WriteFile("se01.ogg", "ogg");
    WriteFile("bgm.wav", "wav");

    const struct {
        const char *name;
        int cls;
        int result;
        const char *outName;
        FileTypeCode type;
    } cases[] = {
        {"CG/Bg01", ResourceImage, 0, "cg\\bg01.jpg", FileTypeCode::Jpeg},
        {"CG\\BG01.PNG", ResourceImage, 1, "cg\\bg01.png", FileTypeCode::None},
        {"x.kcg", ResourceImage, 0, "x.kcg.png", FileTypeCode::Png},
        {"se01.OGG", ResourceSound, 0, "se01.ogg", FileTypeCode::Ogg},
        {"bgm", ResourceSound, 0, "bgm.wav", FileTypeCode::Wave},
        {"none", ResourceSound, 1, "none.ogg", FileTypeCode::None},
        {"./sub/../se01.ogg", ResourceAny, 0, "se01.ogg", FileTypeCode::Ogg},
        {"se01.ogg", 5, -1, "", FileTypeCode::None},
    };
    for (const auto &c : cases) {
        FileSourceRecord rec = {};
        char name[64];
        std::snprintf(name, sizeof name, "%s", c.name);
        char out[kResourceNameMax];
        EXPECT_EQ(ResolveResourceFile(&rec, out, name, c.cls), c.result) << c.name;
        // out is compared only when the result is not negative; the type only when the file was
        // found.
        if (c.result >= 0) {
            EXPECT_STREQ(out, c.outName) << c.name;
        }
        if (c.result == 0) {
            EXPECT_EQ(rec.typeCode, c.type) << c.name;
        }
    }
}

TEST_F(FileSourcesTest, LooseFilesResolveCaseInsensitivelyInsideTheGameFolder)
{
    WriteFile("cg/Bg01.png", "found");
    // A directory whose name looks like a file is not a match.
    std::filesystem::create_directories(Path("folder.png"));
    WriteFile("../outside.txt", "outside");
    EXPECT_EQ(ReadByName("cg\\bg01.png"), "found");
    EXPECT_EQ(ReadByName("CG\\BG01.PNG"), "found");
    EXPECT_EQ(ReadByName("folder.png"), "<missing>");

    char name[64] = "../outside.txt";
    char out[kResourceNameMax];
    FileSourceRecord rec = {};
    // A name that climbs out of the game folder is not found even though the file exists there.
    EXPECT_EQ(ResolveResourceFile(&rec, out, name, ResourceAny), 1);
    EXPECT_FALSE(LooseFileExists("\\etc\\passwd"));
    EXPECT_FALSE(LooseFileExists("c:\\x"));
    EXPECT_FALSE(LooseFileExists("..\\outside.txt"));
    // The file lies outside the fixture folder, so the test has to remove it itself.
    std::filesystem::remove(Path("../outside.txt"));
}

TEST_F(FileSourcesTest, NamesTooLongForOutNameAreNotFound)
{
    std::string longName(300, 'a');
    // Only the first 200 characters exist as a file; the 300-character name must not match it by
    // being cut short.
    WriteFile(longName.substr(0, 200), "x");
    std::vector<char> name(longName.begin(), longName.end());
    name.push_back(0);
    char out[kResourceNameMax];
    FileSourceRecord rec = {};
    EXPECT_EQ(ResolveResourceFile(&rec, out, name.data(), ResourceAny), 1);
    EXPECT_EQ(ResolveResourceFile(&rec, out, name.data(), ResourceImage), 1);
    std::vector<char> huge(5000, 'b');
    huge.push_back(0);
    EXPECT_EQ(ResolveResourceFile(&rec, out, huge.data(), ResourceAny), 1);
    // Names that are too long count as not found rather than as errors.
    EXPECT_TRUE(gRecordedErrors.empty());
}

TEST_F(FileSourcesTest, NamesWithTrailByteBackslashSurviveNormalForm)
{
    // "表" is 0x95 0x5C: its second byte must not become a separator.
    char name[32] = "cg/\x95\x5C.PNG";
    char out[kResourceNameMax];
    FileSourceRecord rec = {};
    ResolveResourceFile(&rec, out, name, ResourceAny);
    // The extension is lowered and the slash becomes a backslash, but the 0x5C trail byte stays as
    // it is.
    EXPECT_STREQ(out, "cg\\\x95\x5C.png");
}

TEST_F(FileSourcesTest, ReadersCopyTheWholeFile)
{
    AddMemoryFile(2, "voice\\a.wav", std::string(5000, 'v'), FileTypeCode::Wave);
    // The 5000 bytes come back whole from memory group 2, found despite the change of case.
    EXPECT_EQ(ReadByName("VOICE\\A.WAV"), std::string(5000, 'v'));
    WriteFile("empty.txt", "");
    EXPECT_EQ(ReadByName("empty.txt"), "");
    FileSourceRecord rec = {};
    rec.kind = FileSourceKind::None;
    // A record of kind None has nothing to read and returns a negative result.
    EXPECT_LT(ReadFileSource(&rec, "x"), 0);
}

// A file that gives fewer bytes than its size says (here a system file
// behind a link: such files claim a page and hold a line) is a failed read
// that is reported, never a silent failure.
TEST_F(FileSourcesTest, ShortReadOfALooseFileIsReported)
{
    const char *kShortFiles[] = {"/sys/kernel/mm/transparent_hugepage/enabled", "/sys/power/state",
                                 "/sys/kernel/profiling"};
    const char *target = nullptr;
    for (const char *f : kShortFiles) {
        struct stat st;
        // A candidate must be a readable regular file that claims exactly 4096 bytes; when several
        // qualify, the last one is used.
        if (stat(f, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 4096 && access(f, R_OK) == 0)
            target = f;
    }
    if (!target)
        GTEST_SKIP() << "no system file whose size claims more than it holds";
    // The link sits inside the game folder, so it resolves as a loose file.
    ASSERT_EQ(symlink(target, Path("short.txt").c_str()), 0);
    FileSourceRecord rec = {};
    ASSERT_EQ(ProbeFileSources(&rec, "short.txt", 1), 1);
    EXPECT_LT(ReadFileSource(&rec, "short.txt"), 0);
    // The failed read leaves no partial buffer in the record and records exactly one fatal error,
    // 104010.
    EXPECT_EQ(rec.data, nullptr);
    ASSERT_EQ(gRecordedErrors.size(), 1u);
    EXPECT_EQ(gRecordedErrors[0].code, 104010);
    EXPECT_EQ(gRecordedErrors[0].fatal, 1);
}

TEST_F(FileSourcesTest, FileTypeByExtensionTable)
{
    const struct {
        const char *name;
        FileTypeCode code;
    } cases[] = {
        {"a.BMP", FileTypeCode::Bmp},   {"a.png", FileTypeCode::Png},   {"a.Jpg", FileTypeCode::Jpeg},
        {"a.gif", FileTypeCode::Gif},   {"a.wav", FileTypeCode::Wave},  {"a.ogg", FileTypeCode::Ogg},
        {"a.psd", FileTypeCode::Psd},   {"a.kcg", FileTypeCode::Kcg},   {"a.psb", FileTypeCode::Psb},
        {"a.webp", FileTypeCode::Webp}, {"a.jpeg", FileTypeCode::None}, {"bmp", FileTypeCode::None}};
    // Matching ignores case; .jpeg is not in the table and a name without a dot gives None.
    for (const auto &c : cases)
        EXPECT_EQ(FileTypeByExtension(c.name), c.code) << c.name;
}

}  // namespace file_sources_test
