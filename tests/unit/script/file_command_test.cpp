// The file command's folder, copy, delete and group parts and the file query,
// on real files in a folder of the test's own (the current folder).
#include <filesystem>
#include <fstream>

#include "resources/memory_groups.h"
#include "script/machine/arg_decoder.h"
#include "script/commands/file_command.h"
#include "tests/support/decoded_args.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_variables.h"
#include "tests/unit/script/script_fixture.h"

namespace file_command_test {

namespace fs = std::filesystem;

// Each test starts with cleared argument decoding and memory groups, an extension order for images
// and sounds, and int, double and text test variables, read here as 1000, 1001 and 1002. TearDown
// frees them in reverse. folder_ is the current folder the commands work in.
class FileCommandTest : public ScriptTest {
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        ResetArgDecoder();
        FreeMemoryFileGroups();
        // The order is tried when a name has no extension, so "pic" finds pic.png.
        gExtensionOrder = ExtensionOrder{{1, 2, 3}, {1, 2}};  // .png .bmp .jpg; .ogg .wav
        DeclareTestVariables({VAR_INT, VAR_DOUBLE, VAR_TEXT});
    }
    void TearDown() override
    {
        FreeMemoryFileGroups();
        FreeVariables();
        ResetArgDecoder();
        FreeArgDecoder();
        gExtensionOrder = ExtensionOrder{};
        ScriptTest::TearDown();
    }
    void Write(const std::string &rel, const std::string &text) const
    {
        // Write makes any missing parent folders first, and Read gives an empty string for a
        // missing file.
        fs::path p = folder_.Sub(rel);
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    std::string Read(const std::string &rel) const
    {
        std::ifstream in(folder_.Sub(rel), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool Exists(const std::string &rel) const { return fs::exists(folder_.Sub(rel)); }
    // The names of a group, oldest first.
    static std::vector<std::string> Group(int g)
    {
        std::vector<std::string> names;
        for (int s = 0; s < gMemoryFileGroups[g].count; s++)
            names.push_back(gMemoryFileGroups[g].slots[s].name);
        return names;
    }

    WorkFolder folder_;
};

TEST_F(FileCommandTest, FoldersAreMadeWithEveryParent)
{
    // Argument 2 names the folder and 3 asks to make it; the result is expected under lower-case
    // names.
    ArgsBuilder().Text(2, "a/B/c").Int(3, 1);
    ASSERT_EQ(FileCommandFromArgs(), 0);
    EXPECT_TRUE(fs::is_directory(folder_.Sub("a/b/c")));
    // A trailing "\" is not doubled; an existing folder is found whatever its case.
    fs::create_directory(folder_.Sub("Up"));
    ArgsBuilder().Text(2, "up\\here\\").Int(3, 1);
    ASSERT_EQ(FileCommandFromArgs(), 0);
    EXPECT_TRUE(fs::is_directory(folder_.Sub("Up/here")));
    // The part after the last "\" of a path is not made.
    CreateFolderPath("p\\q\\file");
    EXPECT_TRUE(fs::is_directory(folder_.Sub("p/q")));
    EXPECT_FALSE(Exists("p/q/file"));
    EXPECT_TRUE(Codes().empty());
}

TEST_F(FileCommandTest, ATrailByteOf5CDoesNotSplitAFolderName)
{
    // "表x": the second byte of 表 is 0x5C.
    ArgsBuilder().Text(2, "\x95\x5Cx").Int(3, 1);
    ASSERT_EQ(FileCommandFromArgs(), 0);
    std::vector<std::string> entries;
    for (const auto &e : fs::directory_iterator(folder_.path))
        entries.push_back(e.path().filename().string());
    // Exactly one entry appears, holding the name in its converted form, so the 0x5C byte was not
    // taken as a separator. IsDirectory finds it by the original bytes.
    EXPECT_EQ(entries, std::vector<std::string>{"\xE8\xA1\xA8x"});
    EXPECT_TRUE(IsDirectory("\x95\x5Cx"));
}

TEST_F(FileCommandTest, CopyReplacesDeleteRemovesAndFailuresAreSilent)
{
    Write("Src.txt", "new");
    Write("dst.txt", "old");
    // Argument 0 is the source, 1 the target, and 4 asks for a copy. Names match whatever their
    // case, so SRC.TXT reads Src.txt and Dst.Txt overwrites dst.txt.
    ArgsBuilder().Text(0, "SRC.TXT").Text(1, "Dst.Txt").Int(4, 1);
    ASSERT_EQ(FileCommandFromArgs(), 0);
    EXPECT_EQ(Read("dst.txt"), "new");
    EXPECT_EQ(Read("Src.txt"), "new");

    // The file goes first, so the folder it emptied goes too.
    Write("box/only.txt", "x");
    // Argument 5 deletes both the file in 0 and the folder in 2.
    ArgsBuilder().Text(0, "box/only.txt").Text(2, "box").Int(5, 1);
    ASSERT_EQ(FileCommandFromArgs(), 0);
    EXPECT_FALSE(Exists("box"));
    // A folder that still holds something stays.
    Write("full/keep.txt", "x");
    ArgsBuilder().Text(2, "full").Int(5, 1);
    ASSERT_EQ(FileCommandFromArgs(), 0);
    EXPECT_TRUE(Exists("full/keep.txt"));

    const struct {
        const char *what;
        ArgsBuilder (*args)();
    } silent[] = {
        {"copy of a missing file", [] { return ArgsBuilder().Text(0, "none").Text(1, "x").Int(4, 1); }},
        {"copy into a missing folder",
         [] { return ArgsBuilder().Text(0, "src.txt").Text(1, "no/x").Int(4, 1); }},
        {"delete of a missing file", [] { return ArgsBuilder().Text(0, "none").Int(5, 1); }},
        {"a drive-lettered name", [] { return ArgsBuilder().Text(0, "c:\\src.txt").Int(5, 1); }},
        {"open of a missing file", [] { return ArgsBuilder().Text(0, "none").Int(6, 1); }},
        {"open and wait without a name", [] { return ArgsBuilder().Int(7, 1); }},
    };
    for (const auto &c : silent) {
        SCOPED_TRACE(c.what);
        // Building the arguments is what matters; the returned builder is dropped.
        c.args();
        EXPECT_EQ(FileCommandFromArgs(), 0);
    }
    // None of the failed attempts touched the source file.
    EXPECT_EQ(Read("Src.txt"), "new");
    EXPECT_TRUE(Codes().empty());
}

TEST_F(FileCommandTest, GroupLoadsTakeOnlyGroupsOneToFour)
{
    Write("pic.png", "picture");
    Write("se.ogg", "sound");
    // Groups 0, 5, -1 and 1 << 32 are all ignored for both image (16) and sound (17) loads; the
    // last would read as 0 if cut to 32 bits.
    for (int64_t group : {(int64_t)0, (int64_t)5, (int64_t)-1, (int64_t)1 << 32}) {
        ArgsBuilder().Text(0, "pic").Int(16, group).Int(17, group);
        ASSERT_EQ(FileCommandFromArgs(), 0);
    }
    for (int g = 0; g < kMemoryFileGroupCount; g++)
        EXPECT_EQ(gMemoryFileGroups[g].count, 0) << g;
    ArgsBuilder().Text(0, "Pic").Int(16, 2);
    ASSERT_EQ(FileCommandFromArgs(), 0);
    ArgsBuilder().Text(0, "se").Int(17, 4);
    ASSERT_EQ(FileCommandFromArgs(), 0);
    // Group g lands in gMemoryFileGroups[g - 1]: group 2 in slot 1 and group 4 in slot 3.
    EXPECT_EQ(Group(1), std::vector<std::string>{"pic.png"});
    EXPECT_EQ(gMemoryFileGroups[1].slots[0].typeCode, FileTypeCode::Png);
    EXPECT_EQ(Group(3), std::vector<std::string>{"se.ogg"});
    // byteTotal counts the five bytes of "sound".
    EXPECT_EQ(gMemoryFileGroups[3].byteTotal, 5u);
    EXPECT_TRUE(Codes().empty());
}

TEST_F(FileCommandTest, QueriesAnswerExistenceAndSize)
{
    Write("Data/File.bin", "12345");
    Write("pic.png", "p");
    Write("se.wav", "s");
    fs::create_directory(folder_.Sub("Saves"));
    // A kind finds only its own sort of entry. A folder query misses a file path, a file query
    // misses a folder, and a bare "pic" is an image but not a file. Only a name given as a file
    // (kind 1) gets a size: pic.png holds one byte yet answers 0.
    const struct {
        int kind;  // id of the name: 0 folder, 1 file, 2 image, 3 sound
        const char *name;
        int query;  // 4 exists, 5 size
        int64_t answer;
    } cases[] = {
        {0, "saves", 4, 1},
        {0, "data/file.bin", 4, 0},
        {0, "none", 4, 0},
        {1, "DATA/FILE.BIN", 4, 1},
        {1, "data", 4, 0},
        {1, "pic", 4, 0},
        {2, "pic", 4, 1},
        {2, "se", 4, 0},
        {3, "se", 4, 1},
        {3, "se.wav", 4, 1},
        {1, "data/file.bin", 5, 5},
        {1, "saves", 5, 0},
        {1, "none", 5, 0},
        {2, "pic", 5, 0},
        {0, "saves", 5, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " kind " + std::to_string(c.kind) + " query " +
                     std::to_string(c.query));
        // Preset to -1 so that every case must write its answer.
        SetNumberVarElement(1000, 0, -1);
        ArgsBuilder().Text(c.kind, c.name).Int(c.query, 1).Ref(7, 1000, 0);
        ASSERT_EQ(FileQueryFromArgs(), 0);
        EXPECT_EQ(GetIntVarElement(1000, 0), c.answer);
    }
    // The highest name id decides; exists is answered before size.
    ArgsBuilder().Text(0, "saves").Text(1, "none").Int(5, 1).Int(4, 1).Ref(7, 1001, 0);
    ASSERT_EQ(FileQueryFromArgs(), 0);
    // The file name "none" decides, so exists answers 0, written as 0.0 into the double element.
    EXPECT_EQ(GetDoubleVarElement(1001, 0), 0.0);
    // A folder has no program: 0 for a number, "" for a text.
    ArgsBuilder().Text(0, "saves").Int(6, 1).Ref(7, 1002, 0);
    ASSERT_EQ(FileQueryFromArgs(), 0);
    EXPECT_STREQ(GetStringVarElement(1002, 0), "");
    SetNumberVarElement(1000, 0, 9);
    ArgsBuilder().Text(0, "saves").Int(6, 1).Ref(7, 1000, 0);
    ASSERT_EQ(FileQueryFromArgs(), 0);
    EXPECT_EQ(GetIntVarElement(1000, 0), 0);
    EXPECT_TRUE(Codes().empty());
    // A yes/no answer into a text element.
    ArgsBuilder().Text(0, "saves").Int(4, 1).Ref(7, 1002, 0);
    // The text element cannot take it, so the query returns -1 with code 101140.
    EXPECT_EQ(FileQueryFromArgs(), -1);
    EXPECT_EQ(Codes(), std::vector<int>{101140});
}

}  // namespace file_command_test
