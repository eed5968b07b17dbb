// Variables: the assignment statement run through the command table on
// scripts built by the assembler, declarations, and element storage.
#include "script/machine/assignment.h"
#include "script/machine/system_values.h"
#include "script_fixture.h"

namespace variables_test {

// Returns a new builder each time, so every expression chain starts empty.
ExprBuilder E() { return ExprBuilder(); }

class VariablesTest : public ScriptTest {
protected:
    // Loads a game whose SYSTEM_START script is built by body, then runs it.
    template <typename Body>
    int Run(Body body)
    {
        GameBuilder g;
        g.highestVariable = 1100;
        g.Define(1000, 1, {10}, 1);  // int i[10]
        g.Define(1001, 2, {10}, 1);  // double d[10]
        g.Define(1002, 3, {10}, 1);  // text t[10]
        g.Define(129, 3, {}, 1);     // a system value that cannot be assigned
        // The %d is filled with the element limit; the Declarations test looks for 4000000 in the
        // message.
        g.errorTexts.push_back({101100, "too many elements (%d)"});
        ScriptBuilder &s = g.AddScript("main.kts");
        s.Label("SYSTEM_START");
        body(s);
        // A failed load gives -1, a value no run count can take.
        if (Load(g) != 0)
            return -1;
        // The tests compare this result with the number of statements run: 4 after four
        // assignments, 1 when a single statement fails.
        return RunStraight();
    }
};

// One assignment operator tried on the int element i[4] and the double element d[4]: the start
// value, the operand and the expected result for each.
struct OpCase {
    uint8_t op;
    int64_t intStart, intValue, intResult;
    double dStart, dValue, dResult;
};

TEST_F(VariablesTest, EighteenOperators)
{
    // Worked rows: op 4 on -7 by 2 truncates to -3, and by 0 leaves 7; op 5 gives -7 rem 2 = -1.
    // On doubles, ops 5 to 8 work on truncated values, so 7.9 rem 3.0 is 1.0, 6.9 op 6 with 3.2 is
    // 6 op 3 = 2.0, and a divisor of 0.5 truncates to 0 and leaves 7.9. INT64_MIN divided by -1
    // stays INT64_MIN, and its remainder is 0.
    const OpCase cases[] = {
        {0, 5, 3, 3, 5.5, 3.25, 3.25},
        {1, 5, 3, 8, 5.5, 3.25, 8.75},
        {2, 5, 3, 2, 5.5, 3.25, 2.25},
        {3, 5, 3, 15, 5.5, 2.0, 11.0},
        {4, -7, 2, -3, 7.0, 2.0, 3.5},
        {4, 7, 0, 7, 7.0, 0.0, 7.0},
        {5, -7, 2, -1, 7.9, 3.0, 1.0},
        {5, 7, 0, 7, 7.9, 0.5, 7.9},
        {6, 6, 3, 2, 6.9, 3.2, 2.0},
        {7, 6, 3, 7, 6.9, 3.2, 7.0},
        {8, 6, 3, 5, 6.9, 3.2, 5.0},
        {4, INT64_MIN, -1, INT64_MIN, -8.0, -1.0, 8.0},
        {5, INT64_MIN, -1, 0, -8.5, -1.0, -0.0},
    };
    for (const OpCase &c : cases) {
        int n = Run([&](ScriptBuilder &s) {
            // Op 0 stores the start value, and c.op is then applied to it.
            s.Assign(E().Open(1000).Int(4).Close(), 0, E().Int(c.intStart));
            s.Assign(E().Open(1000).Int(4).Close(), c.op, E().Int(c.intValue));
            s.Assign(E().Open(1001).Int(4).Close(), 0, E().Float(c.dStart), ASM_DOUBLE);
            s.Assign(E().Open(1001).Int(4).Close(), c.op, E().Float(c.dValue), ASM_DOUBLE);
        });
        ASSERT_EQ(n, 4) << "op " << (int)c.op;
        EXPECT_TRUE(gScriptErrors.empty()) << "op " << (int)c.op;
        EXPECT_EQ(GetIntVarElement(1000, 4), c.intResult) << "op " << (int)c.op;
        EXPECT_EQ(GetDoubleVarElement(1001, 4), c.dResult) << "op " << (int)c.op;
        // Freed and reset, so that the next case loads a new game.
        FreeScriptDataSet();
        ResetSystemTask();
    }
}

TEST_F(VariablesTest, TextOperators)
{
    std::string big(4000, 'x');
    int n = Run([&](ScriptBuilder &s) {
        s.Assign(E().Open(1002).Int(1).Close(), 0, E().Text("ab"), ASM_TEXT);
        // Op 1 appends to a text: "ab" becomes "abcd".
        s.Assign(E().Open(1002).Int(1).Close(), 1, E().Text("cd"), ASM_TEXT);
        s.Assign(E().Open(1002).Int(2).Close(), 0, E().Text(big), ASM_TEXT);
        // 4000 + 96 bytes would reach 4096, so the append leaves element 2 as it was and records
        // no error code.
        s.Assign(E().Open(1002).Int(2).Close(), 1, E().Text(std::string(96, 'y')), ASM_TEXT);
        s.Assign(E().Open(1002).Int(3).Close(), 0, E().Text(std::string(200, 'z')), ASM_TEXT);
        // A shorter text replaces a longer one whole; only "short" remains.
        s.Assign(E().Open(1002).Int(3).Close(), 0, E().Text("short"), ASM_TEXT);
        // Op 2 is not a text operator. It reports 101140, and the run still counts all 7
        // statements.
        s.Assign(E().Open(1002).Int(1).Close(), 2, E().Text("x"), ASM_TEXT);
    });
    EXPECT_EQ(n, 7);
    EXPECT_STREQ(GetStringVarElement(1002, 1), "abcd");
    EXPECT_EQ(std::string(GetStringVarElement(1002, 2)), big);  // 4096 bytes would not fit
    EXPECT_STREQ(GetStringVarElement(1002, 3), "short");
    EXPECT_EQ(Codes(), std::vector<int>{101140});
}

TEST_F(VariablesTest, WrongOperatorsAndTargets)
{
    // Run never defines variable 1050, which is why assigning to it counts as a type error
    // (101140). Each body is a single bad statement, so Run returns 1 and exactly one code is
    // recorded.
    const struct {
        const char *name;
        void (*body)(ScriptBuilder &);
        int code;
    } cases[] = {
        {"int op 9", [](ScriptBuilder &s) { s.Assign(E().Var(1000), 9, E().Int(1)); }, 101140},
        {"double op 200", [](ScriptBuilder &s) { s.Assign(E().Var(1001), 200, E().Int(1)); }, 101140},
        {"system value 129", [](ScriptBuilder &s) { s.Assign(E().Var(129), 0, E().Text("x"), ASM_TEXT); },
         101150},
        {"variable 1050 has no type", [](ScriptBuilder &s) { s.Assign(E().Var(1050), 0, E().Int(1)); },
         101140},
        {"value type 7", [](ScriptBuilder &s) { s.Assign(E().Var(1000), 0, E().Int(1), 7); }, 900030},
        {"one record", [](ScriptBuilder &s) { s.Command(53, {s.Arg(0, E().Var(1000))}); }, 900030},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Run(c.body), 1) << c.name;
        EXPECT_EQ(Codes(), std::vector<int>{c.code}) << c.name;
        FreeScriptDataSet();
        ResetSystemTask();
        // Errors are cleared as well, so each case's Codes() holds only its own code.
        gScriptErrors.clear();
    }
}

TEST_F(VariablesTest, OutOfRangeElementsAreIgnored)
{
    int n = Run([](ScriptBuilder &s) {
        // i[9] = 4, then i[9,] += 1: the trailing comma inside the index still reaches element 9,
        // which gives 5.
        s.Assign(E().Open(1000).Int(9).Close(), 0, E().Int(4));
        s.Assign(E().Open(1000).Int(9).Op(',').Close(), 1, E().Int(1));
    });
    EXPECT_EQ(n, 2);
    EXPECT_EQ(GetIntVarElement(1000, 9), 5);
    // Direct writes past the end (index 10 of 10) fail with -1 and report nothing. Reads out of
    // range, or of the unknown variable 60000, give 0, and a text read of an int variable gives
    // nullptr.
    EXPECT_EQ(SetNumberVarElement(1000, 10, 1), -1);
    EXPECT_EQ(GetIntVarElement(1000, 10), 0);
    EXPECT_EQ(GetIntVarElement(60000, 0), 0);
    EXPECT_EQ(GetStringVarElement(1000, 0), nullptr);
    EXPECT_EQ(SetStringVarElement(1002, -1, "x"), -1);
    EXPECT_TRUE(gScriptErrors.empty());
    // Writing the wrong kind of value into a variable is reported: 101140 once for each of these
    // two calls.
    EXPECT_EQ(SetStringVarElement(1000, 0, "x"), -1);
    EXPECT_EQ(SetVarElementFromDouble(1002, 0, 1.0), -1);
    EXPECT_EQ(Codes(), (std::vector<int>{101140, 101140}));
}

TEST_F(VariablesTest, WholeVariableAssignment)
{
    int n = Run([](ScriptBuilder &s) {
        // A Ref target assigns every element: all ten ints become 6, all ten texts become "w", and
        // the int 3 is stored in the double array as 3.0.
        s.Assign(E().Ref(1000), 0, E().Int(6));
        s.Assign(E().Ref(1002), 0, E().Text("w"), ASM_TEXT);
        s.Assign(E().Ref(1001), 0, E().Int(3));
    });
    EXPECT_EQ(n, 3);
    for (int e = 0; e < 10; e++) {
        EXPECT_EQ(GetIntVarElement(1000, e), 6);
        EXPECT_STREQ(GetStringVarElement(1002, e), "w");
        EXPECT_EQ(GetDoubleVarElement(1001, e), 3.0);
    }
}

TEST_F(VariablesTest, Declarations)
{
    // Each case declares variable 1050 with the given sizes and the value 7. 2000 * 2000 =
    // 4,000,000 is the most allowed. 2001 * 2000, and four 65536s (whose product overflows 64
    // bits), give 101100. A zero size gives 101110, and no sizes make a scalar of one element.
    const struct {
        std::vector<int64_t> sizes;
        int code;
        int64_t count;
    } cases[] = {
        {{2000, 2000}, 0, 4000000},
        {{2001, 2000}, 101100, 0},
        {{65536, 65536, 65536, 65536}, 101100, 0},
        {{3, 0}, 101110, 0},
        {{}, 0, 1},
    };
    for (const auto &c : cases) {
        Run([&](ScriptBuilder &s) {
            ExprBuilder target;
            if (c.sizes.empty()) {
                // Without brackets the target is a scalar: one element and dimensionCount 0.
                target.Var(1050);
            } else {
                target.Open(1050);
                for (int64_t z : c.sizes)
                    target.Int(z);
                target.Close();
            }
            s.Declare(1, target, E().Int(7));
        });
        if (c.code) {
            EXPECT_EQ(Codes(), std::vector<int>{c.code});
            if (c.code == 101100) {
                EXPECT_NE(gScriptErrors[0].text.find("4000000"), std::string::npos) << gScriptErrors[0].text;
            }
        } else {
            EXPECT_TRUE(gScriptErrors.empty());
            EXPECT_EQ(gVariables[1050]->elementCount, c.count);
            EXPECT_EQ(gVariables[1050]->dimensionCount, (int8_t)c.sizes.size());
            // The last element, for example index 3999999 for 2000 * 2000, holds the declared
            // value.
            EXPECT_EQ(GetIntVarElement(1050, c.count - 1), 7);
        }
        FreeScriptDataSet();
        ResetSystemTask();
        gScriptErrors.clear();
    }
}

TEST_F(VariablesTest, DeclareTextAndDouble)
{
    Run([](ScriptBuilder &s) {
        // The two dimensions multiply to 6 elements, each holding "q" + "r" = "qr".
        s.Declare(3, E().Open(1050).Int(2).Int(3).Close(), E().Text("q").Text("r").Op('+'), ASM_TEXT);
        s.Declare(2, E().Open(1051).Int(4).Close(), E().Float(0.5), ASM_DOUBLE);
        // A declaration that reads the array it sizes: no index check on the target.
        s.Declare(1, E().Open(1052).Open(1000).Int(0).Close().Int(5).Op('+').Close(), E().Int(1));
    });
    EXPECT_TRUE(gScriptErrors.empty()) << ::testing::PrintToString(Codes());
    EXPECT_EQ(gVariables[1050]->elementCount, 6);
    EXPECT_STREQ(GetStringVarElement(1050, 5), "qr");
    EXPECT_EQ(GetDoubleVarElement(1051, 3), 0.5);
    EXPECT_EQ(gVariables[1052]->elementCount, 5);
}

TEST_F(VariablesTest, ResizeAndLengths)
{
    Run([](ScriptBuilder &s) {
        s.Declare(3, E().Open(1050).Int(3).Close(), E().Text("abc"), ASM_TEXT);
        s.Assign(E().Open(1050).Int(1).Close(), 0, E().Text(""), ASM_TEXT);
    });
    // Growing int i from 10 to 12 elements fills the new elements with 0.
    ASSERT_EQ(ResizeArrayVariable(1000, 12), 0);
    EXPECT_EQ(gVariables[1000]->elementCount, 12);
    EXPECT_EQ(GetIntVarElement(1000, 11), 0);
    // Text elements past the old size start empty, and the old ones keep their values; shrinking
    // to 2 elements then drops element 2.
    ASSERT_EQ(ResizeArrayVariable(1050, 5), 0);
    EXPECT_STREQ(GetStringVarElement(1050, 4), "");
    EXPECT_STREQ(GetStringVarElement(1050, 2), "abc");
    ASSERT_EQ(ResizeArrayVariable(1050, 2), 0);
    EXPECT_EQ(GetStringVarElement(1050, 2), nullptr);
    // Stores the byte lengths of 1050's elements into i: "abc" gives 3, and the emptied element 1
    // gives 0.
    StoreStringLengths(0, 1050, 0, 1000);
    EXPECT_EQ(GetIntVarElement(1000, 0), 3);
    EXPECT_EQ(GetIntVarElement(1000, 1), 0);
    // 4000001 is one past the element limit, so the call returns -1 and records 101100.
    EXPECT_EQ(ResizeArrayVariable(1000, 4000001), -1);
    EXPECT_EQ(Codes(), std::vector<int>{101100});
}

TEST_F(VariablesTest, ReferencedSystemValues)
{
    GameBuilder g;
    g.highestVariable = 1100;
    g.Define(1000, 1, {10}, 1);
    g.Define(1002, 3, {10}, 1);
    g.Define(50, 1, {2}, 1);
    g.Define(52, 3, {2}, 1);
    ScriptBuilder &s = g.AddScript("main.kts");
    s.Label("SYSTEM_START");
    s.Command(104);
    ASSERT_EQ(Load(g), 0);
    // Writers: X must have the right type.
    EXPECT_EQ(WriteSystemValue(50, ((int64_t)1000 << 32) | 3, 1, 5, 0, nullptr), 0);
    // The key holds the variable number in its upper 32 bits and the element in its lower bits, so
    // 1000 << 32 | 3 is i[3]. Two identical writes with 1 and 5 leave 10, so this form adds 5 each
    // time.
    EXPECT_EQ(WriteSystemValue(50, ((int64_t)1000 << 32) | 3, 1, 5, 0, nullptr), 0);
    EXPECT_EQ(GetIntVarElement(1000, 3), 10);
    EXPECT_EQ(WriteSystemValue(52, ((int64_t)1002 << 32) | 1, 0, 0, 0, "k"), 0);
    EXPECT_STREQ(GetStringVarElement(1002, 1), "k");
    // An int system value aimed at the text variable 1002, or at the unknown variable 60000, fails
    // with 108230.
    EXPECT_EQ(WriteSystemValue(50, ((int64_t)1002 << 32), 0, 1, 0, nullptr), -1);
    EXPECT_EQ(WriteSystemValue(50, ((int64_t)60000 << 32), 0, 1, 0, nullptr), -1);
    EXPECT_EQ(Codes(), (std::vector<int>{108230, 108230}));
    EXPECT_EQ(ReadSystemValue(50, ((int64_t)60000 << 32)), 0);
}

TEST_F(VariablesTest, ResetByCategory)
{
    GameBuilder g;
    g.highestVariable = 1100;
    // Variables 1000 (scope 1) and 1001 (scope 3) share category 2; text variable 1002 is in
    // category 1, with the initial text "init".
    AsmVarDef &a = g.Define(1000, 1, {}, 1);
    a.intInit = 1;
    a.category = 2;
    AsmVarDef &b = g.Define(1001, 1, {}, 3);  // scope 3: not reset
    b.intInit = 2;
    b.category = 2;
    AsmVarDef &c = g.Define(1002, 3, {}, 1);
    c.category = 1;
    c.textInit = ExprBuilder().Text("init").Bytes();
    ScriptBuilder &s = g.AddScript("main.kts");
    s.Label("SYSTEM_START");
    s.Command(104);
    ASSERT_EQ(Load(g), 0);
    SetNumberVarElement(1000, 0, 50);
    SetNumberVarElement(1001, 0, 60);
    SetStringVarElement(1002, 0, "changed");
    // With the second argument 1u << 1, variable 1000 returns to its initial 1, 1001 in scope 3
    // keeps 60, and text 1002 is left as it is.
    ASSERT_EQ(ResetVariablesByCategory(-1, 1u << 1, 0, 0), 0);
    EXPECT_EQ(GetIntVarElement(1000, 0), 1);
    EXPECT_EQ(GetIntVarElement(1001, 0), 60);
    EXPECT_STREQ(GetStringVarElement(1002, 0), "changed");
    // The fourth argument 1u resets text variable 1002 back to "init".
    ASSERT_EQ(ResetVariablesByCategory(-1, 0, 0, 1u), 0);
    EXPECT_STREQ(GetStringVarElement(1002, 0), "init");
}

// A text that is not a hexadecimal number fails its evaluation without a
// report: the assignment then stores what the stack holds.
TEST_F(VariablesTest, SilentConversionFailureStillAssigns)
{
    int n = Run([](ScriptBuilder &s) {
        // Op 'i' converts the text to a number; "0xZZ" fails, yet the next statement still runs
        // and stores 3.
        s.Assign(E().Var(1000), 0, E().Text("0xZZ").Op('i'));
        s.Assign(E().Open(1000).Int(1).Close(), 0, E().Int(3));
    });
    EXPECT_EQ(n, 2);
    EXPECT_TRUE(gScriptErrors.empty());
    EXPECT_EQ(GetIntVarElement(1000, 1), 3);
}

}  // namespace variables_test
