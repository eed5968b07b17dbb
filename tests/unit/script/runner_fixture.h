// Script machine tests that run whole scripts through the runner: the
// commands registered, the message text made, a virtual clock, and a small
// game whose variables the tests read.
#pragma once
#include <functional>

#include "platform/clock.h"
#include "script/machine/arg_decoder.h"
#include "script/machine/flow_control.h"
#include "script/message_text.h"
#include "script/machine/runner.h"
#include "script/machine/system_values.h"
#include "tests/unit/script/script_fixture.h"

// Variable numbers the tests use. V_A through V_R are 1000 to 1005 in a row, which Game's loop
// relies on.
enum : uint16_t {
    V_A = 1000,
    V_B,
    V_C,
    V_D,
    V_E,
    V_R,            // int
    V_F = 1010,     // double
    V_T = 1020,     // text
    V_ARR = 1030,   // int[10]
    V_FARR = 1040,  // double[10]
};

class RunnerTest : public ScriptTest {
protected:
    // Both run flags at 1 let the system task run. The virtual clock starts at 1000 so waits
    // depend only on what the tests advance. The dispatch budget bounds how many instructions a
    // pass may run.
    void SetUp() override
    {
        ScriptTest::SetUp();
        SystemTask()->runFlagA = 1;
        SystemTask()->runFlagB = 1;
        PlatClockSetVirtual(1);
        PlatClockSetVirtualNow(1000);
        RegisterScriptCommands();
        ASSERT_EQ(CreateMessageTextState(), 0);
        ResetArgDecoder();
        gDispatchBudget = 200000;
        gTaskScanKey = 0;
        gScriptCycle = 0;
        gTaskRerun = 0;
    }

    void TearDown() override
    {
        // Tasks ended during the test are freed before the message text state they may reach, and
        // the current task pointer is cleared.
        FreeEndedTasks();
        FreeMessageTextState();
        gDispatchBudget = 0;
        gCurrentTaskNode = nullptr;
        ScriptTest::TearDown();
    }

    // A game: variables, the system values the tests read (each indexable
    // up to 1023), and script 0
    // whose SYSTEM_START the body fills; the script then waits for good.
    static GameBuilder Game(const std::function<void(ScriptBuilder &)> &body,
                            const std::function<void(ScriptBuilder &)> &extra = nullptr)
    {
        GameBuilder g;
        // 1100 is the highest variable number, so a script reading variable 1500 fails with
        // 108010.
        g.highestVariable = 1100;
        g.errorTexts.push_back({101300, "%s %s %s"});
        g.errorTexts.push_back({101600, "%s %s %d"});
        g.errorTexts.push_back({108010, "bad variable"});
        g.errorTexts.push_back({108180, "label [%s] not found"});
        // Type 1 is int, 2 double and 3 text, matching the enum's notes; V_A to V_R become int
        // scalars.
        for (uint16_t v = V_A; v <= V_R; v++)
            g.Define(v, 1);
        g.Define(V_F, 2);
        g.Define(V_T, 3, {4});
        g.Define(V_ARR, 1, {10});
        g.Define(V_FARR, 2, {10});
        // These numbers stand for system values; giving each 1024 elements lets tests index them
        // up to 1023.
        for (uint16_t n :
             {0, 1, 5, 6, 7, 13, 15, 48, 53, 56, 57, 58, 59, 60, 63, 64, 67, 109, 110, 126, 145, 410, 414})
            g.Define(n, 1, {1024});
        g.Define(144, 1, {8192});  // key indexes beyond the key table
        for (uint16_t n : {54, 61, 68})
            g.Define(n, 2, {1024});
        for (uint16_t n : {12, 55, 62, 69, 122, 123, 125, 127, 128, 129})
            g.Define(n, 3, {1024});
        ScriptBuilder &s = g.AddScript("main.kts");
        s.Label("SYSTEM_START");
        body(s);
        // The halt after the body keeps the system task waiting instead of running past the end of
        // its code.
        Halt(s);
        if (extra)
            extra(s);
        return g;
    }

    static void Halt(ScriptBuilder &s)
    {
        // The label name carries the current pc so several halts in one script never clash.
        // Command 104 with argument 0 waits that many frames.
        s.Label("HALT_" + std::to_string(s.Pc()));
        s.Command(104, {s.Arg(0, ExprBuilder().Int(1000000))});
    }

    static ExprBuilder I(int64_t v) { return ExprBuilder().Int(v); }
    static ExprBuilder V(uint16_t n) { return ExprBuilder().Var(n); }
    static ExprBuilder Sys(uint16_t n, int64_t e) { return ExprBuilder().Open(n).Int(e).Close(); }
    // Builds postfix order: a, then b, then the operator. For example Bin(Bin(V(A), I(10), '*'),
    // I(3), '+') computes A*10+3.
    static ExprBuilder Bin(ExprBuilder a, const ExprBuilder &b, char op)
    {
        a.Append(b.Bytes());
        return a.Op(op);
    }
    static void Set(ScriptBuilder &s, uint16_t var, const ExprBuilder &value, uint8_t type = ASM_INT)
    {
        s.Assign(V(var), 0, value, type);
    }
    // Assign with mode 1 adds the value to the variable, where Set uses mode 0 to store it.
    static void Add(ScriptBuilder &s, uint16_t var, int64_t v) { s.Assign(V(var), 1, I(v)); }

    int LoadGame(const GameBuilder &g)
    {
        int r = Load(g);
        EXPECT_EQ(r, 0) << "load";
        return r;
    }

    static void Pass()
    {
        // Clearing the rerun flag and bumping the cycle makes each call one fresh pass; tasks
        // record the cycle in lastRunCycle.
        gTaskRerun = 0;
        gScriptCycle++;
        RunScriptTaskTree();
    }

    // A task under the root at a label of script 0.
    static TaskObject *AddTask(const char *name, int64_t priority, const char *label)
    {
        // Returns nullptr if the node, the task, the label or the move fails. On success the task
        // starts at the label's script and pc.
        ObjectNode *n = CreateObjectByPath(gTaskRoot, name, 0, priority);
        if (!n)
            return nullptr;
        TaskObject *t = CreateTaskObject(n);
        int32_t l = FindLabelByName(label, (uint32_t)std::strlen(label));
        if (!t || l < 0 || MoveTaskTo(t, gLabels[l]->scriptNumber, gLabels[l]->pc, 0, 0) != 0)
            return nullptr;
        return t;
    }

    static int64_t Int(uint16_t v, int64_t e = 0) { return GetIntVarElement(v, e); }
    static double Dbl(uint16_t v, int64_t e = 0) { return GetDoubleVarElement(v, e); }
    static std::string Text(uint16_t v, int64_t e = 0)
    {
        const char *s = GetStringVarElement(v, e);
        // A null string reads as "" so comparisons in tests need no null check.
        return s ? s : "";
    }
};
