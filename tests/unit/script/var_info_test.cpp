// The variable-information command, run through the command table.
#include "script_fixture.h"

namespace var_info_test {

// Returns a new builder each time, so every expression chain starts empty.
ExprBuilder E() { return ExprBuilder(); }

class VarInfoTest : public ScriptTest {
protected:
    // Runs one slot-103 instruction on int i[3] = [5, 7, 7], text t[4] and a
    // destination r; the value stored in r.
    int64_t Query(std::vector<std::pair<uint8_t, ExprBuilder>> extra, uint16_t subjectVar = 1000,
                  int64_t subjectElement = 0)
    {
        GameBuilder g;
        g.highestVariable = 1100;
        g.Define(1000, 1, {3}, 1);
        g.Define(1001, 3, {4}, 1);
        // The destination r starts at -99, so a query that stores nothing leaves -99, which the
        // Errors test checks.
        g.Define(1002, 1, {}, 1).intInit = -99;
        // The Errors test expects the two %s of this text filled with the command and argument
        // names, "var_info" and "char_bytes".
        g.errorTexts.push_back({101450, "%s: %s needs a character"});
        ScriptBuilder &s = g.AddScript("main.kts");
        s.Label("SYSTEM_START");
        s.Assign(E().Open(1000).Int(0).Close(), 0, E().Int(5));
        s.Assign(E().Open(1000).Int(1).Close(), 0, E().Int(7));
        s.Assign(E().Open(1000).Int(2).Close(), 0, E().Int(7));
        const char *texts[] = {"\x83\x5C"
                               "b",
                               "a", "", "a"};  // "ソb"
        for (int i = 0; i < 4; i++)
            s.Assign(E().Open(1001).Int(i).Close(), 0, E().Text(texts[i]), ASM_TEXT);
        std::vector<AsmArg> args = {s.Arg(0, E().Open(subjectVar).Int(subjectElement).Close()),
                                    s.Arg(1, E().Var(1002))};
        for (auto &x : extra)
            args.push_back(s.Arg(x.first, x.second, (uint8_t)(x.first == 19 ? ASM_TEXT : ASM_INT)));
        s.Command(103, args);
        EXPECT_EQ(Load(g), 0);
        RunStraight();
        // r is read before the data set is freed and the task reset, so each call starts from a
        // new load.
        int64_t v = GetIntVarElement(1002, 0);
        FreeScriptDataSet();
        ResetSystemTask();
        return v;
    }
};

TEST_F(VarInfoTest, Queries)
{
    EXPECT_EQ(Query({{2, E().Int(1)}}), 1);
    EXPECT_EQ(Query({{4, E().Int(1)}}), 1);
    EXPECT_EQ(Query({{5, E().Int(1)}}), 3);
    // i is [5, 7, 7]: a 7 is first found at index 1, a 9 is absent and gives -1, and with argument
    // 20 set to 2 the answer is index 2, the second 7.
    EXPECT_EQ(Query({{14, E().Int(1)}, {17, E().Int(7)}}), 1);
    EXPECT_EQ(Query({{14, E().Int(1)}, {17, E().Int(9)}}), -1);
    EXPECT_EQ(Query({{14, E().Int(1)}, {17, E().Int(7)}, {20, E().Int(2)}}), 2);
    EXPECT_EQ(Query({{3, E().Int(1)}}, 1001, 0), 2);
    EXPECT_EQ(Query({{13, E().Int(1)}}, 1001, 0), 2);
    // t[0] starts with a double-byte character, whose value is lead byte times 256 plus trail
    // byte: 0x83 * 256 + 0x5C.
    EXPECT_EQ(Query({{16, E().Int(1)}}, 1001, 0), 0x835C);
    EXPECT_EQ(Query({{16, E().Int(1)}}, 1001, 1), 'a');
    EXPECT_EQ(Query({{15, E().Int(1)}}, 1001, 0), 2);
    EXPECT_EQ(Query({{15, E().Int(1)}, {21, E().Int(1)}}, 1001, 0), 1);
    // Over the text array, "a" is first found at element 1.
    EXPECT_EQ(Query({{14, E().Int(1)}, {19, E().Text("a")}}, 1001, 0), 1);
    EXPECT_TRUE(gScriptErrors.empty()) << ::testing::PrintToString(Codes());
}

TEST_F(VarInfoTest, Errors)
{
    // t[2] is empty, so there is no character to measure: error 101450, and r keeps -99.
    EXPECT_EQ(Query({{3, E().Int(1)}}, 1001, 2), -99);
    ASSERT_EQ(Codes(), std::vector<int>{101450});
    EXPECT_NE(gScriptErrors[0].text.find("var_info: char_bytes"), std::string::npos) << gScriptErrors[0].text;
    gScriptErrors.clear();
    // Slot 13 on the int array i reports 108220, and r again keeps -99.
    EXPECT_EQ(Query({{13, E().Int(1)}}), -99);
    EXPECT_EQ(Codes(), std::vector<int>{108220});
}

}  // namespace var_info_test
