// Condition blocks, counted loops, jumps, subroutine calls and returns.
#include "script/machine/flow_control.h"

#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "base/kt_assert.h"
#include "core/errors.h"
#include "core/object_tree.h"
#include "script/machine/arg_decoder.h"
#include "script/machine/arg_eval.h"
#include "script/machine/command_table.h"
#include "script/machine/compiled_statements.h"
#include "script/machine/expr_machine.h"
#include "script/object_records.h"
#include "script/machine/runner.h"
#include "script/script_files.h"
#include "script/machine/variables.h"

// Slot numbers of the flow commands, given to the argument decoders and to CommandNameOf, which
// names the commands in reports.
enum {
    SLOT_BLOCK_BRANCH = 11,
    SLOT_GOTO = 42,
    SLOT_GOSUB = 43,
    SLOT_BLOCK_BEGIN = 44,
    SLOT_BLOCK_SKIP = 45,
    SLOT_BLOCK_BREAK = 46,
    SLOT_BLOCK_CONTINUE = 47,
    SLOT_BLOCK_END = 48,
    SLOT_LABEL_EXISTS = 52,
    SLOT_LOOP_BEGIN = 55,
    SLOT_LOOP_BREAK = 56,
    SLOT_LOOP_CONTINUE = 57,
    SLOT_LOOP_END = 58,
    SLOT_RETURN = 79,
};

// ---- frames ---------------------------------------------------------------------------------

template <typename F>
static F *FrameAt(F **frames, int depth)
{
    // A depth outside 0..63 gives null with no report. A frame is allocated zero-filled only on
    // first use and then kept at that depth until FreeTaskFrames.
    if (depth < 0 || depth >= kFlowStackDepth)
        return nullptr;
    if (!frames[depth]) {
        frames[depth] = (F *)KtCalloc(1, sizeof(F));
        if (!frames[depth])
            ReportErrorNoArgs(kErrOutOfMemory, kFatal);
    }
    return frames[depth];
}

BlockFrame *GetBlockFrame(TaskObject *t, int depth) { return FrameAt(t->blockFrames, depth); }
LoopFrame *GetLoopFrame(TaskObject *t, int depth) { return FrameAt(t->loopFrames, depth); }
CallFrame *GetCallFrame(TaskObject *t, int depth) { return FrameAt(t->callFrames, depth); }

void FreeTaskFrames(TaskObject *t)
{
    // The pointers are nulled so that a later Get*Frame allocates afresh. A call frame's texts are
    // buffers it owns (from SetFrameText) and are freed before it; a null slot frees nothing.
    for (int i = 0; i < kFlowStackDepth; i++) {
        std::free(t->blockFrames[i]);
        std::free(t->loopFrames[i]);
        t->blockFrames[i] = nullptr;
        t->loopFrames[i] = nullptr;
        CallFrame *c = t->callFrames[i];
        if (c) {
            for (int j = 0; j < kCallValueCount; j++) {
                std::free(c->textParams[j]);
                std::free(c->textReturns[j]);
            }
            std::free(c);
            t->callFrames[i] = nullptr;
        }
    }
}

void UnpackCallCounts(uint16_t w, uint8_t *ints, uint8_t *doubles, uint8_t *texts)
{
    // Ints take bits 3..7, texts bits 9..13, and doubles bits 0..2 times 4 plus bits 14..15. For
    // 0x4212: ints 2, texts 1, doubles 2*4+1 = 9. Each field can reach 31 and is cut to 16.
    unsigned i = (w >> 3) & 31;
    unsigned d = (w & 7) * 4 + ((w >> 14) & 3);
    unsigned s = (w >> 9) & 31;
    *ints = (uint8_t)(i > kCallValueCount ? kCallValueCount : i);
    *doubles = (uint8_t)(d > kCallValueCount ? kCallValueCount : d);
    *texts = (uint8_t)(s > kCallValueCount ? kCallValueCount : s);
}

// ---- helpers -------------------------------------------------------------------------------

static inline const ArgumentRecord *Records(const TaskObject *t, uint8_t *count)
{
    *count = ((const uint8_t *)t->argCounts)[gCurrentPc];
    // The running instruction's record count and records, from the task's per-instruction tables
    // indexed by gCurrentPc.
    return ((ArgumentRecord *const *)t->argRecords)[gCurrentPc];
}

// A record's length used as an instruction index; 0 for a missing record.
static inline uint32_t TargetOf(const ArgumentRecord *recs, uint8_t count, int i)
{
    return i < count ? recs[i].length : 0;
}

// The condition is argument 0 of the running instruction's records, read
// by its plan when it has one.
static inline int ConditionOf(const TaskObject *t, const ArgumentRecord *rec, const ArgPlan *plan)
{
    int64_t v = 0;
    // A nonzero return from PlannedArgInt sends the record to the general evaluator over the
    // task's script data; any nonzero value counts as true.
    if (PlannedArgInt(plan, &v) != 0)
        EvalArgInt(rec, (const uint8_t *)t->data, ScriptDataSize(t->scriptNumber), &v);
    return v != 0;
}

static int Condition(const TaskObject *t, const ArgumentRecord *rec)
{
    return ConditionOf(t, rec, RunningArgPlan(rec, 0));
}

static void ReportNames3(int code, int a, int b, int c)
{
    // For kErrBlockNotOpen the failing command is named twice, then the command that opens the
    // level it needs.
    ReportScriptError(code, kFatal, CommandNameOf(a), CommandNameOf(b), CommandNameOf(c));
}

static void ReportTooDeep(int slot)
{
    ReportScriptError(kErrNestingTooDeep, kFatal, CommandNameOf(slot), CommandNameOf(slot),
                      (int64_t)kFlowStackDepth);
}

// Moves a task to a label: depths relative to the running subroutine level,
// the pc, and the label's script. 0 or -1 (reported).
static int JumpToLabel(TaskObject *t, int32_t index)
{
    // The index must already be below gLabelCount; each caller checks it.
    const LabelRecord *l = gLabels[index];
    int block = l->blockDepth;
    int loop = l->loopDepth;
    // A label's depths count from the subroutine level it runs in, so inside a call the depths
    // saved at the call are added: block depth 1 in a call made at block depth 2 lands at 3.
    if (t->callDepth > 0) {
        const CallFrame *caller = t->callFrames[t->callDepth - 1];
        if (caller) {
            block += caller->savedBlockDepth;
            loop += caller->savedLoopDepth;
        }
    }
    // A sum outside the stacks is reported and the task is not moved.
    if (block < 0 || block >= kFlowStackDepth) {
        ReportTooDeep(SLOT_BLOCK_BEGIN);
        return -1;
    }
    if (loop < 0 || loop >= kFlowStackDepth) {
        ReportTooDeep(SLOT_LOOP_BEGIN);
        return -1;
    }
    return MoveTaskTo(t, l->scriptNumber, l->pc, (int8_t)block, (int8_t)loop);
}

static int32_t LabelByText(const char *text)
{
    int32_t i = FindLabelByName(text, (uint32_t)std::strlen(text));
    // A negative index or one past gLabelCount is reported under the name and returned as -1.
    if (i < 0 || (uint32_t)i >= gLabelCount)
        ReportScriptError(kErrLabelMissing, kFatal, text);
    return i < 0 || (uint32_t)i >= gLabelCount ? -1 : i;
}

// ---- condition blocks ------------------------------------------------------------------------

int8_t CmdBlockBegin(void)
{
    TaskObject *t = gCurrentTask;
    uint8_t n;
    const ArgumentRecord *r = Records(t, &n);
    // The frame above is needed too, so at most 63 blocks are open.
    if (t->blockDepth < 0 || t->blockDepth + 1 >= kFlowStackDepth) {
        ReportTooDeep(SLOT_BLOCK_BEGIN);
        return -1;
    }
    BlockFrame *f = GetBlockFrame(t, t->blockDepth);
    // Allocating the frame above keeps the top frame in place, which RunBlockBegin checks before
    // running without the handler.
    if (!f || !GetBlockFrame(t, t->blockDepth + 1))
        return -1;
    f->startPc = gCurrentPc;
    f->savedLoopDepth = (uint8_t)t->loopDepth;
    // Record lengths serve as pcs: record 2 gives the block's end, record 1 the next branch; a
    // missing record gives 0.
    f->endPc = TargetOf(r, n, 2);
    t->blockDepth++;
    // At most 63 frames of a kind are open, and the one on top exists.
    KT_ASSERT(t->blockDepth < kFlowStackDepth && t->blockFrames[t->blockDepth]);
    // A missing condition counts as false; when false the task moves to the next branch, or with
    // none (0) to the end.
    if (n < 1 || !Condition(t, &r[0])) {
        uint32_t alt = TargetOf(r, n, 1);
        t->pc = alt ? alt : f->endPc;
    }
    return 0;
}

int8_t RunBlockBegin(TaskObject *t, const CompiledStatement &c)
{
    const int depth = t->blockDepth;
    // Any case needing a report or an allocation goes to CmdBlockBegin, which reads its own
    // records.
    if (depth < 0 || depth + 1 >= kFlowStackDepth || !t->blockFrames[depth] || !t->blockFrames[depth + 1])
        return CmdBlockBegin();
    BlockFrame *f = t->blockFrames[depth];
    f->startPc = gCurrentPc;
    f->savedLoopDepth = (uint8_t)t->loopDepth;
    f->endPc = c.end;
    t->blockDepth = (int8_t)(depth + 1);
    const ArgumentRecord *r = ((ArgumentRecord *const *)t->argRecords)[gCurrentPc];
    if (!ConditionOf(t, r, c.plans))
        t->pc = c.jump ? c.jump : f->endPc;
    return 0;
}

int8_t RunBlockBranch(TaskObject *t, const CompiledStatement &c)
{
    BlockFrame *f = InnermostBlockIn(t);
    if (!f)
        return CmdBlockBranch();
    const ArgumentRecord *r = ((ArgumentRecord *const *)t->argRecords)[gCurrentPc];
    if (!ConditionOf(t, r, c.plans))
        t->pc = c.jump ? c.jump : f->endPc;
    return 0;
}

static BlockFrame *InnermostBlock(TaskObject *t, int slot)
{
    // A depth of 0, one past 64, or a missing top frame is reported under the given slot.
    if (t->blockDepth <= 0 || t->blockDepth > kFlowStackDepth || !t->blockFrames[t->blockDepth - 1]) {
        ReportNames3(kErrBlockNotOpen, slot, slot, SLOT_BLOCK_BEGIN);
        return nullptr;
    }
    return t->blockFrames[t->blockDepth - 1];
}

int8_t CmdBlockBranch(void)
{
    TaskObject *t = gCurrentTask;
    BlockFrame *f = InnermostBlock(t, SLOT_BLOCK_BRANCH);
    if (!f)
        return -1;
    uint8_t n;
    const ArgumentRecord *r = Records(t, &n);
    // With no condition the branch's part always runs and the pc is left as is.
    if (n == 0)
        return 0;
    if (!Condition(t, &r[0])) {
        // A false condition moves on to the following branch, or to the block's end when record 1
        // gives 0.
        uint32_t next = TargetOf(r, n, 1);
        t->pc = next ? next : f->endPc;
    }
    return 0;
}

int8_t CmdBlockSkip(void)
{
    TaskObject *t = gCurrentTask;
    BlockFrame *f = InnermostBlock(t, SLOT_BLOCK_BRANCH);
    if (!f)
        return -1;
    // The block depth is not lowered here; only CmdBlockEnd lowers it.
    t->pc = f->endPc;
    return 0;
}

int8_t CmdBlockEnd(void)
{
    TaskObject *t = gCurrentTask;
    BlockFrame *f = InnermostBlock(t, SLOT_BLOCK_END);
    if (!f)
        return -1;
    // The frame stays allocated for the next block at this depth; only its end pc is cleared.
    t->blockDepth--;
    f->endPc = 0;
    return 0;
}

// The n-th enclosing block for a break or continue; null when n is below 1
// (*fail 0) or after a report (*fail 1).
static BlockFrame *EnclosingBlock(TaskObject *t, int slot, int64_t *n, int *fail)
{
    *fail = 0;
    if (DecodeCommandArgs(slot) != 0) {
        *fail = 1;
        return nullptr;
    }
    *n = ArgInt(0, 1);
    // A count below 1 does nothing and is not an error.
    if (*n < 1)
        return nullptr;
    // The count must not pass the open blocks: at depth 3, n 2 names frame 1.
    if (*n > t->blockDepth || t->blockDepth > kFlowStackDepth || !t->blockFrames[t->blockDepth - *n]) {
        ReportNames3(kErrBlockNotOpen, slot, slot, SLOT_BLOCK_BEGIN);
        *fail = 1;
        return nullptr;
    }
    return t->blockFrames[t->blockDepth - *n];
}

int8_t CmdBlockBreak(void)
{
    TaskObject *t = gCurrentTask;
    int64_t n;
    int fail;
    BlockFrame *f = EnclosingBlock(t, SLOT_BLOCK_BREAK, &n, &fail);
    if (!f)
        return fail ? -1 : 0;
    // The target block stays on top (depth 3, n 2 gives 2, frame 1 on top) and its end pc is
    // taken; restoring the loop depth saved at its begin drops loops opened inside it.
    t->blockDepth = (int8_t)(t->blockDepth - n + 1);
    t->pc = f->endPc;
    t->loopDepth = (int8_t)f->savedLoopDepth;
    return 0;
}

int8_t CmdBlockContinue(void)
{
    TaskObject *t = gCurrentTask;
    int64_t n;
    int fail;
    BlockFrame *f = EnclosingBlock(t, SLOT_BLOCK_CONTINUE, &n, &fail);
    if (!f)
        return fail ? -1 : 0;
    // startPc is the block's begin instruction itself, so the target is popped too (depth 3, n 1
    // gives 2) and the begin runs again, reopening it and testing its condition anew.
    t->pc = f->startPc;
    t->loopDepth = (int8_t)f->savedLoopDepth;
    t->blockDepth = (int8_t)(t->blockDepth - n);
    return 0;
}

// ---- counted loops --------------------------------------------------------------------------

int8_t CmdLoopBegin(void)
{
    TaskObject *t = gCurrentTask;
    if (DecodeCommandArgs(SLOT_LOOP_BEGIN) != 0)
        return -1;
    // As for blocks, the frame above is allocated too, so at most 63 loops are open.
    if (t->loopDepth < 0 || t->loopDepth + 1 >= kFlowStackDepth) {
        ReportTooDeep(SLOT_LOOP_BEGIN);
        return -1;
    }
    LoopFrame *f = GetLoopFrame(t, t->loopDepth);
    if (!f || !GetLoopFrame(t, t->loopDepth + 1))
        return -1;
    // The start is the instruction after the begin, so a repeat neither runs the begin again nor
    // resets the counter.
    f->startPc = gCurrentPc + 1;
    f->savedBlockDepth = (uint8_t)t->blockDepth;
    // The end pc comes from argument 2's length and the limit from argument 1's value; a limit of
    // -1 makes RepeatLoop repeat without end.
    f->endPc = gDecodedArgs.gArgCount >= 2 ? gDecodedArgs.gArgLength[2] : 0;
    // Passes count from 1: with limit 3 the end repeats after passes 1 and 2 and stops after pass
    // 3 (3 >= 3).
    f->counter = 1;
    f->limit = gDecodedArgs.gArgCount >= 1 ? gDecodedArgs.gArgValue[1] : 0;
    t->loopDepth++;
    KT_ASSERT(t->loopDepth < kFlowStackDepth && t->loopFrames[t->loopDepth]);
    // A limit of 0 gives no pass: counter and limit both 0 make RepeatLoop decline, so CmdLoopEnd
    // closes the frame.
    if (f->limit == 0) {
        f->counter = 0;
        t->pc = f->endPc;
    }
    return 0;
}

int64_t ReadLoopCounter(uint32_t, int64_t) { return LoopCounterOf(gCurrentTask); }

int64_t ReadCallInt(uint32_t n, int64_t e) { return gCurrentTask ? CallIntIn(*gCurrentTask, n, e) : 0; }

int8_t CmdLoopEnd(void)
{
    TaskObject *t = gCurrentTask;
    // RepeatLoop does the common repeat; the rest runs only when the loop is over or none is open.
    if (RepeatLoop(t))
        return 0;
    if (t->loopDepth <= 0 || t->loopDepth > kFlowStackDepth || !t->loopFrames[t->loopDepth - 1]) {
        ReportScriptErrorNoArgs(kErrLoopEndWithoutLoop, kFatal);
        return -1;
    }
    LoopFrame *f = t->loopFrames[t->loopDepth - 1];
    // The frame is reset and kept for the next loop at this depth.
    t->loopDepth--;
    f->counter = 0;
    f->limit = 0;
    f->startPc = 0;
    return 0;
}

static LoopFrame *EnclosingLoop(TaskObject *t, int slot, int *fail)
{
    *fail = 0;
    if (DecodeCommandArgs(slot) != 0) {
        *fail = 1;
        return nullptr;
    }
    int64_t n = ArgInt(0, 1);
    if (n < 1)
        return nullptr;
    // Unlike EnclosingBlock, the loop depth is lowered here so the target is the top frame: at
    // depth 3, n 2 gives depth 2 and frame 1.
    if (n > t->loopDepth || t->loopDepth > kFlowStackDepth || !t->loopFrames[t->loopDepth - n]) {
        ReportNames3(kErrBlockNotOpen, slot, slot, SLOT_LOOP_BEGIN);
        *fail = 1;
        return nullptr;
    }
    t->loopDepth = (int8_t)(t->loopDepth - n + 1);
    return t->loopFrames[t->loopDepth - 1];
}

int8_t CmdLoopBreak(void)
{
    TaskObject *t = gCurrentTask;
    int fail;
    LoopFrame *f = EnclosingLoop(t, SLOT_LOOP_BREAK, &fail);
    if (!f)
        return fail ? -1 : 0;
    // Counter and limit 0 make RepeatLoop decline at the loop end, so CmdLoopEnd closes the loop
    // there; the block depth saved at the loop's begin drops blocks opened inside.
    t->pc = f->endPc;
    t->blockDepth = (int8_t)f->savedBlockDepth;
    f->counter = 0;
    f->limit = 0;
    return 0;
}

int8_t CmdLoopContinue(void)
{
    TaskObject *t = gCurrentTask;
    int fail;
    LoopFrame *f = EnclosingLoop(t, SLOT_LOOP_CONTINUE, &fail);
    if (!f)
        return fail ? -1 : 0;
    // Also goes to the end but keeps counter and limit, so the loop end counts up and repeats
    // while passes remain.
    t->pc = f->endPc;
    t->blockDepth = (int8_t)f->savedBlockDepth;
    return 0;
}

// ---- jumps and calls ------------------------------------------------------------------------

int8_t CmdGoto(void)
{
    TaskObject *t = gCurrentTask;
    uint8_t n;
    const ArgumentRecord *r = Records(t, &n);
    // Without a label argument the report carries an empty name.
    if (n < 1) {
        ReportScriptError(kErrLabelMissing, kFatal, "");
        return -1;
    }
    int32_t index;
    // A length at or above kResolvedLabelMark holds a label index found earlier, in its low 28
    // bits.
    if (r[0].length >= kResolvedLabelMark) {
        index = (int32_t)(r[0].length & 0x0FFFFFFFu);
        if ((uint32_t)index >= gLabelCount) {
            ReportScriptError(kErrLabelMissing, kFatal, "");
            return -1;
        }
    } else {
        char text[kTextBufferSize];
        uint32_t len = 0;
        // The name is evaluated as text from a copy with its expression type changed, so the
        // shared record keeps its own.
        ArgumentRecord asText = r[0];
        asText.exprType = 3;
        EvalArgText(&asText, (const uint8_t *)t->data, ScriptDataSize(t->scriptNumber), text, &len);
        index = LabelByText(text);
        if (index < 0)
            return -1;
    }
    // A goto keeps the call depth; JumpToLabel adds the caller's saved depths.
    return JumpToLabel(t, index) == 0 ? 0 : -1;
}

static void SetFrameText(char **slot, const char *text)
{
    // The slot owns its buffer, grown or reused by KtRealloc and freed by FreeTaskFrames; on
    // failure the report is made and the slot pointer is not changed.
    size_t n = std::strlen(text);
    char *p = (char *)KtRealloc(*slot, n + 1);
    if (!p) {
        ReportErrorNoArgs(kErrOutOfMemory, kFatal);
        return;
    }
    std::memcpy(p, text, n + 1);
    *slot = p;
}

static double DoubleArg(const TaskObject *t, int pos)
{
    // A record rebuilt from the decoded arrays at pos, so EvalArgFloat can read the double from
    // the script data.
    ArgumentRecord rec;
    rec.paramId = (uint8_t)gDecodedArgs.gArgParamId[pos];
    rec.unused = 0;
    rec.exprType = (uint8_t)gDecodedArgs.gArgExprType[pos];
    rec.assignOp = 0;
    rec.length = gDecodedArgs.gArgLength[pos];
    rec.offset = gDecodedArgs.gArgOffset[pos];
    double v = 0.0;
    EvalArgFloat(&rec, 2, (const uint8_t *)t->data, ScriptDataSize(t->scriptNumber), &v);
    return v;
}

// Fills a frame's values from the decoded arguments: ints from intBase + i,
// doubles from intBase + 16 + i, texts from intBase + 32 + i (i = 1..count).
// The given flags of every value are cleared first, so that a call passing
// fewer values never shows those of an earlier call at the same level.
static void FillCallValues(const TaskObject *t, int group, int64_t *ints, double *doubles, char **texts,
                           CallFrame *f, const uint8_t counts[3], int intBase, int fill)
{
    for (int g = 0; g < 3; g++) {
        f->flags[group + g].givenBits = 0;
        f->flags[group + g].count = counts[g];
    }
    if (!fill)
        return;
    // For a call (intBase 0) int 3 is argument 3, double 2 argument 18, text 1 argument 33; a
    // return (intBase -1) reads each one lower. An absent value (ArgPos 0) becomes 0, 0.0 or empty
    // text.
    for (int i = 1; i <= counts[0]; i++) {
        int p = ArgPos(intBase + i);
        ints[i - 1] = p ? gDecodedArgs.gArgValue[p] : 0;
        // Given ints 1 and 3 set bits 0 and 2: givenBits 5.
        if (p)
            f->flags[group].givenBits |= (uint16_t)(1u << (i - 1));
    }
    for (int i = 1; i <= counts[1]; i++) {
        int p = ArgPos(intBase + 16 + i);
        doubles[i - 1] = p ? DoubleArg(t, p) : 0.0;
        if (p)
            f->flags[group + 1].givenBits |= (uint16_t)(1u << (i - 1));
    }
    for (int i = 1; i <= counts[2]; i++) {
        int p = ArgPos(intBase + 32 + i);
        SetFrameText(&texts[i - 1], p && gDecodedArgs.gArgText[p] ? gDecodedArgs.gArgText[p] : "");
        if (p)
            f->flags[group + 2].givenBits |= (uint16_t)(1u << (i - 1));
    }
}

int8_t CmdGosub(void)
{
    TaskObject *t = gCurrentTask;
    if (DecodeGosubArgs(SLOT_GOSUB) != 0)
        return -1;
    if (t->callDepth < 0 || t->callDepth + 1 >= kFlowStackDepth) {
        ReportTooDeep(SLOT_GOSUB);
        return -1;
    }
    // The caller's level keeps the return point; the level above receives the parameters.
    CallFrame *caller = GetCallFrame(t, t->callDepth);
    CallFrame *callee = GetCallFrame(t, t->callDepth + 1);
    if (!caller || !callee)
        return -1;
    uint8_t counts[3];
    UnpackCallCounts(((const uint16_t *)t->extraWords)[gCurrentPc], &counts[0], &counts[1], &counts[2]);
    // A call whose only argument is the label, at position 1, passes no values; its counts are
    // still set and its given flags cleared.
    int labelOnly = gDecodedArgs.gArgCount == 1 && ArgPos(0) == 1;
    FillCallValues(t, CALL_INT_PARAMS, callee->intParams, callee->floatParams, callee->textParams, callee,
                   counts, 0, !labelOnly);

    int32_t index = -1;
    int p = ArgPos(0);
    if (p) {
        // A label found earlier is packed in the label argument's expression type (low byte) and
        // assign op (high byte); 0 or an index past gLabelCount falls back to the name.
        uint16_t resolved = (uint16_t)(gDecodedArgs.gArgExprType[p] | (gDecodedArgs.gArgAssignOp[p] << 8));
        if (resolved != 0 && resolved < gLabelCount)
            index = resolved;
    }
    if (index < 0) {
        index = LabelByText(ArgText(0));
        if (index < 0)
            return -1;
    }
    // The return point is noted before the depth goes up; block and loop depths pass unchanged, so
    // the callee's labels count their depths from them.
    NoteReturnPoint(caller, t, gCurrentPc);
    t->callDepth++;
    KT_ASSERT(t->callDepth < kFlowStackDepth && t->callFrames[t->callDepth]);
    const LabelRecord *l = gLabels[index];
    // A failed move puts the call depth back; the callee's values stay filled.
    if (MoveTaskTo(t, l->scriptNumber, l->pc, t->blockDepth, t->loopDepth) != 0) {
        t->callDepth--;
        return -1;
    }
    return 0;
}

// The frame's int values from the decoded values by position, its doubles
// and texts counted 0 (a compiled call's or return's frame): FillCallValues
// for counts {ints, 0, 0}. The values' positions in the record were found at
// load (the decoder's position map gives the same).
static inline void FillCallInts(CallFrame *f, int group, int64_t *ints, const CompiledStatement &c,
                                const int64_t *values, int fill)
{
    // The int group is set wholesale from the statement; double and text groups are counted 0, so
    // CallValueGiven never reports values there.
    f->flags[group] = CallValueFlags{c.callInts, fill ? c.callGiven : (uint16_t)0};
    f->flags[group + 1] = CallValueFlags{0, 0};
    f->flags[group + 2] = CallValueFlags{0, 0};
    for (int i = 0; fill && i < c.callInts; i++) {
        const int p = c.callPositions[i];
        KT_ASSERT(!p || !c.image || c.image->args[p - 1].paramId == (group == CALL_INT_PARAMS ? i + 1 : i));
        KT_ASSERT(((c.callGiven >> i) & 1) == (p != 0));
        // values is indexed by record position, 0 meaning not given, matching callGiven's bits.
        ints[i] = p ? values[p] : 0;
    }
}

// The task at a label of its own script stays on its tables; only another
// script's label loads and enters that script.
static inline int MoveTaskInPlace(TaskObject *t, const LabelRecord *l, int8_t block, int8_t loop)
{
    // Another script, or a task without compiled arrays, goes through MoveTaskTo.
    if (l->scriptNumber != t->scriptNumber || !t->handlerArrays)
        return MoveTaskTo(t, l->scriptNumber, l->pc, block, loop);
    t->pc = l->pc;
    t->blockDepth = block;
    t->loopDepth = loop;
    return 0;
}

int8_t CmdGosubCompiled(void)
{
    TaskObject *t = gCurrentTask;
    const CompiledStatement &c = ((const HandlerArrayPair *)t->handlerArrays)->statements[gCurrentPc];
    const int64_t *values = DecodeCallValues(c, SLOT_GOSUB, 1);
    if (!values)
        return -1;
    const int depth = t->callDepth;
    if (depth < 0 || depth + 1 >= kFlowStackDepth) {
        ReportTooDeep(SLOT_GOSUB);
        return -1;
    }
    CallFrame *caller = t->callFrames[depth], *callee = t->callFrames[depth + 1];
    // Frames in place are used directly; a missing one is allocated through GetCallFrame.
    if ((!caller && !(caller = GetCallFrame(t, depth))) ||
        (!callee && !(callee = GetCallFrame(t, depth + 1))))
        return -1;
    FillCallInts(callee, CALL_INT_PARAMS, callee->intParams, c, values, !c.callLabelOnly);
    // The labels read again since the call was compiled: found by name.
    int32_t index = (int32_t)c.label;
    if (c.label >= gLabelCount) {
        SettleDecodedArgs();
        if ((index = LabelByText(ArgText(0))) < 0)
            return -1;
    }
    NoteReturnPoint(caller, t, gCurrentPc);
    t->callDepth = (int8_t)(depth + 1);
    if (MoveTaskInPlace(t, gLabels[index], t->blockDepth, t->loopDepth) != 0) {
        t->callDepth = (int8_t)depth;
        return -1;
    }
    return 0;
}

// CmdReturnCompiled after its value was decoded: the caller's frame filled
// and the task moved back.
static __attribute__((noinline)) int8_t ReturnByValues(TaskObject *t, const CompiledStatement &c, int depth)
{
    const int64_t *values = DecodeCallValues(c, SLOT_RETURN, 0);
    if (!values)
        return -1;
    // The frame below the current level holds the return point the call noted.
    CallFrame *caller = t->callFrames[depth - 1];
    // A compiled return has arguments (their plans made it one), so its
    // values fill the frame as CmdReturn's do.
    KT_ASSERT(((const uint8_t *)t->argCounts)[gCurrentPc] > 0);
    FillCallInts(caller, CALL_INT_RETURNS, caller->intReturns, c, values, 1);
    t->callDepth = (int8_t)(depth - 1);
    // Back in the same compiled script only the pc moves; block and loop depths stay as the callee
    // left them.
    if (caller->returnScript == t->scriptNumber && t->handlerArrays) {
        t->pc = caller->returnPc;
        return 0;
    }
    return MoveTaskTo(t, caller->returnScript, caller->returnPc, t->blockDepth, t->loopDepth) == 0 ? 0 : -1;
}

// Only the choice of the path here, so that each saves what it uses.
int8_t CmdReturnCompiled(void)
{
    TaskObject *t = gCurrentTask;
    const int depth = t->callDepth;
    // At level 0, or with the caller's frame missing, CmdReturn ends the task or reports.
    if (depth <= 0 || depth > kFlowStackDepth || !t->callFrames[depth - 1])
        return CmdReturn();  // the end of a task, or a return with no call open
    const CompiledStatement &c = ((const HandlerArrayPair *)t->handlerArrays)->statements[gCurrentPc];
    // One value inside the runner's loop: decoded and returned in one run.
    if (gDecodeLazily && c.image && c.image->loneValue)
        return RunCompiledReturn(t, c, depth, nullptr);
    return ReturnByValues(t, c, depth);
}

int8_t CmdReturn(void)
{
    TaskObject *t = gCurrentTask;
    if (DecodeCommandArgs(SLOT_RETURN) != 0)
        return -1;
    if (t->callDepth > 0) {
        CallFrame *caller = t->callDepth <= kFlowStackDepth ? t->callFrames[t->callDepth - 1] : nullptr;
        if (!caller) {
            ReportNames3(kErrBlockNotOpen, SLOT_RETURN, SLOT_RETURN, SLOT_GOSUB);
            return -1;
        }
        uint8_t counts[3];
        UnpackCallCounts(((const uint16_t *)t->extraWords)[gCurrentPc], &counts[0], &counts[1], &counts[2]);
        // intBase -1 takes return value i from argument i - 1: the first int from 0, double from
        // 16, text from 32. Values fill only when the return has arguments; the given flags are
        // cleared either way.
        FillCallValues(t, CALL_INT_RETURNS, caller->intReturns, caller->floatReturns, caller->textReturns,
                       caller, counts, -1, gDecodedArgs.gArgCount > 0);
        t->callDepth--;
        // The caller's return script and pc are used with the depths the callee reached.
        return MoveTaskTo(t, caller->returnScript, caller->returnPc, t->blockDepth, t->loopDepth) == 0 ? 0
                                                                                                       : -1;
    }
    // At level 0 a system task is reported; any other task is ended.
    if (t->isSystemTask) {
        ReportNames3(kErrBlockNotOpen, SLOT_RETURN, SLOT_RETURN, SLOT_GOSUB);
        return -1;
    }
    EndTaskNode(gCurrentTaskNode);
    return -1;
}

int8_t CmdLabelExists(void)
{
    if (DecodeCommandArgs(SLOT_LABEL_EXISTS) != 0)
        return -1;
    const char *name = ArgText(0);
    // Without arguments 2 and 1 the command does nothing.
    if (!ArgPos(2))
        return 0;
    int p = ArgPos(1);
    if (!p)
        return 0;
    int found = FindLabelByName(name, (uint32_t)std::strlen(name)) >= 0;
    uint32_t var = (uint32_t)gDecodedArgs.gArgVarNumber[p];
    if (!GetVariableRecord(var))
        return 0;
    // A text variable cannot take the number and is reported; a missing variable record is passed
    // over silently.
    if (GetVariableRecord(var)->type == VAR_TEXT) {
        ReportScriptErrorNoArgs(kErrAssignType, kFatal);
        return -1;
    }
    SetNumberVarElement(var, gDecodedArgs.gArgElementIndex[p], found);
    return 0;
}
