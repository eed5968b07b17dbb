// The mathematics and geometry commands run through the runner: function
// choice and operand types, random ranges, CRC-32, the text expression, and
// the geometry arrays with their stores.
#include <cmath>
#include <random>
#include <string>

#include "base/hash.h"
#include "core/random.h"
#include "script/machine/expr_machine.h"
#include "script/commands/math_commands.h"
#include "tests/unit/script/runner_fixture.h"

namespace math_commands_test {

// Variable numbers for the arrays that MathGame defines. The geometry test needs a 35-element and
// a 33-element double array and a 35-element int64 array as destinations, and a text array to draw
// the error.
enum : uint16_t {
    V_GI = 1040,     // int[8]
    V_GD = 1041,     // double[35]
    V_GD33 = 1042,   // double[33]
    V_GDINT = 1043,  // int[35]
    V_GTEXT = 1044,  // text[35]
};

constexpr double kPi = 3.14159265358979323846;

class MathCommandsTest : public RunnerTest {
protected:
    // Each test, and each case rebuilt by TearDown and SetUp, starts from the same seed, so random
    // results replay exactly.
    void SetUp() override
    {
        RunnerTest::SetUp();
        SeedRandom(12345);
    }

    // Besides the body, the game carries error text 101140, the code the tests expect when a
    // numeric result goes to a text destination. It also defines the five arrays with type codes
    // 1, 2 and 3 for int64, double and text.
    static GameBuilder MathGame(const std::function<void(ScriptBuilder &)> &body)
    {
        GameBuilder g = Game(body);
        g.errorTexts.push_back({101140, "not a text variable"});
        g.Define(V_GI, 1, {8});
        g.Define(V_GD, 2, {35});
        g.Define(V_GD33, 2, {33});
        g.Define(V_GDINT, 1, {35});
        g.Define(V_GTEXT, 3, {35});
        return g;
    }

    // One math command: function flag, x and y with their expression types,
    // the text operand, into variable dest.
    static void Math(ScriptBuilder &s, uint16_t dest, int flag, const ExprBuilder *x, uint8_t xType,
                     const ExprBuilder *y = nullptr, uint8_t yType = ASM_INT, const char *text = nullptr)
    {
        // Argument 0 names the destination. The function is chosen by the slot number of an
        // argument whose value is 1, while slots 1, 2 and 3 carry x, y and the text.
        std::vector<AsmArg> args = {s.Arg(0, V(dest)), s.Arg((uint8_t)flag, I(1))};
        // Operands left null are not sent at all, so the command sees them as absent rather than
        // zero.
        if (x)
            args.push_back(s.Arg(1, *x, xType));
        if (y)
            args.push_back(s.Arg(2, *y, yType));
        if (text)
            args.push_back(s.Arg(3, ExprBuilder().Text(text), ASM_TEXT));
        s.Command(60, args);
    }

    // Shorthands for a float literal and for element k of array var.
    static ExprBuilder F(double v) { return ExprBuilder().Float(v); }
    static ExprBuilder Elem(uint16_t var, int64_t k) { return ExprBuilder().Open(var).Int(k).Close(); }
};

TEST_F(MathCommandsTest, FunctionsByFlagWithOperandTypes)
{
    // In the table below, this same integer expression gives sin(0.5) for flag 4 but tan(0) = 0
    // for flag 10. So some functions read x as a double and others keep its declared type.
    const ExprBuilder half = Bin(I(1), I(2), '/');  // 0 as an integer expression
    const ExprBuilder halfD = Bin(F(1.0), F(2.0), '/');
    struct Case {
        const char *what;
        int flag;
        ExprBuilder x;
        uint8_t xType;
        ExprBuilder y;
        double expected;
    };
    // x goes in as the first argument of atan2: atan2(1, -1) is 3π/4, about 2.356, where atan2(-1,
    // 1) would be -π/4.
    const Case cases[] = {
        {"atan2(1, -1)", 12, I(1), ASM_INT, I(-1), 3 * kPi / 4},
        {"sin reads an integer expression as a double", 4, half, ASM_INT, I(0), std::sin(0.5)},
        {"cos the same", 7, half, ASM_INT, I(0), std::cos(0.5)},
        {"tan keeps the integer type", 10, half, ASM_INT, I(0), 0.0},
        {"tan of a double", 10, halfD, ASM_DOUBLE, I(0), std::tan(0.5)},
        {"x to the power y", 19, F(2.0), ASM_DOUBLE, F(0.5), std::sqrt(2.0)},
        {"log10", 18, I(1000), ASM_INT, I(0), 3.0},
        {"x itself", 14, F(-2.25), ASM_DOUBLE, I(0), -2.25},
        {"abs of a double", 15, F(-2.5), ASM_DOUBLE, I(0), 2.5},
    };
    for (const Case &c : cases) {
        GameBuilder g =
            MathGame([&](ScriptBuilder &s) { Math(s, V_F, c.flag, &c.x, c.xType, &c.y, c.xType); });
        ASSERT_EQ(LoadGame(g), 0);
        Pass();
        EXPECT_NEAR(Dbl(V_F), c.expected, 1e-12) << c.what;
        EXPECT_TRUE(gScriptErrors.empty()) << c.what;
        // Rebuilding the fixture clears the variables, the recorded errors and the seed before the
        // next case.
        TearDown();
        SetUp();
    }
}

TEST_F(MathCommandsTest, FirstFlagInTheFixedOrderRuns)
{
    // 10 (tan) is tested before 5 (asin); 7 (cos) before 10.
    GameBuilder g = MathGame([&](ScriptBuilder &s) {
        // The flag arguments sit in slots 5 and 10 here, in that order, yet tan's result lands.
        // The command checks the slots in its own fixed order, not the order they are written.
        s.Command(60, {s.Arg(0, V(V_F)), s.Arg(5, I(1)), s.Arg(10, I(1)), s.Arg(1, F(0.5), ASM_DOUBLE)});
        s.Command(60,
                  {s.Arg(0, Elem(V_GD, 0)), s.Arg(10, I(1)), s.Arg(7, I(1)), s.Arg(1, F(0.5), ASM_DOUBLE)});
        s.Command(60, {s.Arg(0, V(V_A)), s.Arg(1, I(4))});  // no flag: nothing
    });
    ASSERT_EQ(LoadGame(g), 0);
    Pass();
    EXPECT_NEAR(Dbl(V_F), std::tan(0.5), 1e-12);
    EXPECT_NEAR(Dbl(V_GD, 0), std::cos(0.5), 1e-12);
    EXPECT_EQ(Int(V_A), 0);
}

TEST_F(MathCommandsTest, IntegerResultsAndStores)
{
    const ExprBuilder minus5 = I(-5);
    const ExprBuilder big = I(INT64_MIN);
    const ExprBuilder bad = F(2.0);
    const ExprBuilder zero = I(0);
    GameBuilder g = MathGame([&](ScriptBuilder &s) {
        // Flag 21 returns the CRC-32 of the text. For the nine digits that is 3421780262, above
        // INT32_MAX, and it is stored as a non-negative int64.
        Math(s, V_A, 21, nullptr, 0, nullptr, 0, "123456789");
        // Flag 22 evaluates the text as an expression: 2*(3+4) = 14.
        Math(s, V_B, 22, nullptr, 0, nullptr, 0, "2*(3+4)");
        Math(s, V_C, 15, &minus5, ASM_INT);
        // abs(INT64_MIN) has no int64 value; the expectation below shows it saturating to
        // INT64_MAX.
        Math(s, V_D, 15, &big, ASM_INT);
        Math(s, V_E, 5, &bad, ASM_DOUBLE);  // asin(2) is NaN: an int64 receives 0
        Math(s, V_R, 17, &zero, ASM_INT);   // log(0) is -inf: held at INT64_MIN
        // V_T is a text variable, so the CRC result can't be stored there. Error 101140 is raised
        // and the task stops.
        Math(s, V_T, 21, nullptr, 0, nullptr, 0, "x");
        Set(s, V_ARR, I(1));  // not reached: the text destination stops the task
    });
    ASSERT_EQ(LoadGame(g), 0);
    Pass();
    EXPECT_EQ(Int(V_A), 3421780262LL);
    EXPECT_EQ(Int(V_B), 14);
    EXPECT_EQ(Int(V_C), 5);
    EXPECT_EQ(Int(V_D), INT64_MAX);
    EXPECT_EQ(Int(V_E), 0);
    EXPECT_EQ(Int(V_R), INT64_MIN);
    // The only error recorded comes from the text destination; the NaN, the -inf and the saturated
    // abs raise none.
    EXPECT_EQ(Codes(), std::vector<int>{101140});
    EXPECT_EQ(Int(V_ARR), 0);
}

TEST_F(MathCommandsTest, RandomRangesInEitherOrder)
{
    const ExprBuilder five = I(5), one = I(1), three = I(3), lo = I(INT64_MIN), hi = I(INT64_MAX);
    GameBuilder g = MathGame([&](ScriptBuilder &s) {
        s.Loop(I(200));
        // x = 5 and y = 1 are given in reverse order. Any draw below 1 or above 5 during the 200
        // iterations would add to V_E.
        Math(s, V_A, 20, &five, ASM_INT, &one, ASM_INT);
        s.If(ExprBuilder().Var(V_A).Int(1).Op('<'));
        Add(s, V_E, 1);
        s.EndIf();
        s.If(ExprBuilder().Var(V_A).Int(5).Op('>'));
        Add(s, V_E, 1);
        s.EndIf();
        // Equal bounds leave a single value, so V_B must be 3 whatever the draw.
        Math(s, V_B, 20, &three, ASM_INT, &three, ASM_INT);
        // The full int64 range has a span of 2^64, which doesn't fit in 64 bits, and must still
        // run without an error.
        Math(s, V_C, 20, &lo, ASM_INT, &hi, ASM_INT);
        s.EndLoop();
    });
    ASSERT_EQ(LoadGame(g), 0);
    Pass();
    EXPECT_EQ(Int(V_E), 0);  // never outside 1..5
    EXPECT_EQ(Int(V_B), 3);
    EXPECT_TRUE(gScriptErrors.empty());
}

TEST_F(MathCommandsTest, RandomIsUniformOverSixFaces)
{
    // 100,000 rolls of 1..6 are made, and each face must come within 5% of 16,667, that is about
    // 15,833 to 17,500. counts[0] stays unused so that faces index directly.
    int counts[7] = {};
    for (int i = 0; i < 100000; i++) {
        int64_t r = RandomBetween(1, 6);
        ASSERT_TRUE(r >= 1 && r <= 6);
        counts[r]++;
    }
    for (int face = 1; face <= 6; face++)
        EXPECT_NEAR(counts[face], 100000.0 / 6, 100000.0 / 6 * 0.05) << face;
    // The whole range takes the draw as it is.
    SeedRandom(7);
    uint32_t draw = NextRandomU32();
    SeedRandom(7);
    EXPECT_EQ(RandomBetween(INT64_MIN, INT64_MAX), (int64_t)((uint64_t)INT64_MIN + draw));
}

// The range's modulo without a division equals draw % span for every kind
// of span: 1, powers of two, odd and even spans, the largest below 2^32, 2^32
// and above, the whole int64 range.
TEST(RandomRangeTest, DrawModuloSpanForEverySpanKind)
{
    struct Case {
        int64_t a, b;
    };
    const Case cases[] = {
        {3, 3},
        {6, 1},
        {-7, 0},
        {0, 1023},
        {1, 1000000007},
        {0, (1ll << 31) - 1},
        {0, (1ll << 31)},
        {-5, (1ll << 32) - 7},
        {0, (1ll << 32) - 1},
        {0, (1ll << 32)},
        {10, (1ll << 40)},
        {INT64_MIN, 0},
        {INT64_MIN, INT64_MAX},
    };
    // The edge draws are zero, small values, both sides of 2^31 and the two largest 32-bit values.
    const uint32_t edges[] = {0, 1, 2, 5, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu};
    for (const Case &c : cases) {
        // Bounds may come in either order: {6, 1} becomes low 1, high 6, span 6.
        int64_t low = c.a < c.b ? c.a : c.b, high = c.a < c.b ? c.b : c.a;
        // Subtracting as unsigned avoids overflow. For INT64_MIN..INT64_MAX the span wraps to 0,
        // which expected treats as no reduction. Example: -7..0 gives span 8, so draw 0xFFFFFFFF
        // maps to -7 + 7 = 0.
        uint64_t span = (uint64_t)high - (uint64_t)low + 1;
        auto expected = [&](uint32_t draw) { return (int64_t)((uint64_t)low + (span ? draw % span : draw)); };
        RandomRange r = MakeRandomRange(c.a, c.b);
        for (uint32_t draw : edges)
            ASSERT_EQ(RandomInRange(r, draw), expected(draw)) << c.a << ".." << c.b << " draw " << draw;
        // RandomBetween is expected to consume one std::mt19937 output per call, so a peer
        // generator with the same seed predicts every draw.
        SeedRandom(99);
        std::mt19937 peer(99);
        for (int i = 0; i < 2000; i++)
            ASSERT_EQ(RandomBetween(c.a, c.b), expected(peer())) << c.a << ".." << c.b << " draw " << i;
    }
    // Spans and draws from all over the 32-bit range.
    std::mt19937_64 pick(2024);
    for (int i = 0; i < 200000; i++) {
        // pick() % 0xFFFFFFFF lies in 0..2^32 - 2, so span runs from 1 to 2^32 - 1.
        uint64_t span = 1 + pick() % 0xFFFFFFFFull;
        uint32_t draw = (uint32_t)pick();
        // With low 0 and high span - 1, the result must be the plain remainder.
        ASSERT_EQ(RandomInRange(MakeRandomRange(0, (int64_t)span - 1), draw), (int64_t)(draw % span))
            << "span " << span << " draw " << draw;
    }
}

// The text operand: a lone text variable is read in place, anything else
// through the expression machine; both give the machine's text, shortened at
// a whole character to 4,095 bytes. The same with the machine's shortcuts off.
TEST_F(MathCommandsTest, TextOperandReadInPlaceOrEvaluated)
{
    // In longKana, bytes 0..4,093 are 'b', so the first two-byte character sits at bytes 4,094 and
    // 4,095. Keeping it would make 4,096 bytes, so the cut falls at 4,094, while the all-'a' text
    // is cut at exactly 4,095.
    const std::string longAscii(5000, 'a');
    const std::string longKana = std::string(4094, 'b') + "\x82\xa0\x82\xa0";  // "ああ" across byte 4,095
    struct Case {
        const char *what;
        int flag;
        std::string text;
        ExprBuilder operand;
        int64_t expected;
    };
    // Element 1 is not a lone variable, so it goes through the expression machine. An empty text
    // has a CRC of 0.
    const Case cases[] = {
        {"lone variable", 21, "123456789", V(V_T), 3421780262LL},
        {"element 1", 21, "123456789", Elem(V_T, 1), 3421780262LL},
        {"empty variable", 21, "", V(V_T), 0},
        {"5,000 bytes", 21, longAscii, V(V_T), (int64_t)Crc32(longAscii.data(), 4095)},
        {"cut at a whole character", 21, longKana, V(V_T), (int64_t)Crc32(longKana.data(), 4094)},
        {"text expression", 22, "2*(3+4)", V(V_T), 14},
    };
    // Every case runs twice, once with the expression machine's shortcuts on and once with them
    // off; both runs must give the same numbers.
    for (int fast = 1; fast >= 0; fast--) {
        for (const Case &c : cases) {
            GameBuilder g = MathGame([&](ScriptBuilder &s) {
                s.Command(60,
                          {s.Arg(0, V(V_A)), s.Arg((uint8_t)c.flag, I(1)), s.Arg(3, c.operand, ASM_TEXT)});
            });
            ASSERT_EQ(LoadGame(g), 0);
            SetExprFastPaths(fast);
            // The same text goes into elements 0 and 1, so the lone-variable case and the
            // element-1 case read identical input.
            SetStringVarElement(V_T, 0, c.text.c_str());
            SetStringVarElement(V_T, 1, c.text.c_str());
            Pass();
            // The shortcuts go back on right after the pass, before any expectation can report.
            SetExprFastPaths(1);
            EXPECT_EQ(Int(V_A), c.expected) << c.what << " fast " << fast;
            EXPECT_TRUE(gScriptErrors.empty()) << c.what;
            TearDown();
            SetUp();
        }
    }
}

// The result goes straight into int64 and double storage, element by index;
// a text destination still gets 101140.
TEST_F(MathCommandsTest, ResultsReachEachKindOfDestination)
{
    const ExprBuilder three = I(3);
    GameBuilder g = MathGame([&](ScriptBuilder &s) {
        // A random range of 3..3 writes 3 into element 4 only; element 3 is checked to stay 0.
        s.Command(60, {s.Arg(0, Elem(V_ARR, 4)), s.Arg(20, I(1)), s.Arg(1, three), s.Arg(2, three)});
        s.Command(60, {s.Arg(0, V(V_F)), s.Arg(20, I(1)), s.Arg(1, three), s.Arg(2, three)});
        // The CRC lands in a double element as 3421780262.0, which is exact because it is below
        // 2^53.
        s.Command(
            60,
            {s.Arg(0, Elem(V_GD, 7)), s.Arg(21, I(1)), s.Arg(3, ExprBuilder().Text("123456789"), ASM_TEXT)});
        // 2 to the power 0.5 is about 1.414; an int64 element keeps 1.
        s.Command(60,
                  {s.Arg(0, Elem(V_GI, 2)), s.Arg(19, I(1)), s.Arg(1, F(2.0), ASM_DOUBLE),
                   s.Arg(2, F(0.5), ASM_DOUBLE)});
        s.Command(60, {s.Arg(0, Elem(V_GTEXT, 1)), s.Arg(20, I(1)), s.Arg(1, three), s.Arg(2, three)});
        Set(s, V_B, I(1));  // not reached: the text destination stops the task
    });
    ASSERT_EQ(LoadGame(g), 0);
    Pass();
    EXPECT_EQ(Int(V_ARR, 4), 3);
    EXPECT_EQ(Int(V_ARR, 3), 0);
    EXPECT_EQ(Dbl(V_F), 3.0);
    EXPECT_EQ(Dbl(V_GD, 7), 3421780262.0);
    EXPECT_EQ(Int(V_GI, 2), 1);  // sqrt(2) truncated
    EXPECT_EQ(Codes(), std::vector<int>{101140});
    EXPECT_EQ(Int(V_B), 0);
}

// ComputeGeometry is called directly with zeroed int64 and double parameter arrays, with only the
// listed indices set. It fills four values, checked as x, y, u and v.
TEST_F(MathCommandsTest, GeometryFormulas)
{
    struct Case {
        const char *what;
        std::vector<std::pair<int, int64_t>> ints;
        std::vector<std::pair<int, double>> doubles;
        double x, y, u, v;
    };
    // With ints 5 and 6 at 640 and 480, the result is half of each, 320 and 240. The store test
    // below uses the same pair of indices.
    const Case cases[] = {
        {"fixed position", {{7, 1}}, {{13, 100}, {18, 50}, {16, 50}}, 75, 0, 50, 0},
        {"centre of the window", {{5, 640}, {6, 480}}, {}, 320, 240, 0, 0},
        // One step of depth (100) halves the scale of the second term.
        {"depth", {{1, 1}, {5, 0}}, {{13, 10}, {20, 100}, {15, 100}, {16, 100}, {17, 100}}, 5, 0, 50, 50},
    };
    for (const Case &c : cases) {
        int64_t I[kGeometryIntParams] = {};
        double D[kGeometryDoubleParams] = {};
        for (auto &p : c.ints)
            I[p.first] = p.second;
        for (auto &p : c.doubles)
            D[p.first] = p.second;
        double out[4];
        ComputeGeometry(I, D, out);
        EXPECT_DOUBLE_EQ(out[0], c.x) << c.what;
        EXPECT_DOUBLE_EQ(out[1], c.y) << c.what;
        EXPECT_DOUBLE_EQ(out[2], c.u) << c.what;
        EXPECT_DOUBLE_EQ(out[3], c.v) << c.what;
    }
}

TEST_F(MathCommandsTest, GeometryStoresWhatTheArrayHasRoomFor)
{
    GameBuilder g = MathGame([&](ScriptBuilder &s) {
        // The window is 640 by 481, so the halved y is 240.5 and shows how each destination stores
        // a fraction.
        s.Assign(Elem(V_GI, 5), 0, I(640));
        s.Assign(Elem(V_GI, 6), 0, I(481));
        for (uint16_t d : {V_GD, V_GD33, V_GDINT}) {
            // Element 16 of each destination is set to 3 before command 61 runs with V_GI as
            // input. The test expects that 3 back in element 33 wherever the array is long enough.
            s.Assign(Elem(d, 16), 0, I(3));
            s.Command(61, {s.Arg(0, V(V_GI)), s.Arg(1, V(d))});
        }
        s.Command(61, {s.Arg(0, V(V_GI)), s.Arg(1, V(V_GTEXT))});
        Set(s, V_A, I(1));
    });
    ASSERT_EQ(LoadGame(g), 0);
    Pass();
    EXPECT_DOUBLE_EQ(Dbl(V_GD, 31), 320.0);
    EXPECT_DOUBLE_EQ(Dbl(V_GD, 32), 240.5);
    EXPECT_DOUBLE_EQ(Dbl(V_GD, 33), 3.0);
    // The 33-element array ends at index 32, so only 31 and 32 are written and no error arises.
    EXPECT_DOUBLE_EQ(Dbl(V_GD33, 31), 320.0);
    EXPECT_DOUBLE_EQ(Dbl(V_GD33, 32), 240.5);
    // An int64 array receives the nearest integer, ties to even.
    EXPECT_EQ(Int(V_GDINT, 32), 240);
    EXPECT_EQ(Int(V_GDINT, 33), 3);
    // Only the text array raises an error, and 101140 stops the task, so V_A stays 0.
    EXPECT_EQ(Codes(), std::vector<int>{101140});
    EXPECT_EQ(Int(V_A), 0);
}

}  // namespace math_commands_test
