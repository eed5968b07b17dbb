// Flow control run through the runner: condition blocks, loops, break and
// continue, calls with parameters and results, jumps, and the depth limits.
#include "tests/unit/script/runner_fixture.h"

namespace flow_test {

// FlowTest adds nothing to RunnerTest; each test builds a game, loads it, runs passes, and reads
// variables and the system task's depths.
class FlowTest : public RunnerTest {};

// Builds the test var == v as bytecode, for If and ElseIf.
static ExprBuilder Eq(uint16_t var, int64_t v) { return ExprBuilder().Var(var).Int(v).Op('='); }

TEST_F(FlowTest, NestedIfElseIfElsePicksExactlyOneBranch)
{
    struct Case {
        int64_t a, b, expected;
    };
    // a = 1 gives 10; a = 2 picks 21 when b = 1 and 22 otherwise; a = 3 gives 30, and any other a
    // gives 40.
    const Case cases[] = {{1, 0, 10}, {2, 1, 21}, {2, 5, 22}, {3, 0, 30}, {9, 0, 40}};
    for (const Case &c : cases) {
        GameBuilder g = Game([&](ScriptBuilder &s) {
            Set(s, V_A, I(c.a));
            Set(s, V_B, I(c.b));
            s.If(Eq(V_A, 1));
            Set(s, V_R, I(10));
            s.ElseIf(Eq(V_A, 2));
            s.If(Eq(V_B, 1));
            Set(s, V_R, I(21));
            s.Else();
            Set(s, V_R, I(22));
            s.EndIf();
            s.ElseIf(Eq(V_A, 3));
            Set(s, V_R, I(30));
            s.Else();
            Set(s, V_R, I(40));
            s.EndIf();
            Add(s, V_E, 1);  // runs once after the block
        });
        ASSERT_EQ(LoadGame(g), 0);
        Pass();
        EXPECT_EQ(Int(V_R), c.expected) << "a=" << c.a << " b=" << c.b;
        // V_E is 1 because control leaves the whole chain after the one branch that ran.
        EXPECT_EQ(Int(V_E), 1);
        // Depth 0 shows that every block opened on the way was closed.
        EXPECT_EQ(SystemTask()->blockDepth, 0);
        EXPECT_TRUE(gScriptErrors.empty());
        // TearDown then SetUp gives the next case a fresh runner and fresh variables.
        TearDown();
        SetUp();
    }
}

TEST_F(FlowTest, LoopsCountBreakAndContinue)
{
    GameBuilder g = Game([](ScriptBuilder &s) {
        // Five passes: skip 2, stop at 4 -> 1 + 3.
        s.Loop(I(5));
        Add(s, V_A, 1);
        s.If(Eq(V_A, 2));
        s.LoopContinue();
        s.EndIf();
        s.If(Eq(V_A, 4));
        s.LoopBreak();
        s.EndIf();
        // The assign with mode 1 adds, so V_B sums only passes 1 and 3, the ones that reach it.
        s.Assign(V(V_B), 1, V(V_A));
        s.EndLoop();
        // The counter of the innermost loop: 1 + 2 + 3 + 4.
        s.Loop(I(4));
        s.Assign(V(V_C), 1, Sys(48, 0));
        s.EndLoop();
        // Two loops left at once.
        s.Loop(I(3));
        s.Loop(I(3));
        Add(s, V_D, 1);
        s.If(Eq(V_D, 5));
        // A break of 2 leaves both loops, so V_D stops at 5 instead of 9.
        s.LoopBreak(2);
        s.EndIf();
        s.EndLoop();
        s.EndLoop();
        // No pass, one pass, and an endless loop left by a break.
        s.Loop(I(0));
        Add(s, V_E, 100);
        s.EndLoop();
        // A negative count here still makes one pass, so V_E ends at 1 while the 100 is never
        // added.
        s.Loop(I(-5));
        Add(s, V_E, 1);
        s.EndLoop();
        // Count -1 loops until the break at V_R = 7.
        s.Loop(I(-1));
        Add(s, V_R, 1);
        s.If(Eq(V_R, 7));
        s.LoopBreak(0);  // does nothing
        s.LoopBreak();
        s.EndIf();
        s.EndLoop();
    });
    ASSERT_EQ(LoadGame(g), 0);
    Pass();
    EXPECT_EQ(Int(V_B), 4);
    EXPECT_EQ(Int(V_C), 10);
    EXPECT_EQ(Int(V_D), 5);
    EXPECT_EQ(Int(V_E), 1);
    EXPECT_EQ(Int(V_R), 7);
    EXPECT_EQ(SystemTask()->loopDepth, 0);
    EXPECT_EQ(SystemTask()->blockDepth, 0);
    EXPECT_TRUE(gScriptErrors.empty());
}

TEST_F(FlowTest, BlockBreakAndContinueRetestTheCondition)
{
    GameBuilder g = Game([](ScriptBuilder &s) {
        // Each continue reruns this test, so V_A climbs to 3 and the block is then skipped.
        s.If(ExprBuilder().Var(V_A).Int(3).Op('<'));
        Add(s, V_A, 1);
        s.BlockContinue();  // back to the test
        s.EndIf();
        s.If(I(1));
        s.If(I(1));
        // Breaking 2 leaves both blocks, so neither add to V_B runs.
        s.BlockBreak(2);
        Add(s, V_B, 1);
        s.EndIf();
        Add(s, V_B, 1);
        s.EndIf();
    });
    ASSERT_EQ(LoadGame(g), 0);
    Pass();
    EXPECT_EQ(Int(V_A), 3);
    EXPECT_EQ(Int(V_B), 0);
    EXPECT_EQ(SystemTask()->blockDepth, 0);
    EXPECT_TRUE(gScriptErrors.empty());
}

// F(n, d, t): n! and d * 2^(n-1) + (n-1) and t + "a" x (n-1) + "b" x (n-1),
// through recursive calls with int, double and text parameters and results.
TEST_F(FlowTest, RecursiveCallsPassAndReturnEveryType)
{
    struct Case {
        int64_t n;
        int64_t fact;
        double d;
        const char *text;
    };
    // For n = 3, F(3, 1.5, "s") calls F(2, 3.0, "sa"), which calls F(1, 6.0, "saa"); that returns
    // 1, 6.0, "saa". F(2) then gives 2, 7.0, "saab" and F(3) gives 6, 8.0, "saabb".
    const Case cases[] = {{1, 1, 1.5, "s"}, {3, 6, 8.0, "saabb"}, {6, 720, 53.0, "saaaaabbbbb"}};
    for (const Case &c : cases) {
        GameBuilder g = Game(
            [&](ScriptBuilder &s) {
                s.Call("F",
                       {{ASM_INT, I(c.n).Bytes()},
                        {ASM_DOUBLE, ExprBuilder().Float(1.5).Bytes()},
                        {ASM_TEXT, ExprBuilder().Text("s").Bytes()}});
                // System values 60, 61 and 62 read the int, double and text results of the last
                // call from index 1; 53, 54 and 55 read the parameters inside F.
                Set(s, V_A, Sys(60, 1));
                Set(s, V_F, ExprBuilder().Open(61).Int(1).Close(), ASM_DOUBLE);
                s.Assign(ExprBuilder().Open(V_T).Int(0).Close(), 0, ExprBuilder().Open(62).Int(1).Close(),
                         ASM_TEXT);
                Set(s, V_B, Sys(64, 1));  // int result 1 given
                Set(s, V_C, Sys(60, 3));  // not returned
            },
            [](ScriptBuilder &s) {
                s.Label("F");
                // 'S' is <=, so n <= 1 ends the recursion.
                s.If(ExprBuilder().Open(53).Int(1).Close().Int(1).Op('S'));
                Set(s, V_R, Sys(53, 1));
                Set(s, V_F, ExprBuilder().Open(54).Int(1).Close(), ASM_DOUBLE);
                s.Assign(ExprBuilder().Open(V_T).Int(1).Close(), 0, ExprBuilder().Open(55).Int(1).Close(),
                         ASM_TEXT);
                s.Else();
                s.Call("F",
                       {{ASM_INT, Bin(Sys(53, 1), I(1), '-').Bytes()},
                        {ASM_DOUBLE, ExprBuilder().Open(54).Int(1).Close().Float(2.0).Op('*').Bytes()},
                        {ASM_TEXT, ExprBuilder().Open(55).Int(1).Close().Text("a").Op('+').Bytes()}});
                Set(s, V_R, Bin(Sys(53, 1), Sys(60, 1), '*'));
                Set(s, V_F, ExprBuilder().Open(61).Int(1).Close().Float(1.0).Op('+'), ASM_DOUBLE);
                s.Assign(ExprBuilder().Open(V_T).Int(1).Close(), 0,
                         ExprBuilder().Open(62).Int(1).Close().Text("b").Op('+'), ASM_TEXT);
                s.EndIf();
                // Returns int results 1 and 2, double 1 and text 1. V_T[1] is read here, after the
                // inner call has returned.
                s.Return({{ASM_INT, V(V_R).Bytes()},
                          {ASM_INT, I(0).Bytes()},
                          {ASM_DOUBLE, V(V_F).Bytes()},
                          {ASM_TEXT, ExprBuilder().Open(V_T).Int(1).Close().Bytes()}});
            });
        ASSERT_EQ(LoadGame(g), 0);
        Pass();
        EXPECT_EQ(Int(V_A), c.fact) << c.n;
        EXPECT_DOUBLE_EQ(Dbl(V_F), c.d) << c.n;
        EXPECT_EQ(Text(V_T, 0), c.text) << c.n;
        EXPECT_EQ(Int(V_B), 1);
        EXPECT_EQ(Int(V_C), 0);
        // Every call returned, so the call depth is back at 0.
        EXPECT_EQ(SystemTask()->callDepth, 0);
        EXPECT_TRUE(gScriptErrors.empty()) << gScriptErrors[0].code;
        TearDown();
        SetUp();
    }
}

TEST_F(FlowTest, CallMarksWhichParametersWereGiven)
{
    GameBuilder g = Game(
        [](ScriptBuilder &s) {
            // int parameters 1 and 3 only: id 2 left out, the count says 3.
            s.Emit(43, {s.Arg(0, ExprBuilder().Text("P"), ASM_TEXT), s.Arg(1, I(11)), s.Arg(3, I(33))},
                   (uint16_t)(3 << 3));
        },
        [](ScriptBuilder &s) {
            s.Label("P");
            // System value 57 tells which int parameters were given. Ids 1 and 3 read 1 and the
            // left-out id 2 reads 0; its value, 53 slot 2, reads 0 while slot 3 holds 33.
            s.Assign(ExprBuilder().Open(V_ARR).Int(0).Close(), 0, Sys(57, 1));
            s.Assign(ExprBuilder().Open(V_ARR).Int(1).Close(), 0, Sys(57, 2));
            s.Assign(ExprBuilder().Open(V_ARR).Int(2).Close(), 0, Sys(57, 3));
            s.Assign(ExprBuilder().Open(V_ARR).Int(3).Close(), 0, Sys(53, 2));
            s.Assign(ExprBuilder().Open(V_ARR).Int(4).Close(), 0, Sys(53, 3));
            s.Assign(ExprBuilder().Open(V_ARR).Int(5).Close(), 0, Sys(56, 3));
            s.Return();
        });
    ASSERT_EQ(LoadGame(g), 0);
    Pass();
    const int64_t expected[] = {1, 0, 1, 0, 33, 1};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(Int(V_ARR, i), expected[i]) << i;
    EXPECT_TRUE(gScriptErrors.empty());
}

TEST_F(FlowTest, JumpDepthsAreRelativeToTheSubroutineLevel)
{
    GameBuilder g = Game(
        [](ScriptBuilder &s) {
            s.If(I(1));
            s.If(I(1));
            // SUB is entered two blocks deep in SYSTEM.
            s.Call("SUB");
            s.EndIf();
            s.EndIf();
        },
        [](ScriptBuilder &s) {
            s.Label("SUB");
            s.If(I(1));
            // The jump goes to a label whose static depths count from SUB's own level, so the
            // caller's two blocks are kept.
            s.Goto("INNER");
            s.Label("INNER");  // static depths (1, 0)
            Set(s, V_A, I(1));
            s.Command(104, {s.Arg(0, I(5))});
            s.EndIf();
            s.Return();
        });
    ASSERT_EQ(LoadGame(g), 0);
    Pass();
    EXPECT_EQ(Int(V_A), 1);
    // The first pass stops after command 104, still inside all three blocks: two from SYSTEM plus
    // the one in SUB.
    EXPECT_EQ(SystemTask()->blockDepth, 3);
    // The next pass finishes the script with no error.
    Pass();
    EXPECT_TRUE(gScriptErrors.empty());
}

TEST_F(FlowTest, SixtyFourthNestedBlockIsRefused)
{
    // 63 nested blocks run. The 64th is refused with 101600, V_A stays 0, and the depth stays at
    // 63.
    for (int depth : {63, 64}) {
        GameBuilder g = Game([&](ScriptBuilder &s) {
            for (int i = 0; i < depth; i++)
                s.If(I(1));
            Set(s, V_A, I(1));
            for (int i = 0; i < depth; i++)
                s.EndIf();
        });
        ASSERT_EQ(LoadGame(g), 0);
        Pass();
        if (depth == 63) {
            EXPECT_TRUE(gScriptErrors.empty());
            EXPECT_EQ(Int(V_A), 1);
        } else {
            EXPECT_EQ(Codes(), std::vector<int>{101600});
            EXPECT_EQ(Int(V_A), 0);
            EXPECT_EQ(SystemTask()->blockDepth, 63);
        }
        TearDown();
        SetUp();
    }
}

TEST_F(FlowTest, StatementsWithoutTheirOpeningAreRefused)
{
    struct Case {
        const char *what;
        std::function<void(ScriptBuilder &)> body;
        int code;
    };
    // Each stray statement reports one code and stops the script before V_A is set, with a quit
    // requested. 101300 is for leaving or ending more than is open, 108120 for a loop end without
    // a loop, 108180 for a missing label, and 900050 for opcode 16, which has no handler.
    const Case cases[] = {
        {"break out of three of two loops",
         [](ScriptBuilder &s) {
             s.Loop(I(2));
             s.Loop(I(2));
             s.LoopBreak(3);
             s.EndLoop();
             s.EndLoop();
         },
         101300},
        {"return from SYSTEM", [](ScriptBuilder &s) { s.Return(); }, 101300},
        {"block end without a block", [](ScriptBuilder &s) { s.Emit(48); }, 101300},
        {"block break past the blocks",
         [](ScriptBuilder &s) {
             s.If(I(1));
             s.BlockBreak(2);
             s.EndIf();
         },
         101300},
        {"loop end without a loop", [](ScriptBuilder &s) { s.Emit(58); }, 108120},
        {"jump to a missing label", [](ScriptBuilder &s) { s.GotoExpr(ExprBuilder().Text("NOWHERE")); },
         108180},
        {"unassigned slot", [](ScriptBuilder &s) { s.Emit(16); }, 900050},
    };
    for (const Case &c : cases) {
        GameBuilder g = Game([&](ScriptBuilder &s) {
            c.body(s);
            Set(s, V_A, I(1));
        });
        ASSERT_EQ(LoadGame(g), 0);
        Pass();
        EXPECT_EQ(Codes(), std::vector<int>{c.code}) << c.what;
        EXPECT_EQ(Int(V_A), 0) << c.what;
        EXPECT_TRUE(gQuitRequested) << c.what;
        TearDown();
        SetUp();
    }
}

TEST_F(FlowTest, CallsNestSixtyThreeDeep)
{
    // R calls itself with no end. 63 calls run, each adding 1 to V_A, and the 64th is refused with
    // 101600, the same code as for blocks.
    GameBuilder g = Game([](ScriptBuilder &s) { s.Call("R"); },
                         [](ScriptBuilder &s) {
                             s.Label("R");
                             Add(s, V_A, 1);
                             s.Call("R");
                         });
    ASSERT_EQ(LoadGame(g), 0);
    Pass();
    EXPECT_EQ(Codes(), std::vector<int>{101600});
    EXPECT_EQ(Int(V_A), 63);
    EXPECT_EQ(SystemTask()->callDepth, 63);
}

TEST_F(FlowTest, LabelExistsStoresOneOrZero)
{
    GameBuilder g = Game([](ScriptBuilder &s) {
        // Command 52 stores 1 in argument 1 when the label in argument 0 exists. SYSTEM_START
        // exists, so V_A is 1; NONE does not, so V_B goes from 7 to 0. The last call, without
        // argument 2, reports no error.
        s.Command(52,
                  {s.Arg(0, ExprBuilder().Text("SYSTEM_START"), ASM_TEXT), s.Arg(1, V(V_A)), s.Arg(2, I(1))});
        Set(s, V_B, I(7));
        s.Command(52, {s.Arg(0, ExprBuilder().Text("NONE"), ASM_TEXT), s.Arg(1, V(V_B)), s.Arg(2, I(1))});
        s.Command(52, {s.Arg(0, ExprBuilder().Text("NONE"), ASM_TEXT), s.Arg(1, V(V_F))});
    });
    ASSERT_EQ(LoadGame(g), 0);
    Pass();
    EXPECT_EQ(Int(V_A), 1);
    EXPECT_EQ(Int(V_B), 0);
    EXPECT_TRUE(gScriptErrors.empty());
}

TEST(CallCounts, PackedCountsAreLimitedToTheFrameCapacity)
{
    struct Case {
        uint16_t word;
        uint8_t ints, doubles, texts;
    };
    // Ints sit in bits 3 to 7 and texts in bits 9 to 13. A double count keeps its high three bits
    // in bits 0 to 2 and its low two in bits 14 and 15, so 5 puts 1 in each part. Each count is
    // cut to 16, so 0xFFFF's 31 of each reads as 16.
    const Case cases[] = {
        {(uint16_t)((3 << 3) | (5 >> 2) | ((5 & 3) << 14) | (2 << 9)), 3, 5, 2},
        {(uint16_t)((16 << 3) | (16 >> 2) | (16 << 9)), 16, 16, 16},
        {0xFFFF, 16, 16, 16},  // 31 ints, 31 doubles, 31 texts
        {0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        uint8_t i, d, t;
        UnpackCallCounts(c.word, &i, &d, &t);
        EXPECT_EQ(i, c.ints) << c.word;
        EXPECT_EQ(d, c.doubles) << c.word;
        EXPECT_EQ(t, c.texts) << c.word;
    }
}

TEST_F(FlowTest, CallWithMoreValuesThanAFrameHoldsKeepsSixteen)
{
    GameBuilder g = Game(
        [](ScriptBuilder &s) {
            std::vector<AsmArg> args = {s.Arg(0, ExprBuilder().Text("P"), ASM_TEXT)};
            for (int i = 1; i <= 16; i++)
                args.push_back(s.Arg((uint8_t)i, I(i)));
            // The word claims 31 ints but only 16 are given, and the frame keeps 16. Parameter 16
            // therefore reads 16 and 17 reads 0, without an error.
            s.Emit(43, args, (uint16_t)(31 << 3));  // the word claims 31
        },
        [](ScriptBuilder &s) {
            s.Label("P");
            Set(s, V_A, Sys(53, 16));
            Set(s, V_B, Sys(53, 17));
            s.Return();
        });
    ASSERT_EQ(LoadGame(g), 0);
    Pass();
    EXPECT_TRUE(gScriptErrors.empty());
    EXPECT_EQ(Int(V_A), 16);
    EXPECT_EQ(Int(V_B), 0);
}

}  // namespace flow_test
