// The script runner over the task tree.
#include "script/machine/runner.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/kt_assert.h"
#include "base/alloc.h"
#include "core/display_state.h"
#include "core/errors.h"
#include "core/frame_state.h"
#include "core/input_state.h"
#include "core/object_tree.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/events.h"
#include "platform/input.h"
#include "script/machine/arg_decoder.h"
#include "script/machine/assignment.h"
#include "script/machine/command_table.h"
#include "script/machine/compiled_statements.h"
#include "script/data_set.h"
#include "script/machine/expr_compiled.h"
#include "script/commands/file_command.h"
#include "script/machine/flow_control.h"
#include "script/commands/math_commands.h"
#include "script/message_text.h"
#include "script/object_records.h"
#include "script/project_settings.h"
#include "script/save/save_commands.h"
#include "script/script_files.h"
#include "script/commands/small_commands.h"
#include "script/commands/string_array_util.h"
#include "script/commands/text_io_commands.h"
#include "script/machine/system_value_readers.h"
#include "script/commands/task_commands.h"

TaskObject *gCurrentTask;
ObjectNode *gCurrentTaskNode;
uint32_t gCurrentPc;
int64_t gTaskScanKey;
int8_t gDispatchResult;
uint64_t gDispatchCount;
uint8_t gCornerBits;
uint64_t gDispatchBudget;

static std::vector<ObjectNode *> sEndedTasks;

// ---- task records ---------------------------------------------------------------------------

TaskObject *CreateTaskObject(ObjectNode *node)
{
    TaskObject *t = (TaskObject *)KtCalloc(1, sizeof(TaskObject));
    if (!t) {
        ReportErrorNoArgs(kErrOutOfMemory, kFatal);
        return nullptr;
    }
    if (!GetBlockFrame(t, 0) || !GetCallFrame(t, 0) || !GetLoopFrame(t, 0)) {
        FreeTaskObject(t);
        return nullptr;
    }
    t->runFlagA = 1;
    t->runFlagB = 1;
    if (node)
        node->payload = t;
    return t;
}

void FreeTaskObject(TaskObject *t)
{
    if (!t)
        return;
    FreeTaskFrames(t);
    for (char *&s : t->stringLocals) {
        std::free(s);
        s = nullptr;
    }
    std::free(t);
}

int MoveTaskTo(TaskObject *t, uint16_t script, uint32_t pc, int8_t blockDepth, int8_t loopDepth)
{
    if (script != t->scriptNumber || !t->handlerArrays) {
        if (LoadScriptFile(script) != 1)
            return -1;
        if (EnterScript(t, script) != 0) {
            ReportScriptError(kErrPcOutsideScript, kFatal, (int64_t)pc);
            return -1;
        }
    }
    t->pc = pc;
    t->blockDepth = blockDepth;
    t->loopDepth = loopDepth;
    return 0;
}

void EndTaskNode(ObjectNode *node)
{
    if (!node)
        return;
    UnlinkObjectNode(node);
    sEndedTasks.push_back(node);
}

void FreeEndedTasks(void)
{
    for (ObjectNode *n : sEndedTasks) {
        TaskObject *t = (TaskObject *)n->payload;
        if (t == gCurrentTask)
            gCurrentTask = nullptr;
        if (n == gCurrentTaskNode)
            gCurrentTaskNode = nullptr;
        FreeTaskObject(t);
        n->payload = nullptr;
        FreeObjectNode(n);
    }
    sEndedTasks.clear();
}

int ResumeAfterMessage(TaskObject *t)
{
    if (t && t->messageWait) {
        t->messageWait = 0;
        ClearMessageText();
    }
    return 0;
}

// ---- the debug abort ------------------------------------------------------------------------

void NoteCornerVisit(int32_t x, int32_t y, int32_t w, int32_t h)
{
    if (x < 9 && y < 9)
        gCornerBits |= 1;
    if (x < 9 && y >= h - 9)
        gCornerBits |= 2;
    if (x >= w - 9 && y < 9)
        gCornerBits |= 4;
    if (x >= w - 9 && y >= h - 9)
        gCornerBits |= 8;
    if (gCornerBits != 15)
        return;
    gCornerBits = 0;
    // "[デバッグ機能]"
    static const char kCaption[] = "\x5b\x83\x66\x83\x6f\x83\x62\x83\x4f\x8b\x40\x94\x5c\x5d";
    // "マウスによる画面四隅への移動を検出しました。\n\n強制的に終了します。よろしいですか？"
    static const char kText[] =
        "\x83\x7d\x83\x45\x83\x58\x82\xc9\x82\xe6\x82\xe9\x89\xe6\x96\xca\x8e\x6c\x8b\xf7\x82\xd6\x82\xcc"
        "\x88\xda\x93\xae\x82\xf0\x8c\x9f\x8f\x6f\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42\n\n"
        "\x8b\xad\x90\xa7\x93\x49\x82\xc9\x8f\x49\x97\xb9\x82\xb5\x82\xdc\x82\xb7\x81\x42\x82\xe6\x82\xeb"
        "\x82\xb5\x82\xa2\x82\xc5\x82\xb7\x82\xa9\x81\x48";
    if (PlatMessageBox(0, kCaption, kText, PLAT_MB_YESNO | PLAT_MB_ICONINFORMATION) == PLAT_IDYES)
        gQuitRequested = 1;
}

static void CornerTest(void)
{
    if ((++gDispatchCount & 1023) != 0)
        return;
    int x = 0, y = 0;
    if (PlatCursorScreenPos(&x, &y) != 0)
        return;
    NoteCornerVisit(x, y, gScreenSize.w, gScreenSize.h);
}

// ---- dispatch -------------------------------------------------------------------------------

static inline const CommandHandler *ChosenArray(const TaskObject *t)
{
    const HandlerArrayPair *pair = (const HandlerArrayPair *)t->handlerArrays;
    int useCommands = gRunWhileInactive || !gInactivePause.load(std::memory_order_relaxed);
    return pair->entries[useCommands];
}

static inline uint32_t InstructionCountOf(const TaskObject *t)
{
    if (!t->handlerArrays || !gScripts || t->scriptNumber >= gScriptCount || !gScripts[t->scriptNumber] ||
        gScripts[t->scriptNumber]->handlerArrays != t->handlerArrays)
        return 0;
    return (uint32_t)gScripts[t->scriptNumber]->instructionCount;
}

// Lowers gEventPending unless a request still stands. A request made after
// the store raises it again, one made before is seen by the loads.
static void LowerEventPending(void)
{
    gEventPending.store(0);
    if (gQuitRequested.load() || gInactivePause.load())
        gEventPending.store(1);
}

// Runs instructions while no event is pending: the handler array, the
// statements, the count and the budget stay in locals, and one flag stands
// for the quit request and the pause. 1 when the turn is over (a handler
// stopped it, its result in gDispatchResult, or the budget ran out); 0 when
// the general step must run the next instruction (an event is pending, the
// task moved to another script, its pc left the script, or the script has
// no statements).
static int RunUntilEvent(TaskObject *t, uint64_t *budget)
{
    const void *arrays = t->handlerArrays;
    if (!arrays || !((const HandlerArrayPair *)arrays)->statements)
        return 0;
    const CommandHandler *handlers = ((const HandlerArrayPair *)arrays)->entries[1];
    const CompiledStatement *statements = ((const HandlerArrayPair *)arrays)->statements;
    const uint32_t count = InstructionCountOf(t);
    // The statements the loader compiled run here without the call of their
    // handler (which would look its statement up again): a loop end that
    // goes round again (it sets the pc itself), a compiled assignment (one
    // that takes a call's int value without a compiled run), a call and a
    // return of one value, and the block commands; each kind jumps to its
    // code through this table.
    // None of them moves the task to another script; where one cannot go on
    // in place, its handler runs.
    // A compiled call or return may leave the decoder's record pending
    // (DecodeCallValues): it is written before any other handler runs, but
    // for the assignments' handlers, which do not read it, and when the loop
    // ends.
    static const void *const kKinds[] = {&&plain, &&assign, &&unread,    &&unread,    &&call,
                                         &&ret,   &&repeat, &&condition, &&condition, &&other,
                                         &&skip,  &&end,    &&take};
    static_assert(sizeof kKinds / sizeof kKinds[0] == STATEMENT_KIND_COUNT, "a label for every kind");
    uint64_t left = *budget;
    int over = 0;
    CompiledChain chain = {statements, count, 0};
    uint32_t pc;
    int depth;
    const CompiledStatement *c;
    const uint8_t lazily = gDecodeLazily;
    gDecodeLazily = 1;
    for (;;) {
        pc = t->pc;
        if (pc >= count || gEventPending.load(std::memory_order_relaxed))
            break;
    dispatch:
        gCurrentPc = pc;
        c = &statements[pc];
        KT_ASSERT(c->kind < STATEMENT_KIND_COUNT);
        int8_t r;
        r = 0;
        goto *kKinds[c->kind];
    repeat:
        if (RepeatLoop(t)) {
            if (--left != 0)
                continue;
            over = 1;
            break;
        }
        t->pc = pc + 1;
        SettleDecodedArgs();
        r = handlers[pc]();
        goto ran;
    assign:
        t->pc = pc + 1;
        chain.left = left;
        r = (int8_t)RunCompiledChain(c->value, &chain);
        if (r == COMPILED_CHAIN_HANDLER) {
            r = CmdAssign();  // a guard failed: today's path
            goto ran;
        }
        goto chained;
    condition:
        t->pc = pc + 1;
        if (!c->value) {
            SettleDecodedArgs();
            r = c->kind == STATEMENT_BLOCK_BEGIN ? RunBlockBegin(t, *c) : RunBlockBranch(t, *c);
            goto ran;
        }
        // The condition compiled with its command.
        chain.left = left;
        r = (int8_t)RunCompiledChain(c->value, &chain);
        if (r == COMPILED_CHAIN_HANDLER) {
            SettleDecodedArgs();
            r = handlers[pc]();
            goto ran;
        }
    chained:
        // The list and the instructions chained after it are counted.
        left = chain.left;
        if (r == COMPILED_CHAIN_HANDED_BACK) {
            // The chain checked the next instruction as the loop's head does
            // (inside the script, no event, budget left): it runs at once.
            KT_ASSERT(left != 0);
            pc = t->pc;
            goto dispatch;
        }
        if (r != 0)
            goto ran;
        if (left == 0) {
            over = 1;
            break;
        }
        continue;
    other:
        t->pc = pc + 1;
        if (!InnermostBlockIn(t)) {
            SettleDecodedArgs();
            r = handlers[pc]();
        }
        goto ran;
    skip:
        t->pc = pc + 1;
        if (!SkipToBlockEnd(t)) {
            SettleDecodedArgs();
            r = handlers[pc]();
        }
        goto ran;
    end:
        t->pc = pc + 1;
        if (!EndBlock(t)) {
            SettleDecodedArgs();
            r = handlers[pc]();
        }
        goto ran;
    call:
        // The call's decoding and frame in one run, without its handler's
        // look-ups.
        t->pc = pc + 1;
        r = RunCompiledCall(t, *c, pc);
        goto moved;
    ret:
        // A return of one value with a call open: decoded, returned and the
        // task moved back in one run, without its handler's look-ups (the
        // handler makes the same choice). The statement after the call may
        // run in it too (its taking of the value): the return is counted
        // then.
        t->pc = pc + 1;
        depth = t->callDepth;
        if (!c->image || !c->image->loneValue || depth <= 0 || depth > kFlowStackDepth ||
            !t->callFrames[depth - 1]) {
            r = handlers[pc]();
            goto moved;
        }
        chain.left = left;
        r = RunCompiledReturn(t, *c, depth, &chain);
        left = chain.left;
        goto moved;
    take:
        // `s = ret[1]`: the call's value taken without a compiled run's
        // set-up while its guards hold; else the list runs as any other.
        if (c->value->guardsHeldAt != gVariableShapeVersion)
            goto assign;
        t->pc = pc + 1;
        RunAssignCallInt(*t, c->value);
        goto ran;
    plain:
        SettleDecodedArgs();
    unread:
        t->pc = pc + 1;
        r = handlers[pc]();
    moved:
        if (r == 0 && t->handlerArrays != arrays) {
            // Another script: the general step takes the next one.
            over = --left == 0;
            break;
        }
    ran:
        if (r != 0) {
            gDispatchResult = r;
            --left;
            over = 1;
            break;
        }
        if (--left == 0) {
            over = 1;
            break;
        }
    }
    *budget = left;
    SettleDecodedArgs();
    gDecodeLazily = lazily;
    return over;
}

// Runs one task's turn until a handler stops it, the budget runs out or the
// run is ending. Without the debug abort the instructions run in
// RunUntilEvent; the general step below takes one instruction whenever an
// event is pending, looking at the quit request and the pause themselves
// (and every instruction while the compiled statements are switched off).
static void DispatchTask(TaskObject *t)
{
    gDispatchResult = 0;
    // A budget of 0 is no limit: counting down from the largest count never
    // reaches 0.
    uint64_t budget = gDispatchBudget ? gDispatchBudget : UINT64_MAX;
    const uint8_t debug = gDebugMode;
    const int general = debug || !CompiledStatementsEnabled();
    for (;;) {
        if (!general) {
            if (!gEventPending.load(std::memory_order_relaxed) && RunUntilEvent(t, &budget))
                return;
            LowerEventPending();
        }
        if (gQuitRequested.load(std::memory_order_relaxed))
            return;
        gCurrentPc = t->pc;
        if (gCurrentPc >= InstructionCountOf(t)) {
            ReportScriptError(kErrPcOutsideScript, kFatal, (int64_t)gCurrentPc);
            gDispatchResult = -1;
            return;
        }
        t->pc = gCurrentPc + 1;
        gDispatchResult = ChosenArray(t)[gCurrentPc]();
        if (debug)
            CornerTest();
        if (--budget == 0 || gDispatchResult != 0)
            return;
    }
}

int RunScriptTasks(ObjectNode *node)
{
    if (!node)
        return 0;
    // The tasks are taken by place, from the last to the first, as a task's
    // turn may make, end or move tasks: after such a change the place is
    // looked up again from the first child, otherwise the next place is the
    // previous sibling, which keeps a frame linear in the number of tasks.
    ObjectNode *c = nullptr;
    uint32_t seenEdits = node->siblingEdits;
    for (int64_t n = node->childCount; n >= 1; n--) {
        if (gQuitRequested)
            break;
        if (c && node->siblingEdits == seenEdits) {
            c = c->prevSibling;
        } else {
            c = n == node->childCount ? node->lastChild : GetNthChild(node, n);
            seenEdits = node->siblingEdits;
        }
        if (!c)
            continue;
        // Every child taken stands under this node, at place n.
        KT_ASSERT(c->parent == node);
        if (!gTaskRerun && gTaskScanKey != 0) {
            if (c->sortKey > gTaskScanKey)
                continue;
            gTaskScanKey = 0;
        }
        TaskObject *t = (TaskObject *)c->payload;
        if (t && (t->runFlagA & t->runFlagB) == 0)
            continue;
        if (c->kind == 1) {
            RunScriptTasks(c);
            continue;
        }
        if (!t)
            continue;
        gCurrentTask = t;
        gCurrentTaskNode = c;
        t->lastRunCycle = gScriptCycle;
        ResumeAfterMessage(t);
        if (t->waitFrames)
            t->waitFrames--;
        // Compared as a signed difference, so a wait across the wrap of the
        // 32-bit clock ends on time.
        if (t->wakeTime && (int32_t)(PlatClockMs() - t->wakeTime) >= 0)
            t->wakeTime = 0;
        if (t->waitFrames || t->wakeTime)
            continue;
        DispatchTask(t);
    }
    return 0;
}

int RunScriptTaskTree(void)
{
    RunScriptTasks(gTaskRoot);
    FreeEndedTasks();
    return 0;
}

int8_t PauseThenDispatch(void)
{
    for (;;) {
        if (gInactivePause.load() != 1)
            return ChosenArray(gCurrentTask)[gCurrentPc]();
        UpdatePauseClock();
        PlatMessage msg;
        // The windows belong to the main thread: in logic-thread mode the
        // main loop keeps pumping and this step only waits.
        while (!gLogicThreadMode && PlatPeekMessage(&msg, 0)) {
            if (!PlatPeekMessage(&msg, 1))
                break;
            if (msg.message == PLAT_MSG_QUIT) {
                gRunning = 0;
                break;
            }
            PlatDispatchMessage(&msg);
        }
        if (!gRunning || gQuitRequested)
            return 1;
        PlatSleepMs(10);
    }
}

// ---- registration ---------------------------------------------------------------------------

void RegisterScriptCommands(void)
{
    static const int kNoOps[] = {0, 9, 77, 80, 82, 83, 84};
    for (int s : kNoOps)
        RegisterCommandHandler(s, CmdNoOperation);
    RegisterCommandHandler(11, CmdBlockBranch);
    RegisterCommandHandler(13, CmdExit);
    RegisterCommandHandler(14, CmdSetCommandOptions);
    RegisterCommandHandler(15, CmdArgsOnly15);
    RegisterCommandHandler(28, CmdFrameRate);
    RegisterCommandHandler(42, CmdGoto);
    RegisterCommandHandler(43, CmdGosub);
    RegisterCommandHandler(44, CmdBlockBegin);
    RegisterCommandHandler(45, CmdBlockSkip);
    RegisterCommandHandler(46, CmdBlockBreak);
    RegisterCommandHandler(47, CmdBlockContinue);
    RegisterCommandHandler(48, CmdBlockEnd);
    RegisterCommandHandler(49, CmdInputSettings);
    RegisterCommandHandler(51, CmdNoOperation51);
    RegisterCommandHandler(52, CmdLabelExists);
    RegisterCommandHandler(54, CmdSaveLoad);
    RegisterCommandHandler(55, CmdLoopBegin);
    RegisterCommandHandler(56, CmdLoopBreak);
    RegisterCommandHandler(57, CmdLoopContinue);
    RegisterCommandHandler(58, CmdLoopEnd);
    RegisterCommandHandler(60, CmdMath);
    RegisterCommandHandler(61, CmdGeometry);
    RegisterCommandHandler(79, CmdReturn);
    RegisterCommandHandler(81, CmdMessageEnd);
    RegisterCommandHandler(86, CmdSaveWrite);
    RegisterCommandHandler(87, CmdFreeSaveStreams);
    RegisterCommandHandler(88, CmdArgsOnly88);
    RegisterCommandHandler(94, CmdScriptFileInfo);
    RegisterCommandHandler(95, CmdTaskStart);
    RegisterCommandHandler(96, CmdTaskEnd);
    RegisterCommandHandler(97, CmdTaskInfo);
    RegisterCommandHandler(99, CmdArgsOnly99);
    RegisterCommandHandler(102, CmdStringArrayUtil);
    RegisterCommandHandler(104, CmdWait);
    RegisterCommandHandler(108, CmdAppendText);
    RegisterCommandHandler(112, CmdAppendValueText);
    RegisterFileCommands();
    RegisterTextIoCommands();
    RegisterVariableCommands();
    InstallEngineSystemValues();
}
