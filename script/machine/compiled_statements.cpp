// The compiled statements of a script and their handler.
#include "script/machine/compiled_statements.h"

#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "core/errors.h"
#include "base/bytes.h"
#include "base/cp932.h"
#include "base/kt_assert.h"
#include "script/machine/arg_decoder.h"
#include "script/machine/arg_eval.h"
#include "script/machine/assignment.h"
#include "script/machine/command_table.h"
#include "script/data_set.h"
#include "script/machine/expr_compiled.h"
#include "script/machine/expr_machine.h"
#include "script/machine/flow_control.h"
#include "script/object_records.h"
#include "script/script_files.h"
#include "script/machine/variables.h"

static uint8_t sCompiledStatements = 1;

void SetCompiledStatements(int enabled) { sCompiledStatements = enabled ? 1 : 0; }
int CompiledStatementsEnabled(void) { return sCompiledStatements; }

// ---- building the table ----------------------------------------------------------------------

// The expression of a record when it has a type and lies in the data section.
static const uint8_t *RecordCode(const ScriptRecord *s, const ArgumentRecord *rec)
{
    if (rec->exprType < 1 || rec->exprType > 4 || rec->offset > s->dataSize ||
        rec->length > s->dataSize - rec->offset)
        return nullptr;
    return s->data + rec->offset;
}

// A lone "H" of a script variable without sigil: its number, else 0.
static uint32_t LonePlainVariable(const uint8_t *code, uint32_t length)
{
    if (!code || length != 6 || code[0] != 'H' || LoadU16LE(code + 1) != 3 || code[3] == '`' ||
        code[3] == '#')
        return 0;
    uint32_t n = LoadU16LE(code + 4);
    return n >= kFirstScriptVariable ? n : 0;
}

// The constant text appended to `target` by a value of the given operator:
// ["M" text] for +=, ["H" target]["M" text]["+"] for =. Its length, or -1.
static int AppendedText(const uint8_t *code, uint32_t length, int op, uint32_t target, char *out)
{
    if (op == 0) {
        if (length < 6 || LonePlainVariable(code, 6) != target)
            return -1;
        code += 6;
        length -= 6;
        if (length < 3 || code[length - 3] != '+' || LoadU16LE(code + length - 2) != 0)
            return -1;
        length -= 3;
    } else if (op != 1) {
        return -1;
    }
    if (length < 4 || code[0] != 'M' || LoadU16LE(code + 1) + 3u != length)
        return -1;
    return (int)DecodeTextOperand(code + 3, length - 3, out);
}

// One element of a script variable of the given type without sigil, by
// indices: ["V" target][index ...][")"]. Its number, else 0.
static uint32_t ElementOfPlainVariable(const uint8_t *code, uint32_t length, uint8_t type = VAR_INT)
{
    if (!code || length < 12 || code[0] != 'V' || LoadU16LE(code + 1) != 3 || code[3] == '`' ||
        code[3] == '#' || code[length - 3] != ')' || LoadU16LE(code + length - 2) != 0)
        return 0;
    uint32_t n = LoadU16LE(code + 4);
    const VariableRecord *v = GetVariableRecord(n);
    return n >= kFirstScriptVariable && v && v->type == type ? n : 0;
}

// target op= value for a double or text target, a lone variable or one
// element: the whole run compiled (the target's record read in the mode its
// type gives, the value in the mode the assignment reads it in).
static void CompileTypedAssignment(const ScriptRecord *s, const ArgumentRecord *r, uint8_t type,
                                   uint32_t target, bool element, CompiledStatement *c)
{
    const uint8_t *targetCode = RecordCode(s, &r[0]), *valueCode = RecordCode(s, &r[1]);
    if (!targetCode || !valueCode)
        return;
    const uint8_t targetMode = (r[0].exprType & 1) ? EXPR_INT : EXPR_DOUBLE;
    const uint8_t valueMode = type == VAR_DOUBLE ? EXPR_DOUBLE
        : r[1].exprType == 4                     ? EXPR_TEXT_DOUBLE
                                                 : EXPR_TEXT_INT;
    c->value = CompileTypedAssignment(element ? targetCode : nullptr, element ? r[0].length : 0, target, type,
                                      targetMode, valueCode, r[1].length, valueMode, r[0].assignOp);
    if (!c->value)
        return;
    c->kind = STATEMENT_ASSIGN_INT;
    c->op = r[0].assignOp;
    c->target = target;
    c->targetVar = GetVariableRecord(target);
}

// target[index] op= value: the target read as the machine reads it (the
// element, its index checked), then the value (compiled, or left to the
// machine), then the operator.
static void CompileElementAssignment(const ScriptRecord *s, const ArgumentRecord *r, CompiledStatement *c)
{
    const uint8_t *targetCode = RecordCode(s, &r[0]), *valueCode = RecordCode(s, &r[1]);
    uint32_t target = ElementOfPlainVariable(targetCode, r[0].length);
    if (!target || !valueCode || r[0].assignOp > 8 || !(r[0].exprType & 1))
        return;
    c->op = r[0].assignOp;
    c->target = target;
    c->targetVar = GetVariableRecord(target);
    // Target and value compiled together: one run, any number of indices.
    if ((r[1].exprType & 1) &&
        (c->value =
             CompileElementAssignment(targetCode, r[0].length, valueCode, r[1].length, r[0].assignOp))) {
        c->kind = STATEMENT_ASSIGN_INT;
        return;
    }
    if (!(c->element = CompileIntValue(targetCode, r[0].length, true)))
        return;
    if (r[1].exprType & 1)
        c->value = CompileIntValue(valueCode, r[1].length, true);
    c->kind = STATEMENT_ASSIGN_ELEMENT;
    c->op = r[0].assignOp;
    c->target = target;
    c->targetVar = GetVariableRecord(target);
}

// A list that gives the target one of the call's int values and nothing
// else (`s = ret[1]`, `s += param[2]`): no reader runs and no read fails, so
// the whole record is known at its end.
static bool TakesCallInt(const CompiledExpr *x)
{
    return x->opCount == 2 && x->ops[0].code == XOP_CALL_INT &&
        (x->ops[1].code == XOP_STORE_WHOLE_RECORD || x->ops[1].code == XOP_ASSIGN_WHOLE_RECORD);
}

static void CompileAssignment(const ScriptRecord *s, const ArgumentRecord *r, CompiledStatement *c)
{
    const uint8_t *targetCode = RecordCode(s, &r[0]), *valueCode = RecordCode(s, &r[1]);
    if (ElementOfPlainVariable(targetCode, r[0].length)) {
        CompileElementAssignment(s, r, c);
        return;
    }
    for (uint8_t type : {VAR_DOUBLE, VAR_TEXT}) {
        if (uint32_t element = ElementOfPlainVariable(targetCode, r[0].length, type)) {
            CompileTypedAssignment(s, r, type, element, true, c);
            return;
        }
    }
    uint32_t target = LonePlainVariable(targetCode, r[0].length);
    const VariableRecord *v = GetVariableRecord(target);
    if (!target || !valueCode || !v)
        return;
    if (v->type == VAR_INT && r[0].assignOp <= 8 && (r[1].exprType & 1)) {
        c->value = CompileIntAssignment(valueCode, r[1].length, target, r[0].assignOp);
        if (c->value)
            c->kind = TakesCallInt(c->value) ? STATEMENT_ASSIGN_CALL_INT : STATEMENT_ASSIGN_INT;
    } else if (v->type == VAR_DOUBLE) {
        CompileTypedAssignment(s, r, VAR_DOUBLE, target, false, c);
        return;
    } else if (v->type == VAR_TEXT) {
        char text[kTextBufferSize];
        int n = AppendedText(valueCode, r[1].length, r[0].assignOp, target, text);
        if (n < 0) {
            CompileTypedAssignment(s, r, VAR_TEXT, target, false, c);
            return;
        }
        if (!(c->text = (char *)KtMalloc((size_t)n + 1)))
            return;
        std::memcpy(c->text, text, (size_t)n + 1);
        c->textLength = (uint32_t)n;
        c->textMode = r[1].exprType == 4 ? EXPR_TEXT_DOUBLE : EXPR_TEXT_INT;
        c->kind = STATEMENT_APPEND_TEXT;
    }
    c->op = r[0].assignOp;
    c->target = target;
    c->targetVar = GetVariableRecord(target);
}

// The plan of one argument record; PLAN_GENERAL for a value the machine
// must run (the types 2 and 4 of integer arguments among them, read through
// the double machine).
static void PlanArgument(const ScriptRecord *s, const ArgumentRecord *r, ArgPlan *plan)
{
    const uint8_t *code =
        r->offset <= s->dataSize && r->length <= s->dataSize - r->offset ? s->data + r->offset : nullptr;
    if (!code || r->length < 3)
        return;
    // A lone text: what the machine pushes for it, whatever the type (the
    // call's label is read as type 3 though its type field holds the
    // resolved label).
    if (code[0] == 'M' && LoadU16LE(code + 1) + 3u == r->length && r->length >= 4) {
        char text[kTextBufferSize];
        uint32_t n = DecodeTextOperand(code + 3, r->length - 3, text);
        if (!(plan->text = (char *)KtMalloc((size_t)n + 1)))
            return;
        std::memcpy(plan->text, text, (size_t)n + 1);
        plan->textLength = n;
        plan->form = PLAN_TEXT_CONSTANT;
        return;
    }
    if (r->exprType != 1 && r->exprType != 3)
        return;
    uint32_t size = code[0] == 'B' ? 1 : code[0] == 'W' ? 2 : code[0] == 'I' ? 4 : code[0] == 'L' ? 8 : 0;
    if (size && r->length == 3 + size && LoadU16LE(code + 1) == size) {
        const uint8_t *op = code + 3;
        plan->value = size == 1 ? (int8_t)op[0]
            : size == 2         ? (int16_t)LoadU16LE(op)
            : size == 4         ? (int32_t)LoadU32LE(op)
                                : (int64_t)LoadU64LE(op);
        plan->form = PLAN_INT_CONSTANT;
        return;
    }
    // A lone reference: what opcode "v" leaves, nothing read.
    if (code[0] == 'v' && r->length == 6 && LoadU16LE(code + 1) == 3) {
        plan->variable = LoadU16LE(code + 4);
        plan->sigil = code[3] == '`' ? 1 : code[3] == '#' ? 2 : 0;
        plan->form = PLAN_REFERENCE;
        return;
    }
    if (!(plan->expr = CompileIntValue(code, r->length, false)))
        return;
    const CompiledExpr *x = plan->expr;
    const uint8_t load = x->opCount == 3 ? x->ops[1].code : 0;
    plan->form = x->opCount == 3 && x->ops[0].code == XOP_BEGIN_VALUE && x->ops[2].code == XOP_RESULT &&
            (load == XOP_VAR || load == XOP_LOOP || load == XOP_CALL_INT)
        ? PLAN_INT_LOAD
        : PLAN_INT_VALUE;
}

// The plans of an instruction's arguments; none when none has one.
static void PlanArguments(const ScriptRecord *s, uint32_t k, CompiledStatement *c)
{
    uint8_t count = s->argCounts[k];
    const ArgumentRecord *records = s->argRecords[k];
    if (count == 0 || !records || !(c->plans = (ArgPlan *)KtCalloc(count, sizeof(ArgPlan))))
        return;
    int planned = 0;
    for (uint8_t i = 0; i < count; i++) {
        PlanArgument(s, &records[i], &c->plans[i]);
        planned += c->plans[i].form != PLAN_GENERAL;
    }
    if (planned) {
        c->planned = records;
        return;
    }
    std::free(c->plans);
    c->plans = nullptr;
}

static void FreePlans(CompiledStatement *c, uint8_t count)
{
    for (uint8_t i = 0; c->plans && i < count; i++) {
        FreeCompiledExpr(c->plans[i].expr);
        std::free(c->plans[i].text);
    }
    std::free(c->plans);
    c->plans = nullptr;
    c->planned = nullptr;
}

enum { ROW_NUMBER = 0, ROW_TEXT = 1, ROW_RAW = 2 };

// The decoder's image of instruction k, for the command row of its opcode;
// none when the instruction has no arguments, more than the decoder keeps,
// or the command list is not there.
static void MakeDecodedImage(const ScriptRecord *s, uint32_t k, CompiledStatement *c)
{
    const uint8_t count = s->argCounts[k];
    const ArgumentRecord *records = s->argRecords[k];
    const uint8_t slot = s->instructionWords ? s->instructionWords[4 * (size_t)k] : 0;
    if (count == 0 || count >= kArgPositionCount || !records || !s->instructionWords ||
        slot >= gCommandInfo.count || !gCommandInfo.argCounts)
        return;
    DecodedImage *image = (DecodedImage *)KtCalloc(1, sizeof(DecodedImage) + (count - 1) * sizeof(ArgImage));
    if (!image)
        return;
    image->records = records;
    image->slot = slot;
    image->gosub = slot == SLOT_GOSUB_ROW;
    image->count = count;
    const uint8_t describedIds = gCommandInfo.argCounts[slot];
    image->batched = 1;
    image->fixedRecord = 1;
    // A reference so far: the arguments after it record its variable, not
    // the one the machine recorded before the instruction.
    bool referenced = false;
    for (uint8_t i = 0; i < count; i++) {
        const ArgumentRecord *r = &records[i];
        ArgImage &a = image->args[i];
        a.paramId = r->paramId;
        a.exprType = r->exprType;
        a.assignOp = r->assignOp;
        a.length = r->length;
        a.offset = r->offset;
        a.plan = c->plans && c->plans[i].form != PLAN_GENERAL ? &c->plans[i] : nullptr;
        const bool known = r->paramId < describedIds;
        const int kind = known ? gCommandInfo.argKinds[slot][r->paramId] : 3;
        const int rule = known ? gCommandInfo.argRules[slot][r->paramId] : 0;
        if (kind == ROW_NUMBER) {
            a.value = IMAGE_INT;
            a.known = known;
            if (known && i < 64)
                image->ruled |= 1ull << i;
            // A constant inside a range that does not follow the window
            // passes its rule on every run.
            if (rule > 0 && rule <= 28 && rule != 26 && rule != 27 && a.plan &&
                a.plan->form == PLAN_INT_CONSTANT && ArgRuleHolds(rule, a.plan->value))
                a.passedRule = (uint8_t)rule;
            const uint8_t form = a.plan ? a.plan->form : (uint8_t)PLAN_GENERAL;
            a.step = form == PLAN_INT_CONSTANT ? STEP_CONSTANT
                : form == PLAN_REFERENCE       ? STEP_REFERENCE
                : form == PLAN_INT_LOAD        ? STEP_LOAD
                : form == PLAN_INT_VALUE       ? STEP_VALUE
                                               : STEP_MACHINE;
            if (a.step == STEP_MACHINE)
                image->batched = 0;
            image->lastEvaluated = (uint8_t)(i + 1);
            // A read or a value is not the same on every run.
            if ((form == PLAN_INT_CONSTANT && !referenced) ||
                (form != PLAN_INT_CONSTANT && form != PLAN_REFERENCE))
                image->fixedRecord = 0;
            if (form == PLAN_REFERENCE) {
                referenced = true;
                image->lastReferenced = a.plan->variable;
            }
        } else if (kind == ROW_TEXT) {
            a.value = IMAGE_TEXT;
            a.step = STEP_TEXT;
            if (!a.plan || a.plan->form != PLAN_TEXT_CONSTANT ||
                !(image->gosub || (r->exprType >= 1 && r->exprType <= 4))) {
                a.step = STEP_MACHINE;
                image->batched = 0;
            }
            image->lastEvaluated = image->lastText = (uint8_t)(i + 1);
            if (!referenced)
                image->fixedRecord = 0;
        } else if (kind == ROW_RAW) {
            a.value = IMAGE_RAW;
            a.rawPlace = s->data && r->offset <= s->dataSize ? s->data + r->offset : s->data;
        }
    }
    image->loneConstant = count == 1 && image->args[0].value == IMAGE_INT && image->args[0].plan &&
        image->args[0].plan->form == PLAN_INT_CONSTANT;
    image->loneValue = count == 1 && image->args[0].step == STEP_VALUE;
    image->fixedRecord &= image->batched && count <= 64;
    c->image = image;
}

// Whether a compiled call's decoding can run in place (callInPlace): its
// image batched for the call's row, with no compiled value among its
// arguments (a value may read a system value, which can be seen, or report).
// Its steps (the int values in the record's order, each read's form taken
// out of its list), what a run checks before it writes anything (the
// positions of its texts, the rules of its ids), the frame's counts (its given
// bits are the call's) and the machine's record the values leave.
static void PlanCallInPlace(CompiledStatement *c)
{
    const DecodedImage *img = c->image;
    if (!img || !img->batched || !img->gosub || img->slot != SLOT_GOSUB_ROW)
        return;
    for (uint8_t i = 0; i < img->count; i++)
        if (img->args[i].step == STEP_VALUE || img->args[i].step == STEP_MACHINE)
            return;
    const uint8_t filled = c->callLabelOnly ? 0 : c->callInts;
    // Each value the frame takes comes from a step (an id the row does not
    // describe is not worked out).
    for (uint8_t v = 0; v < filled; v++)
        if (c->callPositions[v] && img->args[c->callPositions[v] - 1].step == STEP_NONE)
            return;
    int steps = 0;
    for (uint8_t i = 0; i < img->count; i++) {
        const ArgImage &a = img->args[i];
        if (a.step == STEP_NONE)
            continue;
        steps += a.step != STEP_TEXT;
        // The rules read: ids 0 to 15 of a row that describes them all.
        if (a.known && (a.paramId >= 16 || gCommandInfo.argCounts[img->slot] < 16))
            return;
        if (a.step == STEP_TEXT)
            c->callTexts[(i + 1) / 64] |= 1ull << ((i + 1) % 64);
        if (a.known) {
            c->callRuled = 1;
            c->callRuleMask[a.paramId / 8] |= 0xFFull << (a.paramId % 8 * 8);
            c->callRuleExpect[a.paramId / 8] |= (uint64_t)a.passedRule << (a.paramId % 8 * 8);
        }
    }
    if (steps && !(c->callSteps = (CallStep *)KtCalloc((size_t)steps, sizeof(CallStep))))
        return;
    CallStep *step = c->callSteps;
    CallRecordNote &note = c->callNote;
    for (uint8_t i = 0; i < img->count; i++) {
        const ArgImage &a = img->args[i];
        if (a.step == STEP_NONE || a.step == STEP_TEXT)
            continue;
        step->position = (uint8_t)(i + 1);
        // Written in the record's order, the last argument of an id gives
        // the value, as the decoder's position map finds it.
        step->param = a.paramId >= 1 && a.paramId <= filled ? a.paramId : 0;
        if (a.step == STEP_CONSTANT) {
            step->kind = CALL_STEP_CONSTANT;
            step->imm = a.plan->value;
        } else if (a.step == STEP_REFERENCE) {
            step->kind = CALL_STEP_REFERENCE;
            step->number = a.plan->variable;
            step->sigil = a.plan->sigil;
            // The arguments after a reference record its variable.
            note.varKnown = 1;
            note.var = a.plan->variable;
            note.element = 0;
        } else {
            // A read without an index (PlannedLoad's three forms).
            const CompiledExpr *x = a.plan->expr;
            const CompiledOp &op = x->ops[1];
            step->kind = op.code == XOP_VAR ? CALL_STEP_VAR
                : op.code == XOP_LOOP       ? CALL_STEP_LOOP
                                            : CALL_STEP_CALL_INT;
            step->number = op.number;
            step->imm = op.imm;
            step->var = op.var;
            step->read = x;
            if (x->lastVarKnown) {
                note.varKnown = 1;
                note.var = x->lastVarNumber;
                note.element = x->lastElementIndex;
            }
        }
        step++;
    }
    // The record the last argument worked out leaves (NoteEvaluated's).
    if (img->lastEvaluated) {
        const ArgImage &a = img->args[img->lastEvaluated - 1];
        const bool text = a.step == STEP_TEXT;
        // The machine's depth, mode and index depth as it lays them out; the
        // call's texts are read as type 3.
        const struct {
            uint16_t depth;
            uint8_t mode, indexDepth;
        } shape = {(uint16_t)(text ? 0 : 1), text ? EXPR_TEXT_INT : EXPR_INT, 0};
        static_assert(sizeof shape == sizeof note.depthModeIndex, "depth, mode and index depth");
        std::memcpy(note.depthModeIndex, &shape, sizeof shape);
        note.noted = 1;
        note.stackMask = text ? 0 : ~(int64_t)0;
        if (a.step == STEP_REFERENCE) {
            note.reference = 1;
            note.sigil = a.plan->sigil;
        } else if (a.step == STEP_LOAD && a.plan->expr->lastIndexKnown) {
            note.indexCount = 1;
            note.indexValue = a.plan->expr->lastIndexValue;
        }
    }
    if (img->lastText) {
        note.hasText = 1;
        note.textLength = img->args[img->lastText - 1].plan->textLength;
    }
    c->callStepCount = (uint8_t)steps;
    c->callFilled = filled;
    // The label alone gives no value: no position, no bit.
    KT_ASSERT(c->callFilled || !c->callGiven);
    c->callZeroed = (uint16_t)(((1u << c->callFilled) - 1) & ~(unsigned)c->callGiven);
    c->callFlags[0] = CallValueFlags{c->callInts, c->callGiven};
    c->callInPlace = 1;
}

// A call or a return whose frame holds int values only, with its label
// found at load for a call: its arguments planned.
static void CompileCallOrReturn(const ScriptRecord *s, uint32_t k, bool call, CompiledStatement *c)
{
    uint8_t ints, doubles, texts;
    UnpackCallCounts(s->extraWords[k], &ints, &doubles, &texts);
    if (doubles || texts || !c->plans)
        return;
    if (call) {
        // The label as the handler finds it: the last record of id 0, its
        // index stored in the record at load; a label named by a value the
        // machine computes is looked up by name on each call.
        const ArgumentRecord *r = s->argRecords[k];
        int label = -1;
        for (uint8_t i = 0; i < s->argCounts[k]; i++)
            if (r[i].paramId == 0)
                label = (int)(r[i].exprType | (r[i].assignOp << 8));
        if (label <= 0 || (uint32_t)label >= gLabelCount)
            return;
        c->label = (uint32_t)label;
        c->callLine = s->lineTable ? s->lineTable[k] : 0;
    }
    // Where each int value lies in the decoded record: the record's last
    // argument of that id, as the decoder's position map finds it.
    const int intBase = call ? 0 : -1;
    const ArgumentRecord *r = s->argRecords[k];
    for (uint8_t i = 0; i < s->argCounts[k]; i++)
        for (uint8_t v = 0; v < ints; v++)
            if (r[i].paramId == intBase + 1 + v)
                c->callPositions[v] = (uint8_t)(i + 1);
    for (uint8_t v = 0; v < ints; v++)
        c->callGiven |= (uint16_t)((c->callPositions[v] != 0) << v);
    c->callInts = ints;
    // As the handler finds it in the record: one argument, of id 0.
    c->callLabelOnly = call && s->argCounts[k] == 1 && r[0].paramId == 0;
    c->kind = call ? STATEMENT_CALL : STATEMENT_RETURN;
    if (call)
        PlanCallInPlace(c);
}

// A record's length used as an instruction index, as the flow commands read
// it; 0 for a missing record.
static uint32_t FlowTarget(const ScriptRecord *s, uint32_t k, int i)
{
    return i < s->argCounts[k] && s->argRecords[k] ? s->argRecords[k][i].length : 0;
}

// The flow commands the runner carries out in place; 1 for one of them.
static int CompileFlow(const ScriptRecord *s, uint32_t k, CommandHandler handler, CompiledStatement *c)
{
    const uint8_t count = s->argCounts[k];
    if (handler == CmdLoopEnd)
        c->kind = STATEMENT_LOOP_END;
    else if (handler == CmdBlockSkip)
        c->kind = STATEMENT_BLOCK_SKIP;
    else if (handler == CmdBlockEnd)
        c->kind = STATEMENT_BLOCK_END;
    else if (handler == CmdBlockBranch)
        c->kind = count ? STATEMENT_BLOCK_BRANCH : STATEMENT_BLOCK_ELSE;
    else if (handler == CmdBlockBegin && count)
        c->kind = STATEMENT_BLOCK_BEGIN;
    else
        return 0;
    c->jump = FlowTarget(s, k, 1);
    c->end = FlowTarget(s, k, 2);
    // A condition the compiler covers runs with its command as one list.
    if (c->kind == STATEMENT_BLOCK_BEGIN || c->kind == STATEMENT_BLOCK_BRANCH) {
        const ArgumentRecord *r = s->argRecords[k];
        const uint8_t *code = r ? RecordCode(s, &r[0]) : nullptr;
        if (code && (r[0].exprType & 1))
            c->value = CompileCondition(code, r[0].length, c->kind == STATEMENT_BLOCK_BEGIN, c->jump, c->end);
    }
    return 1;
}

int BuildCompiledStatements(ScriptRecord *s)
{
    if (!sCompiledStatements || s->instructionCount <= 0)
        return 0;
    uint32_t count = (uint32_t)s->instructionCount;
    CompiledStatement *statements = (CompiledStatement *)KtCalloc(count, sizeof(CompiledStatement));
    if (!statements)
        return 0;
    s->handlerArrays->statements = statements;
    CommandHandler *handlers = s->handlerArrays->entries[1];
    for (uint32_t k = 0; k < count; k++) {
        if (handlers[k] != CmdAssign) {
            PlanArguments(s, k, &statements[k]);
            MakeDecodedImage(s, k, &statements[k]);
        }
        if (handlers[k] == CmdGosub || handlers[k] == CmdReturn) {
            CompileCallOrReturn(s, k, handlers[k] == CmdGosub, &statements[k]);
            if (statements[k].kind == STATEMENT_CALL)
                handlers[k] = CmdGosubCompiled;
            else if (statements[k].kind == STATEMENT_RETURN)
                handlers[k] = CmdReturnCompiled;
            continue;
        }
        if (CompileFlow(s, k, handlers[k], &statements[k]))
            continue;
        if (handlers[k] != CmdAssign || s->argCounts[k] < 2)
            continue;
        CompileAssignment(s, s->argRecords[k], &statements[k]);
        if (statements[k].kind == STATEMENT_ASSIGN_INT || statements[k].kind == STATEMENT_ASSIGN_CALL_INT)
            handlers[k] = CmdAssignCompiled;
        else if (statements[k].kind == STATEMENT_APPEND_TEXT)
            handlers[k] = CmdAppendCompiled;
        else if (statements[k].kind == STATEMENT_ASSIGN_ELEMENT)
            handlers[k] = CmdAssignElementCompiled;
    }
    return 0;
}

void FreeCompiledStatements(ScriptRecord *s)
{
    CompiledStatement *statements = s->handlerArrays ? s->handlerArrays->statements : nullptr;
    if (!statements)
        return;
    // The records left pending and the record kept read the images.
    SettleDecodedArgs();
    ForgetDecodedImage();
    for (int32_t k = 0; k < s->instructionCount; k++) {
        FreeCompiledExpr(statements[k].value);
        FreeCompiledExpr(statements[k].element);
        std::free(statements[k].text);
        FreePlans(&statements[k], s->argCounts[k]);
        std::free(statements[k].image);
        std::free(statements[k].commandCache);
        std::free(statements[k].callSteps);
    }
    std::free(statements);
    s->handlerArrays->statements = nullptr;
}

// ---- running --------------------------------------------------------------------------------

// The machine's record after the target was evaluated (a lone variable:
// element 0, no index, no reference).
static void NoteTarget(uint32_t target)
{
    ExprMachine &m = gExprMachine;
    m.lastVarNumber = target;
    m.lastElementIndex = 0;
}

// Appends in place what `t = t + text` or `t += text` adds to element 0, or
// nothing when the joined text would reach 4096 bytes; 1 when the machine
// must do it (an element longer than the machine's texts).
static int AppendInPlace(VariableRecord *v, const CompiledStatement &c)
{
    if (v->elementCount <= 0 || !v->stringElements)
        return 0;  // outside the variable: nothing is stored
    const char *old = v->stringElements[0];
    size_t oldLength = old ? std::strlen(old) : 0;
    if (c.op == 0 && oldLength >= (size_t)kTextBufferSize)
        return 1;  // the machine would read a shortened copy
    if (c.op == 1 && !old)
        return 0;
    size_t length = oldLength + c.textLength;
    if (length >= (size_t)kTextBufferSize)
        return 0;
    if (!old || v->stringCapacities[0] < length + 1) {
        char *p = (char *)KtRealloc(v->stringElements[0], length + 1);
        if (!p) {
            ReportErrorNoArgs(kErrOutOfMemory, kFatal);
            return 0;
        }
        if (!old)
            p[0] = 0;
        v->stringElements[0] = p;
        v->stringCapacities[0] = (uint32_t)(length + 1);
    }
    std::memcpy(v->stringElements[0] + oldLength, c.text, (size_t)c.textLength + 1);
    return 0;
}

// The runner does the same in place of calling this handler.
int8_t CmdAssignCompiled(void)
{
    const CompiledStatement &c =
        ((const HandlerArrayPair *)gCurrentTask->handlerArrays)->statements[gCurrentPc];
    int r = RunCompiledAssignment(c.value);
    return r > 0 ? CmdAssign() : (int8_t)r;
}

int8_t CmdAppendCompiled(void)
{
    const CompiledStatement &c =
        ((const HandlerArrayPair *)gCurrentTask->handlerArrays)->statements[gCurrentPc];
    VariableRecord *v = c.targetVar;
    if (v->type != VAR_TEXT || AppendInPlace(v, c) > 0)
        return CmdAssign();
    ExprMachine &m = gExprMachine;
    NoteTarget(c.target);
    m.mode = c.textMode;
    m.lastSigil = 0;
    m.isReference = 0;
    m.indexCount = 0;
    m.indexValues[0] = 0;
    return 0;
}

int8_t CmdAssignElementCompiled(void)
{
    const CompiledStatement &c =
        ((const HandlerArrayPair *)gCurrentTask->handlerArrays)->statements[gCurrentPc];
    VariableRecord *v = c.targetVar;
    int64_t element, value;
    int r = RunCompiledValue(c.element, &element);
    if (r != 0)
        return r > 0 ? CmdAssign() : -1;  // a guard failed before anything was read, or reported
    // The target's read leaves the element it names, as the general path
    // takes it; its guard held, so the target is still an int64 variable.
    const ExprMachine &m = gExprMachine;
    KT_ASSERT(m.lastVarNumber == c.target && v->type == VAR_INT);
    int64_t e = m.lastElementIndex;
    r = c.value ? RunCompiledValue(c.value, &value) : 1;
    if (r > 0) {
        TaskObject *t = gCurrentTask;
        const ArgumentRecord *records = ((ArgumentRecord *const *)t->argRecords)[gCurrentPc];
        r = EvalArgInt(&records[1], (const uint8_t *)t->data, ScriptDataSize(t->scriptNumber), &value);
    }
    if (r < 0)
        return -1;
    gAssignOps[c.op](v, e, value, 0.0);
    return 0;
}
