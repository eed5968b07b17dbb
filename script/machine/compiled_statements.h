// The side table a script gets when it is loaded: what the compiler made of
// each instruction. It covers the assignment statement (slot 53) whose
// target is a lone script variable without sigil or one element of one:
//   - an int64 target with a compiled integer value: the compiled assignment
//     (script/machine/expr_compiled.h) computes the value and stores it through the
//     assignment operator (the runner runs it without calling the handler);
//   - a text target appended to in place: t = t + "text" and t += "text";
//   - an element of an int64 variable by one to eight indices with a
//     compiled integer value: target and value compiled as one run (the
//     element found as the machine finds it, then the value, then the
//     operator), run as the first case;
//   - a double or a text variable, or an element of one by one to eight
//     indices, with a value compiled in the mode the assignment reads it in
//     (CompileTypedAssignment): run as the first case;
//   - an element of an int64 variable by one index with a value the
//     compiler does not cover: the target read compiled, the value left to
//     the machine, then the assignment operator.
// Such an instruction's handler is CmdAssignCompiled, CmdAppendCompiled or
// CmdAssignElementCompiled; whenever a guard fails (the target's record is
// gone or its type changed, a value variable's type changed, a text too long
// for the machine) it runs CmdAssign, today's path, before anything was done,
// so every report and its location stay the same.
// Every other instruction gets the plans of its arguments (ArgPlan): the
// decoder and the conditions read a constant or a compiled value from them
// instead of running the expression machine. A call whose label the loader
// found and whose frame holds int values only runs CmdGosubCompiled (the
// label taken from the table, the task moved in place inside its script),
// and such a return CmdReturnCompiled; both decode the arguments as the
// general handlers do, so the decoder's record stays the same.
// Every instruction that is decoded also gets the decoder's image of its
// arguments (DecodedImage): each record's fixed fields, its kind in the
// command's row and whether a constant passes its rule, so that a run copies
// them; when every argument is a constant, a reference, a read without an
// index or a constant text, the machine's record is set once after the last
// argument instead of once per argument, as the machine would leave it.
#pragma once
#include <cstdint>

#include "base/kt_assert.h"
#include "script/machine/expr_compiled.h"
#include "script/machine/expr_machine.h"
#include "script/machine/flow_control.h"
#include "script/machine/runner.h"
#include "script/machine/variables.h"
#include "script/object_records.h"
#include "script/script_files.h"

struct ArgumentRecord;
struct CompiledExpr;
struct ScriptRecord;
struct VariableRecord;

enum CompiledStatementKind : uint8_t {
    STATEMENT_PLAIN = 0,  // run by its command handler
    STATEMENT_ASSIGN_INT =
        1,  // target op= value: a variable or an element of any type, the whole run compiled
    STATEMENT_APPEND_TEXT = 2,  // the constant text appended to the target's element 0
    // target[index] op= value for an int64 target whose value the compiler
    // does not cover: the target's read compiled, the value left to the machine
    STATEMENT_ASSIGN_ELEMENT = 3,
    // A call whose label was found at load (label), with int values only in
    // the callee's frame (its double and text counts are 0); a return with
    // int values only. Their arguments are decoded by their plans.
    STATEMENT_CALL = 4,
    STATEMENT_RETURN = 5,
    // The flow commands the runner carries out in place, their handlers
    // kept for the general step: a loop's end, a block's beginning with its
    // condition (argument 0, planned) and its two targets (jump: where a
    // false condition goes, 0 for the end; end), a branch with its condition
    // and the next branch (jump), a branch without condition (else), the skip
    // to the block's end and the block's end.
    STATEMENT_LOOP_END = 6,
    STATEMENT_BLOCK_BEGIN = 7,
    STATEMENT_BLOCK_BRANCH = 8,
    STATEMENT_BLOCK_ELSE = 9,
    STATEMENT_BLOCK_SKIP = 10,
    STATEMENT_BLOCK_END = 11,
    // target = value or target op= value for an int64 variable whose value is
    // one of the call's int values (`s = ret[1]` after a call): the list
    // [XOP_CALL_INT][XOP_STORE_WHOLE_RECORD or XOP_ASSIGN_WHOLE_RECORD] of
    // STATEMENT_ASSIGN_INT, which the runner carries out without setting up
    // a compiled run (a chain runs the list as any other).
    STATEMENT_ASSIGN_CALL_INT = 12,
    STATEMENT_KIND_COUNT
};

// What the loader made of one argument record of an instruction, for the
// decoder and the conditions: a form that gives the value without running
// the expression machine, and leaves the machine's record as it would.
enum ArgPlanForm : uint8_t {
    PLAN_GENERAL = 0,        // evaluated by the expression machine
    PLAN_INT_CONSTANT = 1,   // a lone integer constant (types 1 and 3): value
    PLAN_INT_VALUE = 2,      // an integer value compiled (types 1 and 3): expr
    PLAN_TEXT_CONSTANT = 3,  // a lone "M" text: text, textLength bytes
    PLAN_REFERENCE = 4,      // a lone "v" reference (types 1 and 3): variable, sigil
    // An integer value compiled to one read without an index (a variable's
    // element, the loop counter, a call's int value): expr, run here in place
    // of the compiled list while its guards stand.
    PLAN_INT_LOAD = 5
};

struct ArgPlan {
    uint8_t form;
    uint8_t sigil;
    uint32_t variable;
    uint32_t textLength;
    int64_t value;
    CompiledExpr *expr;
    char *text;
};

// What the decoder does for one argument of an instruction, worked out at
// load from its record, its plan and the command list's row for the
// instruction's command (the kind and rule of its id), so that a run copies
// the record's fixed parts instead of looking them up again.
enum ArgImageValue : uint8_t {
    IMAGE_NONE = 0,  // an id the row gives no kind the decoder fills
    IMAGE_INT = 1,   // a number: by its plan, else by the machine
    IMAGE_TEXT = 2,  // a text: by its plan, else by the machine
    IMAGE_RAW = 3    // a raw expression: its place in the data section
};

// How a batched image's argument is worked out (ArgImage::step).
enum ArgImageStep : uint8_t {
    STEP_NONE = 0,       // nothing: an id the row gives no kind, or a raw place
    STEP_CONSTANT = 1,   // the plan's value
    STEP_REFERENCE = 2,  // the plan's variable recorded, 0
    STEP_LOAD = 3,       // the plan's read in place (PlannedLoad), its guards held
    STEP_VALUE = 4,      // the plan's compiled value run
    STEP_TEXT = 5,       // the plan's constant text
    STEP_MACHINE = 6     // left to the machine (the image is not batched)
};

struct ArgImage {
    uint8_t paramId;
    uint8_t value;  // ArgImageValue
    uint8_t known;  // the row describes the id: its rule is checked
    // A constant's rule when the load found that it passes (0 otherwise): the
    // run checks the row's rule only when it is another.
    uint8_t passedRule;
    uint8_t exprType;  // the record's own fields
    uint8_t assignOp;
    uint8_t step;  // ArgImageStep
    uint32_t length;
    uint32_t offset;
    const ArgPlan *plan;      // null when it has none
    const uint8_t *rawPlace;  // IMAGE_RAW
};

struct DecodedImage {
    const ArgumentRecord *records;  // the records it was made from
    uint8_t slot;                   // the command row it was made for
    uint8_t gosub;                  // made for the call's decoding (texts read as type 3)
    uint8_t count;
    // Every argument a constant, a reference, a read without an index, a
    // compiled value or a constant text, or one the decoder does not
    // evaluate: the values are worked out first and the record written from
    // them, the machine's record set once after the last (DecodePlanned).
    uint8_t batched;
    // One argument, an integer constant (the frames of a wait): decoded by
    // DecodeLoneConstant.
    uint8_t loneConstant;
    // One argument, a compiled integer value (a return's result): worked out
    // by EvaluateLoneValue.
    uint8_t loneValue;
    // Batched, with no read and no compiled value, and no argument that
    // records the machine's variable before a reference: the record it
    // writes is the same on every run, so a run finding the record still as
    // its last run left it writes nothing (arg_decoder.cpp).
    uint8_t fixedRecord;
    // The positions of the last argument worked out (a number or a text)
    // and of the last text, 0 for none.
    uint8_t lastEvaluated;
    uint8_t lastText;
    // The decoder's slot of this image's pending record, when it has one
    // (arg_decoder.cpp checks that the slot is still its).
    mutable uint8_t pendingSlot;
    // A fixed record: the variable of its last reference, which the
    // arguments after it record.
    uint32_t lastReferenced;
    // The positions (bit p - 1) of the numbers whose rule the row gives:
    // checked on every run, since the row may change after load (a fixed
    // record has at most 64 arguments).
    uint64_t ruled;
    ArgImage args[1];  // count of them
};

// One argument of a call decoded in place (RunCompiledCall), worked out at
// load from its image: what is read, where the value goes, its rule.
enum CallStepKind : uint8_t {
    CALL_STEP_TEXT = 0,       // a constant text (not a step: its buffer must be made)
    CALL_STEP_CONSTANT = 1,   // imm
    CALL_STEP_REFERENCE = 2,  // the variable `number` recorded, 0
    CALL_STEP_VAR = 3,        // element imm of an int64 script variable (var)
    CALL_STEP_LOOP = 4,       // the loop counter
    CALL_STEP_CALL_INT = 5    // int value imm of the call level (system value `number`)
};

struct CallStep {
    uint8_t kind;
    uint8_t position;  // in the decoded record
    uint8_t param;     // the callee's int value it gives, + 1 (0 for none)
    uint8_t sigil;     // a reference's
    uint32_t number;
    int64_t imm;
    VariableRecord *var;
    const CompiledExpr *read;  // a read's list, whose guards must hold
    // Where a constant, a reference's 0 or an element of a variable is read
    // while the call's checks hold (a variable's elements move only with
    // gVariableShapeVersion); null for the reads of the task's frames.
    mutable const int64_t *source;
};

// The machine's record a compiled call's values leave, worked out at load
// from the last argument worked out (its kind, the variable the arguments
// record, the last text): every part but the last value's entry is the same
// on every run.
struct CallRecordNote {
    uint8_t noted;  // an argument was worked out (otherwise nothing is noted)
    // The machine's depth (1 after a number, 0 after a text), mode
    // (EXPR_INT, or a text's) and index depth (0), as the record lays them out.
    uint8_t depthModeIndex[4];
    uint8_t reference;   // the last was a reference
    uint8_t sigil;       // its sigil
    uint8_t indexCount;  // 1 when the last read's index is known
    uint8_t varKnown;    // an argument records a variable: var[element]
    uint8_t hasText;     // a text was worked out: the last one's length
    int64_t stackMask;   // ~0 when the last value is the entry, 0 after a text
    int64_t indexValue;
    uint32_t var;
    int64_t element;
    uint32_t textLength;
};

struct CompiledStatement {
    uint8_t kind;
    uint8_t op;                 // the assignment operator
    uint8_t textMode;           // STATEMENT_APPEND_TEXT: the machine mode of the value (3 or 4)
    uint32_t target;            // variable number
    VariableRecord *targetVar;  // its record
    // STATEMENT_ASSIGN_INT, STATEMENT_ASSIGN_ELEMENT (null there when the
    // machine computes it); a block command's condition compiled with it
    // (may be null: then the condition is read by its plan)
    CompiledExpr *value;
    CompiledExpr *element;  // STATEMENT_ASSIGN_ELEMENT: the target read as a value
    char *text;             // STATEMENT_APPEND_TEXT, textLength bytes and a terminator
    uint32_t textLength;
    // STATEMENT_CALL: the label's index; STATEMENT_CALL and STATEMENT_RETURN:
    // the int values the frame holds (its extra word's first count).
    uint32_t label;
    uint8_t callInts;
    uint8_t callLabelOnly;  // STATEMENT_CALL: the label is the only argument (no values given)
    // STATEMENT_CALL: its arguments decoded and its frame filled in one run
    // inside the runner's loop (RunCompiledCall): an image of the call's row
    // whose values are constants, references and reads without an index, which
    // the run may leave to the general decoding before anything is seen. The
    // int values it writes (0 with the label alone).
    uint8_t callInPlace;
    uint8_t callFilled;
    // STATEMENT_CALL and STATEMENT_RETURN: the given bits of the int values
    // (bit i when value i + 1 has a position below).
    uint16_t callGiven;
    uint8_t callStepCount;
    CallStep *callSteps;  // callStepCount of them, the int values in the record's order
    // The rules of the call's row that the values' ids read, as 16 bytes:
    // the bytes a run compares and what they must hold (each value's rule
    // as at load, or one its constant passes); a row shorter than that, or
    // an id past it, keeps the call on its handler. The row is read on
    // every run (it may change under a running loop).
    uint64_t callRuleMask[2];
    uint64_t callRuleExpect[2];
    // What a run checks once per count of gVariableShapeVersion (which also
    // moves when the decoder's text buffers are freed): every read's guards
    // held, the buffers of its constant texts made, its label inside the
    // task's script, the call's row described up to id 15. The count when
    // they last held, the row whose rules a run compares (a row of zeros
    // without rules) and the label's instruction: the label table and the
    // command list are loaded and freed only with the scripts, so neither
    // changes under a statement.
    mutable uint64_t callCheckedAt;
    mutable const uint8_t *callRuleRow;
    mutable uint32_t callTarget;
    // The positions of its constant texts (bit p), whose buffers must be made.
    uint64_t callTexts[2];
    uint16_t callZeroed;  // the int values not given (written 0)
    uint8_t callRuled;    // callRuleMask has a byte
    // The caller's line, for reports from inside the call.
    uint32_t callLine;
    CallRecordNote callNote;
    // The callee's counts and given bits of its int, double and text values.
    CallValueFlags callFlags[3];
    // STATEMENT_BLOCK_BEGIN and STATEMENT_BLOCK_BRANCH: the targets of their
    // records.
    uint32_t jump;
    uint32_t end;
    // The plans of the instruction's arguments, one per record of `planned`
    // (the records they were made from: a decoder given other records
    // evaluates them itself); null when no argument has one.
    const struct ArgumentRecord *planned;
    ArgPlan *plans;
    // The decoder's image of the instruction; null for an assignment (which
    // is not decoded) or an instruction without arguments.
    DecodedImage *image;
    // STATEMENT_CALL and STATEMENT_RETURN: the position of each int value
    // (int parameter or return i + 1) in the decoded record, 0 when not given.
    uint8_t callPositions[kCallValueCount];
    // What a command works out once from the constant arguments of its
    // instruction (the mathematics command's random range): made by the
    // command on the instruction's first run, freed with the table.
    void *commandCache;
};

// With 0, scripts loaded afterwards keep every instruction on its command
// handler and the runner takes its general step for every instruction (the
// reference the compiled statements and the runner's own loop are tested
// against); 1 by default.
void SetCompiledStatements(int enabled);
int CompiledStatementsEnabled(void);

// Builds the table of a script just bound (handlers, argument records and
// data section in place) and points the compiled instructions' handlers at
// CmdAssignCompiled and CmdAppendCompiled. Instructions the compiler does not cover stay as they
// are; a failed allocation leaves the whole script on its handlers. 0.
int BuildCompiledStatements(ScriptRecord *script);
void FreeCompiledStatements(ScriptRecord *script);

// The plan of argument record `index` of the running instruction when the
// records given are the ones it was made from; null otherwise.
inline const ArgPlan *RunningArgPlan(const ArgumentRecord *records, int index)
{
    const TaskObject *t = gCurrentTask;
    const HandlerArrayPair *pair = t ? (const HandlerArrayPair *)t->handlerArrays : nullptr;
    if (!pair || !pair->statements)
        return nullptr;
    const CompiledStatement &c = pair->statements[gCurrentPc];
    return c.planned == records && records ? &c.plans[index] : nullptr;
}
// The compiled statement of the running instruction when the task runs the
// script it was made for (its records are `records`); null otherwise.
inline CompiledStatement *RunningStatement(const ArgumentRecord *records)
{
    const TaskObject *t = gCurrentTask;
    const HandlerArrayPair *pair = t ? (const HandlerArrayPair *)t->handlerArrays : nullptr;
    if (!pair || !pair->statements || !records)
        return nullptr;
    CompiledStatement &c = pair->statements[gCurrentPc];
    return c.image && c.image->records == records ? &c : nullptr;
}
// What the list [reset, read, result] of a PLAN_INT_LOAD reads (its guards
// held), and the machine's record it leaves.
inline int64_t PlannedLoad(const CompiledExpr *x)
{
    const CompiledOp &op = x->ops[1];
    if (op.code == XOP_VAR)
        return op.imm < op.var->elementCount && op.var->intElements ? op.var->intElements[op.imm] : 0;
    if (op.code == XOP_LOOP)
        return LoopCounterIn(*gCurrentTask);
    return CallIntIn(*gCurrentTask, op.number, op.imm);
}
// The machine's record as a run of x that gave v leaves it on top of a reset
// machine: the last variable and index where x knows them, v its one entry.
inline void NoteKnownRecord(const CompiledExpr *x, int64_t v)
{
    ExprMachine &m = gExprMachine;
    if (x->lastIndexKnown) {
        m.indexCount = 1;
        m.indexValues[0] = x->lastIndexValue;
    }
    if (x->lastVarKnown) {
        m.lastVarNumber = x->lastVarNumber;
        m.lastElementIndex = x->lastElementIndex;
    }
    m.intStack[0] = v;
    m.depth = 1;
}
inline void NoteLoadEvaluated(const CompiledExpr *x, int64_t v)
{
    ResetExprMachine(EXPR_INT);
    NoteKnownRecord(x, v);
}
// The integer value of an argument by its plan: 0 with *out and the machine's
// record as EvalArgInt leaves them; 1 when the caller must evaluate it
// (no plan, or a guard failed: nothing was done).
inline int PlannedArgInt(const ArgPlan *plan, int64_t *out)
{
    if (!plan)
        return 1;
    if (plan->form == PLAN_INT_CONSTANT) {
        NoteIntConstantEvaluated(plan->value);
        *out = plan->value;
        return 0;
    }
    if (plan->form == PLAN_INT_LOAD && plan->expr->guardsHeldAt == gVariableShapeVersion) {
        *out = PlannedLoad(plan->expr);
        NoteLoadEvaluated(plan->expr, *out);
        return 0;
    }
    if (plan->form == PLAN_INT_VALUE || plan->form == PLAN_INT_LOAD)
        return RunCompiledValue(plan->expr, out);
    if (plan->form == PLAN_REFERENCE) {
        NoteReferenceEvaluated(plan->variable, plan->sigil);
        *out = 0;
        return 0;
    }
    return 1;
}

// A STATEMENT_ASSIGN_CALL_INT whose guards hold, as its list runs: the call's
// int value read in place, the machine's whole record set as the list's end
// sets it, the target given the value.
inline void RunAssignCallInt(const TaskObject &t, const CompiledExpr *x)
{
    const CompiledOp &read = x->ops[0], &store = x->ops[1];
    KT_ASSERT(x->opCount == 2 && read.code == XOP_CALL_INT && x->guardsHeldAt == gVariableShapeVersion);
    const int64_t v = CallIntIn(t, read.number, read.imm);
    ExprMachine &m = gExprMachine;
    m.mode = EXPR_INT;
    m.isReference = 0;
    m.lastSigil = 0;
    m.indexCount = x->indexCount;
    m.indexValues[0] = x->lastIndexValue;
    m.lastVarNumber = x->lastVarNumber;
    m.lastElementIndex = x->lastElementIndex;
    VariableRecord *var = store.var;
    if (store.code == XOP_STORE_WHOLE_RECORD) {
        if (var->elementCount > 0 && var->intElements)
            var->intElements[0] = v;
        return;
    }
    KT_ASSERT(store.code == XOP_ASSIGN_WHOLE_RECORD);
    gAssignOps[store.imm](var, 0, v, 0.0);
}

// The handlers of a compiled assignment to an int64 variable and of a
// compiled text append.
int8_t CmdAssignCompiled(void);
int8_t CmdAppendCompiled(void);
int8_t CmdAssignElementCompiled(void);
// The handlers of a compiled call and return are CmdGosubCompiled and
// CmdReturnCompiled (script/machine/flow_control.h).
