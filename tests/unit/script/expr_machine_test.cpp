// The expression machine on bytecode from the assembler's expression builder.
#include <climits>
#include <cmath>

#include "script/machine/arg_eval.h"
#include "script/machine/expr_text.h"
#include "script/machine/system_values.h"
#include "script_fixture.h"

namespace expr_machine_test {

// The fixture loads a small game: 1000 is a 3 by 4 int array, 1001 a two-element text array
// starting as "t", 1002 a number starting at 2.5, 127 a 256-element one-byte text, and 50 a single
// int. The Int, Float and Text helpers run a builder's whole bytecode through the matching entry
// point.
class ExprTest : public ScriptTest {
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        GameBuilder g = SmallGame();
        g.Define(1000, 1, {3, 4}, 1);  // int a[3][4]
        g.Define(1001, 3, {2}, 1).textInit = ExprBuilder().Text("t").Bytes();
        g.Define(1002, 2, {}, 1).floatInit = 2.5;
        g.Define(127, 3, {256}, 1);  // system value: one-byte text
        g.Define(50, 1, {}, 1);
        ASSERT_EQ(Load(g), 0);
        // Flat element k gets 10 * k, so index [r, c] reads 10 * (r * 4 + c); for example a[2,1]
        // is element 9 and holds 90.
        for (int i = 0; i < 12; i++)
            SetNumberVarElement(1000, i, i * 10);
        // Errors from loading are dropped so that each test's empty-list checks see only its own
        // evaluations.
        gScriptErrors.clear();
    }
    static int64_t Int(const ExprBuilder &e)
    {
        return EvalExprInt(e.Bytes().data(), (uint32_t)e.Bytes().size());
    }
    static double Float(const ExprBuilder &e)
    {
        return EvalExprFloat(e.Bytes().data(), (uint32_t)e.Bytes().size());
    }
    static std::string Text(const ExprBuilder &e)
    {
        char out[kTextBufferSize];
        uint32_t n = EvalExprToString(out, e.Bytes().data(), (uint32_t)e.Bytes().size());
        // Checking the count against strlen shows the result has no zero byte and that the
        // returned count is its length.
        EXPECT_EQ(n, std::strlen(out));
        return std::string(out, n);
    }
    int LastCode() const { return gScriptErrors.empty() ? 0 : gScriptErrors.back().code; }
};

ExprBuilder E() { return ExprBuilder(); }

struct IntCase {
    const char *name;
    ExprBuilder code;
    int64_t value;
};

TEST_F(ExprTest, IntegerArithmetic)
{
    // Division and remainder truncate toward zero, and a zero divisor gives 0 without an error.
    // INT64_MIN / -1 stays INT64_MIN, while '+' and negation 'R' wrap. 'A', 'O' and '^' work bit
    // by bit, but '&' and '|' give 0 or 1. 'i' reads hex, stops a decimal at '.', and turns empty
    // text into 0. The nested case reads a[0,1] = 10, so 10 - 8 = 2 picks a[2,3] = 110. A '`'
    // variable yields its number shifted up 32 bits, and opening 50 with it and one index reads
    // flat element 5 of 1000.
    const IntCase cases[] = {
        {"-7/2", E().Int(-7).Int(2).Op('/'), -3},
        {"-7%2", E().Int(-7).Int(2).Op('%'), -1},
        {"7/0", E().Int(7).Int(0).Op('/'), 0},
        {"7%0", E().Int(7).Int(0).Op('%'), 0},
        {"MIN/-1", E().Int(INT64_MIN).Int(-1).Op('/'), INT64_MIN},
        {"MIN%-1", E().Int(INT64_MIN).Int(-1).Op('%'), 0},
        {"MAX+1 wraps", E().Int(INT64_MAX).Int(1).Op('+'), INT64_MIN},
        {"-MIN wraps", E().Int(INT64_MIN).Op('R'), INT64_MIN},
        {"2+3*4", E().Int(2).Int(3).Int(4).Op('*').Op('+'), 14},
        {"6 A 3", E().Int(6).Int(3).Op('A'), 2},
        {"6 O 3", E().Int(6).Int(3).Op('O'), 7},
        {"6 ^ 3", E().Int(6).Int(3).Op('^'), 5},
        {"2 && 0", E().Int(2).Int(0).Op('&'), 0},
        {"2 || 0", E().Int(2).Int(0).Op('|'), 1},
        {"3 >= 3", E().Int(3).Int(3).Op('Z'), 1},
        {"3 <= 2", E().Int(3).Int(2).Op('S'), 0},
        {"double constant truncated", E().Float(-2.9), -2},
        {"0x1F", E().Text("0x1F").Op('i'), 31},
        {"0x + 16 F", E().Text("0xFFFFFFFFFFFFFFFF").Op('i'), -1},
        {"12.9", E().Text("12.9").Op('i'), 12},
        {"-42", E().Text("-42").Op('i'), -42},
        {"empty text", E().Text("").Op('i'), 0},
        {"equal texts", E().Text("ab").Text("ab").Op('='), 1},
        {"different texts", E().Text("ab").Text("ac").Op('!'), 1},
        {"a[2,1]", E().Open(1000).Int(2).Int(1).Close(), 90},
        {"nested index", E().Open(1000).Open(1000).Int(0).Int(1).Close().Int(-8).Op('+').Int(3).Close(), 110},
        {"reference value", E().Var(1000, '`'), (int64_t)1000 << 32},
        {"referenced element via 50", E().Open(50).Var(1000, '`').Int(5).Close(), 50},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Int(c.code), c.value) << c.name;
        EXPECT_TRUE(gScriptErrors.empty()) << c.name << ": " << LastCode();
        // Cleared per case so that an error is charged to the case that caused it.
        gScriptErrors.clear();
    }
}

TEST_F(ExprTest, DoubleArithmetic)
{
    // Dividing doubles by zero also gives 0 rather than an infinity.
    EXPECT_EQ(Float(E().Float(7.5).Float(0.0).Op('/')), 0.0);
    EXPECT_EQ(Float(E().Int(7).Int(2).Op('%')), 7.0);  // "%" leaves a as it is
    // Like '%', the bitwise 'A' in the double slot leaves the left operand, 6.
    EXPECT_EQ(Float(E().Int(6).Int(3).Op('A')), 6.0);
    EXPECT_EQ(Float(E().Var(1002).Int(2).Op('*')), 5.0);
    EXPECT_EQ(Float(E().Text("a").Text("a").Op('=')), 1.0);  // also in the double slot
    EXPECT_EQ(Float(E().Text("1.25").Op('i')), 1.25);
    // The double result is truncated toward zero, so -3.7 becomes -3.
    EXPECT_EQ(EvalExprFloatAsInt(E().Float(-3.7).Bytes().data(), 11), -3);
    EXPECT_TRUE(gScriptErrors.empty());
}

TEST_F(ExprTest, Texts)
{
    EXPECT_EQ(Text(E().Text("ab").Text("cd").Op('+')), "abcd");
    EXPECT_EQ(Text(E().Int(-5).Op('s')), "-5");
    // A quoted 'M' literal has its escapes decoded: a doubled backslash gives one, \n and \t give
    // newline and tab, and an unknown \q keeps just q.
    EXPECT_EQ(Text(E().Raw('M', {'"', 'a', '\\', '\\', '\\', 'n', '\\', 't', '\\', 'q', '"'})), "a\\\n\tq");
    // "ソ" is 0x83 0x5C: its trail byte is not an escape.
    EXPECT_EQ(Text(E().Raw('M', {'\'', 0x83, 0x5C, 'x', '\''})), "\x83\x5Cx");
    EXPECT_EQ(Text(E().Text("\x83\x5C")), "\x83\x5C");
    // Indexing the one-byte text system value 127 with 65 gives a one-character text.
    EXPECT_EQ(Text(E().Open(127).Int(65).Close()), "A");
    EXPECT_EQ(Text(E().Var(1001)), "t");
    EXPECT_EQ(EvalExprToStringFloat(nullptr, nullptr, 0), 0u);
    std::string big(4000, 'x');
    // A sum of 4100 bytes is too long, so the left text comes back unchanged, while 4000 + 95 =
    // 4095 bytes still fits whole.
    EXPECT_EQ(Text(E().Text(big).Text(std::string(100, 'y')).Op('+')), big);
    EXPECT_EQ(Text(E().Text(big).Text(std::string(95, 'y')).Op('+')).size(), 4095u);
    EXPECT_TRUE(gScriptErrors.empty());
}

struct ErrorCase {
    const char *name;
    ExprBuilder code;
    int error;
};

TEST_F(ExprTest, Errors)
{
    // 108210 is for a text that is not a number in the accepted form (no exponent, no leading
    // '+'). 160010 is for mixing text and number, 107010 for an index at or past its dimension or
    // below 0, and 108010 for an unknown variable. 900030 is for bytecode that cannot be run, and
    // 107020 for the wrong number of indices.
    const ErrorCase cases[] = {
        {"1e5", E().Text("1e5").Op('i'), 108210},
        {"+5", E().Text("+5").Op('i'), 108210},
        {"text plus number", E().Text("a").Int(1).Op('+'), 160010},
        {"number equals text", E().Int(1).Text("a").Op('='), 160010},
        {"text index", E().Open(1000).Text("a").Int(0).Close(), 160010},
        {"index equal to the size", E().Open(1000).Int(3).Int(0).Close(), 107010},
        {"negative index", E().Open(1000).Int(0).Int(-1).Close(), 107010},
        {"no such variable", E().Var(1101), 108010},
        {"beyond the table", E().Var(60000), 108010},
        {"unknown opcode", E().Op('?'), 900030},
        {"operand too short", E().Raw('I', {1, 2}), 900030},
        {"stack underflow", E().Int(1).Op('+'), 900030},
        {"close without open", E().Close(), 900030},
        {"nine indices",
         E().Open(1000).Int(0).Int(0).Int(0).Int(0).Int(0).Int(0).Int(0).Int(0).Int(0).Close(), 107020},
        {"wrong index count through 50", E().Open(50).Var(1000, '`').Int(1).Int(1).Int(1).Close(), 107020},
    };
    for (const auto &c : cases) {
        gScriptErrors.clear();
        Int(c.code);
        EXPECT_EQ(LastCode(), c.error) << c.name;
        // Every case must also leave the machine's failure flag at 1.
        EXPECT_EQ(ExprLastFailed(), 1) << c.name;
    }
    // A bytecode length that runs past the expression.
    std::vector<uint8_t> cut = E().Int(100000).Bytes();
    // Dropping the last byte leaves the operand's stated length running past the buffer.
    cut.pop_back();
    gScriptErrors.clear();
    EvalExprInt(cut.data(), (uint32_t)cut.size());
    EXPECT_EQ(LastCode(), 900030);
    // A hexadecimal text that is not one fails without a report.
    gScriptErrors.clear();
    Int(E().Text("0x").Op('i'));
    // Seventeen hex digits go past 64 bits, unlike the sixteen that wrap to -1.
    Int(E().Text("0x11111111111111111").Op('i'));
    EXPECT_TRUE(gScriptErrors.empty());
}

TEST_F(ExprTest, IndexAddressesRowMajor)
{
    Int(E().Open(1000).Int(2).Int(1).Close());
    EXPECT_EQ(gExprMachine.lastVarNumber, 1000u);
    // Row-major: [2,1] in a 3 by 4 array is 2 * 4 + 1 = 9.
    EXPECT_EQ(gExprMachine.lastElementIndex, 9);
    EXPECT_EQ(gExprMachine.indexCount, 2);
    // A reference operand sets isReference and records the variable it names.
    Int(E().Ref(1001));
    EXPECT_EQ(gExprMachine.isReference, 1);
    EXPECT_EQ(gExprMachine.lastVarNumber, 1001u);
}

TEST_F(ExprTest, LabelModeRefusesVariables)
{
    // Mode 0 installs the label opcodes, where reading a variable only sets gLabelVariableUsed and
    // reports no error. Mode 1 is put back right after the evaluation.
    InstallExprOpcodes(0);
    gLabelVariableUsed = 0;
    char out[kTextBufferSize];
    ExprBuilder e = E().Var(1001);
    EvalExprToString(out, e.Bytes().data(), (uint32_t)e.Bytes().size());
    InstallExprOpcodes(1);
    EXPECT_EQ(gLabelVariableUsed, 1);
    EXPECT_TRUE(gScriptErrors.empty());
}

TEST_F(ExprTest, ArgumentRecordsAreChecked)
{
    std::vector<uint8_t> data = E().Int(5).Bytes();
    ArgumentRecord rec{0, 0, 1, 0, (uint32_t)data.size(), 0};
    int64_t v;
    EXPECT_EQ(EvalArgInt(&rec, data.data(), (uint32_t)data.size(), &v), 0);
    EXPECT_EQ(v, 5);
    // Types 0, 5 and 255 are refused with -1 and 900030.
    for (uint8_t type : {0, 5, 255}) {
        rec.exprType = type;
        gScriptErrors.clear();
        EXPECT_EQ(EvalArgInt(&rec, data.data(), (uint32_t)data.size(), &v), -1);
        EXPECT_EQ(LastCode(), 900030);
    }
    rec.exprType = 1;
    // Offset 1 with the same length reaches one byte past the data.
    rec.offset = 1;
    gScriptErrors.clear();
    EXPECT_EQ(EvalArgInt(&rec, data.data(), (uint32_t)data.size(), &v), -1);
    EXPECT_EQ(LastCode(), 900030);
}

// The text parser keeps precedence, and a zero divisor leaves the left side (8). A missing ')' or
// a trailing operator is tolerated, and spaces are skipped. Reading stops at a newline, unknown or
// empty text is 0, and overflow wraps.
TEST(ExprTextParser, Cases)
{
    const struct {
        const char *text;
        int64_t value;
    } cases[] = {
        {"2+3*4", 14}, {"-(2+3)", -5},    {"8/0", 8},   {"8%0", 8},
        {"(2+3", 5},   {" 7 - 2 - 1", 4}, {"2*", 2},    {"", 0},
        {"9\n+1", 9},  {"x", 0},          {"-7/2", -3}, {"9223372036854775807+1", INT64_MIN},
    };
    for (const auto &c : cases)
        EXPECT_EQ(EvalIntExpressionText(c.text), c.value) << c.text;
}

}  // namespace expr_machine_test
