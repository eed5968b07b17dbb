// The string and array utility command run through the runner: characters
// by position, number <-> text, case and width, array changes and the reset
// by category.
#include "script/commands/string_array_util.h"
#include "tests/unit/script/runner_fixture.h"

namespace string_array_util_test {

// Numbers count up from 1050 with no gaps, so V_2D is 1055 and V_CAT1T is 1058; UtilGame defines
// each of them.
enum : uint16_t {
    V_S1 = 1050,  // text
    V_S2,         // text
    V_IA,         // int[3]
    V_SA,         // text[3]
    V_DA,         // double[3]
    V_2D,         // int[2][2]
    V_CAT1,       // int, category 1, initial 11
    V_CAT2,       // int, category 2, initial 22
    V_CAT1T,      // text, category 1, initial "t"
};

// Collects each message box text; the resize tests check how many boxes appear and what they end
// with.
std::vector<std::string> gBoxes;
void RecordBox(const char *, const char *text) { gBoxes.push_back(text ? text : ""); }

// "あいう" and "ア゛" in code page 932.
#define HIRA_A "\x82\xa0"
// Each is two bytes, a lead byte and a trail byte, and counts as a single character in the
// positions used below.
#define HIRA_I "\x82\xa2"
#define HIRA_U "\x82\xa4"

class StringArrayUtilTest : public RunnerTest {
protected:
    void SetUp() override
    {
        RunnerTest::SetUp();
        // Only messageBox is replaced after the base SetUp, so the other backend hooks stay as
        // RunnerTest sets them; gBoxes is file-scope, so it is cleared for every test.
        gErrorDialogBackend.messageBox = RecordBox;
        gBoxes.clear();
    }

    static GameBuilder UtilGame(const std::function<void(ScriptBuilder &)> &body)
    {
        GameBuilder g = Game(body);
        // Each error code that a case expects is given a text in the game.
        for (int code : {101140, 108200, 108210, 108220, 120010, 120020, 120110, 120120})
            g.errorTexts.push_back({(uint32_t)code, "error"});
        // Matching the enum comments, the type argument is 1 for int, 2 for double and 3 for text,
        // and the list gives the dimensions.
        g.Define(V_S1, 3);
        g.Define(V_S2, 3);
        g.Define(V_IA, 1, {3});
        g.Define(V_SA, 3, {3});
        g.Define(V_DA, 2, {3});
        g.Define(V_2D, 1, {2, 2});
        AsmVarDef &c1 = g.Define(V_CAT1, 1);
        c1.intInit = 11;
        AsmVarDef &c2 = g.Define(V_CAT2, 1);
        // V_CAT2 is the only variable set to category 2; the enum comments place V_CAT1 and
        // V_CAT1T in category 1.
        c2.category = 2;
        c2.intInit = 22;
        AsmVarDef &ct = g.Define(V_CAT1T, 3);
        // The text initial value is stored as expression bytes, not as raw text.
        ct.textInit = ExprBuilder().Text("t").Bytes();
        return g;
    }

    static ExprBuilder T(const std::string &s) { return ExprBuilder().Text(s); }
    static ExprBuilder Elem(uint16_t var, int64_t k) { return ExprBuilder().Open(var).Int(k).Close(); }
    static void SetText(ScriptBuilder &s, uint16_t var, const std::string &text)
    {
        s.Assign(V(var), 0, T(text), ASM_TEXT);
    }

    // Runs one command on A (and B when given) after setting A's text; the
    // error codes reported.
    std::vector<int> RunText(const std::string &a, std::vector<std::pair<int, int64_t>> ids,
                             bool withB = true)
    {
        // B is set to "unchanged" so a refused command shows up as B keeping that text.
        GameBuilder g = UtilGame([&](ScriptBuilder &s) {
            SetText(s, V_S1, a);
            SetText(s, V_S2, "unchanged");
            // Argument 0 is A and argument 1 is B; each (flag, value) pair then becomes one more
            // argument.
            std::vector<AsmArg> args = {s.Arg(0, V(V_S1))};
            if (withB)
                args.push_back(s.Arg(1, V(V_S2)));
            for (auto &p : ids)
                args.push_back(s.Arg((uint8_t)p.first, I(p.second)));
            s.Command(102, args);
        });
        EXPECT_EQ(LoadGame(g), 0);
        Pass();
        return Codes();
    }
};

TEST_F(StringArrayUtilTest, TakeAndDeleteByCharacter)
{
    struct Case {
        const char *what;
        std::string text;
        int flag;  // 3 take, 2 delete
        int64_t first, count;
        std::string result;  // B's text
        int code;
    };
    // Positions count characters from 1, with 0 also taken as the first: in "a" HIRA_A HIRA_I
    // HIRA_U, first 2 with count 2 gives HIRA_A HIRA_I; in "abcde", first 4 with count 3 would
    // need characters 4 to 6 of 5 and gives 120020, while first 6 gives 120010.
    const Case cases[] = {
        {"two double-byte characters", "a" HIRA_A HIRA_I HIRA_U, 3, 2, 2, HIRA_A HIRA_I, 0},
        {"first 0 is the first character", "abc", 3, 0, 1, "a", 0},
        {"no characters", "abc", 3, 2, 0, "", 0},
        {"take past the end", "abcde", 3, 4, 3, "unchanged", 120020},
        {"start past the end", "abcde", 3, 6, 1, "unchanged", 120010},
        {"delete", "a" HIRA_A "cde", 2, 2, 2, "ade", 0},
        {"delete past the end", "abc", 2, 3, 2, "unchanged", 120120},
        {"delete from past the end", "abc", 2, 4, 1, "unchanged", 120110},
    };
    for (const Case &c : cases) {
        // The flag argument chooses take or delete, argument 4 is the first position and argument
        // 5 the count.
        std::vector<int> codes = RunText(c.text, {{c.flag, 1}, {4, c.first}, {5, c.count}});
        EXPECT_EQ(Text(V_S2), c.result) << c.what;
        EXPECT_EQ(codes, c.code ? std::vector<int>{c.code} : std::vector<int>{}) << c.what;
        TearDown();
        SetUp();
    }
    // Without B the result replaces A.
    RunText("abcd", {{3, 1}, {4, 2}, {5, 2}}, false);
    // Characters 2 to 3 of "abcd" are taken and written back into A itself.
    EXPECT_EQ(Text(V_S1), "bc");
    TearDown();
    SetUp();

    // A lead byte at the very end is one character of its own. (A text
    // literal cannot end so: the text is set directly.)
    const Case lone[] = {
        {"take a trailing lone lead byte", "a\x82", 3, 2, 1, "\x82", 0},
        {"delete a trailing lone lead byte", "ab\x82", 2, 3, 1, "ab", 0},
        {"no character after a trailing lead byte", "a\x82", 3, 2, 2, "", 120020},
    };
    // Here A is set after the load through SetStringVarElement, so the command reads exactly these
    // bytes; "a\x82" has two characters, so taking 2 from position 2 gives 120020.
    for (const Case &c : lone) {
        GameBuilder g = UtilGame([&](ScriptBuilder &s) {
            s.Command(102,
                      {s.Arg(0, V(V_S1)), s.Arg(1, V(V_S2)), s.Arg((uint8_t)c.flag, I(1)),
                       s.Arg(4, I(c.first)), s.Arg(5, I(c.count))});
        });
        ASSERT_EQ(LoadGame(g), 0);
        SetStringVarElement(V_S1, 0, c.text.c_str());
        Pass();
        EXPECT_EQ(Text(V_S2), c.result) << c.what;
        EXPECT_EQ(Codes(), c.code ? std::vector<int>{c.code} : std::vector<int>{}) << c.what;
        TearDown();
        SetUp();
    }
}

TEST_F(StringArrayUtilTest, NumberAndText)
{
    struct Case {
        const char *what;
        ExprBuilder a;  // assigned to A
        uint8_t aType;
        uint16_t aVar, bVar;
        std::string text;  // B's text when B is a text
        double number;     // B's value when B is a number
        int code;
    };
    // Flag 6 converts in the direction set by the types: text A is parsed into number B and number
    // A is formatted into text B. "0x1F" gives 31, "12.5" gives 12 in an int64, empty text gives
    // 0, an exponent or double-byte digits give 108210, and two numbers or two texts give 108200.
    const Case cases[] = {
        {"hexadecimal", T("0x1F"), ASM_TEXT, V_S1, V_A, "", 31, 0},
        {"decimal into a double", T("12.5"), ASM_TEXT, V_S1, V_F, "", 12.5, 0},
        {"decimal into an int64", T("12.5"), ASM_TEXT, V_S1, V_A, "", 12, 0},
        {"negative integer", T("-42"), ASM_TEXT, V_S1, V_A, "", -42, 0},
        {"empty text", T(""), ASM_TEXT, V_S1, V_A, "", 0, 0},
        {"exponent refused", T("1e5"), ASM_TEXT, V_S1, V_A, "", 0, 108210},
        {"double-byte refused", T("\x82\x50"), ASM_TEXT, V_S1, V_A, "", 0, 108210},
        {"int64 to text", I(-7), ASM_INT, V_A, V_S1, "-7", 0, 0},
        {"double to text", ExprBuilder().Float(1.5), ASM_DOUBLE, V_F, V_S1, "1.500000", 0, 0},
        {"int64 to int64", I(1), ASM_INT, V_A, V_B, "", 0, 108200},
        {"int64 to double", I(1), ASM_INT, V_A, V_F, "", 0, 108200},
        {"text to text", T("1"), ASM_TEXT, V_S1, V_S2, "", 0, 108200},
    };
    for (const Case &c : cases) {
        GameBuilder g = UtilGame([&](ScriptBuilder &s) {
            s.Assign(V(c.aVar), 0, c.a, c.aType);
            s.Command(102, {s.Arg(0, V(c.aVar)), s.Arg(1, V(c.bVar)), s.Arg(6, I(1))});
        });
        ASSERT_EQ(LoadGame(g), 0);
        Pass();
        // Number results are compared through Dbl, so one double field serves both the int64 and
        // the double cases; when an error is expected, B is not checked.
        if (c.bVar == V_S1) {
            EXPECT_EQ(Text(c.bVar), c.text) << c.what;
        } else if (!c.code) {
            EXPECT_EQ(Dbl(c.bVar), c.number) << c.what;
        }
        EXPECT_EQ(Codes(), c.code ? std::vector<int>{c.code} : std::vector<int>{}) << c.what;
        TearDown();
        SetUp();
    }
}

TEST_F(StringArrayUtilTest, CaseAndWidth)
{
    struct Case {
        std::string a;
        int flag;
        std::string b;
    };
    // Flags 7 to 12 each choose one mapping; the result goes to B, and A must still hold its
    // original text afterwards.
    const Case cases[] = {
        {"\x82\x81\x82\x82x", 8, "\x82\x60\x82\x61X"},  // ａｂx -> ＡＢX
        {"\x82\x60\x82\x61X", 10, "\x82\x81\x82\x82x"},
        {"\x82\x81x", 7, "\x82\x81X"},  // ASCII only
        {"\x82\x60X", 9, "\x82\x60x"},
        {"\xb1\xde", 11, "\x83\x41\x81\x4a"},  // ｱﾞ -> ア゛
        {"ABC", 11, "\x82\x60\x82\x61\x82\x62"},
        {"\x83\x41\x81\x4a", 12, "\xb1\xde"},
        {"\x82\x60\x82\x61\x82\x62", 12, "ABC"},
    };
    for (const Case &c : cases) {
        EXPECT_TRUE(RunText(c.a, {{c.flag, 1}}).empty());
        EXPECT_EQ(Text(V_S2), c.b) << c.flag << " " << c.a;
        EXPECT_EQ(Text(V_S1), c.a);
        TearDown();
        SetUp();
    }
    // A long text widens whole; without B, A itself changes.
    std::string longText(3000, 'q');
    // Each of the 3000 single-byte characters becomes two bytes, so B holds 6000.
    RunText(longText, {{11, 1}});
    EXPECT_EQ(Text(V_S2).size(), 6000u);
    TearDown();
    SetUp();
    RunText("abc", {{7, 1}}, false);
    EXPECT_EQ(Text(V_S1), "ABC");
    TearDown();
    SetUp();
    // A number is no text operand.
    GameBuilder g = UtilGame([&](ScriptBuilder &s) { s.Command(102, {s.Arg(0, V(V_A)), s.Arg(11, I(1))}); });
    ASSERT_EQ(LoadGame(g), 0);
    Pass();
    EXPECT_EQ(Codes(), std::vector<int>{108220});
}

TEST_F(StringArrayUtilTest, InsertAndDeleteElements)
{
    struct Case {
        int flag;  // 14 insert, 15 delete
        int64_t index;
        std::vector<int64_t> ints;
        std::vector<std::string> texts;
    };
    // The arrays start as {1,2,3} and {"a","b","c"} and keep size 3. Insert at 0 gives {0,1,2}
    // with the last element dropped; delete at 0 gives {2,3,0}. Insert at 3 and delete at -1
    // change nothing and report no error.
    const Case cases[] = {
        {14, 0, {0, 1, 2}, {"", "a", "b"}},  {15, 0, {2, 3, 0}, {"b", "c", ""}},
        {14, 2, {1, 2, 0}, {"a", "b", ""}},  {15, 2, {1, 2, 0}, {"a", "b", ""}},
        {14, 3, {1, 2, 3}, {"a", "b", "c"}}, {15, -1, {1, 2, 3}, {"a", "b", "c"}},
    };
    for (const Case &c : cases) {
        GameBuilder g = UtilGame([&](ScriptBuilder &s) {
            const char *texts[] = {"a", "b", "c"};
            for (int k = 0; k < 3; k++) {
                s.Assign(Elem(V_IA, k), 0, I(k + 1));
                s.Assign(Elem(V_SA, k), 0, T(texts[k]), ASM_TEXT);
            }
            // The same flag and index go to the int array and the text array, so both kinds are
            // checked in one run.
            s.Command(102, {s.Arg(0, V(V_IA)), s.Arg((uint8_t)c.flag, I(c.index))});
            s.Command(102, {s.Arg(0, V(V_SA)), s.Arg((uint8_t)c.flag, I(c.index))});
        });
        ASSERT_EQ(LoadGame(g), 0);
        Pass();
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(Int(V_IA, k), c.ints[k]) << c.flag << " at " << c.index << " [" << k << "]";
            EXPECT_EQ(Text(V_SA, k), c.texts[k]) << c.flag << " at " << c.index << " [" << k << "]";
        }
        EXPECT_TRUE(gScriptErrors.empty());
        TearDown();
        SetUp();
    }
}

TEST_F(StringArrayUtilTest, ResizeAndTheOneDimensionBoxes)
{
    GameBuilder g = UtilGame([&](ScriptBuilder &s) {
        s.Assign(Elem(V_IA, 2), 0, I(9));
        // The fourth Arg value selects how the amount applies, as the trailing comments show: V_IA
        // grows from 3 to 5 and keeps its 9, and V_DA goes from 3 to 1 by integer division.
        s.Command(102, {s.Arg(0, V(V_IA)), s.Arg(13, I(2), ASM_INT, 1)});  // += 2
        s.Command(102, {s.Arg(0, V(V_DA)), s.Arg(13, I(2), ASM_INT, 4)});  // /= 2
        // Set only if the two resizes before it let the task continue.
        Set(s, V_A, I(1));
        s.Command(102, {s.Arg(0, V(V_IA)), s.Arg(13, I(0))});  // = 0
        Set(s, V_B, I(1));
    });
    ASSERT_EQ(LoadGame(g), 0);
    Pass();
    EXPECT_EQ(GetVariableRecord(V_IA)->elementCount, 5);
    EXPECT_EQ(Int(V_IA, 2), 9);
    EXPECT_EQ(GetVariableRecord(V_DA)->elementCount, 1);
    EXPECT_EQ(Int(V_A), 1);
    EXPECT_EQ(Int(V_B), 0);  // the bad size stopped the task
    ASSERT_EQ(gBoxes.size(), 1u);
    // "変更後の配列サイズが不正です。"
    EXPECT_EQ(gBoxes[0],
              "\x95\xcf\x8d\x58\x8c\xe3\x82\xcc\x94\x7a\x97\xf1\x83\x54\x83\x43\x83\x59\x82\xaa\x95\x73"
              "\x90\xb3\x82\xc5\x82\xb7\x81\x42");
    TearDown();
    SetUp();

    // Resize, insert and delete on the two-dimensional V_2D must each show one box and report no
    // error code.
    for (int flag : {13, 14, 15}) {
        GameBuilder g2 = UtilGame([&](ScriptBuilder &s) {
            s.Command(102, {s.Arg(0, V(V_2D)), s.Arg((uint8_t)flag, I(1))});
        });
        ASSERT_EQ(LoadGame(g2), 0);
        Pass();
        ASSERT_EQ(gBoxes.size(), 1u) << flag;
        // Each box ends "この変数は１次元配列ではありません。".
        const std::string tail =
            "\x82\xb1\x82\xcc\x95\xcf\x90\x94\x82\xcd\x82\x50\x8e\x9f\x8c\xb3\x94\x7a\x97\xf1"
            "\x82\xc5\x82\xcd\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81\x42";
        EXPECT_EQ(gBoxes[0].substr(gBoxes[0].size() - tail.size()), tail) << flag;
        EXPECT_TRUE(gScriptErrors.empty());
        TearDown();
        SetUp();
    }
}

TEST_F(StringArrayUtilTest, ResetRestoresTheChosenCategoriesOnly)
{
    struct Case {
        std::vector<int> flags;  // 17-20 int, 21-24 double, 25-28 text categories
        int64_t cat1, cat2;
        std::string text;
    };
    // Flag 16 with category flags restores the chosen categories to their initial values. {17, 27}
    // brings V_CAT1 back to 11 and leaves the category-1 text "changed"; {18, 25} brings V_CAT2
    // back to 22 and the text to "t"; {21} finds no double variable and changes nothing.
    const Case cases[] = {
        {{17, 27}, 11, 2, "changed"},  // int category 1, text category 3
        {{18, 25}, 1, 22, "t"},        // int category 2, text category 1
        {{21}, 1, 2, "changed"},       // double category 1: none here
    };
    for (const Case &c : cases) {
        GameBuilder g = UtilGame([&](ScriptBuilder &s) {
            // Every variable is moved off its initial value first, so any restore is visible in
            // the expectations.
            Set(s, V_CAT1, I(1));
            Set(s, V_CAT2, I(2));
            SetText(s, V_CAT1T, "changed");
            std::vector<AsmArg> args = {s.Arg(16, I(1))};
            for (int f : c.flags)
                args.push_back(s.Arg((uint8_t)f, I(1)));
            s.Command(102, args);
        });
        ASSERT_EQ(LoadGame(g), 0);
        Pass();
        EXPECT_EQ(Int(V_CAT1), c.cat1);
        EXPECT_EQ(Int(V_CAT2), c.cat2);
        EXPECT_EQ(Text(V_CAT1T), c.text);
        TearDown();
        SetUp();
    }
}

}  // namespace string_array_util_test

#undef HIRA_A
#undef HIRA_I
#undef HIRA_U
