// The clipboard, CSV and text file commands on real files in a folder of the
// test's own, the compiler's file list, and the headless clipboard.
#include <filesystem>
#include <fstream>

#include "platform/clipboard.h"
#include "platform/headless/headless.h"
#include "platform/registry.h"
#include "script/commands/text_io_commands.h"
#include "script/message_text.h"
#include "tests/support/decoded_args.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_variables.h"
#include "tests/unit/script/script_fixture.h"

namespace text_io_commands_test {

namespace fs = std::filesystem;

enum : uint32_t { V_INT = 1000, V_DOUBLE = 1001, V_TEXT = 1002, V_ARRAY = 1003 };

// "あ" in code page 932.
const char kA[] = "\x82\xA0";

class TextIoTest : public ScriptTest {
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        ResetArgDecoder();
        PlatHeadlessReset();
        DeclareTestVariables({VAR_INT, VAR_DOUBLE, VAR_TEXT, VAR_TEXT});
        MakeArray(16);
    }
    void TearDown() override
    {
        FreeVariables();
        ResetArgDecoder();
        FreeArgDecoder();
        ScriptTest::TearDown();
    }
    // V_ARRAY becomes a text array of size elements, each "-".
    static void MakeArray(uint32_t size)
    {
        VariableRecord *v = gVariables[V_ARRAY];
        v->dimensionCount = 1;
        v->dimensions[0] = size;
        ASSERT_EQ(AllocStringElements(V_ARRAY, "-", 1), 0);
    }
    void Write(const std::string &rel, const std::string &bytes) const
    {
        fs::path p = folder_.Sub(rel);
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    static std::vector<std::string> Array()
    {
        std::vector<std::string> out;
        for (int64_t i = 0; i < gVariables[V_ARRAY]->elementCount; i++)
            out.push_back(GetStringVarElement(V_ARRAY, i));
        return out;
    }
    // The first n elements of V_ARRAY, then "-" up to the end.
    static std::vector<std::string> Filled(std::vector<std::string> first)
    {
        while (first.size() < (size_t)gVariables[V_ARRAY]->elementCount)
            first.push_back("-");
        return first;
    }

    WorkFolder folder_;
};

TEST_F(TextIoTest, CsvLoadAndCountFollowTheirOwnRules)
{
    struct Case {
        const char *bytes;
        std::vector<std::string> cells;
        int64_t count;
    };
    const Case cases[] = {
        // A blank line loads as an empty cell and counts nothing.
        {"a,b\r\nc\r\n\r\nd,e", {"a", "b", "c", "", "d", "e"}, 5},
        {"a,b\r\nc\r\n\r\nd,e\r\n", {"a", "b", "c", "", "d", "e", ""}, 5},
        {"\"x,y\",z", {"\"x,y\"", "z"}, 2},
        {"  5", {"5"}, 1},
        {",a", {"", "a"}, 2},
        {"a  ,\tb", {"a  ", "b"}, 2},
        {"a\nb\rc", {"a", "b", "c"}, 3},
        {"  \r\nx", {"", "x"}, 1},
        // An apostrophe stops comma splitting, across lines, to its partner.
        {"a'b,c\nd,e", {"a'b,c", "d,e"}, 2},
        {"a'b\nc'd,e", {"a'b", "c'd", "e"}, 3},
        // A double quotation mark ends at the line end.
        {"\"a,b\nc,d", {"\"a,b", "c", "d"}, 3},
        // A double-byte character whose trail byte is "," stays whole.
        {"\x81\x2C,z", {"\x81\x2C", "z"}, 2},
    };
    for (const Case &c : cases) {
        Write("t.csv", c.bytes);
        MakeArray(16);
        ArgsBuilder().Text(0, "t.csv").Ref(1, V_ARRAY, 0);
        EXPECT_EQ(CsvLoadFromArgs(), 0);
        EXPECT_EQ(Array(), Filled(c.cells)) << c.bytes;
        ArgsBuilder().Text(0, "t.csv").Ref(2, V_DOUBLE, 0);
        EXPECT_EQ(CsvCountFromArgs(), 0);
        EXPECT_EQ(GetDoubleVarElement(V_DOUBLE, 0), (double)c.count) << c.bytes;
    }
    EXPECT_TRUE(Codes().empty());
}

TEST_F(TextIoTest, TextFileLinesEndInCrThenTwoEmptyTexts)
{
    struct Case {
        const char *bytes;
        uint32_t size;
        std::vector<std::string> elements;
    };
    const Case cases[] = {
        {"line1\r\nline2", 6, {"line1\r", "line2\r", "", "", "-", "-"}},
        {"a\nb\rc\r\n", 6, {"a\r", "b\r", "c\r", "\r", "", ""}},
        {"", 3, {"\r", "", ""}},
        // A full array keeps its lines; nothing is stored past its end.
        {"1\n2\n3\n4", 2, {"1\r", "2\r"}},
    };
    for (const Case &c : cases) {
        Write("Dir/T.txt", c.bytes);
        MakeArray(c.size);
        ArgsBuilder().Text(0, "DIR/t.TXT").Ref(1, V_ARRAY, 0);
        EXPECT_EQ(ReadTextFileFromArgs(), 0);
        EXPECT_EQ(Array(), c.elements) << c.bytes;
    }
    EXPECT_TRUE(Codes().empty());
}

TEST_F(TextIoTest, LongCellsAndLinesAreCutAtACharacterBoundary)
{
    // One single-byte character, then double-byte ones: 5,001 bytes, so
    // that every cut at an even length would split a character.
    std::string longText = "x";
    for (int i = 0; i < 2500; i++)
        longText += kA;
    Write("long.csv", longText + "," + "next\r\nz");
    ArgsBuilder().Text(0, "long.csv").Ref(1, V_ARRAY, 0);
    ASSERT_EQ(CsvLoadFromArgs(), 0);
    std::vector<std::string> cells = Array();
    EXPECT_EQ(cells[0], longText.substr(0, 4095));
    EXPECT_EQ(cells[1], "next");
    EXPECT_EQ(cells[2], "z");

    Write("long.txt", longText + "\r\nnext");
    ArgsBuilder().Text(0, "long.txt").Ref(1, V_ARRAY, 0);
    ASSERT_EQ(ReadTextFileFromArgs(), 0);
    std::vector<std::string> lines = Array();
    EXPECT_EQ(lines[0], longText.substr(0, 4093) + "\r");
    EXPECT_EQ(lines[1], "next\r");
    EXPECT_TRUE(Codes().empty());
}

TEST_F(TextIoTest, FilesComeFromEverySourceAndAMissingOneIsAnError)
{
    // The compiler's file list holds the normal-form name.
    ServeFiles({{"tables\\list.csv", {'p', ',', 'q'}}});
    ArgsBuilder().Text(0, "Tables/LIST.csv").Ref(1, V_ARRAY, 0);
    ASSERT_EQ(CsvLoadFromArgs(), 0);
    EXPECT_EQ(Array(), Filled({"p", "q"}));

    ArgsBuilder().Text(0, "missing.csv").Ref(1, V_ARRAY, 0);
    EXPECT_EQ(CsvLoadFromArgs(), -1);
    ArgsBuilder().Text(0, "missing.txt").Ref(1, V_ARRAY, 0);
    EXPECT_EQ(ReadTextFileFromArgs(), -1);
    ArgsBuilder().Text(0, "missing.csv").Ref(2, V_INT, 0);
    EXPECT_EQ(CsvCountFromArgs(), -1);
    EXPECT_EQ(Codes(), (std::vector<int>{104060, 104060, 104060}));
    for (const ScriptRecordedError &e : gScriptErrors)
        EXPECT_TRUE(e.fatal);
}

TEST_F(TextIoTest, CellsIntoANumberVariableAreATypeError)
{
    Write("t.csv", "a,b");
    ArgsBuilder().Text(0, "t.csv").Ref(1, V_INT, 0);
    EXPECT_EQ(CsvLoadFromArgs(), -1);
    EXPECT_EQ(Codes(), std::vector<int>{101140});
    EXPECT_EQ(GetIntVarElement(V_INT, 0), 0);
}

TEST_F(TextIoTest, TheTextFileCommandMayEmptyTheMessage)
{
    ASSERT_EQ(CreateMessageTextState(), 0);
    std::strcpy(gMessageText->text, "shown");
    gMessageText->textLength = 5;
    gMessageText->needsClear = 0;
    ArgsBuilder().Int(2, 0);
    EXPECT_EQ(ReadTextFileFromArgs(), 0);
    EXPECT_STREQ(gMessageText->text, "shown");
    ArgsBuilder().Int(2, 1);
    EXPECT_EQ(ReadTextFileFromArgs(), 0);
    EXPECT_EQ(gMessageText->textLength, 0u);
    FreeMessageTextState();
}

TEST_F(TextIoTest, ClipboardTextIsCutAndLosesControlBytes)
{
    // "かな" set by the command comes back the same.
    ArgsBuilder().Int(0, 1).Text(1, "\x82\xA9\x82\xC8");
    ASSERT_EQ(ClipboardSetFromArgs(), 0);
    std::string utf8;
    ASSERT_EQ(HeadlessClipboardGetText(&utf8), 1);
    EXPECT_EQ(utf8, "\xE3\x81\x8B\xE3\x81\xAA");
    ArgsBuilder().Ref(0, V_TEXT, 0);
    ASSERT_EQ(ClipboardGetFromArgs(), 0);
    EXPECT_STREQ(GetStringVarElement(V_TEXT, 0), "\x82\xA9\x82\xC8");

    // 2,000 bytes with tabs and line ends: the first 1,024 bytes, without them.
    std::string big;
    for (int i = 0; i < 500; i++)
        big += "ab\t\n";
    ASSERT_EQ(PlatClipboardSetText(big.c_str()), 0);
    ArgsBuilder().Ref(0, V_TEXT, 0);
    ASSERT_EQ(ClipboardGetFromArgs(), 0);
    std::string kept;
    for (int i = 0; i < 256; i++)
        kept += "ab";
    EXPECT_EQ(std::string(GetStringVarElement(V_TEXT, 0)), kept);

    // A double-byte character whose lead byte is the 1,024th is taken whole.
    std::string edge = std::string(1023, 'x') + kA + "y";
    ASSERT_EQ(PlatClipboardSetText(edge.c_str()), 0);
    ArgsBuilder().Ref(0, V_TEXT, 0);
    ASSERT_EQ(ClipboardGetFromArgs(), 0);
    EXPECT_EQ(std::string(GetStringVarElement(V_TEXT, 0)), std::string(1023, 'x') + kA);

    // No text: -1 and the element kept.
    PlatHeadlessReset();
    SetStringVarElement(V_TEXT, 0, "kept");
    ArgsBuilder().Ref(0, V_TEXT, 0);
    EXPECT_EQ(ClipboardGetFromArgs(), -1);
    EXPECT_STREQ(GetStringVarElement(V_TEXT, 0), "kept");
    // Without both arguments the set does nothing.
    ArgsBuilder().Text(1, "only text");
    EXPECT_EQ(ClipboardSetFromArgs(), 0);
    EXPECT_EQ(HeadlessClipboardGetText(&utf8), 0);
    EXPECT_TRUE(Codes().empty());
}

TEST_F(TextIoTest, RegistryReadKnowsExactCaseRootsAndCutsLongValues)
{
    PosixTempDir config;
    const char *old = std::getenv("XDG_CONFIG_HOME");
    std::string saved = old ? old : "";
    setenv("XDG_CONFIG_HOME", config.path.c_str(), 1);
    ASSERT_EQ(PlatRegistryWrite(PLAT_HKEY_CURRENT_USER, "Software\\x", "name", "stored"), 0);
    ASSERT_EQ(
        PlatRegistryWrite(PLAT_HKEY_CURRENT_USER, "Software\\x", "long", std::string(2000, 'L').c_str()), 0);

    struct Case {
        const char *key, *value;
        uint32_t variable;
        const char *expectText;  // for V_TEXT
        int64_t expectInt;       // for V_INT
    };
    const Case cases[] = {
        {"HKEY_CURRENT_USER\\Software\\x", "name", V_TEXT, "stored", 0},
        {"HKEY_CURRENT_USER/software/X", "NAME", V_TEXT, "stored", 0},
        // Not a root: nothing is stored at all.
        {"hkey_current_user\\Software\\x", "name", V_TEXT, "before", 0},
        {"HKEY_CURRENT_USER\\Software\\x", "none", V_TEXT, "", 0},
        {"HKEY_LOCAL_MACHINE\\Software\\x", "name", V_TEXT, "", 0},
        // A number element is left as it is on success, made 0 otherwise.
        {"HKEY_CURRENT_USER\\Software\\x", "name", V_INT, nullptr, 7},
        {"HKEY_CURRENT_USER\\Software\\x", "none", V_INT, nullptr, 0},
    };
    for (const Case &c : cases) {
        SetStringVarElement(V_TEXT, 0, "before");
        SetNumberVarElement(V_INT, 0, 7);
        ArgsBuilder().Text(0, c.key).Text(1, c.value).Ref(2, c.variable, 0);
        EXPECT_EQ(RegistryReadFromArgs(), 0);
        if (c.expectText)
            EXPECT_STREQ(GetStringVarElement(V_TEXT, 0), c.expectText) << c.key << " " << c.value;
        else
            EXPECT_EQ(GetIntVarElement(V_INT, 0), c.expectInt) << c.key << " " << c.value;
    }
    ArgsBuilder().Text(0, "HKEY_CURRENT_USER\\Software\\x").Text(1, "long").Ref(2, V_TEXT, 0);
    EXPECT_EQ(RegistryReadFromArgs(), 0);
    EXPECT_EQ(std::string(GetStringVarElement(V_TEXT, 0)), std::string(1023, 'L'));
    EXPECT_TRUE(Codes().empty());
    if (old)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

TEST_F(TextIoTest, AValueSeededByKtregIsReadByTheScript)
{
    PosixTempDir config;
    const char *old = std::getenv("XDG_CONFIG_HOME");
    std::string saved = old ? old : "";
    setenv("XDG_CONFIG_HOME", config.path.c_str(), 1);
    // "かな", given to the tool in UTF-8 as a player would type it.
    std::string seed = "\"" KOTAVE_BUILD_DIR "/tools/ktreg/ktreg\" set 'HKEY_CURRENT_USER\\Software\\x' name "
                       "'\xE3\x81\x8B\xE3\x81\xAA'";
    ASSERT_EQ(std::system(seed.c_str()), 0) << seed;
    struct Case {
        const char *key, *expect;
    } cases[] = {
        {"HKEY_CURRENT_USER\\Software\\x", "\x82\xA9\x82\xC8"},
        {"hkey_current_user\\Software\\x", "before"},  // no root: nothing stored
    };
    for (const Case &c : cases) {
        SetStringVarElement(V_TEXT, 0, "before");
        ArgsBuilder().Text(0, c.key).Text(1, "name").Ref(2, V_TEXT, 0);
        EXPECT_EQ(RegistryReadFromArgs(), 0);
        EXPECT_STREQ(GetStringVarElement(V_TEXT, 0), c.expect) << c.key;
    }
    if (old)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

}  // namespace text_io_commands_test
