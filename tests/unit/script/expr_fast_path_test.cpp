// The in-place integer loop, the text lengths kept beside the text buffers and
// the shortcut for assignment targets, each against the table-only machine
// over the same cases.
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "script/machine/arg_eval.h"
#include "script/machine/system_values.h"
#include "script_fixture.h"

namespace expr_fast_path_test {

// The fixture loads SmallGame with a fixed set of variables and fills them, so both paths see the
// same values in every case.
class ExprFastPathTest : public ScriptTest {
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        GameBuilder g = SmallGame();
        g.Define(1000, 1, {3, 4}, 1);  // int a[3][4]
        g.Define(1001, 3, {2}, 1).textInit = ExprBuilder().Text("t").Bytes();
        g.Define(1002, 2, {}, 1).floatInit = 2.5;
        g.Define(1003, 3, {}, 1).textInit = ExprBuilder().Text("long text").Bytes();
        g.Define(1004, 1, {}, 1);
        g.Define(127, 3, {256}, 1);  // system value: one-byte text
        g.Define(50, 1, {}, 1);
        ASSERT_EQ(Load(g), 0);
        for (int i = 0; i < 12; i++)
            SetNumberVarElement(1000, i, i * 10 - 30);
        SetNumberVarElement(1004, 0, -77);
        gScriptErrors.clear();
    }
    void TearDown() override
    {
        // Fast paths are switched back on, so a test that ends with them off does not change later
        // tests.
        SetExprFastPaths(1);
        ScriptTest::TearDown();
    }
};

// This is shorthand that keeps the case tables short.
ExprBuilder E() { return ExprBuilder(); }

// Everything an evaluation leaves behind that a caller may read.
struct Outcome {
    int64_t asInt;
    double asFloat;
    // The raw bits of the double, so NaN and -0.0 results are compared exactly where == would not
    // compare them.
    int64_t intAsFloatBits;
    std::string text, textFloat;
    uint32_t textLength, textFloatLength;
    int failed, reported;
    uint32_t lastVar;
    int64_t lastElement;
    int sigil, reference, indexCount;
    std::vector<int64_t> indexValues;
    std::vector<int> errors;
};

// Copies the machine's last-access state; index values are read only up to kExprMaxBrackets, even
// if indexCount is larger.
void NoteMachine(Outcome *o)
{
    o->failed = ExprLastFailed();
    o->reported = ExprLastReported();
    o->lastVar = gExprMachine.lastVarNumber;
    o->lastElement = gExprMachine.lastElementIndex;
    o->sigil = gExprMachine.lastSigil;
    o->reference = gExprMachine.isReference;
    o->indexCount = gExprMachine.indexCount;
    for (int i = 0; i < o->indexCount && i < kExprMaxBrackets; i++)
        o->indexValues.push_back(gExprMachine.indexValues[i]);
}

// Runs one byte string through five entry points with the fast paths set by fast, collecting the
// error codes from all of them.
Outcome Evaluate(const std::vector<uint8_t> &code, int fast)
{
    SetExprFastPaths(fast);
    Outcome o{};
    const uint8_t *p = code.data();
    uint32_t n = (uint32_t)code.size();
    gScriptErrors.clear();
    o.asInt = EvalExprInt(p, n);
    // This runs right after EvalExprInt, so the recorded variable and index state is the integer
    // evaluation's, before the other calls overwrite it.
    NoteMachine(&o);
    o.asFloat = EvalExprFloat(p, n);
    double d = EvalExprIntAsFloat(p, n);
    std::memcpy(&o.intAsFloatBits, &d, 8);
    // Both text results share this buffer, and each is copied out before the next call.
    char out[kTextBufferSize];
    o.textLength = EvalExprToString(out, p, n);
    // The text is taken up to its first NUL, so it is compared separately from the returned
    // length.
    o.text.assign(out, std::strlen(out));
    o.textFloatLength = EvalExprToStringFloat(out, p, n);
    o.textFloat.assign(out, std::strlen(out));
    for (const auto &e : gScriptErrors)
        o.errors.push_back(e.code);
    return o;
}

void ExpectSame(const Outcome &a, const Outcome &b, const char *name)
{
    EXPECT_EQ(a.asInt, b.asInt) << name;
    // A NaN is unequal to itself, so the comparison is skipped only when both results are NaN;
    // their bit patterns are still compared through intAsFloatBits.
    if (a.asFloat == a.asFloat || b.asFloat == b.asFloat) {
        EXPECT_EQ(a.asFloat, b.asFloat) << name;
    }
    EXPECT_EQ(a.intAsFloatBits, b.intAsFloatBits) << name;
    EXPECT_EQ(a.text, b.text) << name;
    EXPECT_EQ(a.textLength, b.textLength) << name;
    EXPECT_EQ(a.textFloat, b.textFloat) << name;
    EXPECT_EQ(a.textFloatLength, b.textFloatLength) << name;
    EXPECT_EQ(a.failed, b.failed) << name;
    EXPECT_EQ(a.reported, b.reported) << name;
    EXPECT_EQ(a.lastVar, b.lastVar) << name;
    EXPECT_EQ(a.lastElement, b.lastElement) << name;
    EXPECT_EQ(a.sigil, b.sigil) << name;
    EXPECT_EQ(a.reference, b.reference) << name;
    EXPECT_EQ(a.indexCount, b.indexCount) << name;
    EXPECT_EQ(a.indexValues, b.indexValues) << name;
    EXPECT_EQ(a.errors, b.errors) << name;
}

struct Case {
    const char *name;
    ExprBuilder code;
};

TEST_F(ExprFastPathTest, MatchesTheTableOnlyMachine)
{
    // The cases cover each constant width, the operators, overflow, brackets, references, texts
    // and conversions, and malformed or short bytecode.
    const Case cases[] = {
        {"empty", E()},
        {"byte", E().Int(-5)},
        {"word", E().Int(3000)},
        {"dword", E().Int(-70000)},
        {"qword", E().Int(INT64_MIN)},
        {"double constant", E().Float(-2.9)},
        {"every operator",
         E().Int(7).Int(3).Op('+').Int(2).Op('-').Int(5).Op('*').Int(3).Op('/').Int(4).Op('%')},
        {"compare", E().Int(3).Int(4).Op('>').Int(3).Int(4).Op('<').Op('+').Int(4).Int(4).Op('Z').Op('+')},
        {"compare 2", E().Int(3).Int(2).Op('S').Int(1).Int(1).Op('=').Op('+').Int(1).Int(2).Op('!').Op('+')},
        {"bits", E().Int(6).Int(3).Op('A').Int(9).Op('O').Int(5).Op('^')},
        {"logic", E().Int(2).Int(0).Op('&').Int(0).Int(3).Op('|').Op('+')},
        {"division by 0", E().Int(7).Int(0).Op('/').Int(7).Int(0).Op('%').Op('+')},
        {"MIN / -1", E().Int(INT64_MIN).Int(-1).Op('/').Int(INT64_MIN).Int(-1).Op('%').Op('+')},
        {"wrap", E().Int(INT64_MAX).Int(1).Op('+').Int(INT64_MIN).Int(1).Op('-').Op('*')},
        {"negate", E().Int(INT64_MIN).Op('R').Int(5).Op('R').Op('+')},
        {"double mixed", E().Float(2.5).Int(2).Op('*').Float(0.5).Op('%').Float(1.25).Op('/')},
        {"double in a bracket", E().Float(1.5).Open(1000).Float(1.9).Int(1).Op('+').Int(1).Close().Op('+')},
        {"bracket below its start", E().Float(1.5).Open(1000).Op('+').Int(2).Close().Op('+')},
        {"variables", E().Var(1004).Var(1002).Op('*').Var(1000).Op('-')},
        {"element", E().Open(1000).Int(2).Int(1).Close().Int(3).Op('*').Int(7).Op('%')},
        {"nested element", E().Open(1000).Open(1000).Int(0).Int(1).Close().Int(33).Op('+').Int(3).Close()},
        {"reference", E().Var(1000, '`').Int(1).Op('+')},
        {"reference opcode", E().Ref(1001)},
        {"through 50", E().Open(50).Var(1000, '`').Int(5).Close()},
        {"text", E().Text("abc")},
        {"text join", E().Text("ab").Text("cd").Op('+').Var(1003).Op('+')},
        {"text variable join", E().Open(1001).Int(0).Close().Text("x").Op('+')},
        {"text of a number", E().Int(-12).Op('s').Text("!").Op('+')},
        {"text of a double", E().Float(1.5).Op('s')},
        {"number of a text", E().Text("-42").Op('i').Int(2).Op('*')},
        {"hex text", E().Text("0x1F").Op('i')},
        {"double text", E().Text("12.75").Op('i').Int(2).Op('*')},
        {"text compare", E().Text("ab").Text("ab").Op('=').Text("a").Text("b").Op('!').Op('+')},
        {"text and number", E().Text("a").Int(1).Op('+')},
        {"number and text", E().Int(1).Text("a").Op('+')},
        {"text minus", E().Text("a").Text("b").Op('-')},
        {"text times number", E().Text("5").Int(3).Op('*')},
        {"bad number text", E().Text("1e5").Op('i')},
        {"system text", E().Open(127).Int(0).Close()},
        {"underflow", E().Int(1).Op('*')},
        {"underflow plus", E().Int(1).Op('+')},
        {"short operand", E().Raw('I', {1, 2})},
        {"short byte", E().Raw('B', {})},
        {"byte with a longer operand", E().Raw('B', {5, 9})},
        {"word operand of a byte's length", E().Raw('W', {5})},
        {"unknown opcode", E().Op('?')},
        {"no such variable", E().Var(1101)},
        {"index out of range", E().Open(1000).Int(3).Int(0).Close()},
        {"close without open", E().Close()},
        {"comma", E().Int(4).Op(',').Int(5).Op('+')},
    };
    // Each case is evaluated with fast paths off, then on, and every field of the two outcomes
    // must match.
    for (const auto &c : cases) {
        Outcome slow = Evaluate(c.code.Bytes(), 0);
        Outcome fast = Evaluate(c.code.Bytes(), 1);
        ExpectSame(slow, fast, c.name);
    }
    // A cut instruction, a full stack and a long text.
    std::vector<uint8_t> cut = E().Int(100000).Bytes();
    // Dropping the last byte leaves the constant's operand one byte short.
    cut.pop_back();
    ExpectSame(Evaluate(cut, 0), Evaluate(cut, 1), "cut");
    ExprBuilder deep;
    // This pushes two values more than the stack holds.
    for (int i = 0; i < kExprStackSize + 2; i++)
        deep.Int(i);
    ExpectSame(Evaluate(deep.Bytes(), 0), Evaluate(deep.Bytes(), 1), "full stack");
    // The joins reach 3000, then 5000, then 5001 characters, so both paths must agree when a join
    // is too long.
    ExprBuilder joined = E().Text(std::string(3000, 'a'));
    joined.Text(std::string(2000, 'b')).Op('+').Text("c").Op('+');
    ExpectSame(Evaluate(joined.Bytes(), 0), Evaluate(joined.Bytes(), 1), "too long to join");
    // A lead byte paired with 0 inside a text constant ends the text there.
    ExprBuilder inner = E().Raw('M', {'"', 0x81, 0, 'x', '"'}).Text("y").Op('+');
    ExpectSame(Evaluate(inner.Bytes(), 0), Evaluate(inner.Bytes(), 1), "lead byte and 0");
}

// Evaluate does not touch targetMode, so it is set to 1 before each run and cleared afterwards.
TEST_F(ExprFastPathTest, DeclarationTargetsMatchTheTableOnlyMachine)
{
    const Case cases[] = {
        {"int", E().Var(1004)},
        {"int in an index", E().Open(1000).Var(1004).Int(80).Op('+').Int(1).Close()},
        {"sizes", E().Open(1000).Int(5).Int(6).Close()},
        {"int then arithmetic", E().Var(1004).Int(1).Op('+')},
        {"text", E().Var(1003)},
    };
    for (const auto &c : cases) {
        gExprMachine.targetMode = 1;
        Outcome slow = Evaluate(c.code.Bytes(), 0);
        gExprMachine.targetMode = 1;
        Outcome fast = Evaluate(c.code.Bytes(), 1);
        gExprMachine.targetMode = 0;
        ExpectSame(slow, fast, c.name);
    }
}

// For each target and each type from 1 to 4, EvalArgInt with fast paths off must match
// EvalArgTarget with them on.
TEST_F(ExprFastPathTest, AssignmentTargetsMatchTheFullEvaluation)
{
    const Case targets[] = {
        {"int", E().Var(1004)},
        {"double", E().Var(1002)},
        {"text", E().Var(1003)},
        {"element", E().Open(1000).Int(1).Int(2).Close()},
        {"reference", E().Var(1000, '`')},
        {"system", E().Var(50)},
        {"missing", E().Var(1101)},
    };
    for (const auto &c : targets) {
        const std::vector<uint8_t> &data = c.code.Bytes();
        for (uint8_t type = 1; type <= 4; type++) {
            // The record spans the whole byte string, and only its third field, the type, changes
            // between runs.
            ArgumentRecord rec{0, 0, type, 0, (uint32_t)data.size(), 0};
            int64_t slowValue = 0, fastValue = 0;
            gScriptErrors.clear();
            SetExprFastPaths(0);
            int slowResult = EvalArgInt(&rec, data.data(), (uint32_t)data.size(), &slowValue);
            Outcome slow{};
            NoteMachine(&slow);
            for (const auto &e : gScriptErrors)
                slow.errors.push_back(e.code);
            gScriptErrors.clear();
            SetExprFastPaths(1);
            int fastResult = EvalArgTarget(&rec, data.data(), (uint32_t)data.size(), &fastValue);
            Outcome fast{};
            NoteMachine(&fast);
            for (const auto &e : gScriptErrors)
                fast.errors.push_back(e.code);
            // The return value, the value written, the machine's access state and the error list
            // must all match.
            EXPECT_EQ(slowResult, fastResult) << c.name;
            EXPECT_EQ(slowValue, fastValue) << c.name;
            ExpectSame(slow, fast, c.name);
        }
    }
}

}  // namespace expr_fast_path_test
