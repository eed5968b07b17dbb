// The argument decoder: the position map, the validation rules, and a rule
// failing in the middle of an instruction.
#include <algorithm>

#include "core/window_records.h"
#include "tests/unit/script/runner_fixture.h"

namespace arg_decoder_test {

class ArgDecoderTest : public RunnerTest {};

TEST_F(ArgDecoderTest, ValidationRules)
{
    // Rules 26 and 27 are checked against window 0's size (1279 passes and 1280 fails on width,
    // 720 fails on height), so a local 1280x720 window sits in gWindows[0] and the saved pointer
    // is put back at the end.
    WindowRecord window{};
    window.width = 1280;
    window.height = 720;
    WindowRecord *saved = gWindows[0];
    gWindows[0] = &window;
    struct Case {
        int rule;
        int64_t value;
        int code;  // 0: accepted
    };
    // Each row is rule, value and expected code, with boundaries side by side: rule 24 accepts
    // 16777215 and rejects 16777216 with 101020, and rule 28 accepts 3 but rejects 4 with 101210
    // and -1 with 101220.
    const Case cases[] = {
        {0, INT64_MIN, 0},      {1, 0, 0},         {1, -1, 101010}, {2, 0, 101010},     {3, 2, 101000},
        {3, 4294967297LL, 0},   {17, 127, 101000}, {17, 1024, 0},   {24, -1, 0},        {24, 16777215, 0},
        {24, 16777216, 101020}, {25, -1, 101030},  {26, 1279, 0},   {26, 1280, 101000}, {27, 720, 101000},
        {28, -1, 101220},       {28, 4, 101210},   {28, 3, 0},      {29, -5, 0},
    };
    for (const Case &c : cases) {
        // The errors and the quit flag are cleared for each case, so every rejection is shown to
        // report exactly its one code and to request a quit.
        gScriptErrors.clear();
        gQuitRequested = 0;
        int r = CheckArgRule(c.rule, c.value, "c", "a");
        if (c.code == 0) {
            EXPECT_EQ(r, 0) << c.rule << " " << c.value;
            EXPECT_TRUE(gScriptErrors.empty());
        } else {
            EXPECT_EQ(r, -1) << c.rule << " " << c.value;
            EXPECT_EQ(Codes(), std::vector<int>{c.code}) << c.rule << " " << c.value;
            EXPECT_TRUE(gQuitRequested);
        }
    }
    gWindows[0] = saved;
}

TEST_F(ArgDecoderTest, FailingRuleLeavesEarlierArgumentsDecodedAndLaterOnesUntouched)
{
    GameBuilder g = Game([](ScriptBuilder &s) {
        s.Command(94, {s.Arg(0, I(7)), s.Arg(1, I(2)), s.Arg(2, I(9))});
    });
    // A text is registered for code 101000 so that the formatted report can be checked below: the
    // value 2 is reported together with the range 0..1 that rule 3 allows.
    g.errorTexts.push_back({101000, "%s %s %lld %lld %lld"});
    ASSERT_EQ(LoadGame(g), 0);
    ((uint8_t *)gCommandInfo.argRules[94])[1] = 3;  // id 1 accepts 0..1
    // Position 3 is preset so that the check below can show the decoder never wrote it, because
    // decoding stops at the failing second argument.
    gDecodedArgs.gArgValue[3] = 12345;
    Pass();
    ASSERT_EQ(Codes(), std::vector<int>{101000});
    EXPECT_NE(gScriptErrors[0].text.find("script_file_info count 2 0 1"), std::string::npos)
        << gScriptErrors[0].text;
    // The first argument was decoded into position 1 before the second one failed.
    EXPECT_EQ(gDecodedArgs.gArgValue[1], 7);
    EXPECT_EQ(gDecodedArgs.gArgValue[3], 12345);
    EXPECT_EQ(ArgPos(2), 0);
}

TEST_F(ArgDecoderTest, NoArgumentsLeaveEveryIdAbsentAndOptionsTakeTheirIds)
{
    GameBuilder g = Game([](ScriptBuilder &s) {
        s.Command(94, {s.Arg(5, I(1))});
        s.Command(15);
        s.Command(14, {s.Arg(3, I(0x102))});
    });
    ASSERT_EQ(LoadGame(g), 0);
    // Every option starts at 1, so the checks below show that the run changed option 1 to 2 and
    // left its neighbours 2 and 121 at 1.
    std::memset(gCommandOptions, 1, sizeof gCommandOptions);
    gDispatchBudget = 2;  // the turn ends after the instruction without arguments
    Pass();
    // The turn ended after command 15, which has no arguments, so the count is 0 and no id has a
    // position.
    EXPECT_EQ(gDecodedArgs.gArgCount, 0);
    for (int id = 0; id < 256; id++)
        ASSERT_EQ(ArgPos(id), 0) << id;
    // The second turn runs command 14.
    Pass();
    EXPECT_TRUE(gScriptErrors.empty());
    EXPECT_EQ(gCommandOptions[1], 2);
    EXPECT_EQ(gCommandOptions[2], 1);
    EXPECT_EQ(gCommandOptions[121], 1);
}

TEST_F(ArgDecoderTest, ReferenceArgumentsCarryTheVariableAndElement)
{
    GameBuilder g = Game([](ScriptBuilder &s) {
        s.Command(94, {s.Arg(1, I(1)), s.Arg(5, ExprBuilder().Open(V_ARR).Int(4).Close())});
    });
    ASSERT_EQ(LoadGame(g), 0);
    // A budget of 1 stops after command 94, so its decoded record is still there to inspect.
    gDispatchBudget = 1;
    Pass();
    EXPECT_TRUE(gScriptErrors.empty());
    int p = ArgPos(5);
    // Id 5 is the second argument, so it takes position 2, and as a reference it keeps the
    // variable and the element index 4.
    ASSERT_EQ(p, 2);
    EXPECT_EQ(gDecodedArgs.gArgVarNumber[p], V_ARR);
    EXPECT_EQ(gDecodedArgs.gArgElementIndex[p], 4);
    EXPECT_EQ(Int(V_ARR, 4), 1);  // the script count
}

// The rules as an instruction's decoding applies them (the kinds and rules
// of the command's row taken once per instruction), and an id past the row:
// placed in the map but evaluated as nothing.
TEST_F(ArgDecoderTest, DecodedInstructionsApplyTheirRowsRulesAndSkipIdsPastIt)
{
    const struct {
        uint8_t rule;
        int64_t value;
        int code;  // 0: accepted
    } kCases[] = {{28, 4, 101210}, {28, -1, 101220}, {28, 3, 0}, {29, -5, 0}, {1, -1, 101010}, {0, -9, 0}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(std::to_string(c.rule) + " " + std::to_string(c.value));
        // TearDown followed by SetUp gives each case a fresh fixture before its game is loaded.
        TearDown();
        SetUp();
        GameBuilder g = Game([&](ScriptBuilder &s) {
            s.Command(94, {s.Arg(1, I(c.value)), s.Arg(250, I(77))});
        });
        ASSERT_EQ(LoadGame(g), 0);
        // The case depends on id 250 not being below the row's argument count.
        ASSERT_GE(250, gCommandInfo.argCounts[94]);
        ((uint8_t *)gCommandInfo.argRules[94])[1] = c.rule;
        gDecodedArgs.gArgValue[2] = 12345;
        gDispatchBudget = 1;
        Pass();
        std::vector<int> codes = Codes();
        bool reported = std::find(codes.begin(), codes.end(), c.code) != codes.end();
        if (c.code) {
            EXPECT_TRUE(reported);
        }
        // Apart from the expected code, none of the other rejection codes may appear, so a value
        // that draws a neighbouring rule's report fails.
        for (int rejected : {101210, 101220, 101010}) {
            if (rejected != c.code) {
                EXPECT_EQ(std::count(codes.begin(), codes.end(), rejected), 0) << rejected;
            }
        }
        if (c.code == 0) {
            EXPECT_EQ(gDecodedArgs.gArgValue[1], c.value);
            EXPECT_EQ(ArgPos(250), 2);
            EXPECT_EQ(gDecodedArgs.gArgValue[2], 12345);  // not evaluated
        }
    }
}

}  // namespace arg_decoder_test
