// The compiled statements against today's path: each script of the table
// runs once with the compiler off (every instruction on its command handler
// and the runner's general step) and once with it on, and both runs must
// leave the same variables, the same reports with their locations, and the
// same record of the last variable (after every instruction, for the scripts
// run one instruction a turn).
#include <cstring>
#include <string>
#include <vector>

#include "core/frame_state.h"
#include "core/random.h"
#include "core/input_state.h"
#include "script/machine/compiled_statements.h"
#include "script/project_settings.h"
#include "script/script_files.h"
#include "tests/unit/script/runner_fixture.h"

namespace compiled_statements_test {

struct Snapshot {
    std::vector<int64_t> ints;
    double f;
    std::vector<std::string> doubles;  // the double array's elements, each to the bit
    std::vector<std::string> texts;
    std::vector<std::string> errors;
    uint32_t lastVar;
    int64_t lastElement;
    int indexCount;
    std::vector<int64_t> indexValues;
    uint32_t pc;
    int loopDepth;
    int64_t loopCounter;  // of the innermost loop
    std::string calls;    // the call depth and the frames' int values
    int compiled;         // instructions on the compiled handler
    int planned;          // instructions with arguments decoded at load
    // With a budget of instructions a turn: the records, the pc, the loop
    // and the calls after each turn.
    std::vector<std::string> turns;
};

ExprBuilder E() { return ExprBuilder(); }
AsmValue IntValue(const ExprBuilder &e) { return AsmValue{ASM_INT, e.Bytes()}; }
AsmValue TextValue(const std::string &text) { return AsmValue{ASM_TEXT, ExprBuilder().Text(text).Bytes()}; }
ExprBuilder Elem(uint16_t var, const ExprBuilder &index)
{
    ExprBuilder e;
    e.Open(var);
    e.Append(index.Bytes());
    return e.Close();
}

// An element by several indices: [i][j] and [i][j][k].
ExprBuilder Elem(uint16_t var, const std::vector<ExprBuilder> &indices)
{
    ExprBuilder e;
    e.Open(var);
    for (const ExprBuilder &i : indices)
        e.Append(i.Bytes());
    return e.Close();
}

struct Case {
    const char *name;
    std::function<void(ScriptBuilder &)> body;
    bool compiles;        // at least one statement goes to the compiled handler or has its arguments planned
    uint64_t budget = 0;  // instructions a turn, when not the fixture's
    int passes = 1;
    bool debug = false;                                     // both runs in debug mode (the general step only)
    std::function<void(ScriptBuilder &)> second = nullptr;  // a second script
    std::function<void()> loaded = nullptr;                 // a change to the loaded game
    // The turns also show the rest of the machine's record: its stack, text
    // length and mode flags (what a decoder leaves; a compiled assignment
    // leaves only the record of the last variable).
    bool wholeMachine = false;
};

const uint16_t kLoopCounter = 48;
// Reading element 3 of this system value begins a pause interval while the
// run is ending, so the next instruction ends the turn (the pause step).
const uint16_t kPausingValue = 414;

int64_t PausingRead(uint32_t, int64_t e)
{
    if (e == 3)
        gInactivePause = 1;
    return e;
}

// Reading this system value counts (its value is the count of reads so far,
// so a value read twice shows), and some elements change the machine's
// surroundings under the running statements: element 1 registers another
// reader for the loop counter, element 2 gives its own back, element 3 makes
// the mathematics command's result (a reference, 0) need 1 and above,
// element 4 the call's second int value accept 0..1 only, element 5 the
// call's second int value 0 and above only, element 6 the call's first int
// value a place along window 0's width only (a rule that follows the window),
// element 7 frees the decoder's text buffers (made again on their next use),
// element 8 makes the return's first int value accept 0..1 only, elements
// 9 and 10 give the call's parameters (53) and results (60) a reader of their
// own, 11 and 12 give each its reader back.
const uint16_t kChangingValue = 410;
int64_t sChangingReads;
SystemValueEntry sLoopCounterEntry, sCallParamEntry, sCallReturnEntry;

int64_t ShiftedLoopCounter(uint32_t, int64_t) { return LoopCounterOf(gCurrentTask) + 100; }
int64_t ShiftedCallInt(uint32_t n, int64_t e) { return ReadCallInt(n, e) + (n == 53 ? 1000 : 2000); }

int64_t ChangingRead(uint32_t, int64_t e)
{
    if (e == 1)
        RegisterSystemValue(kLoopCounter, {ShiftedLoopCounter, nullptr, nullptr, nullptr});
    if (e == 2)
        RegisterSystemValue(kLoopCounter, sLoopCounterEntry);
    if (e == 3)
        ((uint8_t *)gCommandInfo.argRules[60])[0] = 2;
    if (e == 4)
        ((uint8_t *)gCommandInfo.argRules[43])[2] = 3;
    if (e == 5)
        ((uint8_t *)gCommandInfo.argRules[43])[2] = 1;
    if (e == 6)
        ((uint8_t *)gCommandInfo.argRules[43])[1] = 26;
    if (e == 7)
        FreeArgDecoder();
    if (e == 8)
        ((uint8_t *)gCommandInfo.argRules[79])[0] = 3;
    if (e == 9)
        RegisterSystemValue(53, {ShiftedCallInt, nullptr, nullptr, sCallParamEntry.write});
    if (e == 10)
        RegisterSystemValue(60, {ShiftedCallInt, nullptr, nullptr, sCallReturnEntry.write});
    if (e == 11)
        RegisterSystemValue(53, sCallParamEntry);
    if (e == 12)
        RegisterSystemValue(60, sCallReturnEntry);
    return ++sChangingReads;
}

// A command that decodes nothing and reads the decoder's record as the
// instruction before it left it (slot 9, a no-operation otherwise): it adds
// a digest of the record to V_D.
const uint8_t kRecordReaderSlot = 9;

class CompiledStatementsTest : public RunnerTest {
protected:
    void TearDown() override
    {
        SetCompiledStatements(1);
        SetExprFastPaths(1);
        RunnerTest::TearDown();
    }

    static std::vector<Case> Cases();
    static void CallLoop(ScriptBuilder &s, int64_t times);
    static void ArrayWalk(ScriptBuilder &s, int64_t times);
    Snapshot Run(const Case &c, int compiled)
    {
        // Each run from a fresh machine, as a test of its own.
        TearDown();
        SetUp();
        SetCompiledStatements(compiled);
        if (c.budget)
            gDispatchBudget = c.budget;
        gDebugMode = c.debug;
        // The debug mode's abort looks at the mouse every 1,024th
        // instruction: both runs from the same count.
        gDispatchCount = 0;
        gCornerBits = 0;
        gExprMachine.lastVarNumber = 0;
        gExprMachine.lastElementIndex = 0;
        ClearDecodedValues();
        SeedRandom(38);  // the same draws in both runs
        Snapshot s{};
        RegisterCommandHandler(kRecordReaderSlot, ReadRecord);
        GameBuilder g = Game(c.body);
        if (c.second)
            c.second(g.AddScript("sub.kts"));
        if (LoadGame(g) != 0)
            return s;
        if (c.loaded)
            c.loaded();
        for (int i = 0; i < 10; i++) {
            SetNumberVarElement(V_ARR, i, i * 11 - 20);
            SetVarElementFromDouble(V_FARR, i, i * 1.75 - 6.5);
        }
        SystemValueEntry savedValue = gSystemValues[kPausingValue];
        SystemValueEntry savedChanging = gSystemValues[kChangingValue];
        sLoopCounterEntry = gSystemValues[kLoopCounter];
        sCallParamEntry = gSystemValues[53];
        sCallReturnEntry = gSystemValues[60];
        sChangingReads = 0;
        uint8_t savedRun = gRunWhileInactive, savedRunning = gRunning;
        RegisterSystemValue(kPausingValue, {PausingRead, nullptr, nullptr, nullptr});
        RegisterSystemValue(kChangingValue, {ChangingRead, nullptr, nullptr, nullptr});
        gRunWhileInactive = 0;
        gRunning = 0;
        for (int i = 0; i < c.passes; i++) {
            Pass();
            gInactivePause = 0;
            if (c.budget)
                s.turns.push_back(Turn() + (c.wholeMachine ? Machine() : ""));
        }
        gDebugMode = 0;
        gSystemValues[kPausingValue] = savedValue;
        gSystemValues[kChangingValue] = savedChanging;
        gSystemValues[kLoopCounter] = sLoopCounterEntry;
        gSystemValues[53] = sCallParamEntry;
        gSystemValues[60] = sCallReturnEntry;
        gRunWhileInactive = savedRun;
        gRunning = savedRunning;
        for (uint16_t v = V_A; v <= V_R; v++)
            s.ints.push_back(Int(v));
        for (int i = 0; i < 10; i++)
            s.ints.push_back(Int(V_ARR, i));
        s.f = Dbl(V_F);
        for (int i = 0; i < 10; i++)
            s.doubles.push_back(DoubleBitsText(Dbl(V_FARR, i)));
        for (int i = 0; i < 4; i++)
            s.texts.push_back(Text(V_T, i));
        for (const auto &e : gScriptErrors)
            s.errors.push_back(std::to_string(e.code) + "/" + std::to_string(e.fatal) + ": " + e.text);
        s.lastVar = gExprMachine.lastVarNumber;
        s.lastElement = gExprMachine.lastElementIndex;
        s.indexCount = gExprMachine.indexCount;
        s.indexValues.assign(gExprMachine.indexValues, gExprMachine.indexValues + kExprMaxBrackets);
        s.pc = SystemTask()->pc;
        s.loopDepth = SystemTask()->loopDepth;
        s.loopCounter = LoopCounterOf(SystemTask());
        s.calls = Calls();
        s.compiled = CompiledInstructions();
        s.planned = PlannedInstructions();
        return s;
    }

    static std::string DoubleBitsText(double d)
    {
        uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        return std::to_string(d) + "/" + std::to_string(bits);
    }

    // The instructions of script 0 on a compiled handler.
    static int CompiledInstructions()
    {
        const ScriptRecord *script = gScripts ? gScripts[0] : nullptr;
        int n = 0;
        for (int k = 0; script && k < script->instructionCount; k++)
            n += script->handlerArrays->entries[1][k] == CmdAssignCompiled ||
                script->handlerArrays->entries[1][k] == CmdAppendCompiled ||
                script->handlerArrays->entries[1][k] == CmdAssignElementCompiled ||
                script->handlerArrays->entries[1][k] == CmdGosubCompiled ||
                script->handlerArrays->entries[1][k] == CmdReturnCompiled;
        return n;
    }

    static int8_t ReadRecord(void)
    {
        const int64_t digest = (int64_t)(std::hash<std::string>()(Decoded()) % 1000003);
        SetNumberVarElement(V_D, 0, GetIntVarElement(V_D, 0) * 7 % 1000003 + digest);
        return 0;
    }

    // The decoder's values of an earlier run would show where a path leaves
    // a position unwritten: each run starts from the same record.
    static void ClearDecodedValues()
    {
        ForgetDecodedImage();
        DecodedArgs &d = gDecodedArgs;
        for (int p = 0; p < kArgPositionCount; p++) {
            d.gArgParamId[p] = d.gArgExprType[p] = d.gArgAssignOp[p] = d.gArgVarNumber[p] = 0;
            d.gArgLength[p] = d.gArgOffset[p] = d.gArgTextLength[p] = 0;
            d.gArgValue[p] = d.gArgElementIndex[p] = 0;
            d.gArgIsReference[p] = 0;
            d.gArgExprPointer[p] = nullptr;
            d.gArgTextView[p] = nullptr;
            if (d.gArgText[p])
                d.gArgText[p][0] = 0;
        }
    }

    // The decoder's record: each position's argument, where the map finds
    // its id, its value and the machine's record of it, its text.
    static std::string Decoded()
    {
        const DecodedArgs &d = gDecodedArgs;
        std::string s = "args " + std::to_string(d.gArgCount);
        for (int p = 1; p <= d.gArgCount; p++) {
            s += " " + std::to_string(d.gArgParamId[p]) + "@" + std::to_string(ArgPos(d.gArgParamId[p])) +
                " t" + std::to_string(d.gArgExprType[p]) + "/" + std::to_string(d.gArgAssignOp[p]) + " " +
                std::to_string(d.gArgLength[p]) + "+" + std::to_string(d.gArgOffset[p]) + " =" +
                std::to_string(d.gArgValue[p]) + " " + std::to_string(d.gArgVarNumber[p]) + "[" +
                std::to_string(d.gArgElementIndex[p]) + "]" + (d.gArgIsReference[p] ? "&" : "") + " \"" +
                (d.gArgTextView[p] ? std::string(d.gArgTextView[p], d.gArgTextLength[p]) : "") + "\"" +
                (d.gArgText[p] ? std::string(d.gArgText[p]) : "");
        }
        return s;
    }

    // The system task's call depth and the frames of the first levels: where
    // each returns to, its counts, given bits and int values.
    static std::string Calls()
    {
        const TaskObject *t = SystemTask();
        std::string s = "depth " + std::to_string(t->callDepth);
        for (int depth = 0; depth < 4; depth++) {
            const CallFrame *f = t->callFrames[depth];
            if (!f)
                continue;
            s += " | " + std::to_string(f->returnScript) + ":" + std::to_string(f->returnPc) + " line " +
                std::to_string(f->callLine) + " saved " + std::to_string(f->savedBlockDepth) + "/" +
                std::to_string(f->savedLoopDepth);
            for (int g = 0; g < 6; g++)
                s += " " + std::to_string(f->flags[g].count) + "/" + std::to_string(f->flags[g].givenBits);
            for (int i = 0; i < f->flags[CALL_INT_PARAMS].count; i++)
                s += " p" + std::to_string(f->intParams[i]);
            for (int i = 0; i < f->flags[CALL_INT_RETURNS].count; i++)
                s += " r" + std::to_string(f->intReturns[i]);
        }
        return s;
    }

    // The instructions of script 0 whose arguments have plans.
    static int PlannedInstructions()
    {
        const ScriptRecord *script = gScripts ? gScripts[0] : nullptr;
        const CompiledStatement *statements = script ? script->handlerArrays->statements : nullptr;
        int n = 0;
        for (int k = 0; statements && k < script->instructionCount; k++)
            n += statements[k].plans != nullptr;
        return n;
    }

    // The stack after an integer evaluation (a text's stays the machine's
    // own business), the last text's length and the run flags.
    static std::string Machine()
    {
        const ExprMachine &m = gExprMachine;
        std::string s = m.mode == EXPR_INT
            ? " stack " + std::to_string(m.depth) + ":" + std::to_string(m.intStack[0])
            : std::string();
        return s + " out " + std::to_string(m.outLength) + " int " + std::to_string(gExprRunFlags.intOnly) +
            " failed " + std::to_string(gExprRunFlags.lastFailed);
    }

    static std::string Turn()
    {
        const ExprMachine &m = gExprMachine;
        const TaskObject *t = SystemTask();
        std::string indices;
        for (int64_t v : m.indexValues)
            indices += ":" + std::to_string(v);
        return std::to_string(m.lastVarNumber) + "[" + std::to_string(m.lastElementIndex) + "] " +
            std::to_string(m.indexCount) + indices + " mode " + std::to_string(m.mode) + " ref " +
            std::to_string(m.isReference) + " sigil " + std::to_string(m.lastSigil) + " pc " +
            std::to_string(t->pc) + " loop " + std::to_string(t->loopDepth) + "/" +
            std::to_string(LoopCounterOf(t)) + " A " + std::to_string(Int(V_A)) + " " + Calls() + " " +
            Decoded();
    }
};

// A loop of calls with int values only (compiled calls and returns): a
// value read in place, a variable, an element, a constant; the callee
// returns two values, one of them by its own call.
void CompiledStatementsTest::CallLoop(ScriptBuilder &s, int64_t times)
{
    using R = CompiledStatementsTest;
    s.Goto("MAIN");
    s.Label("ADD");
    s.Call("TWICE", {IntValue(R::Sys(53, 2))});
    s.Return({IntValue(R::Bin(R::Bin(R::Sys(53, 1), R::Sys(53, 2), '+'), R::I(1000003), '%')),
              IntValue(R::Sys(60, 1))});
    s.Label("TWICE");
    s.Return({IntValue(R::Bin(R::Sys(53, 1), R::I(2), '*'))});
    s.Label("MAIN");
    s.Loop(R::I(times));
    s.Call("ADD",
           {IntValue(R::V(kLoopCounter)), IntValue(R::V(V_A)), IntValue(Elem(V_ARR, R::I(3))),
            IntValue(R::I(-4))});
    R::Set(s, V_A, R::Sys(60, 1));
    s.Assign(R::V(V_B), 1, R::Sys(60, 2));
    s.EndLoop();
}

// A walk over a [10][1] array with branches on each element: element
// assignments by two indices and every block command, in a loop.
void CompiledStatementsTest::ArrayWalk(ScriptBuilder &s, int64_t times)
{
    using R = CompiledStatementsTest;
    s.Declare(1, Elem(V_ARR, {R::I(10), R::I(1)}), R::I(1));
    s.Loop(R::I(times));
    R::Set(s, V_A, R::Bin(R::Bin(R::V(kLoopCounter), R::I(1), '-'), R::I(10), '%'));
    R::Set(s, V_B, Elem(V_ARR, R::V(V_A)));
    s.If(R::Bin(R::Bin(R::V(V_B), R::I(3), '%'), R::I(0), '='));
    s.Assign(Elem(V_ARR, {R::V(V_A), R::I(0)}), 0, R::Bin(R::V(V_B), R::I(1), '+'));
    s.ElseIf(R::Bin(R::Bin(R::V(V_B), R::I(3), '%'), R::I(1), '='));
    s.Assign(R::V(V_C), 1, R::V(V_B));
    s.Assign(Elem(V_ARR, {R::V(V_A), R::Bin(R::V(V_B), R::V(V_B), '-')}), 1, R::I(1));
    s.Else();
    s.Assign(Elem(V_ARR, R::V(V_A)), 2, R::I(2));
    s.EndIf();
    s.EndLoop();
}

std::vector<Case> CompiledStatementsTest::Cases()
{
    using R = CompiledStatementsTest;
    std::vector<Case> cases = {
        {"arithmetic of every operator",
         [](ScriptBuilder &s) {
             R::Set(s, V_A, R::I(7));
             R::Set(s, V_B, R::Bin(R::Bin(R::V(V_A), R::I(3), '*'), R::I(2), '+'));
             const char ops[] = "+-*/%><ZSAO^&|=!";
             for (int k = 0; ops[k]; k++) {
                 R::Set(s, V_C, R::Bin(R::V(V_B), R::V(V_A), ops[k]));
                 R::Set(s, V_D, R::Bin(R::V(V_C), R::I(-3), ops[k]));
                 R::Set(s, V_E, R::Bin(R::I(40), R::V(V_D), ops[k]));
                 R::Set(s, V_R,
                        R::Bin(R::Bin(R::V(V_R), R::I(3), '*'), R::Bin(R::V(V_E), R::V(V_C), '^'), '+'));
             }
             R::Set(s, V_D, R::Bin(R::V(V_A), R::I(0), '/'));
             R::Set(s, V_E, R::Bin(R::V(V_A), R::I(0), '%'));
             R::Set(s, V_C, E().Int(INT64_MIN).Int(-1).Op('/'));
             R::Set(s, V_B, E().Var(V_A).Raw('R', {}).Int(2).Op('-').Raw('R', {}));
         },
         true},
        {"division and remainder by 0, 1 and -1",
         [](ScriptBuilder &s) {
             R::Set(s, V_A, R::I(INT64_MIN));
             R::Set(s, V_B, R::Bin(R::V(V_A), R::I(-1), '/'));
             R::Set(s, V_C, R::Bin(R::V(V_A), R::I(-1), '%'));
             R::Set(s, V_D, R::Bin(R::Bin(R::V(V_A), R::I(7), '+'), R::I(-1), '/'));
             R::Set(s, V_E, R::Bin(R::Bin(R::V(V_A), R::I(0), '/'), R::Bin(R::V(V_D), R::I(0), '%'), '+'));
             R::Set(s, V_R, R::Bin(R::Bin(R::V(V_D), R::I(1), '/'), R::Bin(R::V(V_D), R::I(1), '%'), '-'));
         },
         true},
        {"constants folded and in every width",
         [](ScriptBuilder &s) {
             R::Set(s, V_A, E().Int(100).Int(-7).Op('%').Int(1000000).Op('*').Int(INT64_MAX).Op('+'));
             R::Set(s, V_B, E().Float(-2.75).Var(V_A).Op('-'));
             R::Set(s, V_C, E().Int(5).Raw('i', {}).Int(6).Raw(',', {}).Op('*'));
         },
         true},
        {"assignment operators",
         [](ScriptBuilder &s) {
             R::Set(s, V_A, R::I(100));
             for (uint8_t op = 1; op <= 8; op++)
                 s.Assign(R::V(V_A), op, R::Bin(R::V(V_B), R::I(op + 2), '+'));
             s.Assign(R::V(V_B), 4, R::I(0));
             s.Assign(R::V(V_B), 5, R::Bin(R::V(V_C), R::V(V_C), '-'));
         },
         true},
        {"elements by constant and variable index",
         [](ScriptBuilder &s) {
             R::Set(s, V_A, R::I(4));
             R::Set(s, V_B, R::Bin(Elem(V_ARR, R::I(3)), Elem(V_ARR, R::V(V_A)), '+'));
             R::Set(s, V_C, Elem(V_ARR, R::Bin(R::V(V_A), R::I(2), '*')));
             R::Set(s, V_D, R::Bin(R::V(V_B), Elem(V_ARR, Elem(V_ARR, R::I(9))), '-'));
             R::Set(s, V_E, Elem(V_ARR, R::I(0x100000003)));  // the lower 32 bits index
         },
         true},
        {"system values and the loop counter",
         [](ScriptBuilder &s) {
             R::Set(s, V_A, R::Bin(R::V(13), R::Sys(kLoopCounter, 0), '+'));
             s.Loop(R::I(5));
             R::Set(
                 s, V_B,
                 R::Bin(R::V(V_B), R::Bin(R::Bin(R::Sys(kLoopCounter, 0), R::I(3), '*'), R::I(7), '%'), '+'));
             s.Loop(R::I(3));
             R::Set(s, V_C, R::Bin(R::V(V_C), R::Bin(R::V(kLoopCounter), R::Sys(kLoopCounter, 2), '*'), '+'));
             s.EndLoop();
             R::Set(s, V_D, R::Bin(R::Sys(1, 0), R::Sys(1, 0), '-'));
             s.EndLoop();
             R::Set(s, V_E, R::Sys(kLoopCounter, 0));
         },
         true},
        {"texts appended in place",
         [](ScriptBuilder &s) {
             s.Assign(Elem(V_T, R::I(0)), 0, E().Text(""), ASM_TEXT);
             s.Loop(R::I(30));
             s.Assign(R::V(V_T), 0, E().Var(V_T).Text("ab\\n\x82\xa0").Op('+'), ASM_TEXT);
             s.Assign(R::V(V_T), 1, E().Text("c"), ASM_TEXT);
             s.EndLoop();
             s.Assign(Elem(V_T, R::I(1)), 0, E().Var(V_T).Text("x").Op('+'), ASM_TEXT);
         },
         true},
        {"a text that would pass 4095 bytes stays",
         [](ScriptBuilder &s) {
             s.Loop(R::I(300));
             s.Assign(R::V(V_T), 0, E().Var(V_T).Text("0123456789abcdef").Op('+'), ASM_TEXT);
             s.Assign(R::V(V_T), 1, E().Text("xyz"), ASM_TEXT);
             s.EndLoop();
             R::Set(s, V_A, R::I(1));
         },
         true},
        {"an index outside its variable, by constant",
         [](ScriptBuilder &s) {
             R::Set(s, V_A, R::I(1));
             s.line = 40;
             R::Set(s, V_B, R::Bin(R::V(V_A), Elem(V_ARR, R::I(10)), '+'));
             R::Set(s, V_C, R::I(2));
         },
         true},
        {"an index outside its variable, by variable",
         [](ScriptBuilder &s) {
             R::Set(s, V_A, R::I(-1));
             s.line = 50;
             R::Set(s, V_B, R::Bin(R::I(5), Elem(V_ARR, R::V(V_A)), '*'));
             R::Set(s, V_C, R::I(2));
         },
         true},
        {"a variable whose type changes falls back",
         [](ScriptBuilder &s) {
             R::Set(s, V_A, R::I(3));
             R::Set(s, V_B, R::Bin(R::V(V_A), R::I(2), '*'));
             s.Declare(2, R::V(V_A), E().Float(2.5));
             R::Set(s, V_C, R::Bin(R::V(V_A), R::I(2), '*'));
             s.Declare(3, R::V(V_B), E().Text("t"));
             s.line = 70;
             R::Set(s, V_B, R::I(9));
         },
         true},
        {"doubles read as integers",
         [](ScriptBuilder &s) {
             R::Set(s, V_F, E().Float(-7.75), ASM_DOUBLE);
             R::Set(s, V_A, R::Bin(R::V(V_F), R::I(2), '*'));
             R::Set(s, V_B, R::Bin(R::Sys(54, 1), R::V(V_F), '-'));
         },
         true},
        {"a variable made smaller fails its constant index",
         [](ScriptBuilder &s) {
             R::Set(s, V_A, Elem(V_ARR, R::I(5)));
             s.Declare(1, Elem(V_ARR, R::I(2)), R::I(4));
             s.line = 80;
             R::Set(s, V_B, R::Bin(R::V(V_A), Elem(V_ARR, R::I(5)), '+'));
         },
         true},
        {"an array made smaller by the resize command fails its constant index",
         [](ScriptBuilder &s) {
             s.Loop(R::I(2));
             s.line = 85;
             R::Set(s, V_C, R::Bin(R::V(V_C), Elem(V_ARR, R::I(5)), '+'));
             s.Command(102, {s.Arg(0, R::V(V_ARR)), s.Arg(13, R::I(-7), ASM_INT, 1)});  // 10 - 7
             s.EndLoop();
         },
         true},
        {"an expression longer than the compiled form holds",
         [](ScriptBuilder &s) {
             ExprBuilder e = R::V(V_A);
             for (int i = 0; i < 80; i++)
                 e = R::Bin(e, R::Bin(R::V(V_B), R::I(i), '+'), '+');
             R::Set(s, V_C, e);
             ExprBuilder deep = R::I(1);
             for (int i = 0; i < 40; i++)
                 deep = R::Bin(R::V(V_B), deep, '-');
             R::Set(s, V_D, deep);
         },
         false},
        {"texts and sigils stay on the machine",
         [](ScriptBuilder &s) {
             R::Set(s, V_A, E().Var(V_ARR, '`'));
             R::Set(s, V_B, E().Text("12").Raw('i', {}).Int(1).Op('+'));
             s.line = 90;
             R::Set(s, V_C, E().Var(V_T).Int(1).Op('+'));
         },
         false},
        {"nested loops with breaks and continues",
         [](ScriptBuilder &s) {
             s.Loop(R::I(6));
             R::Set(s, V_A, R::Bin(R::V(V_A), R::Sys(kLoopCounter, 0), '+'));
             s.Loop(R::I(5));
             R::Set(s, V_B,
                    R::Bin(R::V(V_B), R::Bin(R::Bin(R::V(kLoopCounter), R::I(3), '*'), R::I(7), '%'), '+'));
             s.If(R::Bin(R::V(kLoopCounter), R::I(3), '='));
             s.LoopContinue();
             s.EndIf();
             s.Assign(R::V(V_C), 1, R::I(1));
             s.If(R::Bin(R::V(V_B), R::I(40), '>'));
             s.LoopBreak(2);
             s.EndIf();
             s.EndLoop();
             s.If(R::Bin(R::V(V_A), R::I(3), '>'));
             s.LoopBreak();
             s.EndIf();
             s.EndLoop();
             R::Set(s, V_D, R::Sys(kLoopCounter, 0));
             s.Loop(R::I(4));
             s.Loop(R::I(3));
             R::Set(s, V_E, R::Bin(R::V(V_E), R::Bin(R::V(kLoopCounter), R::I(10), '*'), '+'));
             s.EndLoop();
             R::Set(s, V_R, R::Bin(R::V(V_R), R::V(kLoopCounter), '+'));
             s.EndLoop();
         },
         true},
        {"a loop cut by the turn's budget goes on in the next turns",
         [](ScriptBuilder &s) {
             s.Loop(R::I(40));
             R::Set(s, V_A, R::Bin(R::V(V_A), R::V(kLoopCounter), '+'));
             s.Loop(R::I(2));
             s.Assign(R::V(V_B), 1, R::Bin(R::V(kLoopCounter), R::V(V_A), '*'));
             s.EndLoop();
             s.EndLoop();
             R::Set(s, V_C, R::I(1));
         },
         true, 37, 4},
        {"an index outside its variable in a loop",
         [](ScriptBuilder &s) {
             s.Loop(R::I(5));
             s.line = 60;
             R::Set(s, V_A, R::Bin(R::V(V_A), Elem(V_ARR, R::Bin(R::V(kLoopCounter), R::I(3), '*')), '+'));
             s.EndLoop();
         },
         true},
        {"a quit requested in a loop stops the turn at once",
         [](ScriptBuilder &s) {
             s.Loop(R::I(10));
             s.Assign(R::V(V_A), 1, R::I(1));
             s.If(R::Bin(R::V(kLoopCounter), R::I(4), '='));
             s.Command(13);
             s.EndIf();
             s.Assign(R::V(V_B), 1, R::V(kLoopCounter));
             s.EndLoop();
         },
         true},
        {"a pause begun in a loop ends the turn at the next instruction",
         [](ScriptBuilder &s) {
             s.Loop(R::I(6));
             R::Set(s, V_A, R::Bin(R::V(V_A), Elem(kPausingValue, R::V(kLoopCounter)), '+'));
             s.Assign(R::V(V_B), 1, R::V(kLoopCounter));
             s.EndLoop();
         },
         true, 0, 2},
        {"each statement's record, one instruction a turn",
         [](ScriptBuilder &s) {
             R::Set(s, V_A, R::I(7));
             R::Set(s, V_B, Elem(V_ARR, R::I(3)));
             R::Set(s, V_C, R::Bin(R::V(V_A), R::Sys(kLoopCounter, 2), '+'));
             s.Loop(R::I(3));
             R::Set(s, V_D, R::Bin(R::Sys(kLoopCounter, 1), R::V(V_B), '*'));
             s.Assign(R::V(V_E), 1, Elem(V_ARR, R::V(kLoopCounter)));
             s.Assign(R::V(V_R), 3, R::Bin(R::Sys(1, 0), R::I(2), '+'));
             s.Assign(R::V(V_C), 2, R::Bin(R::V(V_C), R::I(1), '-'));
             R::Set(s, V_A, R::Bin(R::I(2), R::Bin(R::V(V_A), R::Bin(R::V(V_B), R::I(3), '%'), '-'), '*'));
             s.EndLoop();
             R::Set(s, V_B, R::Bin(Elem(V_ARR, R::V(V_C)), Elem(V_ARR, R::I(2)), '-'));
             // A system value read whole after an index, and reads after a
             // text: the index and the mode are the target's again.
             R::Set(s, V_D, R::Bin(R::V(13), R::I(1), '+'));
             s.Assign(R::V(V_T), 1, E().Text("x"), ASM_TEXT);
             R::Set(s, V_E, R::Bin(R::V(13), R::V(V_A), '-'));
             s.Assign(R::V(V_T), 1, E().Text("y"), ASM_TEXT);
             R::Set(s, V_E, R::Bin(R::V(V_E), R::I(5), '*'));
             s.Assign(R::V(V_T), 1, E().Text("z"), ASM_TEXT);
             R::Set(s, V_R, R::I(1));
         },
         true, 1, 36},
        {"a tight loop cut by the budget at its end and at its statement",
         [](ScriptBuilder &s) {
             s.Loop(R::I(9));
             R::Set(s, V_A, R::Bin(R::V(V_A), R::V(kLoopCounter), '+'));
             s.EndLoop();
             s.Loop(R::I(4));
             s.EndLoop();
             R::Set(s, V_B, R::V(V_A));
         },
         true, 3, 9},
        {"an endless loop left by a break, then a loop end with no loop open",
         [](ScriptBuilder &s) {
             s.Loop(R::I(-1));
             s.Assign(R::V(V_A), 1, R::V(kLoopCounter));
             s.If(R::Bin(R::V(kLoopCounter), R::I(50), '='));
             s.LoopBreak();
             s.EndIf();
             s.EndLoop();
             R::Set(s, V_B, R::V(kLoopCounter));
             s.line = 95;
             s.Emit(58);
             R::Set(s, V_C, R::I(1));
         },
         true},
        {"a subroutine with a loop of its own called in a loop",
         [](ScriptBuilder &s) {
             s.Goto("MAIN");
             s.Label("SUB");
             s.Loop(R::I(3));
             s.Assign(R::V(V_A), 1, R::Bin(R::V(kLoopCounter), R::I(10), '*'));
             s.EndLoop();
             s.Return();
             s.Label("MAIN");
             s.Loop(R::I(4));
             s.Call("SUB");
             s.Assign(R::V(V_B), 1, R::V(kLoopCounter));
             s.EndLoop();
         },
         true},
        {"the debug mode's step runs the compiled handlers",
         [](ScriptBuilder &s) {
             s.Loop(R::I(5));
             R::Set(s, V_A,
                    R::Bin(R::V(V_A), R::Bin(R::Bin(R::V(kLoopCounter), R::I(3), '*'), R::I(7), '%'), '+'));
             s.Assign(R::V(V_B), 1, Elem(V_ARR, R::V(kLoopCounter)));
             s.Assign(R::V(V_T), 1, E().Text("d"), ASM_TEXT);
             s.EndLoop();
             s.line = 97;
             R::Set(s, V_C, Elem(V_ARR, R::Bin(R::V(V_A), R::I(100), '+')));
         },
         true, 0, 1, true},
        {"calls into another script inside a loop",
         [](ScriptBuilder &s) {
             s.Loop(R::I(4));
             s.Assign(R::V(V_A), 1, R::V(kLoopCounter));
             s.Call("OTHER");
             s.Assign(R::V(V_B), 1, R::Bin(R::V(V_A), R::V(kLoopCounter), '*'));
             s.EndLoop();
         },
         true, 0, 1, false,
         [](ScriptBuilder &s) {
             s.Label("OTHER");
             s.Loop(R::I(2));
             s.Assign(R::V(V_C), 1, R::Bin(R::V(kLoopCounter), R::I(10), '*'));
             s.EndLoop();
             s.Return();
         }},
        {"conditions of every shape, one whose variable changes type",
         [](ScriptBuilder &s) {
             s.Loop(R::I(9));
             R::Set(s, V_A, R::Bin(R::V(kLoopCounter), R::I(1), '-'));
             s.If(R::Bin(R::Bin(R::V(V_A), R::I(3), '%'), R::I(0), '='));
             s.Assign(R::V(V_B), 1, R::I(1));
             s.ElseIf(R::Bin(R::Sys(kLoopCounter, 0), R::V(V_C), '>'));
             s.Assign(R::V(V_C), 1, R::I(2));
             s.ElseIf(R::I(0));
             R::Set(s, V_D, R::I(99));
             s.ElseIf(Elem(V_ARR, R::I(4)));
             s.Assign(R::V(V_D), 1, R::V(V_A));
             s.Else();
             s.Assign(R::V(V_D), 2, R::I(1));
             s.EndIf();
             s.If(R::V(V_E));
             s.Assign(R::V(V_R), 1, R::I(1));
             s.EndIf();
             s.If(R::Bin(R::V(V_A), R::I(5), '='));
             s.Declare(2, R::V(V_E), E().Float(1.5));
             s.EndIf();
             s.If(R::Bin(R::V(V_A), R::I(6), '='));
             s.Declare(1, Elem(V_ARR, R::I(3)), R::I(4));  // element 4 is gone
             s.EndIf();
             s.EndLoop();
         },
         true},
        {"an index outside its variable in a condition, by variable",
         [](ScriptBuilder &s) {
             R::Set(s, V_A, R::I(12));
             s.line = 110;
             s.If(Elem(V_ARR, R::V(V_A)));
             R::Set(s, V_B, R::I(1));
             s.EndIf();
         },
         true},
        {"an index outside its variable in a condition, by constant",
         [](ScriptBuilder &s) {
             R::Set(s, V_A, R::I(12));
             s.line = 111;
             s.If(R::Bin(R::V(V_A), Elem(V_ARR, R::I(10)), '+'));
             R::Set(s, V_C, R::I(1));
             s.EndIf();
         },
         true},
        {"calls with values and returns, one value whose variable changes type",
         [](ScriptBuilder &s) {
             s.Goto("MAIN");
             s.Label("SUB");
             s.Assign(R::V(V_T), 1, Elem(55, R::I(1)), ASM_TEXT);
             s.Return({IntValue(R::Bin(R::Bin(R::Sys(53, 1), R::Sys(53, 2), '+'), R::I(7), '%')),
                       IntValue(R::Bin(R::Sys(53, 3), R::I(2), '*')), TextValue("r")});
             s.Label("MAIN");
             s.Loop(R::I(6));
             s.Call("SUB",
                    {IntValue(R::V(kLoopCounter)), IntValue(R::V(V_A)), IntValue(R::I(-3)), TextValue("p")});
             R::Set(s, V_A, R::Bin(R::V(V_A), R::Sys(60, 1), '+'));
             s.Assign(R::V(V_B), 1, R::Sys(60, 2));
             s.Assign(R::V(V_C), 1, R::Sys(57, 3));
             s.EndLoop();
             s.Declare(2, R::V(V_A), E().Float(2.5));
             s.Call("SUB", {IntValue(R::V(V_A)), IntValue(R::Bin(R::V(V_A), R::I(2), '*'))});
             R::Set(s, V_D, R::Sys(60, 1));
             R::Set(s, V_E, R::Sys(60, 3));
         },
         true},
        {"an error inside a call is reported at its line",
         [](ScriptBuilder &s) {
             s.Goto("MAIN");
             s.Label("SUB");
             s.line = 120;
             R::Set(s, V_C, Elem(V_ARR, R::Sys(53, 1)));
             s.line = 121;
             s.Return({IntValue(Elem(V_ARR, R::Sys(53, 1))), IntValue(R::Sys(53, 2))});
             s.Label("MAIN");
             s.line = 130;
             s.Call("SUB", {IntValue(R::I(10)), IntValue(R::V(V_B))});
             R::Set(s, V_D, R::Sys(60, 2));
         },
         true},
        {"loop counts from constants, variables and values",
         [](ScriptBuilder &s) {
             R::Set(s, V_A, R::I(3));
             s.Loop(R::V(V_A));
             s.Assign(R::V(V_B), 1, R::I(1));
             s.Assign(R::V(V_A), 1, R::I(1));  // the count was read once
             s.EndLoop();
             s.Loop(R::Bin(R::V(V_A), R::I(4), '-'));
             s.Loop(R::Sys(kLoopCounter, 0));
             s.Assign(R::V(V_C), 1, R::V(kLoopCounter));
             s.EndLoop();
             s.EndLoop();
             s.Loop(R::I(0));
             s.Assign(R::V(V_D), 1, R::I(1));
             s.EndLoop();
         },
         true},
        {"commands with constant texts and lone variables",
         [](ScriptBuilder &s) {
             s.Label("THERE");
             s.Command(52,
                       {s.Arg(0, E().Text("THERE"), ASM_TEXT), s.Arg(1, E().Ref(V_A)), s.Arg(2, R::I(1))});
             s.Command(52,
                       {s.Arg(0, E().Text("NOWHERE"), ASM_TEXT), s.Arg(1, E().Ref(V_B)), s.Arg(2, R::I(1))});
             R::Set(s, V_C, R::I(-5));
             s.Command(60, {s.Arg(0, E().Ref(V_D)), s.Arg(15, R::I(1)), s.Arg(1, R::V(V_C))});
             s.Command(104, {s.Arg(0, R::I(0)), s.Arg(1, R::V(V_E))});
             R::Set(s, V_R, R::Bin(R::V(V_A), R::V(V_D), '+'));
         },
         true},
        {"calls, conditions and counts, one instruction a turn",
         [](ScriptBuilder &s) {
             s.Goto("MAIN");
             s.Label("SUB");
             s.If(R::Bin(R::Sys(53, 1), R::I(2), '>'));
             s.Return({IntValue(R::Bin(R::Sys(53, 1), R::Sys(53, 2), '*'))});
             s.EndIf();
             s.Return({IntValue(R::I(7))});
             s.Label("MAIN");
             s.Loop(R::Bin(R::V(V_E), R::I(4), '+'));
             s.Call("SUB", {IntValue(R::V(kLoopCounter)), IntValue(Elem(V_ARR, R::I(9))), TextValue("q")});
             s.Assign(R::V(V_A), 1, R::Sys(60, 1));
             s.If(R::Bin(R::V(V_A), R::I(100), '>'));
             R::Set(s, V_B, Elem(V_ARR, R::I(2)));
             s.ElseIf(R::V(V_A));
             s.Assign(R::V(V_C), 1, R::I(1));
             s.EndIf();
             s.EndLoop();
         },
         true, 1, 80},
        {"element assignments of every operator, by constant and variable index",
         [](ScriptBuilder &s) {
             R::Set(s, V_A, R::I(2));
             R::Set(s, V_B, R::I(5));
             for (uint8_t op = 0; op <= 8; op++) {
                 s.Assign(Elem(V_ARR, R::V(V_A)), op, R::Bin(R::V(V_B), R::I(op + 3), '+'));
                 s.Assign(Elem(V_ARR, R::I(op)), op, Elem(V_ARR, R::Bin(R::V(V_A), R::I(1), '+')));
                 s.Assign(Elem(V_ARR, R::Bin(R::V(V_A), R::I(op), '+')), op, R::V(V_A));
             }
             s.Assign(Elem(V_ARR, R::I(9)), 4, R::I(0));  // divided by 0: kept
             s.Assign(Elem(V_ARR, R::I(8)), 0, E().Float(-2.5), ASM_DOUBLE);
             s.Assign(Elem(V_ARR, Elem(V_ARR, R::I(1))), 1, R::Sys(kLoopCounter, 0));
             R::Set(s, V_C, R::I(1));
         },
         true, 1, 40},
        {"an element assignment's target index outside its variable",
         [](ScriptBuilder &s) {
             R::Set(s, V_A, R::I(10));
             s.Assign(Elem(V_ARR, R::I(1)), 0, R::I(3));
             s.line = 140;
             s.Assign(Elem(V_ARR, R::V(V_A)), 1, R::I(3));
             R::Set(s, V_B, R::I(1));
         },
         true},
        {"an element assignment's value index outside its variable",
         [](ScriptBuilder &s) {
             R::Set(s, V_A, R::I(-1));
             s.line = 141;
             s.Assign(Elem(V_ARR, R::I(2)), 0, R::Bin(R::I(1), Elem(V_ARR, R::V(V_A)), '+'));
             R::Set(s, V_B, R::I(1));
         },
         true},
        {"an element assignment's array resized, then made double",
         [](ScriptBuilder &s) {
             s.Loop(R::I(4));
             s.line = 150 + s.Pc();
             s.Assign(Elem(V_ARR, R::Bin(R::V(kLoopCounter), R::I(4), '+')), 1, R::V(kLoopCounter));
             s.Assign(Elem(V_ARR, R::I(1)), 2, R::I(1));
             s.If(R::Bin(R::V(kLoopCounter), R::I(2), '='));
             s.Declare(1, Elem(V_ARR, R::I(8)), R::I(7));
             s.EndIf();
             s.EndLoop();
             s.Declare(2, Elem(V_ARR, R::I(10)), E().Float(1.5));
             s.Assign(Elem(V_ARR, R::I(3)), 1, R::I(2));
             R::Set(s, V_A, R::Bin(Elem(V_ARR, R::I(3)), R::I(2), '*'));
         },
         true},
        {"an element assignment whose array grows past its size",
         [](ScriptBuilder &s) {
             s.Loop(R::I(3));
             s.line = 160;
             s.Assign(Elem(V_ARR, R::I(11)), 1, R::V(kLoopCounter));
             s.If(R::Bin(R::V(kLoopCounter), R::I(1), '='));
             s.Declare(1, Elem(V_ARR, R::I(12)), R::I(5));
             s.EndIf();
             s.EndLoop();
             R::Set(s, V_A, Elem(V_ARR, R::I(11)));
         },
         true},
        {"an array walk with branches, one instruction a turn",
         [](ScriptBuilder &s) {
             s.Loop(R::I(10));
             R::Set(s, V_A, R::Bin(R::V(kLoopCounter), R::I(1), '-'));
             R::Set(s, V_B, Elem(V_ARR, R::V(V_A)));
             s.If(R::Bin(R::Bin(R::V(V_B), R::I(3), '%'), R::I(0), '='));
             s.Assign(Elem(V_ARR, R::V(V_A)), 0, R::Bin(R::V(V_B), R::I(1), '+'));
             s.ElseIf(R::Bin(R::Bin(R::V(V_B), R::I(3), '%'), R::I(1), '='));
             s.Assign(R::V(V_C), 1, R::V(V_B));
             s.Assign(Elem(V_ARR, R::V(V_A)), 1, R::I(1));
             s.Else();
             s.Assign(Elem(V_ARR, R::V(V_A)), 0, R::Bin(Elem(V_ARR, R::V(V_A)), R::I(2), '-'));
             s.EndIf();
             s.EndLoop();
         },
         true, 1, 90},
        {"compiled calls: fewer values than the frame holds, a label alone, a return ending them",
         [](ScriptBuilder &s) {
             s.Goto("MAIN");
             s.Label("SUB");
             s.If(R::Bin(R::Sys(53, 1), R::I(2), '>'));
             s.Return({IntValue(R::Bin(R::Sys(53, 1), R::Sys(53, 3), '*')), IntValue(R::V(V_B))});
             s.EndIf();
             s.Return({IntValue(R::I(7))});
             s.Label("BARE");
             s.Assign(R::V(V_C), 1, R::Bin(R::Sys(53, 1), R::Sys(53, 3), '+'));
             s.Return();
             s.Label("MAIN");
             s.Loop(R::I(4));
             s.Call("SUB", {IntValue(R::V(kLoopCounter)), IntValue(Elem(V_ARR, R::I(9)))});
             s.Assign(R::V(V_A), 1, R::Sys(60, 1));
             // Values 1 and 3 of a frame of four: 2 and 4 are not given.
             s.Emit(43,
                    {s.Arg(0, E().Text("SUB"), ASM_TEXT), s.Arg(3, R::V(V_A)),
                     s.Arg(1, R::Bin(R::V(kLoopCounter), R::I(2), '+'))},
                    4 << 3);
             s.Assign(R::V(V_D), 1, R::Bin(R::Sys(60, 1), R::Sys(60, 2), '+'));
             s.Call("BARE");
             s.EndLoop();
             s.line = 170;
             s.Return({IntValue(R::I(1))});  // no call open: the system task reports
         },
         true, 1, 70},
        {"references as arguments, one instruction a turn",
         [](ScriptBuilder &s) {
             s.Loop(R::I(3));
             s.Command(60,
                       {s.Arg(0, E().Ref(V_R)), s.Arg(20, R::I(1)), s.Arg(1, R::I(1)), s.Arg(2, R::I(100))});
             s.Command(60,
                       {s.Arg(0, E().Raw('v', {(uint8_t)'`', (uint8_t)(V_D & 0xFF), (uint8_t)(V_D >> 8)})),
                        s.Arg(15, R::I(1)), s.Arg(1, R::V(kLoopCounter))});
             s.Assign(R::V(V_E), 1, Elem(V_ARR, R::I(3)));
             s.If(E().Raw('v', {(uint8_t)'#', (uint8_t)(V_A & 0xFF), (uint8_t)(V_A >> 8)}));
             s.Assign(R::V(V_B), 1, R::I(1));
             s.EndIf();
             s.Command(52,
                       {s.Arg(0, E().Text("NOWHERE"), ASM_TEXT), s.Arg(1, E().Ref(V_C)), s.Arg(2, R::I(1))});
             s.EndLoop();
         },
         true, 1, 40},
        {"a call to a frame of values given its label alone, then to a label that is missing",
         [](ScriptBuilder &s) {
             s.Goto("MAIN");
             s.Label("SUB");
             s.Assign(R::V(V_A), 1, R::Bin(R::Sys(53, 1), R::Sys(53, 2), '+'));
             s.Return();
             s.Label("MAIN");
             s.Call("SUB", {IntValue(R::I(4)), IntValue(R::I(5))});
             s.Emit(43, {s.Arg(0, E().Text("SUB"), ASM_TEXT)}, 2 << 3);  // the values of the call before
             s.line = 175;
             s.Call("NOWHERE", {IntValue(R::I(6))});
         },
         true},
        {"compiled calls into another script and back, one instruction a turn",
         [](ScriptBuilder &s) {
             s.Loop(R::I(3));
             s.Call("OTHER", {IntValue(R::V(kLoopCounter)), IntValue(R::V(V_A))});
             s.Assign(R::V(V_A), 1, R::Sys(60, 1));
             s.EndLoop();
         },
         true, 1, 60, false,
         [](ScriptBuilder &s) {
             s.Label("OTHER");
             s.Loop(R::Sys(53, 1));
             s.Assign(R::V(V_C), 1, R::Sys(53, 2));
             s.EndLoop();
             s.Return({IntValue(R::Bin(R::Sys(53, 1), R::Sys(53, 2), '*'))});
         }},
        {"compiled calls whose values' variables change type and size",
         [](ScriptBuilder &s) {
             s.Goto("MAIN");
             s.Label("SUB");
             s.Return({IntValue(R::Bin(R::Sys(53, 1), R::Sys(53, 2), '+'))});
             s.Label("MAIN");
             s.Loop(R::I(5));
             s.line = 180;
             s.Call("SUB", {IntValue(R::V(V_E)), IntValue(Elem(V_ARR, R::I(8)))});
             s.Assign(R::V(V_A), 1, R::Sys(60, 1));
             s.If(R::Bin(R::V(kLoopCounter), R::I(2), '='));
             s.Declare(2, R::V(V_E), E().Float(2.75));
             s.EndIf();
             s.If(R::Bin(R::V(kLoopCounter), R::I(3), '='));
             s.Declare(1, Elem(V_ARR, R::I(5)), R::I(4));  // element 8 is gone
             s.EndIf();
             s.EndLoop();
         },
         true},
        {"a compiled call past the call stack's depth",
         [](ScriptBuilder &s) {
             s.Goto("MAIN");
             s.Label("DEEP");
             s.Assign(R::V(V_A), 1, R::I(1));
             s.line = 190;
             s.Call("DEEP", {IntValue(R::Bin(R::Sys(53, 1), R::I(1), '+'))});
             s.Label("MAIN");
             s.Call("DEEP", {IntValue(R::I(5))});
         },
         true},
        {"errors inside compiled calls: a value's index, the callee's",
         [](ScriptBuilder &s) {
             s.Goto("MAIN");
             s.Label("SUB");
             s.line = 191;
             s.Return({IntValue(Elem(V_ARR, R::Sys(53, 1)))});
             s.Label("MAIN");
             s.Loop(R::I(12));
             s.line = 192;
             s.Call("SUB", {IntValue(R::V(kLoopCounter))});
             s.Assign(R::V(V_A), 1, R::Sys(60, 1));
             s.If(R::Bin(R::V(kLoopCounter), R::I(11), '='));
             s.line = 193;
             s.Call("SUB", {IntValue(Elem(V_ARR, R::Bin(R::V(kLoopCounter), R::I(9), '+')))});
             s.EndIf();
             s.EndLoop();
         },
         true, 0, 3},
        {"commands decoded once at load, one instruction a turn",
         [](ScriptBuilder &s) {
             s.Loop(R::I(4));
             // Random draws between constants, with one bound, and with a
             // variable bound (no range kept for it).
             s.Command(60,
                       {s.Arg(0, E().Ref(V_R)), s.Arg(20, R::I(1)), s.Arg(1, R::I(1)), s.Arg(2, R::I(100))});
             s.Command(60, {s.Arg(0, E().Ref(V_A)), s.Arg(20, R::I(1)), s.Arg(2, R::I(6))});
             s.Command(60,
                       {s.Arg(0, E().Ref(V_B)), s.Arg(20, R::I(1)), s.Arg(1, R::V(V_C)), s.Arg(2, R::I(9))});
             // Operands read whole: the loop counter, a variable.
             s.Command(60, {s.Arg(0, E().Ref(V_D)), s.Arg(15, R::I(1)), s.Arg(1, R::V(kLoopCounter))});
             s.Command(60, {s.Arg(0, E().Ref(V_E)), s.Arg(15, R::I(1)), s.Arg(1, R::V(V_A))});
             s.Command(60, {s.Arg(1, R::V(V_B)), s.Arg(15, R::I(1)), s.Arg(0, E().Ref(V_C))});
             // Constant texts first and last, a value the machine computes.
             s.Command(52,
                       {s.Arg(0, E().Text("NOWHERE"), ASM_TEXT), s.Arg(1, E().Ref(V_C)), s.Arg(2, R::I(1))});
             s.Command(52,
                       {s.Arg(1, E().Ref(V_C)), s.Arg(2, R::Bin(R::V(V_A), R::I(1), '+')),
                        s.Arg(0, E().Text("NOWHERE"), ASM_TEXT)});
             s.Command(52,
                       {s.Arg(2, Elem(V_ARR, R::I(2))), s.Arg(1, E().Ref(V_D)),
                        s.Arg(0, E().Text("THERE"), ASM_TEXT)});
             s.Label("THERE");
             // The variable read changes type, the array its size (element
             // 2 kept, then gone) under a kept image.
             s.If(R::Bin(R::V(kLoopCounter), R::I(2), '='));
             s.Declare(2, R::V(V_C), E().Float(1.5));
             s.Declare(1, Elem(V_ARR, R::I(3)), R::I(4));
             s.EndIf();
             s.If(R::Bin(R::V(kLoopCounter), R::I(3), '='));
             s.Declare(1, Elem(V_ARR, R::I(2)), R::I(4));
             s.EndIf();
             s.EndLoop();
         },
         true, 1, 60, false, nullptr, nullptr, true},
        {"a rule that fails inside a command decoded once, one instruction a turn",
         [](ScriptBuilder &s) { s.Call("OTHER"); }, true, 1, 8, false,
         // Loaded on the call, after the rows changed: the constants that
         // pass are known at load, the one that fails is not.
         [](ScriptBuilder &s) {
             s.Label("OTHER");
             s.Command(94, {s.Arg(5, E().Ref(V_B)), s.Arg(0, R::I(1)), s.Arg(2, R::I(9))});
             s.Command(94, {s.Arg(5, E().Ref(V_C)), s.Arg(0, R::I(1)), s.Arg(1, R::I(2)), s.Arg(2, R::I(9))});
         },
         [] {
             ((uint8_t *)gCommandInfo.argRules[94])[1] = 3;  // ids 0 and 1 accept 0..1
             ((uint8_t *)gCommandInfo.argRules[94])[0] = 3;
         },
         true},
    };
    // Element assignments by two and three indices, every operator: the
    // array made [2][5], then [2][2][2] and [5][2] under the statements.
    cases.push_back({"element assignments by several indices, every operator, shapes changing",
                     [](ScriptBuilder &s) {
                         s.Declare(1, Elem(V_ARR, {R::I(2), R::I(5)}), R::I(3));
                         R::Set(s, V_A, R::I(1));
                         R::Set(s, V_B, R::I(4));
                         s.Loop(R::I(3));
                         for (uint8_t op = 0; op <= 8; op++) {
                             s.Assign(Elem(V_ARR, {R::V(V_A), R::Bin(R::V(V_B), R::I(op % 5), '-')}), op,
                                      R::Bin(R::V(V_B), R::I(op + 3), '+'));
                             s.Assign(Elem(V_ARR, {R::I(op % 2), R::I(op % 5)}), op,
                                      R::Bin(Elem(V_ARR, R::V(V_B)), R::V(kLoopCounter), '*'));
                         }
                         s.If(R::Bin(R::V(kLoopCounter), R::I(2), '='));
                         s.Declare(1, Elem(V_ARR, {R::I(2), R::I(2), R::I(2)}), R::I(1));
                         s.EndIf();
                         s.Assign(Elem(V_ARR, {R::I(1), R::V(V_A), R::V(kLoopCounter)}), 1, R::I(5));
                         s.EndLoop();
                         s.Declare(1, Elem(V_ARR, {R::I(5), R::I(2)}), R::I(2));
                         s.Assign(Elem(V_ARR, {R::V(V_B), R::V(V_A)}), 3, R::I(-3));
                         s.Declare(2, Elem(V_ARR, {R::I(5), R::I(2)}), E().Float(0.5));
                         s.Assign(Elem(V_ARR, {R::V(V_B), R::V(V_A)}), 1, R::I(2));
                         R::Set(s, V_C, Elem(V_ARR, R::I(9)));
                     },
                     true, 0, 1});
    // An index outside its variable, each in a case of its own (a fatal
    // report ends the run): in the target by its first, second or third
    // index, negative, past 32 bits or read in an index, or in the value;
    // after a compiled statement, for the run of them.
    const std::vector<std::function<void(ScriptBuilder &)>> outside = {
        [](ScriptBuilder &s) {
            s.Assign(Elem(V_ARR, {R::V(V_A), R::I(1)}), 0, R::I(1));
        },
        [](ScriptBuilder &s) {
            s.Assign(Elem(V_ARR, {R::I(1), R::Bin(R::V(V_A), R::I(3), '+')}), 1, R::I(1));
        },
        [](ScriptBuilder &s) {
            s.Assign(Elem(V_ARR, {R::V(V_B), R::I(0)}), 0, R::I(1));
        },
        [](ScriptBuilder &s) {
            s.Assign(Elem(V_ARR, {R::I(0x100000000), R::I(0x100000005)}), 2, R::V(V_A));
        },
        [](ScriptBuilder &s) {
            s.Assign(Elem(V_ARR, {R::I(1), Elem(V_ARR, R::V(V_B))}), 0, R::I(1));
        },
        [](ScriptBuilder &s) {
            s.Assign(Elem(V_ARR, R::I(3)), 0, R::Bin(Elem(V_ARR, R::I(12)), R::I(1), '+'));
        },
        [](ScriptBuilder &s) {
            s.Assign(Elem(V_ARR, {R::I(1), R::I(1)}), 1, Elem(V_ARR, R::V(V_A)));
        },
        [](ScriptBuilder &s) {
            s.Assign(Elem(V_ARR, {R::I(1), R::I(2), R::I(0)}), 0, R::I(1));
        },
        [](ScriptBuilder &s) {
            s.Declare(1, Elem(V_ARR, {R::I(2), R::I(2), R::I(2)}), R::I(1));
            s.Assign(Elem(V_ARR, {R::I(1), R::I(1), R::V(V_A)}), 0, R::I(1));
        },
    };
    for (const auto &statement : outside) {
        cases.push_back({"an element assignment's index outside its dimensions",
                         [statement](ScriptBuilder &s) {
                             s.Declare(1, Elem(V_ARR, {R::I(2), R::I(5)}), R::I(3));
                             R::Set(s, V_A, R::I(2));
                             R::Set(s, V_B, R::I(-1));
                             s.line = 200;
                             statement(s);
                         },
                         true});
    }
    // The block commands: conditions that are constants, compiled values,
    // references and values left to the machine; blocks inside blocks; else;
    // a block left by a loop's break and by a block's break. One instruction
    // a turn, and all in one turn (the run of compiled statements meeting
    // every form).
    for (uint64_t budget : {1, 0}) {
        cases.push_back({"conditions of every form, blocks inside blocks",
                         [](ScriptBuilder &s) {
                             // Blocks outside the loop: their frames saved no loop.
                             s.If(R::Bin(R::V(V_A), R::I(0), '='));
                             s.If(R::I(1));
                             s.EndIf();
                             s.EndIf();
                             s.If(R::Bin(R::V(V_A), R::I(0), '='));
                             s.EndIf();
                             s.Loop(R::I(6));
                             s.If(R::Bin(R::V(kLoopCounter), R::I(4), '='));
                             s.If(R::I(1));
                             s.BlockBreak(2);
                             s.EndIf();
                             s.Assign(R::V(V_D), 1, R::I(1000));
                             s.EndIf();
                             s.If(R::I(0));
                             s.Assign(R::V(V_A), 1, R::I(100));
                             s.ElseIf(R::I(1));
                             s.Assign(R::V(V_A), 1, R::I(1));
                             s.EndIf();
                             s.If(R::Bin(R::V(kLoopCounter), R::I(2), '%'));
                             s.If(R::Bin(R::V(kLoopCounter), R::I(3), '>'));
                             s.Assign(R::V(V_B), 1, R::V(kLoopCounter));
                             s.Else();
                             s.Assign(R::V(V_B), 1, R::I(10));
                             s.EndIf();
                             s.ElseIf(E().Text("1").Raw('i', {}));
                             s.Assign(R::V(V_C), 1, R::I(1));
                             s.If(E().Ref(V_A));
                             s.Assign(R::V(V_C), 1, R::I(2));
                             s.EndIf();
                             s.Else();
                             s.Assign(R::V(V_C), 1, R::I(1000));
                             s.EndIf();
                             s.If(R::Bin(R::V(kLoopCounter), R::I(5), '='));
                             s.LoopBreak();
                             s.EndIf();
                             s.If(R::Bin(R::V(kLoopCounter), R::I(4), '='));
                             s.If(R::I(1));
                             s.BlockBreak(2);
                             s.EndIf();
                             s.Assign(R::V(V_D), 1, R::I(1000));
                             s.EndIf();
                             s.Assign(R::V(V_D), 1, R::I(1));
                             s.EndLoop();
                             s.Assign(R::V(V_E), 1, R::I(1));
                         },
                         true, budget, budget ? 200 : 1});
    }
    // Blocks past the stack's depth, a skip, an else, an end and a branch
    // with no block open: the handlers' reports, each in a case of its own.
    // Last, a block whose frames are not there yet when the run of compiled
    // statements meets it (a subroutine called again from inside a block),
    // which it leaves to the handler.
    const std::vector<std::function<void(ScriptBuilder &)>> flows = {
        [](ScriptBuilder &s) { s.Emit(45); },
        [](ScriptBuilder &s) { s.Emit(11); },
        [](ScriptBuilder &s) { s.Emit(48); },
        [](ScriptBuilder &s) {
            s.Emit(11, {s.Arg(0, R::I(0)), s.Arg(1, R::I(0))});
        },
        [](ScriptBuilder &s) {
            for (int k = 0; k < 64; k++)
                s.If(R::Bin(R::V(V_C), R::I(-k), '>'));
            s.Assign(R::V(V_B), 1, R::I(1));
            for (int k = 0; k < 64; k++)
                s.EndIf();
        },
        [](ScriptBuilder &s) {
            s.Goto("MAIN");
            s.Label("SUB");
            R::Set(s, V_C, R::Bin(R::V(V_C), R::I(1), '+'));
            s.If(R::Bin(R::V(V_C), R::I(0), '>'));
            s.Assign(R::V(V_D), 1, R::V(V_C));
            s.EndIf();
            s.Return();
            s.Label("MAIN");
            s.Call("SUB");
            s.If(R::Bin(R::V(V_C), R::I(0), '>'));
            s.Call("SUB");
            s.EndIf();
        },
    };
    for (const auto &statement : flows) {
        cases.push_back({"flow commands with no block open, and blocks too deep",
                         [statement](ScriptBuilder &s) {
                             // The turn's first instruction takes the
                             // general step; the run of compiled statements
                             // begins at the second.
                             R::Set(s, V_C, R::I(4));
                             R::Set(s, V_C, R::I(5));
                             s.line = 210;
                             statement(s);
                             R::Set(s, V_E, R::I(1));
                         },
                         true});
    }
    // A loop of calls cut by budgets that end turns at every instruction of
    // the call, the callee's call, both returns and the loop.
    // A turn of an iteration and one instruction more ends after the call
    // whose record takes its earlier place among the pending ones.
    for (uint64_t budget : {1, 2, 3, 5, 7, 8, 15}) {
        cases.push_back({"a loop of compiled calls cut by a budget", [](ScriptBuilder &s) { CallLoop(s, 6); },
                         true, budget, 60});
    }
    // The records that compiled calls and returns leave pending inside a
    // turn: read by a command that decodes nothing, after a call, after a
    // return, in the callee and in the caller, then written over by a
    // decoded command; in one turn and cut by budgets.
    for (uint64_t budget : {0, 1, 2, 3, 5}) {
        cases.push_back(
            {"compiled calls and returns read by a command that decodes nothing",
             [](ScriptBuilder &s) {
                 s.Goto("MAIN");
                 s.Label("SUB");
                 s.Command(kRecordReaderSlot);
                 s.Return({IntValue(R::Bin(R::Sys(53, 1), R::Sys(53, 3), '+')), IntValue(R::Sys(53, 2))});
                 s.Label("TWICE");
                 s.Return({IntValue(R::Bin(R::Sys(53, 1), R::I(2), '*'))});
                 s.Label("MAIN");
                 s.Loop(R::I(5));
                 s.Call("SUB",
                        {IntValue(R::V(kLoopCounter)), IntValue(R::V(V_A)),
                         IntValue(R::Bin(R::V(V_B), R::I(3), '-'))});
                 s.Command(kRecordReaderSlot);
                 s.Assign(R::V(V_A), 1, R::Sys(60, 1));
                 s.Call("TWICE", {IntValue(R::V(V_A))});
                 // A value the compiler leaves to the machine:
                 // this call's record is written at once.
                 s.Call("SUB", {IntValue(E().Text("12").Raw('i', {})), IntValue(R::V(V_B))});
                 s.Call("SUB", {IntValue(R::I(4)), IntValue(R::Sys(60, 1))});
                 R::Set(s, V_B, R::Sys(60, 2));
                 s.Command(kRecordReaderSlot);
                 s.Command(60, {s.Arg(0, E().Ref(V_R)), s.Arg(15, R::I(1)), s.Arg(1, R::V(V_B))});
                 s.Command(kRecordReaderSlot);
                 s.EndLoop();
             },
             true, budget, budget ? 80 : 1, false, nullptr,
             // The texts' buffers made again, on the first call.
             [] { FreeArgDecoder(); }});
    }
    // More records left pending in a turn than the decoder keeps: calls to
    // five labels (each call's label text stays in the record under the
    // return's value), with values and without.
    for (uint64_t budget : {0, 4, 9}) {
        cases.push_back(
            {"more compiled calls in a row than the pending records kept",
             [](ScriptBuilder &s) {
                 s.Goto("MAIN");
                 for (int k = 1; k <= 5; k++) {
                     s.Label("SUB" + std::to_string(k));
                     s.Return({IntValue(R::Bin(R::Sys(53, 1), R::I(k), '+'))});
                 }
                 s.Label("MAIN");
                 s.Loop(R::I(3));
                 s.Call("SUB1", {IntValue(R::V(kLoopCounter))});
                 s.Call("SUB2", {IntValue(R::Sys(60, 1)), IntValue(R::V(V_A)), IntValue(R::I(8))});
                 s.Call("SUB3", {IntValue(R::Sys(60, 1)), IntValue(R::I(9))});
                 s.Call("SUB4", {IntValue(R::Sys(60, 1))});
                 s.Call("SUB5", {IntValue(R::Bin(R::Sys(60, 1), R::V(V_A), '+'))});
                 s.Assign(R::V(V_A), 1, R::Sys(60, 1));
                 s.EndLoop();
             },
             true, budget, budget ? 40 : 1});
    }
    // A reader registered while a loop of compiled calls runs: the call's
    // read of the loop counter is left to the machine from then on, after
    // its first value (read by a reader that counts) was worked out; then
    // the loop counter's own reader back.
    for (uint64_t budget : {0, 2}) {
        cases.push_back(
            {"a loop counter reader registered during a loop of compiled calls",
             [](ScriptBuilder &s) {
                 s.Goto("MAIN");
                 s.Label("SUB");
                 s.Return({IntValue(R::Bin(R::Bin(R::Sys(53, 1), R::Sys(53, 2), '*'), R::Sys(53, 3), '+'))});
                 s.Label("MAIN");
                 s.Loop(R::I(7));
                 s.Call("SUB",
                        {IntValue(R::Sys(kChangingValue, 0)), IntValue(R::V(kLoopCounter)),
                         IntValue(R::V(V_A))});
                 s.Assign(R::V(V_A), 1, R::Sys(60, 1));
                 s.If(R::Bin(R::V(kLoopCounter), R::I(3), '='));
                 R::Set(s, V_B, R::Sys(kChangingValue, 1));
                 s.EndIf();
                 s.If(R::Bin(R::V(kLoopCounter), R::I(105), '='));
                 R::Set(s, V_C, R::Sys(kChangingValue, 2));
                 s.EndIf();
                 s.EndLoop();
             },
             true, budget, budget ? 60 : 1});
    }
    // Rules changed while a loop runs: a call's value and a command whose
    // record the decoder keeps (a random draw between constants, run again
    // with nothing decoded between) fail them from then on.
    cases.push_back({"a rule changed during a loop fails a call's value",
                     [](ScriptBuilder &s) {
                         s.Goto("MAIN");
                         s.Label("SUB");
                         s.Return({IntValue(R::Sys(53, 2))});
                         s.Label("MAIN");
                         s.Loop(R::I(5));
                         s.line = 220;
                         s.Call("SUB", {IntValue(R::I(4)), IntValue(R::V(kLoopCounter))});
                         s.Assign(R::V(V_A), 1, R::Sys(60, 1));
                         s.If(R::Bin(R::V(kLoopCounter), R::I(1), '='));
                         R::Set(s, V_B, R::Sys(kChangingValue, 4));
                         s.EndIf();
                         s.EndLoop();
                     },
                     true});
    // Calls decoded in place by the runner: a reference (a constant after it
    // records its variable), constants and reads as values; rules set during the loop that hold, then one that follows
    // the window (left to the handler); a call before each that gives a
    // double and a text, whose counts the call in place clears.
    for (uint64_t budget : {0, 1, 3}) {
        cases.push_back(
            {"calls decoded in place: references, rules that hold, counts of other kinds cleared",
             [](ScriptBuilder &s) {
                 s.Goto("MAIN");
                 s.Label("SUB");
                 s.Return({IntValue(R::Bin(R::Sys(53, 1), R::Sys(53, 2), '+')), IntValue(R::Sys(53, 3))});
                 s.Label("MAIN");
                 s.Loop(R::I(6));
                 s.Call("SUB",
                        {IntValue(R::V(kLoopCounter)), AsmValue{ASM_DOUBLE, E().Float(1.5).Bytes()},
                         TextValue("t")});
                 s.Call("SUB", {IntValue(R::V(kLoopCounter)), IntValue(E().Ref(V_C)), IntValue(R::I(7))});
                 s.Assign(R::V(V_A), 1, R::Sys(60, 1));
                 s.Call("SUB", {IntValue(R::V(V_A)), IntValue(R::I(2))});
                 s.Assign(R::V(V_B), 1, R::Sys(60, 2));
                 // Values 3 and 1 of a frame of four: 2 and 4 are not given.
                 s.Emit(
                     43,
                     {s.Arg(0, E().Text("SUB"), ASM_TEXT), s.Arg(3, R::V(V_A)), s.Arg(1, R::V(kLoopCounter))},
                     4 << 3);
                 s.Assign(R::V(V_E), 1, R::Bin(R::Sys(60, 1), R::Sys(60, 2), '*'));
                 // Value 1 given twice: the last one counts.
                 s.Emit(43,
                        {s.Arg(0, E().Text("SUB"), ASM_TEXT), s.Arg(1, R::V(V_B)),
                         s.Arg(2, R::V(kLoopCounter)), s.Arg(1, R::I(-9))},
                        2 << 3);
                 s.Assign(R::V(V_R), 1, R::Sys(60, 1));
                 s.If(R::Bin(R::V(kLoopCounter), R::I(2), '='));
                 R::Set(s, V_D, R::Sys(kChangingValue, 5));
                 s.EndIf();
                 s.If(R::Bin(R::V(kLoopCounter), R::I(4), '='));
                 R::Set(s, V_D, R::Sys(kChangingValue, 6));
                 s.EndIf();
                 s.EndLoop();
             },
             true, budget, budget ? 80 : 1});
    }
    // The whole machine after each call in place (no assignment between, which
    // leaves only the record of the last variable): the labels' text lengths,
    // a constant after a reference, the loop counter last; with the fast
    // paths off too, under which a constant leaves the machine's integer
    // flag as the machine's run of it does.
    for (int fast : {1, 0}) {
        cases.push_back(
            {"the machine after calls in place, one instruction a turn",
             [](ScriptBuilder &s) {
                 s.Goto("MAIN");
                 s.Label("ADDER");
                 s.Label("SUB");
                 s.Return();
                 s.Label("MAIN");
                 s.Loop(R::I(3));
                 s.Call("ADDER", {IntValue(R::V(V_B)), IntValue(E().Ref(V_C)), IntValue(R::I(7))});
                 s.Call("SUB", {IntValue(R::I(-2)), IntValue(R::V(kLoopCounter))});
                 s.EndLoop();
             },
             true, 1, 30, false, nullptr, [fast] { SetExprFastPaths(fast); }, true});
    }
    // The whole machine each call in place leaves (no assignment between),
    // by the kind of its last value: the label's text, a reference with a
    // sigil, an element by a constant index, a call's int value (from inside
    // a call), a constant after a read, the loop counter.
    for (uint64_t budget : {0, 1, 2}) {
        cases.push_back(
            {"the machine after calls in place by the kind of their last value",
             [](ScriptBuilder &s) {
                 s.Goto("MAIN");
                 s.Label("SUB");
                 s.Return();
                 s.Label("INNER");
                 s.Call("SUB", {IntValue(R::V(V_B)), IntValue(R::Sys(53, 2))});
                 s.Return({IntValue(R::Sys(53, 1))});
                 s.Label("MAIN");
                 s.Loop(R::I(3));
                 s.Emit(
                     43,
                     {s.Arg(1, R::V(kLoopCounter)), s.Arg(2, R::I(3)), s.Arg(0, E().Text("SUB"), ASM_TEXT)},
                     2 << 3);
                 s.Call("SUB",
                        {IntValue(R::V(V_A)),
                         IntValue(E().Raw('v', {(uint8_t)'`', (uint8_t)(V_C & 0xFF), (uint8_t)(V_C >> 8)}))});
                 s.Call("SUB", {IntValue(R::I(6)), IntValue(Elem(V_ARR, R::I(2)))});
                 s.Call("INNER", {IntValue(Elem(V_ARR, R::I(2))), IntValue(R::V(kLoopCounter))});
                 s.Call("SUB", {IntValue(R::V(V_A)), IntValue(R::I(-5))});
                 s.Call("SUB", {IntValue(R::I(9)), IntValue(R::V(kLoopCounter))});
                 s.EndLoop();
             },
             true, budget, budget ? 60 : 1, false, nullptr,
             // The third run with the fast paths off.
             [budget] { SetExprFastPaths(budget != 2); }, true});
    }
    // A call that reads an array's element in place while the array is made
    // anew under the loop (its elements move) and the element written.
    for (uint64_t budget : {0, 2}) {
        cases.push_back({"a call reading an element of an array made anew under it",
                         [](ScriptBuilder &s) {
                             s.Goto("MAIN");
                             s.Label("SUB");
                             s.Return({IntValue(R::Bin(R::Sys(53, 1), R::Sys(53, 2), '*'))});
                             s.Label("MAIN");
                             s.Loop(R::I(5));
                             s.Call("SUB", {IntValue(Elem(V_ARR, R::I(2))), IntValue(R::V(kLoopCounter))});
                             s.Assign(R::V(V_A), 2, R::Sys(60, 1));
                             s.If(R::Bin(R::V(kLoopCounter), R::I(2), '='));
                             s.Declare(1, Elem(V_ARR, R::I(20)), R::I(4));
                             s.EndIf();
                             s.Assign(Elem(V_ARR, R::I(2)), 0, R::Bin(R::V(kLoopCounter), R::I(100), '+'));
                             s.EndLoop();
                         },
                         true, budget, budget ? 40 : 1});
    }
    // A loop of calls in place whose label's text buffer is freed under it:
    // the next call is left to its handler, which makes it again.
    for (uint64_t budget : {0, 2}) {
        cases.push_back({"a loop of calls in place whose text buffers are freed",
                         [](ScriptBuilder &s) {
                             s.Goto("MAIN");
                             s.Label("ADD");
                             s.Return({IntValue(R::Bin(R::Sys(53, 1), R::Sys(53, 2), '+'))});
                             s.Label("MAIN");
                             s.Loop(R::I(4));
                             s.Call("ADD", {IntValue(R::V(kLoopCounter)), IntValue(R::V(V_A))});
                             s.Assign(R::V(V_A), 1, R::Sys(60, 1));
                             s.If(R::Bin(R::V(kLoopCounter), R::I(2), '='));
                             R::Set(s, V_D, R::Sys(kChangingValue, 7));
                             s.EndIf();
                             // Constants only: no read whose guards send
                             // it to the handler first.
                             s.Call("ADD", {IntValue(R::I(3)), IntValue(R::I(4))});
                             s.Assign(R::V(V_B), 1, R::Sys(60, 1));
                             s.EndLoop();
                         },
                         true, budget, budget ? 40 : 1});
    }
    // Calls in place down to the last frame of the call stack, whose frames
    // the first descent made; the second goes one further, which the
    // handler reports.
    cases.push_back({"calls in place down to the call stack's depth, then past it",
                     [](ScriptBuilder &s) {
                         s.Goto("MAIN");
                         s.Label("DEEP");
                         R::Set(s, V_A, R::Bin(R::V(V_A), R::I(1), '+'));
                         s.Loop(R::Bin(R::V(V_A), R::V(V_B), '<'));
                         s.line = 230;
                         s.Call("DEEP", {IntValue(R::V(V_A))});
                         s.EndLoop();
                         s.Assign(R::V(V_C), 1, R::Sys(53, 1));
                         s.Return();
                         s.Label("MAIN");
                         R::Set(s, V_B, R::I(63));
                         s.Call("DEEP", {IntValue(R::V(V_A))});
                         R::Set(s, V_A, R::I(0));
                         R::Set(s, V_B, R::I(64));
                         s.Call("DEEP", {IntValue(R::V(V_A))});
                     },
                     true});
    // Returns of one compiled value: one whose variable is made double under
    // it (the machine takes it from then on), another whose rule is changed
    // so that it fails, the record read after each return; in one turn and
    // cut by budgets.
    for (uint64_t budget : {0, 1, 2, 3}) {
        cases.push_back({"a return's lone value whose variable changes type and whose rule fails",
                         [](ScriptBuilder &s) {
                             s.Goto("MAIN");
                             s.Label("SUB");
                             s.line = 230;
                             s.Return({IntValue(R::Bin(R::Sys(53, 1), R::V(V_E), '+'))});
                             s.Label("TWICE");
                             s.line = 231;
                             s.Return({IntValue(R::Bin(R::Sys(53, 1), R::I(2), '*'))});
                             // A return with a text, whose counts a lone result clears
                             // (its int value passes the changed rule).
                             s.Label("TEXT");
                             s.Return({IntValue(R::I(1)), TextValue("t")});
                             s.Label("MAIN");
                             s.Loop(R::I(6));
                             s.Call("TEXT");
                             s.Call("TWICE", {IntValue(R::V(kLoopCounter))});
                             s.Assign(R::V(V_C), 1, R::Sys(60, 1));
                             s.Call("SUB", {IntValue(R::V(kLoopCounter))});
                             s.Command(kRecordReaderSlot);
                             s.Assign(R::V(V_A), 1, R::Sys(60, 1));
                             s.If(R::Bin(R::V(kLoopCounter), R::I(2), '='));
                             s.Declare(2, R::V(V_E), E().Float(2.5));
                             s.EndIf();
                             s.If(R::Bin(R::V(kLoopCounter), R::I(4), '='));
                             R::Set(s, V_B, R::Sys(kChangingValue, 8));
                             s.EndIf();
                             s.EndLoop();
                         },
                         true, budget, budget ? 60 : 1});
    }
    for (uint64_t budget : {0, 1}) {
        cases.push_back({"a rule changed during a loop fails a command whose record is kept",
                         [](ScriptBuilder &s) {
                             s.Loop(R::I(5));
                             s.line = 221;
                             s.Command(60,
                                       {s.Arg(0, E().Ref(V_R)), s.Arg(20, R::I(1)), s.Arg(1, R::I(0)),
                                        s.Arg(2, R::I(1))});
                             s.If(R::Bin(R::V(kLoopCounter), R::I(3), '='));
                             R::Set(s, V_B, R::Sys(kChangingValue, 3));
                             s.EndIf();
                             s.EndLoop();
                         },
                         true, budget, budget ? 40 : 1, false, nullptr, nullptr, true});
    }
    // A constant before a reference records the variable the machine
    // recorded before the command: the same command run again with nothing
    // decoded between writes its record again.
    cases.push_back({"a command run again whose first constant records the variable before it",
                     [](ScriptBuilder &s) {
                         s.Loop(R::I(4));
                         s.If(R::Bin(R::V(kLoopCounter), R::I(2), '%'));
                         s.Assign(R::V(V_B), 1, R::I(1));
                         s.Else();
                         s.Assign(R::V(V_C), 1, R::I(1));
                         s.EndIf();
                         s.Command(60, {s.Arg(20, R::I(1)), s.Arg(0, E().Ref(V_E)), s.Arg(2, R::I(6))});
                         s.Command(kRecordReaderSlot);
                         s.EndLoop();
                     },
                     true, 0, 1});
    // Records the decoder keeps, read by a command that decodes nothing: a
    // command run again with nothing decoded between, then after another
    // command's record, a call's and a constant text's.
    cases.push_back(
        {"records kept by the decoder, read between commands",
         [](ScriptBuilder &s) {
             s.Goto("MAIN");
             s.Label("SUB");
             s.Return({IntValue(R::Sys(53, 1))});
             s.Label("MAIN");
             s.Loop(R::I(4));
             s.Command(60,
                       {s.Arg(0, E().Ref(V_R)), s.Arg(20, R::I(1)), s.Arg(1, R::I(1)), s.Arg(2, R::I(100))});
             s.Command(kRecordReaderSlot);
             s.If(R::Bin(R::V(kLoopCounter), R::I(2), '%'));
             s.Command(60, {s.Arg(0, E().Ref(V_A)), s.Arg(20, R::I(1)), s.Arg(2, R::I(6))});
             s.Command(kRecordReaderSlot);
             s.Else();
             s.Command(52, {s.Arg(1, E().Ref(V_C)), s.Arg(0, E().Text("MAIN"), ASM_TEXT), s.Arg(2, R::I(1))});
             s.Command(kRecordReaderSlot);
             s.EndIf();
             s.If(R::Bin(R::V(kLoopCounter), R::I(3), '='));
             s.Call("SUB", {IntValue(R::V(V_R))});
             s.Command(kRecordReaderSlot);
             s.EndIf();
             s.EndLoop();
         },
         true, 0, 1, false, nullptr, nullptr, true});
    // The call's int values read in place as either operand of every
    // operator: parameters in a callee's lone result and statements, results
    // in the caller's statements, a condition and an element assignment;
    // values past the frame's count and outside 1..16, divisions by a value
    // of 0; then a return of one value with no call open.
    for (uint64_t budget : {0, 3}) {
        cases.push_back(
            {"call values taken by every operator in place",
             [](ScriptBuilder &s) {
                 const char ops[] = "+-*/%><ZSAO^&|=!";
                 s.Goto("MAIN");
                 s.Label("ONE");
                 for (int k = 0; ops[k]; k++)
                     R::Set(s, V_R,
                            R::Bin(R::Bin(R::V(V_R), R::I(3), '*'),
                                   R::Bin(R::Sys(53, 1), R::Sys(53, 2), ops[k]), '+'));
                 s.Return({IntValue(
                     R::Bin(R::Bin(R::Sys(53, 2), R::Sys(53, 1), '-'),
                            R::Bin(R::Bin(R::Sys(53, 3), R::Sys(53, 17), '+'), R::Sys(53, 0), '-'), '*'))});
                 // The second parameter is ONE's, past this call's count.
                 s.Label("TWO");
                 s.Return({IntValue(R::Bin(R::Sys(53, 1), R::Sys(53, 2), '-')),
                           IntValue(R::Bin(R::V(V_C), R::Sys(53, 1), '%'))});
                 s.Label("MAIN");
                 s.Loop(R::I(4));
                 s.Call("ONE",
                        {IntValue(R::Bin(R::V(kLoopCounter), R::I(2), '-')),
                         IntValue(R::Bin(R::I(7), R::V(kLoopCounter), '*'))});
                 for (int k = 0; ops[k]; k++) {
                     R::Set(s, V_A,
                            R::Bin(R::Bin(R::V(V_A), R::I(5), '*'),
                                   R::Bin(R::Sys(60, 1), R::Sys(60, 2), ops[k]), '+'));
                     s.Assign(R::V(V_B), 1, R::Bin(R::V(V_C), R::Sys(60, 1), ops[k]));
                     s.Assign(R::V(V_C), 1, R::Bin(R::Sys(60, 1), R::V(V_B), ops[k]));
                 }
                 s.Call("TWO", {IntValue(R::Bin(R::V(V_A), R::I(9), '%'))});
                 s.If(R::Bin(R::Sys(60, 2), R::Sys(60, 1), '>'));
                 s.Assign(R::V(V_D), 1, R::Sys(60, 2));
                 s.EndIf();
                 s.Assign(Elem(V_ARR, R::Bin(R::V(kLoopCounter), R::I(9), '%')), 1,
                          R::Bin(R::Sys(60, 1), R::Sys(60, 2), '-'));
                 s.EndLoop();
                 s.line = 240;
                 s.Return({IntValue(R::Bin(R::Sys(60, 1), R::I(1), '+'))});
             },
             true, budget, budget ? 200 : 1});
    }
    for (uint64_t budget : {1, 2, 3, 5, 7}) {
        cases.push_back({"an array walk with branches cut by a budget",
                         [](ScriptBuilder &s) { ArrayWalk(s, 25); }, true, budget, 100});
    }
    // A command of one constant: waits of no frames run on, one whose rule
    // fails (changed after load) reports.
    cases.push_back({"a rule that fails in a command of one constant, one instruction a turn",
                     [](ScriptBuilder &s) {
                         s.Loop(R::I(3));
                         s.Command(104, {s.Arg(0, R::I(0))});
                         s.Command(104, {s.Arg(1, R::I(0))});
                         s.EndLoop();
                         s.line = 98;
                         s.Command(104, {s.Arg(1, R::I(5))});
                     },
                     true, 1, 20, false, nullptr,
                     [] { ((uint8_t *)gCommandInfo.argRules[104])[1] = 3; },  // 0..1
                     true});
    // Double targets: every two-operand kind and assignment operator, ints,
    // doubles and the loop counter read whole and by index, constants
    // folded and negated, a division by 0.
    cases.push_back(
        {"double elements and variables: every kind and operator",
         [](ScriptBuilder &s) {
             R::Set(s, V_A, R::I(3));
             R::Set(s, V_F, E().Float(2.5), ASM_DOUBLE);
             s.Loop(R::I(4));
             const char kinds[] = "+-*/%><ZSAO^&|=!";
             for (int k = 0; kinds[k]; k++) {
                 ExprBuilder left =
                     Elem(V_FARR, R::Bin(R::Bin(R::V(kLoopCounter), R::I(k), '+'), R::I(10), '%'));
                 ExprBuilder right =
                     R::Bin(R::Bin(R::V(V_F), E().Float(-1.5), '*'), Elem(V_ARR, R::V(V_A)), '+');
                 s.Assign(Elem(V_FARR, R::I(k % 10)), 0, R::Bin(left, right, kinds[k]), ASM_DOUBLE);
                 s.Assign(R::V(V_F), 1, R::Bin(R::V(kLoopCounter), E().Float(0.125 * (k + 1)), kinds[k]),
                          ASM_DOUBLE);
             }
             for (uint8_t op = 0; op <= 8; op++)
                 s.Assign(Elem(V_FARR, R::Bin(R::Bin(R::V(V_A), R::I(op), '+'), R::I(10), '%')), op,
                          R::Bin(R::Bin(E().Float(7.75), R::V(kLoopCounter), '-'), R::I(op + 1), '*'),
                          ASM_DOUBLE);
             s.EndLoop();
             s.Assign(Elem(V_FARR, R::I(9)), 0,
                      E().Float(1.5)
                          .Int(4)
                          .Op('/')
                          .Raw('R', {})
                          .Var(V_B)
                          .Op('-')
                          .Raw('R', {})
                          .Float(0.25)
                          .Int(2)
                          .Op('-')
                          .Op('*'),
                      ASM_DOUBLE);
             s.Assign(Elem(V_FARR, R::I(8)), 0, R::Bin(Elem(V_FARR, R::I(9)), E().Float(0.0), '/'),
                      ASM_DOUBLE);
             s.Assign(Elem(V_FARR, R::I(7)), 4, E().Float(0.0), ASM_DOUBLE);
             R::Set(s, V_F, E().Float(3.75), ASM_DOUBLE);
             // A double index is cut to an int64 inside the brackets.
             s.Assign(
                 Elem(V_FARR, R::I(6)), 0,
                 R::Bin(Elem(V_ARR, R::V(V_F)), Elem(V_FARR, R::Bin(R::V(V_F), E().Float(1.5), '+')), '+'),
                 ASM_DOUBLE);
         },
         true});
    cases.push_back({"double assignments whose variables change type and size",
                     [](ScriptBuilder &s) {
                         s.Loop(R::I(4));
                         s.Assign(Elem(V_FARR, R::I(5)), 1, R::Bin(Elem(V_FARR, R::V(V_A)), R::V(V_B), '+'),
                                  ASM_DOUBLE);
                         s.Assign(R::V(V_F), 0, R::Bin(R::V(V_C), E().Float(0.5), '*'), ASM_DOUBLE);
                         s.Assign(R::V(V_D), 1, Elem(V_FARR, R::I(5)));  // each pass's element kept
                         s.If(R::Bin(R::V(kLoopCounter), R::I(1), '='));
                         s.Declare(2, R::V(V_C), E().Float(2.25));
                         s.Declare(2, Elem(V_FARR, R::I(8)), E().Float(0.5));
                         s.EndIf();
                         s.If(R::Bin(R::V(kLoopCounter), R::I(2), '='));
                         s.Declare(1, Elem(V_FARR, R::I(10)), R::I(4));  // the target alone changes type
                         s.EndIf();
                         s.If(R::Bin(R::V(kLoopCounter), R::I(3), '='));
                         s.Declare(2, R::V(V_B), E().Float(-1.25));
                         s.Declare(2, Elem(V_FARR, R::I(10)), E().Float(0.75));
                         s.Command(102, {s.Arg(0, R::V(V_FARR)), s.Arg(13, R::I(-5), ASM_INT, 1)});  // 10 - 5
                         s.EndIf();
                         s.EndLoop();
                     },
                     true});
    cases.push_back({"a double element's index outside its variable, in the target and in the value",
                     [](ScriptBuilder &s) {
                         R::Set(s, V_A, R::I(2));
                         s.Loop(R::I(12));
                         s.Assign(Elem(V_FARR, R::V(V_A)), 1, E().Float(0.5), ASM_DOUBLE);
                         s.line = 93;
                         s.Assign(Elem(V_FARR, R::I(0)), 1,
                                  R::Bin(Elem(V_FARR, R::Bin(R::V(V_A), R::I(3), '*')), R::V(V_F), '+'),
                                  ASM_DOUBLE);
                         s.Assign(R::V(V_A), 1, R::I(1));
                         s.EndLoop();
                     },
                     true});
    // The target's record of the double type is read in the double mode.
    cases.push_back(
        {"a double element's target index outside its variable, one instruction a turn",
         [](ScriptBuilder &s) {
             R::Set(s, V_A, R::I(-1));
             s.Command(53, {s.Arg(0, Elem(V_FARR, R::I(1)), ASM_DOUBLE), s.Arg(1, R::V(V_F), ASM_DOUBLE)});
             s.line = 94;
             s.Command(53,
                       {s.Arg(0, Elem(V_FARR, R::Bin(R::V(V_A), R::I(1), '-')), ASM_DOUBLE),
                        s.Arg(1, R::V(V_F), ASM_DOUBLE)});
         },
         true, 1, 4});
    // Text targets: constants, elements read whole and by index, numbers
    // made text, joined from the left; given and appended to.
    cases.push_back(
        {"text elements given and appended: constants, elements, numbers made text",
         [](ScriptBuilder &s) {
             s.Assign(Elem(V_T, R::I(0)), 0, E().Text("bell"), ASM_TEXT);
             s.Loop(R::I(6));
             R::Set(s, V_A, R::Bin(R::V(kLoopCounter), R::I(4), '%'));
             s.Assign(Elem(V_T, R::Bin(R::Bin(R::V(kLoopCounter), R::I(1), '-'), R::I(4), '%')), 0,
                      E().Text("Day ")
                          .Var(kLoopCounter)
                          .Raw('s', {})
                          .Op('+')
                          .Text(": ")
                          .Op('+')
                          .Append(Elem(V_T, R::I(0)).Bytes())
                          .Op('+'),
                      ASM_TEXT);
             s.Assign(Elem(V_T, R::I(3)), 1, Elem(V_T, R::V(V_A)), ASM_TEXT);
             s.Assign(Elem(V_T, R::I(2)), 1,
                      E().Append(R::Bin(R::V(V_A), R::I(-7), '*').Bytes())
                          .Raw('s', {})
                          .Text("\\n\x82\xa0")
                          .Op('+'),
                      ASM_TEXT);
             s.Assign(R::V(V_T), 0, E().Text("<").Append(Elem(V_T, R::I(1)).Bytes()).Op('+'), ASM_TEXT);
             s.EndLoop();
         },
         true});
    cases.push_back(
        {"texts joined only while they fit, and text values left to the machine",
         [](ScriptBuilder &s) {
             s.Assign(Elem(V_T, R::I(1)), 0, E().Text("0123456789abcdef"), ASM_TEXT);
             s.Loop(R::I(9));
             s.Assign(Elem(V_T, R::I(1)), 1, Elem(V_T, R::I(1)), ASM_TEXT);
             s.Assign(Elem(V_T, R::I(2)), 0, R::Bin(Elem(V_T, R::I(1)), Elem(V_T, R::I(1)), '+'), ASM_TEXT);
             s.Assign(Elem(V_T, R::I(3)), 0, E().Append(Elem(V_T, R::I(1)).Bytes()).Text("x").Op('+'),
                      ASM_TEXT);
             s.EndLoop();
             s.Assign(Elem(V_T, R::I(0)), 0, E().Float(1.5).Raw('s', {}), ASM_TEXT_DOUBLE);
             s.Assign(Elem(V_T, R::I(0)), 1, E().Text("a").Text("b").Text("c").Op('+').Op('+'), ASM_TEXT);
             s.Assign(Elem(V_T, R::I(0)), 1, E().Text("n").Text("n").Op('='), ASM_TEXT);
             s.line = 97;
             s.Assign(Elem(V_T, R::I(0)), 1, E().Text("a").Int(1).Op('+'), ASM_TEXT);
         },
         true});
    // Double and text statements one instruction a turn, cut by a budget,
    // and by the debug mode's step.
    const auto typedLoop = [](ScriptBuilder &s) {
        s.Loop(R::I(3));
        s.Assign(Elem(V_FARR, R::V(kLoopCounter)), 1, R::Bin(Elem(V_FARR, R::I(2)), E().Float(0.5), '*'),
                 ASM_DOUBLE);
        s.Assign(Elem(V_T, R::V(kLoopCounter)), 0,
                 E().Text("n").Append(Elem(V_ARR, R::V(kLoopCounter)).Bytes()).Raw('s', {}).Op('+'),
                 ASM_TEXT);
        s.Assign(R::V(V_F), 2, Elem(V_FARR, R::Bin(R::V(kLoopCounter), R::I(1), '+')), ASM_DOUBLE);
        s.Assign(Elem(V_T, R::I(0)), 1, Elem(V_T, R::V(kLoopCounter)), ASM_TEXT);
        s.EndLoop();
    };
    cases.push_back({"double and text statements, one instruction a turn", typedLoop, true, 1, 20, false,
                     nullptr, nullptr, true});
    for (uint64_t budget : {2, 3, 5})
        cases.push_back({"double and text statements cut by a budget", typedLoop, true, budget, 10});
    cases.push_back(
        {"the debug mode's step runs the double and text statements", typedLoop, true, 0, 1, true});
    cases.push_back({"the debug mode's step runs the array walk", [](ScriptBuilder &s) { ArrayWalk(s, 25); },
                     true, 0, 1, true});
    cases.push_back({"the debug mode's step runs the compiled calls",
                     [](ScriptBuilder &s) { CallLoop(s, 6); }, true, 0, 1, true});
    // Calls and returns whose guards stop holding inside a turn: the call's
    // parameters and results given a reader of their own and then their own
    // back while a loop of calls runs, read by a call in place (a parameter
    // passed on), a return's lone read, a return's value of plain operations,
    // an assignment and a condition; the record read after each. In one
    // turn, cut by budgets, and by the debug mode's step.
    for (uint64_t budget : {0, 1, 2, 3, 5, 6}) {
        const bool debug = budget == 6;
        cases.push_back(
            {"call value readers registered and given back during a loop of calls",
             [](ScriptBuilder &s) {
                 s.Goto("MAIN");
                 s.Label("SUB");
                 s.Call("ECHO", {IntValue(R::Sys(53, 2)), IntValue(R::I(3))});
                 s.Command(kRecordReaderSlot);
                 s.Return({IntValue(R::Bin(R::Bin(R::Sys(53, 1), R::I(2), '*'), R::Sys(60, 1), '+')),
                           IntValue(R::Sys(60, 2))});
                 s.Label("ECHO");
                 s.Return({IntValue(R::Sys(53, 1)), IntValue(R::Bin(R::Sys(53, 2), R::Sys(53, 1), '-'))});
                 s.Label("MAIN");
                 s.Loop(R::I(8));
                 s.Call("SUB", {IntValue(R::V(kLoopCounter)), IntValue(R::V(V_A))});
                 s.Command(kRecordReaderSlot);
                 s.Assign(R::V(V_A), 1, R::Sys(60, 1));
                 s.Assign(R::V(V_B), 1, R::Bin(R::Sys(60, 2), R::V(V_A), '^'));
                 s.If(R::Bin(R::Sys(60, 2), R::I(1500), '>'));
                 s.Assign(R::V(V_C), 1, R::I(1));
                 s.EndIf();
                 for (int k = 0; k < 4; k++) {
                     s.If(R::Bin(R::V(kLoopCounter), R::I(2 + k + k / 2), '='));
                     R::Set(s, V_D, R::Sys(kChangingValue, 9 + (k % 2) * 2 + k / 2));
                     s.EndIf();
                 }
                 s.EndLoop();
             },
             true, debug ? 0 : budget, budget && !debug ? 120 : 1, debug});
    }
    // Two tasks running the same calls and returns, each turn cut by a
    // budget between a call and its return in one task while the other
    // takes its turn; the worker's last return has no call open and ends it.
    // Then both by the debug mode's step.
    for (uint64_t budget : {1, 2, 3, 4, 7, 8}) {
        const bool debug = budget == 8;
        cases.push_back(
            {"two tasks' calls and returns interleaved by budgets",
             [](ScriptBuilder &s) {
                 s.Goto("MAIN");
                 s.Label("SUB");
                 s.Call("TWICE", {IntValue(R::Sys(53, 2))});
                 s.Return({IntValue(R::Bin(R::Bin(R::Sys(53, 1), R::I(7), '*'), R::Sys(60, 1), '+')),
                           IntValue(R::Sys(53, 2))});
                 s.Label("TWICE");
                 s.Return({IntValue(R::Bin(R::Sys(53, 1), R::I(2), '*'))});
                 s.Label("WORKER");
                 s.Loop(R::I(5));
                 s.Call("SUB", {IntValue(R::Bin(R::V(kLoopCounter), R::I(10), '+')), IntValue(R::V(V_C))});
                 s.Command(kRecordReaderSlot);
                 s.Assign(R::V(V_C), 1, R::Sys(60, 1));
                 s.EndLoop();
                 s.line = 250;
                 s.Return({IntValue(R::V(V_C))});
                 s.Label("MAIN");
                 s.Loop(R::I(6));
                 s.Call("SUB", {IntValue(R::V(kLoopCounter)), IntValue(R::V(V_A))});
                 s.Command(kRecordReaderSlot);
                 s.Assign(R::V(V_A), 1, R::Sys(60, 1));
                 s.Assign(R::V(V_B), 1, R::Sys(60, 2));
                 s.EndLoop();
             },
             true, debug ? 3 : budget, 40, debug, nullptr, [] { R::AddTask("worker", 1, "WORKER"); }});
    }
    // Double variables read as integers in calls' and returns' values (a
    // lone read, an element, negated, in an operation), the whole machine
    // compared after each instruction (no assignment among them: a compiled
    // one leaves only the record of the last variable).
    cases.push_back(
        {"doubles read as integers in calls and returns, one instruction a turn",
         [](ScriptBuilder &s) {
             s.Goto("MAIN");
             s.Label("SUB");
             s.Return({IntValue(R::V(V_F))});
             s.Label("ELEM");
             s.Return({IntValue(Elem(V_FARR, R::I(2))), IntValue(E().Var(V_F).Raw('R', {}))});
             s.Label("MIX");
             s.Return({IntValue(R::Bin(R::V(V_F), R::Sys(53, 1), '*'))});
             s.Label("MAIN");
             s.Declare(2, R::V(V_F), E().Float(-3.75));
             s.Loop(R::I(3));
             s.Call("SUB", {IntValue(R::V(V_F))});
             s.Command(kRecordReaderSlot);
             s.Call("ELEM", {IntValue(Elem(V_FARR, R::V(kLoopCounter))), IntValue(R::Sys(60, 1))});
             s.Call("MIX", {IntValue(R::Bin(R::V(V_F), R::V(kLoopCounter), '+')), IntValue(R::Sys(60, 2))});
             s.Command(kRecordReaderSlot);
             s.Declare(2, R::V(V_F), R::Bin(R::Sys(60, 1), E().Float(0.5), '+'), ASM_DOUBLE);
             s.EndLoop();
         },
         true, 1, 60, false, nullptr, nullptr, true});
    // Returns that give some of their values (a value's place left out, ids
    // out of order) after a frame that held more, and returns of a nested
    // call's results.
    for (uint64_t budget : {0, 1}) {
        cases.push_back(
            {"returns giving some of their values, of a nested call's results",
             [](ScriptBuilder &s) {
                 s.Goto("MAIN");
                 s.Label("FULL");
                 s.Return({IntValue(R::I(11)), IntValue(R::I(12)), IntValue(R::I(13))});
                 s.Label("GAPS");
                 s.Call("FULL");
                 // The second and the fourth of four: the first and third not given.
                 s.Emit(79, {s.Arg(3, R::Bin(R::Sys(60, 3), R::Sys(53, 1), '+')), s.Arg(1, R::Sys(60, 2))},
                        4 << 3);
                 s.Label("MAIN");
                 s.Loop(R::I(3));
                 s.Call("FULL");
                 s.Call("GAPS", {IntValue(R::V(kLoopCounter))});
                 s.Command(kRecordReaderSlot);
                 for (int k = 1; k <= 4; k++)
                     s.Assign(R::V(V_A), 1, R::Bin(R::Sys(60, k), R::I(k), '*'));
                 s.EndLoop();
             },
             true, budget, budget ? 60 : 1});
    }
    // A call whose one value is returned and taken at once, as a loop of
    // calls runs it: `V_B += ret[1]` and `V_A = ret[1]` right after their
    // calls, the latter last before the loop's end, and a parameter taken in
    // the callee before its return. Mid-loop the results get a reader of
    // their own and then theirs back, the += target is made double and then
    // int again, and the return's rule is made to fail (its report at its
    // line). In one turn, cut by budgets at every place between a return, its
    // taking and the loop's end, beside a second task running the same calls,
    // and by the debug mode's step.
    for (uint64_t budget : {0, 1, 2, 3, 4, 5, 7, 8}) {
        const bool debug = budget == 8, twoTasks = budget == 2 || budget == 5;
        cases.push_back(
            {"returns of one value taken at once by the statement after the call",
             [](ScriptBuilder &s) {
                 s.Goto("MAIN");
                 s.Label("ADD");
                 R::Set(s, V_E, R::Sys(53, 2));
                 s.line = 260;
                 s.Return({IntValue(R::Bin(R::Bin(R::Sys(53, 1), R::Sys(53, 2), '+'), R::I(1000003), '%'))});
                 s.Label("WORKER");
                 s.Loop(R::I(9));
                 s.Call("ADD", {IntValue(R::Bin(R::V(kLoopCounter), R::I(10), '+')), IntValue(R::V(V_C))});
                 R::Set(s, V_C, R::Sys(60, 1));
                 s.EndLoop();
                 s.Return({IntValue(R::V(V_C))});
                 s.Label("MAIN");
                 s.Loop(R::I(12));
                 const int64_t changes[][2] = {{3, 10}, {5, 12}, {11, 8}};
                 for (const auto &change : changes) {
                     s.If(R::Bin(R::V(kLoopCounter), R::I(change[0]), '='));
                     R::Set(s, V_D, R::Sys(kChangingValue, change[1]));
                     s.EndIf();
                 }
                 s.If(R::Bin(R::V(kLoopCounter), R::I(7), '='));
                 s.Declare(2, R::V(V_B), E().Float(1.5));
                 s.EndIf();
                 s.If(R::Bin(R::V(kLoopCounter), R::I(9), '='));
                 s.Declare(1, R::V(V_B), R::I(4));
                 s.EndIf();
                 s.Call("ADD", {IntValue(R::V(kLoopCounter)), IntValue(R::V(V_A))});
                 s.Assign(R::V(V_B), 1, R::Sys(60, 1));
                 s.Call("ADD", {IntValue(R::V(V_A)), IntValue(R::I(3))});
                 R::Set(s, V_A, R::Sys(60, 1));
                 s.EndLoop();
             },
             true, debug ? 0 : budget, budget && !debug ? 150 : 2, debug, nullptr,
             twoTasks ? std::function<void()>([] { R::AddTask("worker", 1, "WORKER"); }) : nullptr});
    }
    // A call into another script whose return of one value goes back to the
    // caller's: the machine's record after the return is the value's (the
    // variable it read last, no index), though the general step takes the
    // next instruction, a taking or not. Cut after each instruction and
    // after every second one.
    for (uint64_t budget : {1, 2}) {
        cases.push_back({"a return of one value to the calling script",
                         [](ScriptBuilder &s) {
                             s.Loop(R::I(4));
                             s.Call("OTHER", {IntValue(Elem(V_ARR, R::I(2))), IntValue(R::V(kLoopCounter))});
                             R::Set(s, V_A, R::Sys(60, 1));
                             s.Call("OTHER", {IntValue(R::V(V_A)), IntValue(Elem(V_ARR, R::I(4)))});
                             s.Assign(Elem(V_ARR, R::I(5)), 1, R::Sys(60, 1));
                             s.EndLoop();
                         },
                         true, budget, 30, false,
                         [](ScriptBuilder &s) {
                             s.Label("OTHER");
                             s.Return({IntValue(R::Bin(R::Sys(53, 2), R::V(V_B), '+'))});
                         }});
    }
    // The same taking after a command whose last argument decoded is a
    // reference with its sigil (whether a label exists, into V_C), after a
    // text and after a double assignment: the taking leaves the machine's
    // record as the list's end does (an int evaluation's, no reference),
    // nothing of the statement before. Cut after each instruction.
    for (uint64_t budget : {0, 1, 2, 3}) {
        cases.push_back(
            {"a return's value taken after a command that leaves a reference",
             [](ScriptBuilder &s) {
                 s.Goto("MAIN");
                 s.Label("ADD");
                 s.Return({IntValue(R::Bin(R::Sys(53, 1), R::I(3), '+'))});
                 s.Label("MAIN");
                 s.Loop(R::I(6));
                 s.Call("ADD", {IntValue(R::V(kLoopCounter))});
                 s.Command(
                     52,
                     {s.Arg(0, E().Text("MAIN"), ASM_TEXT), s.Arg(2, R::I(1)),
                      s.Arg(1, E().Raw('v', {(uint8_t)'#', (uint8_t)(V_C & 0xFF), (uint8_t)(V_C >> 8)}))});
                 s.Assign(R::V(V_B), 1, R::Sys(60, 1));
                 s.Call("ADD", {IntValue(R::V(V_B))});
                 s.Command(
                     52,
                     {s.Arg(0, E().Text("NOWHERE"), ASM_TEXT), s.Arg(2, R::I(1)),
                      s.Arg(1, E().Raw('v', {(uint8_t)'#', (uint8_t)(V_D & 0xFF), (uint8_t)(V_D >> 8)}))});
                 R::Set(s, V_A, R::Sys(60, 1));
                 s.Assign(Elem(V_T, R::I(0)), 1, E().Text("x"), ASM_TEXT);
                 R::Set(s, V_A, R::Sys(60, 1));
                 s.Assign(R::V(V_F), 0, R::V(V_B), ASM_DOUBLE);
                 R::Set(s, V_A, R::Sys(60, 1));
                 s.EndLoop();
             },
             true, budget, budget ? 60 : 1});
    }
    return cases;
}

TEST_F(CompiledStatementsTest, SameVariablesReportsAndLocationsAsTodaysPath)
{
    for (const Case &c : Cases()) {
        Snapshot plain = Run(c, 0);
        Snapshot compiled = Run(c, 1);
        EXPECT_EQ(plain.compiled, 0) << c.name;
        EXPECT_EQ(plain.planned, 0) << c.name;
        if (c.compiles) {
            EXPECT_GT(compiled.compiled + compiled.planned, 0) << c.name;
        }
        EXPECT_EQ(plain.ints, compiled.ints) << c.name;
        EXPECT_EQ(DoubleBitsText(plain.f), DoubleBitsText(compiled.f)) << c.name;
        EXPECT_EQ(plain.doubles, compiled.doubles) << c.name;
        EXPECT_EQ(plain.texts, compiled.texts) << c.name;
        EXPECT_EQ(plain.errors, compiled.errors) << c.name;
        EXPECT_EQ(plain.lastVar, compiled.lastVar) << c.name;
        EXPECT_EQ(plain.lastElement, compiled.lastElement) << c.name;
        EXPECT_EQ(plain.indexCount, compiled.indexCount) << c.name;
        EXPECT_EQ(plain.indexValues, compiled.indexValues) << c.name;
        EXPECT_EQ(plain.pc, compiled.pc) << c.name;
        EXPECT_EQ(plain.loopDepth, compiled.loopDepth) << c.name;
        EXPECT_EQ(plain.loopCounter, compiled.loopCounter) << c.name;
        EXPECT_EQ(plain.calls, compiled.calls) << c.name;
        EXPECT_EQ(plain.turns, compiled.turns) << c.name;
    }
}

// The loop counter is read in place only while system value 48 keeps its
// reader: a reader registered after the statement ran is used from then on.
TEST_F(CompiledStatementsTest, LoopCounterReaderRegisteredLaterIsUsed)
{
    ASSERT_EQ(LoadGame(Game([](ScriptBuilder &s) {
                  s.Loop(I(2));
                  s.Loop(I(3));
                  Set(s, V_A, Bin(V(V_A), Sys(kLoopCounter, 0), '+'));
                  s.EndLoop();
                  s.Command(104, {s.Arg(0, I(1))});  // a frame
                  s.EndLoop();
              })),
              0);
    ASSERT_EQ(CompiledInstructions(), 1);
    Pass();
    ASSERT_EQ(Int(V_A), 1 + 2 + 3);
    RegisterSystemValue(kLoopCounter,
                        {[](uint32_t, int64_t) -> int64_t { return 100; }, nullptr, nullptr, nullptr});
    Pass();
    RegisterSystemValue(kLoopCounter, {ReadLoopCounter, nullptr, nullptr, nullptr});
    EXPECT_EQ(Int(V_A), 6 + 300);
    EXPECT_TRUE(gScriptErrors.empty());
}

// The loop counter is read in place only while system value 48 keeps its
// reader, wherever the read stands in the value (taken by an operation, read
// first, or read below an entry already computed) and wherever the value
// stands (an assignment, an element assignment, a condition, a call).
TEST_F(CompiledStatementsTest, EveryInPlaceReadOfTheLoopCounterFollowsItsReader)
{
    const struct {
        const char *what;
        ExprBuilder value;
    } kCases[] = {
        {"taken by the operation", Bin(V(V_A), Sys(kLoopCounter, 0), '+')},
        {"read first", Bin(Bin(Sys(kLoopCounter, 0), I(1), '-'), V(V_A), '+')},
        {"read below an entry", Bin(V(V_A), Bin(Sys(kLoopCounter, 0), I(1), '-'), '-')},
    };
    // Where the value stands: an assignment's, an element assignment's
    // index and value, a condition, a call's value.
    const char *const kPlaces[] = {
        "assignment",     "element",     "condition", "call", "element by two indices",
        "double element", "text element"};
    for (const auto &c : kCases) {
        for (int place = 0; place < 7; place++) {
            SCOPED_TRACE(std::string(c.what) + ", " + kPlaces[place]);
            std::string result[2];
            for (int compiled = 0; compiled <= 1; compiled++) {
                TearDown();
                SetUp();
                SetCompiledStatements(compiled);
                ASSERT_EQ(
                    LoadGame(Game([&](ScriptBuilder &s) {
                        s.Goto("MAIN");
                        s.Label("SUB");
                        s.Assign(V(V_B), 1, Sys(53, 1));
                        s.Return();
                        s.Label("MAIN");
                        s.Declare(1, Elem(V_ARR, {I(5), I(2)}), I(0));
                        s.Loop(I(2));
                        s.Loop(I(3));
                        if (place == 4)
                            s.Assign(Elem(V_ARR, {Bin(Sys(kLoopCounter, 0), I(2), '%'), I(1)}), 1, c.value);
                        if (place == 0)
                            Set(s, V_A, c.value);
                        if (place == 1)
                            s.Assign(Elem(V_ARR, Bin(Sys(kLoopCounter, 0), I(3), '%')), 1, c.value);
                        if (place == 2) {
                            s.If(Bin(c.value, I(2), '>'));
                            s.Assign(V(V_A), 1, I(1));
                            s.EndIf();
                        }
                        if (place == 3)
                            s.Call("SUB", {AsmValue{ASM_INT, c.value.Bytes()}});
                        // V_A stays 0 there: the target's index reads no loop counter.
                        if (place == 5)
                            s.Assign(Elem(V_FARR, Bin(V(V_A), I(3), '%')), 1, c.value, ASM_DOUBLE);
                        if (place == 6)
                            s.Assign(Elem(V_T, Bin(V(V_A), I(4), '%')), 1,
                                     E().Append(c.value.Bytes()).Raw('s', {}), ASM_TEXT);
                        s.EndLoop();
                        s.Command(104, {s.Arg(0, I(1))});  // a frame
                        s.EndLoop();
                    })),
                    0);
                ASSERT_EQ(CompiledInstructions() + PlannedInstructions() > 0, compiled == 1);
                Pass();
                RegisterSystemValue(
                    kLoopCounter,
                    {[](uint32_t, int64_t) -> int64_t { return 100; }, nullptr, nullptr, nullptr});
                Pass();
                RegisterSystemValue(kLoopCounter, {ReadLoopCounter, nullptr, nullptr, nullptr});
                for (uint16_t v : {V_A, V_B})
                    result[compiled] += std::to_string(Int(v)) + " ";
                for (int i = 0; i < 3; i++)
                    result[compiled] += std::to_string(Int(V_ARR, i)) + " " + std::to_string(Dbl(V_FARR, i)) +
                        " " + Text(V_T, i) + " ";
            }
            EXPECT_EQ(result[1], result[0]);
            EXPECT_TRUE(gScriptErrors.empty());
        }
    }
}

// The call's int parameters (53) and returns (60) are read in place only
// while they keep their reader: one registered after the statements ran is
// used from then on, in a return's value, an assignment and a condition,
// read on entries of their own or taken by the operation.
TEST_F(CompiledStatementsTest, CallValueReadersRegisteredLaterAreUsed)
{
    for (uint16_t number : {53, 60}) {
        SCOPED_TRACE(number);
        std::string result[2];
        for (int compiled = 0; compiled <= 1; compiled++) {
            TearDown();
            SetUp();
            SetCompiledStatements(compiled);
            ASSERT_EQ(LoadGame(Game([&](ScriptBuilder &s) {
                          s.Goto("MAIN");
                          s.Label("SUB");
                          s.Return({IntValue(Bin(Sys(53, 1), Sys(53, 2), '*'))});
                          s.Label("MAIN");
                          s.Loop(I(2));
                          s.Loop(I(3));
                          s.Call("SUB", {IntValue(V(kLoopCounter)), IntValue(I(3))});
                          s.Assign(V(V_A), 1, Bin(Sys(60, 1), Sys(53, 1), '+'));
                          s.If(Bin(Sys(60, 1), I(50), '>'));
                          s.Assign(V(V_B), 1, I(1));
                          s.EndIf();
                          // The call's values read only as operands.
                          s.Assign(V(V_C), 1, Bin(V(V_A), Sys(60, 1), '-'));
                          s.If(Bin(I(50), Sys(60, 1), '<'));
                          s.Assign(V(V_D), 1, I(1));
                          s.EndIf();
                          s.EndLoop();
                          s.Command(104, {s.Arg(0, I(1))});  // a frame
                          s.EndLoop();
                      })),
                      0);
            ASSERT_EQ(CompiledInstructions() + PlannedInstructions() > 0, compiled == 1);
            Pass();
            SystemValueEntry saved = gSystemValues[number];
            RegisterSystemValue(
                number, {[](uint32_t, int64_t) -> int64_t { return 100; }, nullptr, nullptr, saved.write});
            Pass();
            gSystemValues[number] = saved;
            for (uint16_t v : {V_A, V_B, V_C, V_D})
                result[compiled] += std::to_string(Int(v)) + " ";
        }
        EXPECT_EQ(result[1], result[0]);
        EXPECT_TRUE(gScriptErrors.empty());
    }
}

// A value above its call's count reads 0 though the frame still holds an
// earlier call's there (frames are kept from call to call), read through
// its reader or by a compiled value in place: the compiled reads share the
// reader's test of the count, so the differential test alone cannot tell.
TEST_F(CompiledStatementsTest, CallValuesAboveTheCountHideAnEarlierCallsValues)
{
    auto put = [](ScriptBuilder &s, int i, const ExprBuilder &e) { s.Assign(Elem(V_ARR, I(i)), 0, e); };
    for (int compiled = 0; compiled <= 1; compiled++) {
        SCOPED_TRACE(compiled);
        TearDown();
        SetUp();
        SetCompiledStatements(compiled);
        ASSERT_EQ(LoadGame(Game([&](ScriptBuilder &s) {
                      s.Goto("MAIN");
                      s.Label("F");
                      s.Return({IntValue(Bin(Sys(53, 2), I(100), '+')), IntValue(Sys(53, 1))});
                      s.Label("G");
                      s.Return({IntValue(I(1))});
                      s.Label("MAIN");
                      s.Call("F", {IntValue(I(5)), IntValue(I(6))});
                      s.Call("F", {IntValue(I(7))});
                      put(s, 0, Sys(60, 1));  // the second call's parameter 2
                      put(s, 1, Sys(60, 2));
                      s.Call("G");
                      put(s, 2, Bin(Sys(60, 1), Sys(60, 2), '+'));  // F's result 2, above G's count
                  })),
                  0);
        ASSERT_EQ(CompiledInstructions() > 0, compiled == 1);
        Pass();
        EXPECT_TRUE(gScriptErrors.empty());
        EXPECT_EQ(Int(V_ARR, 0), 100);
        EXPECT_EQ(Int(V_ARR, 1), 7);
        EXPECT_EQ(Int(V_ARR, 2), 1);
    }
}

}  // namespace compiled_statements_test
