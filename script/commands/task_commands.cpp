// The task commands.
#include "script/commands/task_commands.h"

#include <cstring>

#include "base/arith.h"
#include "base/cp932.h"
#include "core/error_codes.h"
#include "core/errors.h"
#include "core/frame_state.h"
#include "core/object_tree.h"
#include "script/machine/arg_decoder.h"
#include "script/machine/command_table.h"
#include "script/data_set.h"
#include "script/machine/flow_control.h"
#include "script/object_records.h"
#include "script/machine/runner.h"
#include "script/script_files.h"
#include "script/task_state.h"
#include "script/machine/variables.h"

enum { SLOT_TASK_START = 95, SLOT_TASK_END = 96, SLOT_TASK_INFO = 97 };

// Ids 4-13 and 14-23 each map to locals 1-10 through SetTaskLocals.
enum {
    TASK_NAME = 0,
    TASK_RUN_A = 1,
    TASK_RUN_B = 2,
    TASK_PRIORITY = 3,
    TASK_INT_LOCALS = 4,      // 4-13: integer locals 1-10
    TASK_DOUBLE_LOCALS = 14,  // 14-23: double locals 1-10
    TASK_LABEL = 34,
    TASK_STATE = 35,
    TASK_RUN_NOW = 37
};

constexpr size_t kTaskNameMax = 1024;
constexpr int kTaskLocalCount = 16;
constexpr int kTaskArgLocals = 10;

// The task a command names: the running one for an empty name, else the
// resolved path's task under the task root. 0 with *node (null when there
// is no such task) and the resolved path, or -1 after a reported error.
static int FindNamedTask(int slot, ObjectNode **node, char *path)
{
    char name[kTaskNameMax + 1];
    BoundedCopyCp932(name, sizeof name, ArgText(TASK_NAME));
    path[0] = 0;
    // An empty name leaves path empty, which the callers use to tell the running task from a named
    // one.
    if (!name[0]) {
        *node = gCurrentTaskNode;
        return 0;
    }
    int r = ResolveObjectPath(path, name, gTaskContext, 0);
    if (r < 0)
        return -1;
    // Result 1 is reported with kErrTaskGroupPath and the resolved path.
    if (r == 1) {
        ReportScriptError(kErrTaskGroupPath, kFatal, CommandNameOf(slot), path);
        return -1;
    }
    *node = FindObjectByPath(gTaskRoot, path, LookupObject);
    return 0;
}

int64_t TaskStartPriority(int exists, int64_t current, int op, int64_t value)
{
    // An existing task starts from its sort key wrapped to int32, and a new one starts from 1. Op
    // 0 takes the value as given and op 1 adds without a lower limit. Ops 2-4 are raised to at
    // least 1, and any other op keeps the start. Example: key 5, op 2, value 10 gives -5, raised
    // to 1.
    int64_t p = exists ? (int64_t)WrapToInt32(current) : 1;
    switch (op) {
    case 0: return value;
    case 1: return AddWrap64(p, value);
    case 2: p = SubWrap64(p, value); break;
    case 3: p = MulWrap64(p, value); break;
    case 4: TryDiv64(p, value, &p); break;
    default: return p;
    }
    return p < 1 ? 1 : p;
}

// Clears locals 1-16 and sets integer and double locals 1-10 from the
// arguments given (a double local takes the argument's integer value).
static void SetTaskLocals(TaskObject *t)
{
    // Index 0 is not touched, and text locals keep their buffers, which are only emptied.
    for (int i = 1; i <= kTaskLocalCount; i++) {
        t->intLocals[i] = 0;
        t->floatLocals[i] = 0.0;
        if (t->stringLocals[i])
            t->stringLocals[i][0] = 0;
    }
    for (int i = 0; i < kTaskArgLocals; i++) {
        if (ArgPos(TASK_INT_LOCALS + i))
            t->intLocals[i + 1] = ArgInt(TASK_INT_LOCALS + i, 0);
        // A double local receives the argument's integer value converted, so no fraction can be
        // passed.
        if (ArgPos(TASK_DOUBLE_LOCALS + i))
            t->floatLocals[i + 1] = (double)ArgInt(TASK_DOUBLE_LOCALS + i, 0);
    }
}

// Points a task at a script, loading it first. 0 or -1.
static int EnterLoadedScript(TaskObject *t, uint16_t script)
{
    // EnterScript runs only after LoadScriptFile returns a nonzero value.
    return LoadScriptFile(script) && EnterScript(t, script) == 0 ? 0 : -1;
}

int8_t CmdTaskStart(void)
{
    if (DecodeCommandArgs(SLOT_TASK_START) != 0)
        return -1;
    char path[kObjectPathMax];
    ObjectNode *node;
    if (FindNamedTask(SLOT_TASK_START, &node, path) != 0)
        return -1;
    bool runNow = ArgPos(TASK_RUN_NOW) != 0;
    int64_t priority = -1;
    // With run-now, the priority argument is not applied as a priority; it becomes the scan key at
    // the end instead.
    if (ArgPos(TASK_PRIORITY) && !runNow) {
        int p = ArgPos(TASK_PRIORITY);
        priority = TaskStartPriority(node != nullptr, node ? node->sortKey : 0, gDecodedArgs.gArgAssignOp[p],
                                     gDecodedArgs.gArgValue[p]);
        // An existing task is re-sorted now. A new one receives priority when created below, or -1
        // when none is given.
        if (node)
            ResortNodeInParent(node, priority);
    }
    // Without a label, only an existing task can be changed.
    if (!node && !ArgPos(TASK_LABEL)) {
        ReportScriptError(kErrTaskMissing, kFatal, CommandNameOf(SLOT_TASK_START), path);
        return -1;
    }
    if (ArgPos(TASK_LABEL)) {
        const char *label = ArgText(TASK_LABEL);
        int32_t l = FindLabelByName(label, (uint32_t)std::strlen(label));
        if (l < 0) {
            ReportScriptError(kErrLabelMissing, kFatal, label);
            return -1;
        }
        // Creation follows the label lookup, so a missing label creates no task.
        if (!node) {
            node = CreateObjectByPath(gTaskRoot, path, 0, priority);
            if (!node || !CreateTaskObject(node))
                return -1;
        }
        TaskObject *t = (TaskObject *)node->payload;
        if (EnterLoadedScript(t, gLabels[l]->scriptNumber) != 0)
            return -1;
        // Every start from a label sets the pc and resets the locals after entering the label's
        // script.
        t->pc = gLabels[l]->pc;
        SetTaskLocals(t);
    }
    // Without a label, the existing node's task is used, and a node without a task payload fails
    // without a report.
    TaskObject *t = (TaskObject *)node->payload;
    if (!t)
        return -1;
    if (ArgPos(TASK_RUN_A))
        t->runFlagA = (uint8_t)ArgInt(TASK_RUN_A, 0);
    if (ArgPos(TASK_RUN_B))
        t->runFlagB = (uint8_t)ArgInt(TASK_RUN_B, 0);
    if (ArgPos(TASK_STATE)) {
        const char *state = ArgText(TASK_STATE);
        uint16_t before = t->scriptNumber;
        if (DecodeTaskState(state, std::strlen(state), t) <= 0)
            return -1;
        // The script is entered again only when the decoded state names another script or the task
        // has no handler arrays.
        if ((t->scriptNumber != before || !t->handlerArrays) && EnterLoadedScript(t, t->scriptNumber) != 0)
            return -1;
    }
    // Run-now sets gTaskRerun and, when the priority argument is given, uses its integer as
    // gTaskScanKey.
    if (runNow) {
        gTaskRerun = 1;
        if (ArgPos(TASK_PRIORITY))
            gTaskScanKey = ArgInt(TASK_PRIORITY, 0);
    }
    return 0;
}

static bool IsSystemPath(const char *path) { return std::strcmp(path, "SYSTEM") == 0; }

int8_t CmdTaskEnd(void)
{
    if (DecodeCommandArgs(SLOT_TASK_END) != 0)
        return -1;
    char path[kObjectPathMax];
    ObjectNode *node;
    if (FindNamedTask(SLOT_TASK_END, &node, path) != 0)
        return -1;
    // An empty path means the name was empty, so node is the running task's node.
    if (!path[0]) {
        // The running task ends itself.
        if (!node || (gCurrentTask && gCurrentTask->isSystemTask)) {
            ReportScriptError(kErrTaskEndSystem, kFatal, CommandNameOf(SLOT_TASK_END));
            return -1;
        }
        // Ending the running task returns -1 afterwards, as ending the running task by name does
        // below.
        EndTaskNode(node);
        return -1;
    }
    // Only the exact resolved path "SYSTEM" is refused here; the running task is refused instead
    // by its isSystemTask flag.
    if (IsSystemPath(path)) {
        ReportScriptError(kErrTaskEndSystem, kFatal, CommandNameOf(SLOT_TASK_END));
        return -1;
    }
    if (!node) {
        ReportScriptError(kErrTaskMissing, kFatal, CommandNameOf(SLOT_TASK_END), path);
        return -1;
    }
    bool self = node == gCurrentTaskNode;
    EndTaskNode(node);
    return self ? -1 : 0;
}

// ---- task information ---------------------------------------------------------------------

// The source name of a script ("" when unknown).
static const char *ScriptNameOf(uint32_t script)
{
    return gScriptNames && script < gScriptCount && gScriptNames[script] ? gScriptNames[script] : "";
}

// The source line of instruction pc of a script (0 when unknown).
static int64_t LineOf(uint32_t script, uint32_t pc)
{
    // Each link from the script table to the line table is checked, and a pc at or beyond the
    // instruction count gives 0.
    if (!gScripts || script >= gScriptCount || !gScripts[script] || !gScripts[script]->lineTable ||
        pc >= (uint32_t)gScripts[script]->instructionCount)
        return 0;
    return gScripts[script]->lineTable[pc];
}

// The instruction a task stands at: the one being run for the running task,
// the one before its pc for another (pc 0 gives instruction 0).
static uint32_t CurrentInstruction(const TaskObject *t)
{
    if (t == gCurrentTask)
        return gCurrentPc;
    return t->pc ? t->pc - 1 : 0;
}

static const CallFrame *OutermostCall(const TaskObject *t)
{
    // The first frame pushed, or null outside any call. Selections 9, 10 and 11 use it to report
    // where the outermost call was made from, falling back to the task's own place.
    return t->callDepth > 0 ? t->callFrames[0] : nullptr;
}

// The selection ids in the order they are tested.
static const uint8_t kInfoOrder[] = {2, 3, 4, 5, 6, 9, 8, 11, 12, 13, 16, 17, 18, 7, 10, 19};

int8_t CmdTaskInfo(void)
{
    if (DecodeCommandArgs(SLOT_TASK_INFO) != 0)
        return -1;
    char path[kObjectPathMax];
    ObjectNode *node;
    if (FindNamedTask(SLOT_TASK_INFO, &node, path) != 0)
        return -1;
    // Argument 1 is the destination; without it nothing is stored.
    int dest = ArgPos(1);
    if (!dest)
        return 0;
    uint32_t var = (uint32_t)gDecodedArgs.gArgVarNumber[dest];
    int64_t element = gDecodedArgs.gArgElementIndex[dest];
    const VariableRecord *v = GetVariableRecord(var);
    bool textDest = v && v->type == VAR_TEXT;
    const TaskObject *t = node ? (const TaskObject *)node->payload : nullptr;
    // A named task that does not exist gives "" or 0, by the destination's type, instead of an
    // error.
    if (!t) {
        if (textDest)
            SetStringVarElement(var, element, "");
        else
            SetNumberVarElement(var, element, 0);
        return 0;
    }
    // The first id given in kInfoOrder picks the result. For example, with 7 and 8 both given, 8
    // wins because it is tested earlier.
    int id = 0;
    for (uint8_t i : kInfoOrder) {
        if (ArgPos(i)) {
            id = i;
            break;
        }
    }
    const CallFrame *outer = OutermostCall(t);
    int64_t number = 0;
    const char *text = nullptr;
    // Static, so the text is still valid when stored after the switch. The size leaves room for
    // the terminator written at n, and a non-positive n gives "".
    static char state[kTaskStateTextCap + 1];
    switch (id) {
    // No selection is given, so nothing is stored.
    case 0: return 0;
    case 2: number = 1; break;
    case 3: number = t->runFlagA; break;
    case 4: number = t->runFlagB; break;
    case 5: number = node->sortKey; break;
    case 6: text = ScriptNameOf(t->scriptNumber); break;
    case 9: text = ScriptNameOf(outer ? outer->returnScript : t->scriptNumber); break;
    case 8: number = LineOf(t->scriptNumber, CurrentInstruction(t)); break;
    case 11:
        number = outer ? (int64_t)outer->callLine : LineOf(t->scriptNumber, CurrentInstruction(t));
        break;
    case 12:
    // Ids 12 and 13 read messageEndValues[0] and [1].
    case 13: number = t->messageEndValues[id - 12]; break;
    case 16: number = t->blockDepth; break;
    case 17: number = t->callDepth; break;
    case 18: number = t->loopDepth; break;
    case 7: number = t->scriptNumber; break;
    case 10: number = outer ? outer->returnScript : t->scriptNumber; break;
    case 19: {
        int n = EncodeTaskState(state, sizeof state - 1, t);
        state[n > 0 ? n : 0] = 0;
        text = state;
        break;
    }
    }
    int stored;
    if (text) {
        if (!textDest)
            return 0;  // the names and the state text go to text variables only
        stored = SetStringVarElement(var, element, text);
    } else {
        stored = SetNumberVarElement(var, element, number);
    }
    // As in the other commands, a failed store fails the command only when quitting was requested.
    return stored == 0 || !gQuitRequested ? 0 : -1;
}
