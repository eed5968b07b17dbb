// Flow control: condition blocks, counted loops, jumps, subroutine calls with
// parameters and results, and the three per-task stacks they keep.
#pragma once
#include <cstdint>

#include "base/kt_assert.h"
#include "script/object_records.h"

constexpr int kFlowStackDepth = 64;  // at most 63 frames of each kind are open
constexpr int kCallValueCount = 16;  // values 1..16 of each type

struct BlockFrame {
    uint8_t savedLoopDepth;
    uint32_t startPc;
    uint32_t endPc;
};

struct LoopFrame {
    uint8_t savedBlockDepth;
    uint32_t startPc;
    uint32_t endPc;
    int64_t counter;
    int64_t limit;
};

// One group of call values: the count and a bit per value given (bit i - 1
// for value i).
struct CallValueFlags {
    uint8_t count;
    uint16_t givenBits;
};

// Values 1..16 of each kind are kept at [value - 1]. The frame fits the
// frame size every task record is made with (object_records.h).
struct CallFrame {
    uint8_t savedBlockDepth;
    uint8_t savedLoopDepth;
    uint16_t returnScript;
    uint32_t returnPc;
    uint32_t callLine;
    int64_t intParams[kCallValueCount];
    double floatParams[kCallValueCount];
    char *textParams[kCallValueCount];
    int64_t intReturns[kCallValueCount];
    double floatReturns[kCallValueCount];
    char *textReturns[kCallValueCount];
    // int parameters, double parameters, text parameters, int returns,
    // double returns, text returns.
    CallValueFlags flags[6];
};

static_assert(sizeof(BlockFrame) <= kBlockFrameSize, "block frames fit their allocation");
static_assert(sizeof(LoopFrame) <= kLoopFrameSize, "loop frames fit their allocation");
static_assert(sizeof(CallFrame) <= kCallFrameSize, "call frames fit their allocation");

enum {
    CALL_INT_PARAMS = 0,
    CALL_FLOAT_PARAMS,
    CALL_TEXT_PARAMS,
    CALL_INT_RETURNS,
    CALL_FLOAT_RETURNS,
    CALL_TEXT_RETURNS
};

inline bool CallValueGiven(const CallFrame *f, int group, int value)
{
    return value >= 1 && value <= kCallValueCount && ((f->flags[group].givenBits >> (value - 1)) & 1);
}

// The frame of a depth, allocated zero-filled on first use; null after
// reporting kErrOutOfMemory or for a depth outside 0..63.
BlockFrame *GetBlockFrame(TaskObject *task, int depth);
LoopFrame *GetLoopFrame(TaskObject *task, int depth);
CallFrame *GetCallFrame(TaskObject *task, int depth);
// Frees a task's frames and their texts (not the task itself).
void FreeTaskFrames(TaskObject *task);

// The counts packed in a call's or a return's extra word, each limited to 16.
void UnpackCallCounts(uint16_t extra, uint8_t *ints, uint8_t *doubles, uint8_t *texts);

// System value 48: the counter of the running task's innermost counted loop,
// 0 outside loops (its reader, registered by script/machine/system_value_readers.cpp;
// compiled assignments read it in place through LoopCounterIn).
int64_t ReadLoopCounter(uint32_t number, int64_t element);
inline int64_t LoopCounterIn(const TaskObject &t)
{
    if (t.loopDepth <= 0 || t.loopDepth > kFlowStackDepth || !t.loopFrames[t.loopDepth - 1])
        return 0;
    return t.loopFrames[t.loopDepth - 1]->counter;
}
inline int64_t LoopCounterOf(const TaskObject *t) { return t ? LoopCounterIn(*t) : 0; }

// System values 53 and 60: int parameter e and int return e of the running
// task's call level (0 outside 1..count). Their reader, registered by
// script/machine/system_value_readers.cpp; compiled values read them in place
// through CallIntIn while it stays registered.
int64_t ReadCallInt(uint32_t number, int64_t element);
inline int64_t CallIntIn(const TaskObject &t, uint32_t number, int64_t e)
{
    // A depth below 0 is a large one unsigned, as is a value below 1.
    const uint32_t depth = (uint32_t)(int32_t)t.callDepth;
    const CallFrame *f = depth < (uint32_t)kFlowStackDepth ? t.callFrames[depth] : nullptr;
    if (!f)
        return 0;
    const bool param = number == 53;
    const uint8_t count = f->flags[param ? CALL_INT_PARAMS : CALL_INT_RETURNS].count;
    // The counts are cut to 16 where they are set, so a value within the
    // count is one of the frame's.
    KT_ASSERT(count <= kCallValueCount);
    if ((uint64_t)(e - 1) >= count)
        return 0;
    return (param ? f->intParams : f->intReturns)[e - 1];
}

// The loop end's common case: the innermost loop goes round again, so its
// counter is counted up and the task moves to the loop's start. 1 then; 0,
// with nothing changed, when CmdLoopEnd must run (the loop is over, or no
// loop is open). The runner does this in place of the handler's call.
inline int RepeatLoop(TaskObject *t)
{
    const int depth = t->loopDepth;
    if (depth <= 0 || depth > kFlowStackDepth)
        return 0;
    LoopFrame *f = t->loopFrames[depth - 1];
    if (!f || (f->limit != -1 && f->counter >= f->limit))
        return 0;
    f->counter++;
    t->pc = f->startPc;
    t->blockDepth = (int8_t)f->savedBlockDepth;
    return 1;
}

// The block commands as the runner carries them out for an instruction the
// loader compiled (script/machine/compiled_statements.h): the same as their
// handlers, with the condition read from its plan and the targets from the
// statement. Where a frame is missing or a depth outside its stack (a report
// to make, a frame to allocate), the handler runs instead. The returns are
// the handlers'.
struct CompiledStatement;
int8_t RunBlockBegin(TaskObject *t, const CompiledStatement &c);
int8_t RunBlockBranch(TaskObject *t, const CompiledStatement &c);
// A branch without condition, the skip to the block's end and the block's
// end: 1 when done, 0 (nothing changed) when the handler must run.
inline BlockFrame *InnermostBlockIn(const TaskObject *t)
{
    const int depth = t->blockDepth;
    return depth > 0 && depth <= kFlowStackDepth ? t->blockFrames[depth - 1] : nullptr;
}
inline int SkipToBlockEnd(TaskObject *t)
{
    const BlockFrame *f = InnermostBlockIn(t);
    if (!f)
        return 0;
    t->pc = f->endPc;
    return 1;
}
inline int EndBlock(TaskObject *t)
{
    BlockFrame *f = InnermostBlockIn(t);
    if (!f)
        return 0;
    t->blockDepth--;
    f->endPc = 0;
    return 1;
}

// Where a return comes back to: the instruction after the call (the
// running one), its script, line (for reports from inside the call) and the
// block and loop depths.
inline void NoteReturnPoint(CallFrame *caller, const TaskObject *t, uint32_t pc)
{
    caller->returnPc = pc + 1;
    caller->returnScript = t->scriptNumber;
    caller->callLine = t->lineTable ? ((const uint32_t *)t->lineTable)[pc] : 0;
    caller->savedBlockDepth = (uint8_t)t->blockDepth;
    caller->savedLoopDepth = (uint8_t)t->loopDepth;
}

int8_t CmdBlockBegin(void);
int8_t CmdBlockBranch(void);
int8_t CmdBlockSkip(void);
int8_t CmdBlockBreak(void);
int8_t CmdBlockContinue(void);
int8_t CmdBlockEnd(void);
int8_t CmdLoopBegin(void);
int8_t CmdLoopBreak(void);
int8_t CmdLoopContinue(void);
int8_t CmdLoopEnd(void);
int8_t CmdGoto(void);
int8_t CmdGosub(void);
int8_t CmdReturn(void);
// A compiled call (its label found at load) and return (compiled_statements.h):
// the same as CmdGosub and CmdReturn, with int values only in the frame.
int8_t CmdGosubCompiled(void);
int8_t CmdReturnCompiled(void);
int8_t CmdLabelExists(void);
